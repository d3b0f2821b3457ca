// FAT16 volumes of 64 MiB and 2 GiB that mkfs.fat made on sparse files and mcopy filled: sector
// numbers past 65,535, FATs of 128 and 256 sectors, the 32-bit total, and the FAT type by
// cluster count, each checked against what fls, istat and fsck.fat say of the same image.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/services.h"
#include "state/globals.h"
#include "support/image_files.h"
#include "support/machine.h"
#include "support/search_tools.h"
#include "volume/volume.h"

namespace {

// What each volume is made with: its size, mkfs.fat's options, and the FAT it gets.
struct VolumeKind {
    const char* name;
    const char* size;
    const char* mkfs_options;
    uint32_t sectors_per_fat;
};

const VolumeKind KINDS[] = {
    {"FAT16_64MiB", "64M", "-F 16", 128},
    {"FAT16_2GiB", "2G", "-F 16", 128},
    {"FAT16_2000MiB_FatOf256Sectors", "2000M", "-F 16 -s 64", 256},
};

// One image of each kind, made once for the suite: a 36 MB FILLER.BIN first, so that what
// follows lies past sector 65,535; SUB\DEEP.TXT; P.TXT; R.BIN after a one-cluster Q.BIN that
// is deleted again, so that FRAG.BIN (three clusters) fills Q's cluster and goes on after
// DEEP.TXT's: two runs; a deleted Z.TXT; and a marker written into the volume's last sector.
struct MadeVolume {
    std::string path;
    FileGeometry geometry;
};

class LargeVolume : public ::testing::TestWithParam<VolumeKind> {
protected:
    static std::unique_ptr<TempDir> dir;
    static std::map<std::string, MadeVolume> made;
    std::string missing;

    static void TearDownTestSuite()
    {
        made.clear();
        dir.reset();
    }

    // The image of this test's kind, made the first time it is asked for.
    const MadeVolume* volume_image()
    {
        const VolumeKind& kind = GetParam();
        auto found = made.find(kind.name);
        if (found != made.end()) return &found->second;
        if (!dir) dir = std::make_unique<TempDir>();
        std::string img = dir->file(std::string(kind.name) + ".img");
        std::string q = "'" + img + "'";
        std::string make = std::string("truncate -s ") + kind.size + " " + q + " && mkfs.fat " + kind.mkfs_options +
                           " -n BIGVOL " + q + " >/dev/null";
        if (std::system(make.c_str()) != 0) return nullptr;
        FileGeometry g = geometry_of(img);
        std::string c = std::to_string(g.cluster_bytes);
        std::string d = "'" + dir->path + "'/";
        std::string fill = "set -e; export MTOOLS_NO_VFAT=1 MTOOLS_SKIP_CHECK=1; cd " + d +
                           "; head -c 36000000 /dev/zero >filler; echo first file >p; head -c " + c +
                           " /dev/urandom >q; echo deep >deep; head -c $((3 * " + c + ")) /dev/urandom >frag;"
                           " echo gone >z;"
                           " mcopy -i " + q + " filler ::FILLER.BIN; mmd -i " + q + " ::SUB;"
                           " mcopy -i " + q + " p ::P.TXT; mcopy -i " + q + " q ::Q.BIN; mcopy -i " + q + " q ::R.BIN;"
                           " mcopy -i " + q + " deep ::SUB/DEEP.TXT; mdel -i " + q + " ::Q.BIN;"
                           " mcopy -i " + q + " frag ::FRAG.BIN; mcopy -i " + q + " z ::Z.TXT; mdel -i " + q + " ::Z.TXT;"
                           " printf LASTSECTORMARK | dd of=" + q + " bs=512 seek=" + std::to_string(g.total_sectors - 1) +
                           " conv=notrunc status=none; rm -f filler";
        if (std::system(fill.c_str()) != 0) return nullptr;
        return &(made[kind.name] = {img, g});
    }

    bool tools() { return have_tools({"mkfs.fat", "mcopy", "mmd", "mdel", "fls", "istat", "fsck.fat"}, &missing); }
    int run(const MadeVolume& v, const std::string& keys) { return run_on_image_file(v.path, keys); }
};

std::unique_ptr<TempDir> LargeVolume::dir;
std::map<std::string, MadeVolume> LargeVolume::made;

#define MENU "a<Enter>x"
#define SKIP_WITHOUT_TOOLS() \
    if (!tools()) GTEST_SKIP() << "install " << missing << " (packages dosfstools, mtools, sleuthkit)"

TEST_P(LargeVolume, SystemAreaReportGivesTheThirtyTwoBitTotalAndLoadsTheWholeFat)
{
    SKIP_WITHOUT_TOOLS();
    const MadeVolume* v = volume_image();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->geometry.sectors_per_fat, GetParam().sectors_per_fat);
    EXPECT_EQ(run(*v, "a<Enter>"), 3);
    EXPECT_TRUE(screen_contains("Total Sectors " + std::to_string(v->geometry.total_sectors) + " "));
    EXPECT_TRUE(screen_contains("Fixed Disk  mkfs.fat"));
    EXPECT_EQ(run(*v, MENU), 3);
    EXPECT_EQ(volume.fat_type, 16);
    EXPECT_EQ(fat_table_size, v->geometry.sectors_per_fat * 512);
    EXPECT_FALSE(screen_contains("Unable to allocate buffer for FAT"));
}

// FILE REPORT's runs, selected through DISK DIR, list exactly the sectors istat gives.
TEST_P(LargeVolume, FileReportRunsAreTheSectorsIstatGives)
{
    SKIP_WITHOUT_TOOLS();
    const MadeVolume* v = volume_image();
    ASSERT_NE(v, nullptr);
    int slot = root_slot(v->path, v->geometry, "FRAG    BIN");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(run(*v, MENU + keys_selecting_root_slot(slot) + "<Right><Enter>"), 3);
    EXPECT_TRUE(screen_contains("File appears intact"));
    std::vector<unsigned long> ours = report_run_sectors();
    std::vector<unsigned long> theirs = istat_sectors(v->path, "FRAG.BIN");
    ASSERT_EQ(theirs.size(), 3 * v->geometry.cluster_bytes / 512);
    EXPECT_EQ(ours, theirs);
    EXPECT_GT(ours.front(), 65535u);
    EXPECT_NE(ours.back() - ours.front() + 1, ours.size()) << "two runs: fragmented";
}

TEST_P(LargeVolume, GotoReachesTheLastSectorAndNoFurther)
{
    SKIP_WITHOUT_TOOLS();
    const MadeVolume* v = volume_image();
    ASSERT_NE(v, nullptr);
    uint32_t last = v->geometry.total_sectors - 1;
    std::string go = MENU "<Right><Right><Right><Right><Right><Enter>";
    EXPECT_EQ(run(*v, go + std::to_string(last) + "<Enter>"), 3);
    EXPECT_EQ(cur_sector, last);
    EXPECT_EQ(row_text(0), "Logical Sector " + std::to_string(last) + " Drive A in Text or Hex    + - To Change Sector");
    EXPECT_EQ(screen_text(3, 8, 4), "L A ");  // the marker's first letters, as characters

    EXPECT_EQ(run(*v, go + std::to_string(last + 1) + "<Enter>"), 3);
    EXPECT_EQ(row_text(23), "There are only " + std::to_string(last + 1) +
                                " sectors on this disk so unable to read sector " + std::to_string(last + 1));
    // + on the last sector stays there.
    EXPECT_EQ(run(*v, go + std::to_string(last) + "<Enter>+"), 3);
    EXPECT_EQ(cur_sector, last);
}

TEST_P(LargeVolume, TextSearchReachesTheLastSector)
{
    SKIP_WITHOUT_TOOLS();
    const MadeVolume* v = volume_image();
    ASSERT_NE(v, nullptr);
    uint32_t last = v->geometry.total_sectors - 1;
    std::string keys = MENU "<Right><Right><Right><Right><Right><Enter>" + std::to_string(last - 300) +
                       "<Enter><Right><Right><Right><Enter>lastsectormark<Enter>";
    EXPECT_EQ(run(*v, keys), 3);
    EXPECT_EQ(row_text(20), "Found at Sector " + std::to_string(last) + " Hex offset 0000 Continue Search (y or n)");
    EXPECT_EQ(cur_sector, last);
}

// The disk report's totals against fls (files, sub-directories, deleted files) and fsck.fat
// (the clusters in use, hence the bytes free).
TEST_P(LargeVolume, DiskReportAgreesWithFlsAndFsck)
{
    SKIP_WITHOUT_TOOLS();
    const MadeVolume* v = volume_image();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(run(*v, MENU "<Down><Enter>xx"), 3);
    ASSERT_TRUE(screen_contains("DISK CONTENTS REPORT"));

    std::string listing = command_output("fls -r '" + v->path + "'");
    std::string deleted = command_output("fls -r -d '" + v->path + "'");
    auto count = [](const std::string& text, const std::regex& line) {
        return std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator());
    };
    long dirs = count(listing, std::regex("d/d \\d+:"));
    long files = count(listing, std::regex("r/r \\d+:\\t[^\\n]*\\.")) + dirs;  // the label has no dot
    long gone = count(deleted, std::regex("r/r \\* \\d+:"));
    std::smatch used;
    std::string fsck = command_output("fsck.fat -n -v '" + v->path + "'");
    ASSERT_TRUE(std::regex_search(fsck, used, std::regex("(\\d+)/(\\d+) clusters")));
    uint64_t free_bytes = (std::stoull(used[2]) - std::stoull(used[1])) * v->geometry.cluster_bytes;

    EXPECT_TRUE(screen_contains("No of Bad Sectors 0"));
    EXPECT_TRUE(screen_contains("No of Lost Clusters 0"));
    EXPECT_TRUE(screen_contains("No of Sub Directories " + std::to_string(dirs)));
    EXPECT_TRUE(screen_contains("No of Files Allocated Disk Space " + std::to_string(files)));
    EXPECT_TRUE(screen_contains("No of Deleted Files " + std::to_string(gone)));
    EXPECT_EQ(gone, 1);
    EXPECT_TRUE(screen_contains("No of Bytes Free " + std::to_string(free_bytes)));
}

INSTANTIATE_TEST_SUITE_P(MadeByMkfsFat, LargeVolume, ::testing::ValuesIn(KINDS),
                         [](const ::testing::TestParamInfo<VolumeKind>& info) { return std::string(info.param.name); });

// Volumes whose media byte and FAT type disagree with what the media byte alone would say.
struct MediaAndType : ::testing::Test {
    TempDir dir;
    std::string img = dir.file("v.img");
    std::string missing;

    bool tools() { return have_tools({"mkfs.fat", "mcopy", "mdel", "fls", "istat", "fsck.fat"}, &missing); }
    // mkfs.fat with options on a sparse file of size, then files: A.BIN, a deleted B.BIN, and
    // FRAG.BIN filling B's clusters and going on after C.BIN's. Each file is clusters long.
    bool make(const std::string& size, const std::string& options)
    {
        std::string q = "'" + img + "'";
        if (std::system(("truncate -s " + size + " " + q + " && mkfs.fat " + options + " " + q + " >/dev/null").c_str()))
            return false;
        std::string c = std::to_string(geometry_of(img).cluster_bytes);
        std::string script = "set -e; export MTOOLS_NO_VFAT=1 MTOOLS_SKIP_CHECK=1; cd '" + dir.path + "';" +
                             " head -c " + c + " /dev/urandom >a; head -c $((2 * " + c + ")) /dev/urandom >b;" +
                             " head -c " + c + " /dev/urandom >c; head -c $((4 * " + c + ")) /dev/urandom >frag;" +
                             " mcopy -i " + q + " a ::A.BIN; mcopy -i " + q + " b ::B.BIN; mcopy -i " + q + " c ::C.BIN;" +
                             " mdel -i " + q + " ::B.BIN; mcopy -i " + q + " frag ::FRAG.BIN;" +
                             " mcopy -i " + q + " b ::U.BIN; mdel -i " + q + " ::U.BIN";
        return std::system(script.c_str()) == 0;
    }
    int run(const std::string& keys) { return run_on_image_file(img, keys); }
    // The sectors FILE REPORT lists for the root file name11, and those istat gives for name.
    void report_runs(const char* name11, const char* name, std::vector<unsigned long>* ours,
                     std::vector<unsigned long>* theirs)
    {
        int slot = root_slot(img, geometry_of(img), name11);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(run(MENU + keys_selecting_root_slot(slot) + "<Right><Enter>"), 3);
        EXPECT_TRUE(screen_contains("File appears intact"));
        *ours = report_run_sectors();
        *theirs = istat_sectors(img, name);
    }
};

// A FAT12 volume whose media byte is F8h (small partitions, EFI images) is decoded by the
// FAT12 rule: its chains are whole, and it stays a fixed disk that is never written.
TEST_F(MediaAndType, Fat12WithMediaF8IsDecodedAsFat12)
{
    if (!tools()) GTEST_SKIP() << "install " << missing << " (packages dosfstools, mtools, sleuthkit)";
    ASSERT_TRUE(make("8M", "-F 12 -M 0xF8"));
    std::vector<unsigned long> ours, theirs;
    report_runs("FRAG    BIN", "FRAG.BIN", &ours, &theirs);
    EXPECT_EQ(volume.fat_type, 12);
    EXPECT_TRUE(is_fixed_disk());
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(theirs.size(), 4 * geometry_of(img).cluster_bytes / 512);
    // Cluster 3 (B.BIN's first) begins in the high nibble of byte 4 of a FAT12 FAT (6 on FAT16).
    EXPECT_TRUE(screen_contains("Start Cluster HEX 0003 On FAT Page 1 Row HEX 0000 Col HEX 04+\xAB"));

    // EDIT SECTOR is refused as on any fixed disk.
    EXPECT_EQ(run(MENU "<Right><Right><Right><Right><Right><Right><Right><Enter>"), 3);
    EXPECT_EQ(row_text(20), "Sector Editing on Fixed Disk not supported in this version. Press any key");
}

// A FAT16 volume whose media byte is not F8h is a volume the program writes: undelete links
// the clusters with 16-bit entries, in both FATs, and fsck.fat finds nothing wrong.
TEST_F(MediaAndType, Fat16WithAnotherMediaByteIsWrittenByTheFat16Rule)
{
    if (!tools()) GTEST_SKIP() << "install " << missing << " (packages dosfstools, mtools, sleuthkit)";
    ASSERT_TRUE(make("64M", "-F 16 -M 0xF0"));
    std::vector<unsigned long> ours, theirs;
    report_runs("FRAG    BIN", "FRAG.BIN", &ours, &theirs);
    EXPECT_EQ(volume.fat_type, 16);
    EXPECT_FALSE(is_fixed_disk());
    EXPECT_EQ(ours, theirs);

    // The deleted U.BIN: its entry begins E5h and keeps the rest of its name.
    int slot = root_slot(img, geometry_of(img), "\xE5       BIN");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(run(MENU + keys_selecting_root_slot(slot) + "<Right><Right><Right><Right><Enter>yU"), 3);
    EXPECT_TRUE(screen_contains("File U.BIN Undeleted. Press any Key"));
    EXPECT_EQ(std::system(("fsck.fat -n '" + img + "' >/dev/null 2>&1").c_str()), 0);
    std::string back = command_output("cd '" + dir.path + "' && MTOOLS_SKIP_CHECK=1 mtype -i v.img ::U.BIN | cmp - b && echo same");
    EXPECT_EQ(back, "same\n");
}

}  // namespace
