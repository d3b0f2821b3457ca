// DOS services over Linux: absolute sector transfers on the mounted drives, the current
// drive and directory, file creation, the printer, heap blocks and the program's end.
#pragma once

#include <cstdint>
#include <cstdio>

// Error words of sector transfers: BIOS disk status in the high byte.
constexpr uint16_t ERR_DRIVE_NOT_READY = 0x8002;
constexpr uint16_t ERR_SECTOR_NOT_FOUND = 0x0408;
constexpr uint16_t ERR_CRC = 0x1004;
constexpr uint16_t ERR_WRITE_PROTECTED = 0x0313;
constexpr uint16_t ERR_WRITE_FAULT = 0xCC0A;

// count sectors of 512 bytes of drive (0 = A:) from logical sector first, to or from buffer.
// 0 on success, or the error word; a transfer succeeds whole or not at all, and a write
// has reached stable storage before it reports success.
uint16_t abs_read(uint16_t drive, uint16_t count, uint16_t first, void* buffer);
uint16_t abs_write(uint16_t drive, uint16_t count, uint16_t first, const void* buffer);

// Free bytes of drive (0 = the current drive, 1 = A:): for an image, the free entries of
// its FAT 1 x sectors per cluster x 512; for a directory, the host's free space capped at
// 2,147,483,647; -1 for anything else.
int32_t disk_free_bytes(uint16_t drive);

// The DOS current drive, numbered from 1 (A: = 1).
void get_current_drive(uint16_t* out);
// Makes drive n (A: = 1) current; stores the number of drives in *out.
void set_current_drive(uint16_t n, uint16_t* out);
// The current drive's letter, ":\" and nothing more; 1 when it fit in size bytes, else 0.
int16_t get_current_dir(char* buffer, uint16_t size);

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
void mem_free(void* block);

// Flushes and closes what is open, gives the terminal back, writes the screen dump and
// ends the run with status.
[[noreturn]] void program_exit(int16_t status);
