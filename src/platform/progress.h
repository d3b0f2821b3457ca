// How far long work has got (a walk of the whole directory tree, a scan of every sector):
// nothing for its first half second, then "WHAT N of M. Esc to stop" at the right of row 24,
// at most ten times a second, shown over the screen on the terminal alone, so that no
// screen, dump or key script ever holds it; and Esc, typed while the work runs, stops it.
#pragma once

#include <cstdint>

// Work begins: what names it ("Clusters walked"), attr is the progress line's attribute.
// Work begun inside work already begun shows no progress of its own and is not stopped by
// Esc: its steps give 1, its end gives 1, and the outer work's line stays.
void progress_begin(const char* what, uint8_t attr);
// done of total units are finished. 1 to go on; 0 when Esc was typed while the work ran (the
// key is taken, and every later step gives 0 too). Ctrl-C ends the program here, as at any
// prompt. Looks at the clock every call and at the keys at most ten times a second.
int16_t progress_step(uint32_t done, uint32_t total);
// Work ends: the progress line is taken away. 1 when the work ran to its end, 0 when Esc
// stopped it.
int16_t progress_end();

// Test hooks: the clock the progress reads, in milliseconds, at ms and moved on by step_ms
// at every reading (-1: the real monotonic clock again); the first step of the next work
// named what ("Clusters walked") finds Esc typed, as a key script cannot (null: no such
// work); and the last progress line drawn since the machine was reset ("" for none).
void progress_test_clock(int64_t ms, int64_t step_ms = 0);
void progress_test_escape(const char* what);
const char* progress_test_last_line();
