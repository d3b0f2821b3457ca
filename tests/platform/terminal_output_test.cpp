// The terminal view's bytes for chosen terminal types, against the sequences the terminal's
// own terminfo entry gives: a colour only where it changes, only the changed cells, a short
// gap sent again rather than a move, a blank run erased, bold and reverse without colours,
// the line-drawing set, and the bottom right cell of a terminal that scrolls when it is
// written.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/terminal_output.h"
#include "support/machine.h"

// After the program's own headers: term.h defines every capability name as a macro.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace {

std::string* captured;

int capture_byte(int c)
{
    captured->push_back(static_cast<char>(c));
    return c;
}

// A capability of the open terminal as tputs gives it; "" when the terminal has none.
std::string cap(const char* name)
{
    const char* s = tigetstr(name);
    std::string out;
    if (!s || s == reinterpret_cast<const char*>(-1)) return out;
    captured = &out;
    tputs(s, 1, capture_byte);
    return out;
}

std::string cap(const char* name, int first, int second = 0)
{
    const char* s = tigetstr(name);
    std::string out;
    if (!s || s == reinterpret_cast<const char*>(-1)) return out;
    captured = &out;
    tputs(tiparm(s, first, second), 1, capture_byte);
    return out;
}

// A terminal of the given type, 80 x 25, opened by ncurses on files; the view's bytes go to
// a file of their own.
class TerminalBytes : public ::testing::Test {
protected:
    void open_terminal(const char* term, int16_t colours, bool utf8)
    {
        setenv("LINES", "25", 1);
        setenv("COLUMNS", "80", 1);
        ncurses_out = std::fopen("/dev/null", "w");
        ncurses_in = std::fopen("/dev/null", "r");
        screen = newterm(term, ncurses_out, ncurses_in);
        ASSERT_NE(screen, nullptr) << "no terminfo entry for " << term << " (apt-get install ncurses-base ncurses-term)";
        fd = ::open(dir.file("bytes").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        output_open(fd, colours, utf8);
        output_screen_cleared();
        for (Cell& c : cells) c = make_cell(' ', colours == 16 ? 0x0F : 0x07);
    }
    void TearDown() override
    {
        if (screen) {
            endwin();
            delscreen(screen);
        }
        if (ncurses_out) std::fclose(ncurses_out);
        if (ncurses_in) std::fclose(ncurses_in);
        if (fd >= 0) ::close(fd);
        unsetenv("LINES");
        unsetenv("COLUMNS");
    }
    // The bytes of one frame of the cells as they now stand.
    std::string frame()
    {
        off_t before = lseek(fd, 0, SEEK_CUR);
        output_cells(cells);
        output_flush();
        off_t after = lseek(fd, 0, SEEK_CUR);
        std::string bytes(static_cast<size_t>(after - before), '\0');
        if (pread(fd, bytes.data(), bytes.size(), before) != static_cast<ssize_t>(bytes.size())) bytes = "?";
        return bytes;
    }
    void put(int row, int col, const char* text, uint8_t attr)
    {
        for (int i = 0; text[i]; ++i) cells[row * SCREEN_COLS + col + i] = make_cell(static_cast<uint8_t>(text[i]), attr);
    }

    TempDir dir;
    int fd = -1;
    FILE* ncurses_out = nullptr;
    FILE* ncurses_in = nullptr;
    SCREEN* screen = nullptr;
    Cell cells[SCREEN_ROWS * SCREEN_COLS];
};

TEST_F(TerminalBytes, SixteenColoursSendEachColourOnlyWhenItChanges)
{
    open_terminal("xterm-256color", 16, true);
    // Hex bytes in light green (0Ah) and light red (0Ch) on black, as a view row shows them.
    put(3, 8, "00", 0x0A);
    put(3, 10, "11", 0x0C);
    put(3, 12, "22", 0x0A);
    put(3, 14, "33", 0x0C);
    std::string green = cap("setaf", 10), red = cap("setaf", 9), black = cap("setab", 0);
    EXPECT_EQ(frame(), cap("cup", 3, 8) + cap("sgr0") + green + black + "00" + red + "11" + green + "22" + red + "33");

    // Only what changed: a cell in the colours already set needs its move (along the row, the
    // shorter hpa) and its character.
    put(3, 15, "4", 0x0C);
    EXPECT_EQ(frame(), cap("hpa", 15) + "4");
    // A gap of one unchanged cell in the same colours is sent again, being shorter than a move.
    put(3, 8, "5", 0x0A);
    put(3, 10, "6", 0x0C);
    EXPECT_EQ(frame(), cap("hpa", 8) + green + "5" + "0" + red + "6");
    // Nothing changed, nothing sent.
    EXPECT_EQ(frame(), "");
    // A blue background: the background goes out once, the foreground where it changes.
    put(5, 0, "AB", 0x1F);
    put(5, 2, "C", 0x1E);
    EXPECT_EQ(frame(), cap("cup", 5, 0) + cap("setaf", 15) + cap("setab", 4) + "AB" + cap("setaf", 11) + "C");
}

TEST_F(TerminalBytes, ALongBlankRunIsErasedOnABackgroundErasingTerminal)
{
    open_terminal("xterm-256color", 16, true);
    for (int c = 0; c < SCREEN_COLS; ++c) cells[6 * SCREEN_COLS + c] = make_cell(' ', 0x1F);
    put(6, 40, "X", 0x1F);
    std::string blue = cap("setaf", 15) + cap("setab", 4);
    EXPECT_EQ(frame(), cap("cup", 6, 0) + cap("sgr0") + blue + cap("ech", 40) + cap("hpa", 40) + "X" + cap("ech", 39));
    // Two blanks are written, not erased.
    put(6, 10, "  ", 0x17);
    EXPECT_EQ(frame(), cap("hpa", 10) + cap("setaf", 7) + "  ");
}

TEST_F(TerminalBytes, EightColoursShowBrightAsBoldAndTurnItOffWithSgr0)
{
    open_terminal("screen", 8, true);
    put(0, 0, "Y", 0x0E);  // yellow: bold brown
    put(0, 1, "b", 0x06);  // brown
    put(0, 2, "c", 0x06);
    std::string brown = cap("setaf", 3), black = cap("setab", 0);
    EXPECT_EQ(frame(), cap("cup", 0, 0) + cap("sgr0") + cap("bold") + brown + black + "Y" + cap("sgr0") + brown + black + "bc");
}

TEST_F(TerminalBytes, WithoutColoursBrightIsBoldAndABackgroundIsReverse)
{
    open_terminal("vt100", 0, true);
    put(2, 0, "A", 0x0F);
    put(2, 1, "B", 0x07);
    put(2, 2, "C", 0x70);
    put(2, 3, "D", 0x1F);
    EXPECT_EQ(frame(), cap("cup", 2, 0) + cap("sgr0") + cap("bold") + "A" + cap("sgr0") + "B" + cap("rev") + "C" + cap("bold") + "D");
}

TEST_F(TerminalBytes, ALocaleWithoutUnicodeDrawsFramesFromTheLineDrawingSet)
{
    open_terminal("vt100", 0, false);
    cells[0] = make_cell(0xDA, 0x07);  // upper left corner
    cells[1] = make_cell(0xC4, 0x07);  // horizontal line
    cells[2] = make_cell('A', 0x07);
    cells[3] = make_cell(0xAB, 0x07);  // one half: the nearest ASCII
    std::string smacs = cap("smacs"), rmacs = cap("rmacs");
    ASSERT_FALSE(smacs.empty());
    EXPECT_EQ(frame(), cap("cup", 0, 0) + rmacs + cap("sgr0") + smacs + "lq" + rmacs + "A/");
}

TEST_F(TerminalBytes, TheBottomRightCellOfAScrollingTerminalIsPushedIntoPlace)
{
    // ansi: automatic margins without the newline glitch, no way to turn them off, ich.
    open_terminal("ansi", 8, true);
    put(24, 78, "yz", 0x07);
    std::string white = cap("setaf", 7) + cap("setab", 0);
    EXPECT_EQ(frame(), cap("cup", 24, 78) + cap("sgr0") + white + "y" + cap("hpa", 78) + "z" + cap("hpa", 78) +
                           cap("ich", 1) + "y");
}

}  // namespace
