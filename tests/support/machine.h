// Test support: a fresh machine with images in memory or in temporary files, keys from a
// script, operations run so that program_exit comes back to the test, and screen queries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"
#include "images/image_build.h"
#include "platform/platform.h"

// A fresh machine: no drives, no keys, a blank screen, the colour (or monochrome) roles.
void machine_fresh(bool colour = true);
// Mounts a copy of the image as drive (0 = A:) and makes it the drive examined.
void machine_mount(const DiskImage& image, uint16_t drive = 0);
// Fills volume from the image's geometry and loads FAT 1 into fat_table, as the shell does
// after a drive letter; cur_sector 0, buffer stale.
void machine_select_volume(const DiskImage& image, uint16_t drive = 0);
// A fresh machine whose A: is a single sector, a FAT32 boot sector of one-sector clusters
// that claims total_sectors: FAT 1 is that sector itself (one sector of 128 entries), with no
// root directory; selected as the volume (the fuzzer's boot sector claiming a billion clusters).
void machine_select_claimed_fat32(uint32_t total_sectors);
// Keys for what follows, in the --keys syntax.
void machine_keys(const char* script);
// Keys that move the main menu's select bar from selection from to selection to (0-19):
// Down to change rows, then Right as often as needed.
std::string menu_bar_keys(int from, int to);
// Runs op; returns the status it ended with through program_exit, or -1 when it returned.
int machine_run(void (*op)());
// Runs the whole program from start-up.
int machine_run_program();
// The bytes of a memory drive now.
std::vector<uint8_t> machine_drive_bytes(uint16_t drive = 0);

// Screen queries.
std::string row_text(int16_t row);                          // UTF-8, trailing blanks removed
std::string screen_text(int16_t row, int16_t col, int16_t length);  // raw CP437 bytes
uint8_t char_at(int16_t row, int16_t col);
uint8_t attr_at(int16_t row, int16_t col);
// True when some row of the screen contains text (CP437 bytes).
bool screen_contains(const std::string& text);

// A temporary directory removed with the object.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string file(const std::string& name) const { return path + "/" + name; }
};
std::vector<uint8_t> read_file_bytes(const std::string& path);
void write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Runs the korvald binary with args (a shell-quoted string), no terminal, standard input
// from /dev/null, after the shell commands in before (such as "ulimit -f 50;"). Returns the
// exit status; stdout and stderr are captured. With a time limit (seconds), a run that lasts
// longer is ended and gives status 124.
struct BinaryRun {
    int status = -1;
    std::string out;
    std::string err;
};
BinaryRun run_binary(const std::string& args, int time_limit = 0, const std::string& before = "");
// The same for another program built with the tests (KORVALD_FAILURE_POINTS_BINARY, ...).
BinaryRun run_program(const char* program, const std::string& args, int time_limit = 0, const std::string& before = "");
// True when a host tool is on PATH.
bool have_tool(const char* name);
