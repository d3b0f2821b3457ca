// Control of the platform layer: the command line, the mounted drives, the key source, and
// the hooks that tests use to make a machine (images in memory, failing sectors, key scripts).
#pragma once

#include <cstddef>
#include <cstdint>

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

// ---- drives (0 = A:) ----
// Mounts an image file or block device; read-write when it can be (and the writer lock is
// free) unless read_only. 1 on success, 0 when it cannot be opened at all.
int16_t drive_mount_image(uint16_t drive, const char* path, bool read_only);
// Mounts a copy of size bytes held in memory (the demonstration diskette, test images).
int16_t drive_mount_memory(uint16_t drive, const uint8_t* bytes, size_t size);
// Mounts a host directory: a destination for recovered files.
int16_t drive_mount_directory(uint16_t drive, const char* path);
void drive_unmount(uint16_t drive);
// The bytes of a memory drive (null for other kinds); *size receives the length.
const uint8_t* drive_memory_bytes(uint16_t drive, size_t* size);
// What drive holds, in a few words for the title screen ("A: DEMO.IMG", "C: /home/x");
// an empty text when nothing is mounted.
void drive_describe(uint16_t drive, char* buffer, size_t size);
// The drive that holds the host's current directory (C:, or the first free after images).
uint16_t drive_of_current_directory();
// True when drive holds an image opened read-only.
bool drive_read_only(uint16_t drive);
// Makes the image of drive read-only from now on (--read-only over the demonstration diskette).
void drive_set_read_only(uint16_t drive);

// Failure hook: reads (or writes, when on_write) of sector on drive fail with error_word.
void drive_fail_sector(uint16_t drive, uint16_t sector, uint16_t error_word, bool on_write);
void drive_clear_failures();
// Transfers asked of a drive since it was mounted (each abs_read / abs_write call counts 1).
uint32_t drive_read_calls(uint16_t drive);
uint32_t drive_write_calls(uint16_t drive);

// ---- display and printer ----
// True when monochrome roles were asked for (--mono, or NO_COLOR in the environment).
bool mono_requested();
void set_mono_requested(bool mono);
// Where PRINT SECTOR goes: a file appended to, or "|COMMAND".
void printer_set_destination(const char* destination);
// Writes the screen as --dump gives it: 25 lines of UTF-8 text, trailing blanks removed,
// then "cursor ROW COL shown|hidden".
void screen_dump(const char* path);
// The screen's row as UTF-8 text (code page 437 glyphs), trailing blanks removed.
void screen_row_text(int16_t row, char* buffer, size_t size);
// The Unicode code point that shows code page 437 character c (00h as a blank).
uint32_t cp437_to_unicode(uint8_t c);
// The code page 437 character for a code point, or -1 when it has none.
int cp437_from_unicode(uint32_t code_point);
