// FAT32 volumes that mkfs.fat made on sparse files and mcopy filled: the boot sector's FAT32
// fields, the root directory as a cluster chain, start clusters past 65,535 (the high word),
// FILE REPORT, DISK DIR and DISK REPORT against fls, istat and fsck.fat; the fixed-disk rule
// for writes and an undelete with --fixed-writes that fsck.fat finds clean; the backup boot
// sector when sector 0 is damaged, and the boot sector's bad values edited in by bytes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "drives/drives.h"
#include "platform/services.h"
#include "state/globals.h"
#include "support/image_files.h"
#include "support/machine.h"
#include "support/search_tools.h"
#include "volume/volume.h"

namespace {

#define MENU "a<Enter>x"
// From the menu with the bar on DISK DIR (11): FILE REPORT (12) and FILE UNDEL (15).
#define FILE_REPORT "<Right><Enter>"
#define FILE_UNDEL "<Right><Right><Right><Right><Enter>"

uint32_t long_at(const std::vector<uint8_t>& bytes, uint64_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The first row of the screen that begins with text, or -1.
int16_t row_starting(const std::string& text)
{
    for (int16_t r = 0; r < SCREEN_ROWS; ++r)
        if (row_text(r).rfind(text, 0) == 0) return r;
    return -1;
}

// Writes bytes at offset of the file.
void poke(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes)
{
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

std::vector<uint8_t> le32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// The 512 bytes of sector s.
std::vector<uint8_t> sector_of(const std::string& path, uint32_t s)
{
    std::vector<uint8_t> bytes(512);
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || pread(fd, bytes.data(), 512, static_cast<off_t>(s) * 512) != 512) bytes.clear();
    if (fd >= 0) close(fd);
    return bytes;
}

// Copies the sparse image from to to, holes kept.
bool copy_image(const std::string& from, const std::string& to)
{
    return std::system(("cp --sparse=always '" + from + "' '" + to + "'").c_str()) == 0;
}

// One 256 MiB volume of one-sector clusters for the suite, copied for each test that edits
// it: a 36 MB FILLER.BIN first, so that what follows lies past cluster 65,535; a long-named
// file; SUB\DEEP.TXT; R.BIN after a one-cluster Q.BIN that is deleted again; FRAG.BIN of
// three clusters, which takes Q's entry; GONE.BIN of three clusters, deleted by mdel.
class Fat32Volume : public ::testing::Test {
protected:
    static std::unique_ptr<TempDir> made_dir;
    static std::string made;
    TempDir dir;
    std::string img = dir.file("v.img");
    std::string missing;

    static void TearDownTestSuite() { made_dir.reset(); }
    // The write journal goes into the test's directory, never into the home.
    std::string saved_state;
    void SetUp() override
    {
        saved_state = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
        setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    }
    void TearDown() override { setenv("XDG_STATE_HOME", saved_state.c_str(), 1); }

    bool tools() { return have_tools({"mkfs.fat", "mcopy", "mmd", "mdel", "fls", "istat", "fsck.fat"}, &missing); }

    // Copies the suite's image to img; false when it cannot be made.
    bool image()
    {
        if (made.empty()) {
            made_dir = std::make_unique<TempDir>();
            std::string q = "'" + made_dir->file("made.img") + "'";
            std::string script =
                "set -e; export MTOOLS_SKIP_CHECK=1; cd '" + made_dir->path + "'; truncate -s 256M " + q +
                "; mkfs.fat -F 32 -s 1 -n CARD " + q + " >/dev/null; head -c 36000000 /dev/zero >filler;"
                " echo long >long; echo deep >deep; head -c 512 /dev/urandom >q; head -c 1536 /dev/urandom >frag;"
                " head -c 1500 /dev/urandom >gone; mcopy -i " + q + " filler ::FILLER.BIN;"
                " mcopy -i " + q + " long '::Long file name here.txt'; mmd -i " + q + " ::SUB;"
                " mcopy -i " + q + " deep ::SUB/DEEP.TXT; export MTOOLS_NO_VFAT=1;"
                " mcopy -i " + q + " q ::Q.BIN; mcopy -i " + q + " q ::R.BIN; mdel -i " + q + " ::Q.BIN;"
                " mcopy -i " + q + " frag ::FRAG.BIN; mcopy -i " + q + " gone ::GONE.BIN; mdel -i " + q + " ::GONE.BIN;"
                " rm -f filler";
            if (std::system(script.c_str()) != 0) return false;
            made = made_dir->file("made.img");
        }
        return copy_image(made, img);
    }
    // The whole program on img as A:, C: current, --fixed-writes given when fixed_writes.
    int run(const std::string& keys, bool fixed_writes = false, const std::string& b_directory = "")
    {
        return run_on_image_file(img, keys, fixed_writes, b_directory);
    }
    int slot(const char* name11) { return root_slot(img, geometry_of(img), name11); }
    bool fsck_clean() { return std::system(("fsck.fat -n '" + img + "' >/dev/null 2>&1").c_str()) == 0; }
};

std::unique_ptr<TempDir> Fat32Volume::made_dir;
std::string Fat32Volume::made;

#define SKIP_WITHOUT_TOOLS() \
    if (!tools() || !image()) GTEST_SKIP() << "install " << missing << " (packages dosfstools, mtools, sleuthkit)"

TEST_F(Fat32Volume, SystemAreaReportGivesTheFat32Fields)
{
    SKIP_WITHOUT_TOOLS();
    std::vector<uint8_t> boot = sector_of(img, 0), info = sector_of(img, 1);
    uint32_t fat_sectors = long_at(boot, 36);
    EXPECT_EQ(run("a<Enter>"), 3);
    EXPECT_EQ(row_text(row_starting("No of Sectors per File Allocation Table")),
              "No of Sectors per File Allocation Table " + std::to_string(fat_sectors));
    EXPECT_EQ(row_text(row_starting("Root Directory Start Cluster")), "Root Directory Start Cluster 2");
    EXPECT_EQ(row_text(row_starting("FSInfo Sector")), "FSInfo Sector 1 Free Clusters " +
                                                            std::to_string(long_at(info, 488)) + " Next Free " +
                                                            std::to_string(long_at(info, 492)) + " (not used)");
    EXPECT_EQ(row_text(row_starting("Backup Boot Sector")), "Backup Boot Sector 6 same as sector 0");
    EXPECT_TRUE(screen_contains("Press any key to continue"));
    EXPECT_EQ(run(MENU), 3);
    EXPECT_EQ(volume.fat_type, 32);
    EXPECT_EQ(volume.root_cluster, 2u);
    EXPECT_EQ(fat_table_size, fat_sectors * 512);
    // ROOT SECTOR: the root cluster's first sector.
    EXPECT_EQ(run(MENU "<Right><Right><Right><Enter>"), 3);
    EXPECT_EQ(cur_sector, geometry_of(img).root_sector);
    EXPECT_EQ(row_text(1).rfind("Cluster No 2 ", 0), 0u) << row_text(1);
}

// FRAG.BIN's clusters lie past 65,535: its start cluster needs the high word, and its run
// is the sectors istat gives.
TEST_F(Fat32Volume, FileReportRunsAreTheSectorsIstatGives)
{
    SKIP_WITHOUT_TOOLS();
    int frag = slot("FRAG    BIN");
    ASSERT_GE(frag, 0);
    EXPECT_EQ(run(MENU + keys_selecting_root_slot(frag) + FILE_REPORT), 3);
    EXPECT_TRUE(screen_contains("File appears intact"));
    EXPECT_GT(cluster, 65535u);
    std::vector<unsigned long> ours = report_run_sectors();
    std::vector<unsigned long> theirs = istat_sectors(img, "FRAG.BIN");
    ASSERT_EQ(theirs.size(), 3u);
    EXPECT_EQ(ours, theirs);
    // The start cluster's entry: 4 bytes each, 128 to a FAT sector.
    char page[64];
    std::snprintf(page, sizeof page, "On FAT Page %lu Row HEX %04lX Col HEX %02lX", 4ul * cluster / 512 + 1,
                  (4ul * cluster % 512) & ~31ul, 4ul * cluster % 32);
    EXPECT_TRUE(screen_contains(page)) << page;
}

// DISK DIR lists the root's entries with the long name, and the sub-directory's by its chain.
TEST_F(Fat32Volume, BrowserWalksTheRootChainWithLongNames)
{
    SKIP_WITHOUT_TOOLS();
    int long_named = slot("LONGFI~1TXT");
    ASSERT_GE(long_named, 0);
    std::string down;
    for (int k = 0; k < long_named; ++k) down += "<Down>";
    EXPECT_EQ(run(MENU "<Down><Right><Enter>" + down), 3);
    EXPECT_EQ(row_text(0).rfind("DIRECTORY OF A:\\ No Entries 16 ", 0), 0u) << row_text(0);
    EXPECT_EQ(row_text(18), "Long Name Long file name here.txt");
    int sub = slot("SUB        ");
    ASSERT_GE(sub, 0);
    down.clear();
    for (int k = 0; k < sub; ++k) down += "<Down>";
    EXPECT_EQ(run(MENU "<Down><Right><Enter>" + down + "<Enter>"), 3);
    EXPECT_TRUE(screen_contains("DEEP    TXT"));
    // ".." (start cluster 0) goes back to the root chain.
    EXPECT_EQ(run(MENU "<Down><Right><Enter>" + down + "<Enter><Down><Enter>"), 3);
    EXPECT_EQ(cur_sector, geometry_of(img).root_sector);
}

TEST_F(Fat32Volume, DiskReportAgreesWithFlsAndFsck)
{
    SKIP_WITHOUT_TOOLS();
    EXPECT_EQ(run(MENU "<Down><Enter>xx"), 3);
    ASSERT_TRUE(screen_contains("DISK CONTENTS REPORT"));
    std::string listing = command_output("fls -r '" + img + "'");
    std::string deleted = command_output("fls -r -d '" + img + "'");
    auto count = [](const std::string& text, const std::regex& line) {
        return std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator());
    };
    long dirs = count(listing, std::regex("d/d \\d+:"));
    long files = count(listing, std::regex("r/r \\d+:\\t[^\\n]*\\.")) + dirs;
    long gone = count(deleted, std::regex("r/r \\* \\d+:"));
    std::smatch used;
    std::string fsck = command_output("fsck.fat -n -v '" + img + "'");
    ASSERT_TRUE(std::regex_search(fsck, used, std::regex("(\\d+)/(\\d+) clusters")));
    uint64_t free_bytes = (std::stoull(used[2]) - std::stoull(used[1])) * 512;
    EXPECT_TRUE(screen_contains("No of Lost Clusters 0"));  // the root chain is reached too
    EXPECT_TRUE(screen_contains("No of Sub Directories " + std::to_string(dirs)));
    EXPECT_TRUE(screen_contains("No of Files Allocated Disk Space " + std::to_string(files)));
    EXPECT_TRUE(screen_contains("No of Deleted Files " + std::to_string(gone)));
    EXPECT_EQ(gone, 1);  // FRAG.BIN took Q.BIN's entry
    EXPECT_TRUE(screen_contains("No of Bytes Free " + std::to_string(free_bytes)));
    // The system area with the root's one cluster, as a FAT16 root counts in it.
    uint64_t system = (static_cast<uint64_t>(geometry_of(img).root_sector) + 1) * 512;
    EXPECT_TRUE(screen_contains("No of Bytes Used By System Area " + std::to_string(system)));
}

// Every write on a FAT32 volume follows the fixed-disk rule, whatever its media byte.
TEST_F(Fat32Volume, WritesAreRefusedWithoutTheOption)
{
    SKIP_WITHOUT_TOOLS();
    poke(img, 21, {0xF0});  // not the fixed-disk media byte
    ASSERT_TRUE(copy_image(img, dir.file("before.img")));
    EXPECT_EQ(run(MENU "<Right><Right><Right><Right><Right><Right><Right><Enter>"), 3);
    EXPECT_EQ(row_text(20), "Sector Editing on Fixed Disk not supported in this version. Press any key");
    int gone = slot("\xE5ONE    BIN");
    ASSERT_GE(gone, 0);
    EXPECT_EQ(run(MENU + keys_selecting_root_slot(gone) + FILE_UNDEL), 3);
    EXPECT_TRUE(screen_contains("File Undelete on Fixed Disk not supported in this version. Press any key"));
    EXPECT_EQ(std::system(("cmp -s '" + img + "' '" + dir.file("before.img") + "'").c_str()), 0);
}

// With --fixed-writes: the run linked in both FAT copies, FSInfo's free count made smaller by
// the run's length, and fsck.fat finds the volume clean; mtype gives the file back.
TEST_F(Fat32Volume, UndeleteWithTheOptionLinksBothCopiesAndFsInfo)
{
    SKIP_WITHOUT_TOOLS();
    int gone = slot("\xE5ONE    BIN");
    ASSERT_GE(gone, 0);
    uint32_t free_before = long_at(sector_of(img, 1), 488);
    ASSERT_TRUE(copy_image(img, dir.file("before.img")));
    EXPECT_EQ(run(MENU + keys_selecting_root_slot(gone) + FILE_UNDEL "yG", true), 3);
    EXPECT_TRUE(screen_contains("File GONE.BIN Undeleted. Press any Key"));
    EXPECT_EQ(long_at(sector_of(img, 1), 488), free_before - 3);
    EXPECT_TRUE(fsck_clean());
    std::string back = command_output("cd '" + made_dir->path + "' && MTOOLS_SKIP_CHECK=1 mtype -i '" + img +
                                      "' ::GONE.BIN | cmp - gone && echo same");
    EXPECT_EQ(back, "same\n");
    std::vector<uint8_t> boot = sector_of(img, 0);
    uint32_t start = cluster;
    for (uint32_t copy = 0; copy < 2; ++copy) {
        uint32_t fat = (boot[14] | boot[15] << 8) + copy * long_at(boot, 36);
        // The run's three entries lie in one or two FAT sectors.
        std::vector<uint8_t> entries = sector_of(img, fat + start / 128);
        std::vector<uint8_t> after = sector_of(img, fat + start / 128 + 1);
        entries.insert(entries.end(), after.begin(), after.end());
        EXPECT_EQ(long_at(entries, 4 * (start % 128)) & 0x0FFFFFFF, start + 1) << copy;
        EXPECT_EQ(long_at(entries, 4 * (start % 128 + 1)) & 0x0FFFFFFF, start + 2) << copy;
        EXPECT_EQ(long_at(entries, 4 * (start % 128 + 2)) & 0x0FFFFFFF, 0x0FFFFFFFu) << copy;
    }
    // U undoes the directory sector, both FAT copies and FSInfo together.
    EXPECT_EQ(run("a<Enter> Uy", true), 3);
    EXPECT_EQ(std::system(("cmp -s '" + img + "' '" + dir.file("before.img") + "'").c_str()), 0);
}

// The high word of a deleted entry cleared (as many systems do): said, and the low word's
// cluster offered.
TEST_F(Fat32Volume, UndeleteWithTheHighWordClearedOffersTheLowWord)
{
    SKIP_WITHOUT_TOOLS();
    int gone = slot("\xE5ONE    BIN");
    ASSERT_GE(gone, 0);
    poke(img, geometry_of(img).root_sector * 512ull + 32 * gone + 20, {0, 0});
    EXPECT_EQ(run(MENU + keys_selecting_root_slot(gone) + FILE_UNDEL, true), 3);
    uint32_t low = sector_of(img, geometry_of(img).root_sector)[32 * gone + 26] |
                   sector_of(img, geometry_of(img).root_sector)[32 * gone + 27] << 8;
    EXPECT_EQ(row_text(0), "Start cluster's high word is 0: cluster " + std::to_string(low) + " of the low word offered");
    EXPECT_EQ(row_text(1), "File \xCF\x83ONE.BIN Starts at Cluster " + std::to_string(low));
}

// Sector 0 damaged in three ways: the backup boot sector is taken, the report says so, and
// FILE REPORT gives the same runs.
TEST_F(Fat32Volume, DamagedBootSectorTakesTheBackup)
{
    SKIP_WITHOUT_TOOLS();
    struct Case {
        const char* what;
        uint64_t offset;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"bytes per sector 0", 11, {0, 0}},
        {"FAT size 0", 36, le32(0)},
        {"FAT size larger than the volume", 36, le32(0x00FFFFFF)},
    };
    int frag = slot("FRAG    BIN");
    ASSERT_GE(frag, 0);
    for (const Case& c : cases) {
        ASSERT_TRUE(copy_image(made, img));
        poke(img, c.offset, c.bytes);
        EXPECT_EQ(run("a<Enter>"), 3) << c.what;
        EXPECT_GE(row_starting("Boot Sector 0 damaged: Backup Boot Sector 6 used"), 0) << c.what;
        EXPECT_EQ(volume.fat_type, 32) << c.what;
        EXPECT_EQ(run(MENU + keys_selecting_root_slot(frag) + FILE_REPORT), 3) << c.what;
        EXPECT_TRUE(screen_contains("File appears intact")) << c.what;
        EXPECT_EQ(report_run_sectors(), istat_sectors(made, "FRAG.BIN")) << c.what;
    }
}

// FRAG.BIN's first entry cleared in both copies: FILE REPORT offers the end-of-file finder,
// which takes the sectors from the file's first on, for its length and one more (none of them
// holds the filler).
TEST_F(Fat32Volume, EndOfFileFinderTakesOverAtABrokenChain)
{
    SKIP_WITHOUT_TOOLS();
    std::vector<uint8_t> boot = sector_of(img, 0);
    uint32_t fat1 = boot[14] | boot[15] << 8, fat_sectors = long_at(boot, 36);
    uint32_t first = static_cast<uint32_t>(istat_sectors(made, "FRAG.BIN").front());
    uint32_t start = first - geometry_of(img).root_sector + 2;  // one-sector clusters from cluster 2
    for (uint32_t copy = 0; copy < 2; ++copy) poke(img, (fat1 + copy * fat_sectors) * 512ull + 4ull * start, le32(0));
    int frag = slot("FRAG    BIN");
    ASSERT_GE(frag, 0);
    EXPECT_EQ(run(MENU + keys_selecting_root_slot(frag) + FILE_REPORT "y"), 3);
    EXPECT_TRUE(screen_contains("File Allocation Table Corrupted. Attempt to find End of File (y or n)"));
    EXPECT_TRUE(screen_contains("Sector " + std::to_string(first + 3) + " appears to be the last sector for file FRAG"));
}

// A FAT size of 0 or past the volume in sector 0 and in the backup as well: no geometry can be
// taken, and the diskette formats' inference stops after the FAT positions of its rows (a
// disk this size is no diskette) instead of reading on through every sector of the volume;
// the drive cycle ends with the disk error report, and the title screen comes back.
TEST_F(Fat32Volume, FatSizeBadInBothBootSectorsEndsTheDriveCycle)
{
    SKIP_WITHOUT_TOOLS();
    for (uint32_t size : {0u, 0x00FFFFFFu}) {
        ASSERT_TRUE(copy_image(made, img));
        poke(img, 36, le32(size));
        poke(img, 6 * 512 + 36, le32(size));
        EXPECT_EQ(run("a<Enter>"), 3) << size;
        EXPECT_TRUE(screen_contains("BOOT SECTOR NOT RECOGNISED")) << size;
        EXPECT_TRUE(screen_contains("Disk Media type not recognised at sector 0. Press any key")) << size;
        EXPECT_LE(drive_read_calls(0), 16u) << size;
        EXPECT_EQ(run("a<Enter>x"), 3) << size;
        EXPECT_TRUE(screen_contains("Enter Drive Letter")) << size;
    }
}

// Bad values of the FAT32 fields: a clear line in the report, and the menu, DISK DIR and DISK
// REPORT still usable, reading nothing outside the volume and ending on a looping root chain.
TEST_F(Fat32Volume, BadFieldsGetALineAndAUsableProgram)
{
    SKIP_WITHOUT_TOOLS();
    std::vector<uint8_t> boot = sector_of(img, 0);
    uint32_t fat1 = boot[14] | boot[15] << 8, fat_sectors = long_at(boot, 36);
    uint32_t data = fat1 + 2 * fat_sectors;
    std::string outside = "lies outside the volume";
    struct Case {
        const char* what;
        uint64_t offset;
        std::vector<uint8_t> bytes;
        std::string row_start, line;
    } cases[] = {
        {"root cluster 0", 44, le32(0), "Root Directory", "Root Directory Start Cluster 0 " + outside},
        {"root cluster 1", 44, le32(1), "Root Directory", "Root Directory Start Cluster 1 " + outside},
        {"root cluster past the volume", 44, le32(0x0FFFFFF0), "Root Directory",
         "Root Directory Start Cluster 268435440 " + outside},
        {"FSInfo signature wrong", 512, {'X'}, "FSInfo", "FSInfo Sector 1 signature wrong, its counts not shown"},
        {"backup differs", 6 * 512 + 3, {'X'}, "Backup", "Backup Boot Sector 6 differs from sector 0"},
        {"root chain loops", fat1 * 512ull + 8, le32(2), "Root Directory", "Root Directory Start Cluster 2"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(copy_image(made, img));
        poke(img, c.offset, c.bytes);
        if (std::string(c.what) == "root chain loops") poke(img, (fat1 + fat_sectors) * 512ull + 8, le32(2));
        EXPECT_EQ(run("a<Enter>"), 3) << c.what;
        EXPECT_EQ(row_text(row_starting(c.row_start)), c.line) << c.what;
        // ROOT SECTOR: cluster 2's first sector, which is also the first data sector that a
        // root cluster outside the volume gives.
        EXPECT_EQ(run(MENU "<Right><Right><Right><Enter>"), 3) << c.what;
        EXPECT_EQ(cur_sector, data) << c.what;
        EXPECT_EQ(run(MENU "<Down><Right><Enter>++++"), 3) << c.what;
        EXPECT_EQ(row_text(0).rfind("DIRECTORY OF A:\\", 0), 0u) << c.what;
        EXPECT_EQ(run(MENU "<Down><Enter>xx"), 3) << c.what;
        EXPECT_TRUE(screen_contains("DISK CONTENTS REPORT")) << c.what;
    }
}

// The other selections on FAT32, each checked against istat or the image's bytes: GOTO, text
// and hex search over a sector past cluster 65,535, FILE START and FILE END, FILE RECOVER,
// the owner on the sector view's row 1 and the cluster map.
TEST_F(Fat32Volume, EverySelectionWorks)
{
    SKIP_WITHOUT_TOOLS();
    std::vector<unsigned long> frag_sectors = istat_sectors(made, "FRAG.BIN");
    ASSERT_EQ(frag_sectors.size(), 3u);
    uint32_t first = static_cast<uint32_t>(frag_sectors.front());
    ASSERT_GT(first - geometry_of(img).root_sector + 2, 65535u);  // one-sector clusters from cluster 2
    poke(img, first * 512ull + 100, {'K', 'O', 'R', 'V', 'M', 'A', 'R', 'K'});
    int frag = slot("FRAG    BIN");
    ASSERT_GE(frag, 0);
    auto go_to = [](uint32_t s) { return MENU "<Right><Right><Right><Right><Right><Enter>" + std::to_string(s) + "<Enter>"; };
    std::string go = go_to(first - 40);
    std::string found = "Found at Sector " + std::to_string(first) + " Hex offset 0064 Continue Search (y or n)";

    EXPECT_EQ(run(go), 3);
    EXPECT_EQ(cur_sector, first - 40);
    EXPECT_EQ(run(go + "<Right><Right><Right><Enter>KORVMARK<Enter>"), 3);
    EXPECT_EQ(row_text(20), found);
    EXPECT_EQ(run(go + "<Down><Right><Right><Right><Enter>4B4F52564D41524B<Enter>"), 3);
    EXPECT_EQ(row_text(20), found);

    EXPECT_EQ(run(MENU + keys_selecting_root_slot(frag) + "<Right><Right><Enter>"), 3);
    EXPECT_EQ(cur_sector, first);
    std::string owner = "FRAG.BIN cluster 1 of 3";
    ASSERT_GE(row_text(1).size(), owner.size());
    EXPECT_EQ(row_text(1).substr(row_text(1).size() - owner.size()), owner);
    EXPECT_EQ(run(MENU + keys_selecting_root_slot(frag) + "<Right><Right><Right><Enter>"), 3);
    EXPECT_EQ(cur_sector, frag_sectors.back());

    // FILE RECOVER from FRAG.BIN's first sector, three sectors, into B:.
    TempDir out;
    EXPECT_EQ(run(go_to(first) + "<Down><Right><Enter>B:REC.DAT<Enter><Space><Enter>3<Enter><Enter>0<Enter>", false,
                  out.path),
              3);
    EXPECT_EQ(read_file_bytes(out.file("REC.DAT")), file_sectors(img, first, 3));

    EXPECT_EQ(run(MENU "<F2>"), 3);
    EXPECT_EQ(row_text(0).rfind("CLUSTER MAP  Drive A  " + std::to_string(total_clusters()) + " clusters  ", 0), 0u)
        << row_text(0);
}

// FAT32 inside an MBR partition of type 0Ch and inside a GPT: the partition mounts as a
// drive, --list names it FAT32, and FILE REPORT's runs are istat's at the partition's offset.
TEST_F(Fat32Volume, InsidePartitionTables)
{
    if (!have_tools({"mkfs.fat", "mcopy", "istat", "sfdisk"}, &missing))
        GTEST_SKIP() << "install " << missing << " (packages dosfstools, mtools, sleuthkit, fdisk)";
    for (const char* label : {"label: dos\\nstart=2048, type=c\\n", "label: gpt\\nstart=2048, type=uefi\\n"}) {
        std::string q = "'" + img + "'";
        std::string script = "set -e; export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1; cd '" + dir.path + "'; rm -f " + q +
                             "; truncate -s 300M " + q + "; printf '" + label + "' | sfdisk -q " + q +
                             " >/dev/null; mkfs.fat -F 32 -s 1 --offset 2048 " + q +
                             " 500000 >/dev/null; head -c 40000000 /dev/zero >filler; head -c 3000 /dev/urandom >f;"
                             " mcopy -i " + q + "@@1M filler ::FILLER.BIN; mcopy -i " + q + "@@1M f ::F.BIN";
        ASSERT_EQ(std::system(script.c_str()), 0) << label;
        BinaryRun listed = run_binary("--list " + q);
        EXPECT_EQ(listed.status, 0) << label << listed.err;
        EXPECT_NE(listed.out.find("FAT32"), std::string::npos) << listed.out;
        int f = root_slot(img, geometry_of(img, 2048 * 512), "F       BIN", 2048 * 512);
        ASSERT_GE(f, 0) << label;
        std::vector<std::string> args = {img};
        EXPECT_EQ(run_on_command_line(args, MENU + keys_selecting_root_slot(f) + FILE_REPORT), 3) << label;
        EXPECT_TRUE(screen_contains("File appears intact")) << label;
        EXPECT_EQ(report_run_sectors(), istat_sectors(img, "F.BIN", 2048)) << label;
    }
}

}  // namespace
