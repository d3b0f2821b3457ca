// The directory browser: the decoded entry rows and their colours, the select bar, paging
// through root and sub-directory sectors, entering directories and selecting a file.
#include <gtest/gtest.h>

#include <cstring>

#include "files/files.h"
#include "shell/shell.h"
#include "state/globals.h"
#include "support/files_real_image.h"
#include "support/machine.h"
#include "volume/volume.h"

namespace {

// Runs the browser on the image with the keys; the browser must end by itself.
void browse(const DiskImage& image, const char* keys)
{
    // The keys have to be queued before the run, because the browser takes its input from that
    // script. An ASSERT in this void helper leaves only the helper, so the calling test carries on
    // with its own checks after a failure here.
    machine_select_volume(image);
    machine_keys(keys);
    ASSERT_EQ(machine_run(browse_directory), -1);
}

// Builds a root or sub-directory entry from an 11-byte name: eight for the name and three for the
// extension, padded with blanks and without a dot. Time and date are not set here and keep
// DirEntry's defaults; the large-volume test reads the default time as 12:00.
DirEntry entry(const std::string& name11, uint8_t attributes = 0x20, uint16_t start = 0, uint32_t size = 0)
{
    DirEntry e;
    e.name11 = name11;
    e.attributes = attributes;
    e.start_cluster = start;
    e.size = size;
    return e;
}

}  // namespace

// Each case becomes one root entry, so a single run of the browser draws all of them, and case i
// is read back from screen row 2 + i.
TEST(DirectoryBrowser, DecodesTimeDateAndSizeIntoTheirColumns)
{
    struct Case {
        // Packed as FAT stores them: the time is hour << 11 | minute << 5 | seconds / 2, the date
        // is (year - 1980) << 9 | month << 5 | day. So 15 | 3 << 5 | 10 << 9 is 15 March 1990, and
        // zero gives month 0 and day 0, which are shown as they are.
        uint16_t time, date;
        uint32_t size;
        // Seven right-aligned digits and a blank. The eight digits of 0x01000005 (16777221) take
        // the place of that blank and run right up to the time.
        const char* size_text;  // columns 16-23
        const char* time_text;  // columns 24-28
        const char* date_text;  // columns 30-39
    } cases[] = {
        {14 << 11 | 5 << 5, 15 | 3 << 5 | 10 << 9, 123, "    123 ", "14:05", "15/03/90  "},
        {0, 0, 0, "      0 ", " 0:00", " 0/00/80  "},
        {23 << 11 | 59 << 5 | 29, 31 | 12 << 5 | 21 << 9, 0x01000005, "16777221", "23:59", "31/12/01  "},
        // The year as two digits: 1995, 1999, 2000, 22 December 2026, 2107 (the last).
        {0, 25 | 6 << 5 | 15 << 9, 1, "      1 ", " 0:00", "25/06/95  "},
        {0, 31 | 12 << 5 | 19 << 9, 1, "      1 ", " 0:00", "31/12/99  "},
        {0, 1 | 1 << 5 | 20 << 9, 1, "      1 ", " 0:00", " 1/01/00  "},
        {0, 22 | 12 << 5 | 46 << 9, 1, "      1 ", " 0:00", "22/12/26  "},
        {0, 31 | 12 << 5 | 127 << 9, 1, "      1 ", " 0:00", "31/12/07  "},
    };
    const uint16_t count = sizeof cases / sizeof cases[0];
    machine_fresh();
    DiskImage img = image_format(FORMAT_1440K);
    for (uint16_t i = 0; i < count; ++i) {
        // The index must stay a single digit: 4 + 1 + 3 + 3 characters make the 11 of a stored
        // name. A tenth case is the last that fits, an eleventh would shift the extension.
        DirEntry e = entry("FILE" + std::to_string(i) + "   TXT", 0x20, 0, cases[i].size);
        e.time = cases[i].time;
        e.date = cases[i].date;
        image_root_entry(img, i, e);
    }
    browse(img, "<Esc>");
    for (uint16_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        int16_t row = static_cast<int16_t>(2 + i);
        EXPECT_EQ(screen_text(row, 0, 16), "  FILE" + std::to_string(i) + "   TXT   ");
        EXPECT_EQ(screen_text(row, 16, 8), cases[i].size_text);
        EXPECT_EQ(screen_text(row, 24, 5), cases[i].time_text);
        EXPECT_EQ(screen_text(row, 30, 10), cases[i].date_text);
        EXPECT_EQ(screen_text(row, 40, 2), "20");
        // row_text drops trailing blanks, so a length of 42 means the attribute's two digits at
        // columns 40 and 41 are the last thing on the row.
        EXPECT_EQ(row_text(row).size(), 42u);  // no start cluster: nothing from column 45
    }
}

TEST(DirectoryBrowser, ShowsTheStartClusterAndItsFirstSectorUnsigned)
{
    machine_fresh();
    DiskImage img = image_format(FORMAT_1440K);
    image_root_entry(img, 0, entry("TWO     TXT", 0x20, 2, 10));
    // 0x8001 has its top bit set: read as a signed 16-bit number it would show as -32767 instead
    // of 32769.
    image_root_entry(img, 1, entry("HIGH    TXT", 0x20, 0x8001, 10));
    browse(img, "<Esc>");
    // Data starts at sector 33 (the root's 19 + 14 sectors) with one sector to a cluster, so
    // cluster 2 is sector 33 and cluster 32769 is 33 + 32767 = 32800. The sector stays at column
    // 54 however many digits the cluster has.
    EXPECT_EQ(screen_text(2, 45, 12), "2        33 ");
    EXPECT_EQ(screen_text(3, 45, 15), "32769    32800 ");
}

TEST(DirectoryBrowser, ShowsTheHeadingSectorNumberAndHelp)
{
    machine_fresh();
    DiskImage img = image_format(FORMAT_1440K);
    strcpy(sel_name, "README");
    // The extension carries its own dot; the heading joins the two strings as they are.
    strcpy(sel_ext, ".TXT");
    browse(img, "<Esc>");
    EXPECT_EQ(row_text(0), "DIRECTORY OF A:\\ No Entries 224 Current File README.TXT Dir Sector 19");
    EXPECT_EQ(attr_at(0, 0), attr_heading);
    // Column 60 is the S of "Sector", so this looks at the closing part of the heading, which has
    // a colour of its own.
    EXPECT_EQ(attr_at(0, 60), attr_warning);
    EXPECT_EQ(row_text(1), "  FILE         LENGTH   TIME    DATE   ATTR CLUSTER SECTOR");
    // 0x18 and 0x19 are the up and down arrows of the PC character set, compared as bytes because
    // they are not printable ASCII.
    EXPECT_EQ(char_at(19, 0), 0x18);
    EXPECT_EQ(char_at(19, 2), 0x19);
    EXPECT_EQ(screen_text(19, 3, 20), " To Move Select Bar.");
    EXPECT_EQ(row_text(24), "Press Esc to Exit");
    EXPECT_EQ(attr_at(24, 0), attr_heading);
    EXPECT_EQ(cur_sector, 19);
}

TEST(DirectoryBrowser, ColoursEachKindOfEntry)
{
    struct Case {
        // The literals for deleted names are split after \xE5 because a hex escape takes every hex
        // digit that follows, and the E of "ELDIR" would become part of it.
        const char* name11;
        uint8_t attributes;
        // A pointer, not a value: the table is filled before machine_fresh sets up the screen, and
        // the colour is read only when the rows are compared.
        uint8_t* role;
    } cases[] = {
        {"FILE    TXT", 0x20, &attr_normal},   {"DIR        ", 0x10, &attr_warning},
        {"LABEL      ", 0x08, &attr_heading}, {"LABELDIR   ", 0x18, &attr_heading},
        {"\xE5" "ELDIR    ", 0x10, &attr_alert}, {"\xE5" "ELLAB    ", 0x08, &attr_alert},
    };
    machine_fresh();
    DiskImage img = image_format(FORMAT_1440K);
    // The cases also fix the precedence: a label that is a directory too (0x18) has the label's
    // colour, and a first byte of E5h outranks both attributes.
    for (uint16_t i = 0; i < 6; ++i) image_root_entry(img, i, entry(cases[i].name11, cases[i].attributes));
    // An empty slot between entries is a blank row; the slots after it are still listed.
    image_root_entry(img, 7, entry("LATER   TXT"));
    browse(img, "<Down><Esc>");
    for (uint16_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(cases[i].name11);
        // Columns 40 and 79 lie outside the select bar, so they show the row's own colour wherever
        // the bar rests.
        EXPECT_EQ(attr_at(static_cast<int16_t>(2 + i), 40), *cases[i].role);
        EXPECT_EQ(attr_at(static_cast<int16_t>(2 + i), 79), *cases[i].role);
    }
    EXPECT_EQ(row_text(8), "");
    EXPECT_EQ(attr_at(8, 0), attr_normal);
    EXPECT_EQ(screen_text(9, 2, 11), "LATER   TXT");
}

TEST(DirectoryBrowser, SelectsADeletedFileWithItsE5hName)
{
    machine_fresh();
    DiskImage img = image_format(FORMAT_1440K);
    image_root_entry(img, 0, entry("KEEP    DOC", 0x20, 3, 5));
    image_root_entry(img, 1, entry("\xE5" "ILE    TXT", 0x20, 2, 5));
    browse(img, "<Down><Enter><Esc>");
    EXPECT_STREQ(sel_name, "\xE5" "ILE");
    EXPECT_STREQ(sel_ext, ".TXT");
    // Only the screen replaces the E5h with a blank; sel_name above keeps the byte, so the name
    // still matches the stored entry.
    EXPECT_EQ(char_at(3, 2), ' ');
    EXPECT_EQ(screen_text(3, 3, 3), "ILE");
    EXPECT_EQ(attr_at(3, 3), attr_alert);
    // The heading of the next pass shows the selection.
    EXPECT_NE(screen_text(0, 0, 80).find("Current File \xE5" "ILE.TXT"), std::string::npos);
}

TEST(DirectoryBrowser, SelectionKeepsTheStoredBytes)
{
    // The name loses its trailing blanks but keeps inner ones, while the extension is the dot and
    // all three stored bytes. No extension therefore gives a dot and three blanks.
    struct Case {
        const char* name11;
        const char* name;
        const char* ext;
    } cases[] = {
        {"NOEXT      ", "NOEXT", ".   "},
        {"A B     C D", "A B", ".C D"},
        {"        TXT", "", ".TXT"},
        {"EIGHTCHRBIN", "EIGHTCHR", ".BIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name11);
        machine_fresh();
        DiskImage img = image_format(FORMAT_1440K);
        image_root_entry(img, 0, entry(c.name11));
        browse(img, "<Enter><Esc>");
        EXPECT_STREQ(sel_name, c.name);
        EXPECT_STREQ(sel_ext, c.ext);
    }
}

TEST(DirectoryBrowser, EnterOnAZeroFilledSlotSelectsAnEmptyName)
{
    machine_fresh();
    DiskImage img = image_format(FORMAT_1440K);
    browse(img, "<Enter><Esc>");
    EXPECT_STREQ(sel_name, "");
    // The extension's bytes are zeros here, not blanks, so the string ends straight after the dot.
    EXPECT_STREQ(sel_ext, ".");
}

TEST(DirectoryBrowser, EnterOnAVolumeLabelOnlyRedraws)
{
    machine_fresh();
    DiskImage img = image_format(FORMAT_1440K);
    image_root_entry(img, 0, entry("MYDISK     ", 0x08));
    browse(img, "<Enter><Esc>");
    // The text sel_name holds after machine_fresh: Enter on the label has selected nothing.
    EXPECT_STREQ(sel_name, "NO FILE");
    EXPECT_EQ(cur_sector, 19);
}



TEST(DirectoryBrowser, PlusStopsAtTheLastRootSectorAndMinusAtTheFirst)
{
    machine_fresh();
    DiskImage img = image_format(FORMAT_1440K);
    // The first minus has nowhere to go. The root's 224 entries fill 14 sectors, so 13 steps reach
    // the last one and the remaining pluses leave it at sector 32.
    browse(img, "-++++++++++++++++++++<Esc>");
    EXPECT_EQ(cur_sector, 19 + 13);
    EXPECT_NE(row_text(0).find("Dir Sector 32"), std::string::npos);
    browse(img, "+++--<Down>-<Esc>");
    EXPECT_EQ(cur_sector, 19);
}


TEST(DirectoryBrowser, TheBarWrapsAroundTheSixteenRows)
{
    struct Case {
        // No script ends in Esc. Leaving the browser takes the bar off the screen, so the run has
        // to stop with the bar still drawn; machine_run then returns 3 instead of -1.
        const char* keys;
        int16_t row;
    } cases[] = {{"<Up>", 17}, {"<Up><Down>", 2}, {"<Down><Down><Down>", 5}, {"<Up><Down><Down>", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        machine_fresh();
        DiskImage img = image_format(FORMAT_1440K);
        // Counting from 1000000 keeps seven digits in each name, which makes 11 characters with
        // the F and the extension. All sixteen rows are plain files, so only the bar can change a
        // colour.
        for (uint16_t i = 0; i < 16; ++i) image_root_entry(img, i, entry("F" + std::to_string(1000000 + i) + "TXT"));
        // The key script runs out while the bar stands on its row.
        machine_select_volume(img);
        machine_keys(c.keys);
        EXPECT_EQ(machine_run(browse_directory), 3);
        // Checks both directions: the expected row is inverted and the fifteen others are not.
        for (int16_t row = 2; row <= 17; ++row)
            EXPECT_EQ(attr_at(row, 2) != attr_normal, row == c.row) << "row " << row;
    }
}

// Neighbouring cells have different colours, so the bar has to invert each cell by itself.
// Painting one colour over the row and restoring one colour afterwards would fail the last loop.
TEST(SelectBar, TogglingTwiceGivesTheCellsBack)
{
    for (bool colour : {true, false}) {
        SCOPED_TRACE(colour);
        machine_fresh(colour);
        for (int16_t col = 0; col < 14; ++col)
            cell_write(5, col, make_cell('A', col % 2 ? attr_warning : attr_normal));
        toggle_select_bar(5, 2);
        EXPECT_EQ(cell_read(5, 2), invert_cell(make_cell('A', attr_normal)));
        // Columns 2 to 12 are the bar; 1 and 13 are left alone.
        EXPECT_EQ(attr_at(5, 1), attr_warning);
        EXPECT_EQ(attr_at(5, 13), attr_warning);
        EXPECT_EQ(cell_read(5, 12), invert_cell(make_cell('A', attr_normal)));
        toggle_select_bar(5, 2);
        for (int16_t col = 0; col < 14; ++col) EXPECT_EQ(attr_at(5, col), col % 2 ? attr_warning : attr_normal);
    }
}

TEST(DirectoryBrowser, MinusInTheRootPutsTheBarOnTheLastRow)
{
    machine_fresh();
    DiskImage img = image_format(FORMAT_1440K);
    machine_select_volume(img);
    // Two sectors on and one back: 19 + 2 - 1 = 20. In the root a minus moves the bar to row 17,
    // unlike a step inside a sub-directory's cluster, which leaves it alone.
    machine_keys("++-");
    EXPECT_EQ(machine_run(browse_directory), 3);
    EXPECT_EQ(cur_sector, 20);
    EXPECT_NE(attr_at(17, 2), attr_normal);
}

// 720 KB: two sectors a cluster, data from sector 14. SUB in clusters 5, 9, 7 holds
// 3 x 2 x 16 = 96 entries.
class SubDirectory : public ::testing::Test {
protected:
    DiskImage img = image_format(FORMAT_720K);
    uint16_t sub = 0;
    void SetUp() override
    {
        machine_fresh();
        image_root_entry(img, 0, entry("FIRST   TXT"));
        // The chain 5, 9, 7 is neither contiguous nor ascending, so paging by adding or
        // subtracting one sector would land outside SUB at each cluster's end.
        sub = image_add_directory(img, image_root_sector(img), 1, "SUB        ", {5, 9, 7}, 0);
    }
    // Sector k (0-5) of SUB.
    uint16_t sub_sector(uint16_t k)
    {
        static const uint16_t clusters[] = {5, 9, 7};
        // k / 2 picks the cluster and k % 2 the sector in it: k = 3 is the second sector of
        // cluster 9, 14 + 7 x 2 + 1 = 29. The list must match the chain given in SetUp.
        return static_cast<uint16_t>(image_cluster_sector(img, clusters[k / 2]) + k % 2);
    }
};

TEST_F(SubDirectory, EnteringShowsItsSizeAndItsFirstSector)
{
    browse(img, "<Down><Enter><Esc>");
    EXPECT_EQ(cur_sector, sub);
    EXPECT_NE(row_text(0).find("No Entries 96 "), std::string::npos);
    EXPECT_EQ(screen_text(2, 2, 11), ".          ");
    EXPECT_EQ(attr_at(2, 2), attr_warning);
}

TEST_F(SubDirectory, PlusCrossesClustersAndStopsAtTheLastSector)
{
    struct Case {
        const char* keys;
        uint16_t sector_index;
    } cases[] = {
        {"<Down><Enter>+", 1}, {"<Down><Enter>++", 2}, {"<Down><Enter>+++++", 5}, {"<Down><Enter>++++++", 5},
        // After paging three sectors into the root, SUB's second entry starts it afresh.
        {"+++<Enter>+", 1}, {"+++<Enter>-", 0}, {"+++<Enter>-+-", 0},
    };
    // Slot 48 is the first of the root's fourth sector, so after three pluses the bar already
    // stands on it. It starts at cluster 5 like SUB, and a position left over from the root would
    // show as a wrong sector.
    DirEntry again = entry("SUBAGAIN   ", 0x10, 5);
    image_root_entry(img, 48, again);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        browse(img, (std::string(c.keys) + "<Esc>").c_str());
        EXPECT_EQ(cur_sector, sub_sector(c.sector_index));
    }
}

TEST_F(SubDirectory, MinusCrossesBackToTheLastSectorOfThePreviousCluster)
{
    struct Case {
        const char* keys;
        uint16_t sector_index;
        // In the third case the bar goes to row 17 when a minus crosses into an earlier cluster,
        // and the last step, from sector 1 to 0 inside cluster 5, keeps it there.
        int16_t bar_row;
    } cases[] = {
        // From the first sector of the second cluster: the second sector of the first.
        {"<Down><Enter>++-", 1, 17},
        // Within a cluster the bar stays where it was.
        {"<Down><Enter>+<Down><Down>-", 0, 4},
        {"<Down><Enter>+++++-----", 0, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        machine_select_volume(img);
        machine_keys(c.keys);
        EXPECT_EQ(machine_run(browse_directory), 3);
        EXPECT_EQ(cur_sector, sub_sector(c.sector_index));
        // The rows under the bar are directories or empty slots. Differing from both of their
        // colours means the cell is inverted, whichever kind it is.
        EXPECT_NE(attr_at(c.bar_row, 2), attr_warning);
        EXPECT_NE(attr_at(c.bar_row, 2), attr_normal);
    }
}

TEST_F(SubDirectory, DotDotWithStartClusterZeroShowsTheRoot)
{
    // The second Down moves from "." to "..". Its start cluster is 0, which is no data cluster but
    // FAT's way of naming the root, so it must not be turned into a sector like other clusters.
    browse(img, "<Down><Enter><Down><Enter><Esc>");
    EXPECT_EQ(cur_sector, image_root_sector(img));
    EXPECT_NE(row_text(0).find("No Entries 112 "), std::string::npos);
    EXPECT_EQ(screen_text(2, 2, 11), "FIRST   TXT");
}

TEST_F(SubDirectory, AFileInsideIsSelectedByName)
{
    // Slots 0 and 1 hold "." and "..", so the file goes into slot 2, two Downs from the top.
    image_add_file(img, sub, 2, "INNER   DAT", "data", {20});
    browse(img, "<Down><Enter><Down><Down><Enter><Esc>");
    EXPECT_STREQ(sel_name, "INNER");
    EXPECT_STREQ(sel_ext, ".DAT");
    EXPECT_EQ(cur_sector, sub);
}

TEST(DirectoryBrowser, AnUnreadableSubDirectoryEndsTheBrowser)
{
    machine_fresh();
    DiskImage img = image_format(FORMAT_1440K);
    uint16_t sub = image_add_directory(img, image_root_sector(img), 0, "SUB        ", {2}, 0);
    machine_select_volume(img);
    drive_fail_sector(0, sub, 0x1004, false);
    // There is no Esc: the browser has to end because of the failed read. The spare keys answer
    // the error's "Press any key" prompts, so the script does not run out first.
    machine_keys("<Enter>xxxxxxxx");
    EXPECT_EQ(machine_run(browse_directory), -1);
    EXPECT_TRUE(screen_contains(" at sector " + std::to_string(sub) + ". Press any key"));
    EXPECT_EQ(cur_sector, 0);
}

// On a diskette made by mkfs.fat and filled by mcopy, each row shows what mdir says of the
// entry: name, size, time and date.
TEST(DirectoryBrowser, ListsWhatMdirListsOnARealDiskette)
{
    std::string missing;
    if (!have_tools({"mkfs.fat", "mmd", "mcopy", "mdel", "mdir"}, &missing))
        GTEST_SKIP() << "install dosfstools and mtools (missing: " << missing << ")";
    TempDir dir;
    std::string path;
    DiskImage img = make_real_image(dir, &path);
    struct Directory {
        const char* mdir_path;
        const char* keys;  // from the root listing to this directory
    } directories[] = {{"/", ""}, {"/SUB", "SUB"}, {"/SUB/DEEP", "SUB/DEEP"}};
    for (const Directory& d : directories) {
        SCOPED_TRACE(d.mdir_path);
        std::vector<MdirEntry> listed = mdir_entries(path, d.mdir_path);
        // An empty list would let the comparison loop below pass without checking a row.
        ASSERT_FALSE(listed.empty());
        // Enter each directory of the path by moving the bar to its row.
        std::string keys;
        std::string rest = d.keys;
        uint16_t dir_sector = image_root_sector(img);
        // Takes one directory off the path in each pass: "SUB/DEEP" gives "SUB" and leaves "DEEP".
        // The name is padded to the 11 stored bytes, looked up in the current directory's first
        // sector, and its slot number becomes that many Downs.
        while (!rest.empty()) {
            std::string part = rest.substr(0, rest.find('/'));
            rest = rest.find('/') == std::string::npos ? "" : rest.substr(rest.find('/') + 1);
            part.resize(11, ' ');
            const uint8_t* s = image_sector(img, dir_sector);
            uint16_t slot = 0;
            while (slot < 16 && std::string(reinterpret_cast<const char*>(s + 32 * slot), 11) != part) ++slot;
            ASSERT_LT(slot, 16);
            for (uint16_t i = 0; i < slot; ++i) keys += "<Down>";
            keys += "<Enter>";
            // Bytes 26 and 27 of the 32-byte entry are its start cluster, low byte first; its
            // first sector is where the next part of the path is looked up.
            dir_sector = image_cluster_sector(img, static_cast<uint16_t>(s[32 * slot + 26] | s[32 * slot + 27] << 8));
        }
        machine_fresh();
        browse(img, (keys + "<Esc>").c_str());
        for (const MdirEntry& e : listed) {
            SCOPED_TRACE(e.name11);
            int16_t row = 2;
            while (row < 18 && screen_text(row, 2, 11) != e.name11) ++row;
            // Row 18 is past the listing, so getting there means the browser did not show an entry
            // mdir lists on this page.
            ASSERT_LT(row, 18);
            char size[24], time[24], date[48];
            snprintf(size, sizeof size, "%7lu", e.size);
            snprintf(time, sizeof time, "%2d:%02d", e.hour, e.minute);
            snprintf(date, sizeof date, "%2d/%02d/%02d", e.day, e.month, e.year % 100);
            EXPECT_EQ(screen_text(row, 16, 7), size);
            EXPECT_EQ(screen_text(row, 24, 5), time);
            EXPECT_EQ(screen_text(row, 30, static_cast<int16_t>(strlen(date))), date);
        }
    }
}

// Control bytes in a damaged name are shown as their characters in their own cells; they
// neither move the cursor nor cut the row short.
TEST(DirectoryBrowser, ShowsControlBytesOfADamagedNameInPlace)
{
    machine_fresh();
    DiskImage img = image_format(FORMAT_1440K);
    // The literal is split so that "AB" and "CD" are not read as further hex digits. It contains a
    // zero byte, so the string below is built with the length 11; without it the name would end
    // after five bytes.
    const char raw[12] = "\x0A\x08" "AB\x07\x00" "CD\x09\x0D\x1B";
    image_root_entry(img, 0, entry(std::string(raw, 11), 0x20, 2, 77));
    image_root_entry(img, 1, entry("NEXT    TXT"));
    browse(img, "<Esc>");
    EXPECT_EQ(screen_text(2, 2, 11), std::string(raw, 11));
    EXPECT_EQ(screen_text(2, 16, 7), "     77");
    EXPECT_EQ(screen_text(3, 0, 13), "  NEXT    TXT");
    // Had the control bytes moved the cursor, the text after them could have landed on other rows;
    // the heading is still whole.
    EXPECT_EQ(row_text(0).rfind("DIRECTORY OF", 0), 0u);
}

// On a volume whose files can pass seven digits, the LENGTH column grows leftwards to ten
// digits (a diskette's stays at columns 16-22, above), and the SECTOR column holds the seven
// digits of a sector past 65,535.
TEST(DirectoryBrowser, LargeVolumeWidensTheLengthColumnAndShowsSevenDigitSectors)
{
    machine_fresh();
    DiskImage img = image_format_compact(FORMAT_FAT16_64M);
    // The size is past 2147483647, so it also needs an unsigned 32-bit conversion to print
    // correctly.
    image_root_entry(img, 0, entry("BIG     BIN", 0x20, 32000, 4000000000u));
    image_root_entry(img, 1, entry("SMALL   TXT", 0x20, 2, 12));
    browse(img, "<Esc>");
    // The ten digits fill columns 13 to 22 and touch the extension. The column grows only to the
    // left, so column 23 stays blank and the time still starts at 24.
    EXPECT_EQ(screen_text(2, 0, 24), "  BIG     BIN4000000000 ");
    EXPECT_EQ(screen_text(3, 0, 24), "  SMALL   TXT        12 ");
    EXPECT_EQ(screen_text(2, 24, 5), "12:00");
    // Kept in 16 bits, this sector would wrap round to 62748.
    EXPECT_EQ(screen_text(2, 45, 16), "32000    128284 ");  // 292 + 31998 x 4
    EXPECT_EQ(screen_text(3, 45, 12), "2        292");
}
