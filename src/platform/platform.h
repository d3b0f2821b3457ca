// Control of the platform layer: the command line, the key source, the display choices and
// the hooks that tests use to make a machine (images in memory, failing sectors, key scripts).
#pragma once

#include <cstddef>
#include <cstdint>

#include "drives/drives.h"

// Parses the command line and mounts the drives. Returns -1 when the program is to run, or
// an exit status when it is already done (2 after a usage error, 0 after --help, --version
// or --make-demo). Prints usage errors to standard error before the screen is touched.
int platform_start(int argc, char** argv);

// Runs body (the program) so that program_exit, from any depth, comes back here. Returns the
// status given to program_exit, or -1 when body returned by itself.
int platform_run(void (*body)());

// A fresh machine: no drives, no keys, a blank screen, the default printer, no failures.
void platform_reset();

// ---- keys ----
// Take keys from a script (the --keys syntax: bytes as typed, "<Enter>", "<Up>", "<xHH>" ...;
// newlines ignored). When the script has no key left and one is asked for, the run ends
// with status 3. No terminal is used.
void keys_use_script(const char* text, size_t length);
void keys_use_script(const char* text);
// Keys left in the script.
size_t keys_remaining();

// ---- display and printer ----
// True when monochrome roles were asked for (--mono, or NO_COLOR in the environment).
bool mono_requested();
void set_mono_requested(bool mono);
// Where PRINT SECTOR goes: a file appended to, or "|COMMAND".
void printer_set_destination(const char* destination);
// Writes the screen as --dump gives it: 25 lines of UTF-8 text, trailing blanks removed,
// then "cursor ROW COL shown|hidden". 1 on success, 0 when the dump could not be written.
int16_t screen_dump(const char* path);
// The screen's row as UTF-8 text (code page 437 glyphs), trailing blanks removed.
void screen_row_text(int16_t row, char* buffer, size_t size);
// The Unicode code point that shows code page 437 character c (00h as a blank).
uint32_t cp437_to_unicode(uint8_t c);
// The code page 437 character for a code point, or -1 when it has none.
int cp437_from_unicode(uint32_t code_point);
