// The file lookup and the directory tree walk: which entry is found, where cur_sector is
// left, the messages of the lookup, the tree statistics and the disk report's listing, and
// what long names change in them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "files/files.h"
#include "platform/services.h"
#include "state/globals.h"
#include "support/files_real_image.h"
#include "support/machine.h"
#include "volume/volume.h"

namespace {

// 1.44 MB: root at sector 19, data from 33, one sector a cluster.
DiskImage diskette() { return image_format(FORMAT_1440K); }

void select(const char* name, const char* ext)
{
    strcpy(sel_name, name);
    strcpy(sel_ext, ext);
}

int16_t lookup_result;
int16_t lookup_mode;
void run_lookup() { lookup_result = find_file(lookup_mode); }

int16_t lookup(const DiskImage& image, int16_t mode, const char* keys = "")
{
    machine_select_volume(image);
    machine_keys(keys);
    lookup_mode = mode;
    lookup_result = -1;
    machine_run(run_lookup);
    return lookup_result;
}

// Sixty one-cluster files F1000.TXT to F1059.TXT in the root, in clusters 2 to 61.
DiskImage sixty_files()
{
    DiskImage img = diskette();
    for (uint16_t slot = 0; slot < 60; ++slot)
        image_add_file(img, image_root_sector(img), slot, "F" + std::to_string(1000 + slot) + "   TXT", "x",
                       {static_cast<uint16_t>(2 + slot)});
    return img;
}

std::string entry_name() { return std::string(reinterpret_cast<const char*>(entry_ptr), 11); }

}  // namespace

TEST(FileLookup, FindsTheFirstSameNamedFileInWalkOrderAndLeavesItsDirectorySector)
{
    machine_fresh();
    DiskImage img = diskette();
    uint16_t root = image_root_sector(img);
    // SUB comes before the root's own A.TXT, so its copy is found first, two levels down.
    uint16_t sub = image_add_directory(img, root, 0, "SUB        ", {2}, 0);
    uint16_t inner = image_add_directory(img, sub, 2, "INNER      ", {3}, 2);
    image_add_file(img, inner, 2, "A       TXT", "deep", {10});
    image_add_file(img, root, 1, "A       TXT", "top", {11});
    select("A", ".TXT");

    EXPECT_EQ(lookup(img, MODE_FILE_START), 1);
    EXPECT_EQ(cluster, 10);
    EXPECT_EQ(cur_sector, inner);
    EXPECT_EQ(entry_ptr, sector_buf + 2 * 32);
    EXPECT_EQ(entry_name(), "A       TXT");
    EXPECT_EQ(file_size, 4u);
}

TEST(FileLookup, ComparesDeletedEntriesAndWalksEveryRootSector)
{
    machine_fresh();
    DiskImage img = diskette();
    // A deleted entry in the second root sector, behind a full first sector.
    for (uint16_t slot = 0; slot < 16; ++slot) {
        DirEntry e;
        e.name11 = "FILLER" + std::to_string(10 + slot) + "BIN";
        image_root_entry(img, slot, e);
    }
    DirEntry gone;
    gone.name11 = "\xE5" "ONE    TXT";
    gone.start_cluster = 7;
    gone.size = 100;
    image_root_entry(img, 16, gone);
    select("\xE5" "ONE", ".TXT");

    EXPECT_EQ(lookup(img, MODE_UNDELETE), 1);
    EXPECT_EQ(cluster, 7);
    EXPECT_EQ(cur_sector, image_root_sector(img) + 1);
    EXPECT_EQ(entry_ptr, sector_buf);
}

TEST(FileLookup, NoFileSelectedSaysSoAndReadsNothing)
{
    machine_fresh();
    DiskImage img = diskette();
    machine_select_volume(img);
    uint32_t reads = drive_read_calls(0);
    cur_sector = 5;
    machine_keys("x");
    lookup_mode = MODE_FILE_REPORT;
    machine_run(run_lookup);
    EXPECT_EQ(lookup_result, 0);
    EXPECT_EQ(row_text(20), "No File Selected. Press any key");
    EXPECT_EQ(drive_read_calls(0), reads);
    EXPECT_EQ(cur_sector, 5);
}

// FILE START and FILE END with nothing found leave the view where it was; the other
// lookups leave it on the last directory sector they read, the root's first here.
TEST(FileLookup, NotFoundKeepsTheSectorForFileStartAndEndOnly)
{
    struct Case {
        int16_t mode;
        bool message;
        bool keeps_sector;
    } cases[] = {{MODE_FILE_END, false, true},
                 {MODE_FILE_REPORT, true, false},
                 {MODE_UNDELETE, false, false},
                 {MODE_FILE_START, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        machine_fresh();
        DiskImage img = diskette();
        image_add_file(img, image_root_sector(img), 0, "OTHER   TXT", "x", {2});
        select("MISSING", ".TXT");
        machine_select_volume(img);
        cur_sector = 40;
        machine_keys(c.message ? "x" : "");
        lookup_mode = c.mode;
        lookup_result = -1;
        EXPECT_EQ(machine_run(run_lookup), -1);
        EXPECT_EQ(lookup_result, 0);
        EXPECT_EQ(cur_sector, c.keeps_sector ? 40 : image_root_sector(img));
        EXPECT_EQ(screen_contains("No file of that name. Press any key"), c.message);
        EXPECT_EQ(row_text(0) == "Searching Root & Sub Directories", c.message);
    }
}

TEST(FileLookup, EntryWithoutStartClusterGivesFileStartAndFileEndNowhereToGo)
{
    for (int16_t mode : {MODE_FILE_START, MODE_FILE_END}) {
        SCOPED_TRACE(mode);
        machine_fresh();
        DiskImage img = diskette();
        DirEntry empty;
        empty.name11 = "EMPTY   TXT";
        image_root_entry(img, 0, empty);
        select("EMPTY", ".TXT");
        machine_select_volume(img);
        cur_sector = 40;
        machine_keys("x");
        lookup_mode = mode;
        machine_run(run_lookup);
        EXPECT_EQ(lookup_result, 0);
        EXPECT_EQ(cur_sector, 40);
        EXPECT_EQ(row_text(23), "File has no Start Cluster. Press any key");
        EXPECT_EQ(attr_at(23, 0), attr_warning);
    }
}

TEST(FileLookup, AnUnreadableRootSectorEndsTheLookup)
{
    machine_fresh();
    DiskImage img = diskette();
    image_add_file(img, image_root_sector(img) + 1, 0, "LATE    TXT", "x", {2});
    for (uint16_t slot = 0; slot < 16; ++slot) {
        DirEntry e;
        e.name11 = "F" + std::to_string(1000000 + slot) + "   ";
        image_root_entry(img, slot, e);
    }
    select("LATE", ".TXT");
    machine_select_volume(img);
    drive_fail_sector(0, static_cast<uint16_t>(image_root_sector(img) + 1), ERR_CRC, false);
    machine_keys("xxxxxxxx");
    lookup_mode = MODE_FILE_START;
    machine_run(run_lookup);
    EXPECT_EQ(lookup_result, 0);
    EXPECT_TRUE(screen_contains(" at sector " + std::to_string(image_root_sector(img) + 1) + ". Press any key"));
    EXPECT_EQ(cur_sector, 0);
}

// The statistics on a 720 KB diskette, whose clusters hold 1024 bytes: lengths are counted
// in whole clusters, at least one for an entry with a start cluster.
TEST(TreeStatistics, CountsFilesInWholeClusters)
{
    struct Case {
        uint32_t length;
        uint16_t start;
        uint32_t with_space;
        uint32_t without_space;
        uint32_t bytes;
    } cases[] = {
        {1024, 5, 1, 0, 1024}, {0, 5, 1, 0, 1024},   {1, 5, 1, 0, 1024},
        {1025, 5, 1, 0, 2048}, {0, 0, 0, 1, 0},      {3000, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        machine_fresh();
        DiskImage img = image_format(FORMAT_720K);
        DirEntry e;
        e.name11 = "DATA    BIN";
        e.start_cluster = c.start;
        e.size = c.length;
        image_root_entry(img, 0, e);
        select("NOTHING", ".   ");
        EXPECT_EQ(lookup(img, MODE_FILE_START), 0);
        EXPECT_EQ(files_with_space, c.with_space);
        EXPECT_EQ(files_without_space, c.without_space);
        EXPECT_EQ(bytes_in_files, c.bytes);
    }
}

TEST(TreeStatistics, DeletedEntriesLabelsAndDotsAreNotFiles)
{
    machine_fresh();
    DiskImage img = diskette();
    uint16_t root = image_root_sector(img);
    DirEntry label;
    label.name11 = "MYDISK     ";
    label.attributes = 0x08;
    image_root_entry(img, 0, label);
    DirEntry gone;
    gone.name11 = "\xE5" "OLD    TXT";
    gone.start_cluster = 9;
    gone.size = 10;
    image_root_entry(img, 1, gone);
    DirEntry gone_dir = gone;
    gone_dir.name11 = "\xE5" "OLDDIR    ";
    gone_dir.attributes = 0x10;
    image_root_entry(img, 2, gone_dir);
    image_add_directory(img, root, 3, "SUB        ", {2}, 0);
    select("NOTHING", ".   ");

    EXPECT_EQ(lookup(img, MODE_FILE_START), 0);
    EXPECT_EQ(deleted_files, 1u);
    EXPECT_EQ(subdir_count, 1u);
    // SUB's own entry counts as a file allocated disk space, its cluster's bytes only under
    // the sub-directories; its "." and ".." count nothing.
    EXPECT_EQ(files_with_space, 1u);
    EXPECT_EQ(files_without_space, 0u);
    EXPECT_EQ(bytes_in_files, 0u);
    EXPECT_EQ(bytes_in_subdirs, 512u);
}

TEST(TreeWalk, AHiddenSubDirectoryIsNotEntered)
{
    machine_fresh();
    DiskImage img = diskette();
    uint16_t hidden = image_add_directory(img, image_root_sector(img), 0, "SECRET     ", {2}, 0);
    image_sector(img, image_root_sector(img))[11] = 0x12;
    image_add_file(img, hidden, 2, "INSIDE  TXT", "x", {3});
    select("INSIDE", ".TXT");

    EXPECT_EQ(lookup(img, MODE_FILE_START), 0);
    EXPECT_EQ(subdir_count, 0u);
    EXPECT_EQ(files_with_space, 1u);
    EXPECT_EQ(bytes_in_files, 512u);
}

// A damaged directory holding an entry for itself, or one for its parent, is listed but not
// walked again.
TEST(TreeWalk, ADirectoryThatContainsItselfOrAnAncestorEnds)
{
    for (bool ancestor : {false, true}) {
        SCOPED_TRACE(ancestor);
        machine_fresh();
        DiskImage img = diskette();
        uint16_t sub = image_add_directory(img, image_root_sector(img), 0, "SUB        ", {2}, 0);
        uint16_t inner = image_add_directory(img, sub, 2, "INNER      ", {3}, 2);
        DirEntry loop;
        loop.name11 = "LOOP       ";
        loop.attributes = 0x10;
        loop.start_cluster = ancestor ? 2 : 3;
        image_dir_entry(img, inner, 2, loop);
        image_add_file(img, image_root_sector(img), 1, "AFTER   TXT", "x", {4});
        select("AFTER", ".TXT");

        EXPECT_EQ(lookup(img, MODE_FILE_START), 1);
        EXPECT_EQ(cluster, 4);
        EXPECT_EQ(subdir_count, 3u);
    }
}

TEST(TreeWalk, ASubDirectoryIsWalkedClusterByCluster)
{
    machine_fresh();
    DiskImage img = diskette();
    // SUB in clusters 2 and 9: its second cluster is found through the FAT.
    uint16_t sub = image_add_directory(img, image_root_sector(img), 0, "SUB        ", {2, 9}, 0);
    for (uint16_t slot = 2; slot < 16; ++slot) {
        DirEntry e;
        e.name11 = "F" + std::to_string(1000000 + slot) + "   ";
        image_dir_entry(img, sub, slot, e);
    }
    uint16_t second = image_cluster_sector(img, 9);
    image_add_file(img, second, 0, "TARGET  TXT", "x", {20});
    select("TARGET", ".TXT");

    EXPECT_EQ(lookup(img, MODE_FILE_START), 1);
    EXPECT_EQ(cluster, 20);
    EXPECT_EQ(cur_sector, second);
    EXPECT_EQ(bytes_in_subdirs, 1024u);
}

// A directory whose clusters follow each other on the disk is read in one transfer, and the
// walk goes on in the parent after it; when a sector of them cannot be read, the error names
// that sector, the entries before it are counted and the directory ends there.
TEST(TreeWalk, ADirectorySectorThatFailsAmongConsecutiveClustersIsReportedItself)
{
    struct Case {
        uint16_t failing_cluster;  // 0: none
        uint32_t with_space;
    } cases[] = {{0, 5}, {2, 2}, {3, 3}, {4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing_cluster);
        machine_fresh();
        DiskImage img = diskette();
        uint32_t root = image_root_sector(img);
        uint32_t sub = image_add_directory(img, root, 0, "SUB        ", {2, 3, 4}, 0);
        image_add_file(img, sub, 2, "FIRST   TXT", "1", {10});
        image_add_file(img, image_cluster_sector(img, 3), 0, "SECOND  TXT", "2", {11});
        image_add_file(img, image_cluster_sector(img, 4), 0, "THIRD   TXT", "3", {12});
        image_add_file(img, root, 1, "AFTER   TXT", "4", {13});
        // Deleted entries after FIRST and SECOND: no end mark before the last sector.
        for (uint16_t slot = 3; slot < 16; ++slot) image_dir_entry(img, sub, slot, {"\xE5" "ELETED TXT"});
        for (uint16_t slot = 1; slot < 16; ++slot)
            image_dir_entry(img, image_cluster_sector(img, 3), slot, {"\xE5" "ELETED TXT"});
        select("NOTHING", ".   ");
        machine_select_volume(img);
        uint32_t failing = c.failing_cluster ? image_cluster_sector(img, c.failing_cluster) : 0;
        if (failing) drive_fail_sector(0, failing, ERR_CRC, false);
        machine_keys("xxxx");
        lookup_mode = MODE_FILE_START;
        EXPECT_EQ(machine_run(run_lookup), -1);
        EXPECT_EQ(lookup_result, 0);
        EXPECT_EQ(files_with_space, c.with_space);  // SUB, what of it was read, AFTER.TXT
        EXPECT_EQ(subdir_count, 1u);
        if (failing)
            EXPECT_TRUE(screen_contains(" at sector " + std::to_string(failing) + ". Press any key"));
        else
            EXPECT_FALSE(screen_contains("Press any key"));
    }
}

// The disk report's walk: status lines in attr_alt, files two to a row, the pager.
TEST(DiskReportWalk, ListsFilesTwoToARowUnderTheStatusLine)
{
    machine_fresh();
    DiskImage img = diskette();
    image_add_file(img, image_root_sector(img), 0, "ONE     TXT", std::string(600, 'a'), {2, 3});
    image_add_file(img, image_root_sector(img), 1, "TWO     TXT", "b", {4});
    image_add_file(img, image_root_sector(img), 2, "THREE   TXT", "c", {5});
    select("\xFF", ".\xFF\xFF\xFF");

    EXPECT_EQ(lookup(img, MODE_DISK_REPORT), 0);
    EXPECT_EQ(row_text(0), "No of Sub Dir  0 No Files    0 No Bytes        0 Searching ROOT     Directory");
    EXPECT_EQ(attr_at(0, 0), attr_alt);
    EXPECT_EQ(screen_text(1, 0, 40), "File ONE     TXT Size 1024" + std::string(14, ' '));
    EXPECT_EQ(screen_text(1, 40, 40), "File TWO     TXT Size 512" + std::string(15, ' '));
    EXPECT_EQ(row_text(2), "File THREE   TXT Size 512");
    EXPECT_EQ(attr_at(1, 0), attr_normal);
    EXPECT_EQ(files_with_space, 3u);
}

TEST(DiskReportWalk, MarksAFileWhoseChainIsBrokenAsCorrupted)
{
    machine_fresh();
    DiskImage img = diskette();
    image_add_file(img, image_root_sector(img), 0, "BROKEN  TXT", std::string(1500, 'a'), {2, 3, 4});
    image_set_fat(img, 3, 0);
    select("\xFF", ".\xFF\xFF\xFF");

    lookup(img, MODE_DISK_REPORT);
    EXPECT_EQ(row_text(1), "File BROKEN  TXT FAT Corrupted");
    EXPECT_EQ(attr_at(1, 0), attr_warning);
    EXPECT_EQ(attr_at(1, 29), attr_warning);
}

TEST(DiskReportWalk, PausesAfterTheFortyFourthFileLine)
{
    machine_fresh();
    DiskImage img = sixty_files();
    select("\xFF", ".\xFF\xFF\xFF");

    // The script runs out at the page prompt: the screen stands as the user sees it.
    EXPECT_EQ(lookup(img, MODE_DISK_REPORT, ""), -1);
    EXPECT_EQ(screen_text(22, 0, 16), "File F1042   TXT");
    EXPECT_EQ(screen_text(22, 40, 16), "File F1043   TXT");
    EXPECT_EQ(row_text(23), "Press Enter to continue. Any other key to halt after next screenfull");
    EXPECT_EQ(attr_at(23, 0), attr_alt);
}

TEST(DiskReportWalk, EnterAtThePagePromptLeavesOnlyTheStatusLines)
{
    machine_fresh();
    DiskImage img = sixty_files();
    image_add_directory(img, image_root_sector(img), 60, "SUB        ", {100}, 0);
    select("\xFF", ".\xFF\xFF\xFF");

    EXPECT_EQ(lookup(img, MODE_DISK_REPORT, "<Enter>"), 0);
    EXPECT_FALSE(screen_contains("File F1050"));
    EXPECT_TRUE(screen_contains("Searching SUB      Directory"));
    EXPECT_TRUE(screen_contains("No of Sub Dir  1 No Files   60 No Bytes    30720 Searching ROOT     Directory"));
    EXPECT_EQ(files_with_space, 61u);
}

TEST(FileLookup, FileReportSearchesThenReportsTheChain)
{
    machine_fresh();
    DiskImage img = diskette();
    image_add_file(img, image_root_sector(img), 0, "REPORT  TXT", std::string(700, 'r'), {2, 3});
    select("REPORT", ".TXT");

    EXPECT_EQ(lookup(img, MODE_FILE_REPORT, "x"), 1);
    EXPECT_TRUE(screen_contains("Start Cluster for File REPORT.TXT is 2 @ Logical Sector No 33"));
    EXPECT_TRUE(screen_contains("File appears intact"));
    EXPECT_TRUE(screen_contains("Press any key to continue"));
    EXPECT_EQ(keys_remaining(), 0u);
}

TEST(FileLookup, FileReportOfAnEntryWithoutStartClusterSaysSo)
{
    machine_fresh();
    DiskImage img = diskette();
    DirEntry empty;
    empty.name11 = "EMPTY   TXT";
    image_root_entry(img, 0, empty);
    select("EMPTY", ".TXT");

    EXPECT_EQ(lookup(img, MODE_FILE_REPORT, "x"), 1);
    EXPECT_EQ(row_text(1), "File has no Start Cluster.");
    EXPECT_EQ(row_text(2), "Press any key to continue");
}

// FILE END on a file in clusters 2, 3, 4 whose entry for cluster 3 is free in both FAT
// copies: the lookup offers the end-of-file finder.
TEST(FileLookup, ChainBrokenInEveryCopyOffersTheEndOfFileFinder)
{
    struct Case {
        const char* keys;
        uint16_t last_cluster;
        const char* last_message;
    } cases[] = {{"n", 3, "File Allocation Table Corrupted. Attempt to find End of File (y or n)"},
                 {"yx", 4, "Sector 35 appears to be the last sector for file BROKEN.TXT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        machine_fresh();
        DiskImage img = diskette();
        image_add_file(img, image_root_sector(img), 0, "BROKEN  TXT", std::string(1500, 'b'), {2, 3, 4});
        image_set_fat(img, 3, 0);
        select("BROKEN", ".TXT");

        EXPECT_EQ(lookup(img, MODE_FILE_END, c.keys), 1);
        EXPECT_TRUE(screen_contains(c.last_message));
        EXPECT_EQ(chain_cluster, c.last_cluster);
        EXPECT_EQ(keys_remaining(), 0u);
    }
}

TEST(FileLookup, FileEndFindsTheLastClusterOfTheChain)
{
    machine_fresh();
    DiskImage img = image_format(FORMAT_720K);
    image_add_file(img, image_root_sector(img), 0, "FRAG    TXT", std::string(3000, 'f'), {3, 8, 5});
    select("FRAG", ".TXT");

    EXPECT_EQ(lookup(img, MODE_FILE_END), 1);
    EXPECT_EQ(cluster, 3);
    EXPECT_EQ(chain_cluster, 5);
    EXPECT_EQ(cluster_to_sector(chain_cluster) + volume.sectors_per_cluster - 1, image_cluster_sector(img, 5) + 1);
}

// On a diskette made by mkfs.fat and filled by mcopy, the lookup finds a file two levels down
// and the ends of a fragmented file where The Sleuth Kit's istat puts them.
TEST(FileLookup, FindsFilesWhereIstatPutsThemOnARealDiskette)
{
    std::string missing;
    if (!have_tools({"mkfs.fat", "mmd", "mcopy", "mdel", "fls", "istat"}, &missing))
        GTEST_SKIP() << "install dosfstools, mtools and sleuthkit (missing: " << missing << ")";
    TempDir dir;
    std::string path;
    DiskImage img = make_real_image(dir, &path);
    std::string fls = command_output("fls -r -p '" + path + "'");
    struct Case {
        const char* fls_path;
        const char* name;
        const char* ext;
    } cases[] = {{"SUB/DEEP/DEEP.BIN", "DEEP", ".BIN"}, {"FRAG.TXT", "FRAG", ".TXT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fls_path);
        size_t at = fls.find(std::string(":\t") + c.fls_path + "\n");
        ASSERT_NE(at, std::string::npos) << fls;
        size_t begin = fls.rfind(' ', at) + 1;
        std::string inode = fls.substr(begin, at - begin);
        std::string istat = command_output("istat '" + path + "' " + inode);
        std::istringstream sectors(istat.substr(istat.find("Sectors:") + 8));
        std::vector<unsigned> list;
        unsigned s;
        while (sectors >> s)
            if (s != 0) list.push_back(s);
        ASSERT_FALSE(list.empty()) << istat;

        select(c.name, c.ext);
        EXPECT_EQ(lookup(img, MODE_FILE_START), 1);
        EXPECT_EQ(cluster_to_sector(cluster), list.front());
        EXPECT_EQ(lookup(img, MODE_FILE_END), 1);
        EXPECT_EQ(cluster_to_sector(chain_cluster) + volume.sectors_per_cluster - 1, list.back());
        if (std::string(c.name) == "FRAG") {
            // Really fragmented: the sectors are not one run.
            EXPECT_NE(list.back() - list.front() + 1, list.size());
        }
    }
}

// A root directory that never ends in a 00h byte is walked to its last slot and no further,
// whatever its sectors hold.
TEST(TreeWalk, ARootWithoutEndMarkStopsAtItsLastSlot)
{
    struct Case {
        uint8_t fill;
        uint32_t deleted;
        uint32_t with_space;
        const char* keys;  // F6h slots are files of cluster F6F6h: they fill pages
    } cases[] = {{0xE5, 224, 0, ""}, {0xFF, 0, 0, ""}, {0xF6, 0, 224, "<Enter>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fill));
        machine_fresh();
        DiskImage img = diskette();
        for (uint16_t s = image_root_sector(img); s <= image_data_sector(img); ++s) image_fill(img, s, c.fill);
        select("NOTHING", ".   ");
        uint32_t reads_before = 0;
        machine_select_volume(img);
        reads_before = drive_read_calls(0);
        machine_keys(c.keys);
        lookup_mode = MODE_DISK_REPORT;
        EXPECT_EQ(machine_run(run_lookup), -1);
        EXPECT_EQ(lookup_result, 0);
        EXPECT_EQ(deleted_files, c.deleted);
        EXPECT_EQ(files_with_space, c.with_space);
        EXPECT_EQ(subdir_count, 0u);
        // FAT 1 and the fourteen root sectors.
        EXPECT_EQ(drive_read_calls(0) - reads_before, 15u);
    }
}

// ---- long names in the walk: the disk report's whole-row line, deleted files counted once,
// FILE REPORT's heading ----

namespace {

std::u16string utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The disk report's walk: the no-match name stands in the selection.
int16_t report_walk(const DiskImage& image, const char* keys = "")
{
    select("\xFF", ".\xFF\xFF\xFF");
    return lookup(image, MODE_DISK_REPORT, keys);
}

// A one-cluster file whose long name's slots begin at slot of dir_sector, its entry after
// them. Returns the entry's slot.
uint16_t add_long_named_file(DiskImage& img, uint32_t dir_sector, uint16_t slot, const std::string& name,
                             const std::string& short11, uint16_t cluster)
{
    uint16_t count = image_long_name(img, dir_sector, slot, utf16(name), short11);
    uint16_t at = static_cast<uint16_t>(slot + count);
    image_add_file(img, dir_sector + at / 16, at % 16, short11, "data", {cluster});
    return at;
}

std::string padded(const std::string& text, size_t width)
{
    std::string s = text;
    s.resize(width, ' ');
    return s;
}

}  // namespace

TEST(DiskReportWalkLongNames, AFileWithALongNameTakesAWholeRow)
{
    machine_fresh();
    DiskImage img = image_format(FORMAT_1440K);
    uint32_t root = image_root_sector(img);
    image_add_file(img, root, 0, "ONE     TXT", "a", {2});
    uint16_t next = add_long_named_file(img, root, 1, "the second file.txt", "THESEC~1TXT", 3);
    image_add_file(img, root, static_cast<uint16_t>(next + 1), "THREE   TXT", "c", {4});
    image_add_file(img, root, static_cast<uint16_t>(next + 2), "FOUR    TXT", "d", {5});

    EXPECT_EQ(report_walk(img), 0);
    // ONE keeps its row's left half to itself; the long-named file has the next row whole.
    EXPECT_EQ(row_text(1), "File ONE     TXT Size 512");
    EXPECT_EQ(row_text(2), padded("File THESEC~1TXT Size 512", 40) + "the second file.txt");
    EXPECT_EQ(screen_text(3, 0, 40), padded("File THREE   TXT Size 512", 40));
    EXPECT_EQ(row_text(3).substr(40), "File FOUR    TXT Size 512");
    EXPECT_EQ(attr_at(2, 40), attr_normal);
    EXPECT_EQ(files_with_space, 4u);
}

TEST(DiskReportWalkLongNames, TheLongNameIsCutToTheRowAndACorruptFileSaysSo)
{
    machine_fresh();
    DiskImage img = image_format(FORMAT_1440K);
    uint32_t root = image_root_sector(img);
    std::string name;
    for (int i = 0; name.size() < 120; ++i) name += static_cast<char>('a' + i % 26);
    uint16_t next = add_long_named_file(img, root, 0, name, "ABCDEF~1TXT", 2);
    next = add_long_named_file(img, root, static_cast<uint16_t>(next + 1), "broken chain.txt", "BROKEN~1TXT", 3);
    image_set_fat(img, 3, 0);  // its only cluster's entry is free: the chain is damaged
    image_add_file(img, root, static_cast<uint16_t>(next + 1), "AFTER   TXT", "z", {4});

    report_walk(img);
    EXPECT_EQ(row_text(1), padded("File ABCDEF~1TXT Size 512", 40) + name.substr(0, 37) + "...");
    EXPECT_EQ(row_text(2), padded("File BROKEN~1TXT FAT Corrupted", 40) + "broken chain.txt");
    EXPECT_EQ(attr_at(2, 0), attr_warning);
    EXPECT_EQ(attr_at(2, 41), attr_warning);
    EXPECT_EQ(row_text(3), "File AFTER   TXT Size 512");  // no blank row after the full one
    EXPECT_EQ(attr_at(3, 0), attr_normal);
}

// A whole row counts two half lines: after the root's status line (2), 22 long-named files
// (44) fill the page, and the pager follows the 22nd.
TEST(DiskReportWalkLongNames, PagerCountsAWholeRowAsTwoHalves)
{
    machine_fresh();
    DiskImage img = image_format(FORMAT_1440K);
    uint32_t root = image_root_sector(img);
    uint16_t slot = 0;
    for (uint16_t i = 0; i < 30; ++i) {
        std::string n = std::to_string(10 + i);
        slot = static_cast<uint16_t>(
            add_long_named_file(img, root, slot, "long named file " + n + ".txt", "LONGNA" + n + "TXT",
                                static_cast<uint16_t>(2 + i)) + 1);
    }
    EXPECT_EQ(report_walk(img), -1);  // the script runs out at the page prompt
    EXPECT_EQ(row_text(22), padded("File LONGNA31TXT Size 512", 40) + "long named file 31.txt");
    EXPECT_EQ(row_text(23), "Press Enter to continue. Any other key to halt after next screenfull");
}

TEST(TreeStatisticsLongNames, ADeletedFileCountsOnceWhateverItsSlots)
{
    struct Case {
        const char* what;
        bool delete_entry;
        bool delete_slots;
        uint32_t deleted;
        uint32_t with_space;
    } cases[] = {
        {"deleted file with two slots", true, true, 1, 0},
        {"live file with two slots", false, false, 0, 1},
        {"deleted slots before a live entry", false, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine_fresh();
        DiskImage img = image_format(FORMAT_1440K);
        uint32_t root = image_root_sector(img);
        uint16_t entry = add_long_named_file(img, root, 0, "a long file name.txt", "ALONGF~1TXT", 2);
        uint8_t* s = image_sector(img, root);
        for (uint16_t k = 0; k < entry && c.delete_slots; ++k) s[32 * k] = 0xE5;
        if (c.delete_entry) {
            s[32 * entry] = 0xE5;
            image_set_fat(img, 2, 0);
        }
        select("NOTHING", ".   ");
        EXPECT_EQ(lookup(img, MODE_FILE_START), 0);
        EXPECT_EQ(deleted_files, c.deleted);
        EXPECT_EQ(files_with_space, c.with_space);
        EXPECT_EQ(files_without_space, 0u);
    }
}

TEST(FileReportLongNames, TheHeadingShowsTheFilesLongNameAboveTheStartCluster)
{
    struct Case {
        const char* where;
        uint16_t first_slot;  // of the name's slots in the root
    } cases[] = {
        {"slots in the entry's sector", 3},
        {"slots from the sector before", 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        machine_fresh();
        DiskImage img = image_format(FORMAT_1440K);
        uint32_t root = image_root_sector(img);
        for (uint16_t slot = 0; slot < c.first_slot; ++slot)
            image_add_file(img, root, slot, "FILE" + std::to_string(10 + slot) + "  TXT", "f",
                           {static_cast<uint16_t>(2 + slot)});
        add_long_named_file(img, root, c.first_slot, "quarterly accounts for 1995.txt", "QUARTE~1TXT", 40);
        select("QUARTE~1", ".TXT");
        EXPECT_EQ(lookup(img, MODE_FILE_REPORT, "x"), 1);
        EXPECT_EQ(row_text(0), "Long Name quarterly accounts for 1995.txt");
        EXPECT_EQ(row_text(1), "Start Cluster for File QUARTE~1.TXT is 40 @ Logical Sector No 71");
    }
    // A file without a long name leaves the row blank, as it always was.
    machine_fresh();
    DiskImage img = image_format(FORMAT_1440K);
    image_add_file(img, image_root_sector(img), 0, "PLAIN   TXT", "p", {2});
    select("PLAIN", ".TXT");
    EXPECT_EQ(lookup(img, MODE_FILE_REPORT, "x"), 1);
    EXPECT_EQ(row_text(0), "");
    EXPECT_EQ(row_text(1), "Start Cluster for File PLAIN.TXT is 2 @ Logical Sector No 33");
}

// 720 KB, two sectors a cluster: SUB in clusters 5 and 9; the name's first slot ends
// cluster 5, its second slot and the entry begin cluster 9.
TEST(FileReportLongNames, SlotsInTheClusterBeforeAreFollowedThroughTheChain)
{
    machine_fresh();
    DiskImage img = image_format(FORMAT_720K);
    uint32_t sub = image_add_directory(img, image_root_sector(img), 0, "SUB        ", {5, 9}, 0);
    uint32_t nine = image_cluster_sector(img, 9);
    // Files without clusters before the name: a 00h slot would end the directory.
    for (uint16_t slot = 2; slot < 31; ++slot) {
        DirEntry e;
        e.name11 = "EMPTY" + std::to_string(10 + slot) + " TXT";
        image_dir_entry(img, sub, slot, e);
    }
    image_long_name(img, sub + 1, 15, utf16("minutes of the meeting.txt"), "MINUTE~1TXT");
    std::memcpy(image_sector(img, nine), image_sector(img, sub + 2), 32);  // the second slot goes on in cluster 9
    std::memset(image_sector(img, sub + 2), 0, 32);
    image_add_file(img, nine, 1, "MINUTE~1TXT", "minutes", {20});
    select("MINUTE~1", ".TXT");
    EXPECT_EQ(lookup(img, MODE_FILE_REPORT, "x"), 1);
    EXPECT_EQ(row_text(0), "Long Name minutes of the meeting.txt");

    // The disk report lists it whole too.
    machine_fresh();
    report_walk(img);
    EXPECT_EQ(row_text(2), padded("File MINUTE~1TXT Size 1024", 40) + "minutes of the meeting.txt");
}

// mcopy writes the long names, mdel deletes two of the files: the walk lists the long names
// mdir gives, and counts the deleted files as fls does.
TEST(DiskReportWalkLongNames, AgreesWithMdirAndFls)
{
    std::string missing;
    if (!have_tools({"mkfs.fat", "mcopy", "mdel", "mdir", "fls"}, &missing))
        GTEST_SKIP() << "install dosfstools, mtools and sleuthkit (missing: " << missing << ")";
    TempDir dir;
    std::string img = dir.file("lfn.img");
    std::string q = "'" + img + "'";
    const char* names[] = {"a long file name.txt", "the annual report.doc", "holiday pictures.zip",
                           "shopping list for monday.txt", "notes.txt"};
    std::string sources;
    for (const char* n : names) {
        write_file_bytes(dir.file(n), std::vector<uint8_t>(700, 'n'));
        sources += " '" + dir.file(n) + "'";
    }
    ASSERT_EQ(std::system(("mkfs.fat -C " + q + " 1440 >/dev/null && mcopy -i " + q + sources + " :: && " +
                           "mdel -i " + q + " '::the annual report.doc' '::holiday pictures.zip'")
                              .c_str()),
              0);
    std::string fls = command_output("fls -r -p -f fat " + q);
    long fls_deleted = 0;
    for (size_t at = fls.find("r/r * "); at != std::string::npos; at = fls.find("r/r * ", at + 1)) ++fls_deleted;
    ASSERT_EQ(fls_deleted, 2) << fls;

    machine_fresh();
    report_walk(image_from_file(img));
    EXPECT_EQ(deleted_files, static_cast<uint32_t>(fls_deleted));
    std::string mdir = command_output("mdir -i " + q + " ::");
    for (const char* n : {"a long file name.txt", "shopping list for monday.txt"}) {
        // mdir: "ALONGF~1 TXT       700 2026-01-01  12:00  a long file name.txt"
        size_t at = mdir.find(n);
        ASSERT_NE(at, std::string::npos) << n << "\n" << mdir;
        std::string line = mdir.substr(mdir.rfind('\n', at) + 1, 12);
        std::string name11 = line.substr(0, 8) + line.substr(9, 3);
        EXPECT_TRUE(screen_contains(padded("File " + name11 + " Size 1024", 40) + n)) << n;
    }
    // notes.txt fits 8.3 (mcopy stores NOTES.TXT without slots): a half row as before.
    EXPECT_TRUE(screen_contains("File NOTES   TXT Size 1024"));
    EXPECT_FALSE(screen_contains("notes.txt"));
}
