// DOS services over Linux: file creation, the printer, heap blocks and the program's end;
// the absolute sector transfers and the current drive come from the drives below.
#pragma once

#include <cstdint>
#include <cstdio>

#include "drives/drives.h"

// A new file, created or emptied. "X:rest" names drive X: (on a directory drive, a path
// inside that directory; any other drive fails); a name without a drive is a path from the
// current directory. Backslashes are separators. A mounted image is never emptied: null.
FILE* file_create(const char* name);
// Writes count items of size bytes; returns the number of whole items written.
uint16_t file_write(const void* buffer, uint16_t size, uint16_t count, FILE* file);
void file_close(FILE* file);

// printf-style text to the printer destination, each "\n" as carriage return and line feed.
void printer_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printer_flush();

// Heap blocks of at most 65,535 bytes; null when refused. The zeroed form also refuses
// when count x size exceeds 16 bits.
void* mem_alloc(uint32_t size);
void* mem_alloc_zeroed(uint32_t count, uint32_t size);
// The FAT buffer, zeroed: sectors x 512 bytes, beyond the 65,535-byte limit, so that it
// holds the whole FAT of any FAT12 or FAT16 volume. Null when refused: no sectors, or more
// than FAT_BUFFER_SECTORS, which no FAT of 65,536 16-bit entries needs.
constexpr uint32_t FAT_BUFFER_SECTORS = 256;
void* mem_alloc_fat(uint32_t sectors);
void mem_free(void* block);

// Flushes and closes what is open, gives the terminal back, writes the screen dump and
// ends the run with status.
[[noreturn]] void program_exit(int16_t status);
// A fatal end: ends the run as program_exit(1) does, and once the terminal is given back says
// why on standard error, in one line with the path of drive's image
// ("korvald: disk.img: Disk Size Not Recognised").
[[noreturn]] void program_fatal(uint16_t drive, const char* message);
