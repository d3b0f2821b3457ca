// What the platform layer's own files share, and nothing outside platform/ uses.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/console.h"

// The cell array, row-major, 25 x 80.
const Cell* screen_cells();
// A blank screen in 07h, cursors at (0, 0), shown, the start-up shape.
void screen_reset();
// A line shown at (row, col) in attr over the screen on the terminal alone, from the next
// time the terminal is shown: the cells under it, cell_read and the dump stay as they are.
// Null or "" takes it away. A key read takes it away too: a question has the screen.
void console_overlay(int16_t row, int16_t col, const char* text, uint8_t attr);
// The line shown over the screen now; "" for none.
const char* console_overlay_text();
// printf with the 16-bit meaning of the plain integer conversions ("%d", "%u", "%X"; the
// "l" forms take a whole long); each byte goes to emit. "%c" and "%%" give their byte
// without a field; a conversion gives at most 599 bytes.
void format_dos(void (*emit)(uint8_t), const char* format, va_list args);

// Forget the key source (no script, no pending scan code).
void keys_reset();
// True when keys come from a script.
bool keys_from_script();
// No work in progress, and the progress reads the real clock.
void progress_reset();
// The key waiting (key_waiting), without taking it: its character code, 0 for an extended
// key, 03h for Ctrl-C; -1 when none waits (always in a key script).
int16_t key_waiting_code();


// Close the printer destination (flushing it) and go back to the default one.
void printer_reset();

// The screen dump written at every end of the program ("" for none).
void set_dump_path(const char* path);


