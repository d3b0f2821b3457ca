// The drive table: what each letter holds, mounting and describing it, the current drive,
// the failure hooks of the tests, and the absolute sector transfers, which pass each image
// kind its byte range with BIOS-style error words.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "drives/boot_check.h"
#include "drives/drive_record.h"
#include "drives/drives.h"
#include "drives/read_ahead.h"

namespace {

constexpr uint16_t DRIVE_COUNT = 26;

struct SectorFailure {
    uint16_t drive;
    uint32_t sector;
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
    return d && (d->kind == DriveKind::image_file || d->kind == DriveKind::image_memory ||
                 d->kind == DriveKind::image_archive);
}

uint16_t injected_failure(uint16_t drive, uint32_t count, uint32_t first, bool on_write)
{
    for (const SectorFailure& f : failures)
        if (f.drive == drive && f.on_write == on_write && f.sector >= first &&
            static_cast<uint64_t>(f.sector) < static_cast<uint64_t>(first) + count)
            return f.error_word;
    return 0;
}

const char* drive_name(const Drive& d) { return d.name.empty() ? d.path.c_str() : d.name.c_str(); }

// The byte range of count sectors from first inside the drive's volume: false when any of
// it lies at or past the volume's limit.
bool volume_range(const Drive& d, uint32_t count, uint32_t first, uint64_t* from, uint64_t* length)
{
    uint64_t start = static_cast<uint64_t>(first) * SECTOR_BYTES;
    *length = static_cast<uint64_t>(count) * SECTOR_BYTES;
    if (d.limit && (start >= d.limit || *length > d.limit - start)) return false;
    *from = d.offset + start;
    return true;
}

void close_drive(Drive& d)
{
    journal_forget(static_cast<uint16_t>(&d - drives));
    if (d.fd >= 0) close(d.fd);  // closing releases the writer lock
    if (d.dir_fd >= 0) close(d.dir_fd);
    d = Drive{};
}

// True when an image file or device of another drive than except (only a writable one, when
// writable_only) is the same image as the host file st: the same file by any name, or a loop
// device and the file behind it.
bool image_mounted_elsewhere(const struct stat& st, uint16_t except, bool writable_only)
{
    ImageIdentity wanted = image_identity(st);
    for (uint16_t n = 0; n < DRIVE_COUNT; ++n) {
        const Drive& d = drives[n];
        struct stat img;
        bool image_file = d.kind == DriveKind::image_file || d.kind == DriveKind::image_archive;
        if (n == except || !image_file || (writable_only && d.read_only)) continue;
        if (fstat(d.fd, &img) == 0 && same_identity(image_identity(img), wanted)) return true;
    }
    return false;
}

}  // namespace

// ---- mounting ----

bool image_open_for_letter(Drive& opened, const char* path, bool read_only, uint16_t letter)
{
    if (!file_image_open(opened, path, read_only)) return false;
    // The same image already writable on another letter (a loop device and its backing file,
    // in either order) is opened read-only, as the writer lock does for one file named twice.
    struct stat st;
    if (!opened.read_only && fstat(opened.fd, &st) == 0 && image_mounted_elsewhere(st, letter, true)) {
        close_drive(opened);
        if (!file_image_open(opened, path, true)) return false;
    }
    // A diskette archive (ImageDisk, TeleDisk, ...) is told by its content and read through
    // its container; anything else is a raw sector dump.
    return archive_image_open(opened) != ArchiveOpen::failed;
}

int16_t drive_mount_image(uint16_t drive, const char* path, bool read_only)
{
    Drive* d = drive_at(drive);
    if (!d) return 0;
    Drive opened;
    if (!image_open_for_letter(opened, path, read_only, drive)) return 0;
    close_drive(*d);
    *d = std::move(opened);
    return 1;
}

bool drive_install(uint16_t letter, Drive&& d)
{
    Drive* slot = drive_at(letter);
    if (!slot) return false;
    close_drive(*slot);
    *slot = std::move(d);
    return true;
}

const Drive* drive_record(uint16_t letter) { return drive_at(letter); }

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

int16_t drive_mount_memory_reference(uint16_t drive, const uint8_t* bytes, size_t size)
{
    Drive* d = drive_at(drive);
    if (!d) return 0;
    close_drive(*d);
    d->kind = DriveKind::image_memory;
    d->borrowed = bytes;
    d->borrowed_size = size;
    d->path = "demonstration diskette";
    return 1;
}

int16_t drive_mount_directory(uint16_t drive, const char* path)
{
    Drive* d = drive_at(drive);
    if (!d) return 0;
    // Held open from now on: the files made on the drive are created beneath this directory
    // even when its path is later renamed or replaced by a link.
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    close_drive(*d);
    d->kind = DriveKind::directory;
    d->path = path;
    d->dir_fd = fd;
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
    uint64_t held;
    const uint8_t* bytes = memory_image_bytes(*d, &held);
    *size = static_cast<size_t>(held);
    return bytes;
}

void drive_describe(uint16_t drive, char* buffer, size_t size)
{
    if (!size) return;
    buffer[0] = 0;
    Drive* d = drive_at(drive);
    if (!d || d->kind == DriveKind::none) return;
    std::snprintf(buffer, size, "%c: %s%s", 'A' + drive, drive_name(*d), d->read_only ? " (read-only)" : "");
}

const char* drive_path(uint16_t drive)
{
    Drive* d = drive_at(drive);
    return d && d->kind != DriveKind::none ? drive_name(*d) : nullptr;
}

uint32_t drive_sector_count(uint16_t drive)
{
    Drive* d = drive_at(drive);
    if (!is_image(d)) return 0;
    uint64_t bytes = 0;
    if (d->kind == DriveKind::image_memory || d->kind == DriveKind::image_archive)
        memory_image_bytes(*d, &bytes);
    else
        bytes = file_image_size(*d);
    bytes = bytes > d->offset ? bytes - d->offset : 0;
    if (d->limit && bytes > d->limit) bytes = d->limit;
    uint64_t sectors = bytes / SECTOR_BYTES;
    return sectors > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sectors);
}

bool drive_is_partition(uint16_t drive)
{
    Drive* d = drive_at(drive);
    return is_image(d) && (d->offset != 0 || d->partition != 0);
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
    read_ahead_end();  // no reader may go on reading an image closed here
    // A letter that holds nothing is as close_drive leaves it already.
    for (Drive& d : drives)
        if (d.kind != DriveKind::none || d.fd >= 0 || d.dir_fd >= 0) close_drive(d);
    journal_reset();
    failures.clear();
    current_drive = 0;
    directory_drive = 2;
    loop_set_sysfs_root(nullptr);
}

int drive_directory_fd(uint16_t drive)
{
    Drive* d = drive_at(drive);
    return d && d->kind == DriveKind::directory ? d->dir_fd : -1;
}

bool is_mounted_image(const struct stat& st)
{
    return image_mounted_elsewhere(st, DRIVE_COUNT, false) || backs_a_loop_device(st);
}

// ---- failure hook and counts ----

void drive_fail_sector(uint16_t drive, uint32_t sector, uint16_t error_word, bool on_write)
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

uint16_t read_checked(uint16_t drive, uint32_t count, uint32_t first, Drive** record, uint64_t* from,
                      uint64_t* length)
{
    Drive* d = drive_at(drive);
    if (!is_image(d)) return ERR_DRIVE_NOT_READY;
    ++d->read_calls;
    if (uint16_t err = injected_failure(drive, count, first, false)) return err;
    if (!volume_range(*d, count, first, from, length)) return ERR_SECTOR_NOT_FOUND;
    // A sector the image's ddrescue map does not show rescued reads as the drive failed it.
    if (uint16_t err = rescue_map_read_error(d->rescue_map, *from, *length)) return err;
    *record = d;
    return 0;
}

uint16_t abs_read(uint16_t drive, uint32_t count, uint32_t first, void* buffer)
{
    Drive* d;
    uint64_t from, length;
    if (uint16_t err = read_checked(drive, count, first, &d, &from, &length)) return err;
    if (d->kind == DriveKind::image_memory) return memory_image_read(*d, from, length, buffer);
    if (d->kind == DriveKind::image_archive) return archive_image_read(*d, from, length, buffer);
    return file_image_read(*d, from, length, buffer);
}

uint16_t abs_write(uint16_t drive, uint32_t count, uint32_t first, const void* buffer)
{
    Drive* d = drive_at(drive);
    if (!is_image(d)) return ERR_DRIVE_NOT_READY;
    ++d->write_calls;
    if (uint16_t err = injected_failure(drive, count, first, true)) return err;
    if (d->read_only) return ERR_WRITE_PROTECTED;
    uint64_t from, length;
    if (!volume_range(*d, count, first, &from, &length)) return ERR_SECTOR_NOT_FOUND;
    // An archival image is the record of the original medium: never written.
    if (d->kind == DriveKind::image_archive) return ERR_WRITE_PROTECTED;
    if (d->kind == DriveKind::image_file)
        if (uint16_t err = file_image_write_ready(*d, from, length)) return err;
    // Every write of the program passes here: none goes out before its undo record.
    if (uint16_t err = journal_before_write(drive, *d, first, count, buffer)) return err;
    // The bytes of sectors the ddrescue map does not show rescued, for an undo of the write.
    std::vector<uint8_t> unrescued;
    if (rescue_map_read_error(d->rescue_map, from, length)) {
        unrescued.resize(length);
        uint16_t err = d->kind == DriveKind::image_memory ? memory_image_read(*d, from, length, unrescued.data())
                                                          : file_image_read(*d, from, length, unrescued.data());
        if (err) return err;
    }
    uint16_t err = d->kind == DriveKind::image_memory ? memory_image_write(*d, from, length, buffer)
                                                      : file_image_write(*d, from, length, buffer);
    if (err == 0) journal_after_write(drive);
    // Sectors written hold good data now: they read normally for the rest of the run.
    if (err == 0 && !unrescued.empty()) rescue_map_mark_rescued(d->rescue_map, from, length, unrescued.data());
    return err;
}

void drive_undo_written(uint16_t drive, uint32_t count, uint32_t first, const void* restored)
{
    Drive* d = drive_at(drive);
    uint64_t from, length;
    if (is_image(d) && volume_range(*d, count, first, &from, &length))
        rescue_map_undo_write(d->rescue_map, from, length, static_cast<const uint8_t*>(restored));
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

// FAT 1 is read in pieces of this many sectors for the free-space count.
constexpr uint32_t FAT_PIECE_SECTORS = 48;

// The free entries of FAT 1 of an image drive, in bytes; -1 when its boot sector or FAT 1
// cannot be read or makes no sense. The FAT type is the cluster count's, as DOS decides it.
// The free entries of a FAT32 FAT 1, read FAT32_FREE_CHUNK sectors at a time so that a FAT
// of any size is counted in bounded memory; the FSInfo count is not used.
constexpr uint32_t FAT32_FREE_CHUNK = 64;
static int64_t fat32_free_bytes(uint16_t index, const BpbFacts& f)
{
    std::vector<uint8_t> chunk(FAT32_FREE_CHUNK * SECTOR_BYTES);
    uint64_t entries = static_cast<uint64_t>(f.cluster_count) + 2;
    uint32_t sectors = static_cast<uint32_t>((entries * 4 + SECTOR_BYTES - 1) / SECTOR_BYTES);
    if (sectors > f.sectors_per_fat) sectors = f.sectors_per_fat;
    uint64_t free_count = 0;
    for (uint32_t s = 0; s < sectors; s += FAT32_FREE_CHUNK) {
        uint32_t count = sectors - s < FAT32_FREE_CHUNK ? sectors - s : FAT32_FREE_CHUNK;
        if (abs_read(index, count, f.reserved_sectors + s, chunk.data()) != 0) return -1;
        uint64_t first = static_cast<uint64_t>(s) * (SECTOR_BYTES / 4);
        for (uint64_t k = 0; k < count * (SECTOR_BYTES / 4); ++k) {
            uint64_t n = first + k;
            if (n < 2) continue;
            if (n >= entries) break;
            const uint8_t* e = chunk.data() + 4 * k;
            if (((e[0] | e[1] << 8 | e[2] << 16 | static_cast<uint32_t>(e[3]) << 24) & 0x0FFFFFFF) == 0) ++free_count;
        }
    }
    return static_cast<int64_t>(free_count * f.sectors_per_cluster * SECTOR_BYTES);
}

static int64_t image_free_bytes(uint16_t index)
{
    uint8_t boot[SECTOR_BYTES];
    if (abs_read(index, 1, 0, boot) != 0) return -1;
    BpbFacts facts;
    if (bpb_read(boot, &facts) && facts.fat_type == FatType::fat32) return fat32_free_bytes(index, facts);
    uint16_t spc = boot[13];
    uint16_t reserved = static_cast<uint16_t>(boot[14] | boot[15] << 8);
    uint16_t fats = boot[16];
    uint16_t root = static_cast<uint16_t>(boot[17] | boot[18] << 8);
    uint32_t total = static_cast<uint32_t>(boot[19] | boot[20] << 8);
    if (total == 0) total = boot[32] | boot[33] << 8 | boot[34] << 16 | static_cast<uint32_t>(boot[35]) << 24;
    uint16_t spf = static_cast<uint16_t>(boot[22] | boot[23] << 8);
    if (spc == 0 || spf == 0) return -1;
    uint32_t data = reserved + static_cast<uint32_t>(fats) * spf + (root + 15u) / 16u;
    if (data >= total) return 0;
    uint32_t clusters = (total - data) / spc;
    bool fat16 = clusters >= 4085;
    // Only the FAT sectors that hold the clusters' entries are read, in pieces of a multiple
    // of three sectors, so that no entry of either type lies across two pieces (a FAT12 pair
    // of entries is three bytes) and no buffer larger than a piece is made for them.
    uint64_t entry_bytes = fat16 ? 2ull * (clusters + 2) : (3ull * (clusters + 2) + 1) / 2;
    uint32_t sectors = static_cast<uint32_t>((entry_bytes + SECTOR_BYTES - 1) / SECTOR_BYTES);
    if (sectors > spf) sectors = spf;
    static uint8_t piece[FAT_PIECE_SECTORS * SECTOR_BYTES];
    uint64_t free_count = 0;
    uint64_t n = 2;  // the next entry to look at
    for (uint32_t first = 0; first < sectors; first += FAT_PIECE_SECTORS) {
        uint32_t count = std::min<uint32_t>(FAT_PIECE_SECTORS, sectors - first);
        if (abs_read(index, count, reserved + first, piece) != 0) return -1;
        uint64_t begin = static_cast<uint64_t>(first) * SECTOR_BYTES;
        uint64_t end = begin + static_cast<uint64_t>(count) * SECTOR_BYTES;
        for (; n < static_cast<uint64_t>(clusters) + 2; ++n) {
            uint64_t o = fat16 ? 2 * n : 3 * n / 2;
            if (o + 1 >= end) break;  // in the next piece, or past the sectors read
            uint32_t w = piece[o - begin] | piece[o - begin + 1] << 8;
            uint32_t value = fat16 ? w : (n & 1) ? w >> 4 : w & 0xFFF;
            if (value == 0) ++free_count;
        }
    }
    return static_cast<int64_t>(free_count * spc * SECTOR_BYTES);
}

int64_t disk_free_bytes(uint16_t drive)
{
    uint16_t index = drive == 0 ? current_drive : static_cast<uint16_t>(drive - 1);
    Drive* d = drive_at(index);
    if (!d) return -1;
    if (d->kind == DriveKind::directory) {
        struct statvfs vfs;
        if (fstatvfs(d->dir_fd, &vfs) != 0) return -1;
        unsigned long long bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
        return bytes > 2147483647ULL ? 2147483647 : static_cast<int64_t>(bytes);
    }
    if (!is_image(d)) return -1;
    // What DOS counts: the free entries of FAT 1, from the image's own boot sector.
    // DOS's own reads are not the program's transfers: the counter is put back.
    uint32_t saved_reads = d->read_calls;
    int64_t free_bytes = image_free_bytes(index);
    d->read_calls = saved_reads;
    return free_bytes;
}
