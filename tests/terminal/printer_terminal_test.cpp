// PRINT SECTOR to a command in a real terminal (a tmux pane): Ctrl-C ends the program while
// it waits for a command that never ends, the command is ended with it, and the terminal is
// given back as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "support/machine.h"
#include "terminal/tmux_session.h"

namespace {

TEST(PrinterTerminal, CtrlCEndsTheProgramWhileTheCommandRuns)
{
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
    TempDir dir;
    TmuxSession tmux;
    std::string printer = "|echo $$ > printer.pid; exec sleep 60";
    std::string command = "cd " + shell_quote(dir.path) + "; stty -a > before; " + shell_quote(KORVALD_BINARY) +
                          " -p " + shell_quote(printer) + "; echo $? > status; stty -a > after";
    ASSERT_TRUE(tmux.start("PrinterCtrlC", command));
    ASSERT_TRUE(tmux.wait_for("Enter Drive Letter")) << tmux.screen();
    tmux.type("A");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Press any key to continue")) << tmux.screen();
    tmux.keys("Space");
    ASSERT_TRUE(tmux.wait_for("Move Select Bar. Enter to Select.")) << tmux.screen();
    for (int k = 0; k < 6; ++k) tmux.keys("Right");  // PRINT SECTOR
    tmux.keys("Enter");
    std::string pid_text;
    for (int waited = 0; pid_text.empty() && waited < 5000; waited += 20) {
        usleep(20000);
        pid_text = read_text_file(dir.file("printer.pid"));
    }
    ASSERT_FALSE(pid_text.empty()) << "the printer command did not start\n" << tmux.screen();
    tmux.keys("C-c");
    // Well before the wait for the command would run out.
    ASSERT_GE(tmux.wait_exit(1500), 0) << "Ctrl-C did not end the program\n" << tmux.screen();
    EXPECT_EQ(std::atoi(read_text_file(dir.file("status")).c_str()), 130);
    EXPECT_EQ(read_text_file(dir.file("after")), read_text_file(dir.file("before")));
    int pid = std::atoi(pid_text.c_str());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH) << "the printer command still runs";
}

}  // namespace
