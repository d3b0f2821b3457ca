// The program in a real terminal (a tmux pane) under the environment it is given: a TERM
// that cannot show a full screen ends it with one line before anything is drawn; a locale
// that is not UTF-8 gets only ASCII and the terminal's own line-drawing set; NO_COLOR set
// and not empty chooses monochrome, an empty one counts as unset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/machine.h"
#include "terminal/tmux_session.h"

namespace {

class TerminalType : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
    }
    TempDir dir;
    TmuxSession tmux;
};

// The program run in run_dir after the shell words in environment (standard error to the
// file err there), between two `stty -a`, its status written to the file status.
std::string program_in(const TempDir& run_dir, const std::string& environment)
{
    return "cd " + shell_quote(run_dir.path) + "; stty -a > before; " + environment + " " + shell_quote(KORVALD_BINARY) +
           " 2> err; echo $? > status; stty -a > after";
}

bool all_ascii(const std::string& s)
{
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

TEST_F(TerminalType, TermThatCannotShowTheScreenGetsOneLine)
{
    struct Case {
        const char* name;
        const char* environment;
        const char* shown;
    } cases[] = {
        {"dumb", "TERM=dumb", "TERM=dumb"},
        {"unknown", "TERM=no-such-terminal", "TERM=no-such-terminal"},
        {"unset", "env -u TERM", "TERM not set"},
        {"empty", "TERM=", "TERM not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir run_dir;
        TmuxSession pane;
        ASSERT_TRUE(pane.start(std::string("term-") + c.name, program_in(run_dir, c.environment)));
        ASSERT_GE(pane.wait_exit(), 0) << pane.screen();
        EXPECT_EQ(std::atoi(read_text_file(run_dir.file("status")).c_str()), 2);
        EXPECT_EQ(read_text_file(run_dir.file("err")),
                  std::string("korvald: this terminal (") + c.shown +
                      ") cannot show a full screen; use a terminal such as xterm, or --keys for scripts\n");
        std::string shown = pane.screen(true);
        shown = shown.substr(0, shown.find("Pane is dead"));  // tmux's own line once the program has ended
        EXPECT_EQ(shown.find_first_not_of("\n"), std::string::npos) << "drawn: " << shown;
        EXPECT_EQ(read_text_file(run_dir.file("after")), read_text_file(run_dir.file("before")));
    }
}

TEST_F(TerminalType, LocaleWithoutUtf8GetsTheLineDrawingSet)
{
    for (const char* locale : {"LANG=C LC_ALL=C", "LANG=C.UTF-8 LC_ALL=POSIX"}) {
        SCOPED_TRACE(locale);
        TempDir run_dir;
        TmuxSession pane;
        ASSERT_TRUE(pane.start("locale", program_in(run_dir, locale)));
        ASSERT_TRUE(pane.wait_for("Enter Drive Letter")) << pane.screen();
        std::string text = pane.screen();
        EXPECT_TRUE(all_ascii(text)) << text;
        // The frames are the terminal's line characters: shifted out, 'l' 'q' 'k' 'x' are corners and lines.
        EXPECT_EQ(pane.row(0), "l" + std::string(78, 'q') + "k");
        EXPECT_NE(pane.screen(true).find("\016lqqqq"), std::string::npos) << pane.screen(true);
        EXPECT_NE(text.find("KORVALD"), std::string::npos);
        pane.type("A");
        pane.keys("Enter");
        ASSERT_TRUE(pane.wait_for("Press any key to continue")) << pane.screen();
        pane.keys("Space");
        ASSERT_TRUE(pane.wait_for("Move Select Bar. Enter to Select.")) << pane.screen();
        EXPECT_TRUE(all_ascii(pane.screen())) << pane.screen();
        pane.keys("Escape");
        ASSERT_TRUE(pane.wait_for("Exit Yes or No (y or n)")) << pane.screen();
        pane.type("y");
        ASSERT_GE(pane.wait_exit(), 0) << pane.screen();
        EXPECT_EQ(std::atoi(read_text_file(run_dir.file("status")).c_str()), 0);
        EXPECT_EQ(read_text_file(run_dir.file("after")), read_text_file(run_dir.file("before")));
    }
}

// The code page 437 glyphs beside the frames: arrows from the line-drawing set, the others
// as the nearest ASCII (the probe draws arrows 18h-1Bh, one-half, pound and 00h).
TEST_F(TerminalType, OtherGlyphsAsTheNearestAscii)
{
    std::string command = "LANG=C LC_ALL=C KORVALD_TERMINAL_PROBE=" + shell_quote(dir.file("keys")) + " " +
                          shell_quote(KORVALD_BINARY_TESTS);
    ASSERT_TRUE(tmux.start("glyphs", command));
    ASSERT_TRUE(tmux.wait_for("READY")) << tmux.screen();
    EXPECT_EQ(tmux.row(6), "GLYPHS -.+, /}      END");  // the shifted-out arrows and pound of this terminal
    EXPECT_NE(tmux.screen(true).find("GLYPHS \016-.+,\017 /\016}\017"), std::string::npos) << tmux.screen(true);
    tmux.type("q");
    EXPECT_EQ(tmux.wait_exit(), 0);
}

TEST_F(TerminalType, NoColorCountsOnlyWhenNotEmpty)
{
    struct Case {
        const char* environment;
        bool colour;
    } cases[] = {{"NO_COLOR=", true}, {"NO_COLOR=1", false}, {"env -u NO_COLOR", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        TempDir run_dir;
        TmuxSession pane;
        ASSERT_TRUE(pane.start("nocolor", program_in(run_dir, c.environment)));
        ASSERT_TRUE(pane.wait_for("Enter Drive Letter")) << pane.screen();
        // The title's frame: bright white on blue in colour, bright on black in monochrome.
        std::string shown = pane.screen(true);
        EXPECT_EQ(shown.find("\033[44m") != std::string::npos, c.colour) << shown;
    }
}

}  // namespace
