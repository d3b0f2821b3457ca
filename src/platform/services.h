// DOS services over Linux: file creation, the printer, heap blocks and the program's end;
// the absolute sector transfers and the current drive come from the drives below.
#pragma once

#include <cstdint>
#include <cstdio>

#include "drives/drives.h"

// A file to write, under the host file rule (platform/host_files.h). "X:rest" names drive X:
// (on a directory drive, a path inside that directory, never through a link; any other drive
// fails); a name without a drive is a path from the current directory. Backslashes are
// separators. A new file is created exclusively. An existing regular file is opened as it
// stands, nothing in it changed, only when existed is given: *existed is set, and the caller
// empties it (file_empty) once the user has agreed, or closes it untouched. Null when refused:
// a mounted image however it is reached, a file another process holds locked, a link, a
// device, a FIFO, a file with more than one link.
FILE* file_create(const char* name, bool* existed = nullptr);
// Empties a file that file_create found existing; 1 on success.
int16_t file_empty(FILE* file);
// Writes count items of size bytes; returns the number of whole items written.
uint16_t file_write(const void* buffer, uint16_t size, uint16_t count, FILE* file);
void file_close(FILE* file);

// printf-style text to the printer destination, each "\n" as carriage return and line feed.
void printer_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Ends the print job: the rest of the bytes go out and the destination is closed (a command
// has a few seconds to finish). 0 when the destination would not open, refused bytes, or
// failed to close, or the command exited non-zero or died; else 1.
int16_t printer_flush();

// Heap blocks of at most 65,535 bytes; null when refused. The zeroed form also refuses
// when count x size exceeds 16 bits.
void* mem_alloc(uint32_t size);
void* mem_alloc_zeroed(uint32_t count, uint32_t size);
// The FAT buffer, zeroed: sectors x 512 bytes, beyond the 65,535-byte limit, so that it
// holds the whole FAT of any FAT12 or FAT16 volume. Null when refused: no sectors, or more
// than FAT_BUFFER_SECTORS, which no FAT of 65,536 16-bit entries needs.
constexpr uint32_t FAT_BUFFER_SECTORS = 256;
// The FAT buffer of a FAT32 volume: at most FAT32_BUFFER_SECTORS (16 MiB, 4,194,304 entries:
// a volume of 4 KiB clusters up to 16 GiB, of 32 KiB clusters up to 128 GiB).
constexpr uint32_t FAT32_BUFFER_SECTORS = 32768;
void* mem_alloc_fat32(uint32_t sectors);
void* mem_alloc_fat(uint32_t sectors);
void mem_free(void* block);

// Flushes and closes what is open, gives the terminal back, writes the screen dump and
// ends the run with status.
[[noreturn]] void program_exit(int16_t status);
// A fatal end: ends the run as program_exit(1) does, and once the terminal is given back says
// why on standard error, in one line with the path of drive's image
// ("korvald: disk.img: Disk Size Not Recognised").
[[noreturn]] void program_fatal(uint16_t drive, const char* message);
