// The calculator window: its arithmetic and key rules as seen on the values line, and the
// exact restore of the cells it covered.
#include <gtest/gtest.h>

#include <string>

#include "calc/calc.h"
#include "shell/shell.h"
#include "state/globals.h"
#include "support/machine.h"

namespace {

void run_menu_calculator() { run_calculator("HEX/DECIMAL CALCULATOR", 19, 18, 24, 64); }

std::string trimmed(int16_t row, int16_t col, int16_t length)
{
    std::string s = screen_text(row, col, length);
    size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

class Calculator : public ::testing::Test {
protected:
    void SetUp() override { machine_fresh(); }
};

// Each script stops without Esc: the run ends (status 3) while the window waits for the
// next key, with the values line showing the state after the last key.
TEST_F(Calculator, ValuesLineAfterKeys)
{
    struct Case {
        const char* keys;
        const char* hex_value;
        const char* hex_remainder;
        const char* dec_value;
        const char* dec_remainder;
    } cases[] = {
        {"", "00000000", "00000000", "+0", "+0"},
        {"1F", "0000001F", "00000000", "+31", "+0"},
        {"1f", "0000001F", "00000000", "+31", "+0"},
        {"<Right>255", "000000FF", "00000000", "+255", "+0"},
        {"FFFFFFFF", "FFFFFFFF", "00000000", "-1", "+0"},
        {"123456789", "23456789", "00000000", "+591751049", "+0"},  // digit entry wraps
        {"7FFFFFFF+1=", "80000000", "00000000", "-2147483648", "+0"},
        {"7/2=", "00000003", "00000001", "+3", "+1"},
        {"0-7=/2=", "FFFFFFFD", "FFFFFFFF", "-3", "-1"},
        {"2+3*4=", "00000014", "00000000", "+20", "+0"},
        {"2+3*4<Enter>", "00000014", "00000000", "+20", "+0"},
        {"5+=", "00000005", "00000000", "+5", "+0"},
        {"5+3=1", "00000081", "00000000", "+129", "+0"},
        {"5+3", "00000003", "00000000", "+3", "+0"},
        {"5+", "00000005", "00000000", "+5", "+0"},  // the operand stays on show
        {"<Right>1A2", "0000000C", "00000000", "+12", "+0"},
        {"<Right>7+C", "00000000", "00000000", "+0", "+0"},  // a letter clears, adds nothing
        {"7+<Right>", "00000000", "00000000", "+0", "+0"},
        {"7+<Right>5=", "0000000C", "00000000", "+12", "+0"},
        {"7/2=<Space>", "00000000", "00000000", "+0", "+0"},
        {"7+<Space>1=", "00000001", "00000000", "+1", "+0"},  // Space drops the pending add
        {"7<Up><F1>", "00000007", "00000000", "+7", "+0"},
        {"7/2=+", "00000003", "00000001", "+3", "+1"},  // the remainder stays on show
        {"7/2=+5", "00000005", "00000000", "+5", "+0"},  // until a key clears the display
        {"7/0=", "00000000", "00000000", "+0", "+0"},   // division by zero
        {"7/0=<Space>3+4=", "00000007", "00000000", "+7", "+0"},
        {"80000000/FFFFFFFF=", "80000000", "00000000", "-2147483648", "+0"},
        {"80000000*2=", "00000000", "00000000", "+0", "+0"},
        {"0-77359400=/59682F00=", "FFFFFFFF", "E2329B00", "-1", "-500000000"},
    };
    for (const Case& k : cases) {
        machine_fresh();
        machine_keys(k.keys);
        EXPECT_EQ(machine_run(run_menu_calculator), 3) << k.keys;
        EXPECT_EQ(screen_text(21, 20, 8), k.hex_value) << k.keys;
        EXPECT_EQ(screen_text(21, 31, 8), k.hex_remainder) << k.keys;
        EXPECT_EQ(trimmed(21, 40, 11), k.dec_value) << k.keys;
        EXPECT_EQ(trimmed(21, 51, 12), k.dec_remainder) << k.keys;
        EXPECT_EQ(char_at(21, 63), ' ') << k.keys;
        EXPECT_EQ(char_at(21, 64), 0xBA) << k.keys;  // the right edge of the box stays
    }
}

TEST_F(Calculator, WindowLayout)
{
    machine_keys("");
    machine_run(run_menu_calculator);
    EXPECT_EQ(char_at(19, 18), 0xC9);
    EXPECT_EQ(char_at(24, 64), 0xBC);
    struct Line {
        int16_t row, col;
        std::string text;
    } lines[] = {
        {19, 30, "HEX/DECIMAL CALCULATOR"},
        {20, 19, "   HEX     REMAINDER  DECIMAL   REMAINDER"},
        {21, 19, " 00000000   00000000          +0          +0 "},
        {22, 19, "\x1A\x1B For Hex/Dec. Space Clears. Esc to Exit"},
        {23, 19, "Use + - * / Enter or = 0-9 Dec 0-9 A-F Hex"},
    };
    for (const Line& l : lines)
        EXPECT_EQ(screen_text(l.row, l.col, static_cast<int16_t>(l.text.size())), l.text) << l.row;
    EXPECT_EQ(attr_at(23, 40), attr_normal);
    EXPECT_EQ(attr_at(24, 17), 0x07);  // outside the window untouched
}

// The active field is shown inverted while a key is awaited: the hex field covers both hex
// numbers (columns 20-38), the decimal field both decimal ones (40-62).
TEST_F(Calculator, ActiveFieldIsInverted)
{
    struct Case {
        const char* keys;
        int16_t first, last;
    } cases[] = {{"", 20, 38}, {"<Right>", 40, 62}, {"<Left><Left>", 20, 38}};
    for (const Case& k : cases) {
        machine_fresh();
        machine_keys(k.keys);
        EXPECT_EQ(machine_run(run_menu_calculator), 3);
        uint8_t inverted = cell_attr(invert_cell(make_cell(' ', attr_normal)));
        for (int16_t c = 19; c <= 63; ++c)
            EXPECT_EQ(attr_at(21, c), c >= k.first && c <= k.last ? inverted : attr_normal) << k.keys << " column " << c;
    }
}

TEST_F(Calculator, EscRestoresEveryCoveredCell)
{
    for (int16_t r = 0; r < SCREEN_ROWS; ++r)
        for (int16_t c = 0; c < SCREEN_COLS; ++c)
            cell_write(r, c, make_cell(static_cast<uint8_t>(r * 7 + c), static_cast<uint8_t>(r * 3 + c * 5)));
    Cell before[SCREEN_ROWS][SCREEN_COLS];
    for (int16_t r = 0; r < SCREEN_ROWS; ++r)
        for (int16_t c = 0; c < SCREEN_COLS; ++c) before[r][c] = cell_read(r, c);
    machine_keys("12+3<Right><Esc>");
    EXPECT_EQ(machine_run(run_menu_calculator), -1);
    for (int16_t r = 0; r < SCREEN_ROWS; ++r)
        for (int16_t c = 0; c < SCREEN_COLS; ++c) ASSERT_EQ(cell_read(r, c), before[r][c]) << r << "," << c;
}

}  // namespace
