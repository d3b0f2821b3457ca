// The terminal view in a real terminal (a tmux pane): frames and code page 437 glyphs as
// drawn, the key table from the terminal's keys to DOS codes, the enlarge request of a small
// terminal, and the terminal given back as found on every way out, signals included.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/machine.h"
#include "terminal/tmux_session.h"

namespace {

// The probe program: the test binary itself, which runs it in place of the tests.
std::string probe_command(const std::string& log, const std::string& term = "")
{
    return (term.empty() ? "" : "TERM=" + term + " ") + "KORVALD_TERMINAL_PROBE=" + shell_quote(log) + " " + shell_quote(std::string(KORVALD_BINARY_TESTS)) +
           " --gtest_filter=Console.BoxStyles";
}

// The settings the pane's shell had before and after the program, and its exit status.
std::string around(const TempDir& dir, const std::string& program)
{
    return "stty -a > " + dir.file("before") + "; " + program + "; echo $? > " + dir.file("status") +
           "; stty -a > " + dir.file("after");
}

// stty -a without the window size, which a resize changes and the program does not own.
std::string settings(const std::string& stty)
{
    return std::regex_replace(stty, std::regex("rows [0-9]+; columns [0-9]+; "), "");
}

class Terminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
    }
    TempDir dir;
    TmuxSession tmux;

    void start_probe(int width = 80, int height = 25)
    {
        ASSERT_TRUE(tmux.start(::testing::UnitTest::GetInstance()->current_test_info()->name(),
                               around(dir, probe_command(dir.file("keys"))), width, height));
    }
    std::vector<std::string> logged_keys()
    {
        std::vector<std::string> keys;
        std::ifstream f(dir.file("keys"));
        std::string k;
        while (f >> k) keys.push_back(k);
        return keys;
    }
    // The program's end: its exit status, with the terminal's settings as before it ran.
    void expect_ended_restored(int status)
    {
        ASSERT_GE(tmux.wait_exit(), 0) << tmux.screen();
        EXPECT_EQ(std::atoi(read_text_file(dir.file("status")).c_str()), status);
        std::string before = settings(read_text_file(dir.file("before")));
        EXPECT_NE(before.find("icanon"), std::string::npos) << before;
        EXPECT_EQ(settings(read_text_file(dir.file("after"))), before);
    }
};

TEST_F(Terminal, FramesAndGlyphsShowAsUnicode)
{
    start_probe();
    ASSERT_TRUE(tmux.wait_for("READY")) << tmux.screen();
    std::string s = tmux.screen();
    EXPECT_NE(s.find("╔═══"), std::string::npos) << s;
    EXPECT_NE(s.find("╗"), std::string::npos) << s;
    EXPECT_NE(s.find("╚"), std::string::npos) << s;
    EXPECT_NE(s.find("║"), std::string::npos) << s;
    EXPECT_NE(s.find("┌───"), std::string::npos) << s;
    EXPECT_NE(s.find("┘"), std::string::npos) << s;
    // Arrows 18h-1Bh, one-half at ABh, pound at 9Ch, 00h as a blank; END stays in column 20.
    EXPECT_NE(s.find("GLYPHS ↑↓→← ½£      END"), std::string::npos) << s;
    tmux.type("q");
    expect_ended_restored(0);
}

TEST_F(Terminal, PcColoursMapToTheTerminalsColours)
{
    // The frames are drawn in 1Fh (bright white on blue) and 0Eh (yellow: bright brown).
    struct Case {
        const char* term;
        const char* white_on_blue;
        const char* yellow;
    } cases[] = {
        {"tmux-256color", "\033[97m\033[44m╔", "\033[93m┌"},  // sixteen colours: bright as 90-97
        {"vt100", "\033[1;7m╔", "\033[1m┌"},                  // none: bright bold, background reverse
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.term);
        TempDir run_dir;
        TmuxSession pane;
        ASSERT_TRUE(pane.start(std::string("colour-") + k.term, probe_command(run_dir.file("keys"), k.term)));
        ASSERT_TRUE(pane.wait_for("READY")) << pane.screen();
        std::string s = pane.screen(true);
        EXPECT_NE(s.find(k.white_on_blue), std::string::npos) << s;
        EXPECT_NE(s.find(k.yellow), std::string::npos) << s;
        pane.type("q");
        EXPECT_EQ(pane.wait_exit(), 0);
    }
}

TEST_F(Terminal, KeysArriveAsTheirDosCodes)
{
    struct Case {
        const char* tmux_keys;  // as send-keys names them; "-l x" types x literally
        std::vector<std::string> codes;
    } cases[] = {
        {"Enter", {"0D"}},        {"C-j", {"0D"}},          {"BSpace", {"08"}},       {"C-h", {"08"}},
        {"Tab", {"09"}},          {"Escape", {"1B"}},       {"Up", {"00", "48"}},     {"Down", {"00", "50"}},
        {"Left", {"00", "4B"}},   {"Right", {"00", "4D"}},  {"Home", {"00", "47"}},   {"End", {"00", "4F"}},
        {"PPage", {"00", "49"}},  {"NPage", {"00", "51"}},  {"IC", {"00", "52"}},     {"DC", {"00", "53"}},
        {"F1", {"00", "3B"}},     {"F5", {"00", "3F"}},     {"F10", {"00", "44"}},    {"-l a", {"61"}},
        {"-l '~'", {"7E"}},         {"-l é", {"82"}},         {"-l €", {}},             {"-l ½", {"AB"}},
    };
    start_probe();
    ASSERT_TRUE(tmux.wait_for("READY")) << tmux.screen();
    std::vector<std::string> expected;
    for (const Case& k : cases) {
        tmux.keys(k.tmux_keys);
        expected.insert(expected.end(), k.codes.begin(), k.codes.end());
        // A key with no code (dropped) is followed by a marker, so that the drop is seen.
        if (k.codes.empty()) {
            tmux.type("!");
            expected.push_back("21");
        }
    }
    tmux.type("q");
    expected.push_back("71");
    expect_ended_restored(0);
    EXPECT_EQ(logged_keys(), expected);
}

TEST_F(Terminal, LoneEscIsToldFromTheNextKey)
{
    start_probe();
    ASSERT_TRUE(tmux.wait_for("READY")) << tmux.screen();
    tmux.keys("Escape");
    tmux.type("[");
    tmux.keys("Escape");
    tmux.type("q");
    expect_ended_restored(0);
    EXPECT_EQ(logged_keys(), (std::vector<std::string>{"1B", "5B", "1B", "71"}));
}

TEST_F(Terminal, SmallTerminalAsksToBeEnlargedThenShowsTheScreen)
{
    start_probe(60, 20);
    ASSERT_TRUE(tmux.wait_for("Please enlarge the terminal to 80 x 25")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("READY"), std::string::npos);
    tmux.resize(80, 25);
    ASSERT_TRUE(tmux.wait_for("READY")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("Please enlarge"), std::string::npos);
    EXPECT_NE(tmux.screen().find("╔═══"), std::string::npos);
    tmux.type("q");
    expect_ended_restored(0);
}

TEST_F(Terminal, CtrlCEndsWith130AndRestoresTheTerminal)
{
    start_probe();
    ASSERT_TRUE(tmux.wait_for("READY")) << tmux.screen();
    tmux.keys("C-c");
    expect_ended_restored(130);
    EXPECT_TRUE(logged_keys().empty());
}

TEST_F(Terminal, CrashRestoresTheTerminalAndStillDies)
{
    start_probe();
    ASSERT_TRUE(tmux.wait_for("READY")) << tmux.screen();
    tmux.type("k");
    expect_ended_restored(128 + SIGABRT);
}

TEST_F(Terminal, SignalsWhileWaitingForAKeyRestoreTheTerminal)
{
    // Every signal whose default action ends the process, but a crash's and the write signals.
    struct Case {
        int signo;
        int status;
    } cases[] = {{SIGTERM, 143},        {SIGHUP, 129},        {SIGINT, 130},         {SIGQUIT, 128 + SIGQUIT},
                 {SIGUSR1, 128 + SIGUSR1}, {SIGUSR2, 128 + SIGUSR2}, {SIGALRM, 128 + SIGALRM},
                 {SIGVTALRM, 128 + SIGVTALRM}, {SIGPROF, 128 + SIGPROF}, {SIGXCPU, 128 + SIGXCPU},
                 {SIGIO, 128 + SIGIO},  {SIGPWR, 128 + SIGPWR}, {SIGSTKFLT, 128 + SIGSTKFLT},
                 {SIGRTMIN, 128 + SIGRTMIN}, {SIGRTMAX, 128 + SIGRTMAX}};
    for (const Case& k : cases) {
        SCOPED_TRACE(strsignal(k.signo));
        TempDir run_dir;
        TmuxSession pane;
        ASSERT_TRUE(pane.start("signal" + std::to_string(k.signo),
                               around(run_dir, probe_command(run_dir.file("keys")))));
        ASSERT_TRUE(pane.wait_for("READY")) << pane.screen();
        int pid = pane.program_pid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, k.signo), 0);
        ASSERT_GE(pane.wait_exit(2000), 0) << "the program did not end promptly";
        EXPECT_EQ(std::atoi(read_text_file(run_dir.file("status")).c_str()), k.status);
        std::string before = read_text_file(run_dir.file("before"));
        EXPECT_NE(before.find("icanon"), std::string::npos) << before;
        EXPECT_EQ(read_text_file(run_dir.file("after")), before);
    }
}

// A write to a pipe whose reader has gone, or past the file-size limit, fails and is
// reported; the signal that comes with it does not end the program.
TEST_F(Terminal, WriteSignalsAreIgnored)
{
    start_probe();
    ASSERT_TRUE(tmux.wait_for("READY")) << tmux.screen();
    int pid = tmux.program_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGPIPE), 0);
    ASSERT_EQ(kill(pid, SIGXFSZ), 0);
    tmux.type("a");
    ASSERT_TRUE(tmux.wait_for("KEY 1: 61")) << tmux.screen();
    tmux.type("q");
    expect_ended_restored(0);
}

}  // namespace
