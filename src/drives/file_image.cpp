// Raw image files and block devices: sector n at byte 512 x n of the file, read with pread
// and written with pwrite and fdatasync. A writable image holds an exclusive lock, so that a
// second writer (another copy of the program) gets it read-only.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "drives/drive_record.h"
#include "drives/drives.h"

namespace {

// Size of the image in bytes (a block device tells its size by seeking to the end).
uint64_t image_size(const Drive& d)
{
    off_t end = lseek(d.fd, 0, SEEK_END);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

// True while an image file is still the file at its path. A file deleted or renamed over
// while the program holds it open can still be read, but a write to it would reach nothing
// that outlives the program.
bool image_at_its_path(const Drive& d)
{
    struct stat open_file, at_path;
    return fstat(d.fd, &open_file) == 0 && stat(d.path.c_str(), &at_path) == 0 &&
           open_file.st_dev == at_path.st_dev && open_file.st_ino == at_path.st_ino;
}

}  // namespace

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

bool full_write(int fd, const uint8_t* buf, size_t len)
{
    while (len) {
        ssize_t n = write(fd, buf, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buf += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

uint64_t file_image_size(Drive& d)
{
    d.size_seen = image_size(d);
    return d.size_seen;
}

bool file_image_open(Drive& d, const char* path, bool read_only)
{
    // Only files and block devices are images; anything else (a FIFO would block the open)
    // is refused before it is opened.
    struct stat before;
    if (stat(path, &before) != 0 || !(S_ISREG(before.st_mode) || S_ISBLK(before.st_mode))) return false;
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
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        close(fd);
        return false;
    }
    d.kind = DriveKind::image_file;
    d.path = path;
    d.fd = fd;
    d.read_only = ro;
    return true;
}

uint16_t file_image_read(Drive& d, uint64_t from, uint64_t length, void* buffer)
{
    // The size seen at the last look spares a system call per sector; it is looked at
    // afresh whenever a read would pass it or comes up short (the image may have grown,
    // or been cut short while open).
    if (from + length > d.size_seen) d.size_seen = image_size(d);
    if (from + length > d.size_seen) return ERR_SECTOR_NOT_FOUND;
    if (full_pread(d.fd, static_cast<uint8_t*>(buffer), length, static_cast<off_t>(from))) return 0;
    d.size_seen = image_size(d);
    return from + length > d.size_seen ? ERR_SECTOR_NOT_FOUND : ERR_CRC;
}

uint16_t file_image_write_ready(const Drive& d, uint64_t from, uint64_t length)
{
    if (!image_at_its_path(d)) return ERR_DRIVE_NOT_READY;  // the diskette left the drive
    if (from + length > image_size(d)) return ERR_SECTOR_NOT_FOUND;
    return 0;
}

uint16_t file_image_write(Drive& d, uint64_t from, uint64_t length, const void* buffer)
{
    if (uint16_t err = file_image_write_ready(d, from, length)) return err;
    if (!full_pwrite(d.fd, static_cast<const uint8_t*>(buffer), length, static_cast<off_t>(from)))
        return ERR_WRITE_FAULT;
    return fdatasync(d.fd) == 0 ? 0 : ERR_WRITE_FAULT;
}
