// The record of one drive letter and the image kinds behind it, shared by the drive table and
// the files that realise each kind of image; nothing outside drives/ sees it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drives/archive_image.h"
#include "drives/rescue_map.h"

constexpr uint32_t SECTOR_BYTES = 512;

enum class DriveKind { none, image_file, image_memory, image_archive, directory };

struct Drive {
    DriveKind kind = DriveKind::none;
    std::string path;             // the file or device as given on the command line
    std::string name;             // what the drive is called: path and its suffix
                                  // ("disk.img#2", "disk.img@2048"); empty: the path
    int fd = -1;                  // image file or device
    int dir_fd = -1;              // directory drive: the directory as opened at mount time
    bool read_only = false;
    std::vector<uint8_t> memory;  // image held in memory; an archival image's decoded sectors
    // A memory image mounted by reference: the caller's bytes, read in place until the first
    // write, which copies them into memory (the caller's bytes are never written).
    const uint8_t* borrowed = nullptr;
    uint64_t borrowed_size = 0;
    std::vector<uint8_t> sector_marks;  // archival image: SECTOR_MARK_... of each sector
    ArchiveFacts archive{};             // archival image: its format, geometry and counts
    uint32_t read_calls = 0;
    uint32_t write_calls = 0;
    uint64_t size_seen = 0;       // image size in bytes at the last look
    // The volume's place in the image: logical sector 0 is the byte at offset, and no
    // transfer reaches at or past offset + limit (limit 0: the image's end, whatever it is).
    uint64_t offset = 0;
    uint64_t limit = 0;
    uint32_t partition = 0;       // the partition's number as fdisk gives it, 0 for none
    std::string map_path;         // ",map=MAPFILE" of the drive's name (or --map's)
    RescueMap rescue_map;         // what the map says of every byte of the whole image
                                  // (offset included); absent when none was given
};

// ---- the drive table (drive_table.cpp) ----
// Puts d in place of whatever drive letter held (closing it). False for no such letter.
bool drive_install(uint16_t letter, Drive&& d);
// The record of a letter, or null for no such letter.
const Drive* drive_record(uint16_t letter);
// The steps of a read of count sectors from first before any byte moves, in abs_read's
// order: the drive an image, the transfer counted, a failure a test injected, the volume's
// limit, the ddrescue map. 0 with the drive's record and the byte range to read, or the
// error word the read ends with.
uint16_t read_checked(uint16_t drive, uint32_t count, uint32_t first, Drive** record, uint64_t* from,
                      uint64_t* length);
// Opens path as file_image_open does, for letter: read-only when the same image (by any
// name, or a loop device and its backing file) is already writable on another letter. An
// archival container is decoded whole (archive_image_open): false also when it cannot be,
// with the problem for drive_mount_problem.
bool image_open_for_letter(Drive& opened, const char* path, bool read_only, uint16_t letter);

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
// Whole transfers at byte at of a host file, over short counts and interruptions: false when
// one fails or the file ends first. full_write writes at the file's own offset.
bool full_pread(int fd, uint8_t* buf, size_t len, off_t at);
bool full_pwrite(int fd, const uint8_t* buf, size_t len, off_t at);
bool full_write(int fd, const uint8_t* buf, size_t len);
// Opens path into d: read-write with the writer lock when it can be and read_only is false,
// read-only otherwise. Only regular files and block devices. False when it cannot be opened.
bool file_image_open(Drive& d, const char* path, bool read_only);
// The image's length in bytes now (a block device's by seeking to its end); 0 when unknown.
uint64_t file_image_size(Drive& d);
// length bytes at byte from; 0 or the error word (sector not found past the end).
uint16_t file_image_read(Drive& d, uint64_t from, uint64_t length, void* buffer);
// 0, or the error word a write of those bytes would meet before anything is written (the
// image gone from its path, bytes past its end).
uint16_t file_image_write_ready(const Drive& d, uint64_t from, uint64_t length);
// 0 or the error word; the bytes are on stable storage before 0 is returned.
uint16_t file_image_write(Drive& d, uint64_t from, uint64_t length, const void* buffer);

// ---- images held in memory (memory_image.cpp) ----
// The bytes of a memory image as they stand (the caller's while borrowed), and their count.
const uint8_t* memory_image_bytes(const Drive& d, uint64_t* size);
uint16_t memory_image_read(const Drive& d, uint64_t from, uint64_t length, void* buffer);
uint16_t memory_image_write(Drive& d, uint64_t from, uint64_t length, const void* buffer);

// ---- archival diskette images (archive_image.cpp) ----
enum class ArchiveOpen { not_archive, opened, failed };
// d holds an image file just opened by file_image_open. When its content is an archival
// container, decodes it whole into d (kind image_archive, read-only, the file held open
// read-only): opened; failed (d closed, the problem kept for drive_mount_problem) when it
// cannot be decoded. not_archive leaves d as it was.
ArchiveOpen archive_image_open(Drive& d);
// length bytes at byte from: 0, or the error word of the first sector that fails (0408h past
// the end or for a missing sector, 1004h for a CRC error or damage); buffer untouched then.
uint16_t archive_image_read(const Drive& d, uint64_t from, uint64_t length, void* buffer);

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
