// The one-line editor over key scripts: insertion, deletion, cursor moves, refused keys
// and the maximum length.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/shell.h"
#include "support/machine.h"

namespace {

char edit_buffer[64];
uint16_t edit_max;

void run_input_line() { input_line(edit_buffer, edit_max, 5, 10); }

struct EditCase {
    const char* start;
    uint16_t max_length;
    const char* keys;
    const char* result;
};

TEST(InputLine, EditsTheText)
{
    const EditCase cases[] = {
        {"123", 10, "4<Enter>", "4123"},                        // cursor starts on a default's first character
        {"123", 10, "4<End><BS><BS>9<Enter>", "419"},
        {"", 1, "ab<Enter>", "a"},                              // the drive letter: a second one is dropped
        {"", 1, "a<BS>b<Enter>", "b"},
        {"ab", 10, "<Esc><Tab><x80><xFF><x7F><x01><Enter>", "ab"},  // refused keys
        {"", 5, "<Enter>", ""},
        {"ab", 10, "<End><Del>x<Enter>", "abx"},                // Del at the end does nothing
        {"ab", 10, "<BS>x<Enter>", "xab"},                      // Backspace at 0 does nothing
        {"ab", 10, "<Left>x<Enter>", "xab"},
        {"ab", 10, "<End><Right>x<Enter>", "abx"},
        {"abc", 10, "<Right><Del><Enter>", "ac"},
        {"abc", 10, "<End><Left><BS><Enter>", "ac"},
        {"abc", 10, "<Right><Right><Home>x<Enter>", "xabc"},
        {"ab", 10, "<x00><x0D><F1><Up>z<Enter>", "zab"},       // an extended key never ends the editing
        {"abcdef", 3, "x<Del><Del><Del>x<Enter>", "def"},       // too long: shortened, still full
        {"abcdef", 3, "<Del><Del><Del><Del>x<Enter>", "xef"},
    };
    for (const EditCase& c : cases) {
        machine_fresh();
        std::strcpy(edit_buffer, c.start);
        edit_max = c.max_length;
        machine_keys(c.keys);
        EXPECT_EQ(machine_run(run_input_line), -1) << c.keys;
        EXPECT_STREQ(edit_buffer, c.result) << c.start << " + " << c.keys;
        EXPECT_EQ(keys_remaining(), 0u) << c.keys;
    }
}

LineExit edit_exit;
void run_input_line_or_leave() { edit_exit = input_line_or_leave(edit_buffer, edit_max, 5, 10); }

// The drive prompt's variant: F1 and Esc end it with the text as it stands; every other key
// edits as in input_line.
TEST(InputLine, VariantThatLeavesOnF1AndEsc)
{
    struct Case {
        const char* start;
        const char* keys;
        LineExit exit;
        const char* result;
    } cases[] = {
        {"", "a<F1>", LineExit::help, "a"},
        {"", "abc<Esc>", LineExit::escape, "ab"},  // c is past the length of 2
        {"xy", "<End><BS><F1>", LineExit::help, "x"},
        {"xy", "<Right><Del>z<Enter>", LineExit::enter, "xz"},
        {"", "<F2><Up><Tab>q<Enter>", LineExit::enter, "q"},  // other keys as in input_line
    };
    for (const auto& c : cases) {
        machine_fresh();
        std::strcpy(edit_buffer, c.start);
        edit_max = 2;
        machine_keys(c.keys);
        EXPECT_EQ(machine_run(run_input_line_or_leave), -1) << c.keys;
        EXPECT_EQ(edit_exit, c.exit) << c.keys;
        EXPECT_STREQ(edit_buffer, c.result) << c.keys;
        EXPECT_EQ(keys_remaining(), 0u) << c.keys;
    }
}

TEST(InputLine, EchoWipesTheDeletedCharacterAndPlacesTheCursor)
{
    machine_fresh();
    std::strcpy(edit_buffer, "abc");
    edit_max = 10;
    machine_keys("<Right><Del>");  // the script ends while the editor waits for the next key
    EXPECT_EQ(machine_run(run_input_line), 3);
    EXPECT_EQ(screen_text(5, 10, 4), "ac  ");
    EXPECT_EQ(visible_cursor_row(), 5);
    EXPECT_EQ(visible_cursor_col(), 11);
}

}  // namespace
