// The drives: each letter holds an image (a file or block device, or bytes in memory), a
// host directory, or nothing. Absolute sector transfers work on images as 512-byte sectors,
// sector n at byte 512 x n, with BIOS-style error words; nothing else opens an image.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/internal.h"
#include "platform/services.h"

namespace {

constexpr uint16_t DRIVE_COUNT = 26;

enum class DriveKind { none, image_file, image_memory, directory };

struct Drive {
    DriveKind kind = DriveKind::none;
    std::string path;             // as given on the command line
    int fd = -1;                  // image file or device
    bool read_only = false;
    std::vector<uint8_t> memory;  // image held in memory
    uint32_t read_calls = 0;
    uint32_t write_calls = 0;
    uint64_t size_seen = 0;       // image size in bytes at the last look
};

struct SectorFailure {
    uint16_t drive;
    uint16_t sector;
    uint16_t error_word;
    bool on_write;
};

Drive drives[DRIVE_COUNT];
std::vector<SectorFailure> failures;
uint16_t current_drive;        // DOS current drive, 0 = A:
uint16_t directory_drive = 2;  // the host's current directory

Drive* drive_at(uint16_t drive) { return drive < DRIVE_COUNT ? &drives[drive] : nullptr; }

bool is_image(const Drive* d)
{
    return d && (d->kind == DriveKind::image_file || d->kind == DriveKind::image_memory);
}

// Size of the image in bytes (a block device asks its size by seeking to the end).
uint64_t image_size(const Drive* d)
{
    if (d->kind == DriveKind::image_memory) return d->memory.size();
    off_t end = lseek(d->fd, 0, SEEK_END);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

uint16_t injected_failure(uint16_t drive, uint16_t count, uint16_t first, bool on_write)
{
    for (const SectorFailure& f : failures)
        if (f.drive == drive && f.on_write == on_write && f.sector >= first &&
            static_cast<uint32_t>(f.sector) < static_cast<uint32_t>(first) + count)
            return f.error_word;
    return 0;
}

bool full_pread(int fd, uint8_t* buf, size_t len, off_t at)
{
    while (len) {
        ssize_t n = pread(fd, buf, len, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buf += n;
        len -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

bool full_pwrite(int fd, const uint8_t* buf, size_t len, off_t at)
{
    while (len) {
        ssize_t n = pwrite(fd, buf, len, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buf += n;
        len -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

// True while an image file is still the file at its path. A file deleted or renamed over
// while the program holds it open can still be read, but a write to it would reach nothing
// that outlives the program.
bool image_at_its_path(const Drive* d)
{
    if (d->kind != DriveKind::image_file) return true;
    struct stat open_file, at_path;
    return fstat(d->fd, &open_file) == 0 && stat(d->path.c_str(), &at_path) == 0 &&
           open_file.st_dev == at_path.st_dev && open_file.st_ino == at_path.st_ino;
}

void close_drive(Drive& d)
{
    if (d.fd >= 0) close(d.fd);  // closing releases the writer lock
    d = Drive{};
}

}  // namespace

// ---- mounting ----

int16_t drive_mount_image(uint16_t drive, const char* path, bool read_only)
{
    Drive* d = drive_at(drive);
    if (!d) return 0;
    // Only files and block devices are images; anything else (a FIFO would block the open)
    // is refused before it is opened.
    struct stat before;
    if (stat(path, &before) != 0 || !(S_ISREG(before.st_mode) || S_ISBLK(before.st_mode))) return 0;
    int fd = -1;
    bool ro = read_only;
    if (!ro) {
        fd = open(path, O_RDWR | O_CLOEXEC);
        // A second writer is refused the lock: it gets the image read-only.
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        fd = open(path, O_RDONLY | O_CLOEXEC);
        ro = true;
    }
    if (fd < 0) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        close(fd);
        return 0;
    }
    close_drive(*d);
    d->kind = DriveKind::image_file;
    d->path = path;
    d->fd = fd;
    d->read_only = ro;
    return 1;
}

int16_t drive_mount_memory(uint16_t drive, const uint8_t* bytes, size_t size)
{
    Drive* d = drive_at(drive);
    if (!d) return 0;
    close_drive(*d);
    d->kind = DriveKind::image_memory;
    d->memory.assign(bytes, bytes + size);
    d->path = "demonstration diskette";
    return 1;
}

int16_t drive_mount_directory(uint16_t drive, const char* path)
{
    Drive* d = drive_at(drive);
    if (!d) return 0;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    close_drive(*d);
    d->kind = DriveKind::directory;
    d->path = path;
    return 1;
}

void drive_unmount(uint16_t drive)
{
    if (Drive* d = drive_at(drive)) close_drive(*d);
}

const uint8_t* drive_memory_bytes(uint16_t drive, size_t* size)
{
    Drive* d = drive_at(drive);
    if (!d || d->kind != DriveKind::image_memory) return nullptr;
    *size = d->memory.size();
    return d->memory.data();
}

void drive_describe(uint16_t drive, char* buffer, size_t size)
{
    if (!size) return;
    buffer[0] = 0;
    Drive* d = drive_at(drive);
    if (!d || d->kind == DriveKind::none) return;
    std::snprintf(buffer, size, "%c: %s%s", 'A' + drive, d->path.c_str(), d->read_only ? " (read-only)" : "");
}

uint16_t drive_of_current_directory() { return directory_drive; }

void drives_set_current_directory_drive(uint16_t drive) { directory_drive = drive; }

bool drive_read_only(uint16_t drive)
{
    Drive* d = drive_at(drive);
    return is_image(d) && d->read_only;
}

void drive_set_read_only(uint16_t drive)
{
    Drive* d = drive_at(drive);
    if (is_image(d)) d->read_only = true;
}

void drives_reset()
{
    for (Drive& d : drives) close_drive(d);
    failures.clear();
    current_drive = 0;
    directory_drive = 2;
}

// Path of a directory drive, or null; used by file creation.
const char* drive_directory_path(uint16_t drive)
{
    Drive* d = drive_at(drive);
    return d && d->kind == DriveKind::directory ? d->path.c_str() : nullptr;
}

// True when the host file st is a mounted image file.
bool is_mounted_image(const struct stat& st)
{
    for (const Drive& d : drives) {
        struct stat img;
        if (d.kind == DriveKind::image_file && fstat(d.fd, &img) == 0 && img.st_dev == st.st_dev &&
            img.st_ino == st.st_ino)
            return true;
    }
    return false;
}

// ---- failure hook and counts ----

void drive_fail_sector(uint16_t drive, uint16_t sector, uint16_t error_word, bool on_write)
{
    failures.push_back({drive, sector, error_word, on_write});
}

void drive_clear_failures() { failures.clear(); }

uint32_t drive_read_calls(uint16_t drive)
{
    Drive* d = drive_at(drive);
    return d ? d->read_calls : 0;
}

uint32_t drive_write_calls(uint16_t drive)
{
    Drive* d = drive_at(drive);
    return d ? d->write_calls : 0;
}

// ---- transfers ----

uint16_t abs_read(uint16_t drive, uint16_t count, uint16_t first, void* buffer)
{
    Drive* d = drive_at(drive);
    if (!is_image(d)) return ERR_DRIVE_NOT_READY;
    ++d->read_calls;
    if (uint16_t err = injected_failure(drive, count, first, false)) return err;
    uint64_t from = static_cast<uint64_t>(first) * SECTOR_BYTES;
    uint64_t length = static_cast<uint64_t>(count) * SECTOR_BYTES;
    if (d->kind == DriveKind::image_memory) {
        if (from + length > d->memory.size()) return ERR_SECTOR_NOT_FOUND;
        std::memcpy(buffer, d->memory.data() + from, length);
        return 0;
    }
    // The size seen at the last look spares a system call per sector; it is looked at
    // afresh whenever a read would pass it or comes up short (the image may have grown,
    // or been cut short while open).
    if (from + length > d->size_seen) d->size_seen = image_size(d);
    if (from + length > d->size_seen) return ERR_SECTOR_NOT_FOUND;
    if (full_pread(d->fd, static_cast<uint8_t*>(buffer), length, static_cast<off_t>(from))) return 0;
    d->size_seen = image_size(d);
    return from + length > d->size_seen ? ERR_SECTOR_NOT_FOUND : ERR_CRC;
}

uint16_t abs_write(uint16_t drive, uint16_t count, uint16_t first, const void* buffer)
{
    Drive* d = drive_at(drive);
    if (!is_image(d)) return ERR_DRIVE_NOT_READY;
    ++d->write_calls;
    if (uint16_t err = injected_failure(drive, count, first, true)) return err;
    if (d->read_only) return ERR_WRITE_PROTECTED;
    if (!image_at_its_path(d)) return ERR_DRIVE_NOT_READY;  // the diskette left the drive
    uint64_t from = static_cast<uint64_t>(first) * SECTOR_BYTES;
    uint64_t length = static_cast<uint64_t>(count) * SECTOR_BYTES;
    if (from + length > image_size(d)) return ERR_SECTOR_NOT_FOUND;
    if (d->kind == DriveKind::image_memory) {
        std::memcpy(d->memory.data() + from, buffer, length);
        return 0;
    }
    if (!full_pwrite(d->fd, static_cast<const uint8_t*>(buffer), length, static_cast<off_t>(from)))
        return ERR_WRITE_FAULT;
    return fdatasync(d->fd) == 0 ? 0 : ERR_WRITE_FAULT;
}

// ---- current drive and directory ----

void get_current_drive(uint16_t* out) { *out = static_cast<uint16_t>(current_drive + 1); }

void set_current_drive(uint16_t n, uint16_t* out)
{
    if (n >= 1 && n <= DRIVE_COUNT) current_drive = static_cast<uint16_t>(n - 1);
    if (out) *out = DRIVE_COUNT;
}

int16_t get_current_dir(char* buffer, uint16_t size)
{
    if (size < 4) return 0;
    buffer[0] = static_cast<char>('A' + current_drive);
    buffer[1] = ':';
    buffer[2] = '\\';
    buffer[3] = 0;
    return 1;
}

// The free entries of FAT 1 of an image drive, in bytes (at most 2,147,483,647); -1 when
// its boot sector or FAT 1 cannot be read or makes no sense.
static int32_t image_free_bytes(uint16_t index)
{
    uint8_t boot[SECTOR_BYTES];
    if (abs_read(index, 1, 0, boot) != 0) return -1;
    uint16_t spc = boot[13];
    uint16_t reserved = static_cast<uint16_t>(boot[14] | boot[15] << 8);
    uint16_t fats = boot[16];
    uint16_t root = static_cast<uint16_t>(boot[17] | boot[18] << 8);
    uint16_t total = static_cast<uint16_t>(boot[19] | boot[20] << 8);
    uint16_t spf = static_cast<uint16_t>(boot[22] | boot[23] << 8);
    bool fat16 = boot[21] == 0xF8;
    if (spc == 0 || spf == 0) return -1;
    uint32_t data = reserved + static_cast<uint32_t>(fats) * spf + (root + 15u) / 16u;
    if (data >= total) return 0;
    uint32_t clusters = (total - data) / spc;
    std::vector<uint8_t> fat(static_cast<size_t>(spf) * SECTOR_BYTES);
    if (abs_read(index, spf, reserved, fat.data()) != 0) return -1;
    uint32_t free_count = 0;
    for (uint32_t n = 2; n < clusters + 2; ++n) {
        uint32_t value;
        if (fat16) {
            if (2 * n + 1 >= fat.size()) break;
            value = fat[2 * n] | fat[2 * n + 1] << 8;
        } else {
            uint32_t o = 3 * n / 2;
            if (o + 1 >= fat.size()) break;
            uint32_t w = fat[o] | fat[o + 1] << 8;
            value = (n & 1) ? w >> 4 : w & 0xFFF;
        }
        if (value == 0) ++free_count;
    }
    uint64_t bytes = static_cast<uint64_t>(free_count) * spc * SECTOR_BYTES;
    return bytes > 2147483647ULL ? 2147483647 : static_cast<int32_t>(bytes);
}

int32_t disk_free_bytes(uint16_t drive)
{
    uint16_t index = drive == 0 ? current_drive : static_cast<uint16_t>(drive - 1);
    Drive* d = drive_at(index);
    if (!d) return -1;
    if (d->kind == DriveKind::directory) {
        struct statvfs vfs;
        if (statvfs(d->path.c_str(), &vfs) != 0) return -1;
        unsigned long long bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
        return bytes > 2147483647ULL ? 2147483647 : static_cast<int32_t>(bytes);
    }
    if (!is_image(d)) return -1;
    // What DOS counts: the free entries of FAT 1, from the image's own boot sector.
    // DOS's own reads are not the program's transfers: the counter is put back.
    uint32_t saved_reads = d->read_calls;
    int32_t free_bytes = image_free_bytes(index);
    d->read_calls = saved_reads;
    return free_bytes;
}
