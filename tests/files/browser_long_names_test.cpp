// The directory browser on long names: a long-name slot's row ("LFN", sequence number, its 13
// characters, its own attribute), orphans and why, deleted slots, the long-name line above the
// help, and slots that run across a sector's end (in the root, across clusters, at the end of
// the root and where a sub-directory's chain breaks).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/files.h"
#include "files/long_names.h"
#include "state/globals.h"
#include "support/machine.h"
#include "support/search_tools.h"
#include "volume/volume.h"

namespace {

void browse(const DiskImage& image, const char* keys)
{
    machine_select_volume(image);
    machine_keys(keys);
    ASSERT_EQ(machine_run(browse_directory), -1);
}

std::u16string utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

DirEntry file_entry(const std::string& name11, uint16_t start = 0, uint32_t size = 0)
{
    DirEntry e;
    e.name11 = name11;
    e.start_cluster = start;
    e.size = size;
    return e;
}

// A long name's slots from root slot, then its 8.3 entry; returns the entry's slot.
uint16_t root_long_name(DiskImage& img, uint16_t slot, const std::string& name, const std::string& short11,
                        uint16_t start = 0)
{
    uint16_t count = image_long_name(img, image_root_sector(img), slot, utf16(name), short11);
    image_root_entry(img, static_cast<uint16_t>(slot + count), file_entry(short11, start, 10));
    return static_cast<uint16_t>(slot + count);
}

// The text of a long-name slot's row: "LFN", the sequence number, the 13 characters, the
// attribute byte at column 40 and, for an orphan, its reason at column 45.
std::string lfn_row(int sequence, const std::string& characters, const std::string& orphan = "")
{
    char head[16];
    std::snprintf(head, sizeof head, "  LFN%3d ", sequence);
    std::string row = head + characters;
    row.resize(40, ' ');
    row += "0F";
    if (!orphan.empty()) {
        row.resize(45, ' ');
        row += orphan;
    }
    return row;
}

uint8_t* slot_bytes(DiskImage& img, uint32_t sector, uint16_t slot) { return image_sector(img, sector) + 32 * slot; }

}  // namespace

TEST(BrowserLongNames, SlotRowsShowSequenceAndCharactersInAnAttributeOfTheirOwn)
{
    for (bool colour : {true, false}) {
        SCOPED_TRACE(colour ? "colour" : "monochrome");
        machine_fresh(colour);
        DiskImage img = image_format(FORMAT_1440K);
        root_long_name(img, 0, "a long file name.txt", "ALONGF~1TXT", 2);
        image_root_entry(img, 3, file_entry("PLAIN   TXT", 3, 5));
        // The bar passes over both slot rows and comes to rest on the entry.
        browse(img, "<Down><Down><Esc>");
        EXPECT_EQ(row_text(2), lfn_row(2, "ame.txt"));
        EXPECT_EQ(row_text(3), lfn_row(1, "a long file n"));
        EXPECT_EQ(screen_text(4, 0, 13), "  ALONGF~1TXT");
        EXPECT_EQ(row_text(18), "Long Name a long file name.txt");
        // attr_prompt is used by no other row kind: yellow on colour, bright on monochrome,
        // and the bar gives it back when it moves on.
        EXPECT_EQ(attr_prompt, colour ? 0x0E : 0x0F);
        for (int16_t row : {2, 3})
            for (int16_t col : {0, 2, 5, 9, 12, 21, 40, 79}) EXPECT_EQ(attr_at(row, col), attr_prompt) << row << "," << col;
        EXPECT_EQ(attr_at(4, 40), attr_normal);
        EXPECT_EQ(attr_at(18, 0), attr_prompt);
        // A row without a long name leaves the line blank.
        browse(img, "<Down><Down><Down><Esc>");
        EXPECT_EQ(row_text(18), "");
        EXPECT_EQ(attr_at(18, 0), attr_normal);
    }
}

TEST(BrowserLongNames, TheLineShowsTheNameOfTheEntryASlotBelongsTo)
{
    machine_fresh();
    DiskImage img = image_format(FORMAT_1440K);
    root_long_name(img, 0, "notes for tuesday.txt", "NOTESF~1TXT", 2);
    for (const char* keys : {"<Esc>", "<Down><Esc>", "<Down><Down><Esc>"}) {
        SCOPED_TRACE(keys);
        browse(img, keys);
        EXPECT_EQ(row_text(18), "Long Name notes for tuesday.txt");
    }
}

TEST(BrowserLongNames, DeletedSlotsShowTheirCharactersAndTheDeletedFilesName)
{
    machine_fresh();
    DiskImage img = image_format(FORMAT_1440K);
    uint16_t entry = root_long_name(img, 0, "a long file name.txt", "ALONGF~1TXT", 2);
    for (uint16_t slot = 0; slot <= entry; ++slot) slot_bytes(img, image_root_sector(img), slot)[0] = 0xE5;
    browse(img, "<Down><Down><Esc>");
    // A deleted slot's number is lost with its first byte; pairing with the entry gives it back.
    EXPECT_EQ(row_text(2), lfn_row(2, "ame.txt"));
    EXPECT_EQ(row_text(3), lfn_row(1, "a long file n"));
    EXPECT_EQ(screen_text(4, 0, 13), "   LONGF~1TXT");
    for (int16_t row : {2, 3, 4}) EXPECT_EQ(attr_at(row, 40), attr_alert) << row;
    EXPECT_EQ(row_text(18), "Long Name a long file name.txt");
}

TEST(BrowserLongNames, OrphanSlotsSayWhyAndTheirEntryShowsNoLongName)
{
    struct Case {
        const char* what;
        void (*make)(DiskImage&, uint32_t root);
        std::string row2;
    } cases[] = {
        {"checksum of another short name",
         [](DiskImage& img, uint32_t root) {
             image_long_name(img, root, 0, utf16("old name.txt"), "OLDNAME TXT");
             image_root_entry(img, 1, file_entry("RENAMED TXT", 2, 10));
         },
         lfn_row(1, "old name.txt", "Orphan: checksum")},
        {"impossible sequence number",
         [](DiskImage& img, uint32_t root) {
             image_long_name(img, root, 0, utf16("old name.txt"), "RENAMED TXT");
             slot_bytes(img, root, 0)[0] = 0x40 | 21;
             image_root_entry(img, 1, file_entry("RENAMED TXT", 2, 10));
         },
         lfn_row(21, "old name.txt", "Orphan: sequence")},
        {"no entry after it",
         [](DiskImage& img, uint32_t root) { image_long_name(img, root, 0, utf16("old name.txt"), "RENAMED TXT"); },
         lfn_row(1, "old name.txt", "Orphan: no entry")},
        {"an empty name",
         [](DiskImage& img, uint32_t root) {
             image_long_name(img, root, 0, utf16("x"), "RENAMED TXT");
             slot_bytes(img, root, 0)[1] = 0;  // the name ends before its first character
             image_root_entry(img, 1, file_entry("RENAMED TXT", 2, 10));
         },
         lfn_row(1, "", "Orphan: length")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine_fresh();
        DiskImage img = image_format(FORMAT_1440K);
        c.make(img, image_root_sector(img));
        browse(img, "<Down><Esc>");
        EXPECT_EQ(row_text(2), c.row2);
        EXPECT_EQ(attr_at(2, 45), attr_prompt);
        EXPECT_EQ(row_text(18), "");  // the entry after the orphan has no long name
    }
}

TEST(BrowserLongNames, ANameLongerThanTheLineIsCutWithDots)
{
    machine_fresh();
    DiskImage img = image_format(FORMAT_1440K);
    std::string name;
    for (int i = 0; name.size() < 100; ++i) name += static_cast<char>('a' + i % 26);
    root_long_name(img, 0, name, "ABCDEF~1   ", 2);
    browse(img, "<Esc>");
    EXPECT_EQ(row_text(18), "Long Name " + name.substr(0, 67) + "...");
}

// "another long name.txt": three slots at root slots 14, 15 and 16, the entry at slot 17 (the
// second root sector's slot 1).
class AcrossTheRootSectors : public ::testing::Test {
protected:
    DiskImage img = image_format(FORMAT_1440K);
    void SetUp() override
    {
        machine_fresh();
        for (uint16_t slot = 0; slot < 14; ++slot)
            image_root_entry(img, slot, file_entry("FILE" + std::to_string(10 + slot) + "  TXT", 0, 0));
        root_long_name(img, 14, "another quite long name.txt", "ANOTHE~1TXT", 2);
    }
};

TEST_F(AcrossTheRootSectors, TheLastRowsOfTheFirstSectorArePairedSlots)
{
    browse(img, "<Up><Esc>");
    EXPECT_EQ(row_text(16), lfn_row(3, "t"));
    EXPECT_EQ(row_text(17), lfn_row(2, " long name.tx"));
    EXPECT_EQ(row_text(18), "Long Name another quite long name.txt");
}

TEST_F(AcrossTheRootSectors, PagingEitherWayKeepsThemPaired)
{
    // + : the second sector, decoded with the first.
    browse(img, "+<Down><Esc>");
    EXPECT_EQ(row_text(2), lfn_row(1, "another quite"));
    EXPECT_EQ(screen_text(3, 0, 13), "  ANOTHE~1TXT");
    EXPECT_EQ(row_text(18), "Long Name another quite long name.txt");
    // + then - : back on the first sector, the bar on its last row.
    browse(img, "+-<Esc>");
    EXPECT_EQ(cur_sector, image_root_sector(img));
    EXPECT_EQ(row_text(17), lfn_row(2, " long name.tx"));
    EXPECT_EQ(row_text(18), "Long Name another quite long name.txt");
    // ++- : the second sector again, its previous one read afresh.
    browse(img, "++-<Esc>");
    EXPECT_EQ(cur_sector, image_root_sector(img) + 1);
    EXPECT_EQ(row_text(2), lfn_row(1, "another quite"));
}

TEST(BrowserLongNames, SlotsEndingTheRootsLastSectorAreOrphans)
{
    machine_fresh();
    DiskImage img = image_format(FORMAT_1440K);  // 224 root entries: 14 sectors
    image_long_name(img, image_root_sector(img), 222, utf16("nowhere to go.txt"), "NOWHER~1TXT");
    browse(img, "+++++++++++++<Esc>");
    EXPECT_EQ(cur_sector, image_root_sector(img) + 13);
    EXPECT_EQ(row_text(16), lfn_row(2, ".txt", "Orphan: no entry"));
    EXPECT_EQ(row_text(17), lfn_row(1, "nowhere to go", "Orphan: no entry"));
}

// 720 KB, two sectors a cluster: SUB in clusters 5, 9, 7. "report on the apple harvest.txt"
// has three slots: the first two end cluster 5 (SUB's sector 1, slots 14 and 15), the third
// and the entry begin cluster 9.
class AcrossSubDirectoryClusters : public ::testing::Test {
protected:
    DiskImage img = image_format(FORMAT_720K);
    uint32_t sub = 0;
    uint32_t nine = 0;
    void SetUp() override
    {
        machine_fresh();
        image_root_entry(img, 0, file_entry("FIRST   TXT"));
        sub = image_add_directory(img, image_root_sector(img), 1, "SUB        ", {5, 9, 7}, 0);
        nine = image_cluster_sector(img, 9);
        image_long_name(img, sub + 1, 14, utf16("report on the apple harvest.txt"), "REPORT~1TXT");
        // The builder carries slot 16 into the sector after by number; the directory goes on
        // in cluster 9 instead.
        std::memcpy(slot_bytes(img, nine, 0), slot_bytes(img, sub + 2, 0), 32);
        std::memset(slot_bytes(img, sub + 2, 0), 0, 32);
        image_dir_entry(img, nine, 1, file_entry("REPORT~1TXT", 20, 10));
    }
};

TEST_F(AcrossSubDirectoryClusters, SlotsBeforeTheClusterBoundaryFollowTheChain)
{
    // SUB's sector 1: its next sector is the first of cluster 9, not the sector after it.
    browse(img, "<Down><Enter>+<Up><Esc>");
    EXPECT_EQ(cur_sector, sub + 1);
    EXPECT_EQ(row_text(16), lfn_row(3, "t.txt"));
    EXPECT_EQ(row_text(17), lfn_row(2, " apple harves"));
    EXPECT_EQ(row_text(18), "Long Name report on the apple harvest.txt");
}

TEST_F(AcrossSubDirectoryClusters, TheFirstSectorOfTheNextClusterIsDecodedWithTheLastOfThePrevious)
{
    struct Case {
        const char* keys;
        const char* how;
    } cases[] = {
        {"<Down><Enter>++<Esc>", "+ keeps the sector it leaves"},
        {"<Down><Enter>+++-<Esc>", "- reads the one before through the FAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        browse(img, c.keys);
        EXPECT_EQ(cur_sector, nine);
        EXPECT_EQ(row_text(2), lfn_row(1, "report on the"));
        EXPECT_EQ(screen_text(3, 0, 13), "  REPORT~1TXT");
    }
    // - from there back to cluster 5: the slots ending it are still paired.
    browse(img, "<Down><Enter>++-<Esc>");
    EXPECT_EQ(cur_sector, sub + 1);
    EXPECT_EQ(row_text(17), lfn_row(2, " apple harves"));
    EXPECT_EQ(row_text(18), "Long Name report on the apple harvest.txt");
}

TEST_F(AcrossSubDirectoryClusters, AChainThatBreaksAtTheBoundaryLeavesThemOrphans)
{
    image_set_fat(img, 5, 0xFFF);  // SUB ends with cluster 5
    browse(img, "<Down><Enter>+<Esc>");
    EXPECT_EQ(cur_sector, sub + 1);
    EXPECT_EQ(row_text(16), lfn_row(3, "t.txt", "Orphan: no entry"));
    EXPECT_EQ(row_text(17), lfn_row(2, " apple harves", "Orphan: no entry"));
}

// On a diskette written by mcopy, the line above the help shows, for every entry, the long
// name mdir gives it; the names of the third and later files run across the root's sectors.
TEST(BrowserLongNames, ShowsTheLongNamesMdirShows)
{
    std::string missing;
    if (!have_tools({"mkfs.fat", "mcopy", "mdir"}, &missing))
        GTEST_SKIP() << "install dosfstools and mtools (missing: " << missing << ")";
    TempDir dir;
    std::string img_path = dir.file("lfn.img");
    ASSERT_EQ(std::system(("mkfs.fat -C '" + img_path + "' 1440 >/dev/null").c_str()), 0);
    std::string names = "'a long file name.txt'";
    for (int i = 1; i <= 6; ++i) {
        std::string name = "another quite long name number " + std::to_string(i) + ".txt";
        write_file_bytes(dir.file(name), {'x'});
        names += " '" + dir.file(name) + "'";
    }
    write_file_bytes(dir.file("a long file name.txt"), {'y'});
    ASSERT_EQ(std::system(("cd '" + dir.path + "' && mcopy -i '" + img_path + "' " + names + " ::").c_str()), 0);

    // mdir: the 8.3 name in columns 0-11, the long name from column 42.
    std::string listing = command_output("mdir -i '" + img_path + "' ::");
    DiskImage img = image_from_file(img_path);
    int checked = 0;
    size_t at = 0;
    while (at < listing.size()) {
        size_t end = listing.find('\n', at);
        std::string line = listing.substr(at, end - at);
        at = end == std::string::npos ? listing.size() : end + 1;
        if (line.size() <= 42 || line[8] != ' ' || line.find(".txt") == std::string::npos) continue;
        std::string name11 = line.substr(0, 8) + line.substr(9, 3);
        std::string long_name = line.substr(42);
        // The root slot of the entry, and the keys that bring its sector and row up.
        uint16_t slot = 0;
        while (slot < 224 && std::memcmp(image_sector(img, image_root_sector(img) + slot / 16) + 32 * (slot % 16),
                                         name11.data(), 11) != 0)
            ++slot;
        ASSERT_LT(slot, 224) << name11;
        std::string keys(slot / 16, '+');
        for (uint16_t k = 0; k < slot % 16; ++k) keys += "<Down>";
        SCOPED_TRACE(name11);
        machine_fresh();
        browse(img, (keys + "<Esc>").c_str());
        EXPECT_EQ(screen_text(static_cast<int16_t>(2 + slot % 16), 2, 11), name11);
        EXPECT_EQ(row_text(18), "Long Name " + long_name);
        ++checked;
    }
    EXPECT_EQ(checked, 7) << listing;
}
