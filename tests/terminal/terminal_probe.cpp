// A small program inside the test binary for the real-terminal tests: started with
// KORVALD_TERMINAL_PROBE=LOGFILE, it opens the terminal as korvald does, draws both frame
// styles and a row of code page 437 glyphs, then shows and logs every key code it reads,
// until "q" (or "k", which crashes it). The tests drive it through tmux.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "platform/terminal.h"

namespace {

FILE* probe_log;

void probe_body()
{
    console_open();
    set_attribute(0x1F);
    draw_box(0, 0x1F, 0, 0, 4, 20);
    draw_box(1, 0x0E, 0, 30, 4, 50);
    cursor_move(6, 0);
    set_attribute(0x07);
    con_print("GLYPHS %c%c%c%c %c%c %c", 0x18, 0x19, 0x1A, 0x1B, 0xAB, 0x9C, 0x00);
    cursor_move(6, 20);
    con_print("END");
    cursor_move(8, 0);
    con_print("READY");
    uint16_t count = 0;
    for (;;) {
        cursor_move(10, 0);
        cursor_place();
        uint16_t k = read_key();
        std::fprintf(probe_log, "%02X\n", k);
        std::fflush(probe_log);
        cursor_move(12, 0);
        clear_to_eol();
        con_print("KEY %u: %02X", ++count, k);
        if (k == 'q') program_exit(0);
        if (k == 'k') std::abort();  // a crash, with the terminal in raw mode
    }
}

// Set up before the first test runs (so after every static object of the program exists);
// when the probe is asked for, it runs instead of the tests and ends the process.
class TerminalProbe : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* log = std::getenv("KORVALD_TERMINAL_PROBE");
        if (!log) return;
        probe_log = std::fopen(log, "w");
        if (!probe_log) std::_Exit(1);
        platform_reset();
        terminal_install_signal_handlers();
        if (!terminal_open()) std::_Exit(1);
        int status = platform_run(probe_body);
        std::fclose(probe_log);
        std::_Exit(status < 0 ? 0 : status);
    }
};

::testing::Environment* const probe = ::testing::AddGlobalTestEnvironment(new TerminalProbe);

}  // namespace
