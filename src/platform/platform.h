// Control of the platform layer: the command line, the key source, the display choices and
// the hooks that tests use to make a machine (images in memory, failing sectors, key scripts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drives/drives.h"

// The command line as read: the options, and the drives it names (X=PATH mappings first,
// then the images given in order). The option texts point into argv.
struct ParsedCommandLine {
    struct Mount {
        uint16_t letter;   // 0 = A:
        std::string path;
        bool positional;   // given as an IMAGE, not as X=PATH
        bool first_image;  // the first image named on the command line: --map's
    };
    std::vector<Mount> mounts;
    bool read_only = false;
    bool mono = false;                  // --mono, or NO_COLOR set and not empty
    const char* printer = nullptr;      // --printer DEST
    const char* keys_file = nullptr;    // --keys FILE
    const char* dump_file = nullptr;    // --dump FILE
    const char* make_demo = nullptr;    // --make-demo FILE: the program's start writes it and ends
    const char* map_file = nullptr;     // --map MAPFILE: the ddrescue map of the first image
    const char* journal_file = nullptr; // --journal FILE
    bool fixed_writes = false;          // --fixed-writes
    bool undo_list = false;             // --undo-list IMAGE
    const char* undo_from = nullptr;    // --undo N IMAGE: N
    const char* undo_image = nullptr;   // the IMAGE of --undo-list or --undo
    bool list = false;                  // --list: print the drives the command line gives and end
    bool wants_default_image = false;   // no image named and A: free: an image may be handed in for A:
};

// Reads the command line into line. Returns -1 when the program is to go on, or an exit
// status when it is already done: 0 after --help or --version (printed on standard output),
// 2 after a usage error (one line and "Try 'korvald --help'" on standard error).
int platform_read_command_line(int argc, char** argv, ParsedCommandLine* line);

// Makes the machine the command line asks for: a fresh platform, the options, the drives it
// names, the image handed in (size bytes, mounted by reference: they outlive the run; may be
// null) as A: when line.wants_default_image, the current directory's letter, and the key
// source: the script, or the terminal. Returns -1 when the program is to run, or an exit
// status (2 after a usage error, a key script that cannot be read or is longer than
// KEY_SCRIPT_LIMIT, or a terminal that cannot show the screen; 1 when there is no terminal).
// The key script and the terminal are checked before any drive is opened, and nothing is
// drawn before the program runs.
int platform_start(const ParsedCommandLine& line, const uint8_t* image_for_a, size_t image_size);

// Runs body (the program) so that program_exit, from any depth, comes back here. Returns the
// status given to program_exit, or -1 when body returned by itself.
int platform_run(void (*body)());
// Ends the process with status: standard output flushed and the terminal given back, as the
// normal end does, but without freeing the global records one by one, for the system takes
// the process's memory back whole. (Under AddressSanitizer the normal end, with its check
// for leaks.)
[[noreturn]] void platform_end(int status);

// A fresh machine: no drives, no keys, a blank screen, the default printer, no failures.
// The application's own records are not the platform's: their owner resets them.
void platform_reset();

// ---- keys ----
// The longest key script --keys reads (a longer one is refused).
constexpr size_t KEY_SCRIPT_LIMIT = 4u << 20;
// Take keys from a script (the --keys syntax: bytes as typed, "<Enter>", "<Up>", "<xHH>" ...;
// newlines ignored). When the script has no key left and one is asked for, the run ends
// with status 3. No terminal is used.
void keys_use_script(const char* text, size_t length);
void keys_use_script(const char* text);
// The same with the keys given as the bytes read_key returns (an extended key as 00h and its
// scan code), no syntax read: for the fuzz targets, which make thousands of scripts a second.
void keys_use_bytes(const uint8_t* keys, size_t count);
// Keys left in the script.
size_t keys_remaining();

// ---- display and printer ----
// A console that draws nothing, until platform_reset: printing, clearing, boxes and cell
// writes leave the screen as it is; cursors, keys and everything else work as ever. For the
// fuzz targets, whose screens nobody reads.
void console_set_headless(bool on);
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
