// The cell screen: put_char's rules, clearing, boxes, rectangles, the cursor counter and
// the 16-bit meaning of the printf conversions.
#include <gtest/gtest.h>

#include "platform/console.h"
#include "support/machine.h"

namespace {

class Console : public ::testing::Test {
protected:
    void SetUp() override { machine_fresh(); }
};

TEST_F(Console, WritingTheLastCellScrollsTheScreen)
{
    cursor_move(0, 0);
    put_char('T');
    set_attribute(0x1E);
    cursor_move(24, 79);
    put_char('Z');
    EXPECT_EQ(cursor_row(), 24);
    EXPECT_EQ(cursor_col(), 0);
    EXPECT_EQ(char_at(23, 79), 'Z');      // moved up with the scroll
    EXPECT_EQ(attr_at(24, 0), 0x1E);      // new row blank in the current attribute
    EXPECT_EQ(char_at(24, 0), ' ');
    EXPECT_NE(char_at(0, 0), 'T');        // row 0 scrolled away
}

TEST_F(Console, ControlCharacters)
{
    struct Case {
        int16_t col;
        uint8_t c;
        int16_t row_after, col_after;
    } cases[] = {
        {0, 0x08, 5, 0}, {3, 0x08, 5, 2}, {0, 0x09, 5, 8}, {8, 0x09, 5, 16}, {75, 0x09, 5, 79},
        {79, 0x09, 5, 79}, {40, 0x0D, 5, 0}, {40, 0x0A, 6, 0}, {40, 0x0B, 6, 0}, {40, 0x0C, 6, 0},
        {40, 0x07, 5, 40}, {40, 0x7F, 5, 40}, {79, 'x', 6, 0},
    };
    for (const Case& k : cases) {
        cursor_move(5, k.col);
        cell_write(5, k.col, make_cell('.', 0x07));
        put_char(k.c);
        EXPECT_EQ(cursor_row(), k.row_after) << int(k.c) << " at " << k.col;
        EXPECT_EQ(cursor_col(), k.col_after) << int(k.c) << " at " << k.col;
        if (k.c == 0x07 || k.c == 0x7F) {
            EXPECT_EQ(char_at(5, k.col), '.');
        }
    }
    cursor_move(2, 2);
    put_char(0x01);  // 00h-06h and 0Eh-1Fh are written as characters
    put_char(0x1B);
    EXPECT_EQ(char_at(2, 2), 0x01);
    EXPECT_EQ(char_at(2, 3), 0x1B);
}

TEST_F(Console, ClearToEndOfLineAndScreen)
{
    fill_box(make_cell('#', 0x07), 0, 0, 24, 79);
    set_attribute(0x4F);
    cursor_move(10, 70);
    clear_to_eol();
    EXPECT_EQ(char_at(10, 69), '#');
    EXPECT_EQ(char_at(10, 70), ' ');
    EXPECT_EQ(attr_at(10, 79), 0x4F);
    EXPECT_EQ(char_at(11, 0), '#');
    cursor_move(20, 5);
    clear_to_eos();
    EXPECT_EQ(char_at(20, 4), '#');
    EXPECT_EQ(char_at(20, 5), ' ');
    EXPECT_EQ(attr_at(24, 79), 0x4F);
    EXPECT_EQ(cursor_row(), 20);
    EXPECT_EQ(cursor_col(), 5);
}

TEST_F(Console, BoxStyles)
{
    draw_box(0, 0x1F, 2, 3, 6, 10);
    draw_box(1, 0x0E, 10, 10, 12, 12);
    const uint8_t expect[][3] = {{2, 3, 0xC9}, {2, 10, 0xBB}, {6, 3, 0xC8}, {6, 10, 0xBC}, {4, 3, 0xBA}, {2, 5, 0xCD},
                                 {10, 10, 0xDA}, {10, 12, 0xBF}, {12, 10, 0xC0}, {12, 12, 0xD9}, {11, 12, 0xB3},
                                 {12, 11, 0xC4}};
    for (auto& e : expect) EXPECT_EQ(char_at(e[0], e[1]), e[2]) << int(e[0]) << "," << int(e[1]);
    EXPECT_EQ(attr_at(2, 3), 0x1F);
    EXPECT_EQ(char_at(4, 5), ' ');  // inside untouched
    EXPECT_EQ(attr_at(4, 5), 0x07);
}

TEST_F(Console, SaveAndRestoreRectangle)
{
    for (int16_t r = 0; r < 25; ++r)
        for (int16_t c = 0; c < 80; ++c) cell_write(r, c, make_cell(static_cast<uint8_t>(r * 80 + c), static_cast<uint8_t>(c)));
    Cell saved[3 * 4];
    save_rect(saved, 5, 6, 7, 9);
    fill_box(make_cell('x', 0x70), 0, 0, 24, 79);
    restore_rect(saved, 5, 6, 7, 9);
    for (int16_t r = 5; r <= 7; ++r)
        for (int16_t c = 6; c <= 9; ++c) EXPECT_EQ(cell_read(r, c), make_cell(static_cast<uint8_t>(r * 80 + c), static_cast<uint8_t>(c)));
    EXPECT_EQ(char_at(4, 6), 'x');
    EXPECT_EQ(char_at(5, 10), 'x');
}

TEST_F(Console, RectanglesPastTheEdgesSaveZerosAndRestoreOnlyWhatIsOnTheScreen)
{
    auto pattern = [](int16_t r, int16_t c) {
        return make_cell(static_cast<uint8_t>(r * 80 + c), static_cast<uint8_t>(c));
    };
    for (int16_t r = 0; r < 25; ++r)
        for (int16_t c = 0; c < 80; ++c) cell_write(r, c, pattern(r, c));
    // Rows -1 .. 1 and columns 77 .. 82 (six a row): the top row and the last three columns
    // are off the screen.
    Cell saved[3 * 6];
    save_rect(saved, -1, 77, 1, 82);
    for (int16_t c = 0; c < 6; ++c) EXPECT_EQ(saved[c], 0) << c;
    for (int16_t r = 0; r <= 1; ++r)
        for (int16_t c = 77; c <= 82; ++c)
            EXPECT_EQ(saved[(r + 1) * 6 + (c - 77)], c < 80 ? pattern(r, c) : 0) << r << " " << c;
    fill_box(make_cell('x', 0x70), 0, 0, 24, 79);
    restore_rect(saved, -1, 77, 1, 82);
    for (int16_t r = 0; r <= 1; ++r)
        for (int16_t c = 77; c <= 79; ++c) EXPECT_EQ(cell_read(r, c), pattern(r, c));
    EXPECT_EQ(char_at(2, 77), 'x');
    EXPECT_EQ(char_at(1, 76), 'x');
    // Columns left of the screen, as -3 .. 1: only 0 and 1 are there.
    Cell left[5];
    save_rect(left, 4, -3, 4, 1);
    EXPECT_EQ(left[0], 0);
    EXPECT_EQ(left[3], cell_read(4, 0));
    EXPECT_EQ(left[4], cell_read(4, 1));
}

TEST_F(Console, CursorHideAndShowNest)
{
    EXPECT_TRUE(cursor_visible());
    cursor_hide();
    cursor_hide();
    cursor_show();
    EXPECT_FALSE(cursor_visible());
    cursor_show();
    EXPECT_TRUE(cursor_visible());
}

TEST_F(Console, PrintfConversionsAre16Bit)
{
    struct Case {
        const char* format;
        int value;
        const char* shown;
    } cases[] = {
        {"%d", 0xFFFF, "-1"}, {"%i", 0xFFFF, "-1"}, {"%u", 0xFFFF, "65535"}, {"%u", 0x10005, "5"},
        {"%04X", 0xABC, "0ABC"}, {"%02X", 0x10005, "05"},
    };
    for (const Case& k : cases) {
        machine_fresh();
        cursor_move(0, 0);
        con_print(k.format, k.value);
        EXPECT_EQ(row_text(0), k.shown) << k.format;
    }
    cursor_move(1, 0);
    con_print("%lu %li %08lX", 4000000000UL, -70000L, 0xFFFFFFFFUL);
    EXPECT_EQ(row_text(1), "4000000000 -70000 FFFFFFFF");
    // The long forms take the whole long: byte totals of a large volume pass 32 bits.
    cursor_move(1, 0);
    clear_to_eol();
    con_print("%lu %li %lX", 5000000000UL, -5000000000L, 0x123456789UL);
    EXPECT_EQ(row_text(1), "5000000000 -5000000000 123456789");
    cursor_move(2, 0);
    con_print("%c%s", 0x18, "\xAB");
    EXPECT_EQ(char_at(2, 0), 0x18);
    EXPECT_EQ(row_text(2), "\xE2\x86\x91\xC2\xBD");  // up arrow, one half
}

// Every byte as the views print it: the cells put_hex_byte leaves are those of "%02X", and
// the cursor moves on the same two columns (across the row's end too).
TEST_F(Console, HexBytesAreTheFormattedOnes)
{
    for (int value = 0; value < 256; ++value) {
        for (int16_t col : {int16_t(10), int16_t(79)}) {
            cursor_move(3, col);
            con_print("%02X", static_cast<unsigned>(value));
            std::string printed = row_text(3) + row_text(4);
            int16_t row_after = cursor_row(), col_after = cursor_col();
            cursor_move(3, 0);
            clear_to_eos();
            cursor_move(3, col);
            put_hex_byte(static_cast<uint8_t>(value));
            EXPECT_EQ(row_text(3) + row_text(4), printed) << value;
            EXPECT_EQ(cursor_row(), row_after);
            EXPECT_EQ(cursor_col(), col_after);
            cursor_move(3, 0);
            clear_to_eos();
        }
    }
}

TEST_F(Console, ScrollWindowWithZeroLinesBlanks)
{
    fill_box(make_cell('#', 0x07), 0, 0, 24, 79);
    scroll_window(0, 3, 4, 5, 6, 0x5A);
    EXPECT_EQ(cell_read(3, 4), make_cell(' ', 0x5A));
    EXPECT_EQ(cell_read(5, 6), make_cell(' ', 0x5A));
    EXPECT_EQ(char_at(5, 7), '#');
}

}  // namespace

namespace {

TEST(ConsoleFormat, StarWidthAndPrecisionTakeTheirArguments)
{
    machine_fresh();
    cursor_move(0, 0);
    con_print("[%*d][%.*s][%-*s]%u", 5, 0xFFFF, 3, "abcdef", 4, "x", 7);
    EXPECT_EQ(row_text(0), "[   -1][abc][x   ]7");
}

}  // namespace

// The reverse of the code page: the lowest character 01h-FFh that shows a code point (the
// blank for U+0020), as a scan of the whole table finds it, for every code point of the
// Basic Multilingual Plane and some past it; -1 where none does.
TEST(CodePage437, EveryCodePointMapsBackToTheLowestCharacterShowingIt)
{
    auto by_scan = [](uint32_t cp) {
        if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
        for (int i = 1; i < 256; ++i)
            if (cp437_to_unicode(static_cast<uint8_t>(i)) == cp && i != 0x20) return i;
        return -1;
    };
    for (uint32_t cp = 0; cp <= 0x10000; ++cp) ASSERT_EQ(cp437_from_unicode(cp), by_scan(cp)) << std::hex << cp;
    for (uint32_t cp : {0x1F600u, 0x10FFFFu, 0x12302u, 0xFFFFFFFFu}) EXPECT_EQ(cp437_from_unicode(cp), -1) << std::hex << cp;
    EXPECT_EQ(cp437_from_unicode(0x2302), 0x7F);
    EXPECT_EQ(cp437_from_unicode(0x00C7), 0x80);
    EXPECT_EQ(cp437_from_unicode(0x263A), 0x01);
    EXPECT_EQ(cp437_from_unicode(0x00A0), 0xFF);
}
