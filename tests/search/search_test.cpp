// The text and hex search: the case rule of match_text, the scan's stops on images with
// occurrences placed at sector edges, read failures, the end of the volume, empty input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/services.h"
#include "search/search.h"
#include "state/globals.h"
#include "support/machine.h"
#include "support/search_tools.h"
#include "volume/volume.h"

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

// The volume of image on A:, in memory, or, given a file, in that file written afresh.
void select_image(const DiskImage& image, const std::string* file)
{
    machine_select_volume(image);
    if (!file) return;
    write_file_bytes(*file, image.bytes);
    ASSERT_EQ(drive_mount_image(0, file->c_str(), false), 1);
}

// Every stop of a search from start answering "y" at each match, in order: run k ends at
// the question of the (k + 1)th match, when the key script runs out there.
std::vector<Stop> collect_stops(const DiskImage& image, uint16_t start, const char* input, int16_t hex,
                                size_t limit = 200, const std::string* file = nullptr)
{
    std::vector<Stop> stops;
    for (size_t k = 0; k < limit; ++k) {
        machine_fresh();
        select_image(image, file);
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

TEST(HexInputBytes, BlanksCaseAndOtherCharacters)
{
    struct Case {
        const char* input;
        std::string bytes;  // of the complete pairs
        uint16_t digits;
        char bad;
    } cases[] = {
        {"55AA", "\x55\xAA", 4, 0},
        {"55aa", "\x55\xAA", 4, 0},
        {"55 aa", "\x55\xAA", 4, 0},
        {"  5 5A  a ", "\x55\xAA", 4, 0},
        {"0123456789abcdefABCDEF", "\x01\x23\x45\x67\x89\xAB\xCD\xEF\xAB\xCD\xEF", 22, 0},
        {"000", std::string("\x00", 1), 3, 0},
        {"", "", 0, 0},
        {"   ", "", 0, 0},
        {"1G0G", "", 1, 'G'},  // stops at the first character that is not a digit
        {"55g", "\x55", 2, 'g'},
        {"55 x", "\x55", 2, 'x'},
        {"5/", "", 1, '/'},  // the characters just outside 0-9, A-F, a-f
        {"5:", "", 1, ':'},
        {"5@", "", 1, '@'},
        {"5`", "", 1, '`'},
        {"\t5", "", 0, '\t'},  // only the blank is passed over
    };
    for (const Case& k : cases) {
        uint8_t bytes[40];
        char bad = 'Q';
        uint16_t digits = hex_input_bytes(k.input, bytes, &bad);
        EXPECT_EQ(digits, k.digits) << k.input;
        EXPECT_EQ(bad, k.bad) << k.input;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), digits / 2), k.bytes) << k.input;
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

TEST_F(Search, TextStopsAtEveryCaseAcrossSectorEdges)
{
    put(40, 10, "BOOT");
    put(40, 100, "Boot");
    put(41, 508, "boot");   // ends on the sector's last byte
    put(42, 509, "boo");    // runs over into sector 43: shown in sector 42
    put(43, 0, "t");
    put(44, 0, "b\xD6OT");  // a byte from 80h up is no letter
    put(45, 30, "ZZZ");     // two overlapping occurrences of zz
    std::vector<Stop> stops = collect_stops(image, 0, "boot", 0);
    std::vector<Stop> expected = {{40, 10, 3, 28}, {40, 100, 6, 16}, {41, 508, 18, 64}, {42, 509, 18, 66}};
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
        {0, "55 aa", {0, 0x1FE, 18, 68}},  // blanks between the digits are passed over
        {0, " 5 5A a ", {0, 0x1FE, 18, 68}},
        {60, "2010", {60, 7, 3, 22}},
        {60, "20 10 00", {60, 7, 3, 22}},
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

// The sector of a match is in the sector buffer as the search read it from the disk: after
// another program changed that sector since the view last read it, WRITE SECTOR of an edit
// at the match compares the disk with what the search read, and writes.
TEST_F(Search, MatchSectorIsTheBufferAsRead)
{
    machine_fresh();
    machine_select_volume(image);
    ASSERT_EQ(read_sector(70, sector_buf), 1);
    buffered_sector = 70;  // the view will not read sector 70 again
    uint8_t changed[SECTOR_SIZE];
    std::memcpy(changed, sector_buf, SECTOR_SIZE);
    std::memcpy(changed + 0x10, "needle", 6);  // the other program's write
    ASSERT_EQ(abs_write(0, 1, 70, changed), 0);
    machine_keys("n");
    start_sector = 60;
    search_input = "needle";
    search_is_hex = 0;
    EXPECT_EQ(machine_run(run_scan), -1);
    ASSERT_EQ(cur_sector, 70u);
    EXPECT_EQ(std::memcmp(sector_buf, changed, SECTOR_SIZE), 0);
    sector_buf[0] = 'X';
    machine_keys("y");
    EXPECT_EQ(machine_run([] { write_sector(1); }), -1);
    EXPECT_EQ(row_text(21), "");  // no "has changed" message
    EXPECT_EQ(machine_drive_bytes(0)[70 * 512], 'X');
}

// Nothing to search for: no sector is read, and the search returns at once.
TEST_F(Search, EmptyInputReadsNothing)
{
    struct Case {
        const char* input;
        int16_t hex;
    } cases[] = {{"", 0}, {"", 1}, {"   ", 1}, {"1G0G", 1}};
    for (const Case& k : cases) {
        machine_fresh();
        machine_select_volume(image);
        uint32_t reads = drive_read_calls(0);
        start_sector = 5;
        search_input = k.input;
        search_is_hex = k.hex;
        EXPECT_EQ(machine_run(run_scan), -1) << k.input;
        EXPECT_EQ(drive_read_calls(0), reads) << k.input;
        EXPECT_EQ(cur_sector, 5) << k.input;
    }
}

// Typed hex input: blanks are passed over, a character that is not a hex digit has its
// message, an odd count of digits its own; either message waits for a key, and then the
// prompt comes back empty, with nothing read.
TEST_F(Search, HexInputMessages)
{
    struct Case {
        const char* typed;
        const char* message;  // on the row below the input
    } cases[] = {
        {"55AAG0", "Not a hex digit: G. Press any key"},
        {"1g0g", "Not a hex digit: g. Press any key"},
        {"0x55", "Not a hex digit: x. Press any key"},
        {"55-AA", "Not a hex digit: -. Press any key"},
        {"G5A", "Not a hex digit: G. Press any key"},  // before the count of digits
        {"5 5 A", "You have entered 1.5 bytes. Press any key to re-enter"},
        {"55 AA 0", "You have entered 2.5 bytes. Press any key to re-enter"},
        {"a", "You have entered 0.5 bytes. Press any key to re-enter"},
    };
    for (const Case& k : cases) {
        for (bool key_after : {false, true}) {
            machine_fresh();
            machine_select_volume(image);
            uint32_t reads = drive_read_calls(0);
            machine_keys((std::string(k.typed) + "<Enter>" + (key_after ? "x" : "")).c_str());
            EXPECT_EQ(machine_run(search_hex), 3) << k.typed;
            if (!key_after) {
                EXPECT_EQ(row_text(20), k.typed) << k.typed;
                EXPECT_EQ(row_text(21), k.message) << k.typed;
                EXPECT_EQ(attr_at(21, 0), attr_prompt) << k.typed;
            } else {
                EXPECT_EQ(row_text(19), "Letters A - F may be upper or lower case. Enter hex bytes to search for:-");
                EXPECT_EQ(row_text(20), "") << k.typed;
                EXPECT_EQ(row_text(21), "") << k.typed;
            }
            EXPECT_EQ(drive_read_calls(0), reads) << k.typed;
        }
    }
    // Blanks alone: nothing to search for, back to the menu.
    machine_fresh();
    machine_select_volume(image);
    uint32_t reads = drive_read_calls(0);
    machine_keys("   <Enter>");
    EXPECT_EQ(machine_run(search_hex), -1);
    EXPECT_EQ(drive_read_calls(0), reads);
    // The input is shown as typed, blanks and all.
    machine_fresh();
    machine_select_volume(image);
    machine_keys("55 aa<Enter>");
    EXPECT_EQ(machine_run(search_hex), 3);
    EXPECT_EQ(row_text(19), "55 aa");
    EXPECT_EQ(row_text(20), "Found at Sector 0 Hex offset 01FE Continue Search (y or n)");
}

// An occurrence that runs over a sector's end into the next is shown in the sector where
// it starts, at its offset there, wherever the edge falls: between sectors read in one
// transfer or in two. One that begins on a sector's first byte is shown once; one that ends
// on the volume's last byte is shown.
TEST_F(Search, OccurrencesAcrossSectorEdges)
{
    auto stop_at = [](uint32_t sector, uint16_t offset) {
        return Stop{sector, offset, static_cast<int16_t>(3 + offset / 32), static_cast<int16_t>(8 + 2 * (offset % 32))};
    };
    const uint16_t edges[] = {40, 63, 64, 127, 128, 255, 256, 511, 1023, 2047};
    struct Case {
        const char* input;
        int16_t hex;
        std::string bytes;
    } cases[] = {
        {"needle", 0, "nEEdlE"},
        {"de ad be ef", 1, std::string("\xDE\xAD\xBE\xEF")},
    };
    for (const Case& k : cases) {
        DiskImage disk = image;
        std::vector<Stop> expected;
        uint16_t split = 1;
        for (uint16_t edge : edges) {
            // Split after 1, 2, ... bytes in turn, the rest at the next sector's start.
            uint16_t offset = static_cast<uint16_t>(SECTOR_SIZE - split);
            image_put(disk, edge, offset, k.bytes.data(), split);
            image_put(disk, edge + 1u, 0, k.bytes.data() + split, k.bytes.size() - split);
            expected.push_back(stop_at(edge, offset));
            split = static_cast<uint16_t>(split % (k.bytes.size() - 1) + 1);
        }
        image_put(disk, 2300, 0, k.bytes.data(), k.bytes.size());
        expected.push_back(stop_at(2300, 0));
        uint16_t at_end = static_cast<uint16_t>(SECTOR_SIZE - k.bytes.size());
        image_put(disk, 2879, at_end, k.bytes.data(), k.bytes.size());
        expected.push_back(stop_at(2879, at_end));

        std::vector<Stop> stops = collect_stops(disk, 30, k.input, k.hex);
        EXPECT_EQ(stops, expected) << k.input;
        for (size_t i = 0; i < stops.size() && i < expected.size(); ++i) {
            EXPECT_EQ(stops[i].cursor_row, expected[i].cursor_row) << k.input << ": " << stops[i];
            EXPECT_EQ(stops[i].cursor_col, expected[i].cursor_col) << k.input << ": " << stops[i];
        }
        // Started on a sector that an occurrence runs into: only those that begin from
        // there on are found.
        std::vector<Stop> later;
        for (const Stop& stop : expected)
            if (stop.sector >= 256) later.push_back(stop);
        EXPECT_EQ(collect_stops(disk, 256, k.input, k.hex), later) << k.input;
    }
}

// A sector that cannot be read is asked about alone, after the occurrences in the sectors
// before it and before those after it, even when it was to be read with its neighbours in
// one transfer; an occurrence that runs into it or out of it is not found.
TEST_F(Search, ReadFailureInsideATransfer)
{
    put(999, 100, "needle");
    put(999, 509, "nee");  // runs into sector 1000
    put(1000, 0, "dle");
    put(1000, 507, "needl");  // runs out of it
    put(1001, 0, "e");
    put(1001, 10, "needle");
    const char* at_999 = "Found at Sector 999 Hex offset 0064 Continue Search (y or n)";
    const char* at_1001 = "Found at Sector 1001 Hex offset 000A Continue Search (y or n)";
    struct Step {
        const char* keys;
        const char* row_20;  // the last match's question stays above the rows that follow
        const char* row_21;
        const char* row_22;
    } steps[] = {
        {"", at_999, "", ""},
        // The match's question cleared the progress rows, and no sector was read after it.
        {"y", at_999, "Unable to read Sector 1000 Continue with search (y or n)", ""},
        {"yy", at_1001, "", ""},
        {"yyy", at_1001, "Unable to read Sector 1003 Continue with search (y or n)", "Searching Sector 1002 for:-"},
        {"yyyy", at_1001, "", "needle not found. Press any key"},
    };
    for (const Step& k : steps) {
        machine_fresh();
        machine_select_volume(image);
        drive_fail_sector(0, 1000, ERR_CRC, false);
        drive_fail_sector(0, 1003, ERR_SECTOR_NOT_FOUND, false);
        machine_keys(k.keys);
        start_sector = 990;
        search_input = "needle";
        search_is_hex = 0;
        EXPECT_EQ(machine_run(run_scan), 3) << k.keys;
        EXPECT_EQ(row_text(20), k.row_20) << k.keys;
        EXPECT_EQ(row_text(21), k.row_21) << k.keys;
        EXPECT_EQ(row_text(22), k.row_22) << k.keys;
    }
}

// On an image file, batches are read ahead and looked at by reader threads: the stops and
// the rows at each are those of the same image in memory, at the edges of sectors and of
// batches, where more occurrences crowd one batch than a reader keeps, at the volume's end,
// and around sectors that cannot be read.
TEST_F(Search, OnAnImageFileAsInMemory)
{
    for (uint16_t edge : {40, 255, 511, 1023, 2047}) {
        put(edge, 509, "nee");
        put(edge + 1, 0, "dle");
    }
    for (uint16_t at = 0; at < 2 * SECTOR_SIZE; at += 12) put(1300 + at / SECTOR_SIZE, at % SECTOR_SIZE, "needle");
    put(2879, SECTOR_SIZE - 6, "needle");
    TempDir dir;
    const std::string file = dir.file("disk.img");
    std::vector<Stop> in_memory = collect_stops(image, 0, "needle", 0, 200);
    EXPECT_EQ(in_memory.size(), 5 + 86 + 1u);
    EXPECT_EQ(collect_stops(image, 0, "needle", 0, 200, &file), in_memory);
    EXPECT_EQ(collect_stops(image, 0, "6E 65 65", 1, 200, &file), collect_stops(image, 0, "6E 65 65", 1, 200));

    for (const char* keys : {"", "y", "yy", "yyyyy"}) {
        std::vector<std::string> rows[2];
        for (int on_file = 0; on_file < 2; ++on_file) {
            machine_fresh();
            select_image(image, on_file ? &file : nullptr);
            drive_fail_sector(0, 254, ERR_CRC, false);
            drive_fail_sector(0, 1024, ERR_SECTOR_NOT_FOUND, false);
            machine_keys(keys);
            start_sector = 200;
            search_input = "needle";
            search_is_hex = 0;
            EXPECT_EQ(machine_run(run_scan), 3) << keys;
            for (int16_t row = 19; row < 25; ++row) rows[on_file].push_back(row_text(row));
            rows[on_file].push_back(std::to_string(cur_sector));
        }
        EXPECT_EQ(rows[1], rows[0]) << keys;
    }
}

// At a read failure the progress rows show what drawing them for every sector read would
// leave: the last sector read, or nothing when a match's question cleared them since.
TEST_F(Search, ProgressRowsAtAReadFailure)
{
    struct Case {
        uint16_t start;
        int match;  // a sector holding the text, or -1
        const char* row_22;
        const char* row_23;
    } cases[] = {
        {0, -1, "Searching Sector 1999 for:-", "absent"},
        {0, 1500, "Searching Sector 1999 for:-", "absent"},
        {0, 1998, "Searching Sector 1999 for:-", "absent"},
        {0, 1999, "", ""},
        {2000, -1, "", ""},  // nothing read yet
    };
    for (const Case& k : cases) {
        DiskImage disk = image;
        if (k.match >= 0) image_put(disk, static_cast<uint32_t>(k.match), 200, "ABSENT", 6);
        machine_fresh();
        machine_select_volume(disk);
        drive_fail_sector(0, 2000, ERR_CRC, false);
        machine_keys(k.match >= 0 ? "y" : "");
        start_sector = k.start;
        search_input = "absent";
        search_is_hex = 0;
        EXPECT_EQ(machine_run(run_scan), 3) << k.match;
        EXPECT_EQ(row_text(21), "Unable to read Sector 2000 Continue with search (y or n)") << k.match;
        EXPECT_EQ(row_text(22), k.row_22) << k.match;
        EXPECT_EQ(row_text(23), k.row_23) << k.match;
        EXPECT_EQ(cur_sector, 2000u) << k.match;
    }
}

// The volume is read many sectors a transfer: a whole 1.44 MB diskette in a few transfers
// of 64 KiB or more, from any sector.
TEST_F(Search, ReadsManySectorsATransfer)
{
    for (uint16_t start : {0, 100, 2800}) {
        machine_fresh();
        machine_select_volume(image);
        uint32_t reads = drive_read_calls(0);
        machine_keys("x");
        start_sector = start;
        search_input = "absent";
        search_is_hex = 0;
        EXPECT_EQ(machine_run(run_scan), -1) << start;
        uint32_t transfers = drive_read_calls(0) - reads;
        EXPECT_GE(transfers, 1u) << start;
        EXPECT_LE(transfers, (2880u - start) / 128 + 2) << start;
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

// On diskettes that mkfs.fat made and mcopy filled, the text search stops at every place
// grep reports for the same text: within a sector, across a sector edge inside a cluster,
// and across the edge of two clusters that lie one after the other.
TEST(SearchAgainstGrep, StopsAreGrepsOffsets)
{
    std::string missing;
    if (!have_tools({"mkfs.fat", "mcopy", "mmd", "grep"}, &missing))
        GTEST_SKIP() << missing << " is missing: install dosfstools, mtools and grep";
    struct Case {
        const char* kilobytes;  // 1440: clusters of 1 sector; 720: of 2 sectors
        unsigned cluster_bytes;
    } cases[] = {{"1440", 512}, {"720", 1024}};
    for (const Case& k : cases) {
        TempDir dir;
        std::string img = dir.file("disk.img");
        // Occurrences in every case, one across a sector edge, one across the edge of two
        // of the file's clusters, two in one sector.
        std::string first(3000, '.');
        first.replace(0, 6, "Needle");
        first.replace(300, 6, "NEEDLE");
        first.replace(509, 6, "needle");                      // from the file's first sector into its second
        first.replace(2 * k.cluster_bytes - 3, 6, "nEEdle");  // from its second cluster into its third
        first.replace(1530, 6, "nEeDlE");                     // ends on its third sector's last byte
        std::string second = "a needle in a haystack, another needle here\n";
        write_file_bytes(dir.file("first.txt"), std::vector<uint8_t>(first.begin(), first.end()));
        write_file_bytes(dir.file("second.txt"), std::vector<uint8_t>(second.begin(), second.end()));
        std::string q = "'" + img + "'";
        ASSERT_EQ(std::system(("mkfs.fat -C " + q + " " + k.kilobytes + " >/dev/null").c_str()), 0);
        ASSERT_EQ(std::system(("mmd -i " + q + " ::SUB && mcopy -i " + q + " '" + dir.file("first.txt") +
                               "' :: && mcopy -i " + q + " '" + dir.file("second.txt") + "' ::SUB/")
                                  .c_str()),
                  0);

        std::vector<unsigned long> found;
        std::string grep = command_output("grep -b -o -a -i needle " + q);
        unsigned long at;
        char rest[64];
        for (size_t line = 0; line < grep.size();) {
            size_t end = grep.find('\n', line);
            if (std::sscanf(grep.c_str() + line, "%lu:%63s", &at, rest) == 2) found.push_back(at);
            line = end == std::string::npos ? grep.size() : end + 1;
        }
        // The test's own occurrences are on the image, the file's clusters one after the other.
        ASSERT_EQ(found.size(), 7u) << k.kilobytes;
        EXPECT_EQ(found[0] % k.cluster_bytes, 0u) << k.kilobytes;
        EXPECT_NE(std::find(found.begin(), found.end(), found[0] + 2 * k.cluster_bytes - 3), found.end()) << k.kilobytes;

        std::vector<unsigned long> stopped;
        for (const Stop& s : collect_stops(image_from_file(img), 0, "needle", 0))
            stopped.push_back(static_cast<unsigned long>(s.sector) * 512 + s.offset);
        EXPECT_EQ(stopped, found) << k.kilobytes;
    }
}

}  // namespace
