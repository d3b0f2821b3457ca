// The drives A: to Z:: each letter holds an image (a raw file or block device, or bytes in
// memory), a host directory, or nothing. Absolute sector transfers, the current drive and
// the free-space query of DOS work on them; nothing else in the program opens an image.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct stat;

// Error words of sector transfers: BIOS disk status in the high byte.
constexpr uint16_t ERR_DRIVE_NOT_READY = 0x8002;
constexpr uint16_t ERR_SECTOR_NOT_FOUND = 0x0408;
constexpr uint16_t ERR_CRC = 0x1004;
constexpr uint16_t ERR_WRITE_PROTECTED = 0x0313;
constexpr uint16_t ERR_WRITE_FAULT = 0xCC0A;

// count sectors of 512 bytes of drive (0 = A:) from logical sector first, to or from buffer.
// 0 on success, or the error word; a transfer succeeds whole or not at all, and a write
// has reached stable storage before it reports success. A write first records the sectors'
// old contents in the drive's journal (journal.h), and is refused when it cannot.
uint16_t abs_read(uint16_t drive, uint32_t count, uint32_t first, void* buffer);
uint16_t abs_write(uint16_t drive, uint32_t count, uint32_t first, const void* buffer);
// An undo has written restored back over count sectors from first: those that a write made
// good and that hold again what they held before it read again as the ddrescue map has them.
void drive_undo_written(uint16_t drive, uint32_t count, uint32_t first, const void* restored);

// Free bytes of drive (0 = the current drive, 1 = A:): for an image, the free entries of
// its FAT 1 x sectors per cluster x 512; for a directory, the host's free space capped at
// 2,147,483,647; -1 for anything else.
int64_t disk_free_bytes(uint16_t drive);

// The DOS current drive, numbered from 1 (A: = 1).
void get_current_drive(uint16_t* out);
// Makes drive n (A: = 1) current; stores the number of drives in *out.
void set_current_drive(uint16_t n, uint16_t* out);
// The current drive's letter, ":\" and nothing more; 1 when it fit in size bytes, else 0.
int16_t get_current_dir(char* buffer, uint16_t size);

// ---- drives (0 = A:) ----
// Mounts an image file or block device; read-write when it can be (and the writer lock is
// free) unless read_only. The same image already writable on another letter (by another name,
// or a loop device and its backing file) is mounted read-only. 1 on success, 0 when it cannot be
// opened at all.
int16_t drive_mount_image(uint16_t drive, const char* path, bool read_only);
// Mounts a copy of size bytes held in memory (the demonstration diskette, test images).
int16_t drive_mount_memory(uint16_t drive, const uint8_t* bytes, size_t size);
// Mounts size bytes held in memory by reference, without a copy (the demonstration diskette
// built into the program, the fuzz targets' input):
// they are read in place and must outlive the mount; the first write copies them, so the
// caller's bytes are never changed.
int16_t drive_mount_memory_reference(uint16_t drive, const uint8_t* bytes, size_t size);
// Mounts a host directory: a destination for recovered files. The directory is held open
// from mount time on.
int16_t drive_mount_directory(uint16_t drive, const char* path);
void drive_unmount(uint16_t drive);
// The bytes of a memory drive (null for other kinds); *size receives the length.
const uint8_t* drive_memory_bytes(uint16_t drive, size_t* size);
// What drive holds, in a few words for the title screen ("A: DEMO.IMG", "C: /home/x");
// an empty text when nothing is mounted.
void drive_describe(uint16_t drive, char* buffer, size_t size);
// The path drive was mounted from, as given ("demonstration diskette" for the built-in one);
// null when nothing is mounted there.
const char* drive_path(uint16_t drive);
// The drive that holds the host's current directory (C:, or the first free after images).
uint16_t drive_of_current_directory();
// Whole 512-byte sectors of drive's volume as it stands now (the image's, or the part of it
// a partition holds); 0 when the drive holds no image or its size cannot be told.
uint32_t drive_sector_count(uint16_t drive);
// True when drive holds a volume inside a larger image (a partition, or PATH@SECTOR).
bool drive_is_partition(uint16_t drive);
// True when drive holds an image opened read-only.
bool drive_read_only(uint16_t drive);
// Makes the image of drive read-only from now on (--read-only over the demonstration diskette).
void drive_set_read_only(uint16_t drive);

// Failure hook: reads (or writes, when on_write) of sector on drive fail with error_word.
void drive_fail_sector(uint16_t drive, uint32_t sector, uint16_t error_word, bool on_write);
void drive_clear_failures();
// Transfers asked of a drive since it was mounted (each abs_read / abs_write call counts 1).
uint32_t drive_read_calls(uint16_t drive);
uint32_t drive_write_calls(uint16_t drive);

// ---- for the platform layer ----
// Close every drive (releasing writer locks) and forget the failure hooks.
void drives_reset();
// The drive letter of the host's current directory, after the images.
void drives_set_current_directory_drive(uint16_t drive);
// The directory of a directory drive, held open since it was mounted; -1 for other drives.
int drive_directory_fd(uint16_t drive);
// True when the host file st is a mounted image, however it is reached: the same file by
// another name, or the backing file of a mounted loop device; or when it backs any loop
// device of the host (whoever attached it may be writing through it).
bool is_mounted_image(const struct stat& st);

// ---- loop devices ----
// The backing file of the block device rdev as sysfs names it (ROOT/dev/block/MAJ:MIN/
// loop/backing_file, ROOT being /sys), into path; false when rdev is not a loop device.
bool loop_backing_file(dev_t rdev, char* path, size_t size);
// True when the host file st is the backing file of a loop device (ROOT/block/loop*).
bool backs_a_loop_device(const struct stat& st);
// Another ROOT for the sysfs lookups ("" or null: /sys again); a test hook.
void loop_set_sysfs_root(const char* root);
