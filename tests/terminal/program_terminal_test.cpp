// The whole program in a real terminal (a tmux pane, 80 x 25): the title's growing frames as
// line-drawing glyphs, the terminal's keys reaching the drive-letter editor and the menu as
// DOS key codes, the help screen, the cluster map, and the exit question and Esc at the title
// giving the shell its terminal back as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/machine.h"
#include "terminal/tmux_session.h"

namespace {

const char TITLE_PROMPT[] = "Enter Drive Letter";
const char REPORT_DONE[] = "Press any key to continue";
const char MENU_HINTS[] = "Move Select Bar. Enter to Select.";

class ProgramTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
        std::string program = shell_quote(KORVALD_BINARY);
        std::string command = "cd " + shell_quote(dir.path) + "; stty -a > before; " + program +
                              "; echo $? > status; stty -a > after";
        ASSERT_TRUE(tmux.start(::testing::UnitTest::GetInstance()->current_test_info()->name(), command));
        ASSERT_TRUE(tmux.wait_for(TITLE_PROMPT)) << tmux.screen();
    }
    // From the title to the menu on the demonstration diskette.
    void open_demo_drive()
    {
        tmux.type("A");
        tmux.keys("Enter");
        ASSERT_TRUE(tmux.wait_for(REPORT_DONE)) << tmux.screen();
        tmux.keys("Space");
        ASSERT_TRUE(tmux.wait_for(MENU_HINTS)) << tmux.screen();
    }
    // The program has ended with status 0 and the shell has its terminal settings back.
    void expect_ended_with_the_terminal_back()
    {
        ASSERT_GE(tmux.wait_exit(), 0) << tmux.screen();
        EXPECT_EQ(std::atoi(read_text_file(dir.file("status")).c_str()), 0);
        std::string before = read_text_file(dir.file("before"));
        EXPECT_NE(before.find("icanon"), std::string::npos) << before;
        EXPECT_EQ(read_text_file(dir.file("after")), before);
    }
    // The two columns at the drive letter's field (16, 47) and after it.
    std::string letter_field()
    {
        std::string r = row(16);
        size_t at = r.find(TITLE_PROMPT);
        return at == std::string::npos ? "?" : r.substr(at + 19, 2);
    }
    // The field's text once it has settled (the program may still be drawing), up to 2 s.
    std::string settled_field(const std::string& expected)
    {
        std::string now = letter_field();
        for (int waited = 0; now != expected && waited < 2000; waited += 50) {
            usleep(50000);
            now = letter_field();
        }
        return now;
    }
    int settled_cursor(int expected)
    {
        int now = tmux.cursor();
        for (int waited = 0; now != expected && waited < 2000; waited += 50) {
            usleep(50000);
            now = tmux.cursor();
        }
        return now;
    }
    std::string row(int r)
    {
        std::string s = tmux.screen();
        size_t start = 0;
        for (int i = 0; i < r && start != std::string::npos; ++i) {
            start = s.find('\n', start);
            if (start != std::string::npos) ++start;
        }
        if (start == std::string::npos) return "";
        return s.substr(start, s.find('\n', start) - start);
    }
    TempDir dir;
    TmuxSession tmux;
};

TEST_F(ProgramTerminal, TitleFramesShowAsLineDrawingGlyphs)
{
    EXPECT_EQ(row(0), "┌" + [] { std::string s; for (int i = 0; i < 78; ++i) s += "─"; return s; }() + "┐");
    EXPECT_EQ(row(24).rfind("└", 0), 0u) << row(24);
    // Row 7: the sides of the seven outer frames, three columns apart, then the innermost's corner.
    EXPECT_EQ(row(7).rfind("│  │  │  │  │  │  │  ┌────", 0), 0u) << row(7);
    EXPECT_NE(tmux.screen().find("KORVALD"), std::string::npos);
}

TEST_F(ProgramTerminal, EditingKeysReachTheDriveLetterEditor)
{
    // The field holds one letter at (16, 47): the second letter is dropped.
    tmux.type("AB");
    EXPECT_EQ(settled_field("A "), "A ");
    EXPECT_EQ(settled_cursor(16 * 1000 + 48), 16 * 1000 + 48);
    tmux.keys("Left");
    EXPECT_EQ(settled_cursor(16 * 1000 + 47), 16 * 1000 + 47);
    tmux.keys("End");
    EXPECT_EQ(settled_cursor(16 * 1000 + 48), 16 * 1000 + 48);
    tmux.keys("Home");
    EXPECT_EQ(settled_cursor(16 * 1000 + 47), 16 * 1000 + 47);
    tmux.keys("DC");  // Del under the cursor empties the field
    EXPECT_EQ(settled_field("  "), "  ");
    tmux.type("Q");
    EXPECT_EQ(settled_field("Q "), "Q ");
    tmux.keys("BSpace");  // Backspace after the letter removes it
    EXPECT_EQ(settled_field("  "), "  ");
    tmux.keys("Tab");  // ignored by the editor
    tmux.type("a");
    EXPECT_EQ(settled_field("a "), "a ");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for(REPORT_DONE)) << tmux.screen();
}

TEST_F(ProgramTerminal, F1AtTheTitleShowsTheHelpAndEscEndsWithTheTerminalBack)
{
    EXPECT_NE(row(15).find("F1 Help   Esc Exit"), std::string::npos) << row(15);
    tmux.keys("F1");
    ASSERT_TRUE(tmux.wait_for("Page 1 of")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("BOOT SECTOR     Displays Sector 0 the Boot Sector"), std::string::npos);
    tmux.keys("NPage");
    ASSERT_TRUE(tmux.wait_for("Page 2 of")) << tmux.screen();
    tmux.keys("Escape");
    ASSERT_TRUE(tmux.wait_for(TITLE_PROMPT)) << tmux.screen();
    EXPECT_EQ(settled_cursor(16 * 1000 + 47), 16 * 1000 + 47);
    tmux.keys("Escape");
    expect_ended_with_the_terminal_back();
}

TEST_F(ProgramTerminal, ArrowsMoveTheMenuBarAndEscYGivesTheTerminalBack)
{
    open_demo_drive();
    struct Step {
        const char* key;
        const char* help;
    } steps[] = {
        {"Right", "This Selection Displays the First Sector of the File Allocation Table"},
        {"Down", "This Selection Displays the Root Directory & Allows File or Sub Dir Selection"},
        {"Left", "This Selection Produces a Report on the State & Contents of the Disk"},
        {"Left", "This Selection Provides a Hexadecimal & Decimal Calculator & Converter"},
        {"Up", "This Selection Allows the Disk or Drive to be Changed"},
        {"Home", "This Selection Allows the Disk or Drive to be Changed"},  // ignored by the menu
    };
    for (const Step& s : steps) {
        tmux.keys(s.key);
        EXPECT_TRUE(tmux.wait_for(s.help, 2000)) << s.key << "\n" << tmux.screen();
    }
    tmux.keys("Escape");
    ASSERT_TRUE(tmux.wait_for("Exit Yes or No (y or n)")) << tmux.screen();
    tmux.type("n");
    ASSERT_TRUE(tmux.wait_for(MENU_HINTS)) << tmux.screen();
    tmux.keys("Escape");
    ASSERT_TRUE(tmux.wait_for("Exit Yes or No (y or n)")) << tmux.screen();
    tmux.type("y");
    expect_ended_with_the_terminal_back();
}

// F2 in a real terminal: the cluster map's cells as their glyphs, the terminal's arrows
// moving its cursor, Esc back to the menu.
TEST_F(ProgramTerminal, F2ShowsTheClusterMapAsGlyphs)
{
    open_demo_drive();
    tmux.keys("F2");
    ASSERT_TRUE(tmux.wait_for("CLUSTER MAP  Drive A  2847 clusters  2 to a cell")) << tmux.screen();
    EXPECT_EQ(row(1).rfind("SSSSSSSSSSSSSSSSS████·██DD··██B█·█L████···LL█·█·····", 0), 0u) << row(1);
    EXPECT_EQ(row(22), "· free  S system area  █ file  D directory  B bad  L lost  X cross-linked");
    EXPECT_TRUE(tmux.wait_for("Sectors 0-1: boot sector to FAT 1", 2000)) << tmux.screen();
    for (int i = 0; i < 17; ++i) tmux.keys("Right");
    EXPECT_TRUE(tmux.wait_for("Clusters 2-3: README.TXT cluster 1 of 7", 2000)) << tmux.screen();
    tmux.keys("Escape");
    ASSERT_TRUE(tmux.wait_for(MENU_HINTS)) << tmux.screen();
    EXPECT_NE(row(1).find("boot sector"), std::string::npos) << row(1);
}

TEST_F(ProgramTerminal, SignalsWhileTheMenuWaitsEndTheProgram)
{
    open_demo_drive();
    int pid = tmux.program_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_GE(tmux.wait_exit(2000), 0) << "the program did not end promptly";
    EXPECT_EQ(std::atoi(read_text_file(dir.file("status")).c_str()), 128 + SIGTERM);
    EXPECT_EQ(read_text_file(dir.file("after")), read_text_file(dir.file("before")));
}

}  // namespace
