// Partitioned disks that sfdisk laid out and mkfs.fat formatted partition by partition: the
// drives their FAT partitions become (MBR primaries, logical partitions of an
// extended chain, GPT with its backup header), the one-line messages for what cannot be
// mounted, the letters, --list, and volumes that never read or write outside their partition.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "drives/drive_spec.h"
#include "platform/services.h"
#include "state/globals.h"
#include "support/image_files.h"
#include "support/machine.h"
#include "support/search_tools.h"
#include "volume/volume.h"

namespace {

struct PartitionedDisk : ::testing::Test {
    TempDir dir;
    std::string missing;

    bool tools()
    {
        return have_tools({"sfdisk", "mkfs.fat", "mcopy", "mdel", "fls", "istat", "fsck.fat", "dd"}, &missing);
    }
    std::string path(const std::string& name) const { return dir.file(name); }
    // Runs script in the test's directory (mtools' checks off); true when it succeeded.
    bool sh(const std::string& script) const
    {
        std::string cmd = "cd '" + dir.path + "' && (set -e; export MTOOLS_NO_VFAT=1 MTOOLS_SKIP_CHECK=1; " + script +
                          ") >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    }
    // A disk of size laid out by sfdisk with the script's lines.
    bool layout(const std::string& name, const std::string& size, const std::string& table) const
    {
        return sh("rm -f " + name + "; truncate -s " + size + " " + name + "; printf '" + table + "' | sfdisk -q " + name);
    }
    BinaryRun list(const std::string& args) const { return run_binary("--list " + args); }
    // A copy of the image, to compare with afterwards.
    std::string keep(const std::string& name) const
    {
        EXPECT_TRUE(sh("cp --sparse=always " + name + " " + name + ".before"));
        return path(name + ".before");
    }
    // fsck.fat -n on a copy of the partition's sectors.
    bool fsck_partition(const std::string& name, uint64_t first, uint64_t count) const
    {
        return sh("dd if=" + name + " of=part.img bs=512 skip=" + std::to_string(first) + " count=" +
                  std::to_string(count) + " status=none; fsck.fat -n part.img");
    }
};

#define SKIP_WITHOUT_TOOLS() \
    if (!tools()) GTEST_SKIP() << "install " << missing << " (packages fdisk, dosfstools, mtools, sleuthkit)"

// A line of --list: the columns with any blanks between them.
std::regex list_line(const std::string& letter, const std::string& path, const std::string& part,
                     const std::string& first, const std::string& sectors, const std::string& type,
                     const std::string& label, const std::string& access)
{
    return std::regex("(^|\n)" + letter + " +" + path + " +" + part + " +" + first + " +" + sectors + " +" + type + " +" +
                      label + " +" + access + "\n");
}

TEST(DriveSpec, OneGrammarForEveryDriveName)
{
    TempDir dir;
    write_file_bytes(dir.file("disk.img"), std::vector<uint8_t>(512, 0));
    write_file_bytes(dir.file("disk#1.img"), std::vector<uint8_t>(512, 0));
    write_file_bytes(dir.file("odd@7"), std::vector<uint8_t>(512, 0));
    std::string d = dir.file("disk.img");
    struct Case {
        std::string text;
        bool ok;
        std::string path;
        uint64_t sector;
        bool at_sector;
        uint32_t partition;
        std::string map;
    } cases[] = {
        {d, true, d, 0, false, 0, ""},
        {d + "@2048", true, d, 2048, true, 0, ""},
        {d + "@0", true, d, 0, true, 0, ""},
        {d + "#2", true, d, 0, false, 2, ""},
        {d + "#5,map=rescue.map", true, d, 0, false, 5, "rescue.map"},
        {d + ",map=rescue.map", true, d, 0, false, 0, "rescue.map"},
        {d + "@63,map=m", true, d, 63, true, 0, "m"},
        {dir.file("disk#1.img"), true, dir.file("disk#1.img"), 0, false, 0, ""},  // the file as it is named
        {dir.file("odd@7"), true, dir.file("odd@7"), 0, false, 0, ""},
        {dir.file("none.img#2"), true, dir.file("none.img#2"), 0, false, 0, ""},  // no such file: opening says so
        {d + "#0", false, "", 0, false, 0, ""},
        {d + "#x", false, "", 0, false, 0, ""},
        {d + "@", false, "", 0, false, 0, ""},
        {d + "@99999999999999999999", false, "", 0, false, 0, ""},
        {d + "#2,map=", false, "", 0, false, 0, ""},
    };
    for (const Case& c : cases) {
        DriveSpec spec;
        std::string problem;
        EXPECT_EQ(drive_spec_parse(c.text.c_str(), &spec, &problem), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(problem.empty()) << c.text;
            EXPECT_NE(problem.find(c.text), std::string::npos) << problem;
            continue;
        }
        EXPECT_EQ(spec.text, c.text);
        EXPECT_EQ(spec.path, c.path) << c.text;
        EXPECT_EQ(spec.at_sector, c.at_sector) << c.text;
        EXPECT_EQ(spec.sector, c.sector) << c.text;
        EXPECT_EQ(spec.partition, c.partition) << c.text;
        EXPECT_EQ(spec.map_path, c.map) << c.text;
    }
}

// An MBR whose first partition is Linux and whose second is FAT16: the FAT16 partition is
// drive A:, its sector 0 the partition's first sector; FILE REPORT's runs are istat's on the
// partition; undelete leaves it whole and every byte outside it as it was. (Its media byte
// is F0h: a fixed disk's, F8h, would refuse the write.)
TEST_F(PartitionedDisk, SecondPartitionFat16AfterALinuxOne)
{
    SKIP_WITHOUT_TOOLS();
    ASSERT_TRUE(layout("disk.img", "100M", "label: dos\\nstart=2048, size=20480, type=83\\nstart=22528, size=131072, type=6\\n"));
    std::string img = "disk.img@@" + std::to_string(22528 * 512);
    ASSERT_TRUE(sh("mkfs.fat -F 16 -M 0xF0 -n PART2 --offset 22528 disk.img 65536;"
                   " head -c 2048 /dev/urandom >a; head -c 4096 /dev/urandom >b; head -c 8192 /dev/urandom >frag;"
                   " head -c 3000 /dev/urandom >u;"
                   " mcopy -i " + img + " a ::A.BIN; mcopy -i " + img + " b ::B.BIN; mcopy -i " + img + " a ::C.BIN;"
                   " mdel -i " + img + " ::B.BIN; mcopy -i " + img + " frag ::FRAG.BIN;"
                   " mcopy -i " + img + " u ::U.BIN; mdel -i " + img + " ::U.BIN"));
    std::string disk = path("disk.img");

    BinaryRun listed = list("'" + disk + "'");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    EXPECT_TRUE(std::regex_search(listed.out, list_line("A:", disk, "2", "22528", "131072", "FAT16", "PART2", "read-write")))
        << listed.out;

    FileGeometry g = geometry_of(disk, 22528ull * 512);
    int frag = root_slot(disk, g, "FRAG    BIN", 22528ull * 512);
    ASSERT_GE(frag, 0);
    EXPECT_EQ(run_on_command_line({disk}, "a<Enter>x" + keys_selecting_root_slot(frag) + "<Right><Enter>"), 3);
    EXPECT_TRUE(screen_contains("File appears intact"));
    std::vector<unsigned long> theirs = istat_sectors(disk, "FRAG.BIN", 22528);
    EXPECT_EQ(report_run_sectors(), theirs);
    EXPECT_EQ(theirs.size(), 16u);

    std::string before = keep("disk.img");
    int u = root_slot(disk, g, "\xE5       BIN", 22528ull * 512);
    ASSERT_GE(u, 0);
    EXPECT_EQ(run_on_command_line({disk}, "a<Enter>x" + keys_selecting_root_slot(u) + "<Right><Right><Right><Right><Enter>yU"), 3);
    EXPECT_TRUE(screen_contains("File U.BIN Undeleted. Press any Key"));
    EXPECT_TRUE(fsck_partition("disk.img", 22528, 131072));
    EXPECT_EQ(command_output("cd '" + dir.path + "' && MTOOLS_SKIP_CHECK=1 mtype -i " + img + " ::U.BIN | cmp - u && echo same"),
              "same\n");
    EXPECT_TRUE(same_outside(disk, before, 22528, 131072)) << "a byte outside the partition changed";
}

// A logical partition of an extended chain is numbered 5 on, as fdisk numbers it, and takes
// the letter after the primaries'; images after the disk take the letters after its volumes,
// a letter given explicitly keeps its own, and the current directory takes the first free
// letter after all of them.
TEST_F(PartitionedDisk, LogicalPartitionsAndTheLettersOfEveryVolume)
{
    SKIP_WITHOUT_TOOLS();
    ASSERT_TRUE(layout("ext.img", "80M",
                       "label: dos\\nstart=2048, size=20480, type=6\\nstart=22528, size=120000, type=5\\n"
                       "start=24576, size=16384, type=1\\nstart=43008, size=65536, type=6\\n"));
    ASSERT_TRUE(sh("mkfs.fat -F 12 -n ONE --offset 2048 ext.img 10240; mkfs.fat -F 12 -n FIVE --offset 24576 ext.img 8192;"
                   " mkfs.fat -F 16 -n SIX --offset 43008 ext.img 32768; mkfs.fat -C plain.img 1440"));
    std::string ext = path("ext.img"), plain = path("plain.img");

    BinaryRun listed = list("'" + ext + "' '" + plain + "' C='" + plain + "'");
    EXPECT_EQ(listed.status, 0) << listed.err;
    const std::regex lines[] = {
        list_line("A:", ext, "1", "2048", "20480", "FAT12", "ONE", "read-write"),
        list_line("B:", ext, "5", "24576", "16384", "FAT12", "FIVE", "read-write"),
        list_line("C:", plain, "-", "0", "2880", "FAT12", "-", "read-write"),  // given explicitly
        list_line("D:", ext, "6", "43008", "65536", "FAT16", "SIX", "read-write"),
        list_line("E:", plain, "-", "0", "2880", "FAT12", "-", "read-only"),  // the same image again
        std::regex("\nF: +[^\n]+ +- +- +- +directory +- +read-write\n"),  // the current directory
    };
    for (const std::regex& line : lines) EXPECT_TRUE(std::regex_search(listed.out, line)) << listed.out;

    // The logical partition alone, by its number.
    listed = list("'" + ext + "#5'");
    EXPECT_EQ(listed.status, 0);
    EXPECT_TRUE(std::regex_search(listed.out, list_line("A:", ext, "5", "24576", "16384", "FAT12", "FIVE", "read-write")));
    EXPECT_EQ(listed.out.find("B:"), std::string::npos);

    // In the program, B: is the logical partition: its boot sector is sector 0.
    EXPECT_EQ(run_on_command_line({ext}, "b<Enter>x"), 3);
    EXPECT_EQ(volume.drive, 1);
    EXPECT_EQ(volume.total_sectors, 16384u);
    EXPECT_TRUE(screen_contains("F I V E"));
}

// A GUID partition table with an EFI system partition (FAT12, media F8h) and a FAT16 basic
// data partition; its primary header damaged, the backup at the disk's end gives the same
// drives and a line says so.
TEST_F(PartitionedDisk, GptWithAnEfiSystemPartitionAndADamagedPrimaryHeader)
{
    SKIP_WITHOUT_TOOLS();
    ASSERT_TRUE(layout("gpt.img", "80M",
                       "label: gpt\\nstart=2048, size=8192, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\\n"
                       "start=10240, size=131072, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n"));
    ASSERT_TRUE(sh("mkfs.fat -F 12 -M 0xF8 -n EFI --offset 2048 gpt.img 4096; mkfs.fat -F 16 -n DATA --offset 10240 gpt.img 65536;"
                   " head -c 5000 /dev/urandom >boot; mcopy -i gpt.img@@1048576 boot ::BOOTX64.EFI"));
    std::string gpt = path("gpt.img");
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "primary header damaged" : "whole");
        machine_fresh();  // the run before holds the image's writer lock until its drives close
        if (damaged) {
            ASSERT_TRUE(sh("printf '\\377' | dd of=gpt.img bs=1 seek=532 conv=notrunc status=none"));
        }
        BinaryRun listed = list("'" + gpt + "'");
        EXPECT_EQ(listed.status, 0);
        EXPECT_TRUE(std::regex_search(listed.out, list_line("A:", gpt, "1", "2048", "8192", "FAT12", "EFI", "read-write")));
        EXPECT_TRUE(std::regex_search(listed.out, list_line("B:", gpt, "2", "10240", "131072", "FAT16", "DATA", "read-write")));
        EXPECT_EQ(listed.err.empty(), !damaged) << listed.err;
        if (damaged) {
            EXPECT_EQ(listed.err.rfind("korvald: " + gpt + ": ", 0), 0u) << listed.err;
            EXPECT_NE(listed.err.find("backup"), std::string::npos) << listed.err;
        }
        // The EFI partition is decoded by the FAT12 rule: the file's runs are istat's.
        FileGeometry g = geometry_of(gpt, 2048ull * 512);
        int slot = root_slot(gpt, g, "BOOTX64 EFI", 2048ull * 512);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(run_on_command_line({gpt}, "a<Enter>x" + keys_selecting_root_slot(slot) + "<Right><Enter>"), 3);
        EXPECT_EQ(volume.fat_type, 12);
        EXPECT_TRUE(screen_contains("File appears intact"));
        // istat gives the sectors the 5,000 bytes fill and pads its list with 0s to the
        // clusters' end; the report lists the clusters whole.
        std::vector<unsigned long> theirs = istat_sectors(gpt, "BOOTX64.EFI", 2048);
        std::vector<unsigned long> ours = report_run_sectors();
        EXPECT_EQ(ours.size(), theirs.size());
        for (size_t k = 0; k < theirs.size() && k < ours.size(); ++k)
            if (theirs[k] != 0) {
                EXPECT_EQ(ours[k], theirs[k]) << k;
            }
    }
}

// What cannot be mounted is said in one line on standard error, naming the path; the other
// drives go on, and with none left the program ends with status 2 before the screen starts.
TEST_F(PartitionedDisk, WhatCannotBeMountedIsSaidInOneLine)
{
    SKIP_WITHOUT_TOOLS();
    ASSERT_TRUE(layout("linux.img", "20M", "label: dos\\nstart=2048, size=10240, type=83\\nstart=12288, type=7\\n"));
    ASSERT_TRUE(layout("empty.img", "4M", "label: dos\\n"));
    // sfdisk lays out a second partition inside the disk; its length is then made 200,000.
    ASSERT_TRUE(layout("past.img", "40M", "label: dos\\nstart=2048, size=30000, type=6\\nstart=40000, size=20000, type=6\\n"));
    ASSERT_TRUE(sh("printf '\\100\\015\\003\\000' | dd of=past.img bs=1 seek=$((446 + 16 + 12)) conv=notrunc status=none"));
    ASSERT_TRUE(layout("card.img", "80M", "label: dos\\nstart=2048, type=c\\n"));
    ASSERT_TRUE(sh("mkfs.fat -F 16 --offset 2048 past.img 15000; mkfs.fat -F 32 -s 1 --offset 2048 card.img 80000;"
                   " mkfs.fat -C good.img 1440"));
    std::string linux_img = path("linux.img"), good = path("good.img"), card = path("card.img");
    struct Case {
        std::string args;
        int status;
        std::string err;
    } cases[] = {
        {"'" + linux_img + "'", 2, "korvald: " + linux_img + ": no FAT partition (found 83h, 07h)\n"},
        {"'" + path("empty.img") + "'", 2, "korvald: " + path("empty.img") + ": no FAT partition (found none)\n"},
        {"'" + card + "'", 0, ""},
        {"'" + card + "#1'", 0, ""},
        {"'" + linux_img + "#1'", 2, "korvald: " + linux_img + "#1: not a FAT partition (type 83h)\n"},
        {"'" + linux_img + "#4'", 2, "korvald: " + linux_img + "#4: no partition 4 in its table\n"},
        {"'" + good + "@99999'", 2, "korvald: " + good + "@99999: sector 99999 lies past the end of the image\n"},
        {"'" + linux_img + "' '" + good + "'", 0, "korvald: " + linux_img + ": no FAT partition (found 83h, 07h)\n"},
        {"'" + path("past.img") + "'", 0, "korvald: " + path("past.img") + ": partition 2 lies outside the image\n"},
    };
    for (const Case& c : cases) {
        BinaryRun listed = list(c.args);
        EXPECT_EQ(listed.status, c.status) << c.args;
        EXPECT_EQ(listed.err, c.err) << c.args;
        if (c.status == 0) {
            EXPECT_NE(listed.out.find("\nA:"), std::string::npos) << c.args;
        } else {
            EXPECT_EQ(listed.out, "") << c.args;
        }
    }
    // The program itself: the same line, status 2, no screen drawn, no demonstration diskette.
    write_file_bytes(path("keys"), {});
    BinaryRun run = run_binary("--keys '" + path("keys") + "' --dump '" + path("dump") + "' '" + linux_img + "'");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "korvald: " + linux_img + ": no FAT partition (found 83h, 07h)\n");
}

// A partition whose boot sector is damaged is a drive by its type; choosing it gives the disk
// error report and the title screen again, never the end of the program. A letter that holds
// no volume answers as an empty drive does.
TEST_F(PartitionedDisk, DamagedPartitionBootSectorReturnsToTheTitle)
{
    SKIP_WITHOUT_TOOLS();
    ASSERT_TRUE(layout("disk.img", "20M", "label: dos\\nstart=2048, size=16384, type=6\\n"));
    ASSERT_TRUE(sh("mkfs.fat -F 12 --offset 2048 disk.img 8192; dd if=/dev/zero of=disk.img bs=512 seek=2048 count=1 conv=notrunc status=none"));
    std::string disk = path("disk.img");
    EXPECT_EQ(run_on_command_line({disk}, "a<Enter>"), 3);
    EXPECT_TRUE(screen_contains("BOOT SECTOR NOT RECOGNISED"));
    EXPECT_EQ(row_text(24), "Disk Media type not recognised at sector 0. Press any key");
    EXPECT_EQ(run_on_command_line({disk}, "a<Enter>x"), 3);
    EXPECT_EQ(screen_text(16, 28, 19), "Enter Drive Letter ");  // the title again
    EXPECT_EQ(run_on_command_line({disk}, "a<Enter>xq<Enter>"), 3);
    EXPECT_EQ(row_text(5), "UNABLE TO READ DISK. Press any key");
    EXPECT_EQ(last_error, ERR_DRIVE_NOT_READY);
}

// A FAT32 partition (0Ch) whose sector 0 is damaged is a drive by its type as well, and its
// backup boot sector opens it.
TEST_F(PartitionedDisk, DamagedFat32PartitionOpensByItsBackupBootSector)
{
    SKIP_WITHOUT_TOOLS();
    ASSERT_TRUE(layout("card.img", "80M", "label: dos\\nstart=2048, type=c\\n"));
    ASSERT_TRUE(sh("mkfs.fat -F 32 -s 1 --offset 2048 card.img 80000; dd if=/dev/zero of=card.img bs=512 seek=2048 count=1 conv=notrunc status=none"));
    std::string card = path("card.img");
    BinaryRun listed = list("'" + card + "'");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(std::regex_search(listed.out, list_line("A:", card, "1", "2048", "161792", "unknown", "-", "read-write")))
        << listed.out;
    EXPECT_EQ(run_on_command_line({card}, "a<Enter>"), 3);
    EXPECT_TRUE(screen_contains("Boot Sector 0 damaged: Backup Boot Sector 6 used"));
    EXPECT_EQ(volume.fat_type, 32);
}

// A volume whose boot sector claims more sectors than its partition holds: the sectors past
// the partition's end are not found, for reads and writes alike, and nothing past it changes.
TEST_F(PartitionedDisk, NoTransferLeavesThePartition)
{
    SKIP_WITHOUT_TOOLS();
    ASSERT_TRUE(layout("disk.img", "20M", "label: dos\\nstart=2048, size=8192, type=1\\nstart=10240, size=8192, type=1\\n"));
    // The first volume is formatted for 16,384 sectors: twice its partition.
    ASSERT_TRUE(sh("mkfs.fat -F 12 --offset 2048 disk.img 8192; mkfs.fat -F 12 --offset 10240 disk.img 4096"));
    std::string disk = path("disk.img");
    std::string before = keep("disk.img");
    EXPECT_EQ(run_on_command_line({disk}, "a<Enter>x<Right><Right><Right><Right><Right><Enter>8192<Enter>"), 3);
    EXPECT_EQ(row_text(24), "Disk sector not found at sector 8192. Press any key");
    uint8_t buf[512] = {};
    EXPECT_EQ(abs_read(0, 1, 8191, buf), 0);
    EXPECT_EQ(abs_write(0, 1, 8191, buf), 0);  // the partition's last sector
    EXPECT_EQ(abs_write(0, 1, 8192, buf), ERR_SECTOR_NOT_FOUND);
    EXPECT_EQ(abs_write(0, 2, 8191, buf), ERR_SECTOR_NOT_FOUND);
    EXPECT_EQ(drive_sector_count(0), 8192u);
    EXPECT_TRUE(same_outside(disk, before, 2048 + 8191, 1)) << "only the partition's last sector was written";
    EXPECT_EQ(file_sectors(disk, 2048 + 8191, 1), std::vector<uint8_t>(512, 0));
}

// A 2 GiB FAT16 volume in a partition of a larger disk: GOTO and the text search reach the
// volume's last sector, and no further.
TEST_F(PartitionedDisk, TwoGibFat16PartitionReachesItsLastSector)
{
    SKIP_WITHOUT_TOOLS();
    ASSERT_TRUE(layout("big.img", "2100M", "label: dos\\nstart=2048, size=4194304, type=6\\n"));
    ASSERT_TRUE(sh("mkfs.fat -F 16 --offset 2048 big.img 2097152"));
    std::string big = path("big.img");
    FileGeometry g = geometry_of(big, 2048ull * 512);
    uint32_t last = g.total_sectors - 1;
    ASSERT_GT(last, 4000000u);
    ASSERT_TRUE(sh("printf LASTSECTORMARK | dd of=big.img bs=512 seek=" + std::to_string(2048 + last) +
                   " conv=notrunc status=none"));
    std::string go = "a<Enter>x<Right><Right><Right><Right><Right><Enter>";
    EXPECT_EQ(run_on_command_line({big}, go + std::to_string(last - 50) + "<Enter><Right><Right><Right><Enter>lastsectormark<Enter>"), 3);
    EXPECT_EQ(row_text(20), "Found at Sector " + std::to_string(last) + " Hex offset 0000 Continue Search (y or n)");
    EXPECT_EQ(run_on_command_line({big}, go + std::to_string(last + 1) + "<Enter>"), 3);
    EXPECT_EQ(row_text(23), "There are only " + std::to_string(g.total_sectors) + " sectors on this disk so unable to read sector " +
                                std::to_string(last + 1));
}

}  // namespace
