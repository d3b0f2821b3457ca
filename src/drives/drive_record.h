// The record of one drive letter and the image kinds behind it, shared by the drive table and
// the files that realise each kind of image; nothing outside drives/ sees it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t SECTOR_BYTES = 512;

enum class DriveKind { none, image_file, image_memory, directory };

struct Drive {
    DriveKind kind = DriveKind::none;
    std::string path;             // as given on the command line
    int fd = -1;                  // image file or device
    int dir_fd = -1;              // directory drive: the directory as opened at mount time
    bool read_only = false;
    std::vector<uint8_t> memory;  // image held in memory
    uint32_t read_calls = 0;
    uint32_t write_calls = 0;
    uint64_t size_seen = 0;       // image size in bytes at the last look
};

// What an image is on the host: a regular file by its device and inode, a loop device by its
// backing file's, any other block device by its device number (loop_devices.cpp).
struct ImageIdentity {
    bool device;  // dev is a block device number, not a file's
    dev_t dev;
    ino_t ino;
};
ImageIdentity image_identity(const struct stat& st);
bool same_identity(const ImageIdentity& a, const ImageIdentity& b);

// ---- raw image files and block devices (file_image.cpp) ----
// Opens path into d: read-write with the writer lock when it can be and read_only is false,
// read-only otherwise. Only regular files and block devices. False when it cannot be opened.
bool file_image_open(Drive& d, const char* path, bool read_only);
// length bytes at byte from; 0 or the error word (sector not found past the end).
uint16_t file_image_read(Drive& d, uint64_t from, uint64_t length, void* buffer);
// 0, or the error word a write of those bytes would meet before anything is written (the
// image gone from its path, bytes past its end).
uint16_t file_image_write_ready(const Drive& d, uint64_t from, uint64_t length);
// 0 or the error word; the bytes are on stable storage before 0 is returned.
uint16_t file_image_write(Drive& d, uint64_t from, uint64_t length, const void* buffer);

// ---- images held in memory (memory_image.cpp) ----
uint16_t memory_image_read(const Drive& d, uint64_t from, uint64_t length, void* buffer);
uint16_t memory_image_write(Drive& d, uint64_t from, uint64_t length, const void* buffer);

// ---- the drive table (drive_table.cpp) ----
// The record of drive (0 = A:), or null past Z:.
Drive* drive_record(uint16_t drive);

// ---- the write journal (journal.cpp) ----
// Before sectors first.. of drive (record d) are overwritten with count sectors of buffer:
// reads their old contents, appends them to the drive's journal and flushes it. 0, or the
// error word that stops the write: sector not found for sectors past the end, else
// ERR_NO_UNDO_RECORD (journal.h) when the record could not be made.
uint16_t journal_before_write(uint16_t drive, Drive& d, uint32_t first, uint32_t count, const void* buffer);
// After that write succeeded: marks its record complete.
void journal_after_write(uint16_t drive);
// Closes the drive's journal (its letter is unmounted or mounted afresh).
void journal_forget(uint16_t drive);
// Every journal closed, the default place and the default operation name back.
void journal_reset();
