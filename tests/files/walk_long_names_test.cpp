// The tree walk on long names: the disk report's whole-row file line (8.3 part, then the long
// name cut to the row) and its half-row count for the pager, deleted files counted once
// whatever their slots, and FILE REPORT's heading with the long name of the file it reports,
// its slots in the same sector, the sector before, or the cluster before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "files/files.h"
#include "state/globals.h"
#include "support/machine.h"
#include "support/search_tools.h"
#include "volume/volume.h"

namespace {

std::u16string utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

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
