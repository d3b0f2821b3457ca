// The progress of long work over the monotonic clock: the line is drawn over the screen with
// the terminal's overlay and shown at once, and the key waiting is looked at without taking
// it, so that a key typed for the next question still answers it.
#include "platform/progress.h"

#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/internal.h"

namespace {

constexpr int64_t FIRST_SHOWN_MS = 500;  // quick work never shows its progress
constexpr int64_t LOOK_EVERY_MS = 100;   // at most ten lines and key looks a second

bool running;
uint16_t nested;  // work begun inside the work that shows its progress: it shows none
bool stopped;
int64_t started_ms;
int64_t last_look_ms;
char what[48];
uint8_t line_attr;
int64_t test_clock_ms = -1;
int64_t test_clock_step_ms;  // how far the test clock moves on at every reading
char test_escape_work[48];   // the work whose first step finds Esc typed ("" for none)
char last_line[128];         // the last line drawn, for the tests

int64_t now_ms()
{
    if (test_clock_ms < 0) return monotonic_ms();
    int64_t now = test_clock_ms;
    test_clock_ms += test_clock_step_ms;
    return now;
}

// Esc typed while the work runs: taken, and the work stops. Ctrl-C ends the program in the
// key read. Any other key stays for the question that comes next.
bool escape_typed()
{
    int16_t code = key_waiting_code();
    if (code != 0x1B && code != 0x03) return false;
    read_key();
    return true;
}

}  // namespace

void progress_begin(const char* name, uint8_t attr)
{
    if (running) {
        ++nested;
        return;
    }
    running = true;
    stopped = false;
    started_ms = last_look_ms = now_ms();
    std::snprintf(what, sizeof what, "%s", name);
    line_attr = attr;
}

int16_t progress_step(uint32_t done, uint32_t total)
{
    if (!running || nested) return 1;
    if (stopped) return 0;
    if (test_escape_work[0] && std::strcmp(test_escape_work, what) == 0) {
        test_escape_work[0] = 0;
        stopped = true;
        return 0;
    }
    int64_t now = now_ms();
    if (now - last_look_ms < LOOK_EVERY_MS) return 1;
    last_look_ms = now;
    if (escape_typed()) {
        stopped = true;
        console_overlay(0, 0, nullptr, 0);
        return 0;
    }
    if (now - started_ms >= FIRST_SHOWN_MS) {
        char line[128];
        std::snprintf(line, sizeof line, " %s %lu of %lu. Esc to stop", what,
                      static_cast<unsigned long>(done < total ? done : total), static_cast<unsigned long>(total));
        size_t length = std::strlen(line);
        int16_t col = length < SCREEN_COLS ? static_cast<int16_t>(SCREEN_COLS - length) : 0;
        console_overlay(SCREEN_ROWS - 1, col, line, line_attr);
        console_sync();
        std::memcpy(last_line, line, sizeof last_line);
    }
    return 1;
}

int16_t progress_end()
{
    if (nested) {
        --nested;
        return 1;
    }
    running = false;
    console_overlay(0, 0, nullptr, 0);
    return stopped ? 0 : 1;
}

void progress_reset()
{
    running = stopped = false;
    nested = 0;
    test_clock_ms = -1;
    test_clock_step_ms = 0;
    test_escape_work[0] = 0;
    last_line[0] = 0;
}

void progress_test_clock(int64_t ms, int64_t step_ms)
{
    test_clock_ms = ms;
    test_clock_step_ms = step_ms;
}

const char* progress_test_last_line() { return last_line; }

void progress_test_escape(const char* name) { std::snprintf(test_escape_work, sizeof test_escape_work, "%s", name ? name : ""); }
