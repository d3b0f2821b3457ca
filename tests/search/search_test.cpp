// The text and hex search: the case rule of match_text, the scan's stops on images with
// occurrences placed at sector edges, read failures, the end of the volume, empty input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/services.h"
#include "search/search.h"
#include "state/globals.h"
#include "support/machine.h"
#include "support/search_tools.h"

namespace {

struct Stop {
    unsigned sector;
    unsigned offset;
    int16_t cursor_row;
    int16_t cursor_col;
    bool operator==(const Stop& o) const { return sector == o.sector && offset == o.offset; }
};

std::ostream& operator<<(std::ostream& out, const Stop& s)
{
    return out << "sector " << s.sector << " offset " << s.offset;
}

uint16_t start_sector;
const char* search_input;
int16_t search_is_hex;
void run_scan()
{
    cur_sector = start_sector;
    search_sectors(search_input, search_is_hex);
}

// Every stop of a search from start answering "y" at each match, in order: run k ends at
// the question of the (k + 1)th match, when the key script runs out there.
std::vector<Stop> collect_stops(const DiskImage& image, uint16_t start, const char* input, int16_t hex,
                                size_t limit = 200)
{
    std::vector<Stop> stops;
    for (size_t k = 0; k < limit; ++k) {
        machine_fresh();
        machine_select_volume(image);
        machine_keys(std::string(k, 'y').c_str());
        start_sector = start;
        search_input = input;
        search_is_hex = hex;
        if (machine_run(run_scan) != 3 || row_text(22).find(" not found. Press any key") != std::string::npos) break;
        unsigned sector, offset;
        if (std::sscanf(row_text(20).c_str(), "Found at Sector %u Hex offset %X", &sector, &offset) != 2) break;
        stops.push_back({sector, offset, visible_cursor_row(), visible_cursor_col()});
        EXPECT_EQ(cur_sector, sector);
        EXPECT_TRUE(cursor_visible());
        EXPECT_EQ(cursor_shape(), 0x0007);
    }
    return stops;
}

TEST(MatchText, CaseIsIgnoredForLettersOnly)
{
    struct Case {
        const char* place;
        const char* pattern;
        int16_t expected;
    } cases[] = {
        {"BOOT", "boot", 1}, {"Boot", "boot", 1}, {"boot", "BOOT", 1}, {"bOoT", "BoOt", 1},
        {"boox", "boot", 0}, {"@[\\]^", "`{|}~", 0}, {"`{|}~", "@[\\]^", 0}, {"\xE4", "\xC4", 0},
        {"\x84\x8E", "\x84\x8E", 1}, {"\xE1", "\xC1", 0}, {"a1-", "A1-", 1}, {"", "", 1},
    };
    for (const Case& k : cases) {
        uint16_t length = static_cast<uint16_t>(std::string(k.pattern).size());
        EXPECT_EQ(match_text(reinterpret_cast<const uint8_t*>(k.place), reinterpret_cast<const uint8_t*>(k.pattern),
                             length),
                  k.expected)
            << k.place << " / " << k.pattern;
    }
}

class Search : public ::testing::Test {
protected:
    DiskImage image = image_format(FORMAT_1440K);
    void put(uint16_t sector, uint16_t offset, const std::string& text)
    {
        image_put(image, sector, offset, text.data(), text.size());
    }
};

TEST_F(Search, TextStopsAtEveryCaseWithinSectorsOnly)
{
    put(40, 10, "BOOT");
    put(40, 100, "Boot");
    put(41, 508, "boot");   // ends on the sector's last byte
    put(42, 509, "boo");    // runs over into sector 43: not found
    put(43, 0, "t");
    put(44, 0, "b\xD6OT");  // a byte from 80h up is no letter
    put(45, 30, "ZZZ");     // two overlapping occurrences of zz
    std::vector<Stop> stops = collect_stops(image, 0, "boot", 0);
    std::vector<Stop> expected = {{40, 10, 3, 28}, {40, 100, 6, 16}, {41, 508, 18, 64}};
    EXPECT_EQ(stops, expected);
    for (size_t i = 0; i < stops.size() && i < expected.size(); ++i) {
        EXPECT_EQ(stops[i].cursor_row, expected[i].cursor_row) << stops[i];
        EXPECT_EQ(stops[i].cursor_col, expected[i].cursor_col) << stops[i];
    }
    EXPECT_EQ(collect_stops(image, 0, "zz", 0), (std::vector<Stop>{{45, 30, 0, 0}, {45, 31, 0, 0}}));
}

TEST_F(Search, QuestionAtAMatch)
{
    put(70, 0x123, "needle");
    machine_fresh();
    machine_select_volume(image);
    start_sector = 60;
    search_input = "NeEdLe";
    search_is_hex = 0;
    machine_run(run_scan);
    EXPECT_EQ(row_text(19), "NeEdLe");
    EXPECT_EQ(row_text(20), "Found at Sector 70 Hex offset 0123 Continue Search (y or n)");
    EXPECT_EQ(attr_at(20, 0), attr_prompt);
    // N stops there: the matching sector stays current.
    machine_keys("n");
    EXPECT_EQ(machine_run(run_scan), -1);
    EXPECT_EQ(cur_sector, 70);
    EXPECT_EQ(cursor_shape(), 0x0707);
    EXPECT_FALSE(cursor_visible());
}

TEST_F(Search, HexPatterns)
{
    put(60, 7, std::string("\x20\x10\x00", 3));
    struct Case {
        uint16_t start;
        const char* input;
        Stop first;
    } cases[] = {
        {0, "55AA", {0, 0x1FE, 18, 68}},
        {0, "55aa", {0, 0x1FE, 18, 68}},
        {60, "1G0G", {60, 7, 3, 22}},  // G counts as 16: 1G is 20h, 0G is 10h
        {60, "1g0g00", {60, 7, 3, 22}},
    };
    for (const Case& k : cases) {
        std::vector<Stop> stops = collect_stops(image, k.start, k.input, 1);
        ASSERT_FALSE(stops.empty()) << k.input;
        EXPECT_EQ(stops[0], k.first) << k.input;
        EXPECT_EQ(stops[0].cursor_row, k.first.cursor_row) << k.input;
        EXPECT_EQ(stops[0].cursor_col, k.first.cursor_col) << k.input;
    }
    // 0000 stops first at the first pair of zero bytes of the boot sector.
    unsigned first_zero_pair = 0;
    while (image.bytes[first_zero_pair] != 0 || image.bytes[first_zero_pair + 1] != 0) ++first_zero_pair;
    std::vector<Stop> zeros = collect_stops(image, 0, "0000", 1, 1);
    ASSERT_FALSE(zeros.empty());
    EXPECT_EQ(zeros[0], (Stop{0, first_zero_pair, 0, 0}));
}

TEST_F(Search, ReadFailureQuestion)
{
    put(47, 3, "needle");
    struct Case {
        const char* keys;
        uint16_t sector_after;
    } cases[] = {
        {"n", 0},        // abandoned: sector 0 is shown
        {"y", 47},       // skipped: the search goes on and stops at the match
        {"<Left>", 47},  // an extended key answers once, then the match question
    };
    for (const Case& k : cases) {
        machine_fresh();
        machine_select_volume(image);
        drive_fail_sector(0, 46, ERR_CRC, false);
        machine_keys(k.keys);
        start_sector = 44;
        search_input = "needle";
        search_is_hex = 0;
        int status = machine_run(run_scan);
        EXPECT_EQ(cur_sector, k.sector_after) << k.keys;
        if (k.sector_after == 0) {
            EXPECT_EQ(status, -1);
            EXPECT_EQ(row_text(0).rfind("Logical Sector 0 Drive A", 0), 0u) << row_text(0);
        } else {
            EXPECT_EQ(status, 3) << k.keys;  // waiting at the match
            EXPECT_EQ(row_text(20), "Found at Sector 47 Hex offset 0003 Continue Search (y or n)") << k.keys;
        }
    }
    // The question itself, with the progress rows of the last sector read below it.
    machine_fresh();
    machine_select_volume(image);
    drive_fail_sector(0, 46, ERR_CRC, false);
    machine_keys("");
    start_sector = 44;
    search_input = "needle";
    EXPECT_EQ(machine_run(run_scan), 3);
    EXPECT_EQ(row_text(21), "Unable to read Sector 46 Continue with search (y or n)");
    EXPECT_EQ(attr_at(21, 0), attr_alert);
    EXPECT_EQ(attr_at(21, 79), attr_alert);
    EXPECT_EQ(row_text(22), "Searching Sector 45 for:-");
    EXPECT_EQ(row_text(23), "needle");
    EXPECT_EQ(attr_at(22, 0), attr_prompt);
}

TEST_F(Search, NothingFoundFromTheLastSector)
{
    machine_fresh();
    machine_select_volume(image);
    buffered_sector = 2879;
    uint32_t reads = drive_read_calls(0);
    start_sector = 2879;
    search_input = "absent";
    search_is_hex = 0;
    machine_keys("x");
    EXPECT_EQ(machine_run(run_scan), -1);
    EXPECT_EQ(row_text(22), "absent not found. Press any key");
    EXPECT_EQ(attr_at(22, 0), attr_prompt);
    EXPECT_EQ(cur_sector, 2879);
    EXPECT_NE(buffered_sector, 2879);  // read afresh by the view that follows
    EXPECT_EQ(drive_read_calls(0), reads + 1);
}

TEST_F(Search, EmptyInputReadsNothing)
{
    for (int16_t hex : {0, 1}) {
        machine_fresh();
        machine_select_volume(image);
        uint32_t reads = drive_read_calls(0);
        start_sector = 5;
        search_input = "";
        search_is_hex = hex;
        EXPECT_EQ(machine_run(run_scan), -1);
        EXPECT_EQ(drive_read_calls(0), reads);
        EXPECT_EQ(cur_sector, 5);
    }
}

// The two selections with their prompts: the view each leaves, the cursor on the match's
// first byte in either view, the odd-length message and its fresh prompt.
TEST_F(Search, PromptsViewsAndCursor)
{
    put(70, 0x45, "Needle");
    struct Case {
        void (*op)();
        const char* keys;
        int16_t mode_after;
        const char* heading;
        const char* at_match;  // the two cells of the match's first byte
    } cases[] = {
        {search_text, "neEDLE<Enter>n", 1, "Logical Sector 70 Drive A in Text or Hex", "N "},
        {search_hex, "4E6565<Enter>n", 0, "Logical Sector 70 Drive A in Hex", "4E"},
        {search_hex, "4e6<Enter>x4e6565<Enter>n", 0, "Logical Sector 70 Drive A in Hex", "4E"},
    };
    for (const Case& k : cases) {
        machine_fresh();
        machine_select_volume(image);
        cur_sector = 60;
        display_mode = k.mode_after == 1 ? 0 : 1;
        machine_keys(k.keys);
        EXPECT_EQ(machine_run(k.op), -1) << k.keys;
        EXPECT_EQ(cur_sector, 70) << k.keys;
        EXPECT_EQ(display_mode, k.mode_after) << k.keys;
        EXPECT_EQ(row_text(0).rfind(k.heading, 0), 0u) << k.keys << ": " << row_text(0);
        EXPECT_EQ(screen_text(5, 18, 2), k.at_match) << k.keys;  // offset 45h: row 3 + 2, column 8 + 2 x 5
        EXPECT_EQ(visible_cursor_row(), 5) << k.keys;
        EXPECT_EQ(visible_cursor_col(), 18) << k.keys;
    }
    // Five hex digits: the message on the row below the input, then a fresh empty prompt.
    machine_fresh();
    machine_select_volume(image);
    machine_keys("55AA0<Enter>");
    EXPECT_EQ(machine_run(search_hex), 3);
    EXPECT_EQ(row_text(21), "You have entered 2.5 bytes. Press any key to re-enter");
    machine_fresh();
    machine_select_volume(image);
    machine_keys("55AA0<Enter>x");
    EXPECT_EQ(machine_run(search_hex), 3);
    EXPECT_EQ(row_text(19), "Letters A - F may be upper or lower case. Enter hex bytes to search for:-");
    EXPECT_EQ(row_text(20), "");
    EXPECT_EQ(row_text(21), "");
    EXPECT_EQ(drive_read_calls(0), 1u);  // only the FAT load of the machine: nothing scanned
}

// The whole program: SEARCH TEXT from the menu, stopping at a match, and the menu then
// shows that sector; nothing typed returns to the menu on the sector it showed.
TEST_F(Search, FromTheMenu)
{
    put(70, 0x45, "Needle");
    struct Case {
        const char* keys;
        const char* heading;
    } cases[] = {
        {"a<Enter>x<Left><Left><Enter>needle<Enter>n", "Logical Sector 70 Drive A in Text or Hex"},
        {"a<Enter>x<Left><Left><Down><Enter>4E656564<Enter>n", "Logical Sector 70 Drive A in Hex"},
        {"a<Enter>x<Left><Left><Enter><Enter>", "Logical Sector 0 Drive A in Text or Hex"},
        // from the last sector, by GOTO SECTOR: not found, and the menu shows that sector
        {"a<Enter>x<Right><Right><Right><Right><Right><Enter>2879<Enter><Right><Right><Right><Enter>absent<Enter>x",
         "Logical Sector 2879 Drive A in Text or Hex"},
    };
    for (const Case& k : cases) {
        machine_fresh();
        machine_mount(image, 0);
        machine_keys(k.keys);
        EXPECT_EQ(machine_run_program(), 3) << k.keys;  // back at the menu's key
        EXPECT_EQ(row_text(0).rfind(k.heading, 0), 0u) << k.keys << ": " << row_text(0);
        EXPECT_EQ(row_text(19).rfind("  BOOT   1st FAT", 0), 0u) << k.keys;
    }
}

// On a diskette that mkfs.fat made and mcopy filled, every place the text search stops is
// one that grep reports for the same text, and no occurrence within a sector is missed.
TEST(SearchAgainstGrep, StopsAreGrepsOffsetsWithinSectors)
{
    std::string missing;
    if (!have_tools({"mkfs.fat", "mcopy", "mmd", "grep"}, &missing))
        GTEST_SKIP() << missing << " is missing: install dosfstools, mtools and grep";
    TempDir dir;
    std::string img = dir.file("disk.img");
    // Occurrences in every case, one across a sector boundary, two in one sector.
    std::string first(2000, '.');
    first.replace(0, 6, "Needle");
    first.replace(300, 6, "NEEDLE");
    first.replace(509, 6, "needle");   // crosses from the file's first sector into its second
    first.replace(1530, 6, "nEeDlE");  // ends on its third sector's last byte
    std::string second = "a needle in a haystack, another needle here\n";
    write_file_bytes(dir.file("first.txt"), std::vector<uint8_t>(first.begin(), first.end()));
    write_file_bytes(dir.file("second.txt"), std::vector<uint8_t>(second.begin(), second.end()));
    std::string q = "'" + img + "'";
    ASSERT_EQ(std::system(("mkfs.fat -C " + q + " 1440 >/dev/null").c_str()), 0);
    ASSERT_EQ(std::system(("mmd -i " + q + " ::SUB && mcopy -i " + q + " '" + dir.file("first.txt") + "' :: && mcopy -i " +
                           q + " '" + dir.file("second.txt") + "' ::SUB/")
                              .c_str()),
              0);

    std::vector<unsigned long> within;
    std::string grep = command_output("grep -b -o -a -i needle " + q);
    unsigned long at;
    char rest[64];
    for (size_t line = 0; line < grep.size();) {
        size_t end = grep.find('\n', line);
        if (std::sscanf(grep.c_str() + line, "%lu:%63s", &at, rest) == 2 && at % 512 <= 512 - 6) within.push_back(at);
        line = end == std::string::npos ? grep.size() : end + 1;
    }
    ASSERT_GE(within.size(), 5u);  // the test's own occurrences are on the image

    std::vector<unsigned long> stopped;
    for (const Stop& s : collect_stops(image_from_file(img), 0, "needle", 0))
        stopped.push_back(static_cast<unsigned long>(s.sector) * 512 + s.offset);
    EXPECT_EQ(stopped, within);
}

}  // namespace
