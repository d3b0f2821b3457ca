// What the platform layer's own files share, and nothing outside platform/ uses.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/console.h"

// The cell array, row-major, 25 x 80.
const Cell* screen_cells();
// A blank screen in 07h, cursors at (0, 0), shown, the start-up shape.
void screen_reset();
// printf with the 16-bit meaning of the plain integer conversions ("%d", "%u", "%X"; the
// "l" forms take a whole long); each byte goes to emit. "%c" and "%%" give their byte
// without a field; a conversion gives at most 599 bytes.
void format_dos(void (*emit)(uint8_t), const char* format, va_list args);

// Forget the key source (no script, no pending scan code).
void keys_reset();
// True when keys come from a script.
bool keys_from_script();


// Close the printer destination (flushing it) and go back to the default one.
void printer_reset();

// The screen dump written at every end of the program ("" for none).
void set_dump_path(const char* path);


