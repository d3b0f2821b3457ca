// The terminal view of the cell screen, through ncursesw: opening and giving back the
// terminal, showing changed cells, and decoding the terminal's keys into DOS key codes.
#pragma once

#include <cstdint>

#include "platform/console.h"

// Whether the terminal can show the screen, without sending it anything: TERMINAL_NONE when
// standard input or output is not a terminal, TERMINAL_UNFIT when TERM is unset, unknown,
// or names a terminal that cannot address the cursor (dumb).
enum { TERMINAL_NONE = 0, TERMINAL_FIT = 1, TERMINAL_UNFIT = 2 };
int terminal_check();

// Opens the terminal (ncursesw). Returns 1 when it is ready, 0 when there is none. A locale
// whose character set is not UTF-8 gets the code page 437 glyphs as the terminal's own line
// characters and the nearest ASCII.
int terminal_open();
// Gives the terminal back as it was found. Safe to call more than once, and when never opened.
void terminal_close();
// True while the terminal is open.
bool terminal_active();
// True when the open terminal shows colours.
bool terminal_has_colours();

// Shows the cells (row-major, 25 x 80) and the visible cursor; sends only what changed
// since the last call. Shows the enlarge request while the terminal is below 80 x 25.
void terminal_show(const Cell* cells, int16_t cursor_row, int16_t cursor_col, bool cursor_shown,
                   uint16_t shape);

// Key codes from the terminal. Waits for one key; stores 1 byte (a character) or 2 bytes
// (0 and the scan code) in out and returns the count. Returns 0 when a signal asked the
// program to end, or when the terminal is gone; TERMINAL_CTRL_C for Ctrl-C.
constexpr int TERMINAL_CTRL_C = -1;
int terminal_read_key(uint8_t out[2]);
// 1 when a key waits, without taking it.
int terminal_key_waiting();
// The first code of the key terminal_key_waiting found (0 for an extended key, 03h for
// Ctrl-C), not taken; -1 when none was found.
int terminal_waiting_key();

// Every signal whose default action ends the process (SIGTERM, SIGHUP, SIGINT, SIGQUIT,
// SIGUSR1 ...) only sets a flag; this gives the status to end with (128 + signal number,
// 130 for SIGINT), or 0 when none arrived.
int terminal_pending_signal();
// Installs those handlers and the crash handler that gives the terminal back.
void terminal_install_signal_handlers();
// SIGPIPE and SIGXFSZ ignored: a write to a pipe whose reader has gone, or past the
// file-size limit, fails (EPIPE, EFBIG) and is reported instead of ending the program.
void ignore_write_signals();
