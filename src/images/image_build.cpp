// Building disk images in memory: formatting, FAT entries, directory entries and file data.
#include "images/image_build.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "files/long_names.h"

// Makes FAT12 and FAT16 volumes as a byte vector plus the geometry they were formatted with, and
// saves them to a file. Formatting copies a geometry into the image and writes the boot sector,
// FATs and root directory; every later call derives its sector numbers from those stored fields,
// not from the boot sector. Files and directories are then composed from three independent writes:
// cluster data, FAT links and a 32-byte entry. Writes past the end grow the vector, so an image
// may stay short until it is saved.
const ImageFormat FORMAT_360K = {720, 0xFD, 2, 1, 2, 112, 2, 9, 2};
const ImageFormat FORMAT_720K = {1440, 0xF9, 2, 1, 2, 112, 3, 9, 2};
const ImageFormat FORMAT_1200K = {2400, 0xF9, 1, 1, 2, 224, 7, 15, 2};
const ImageFormat FORMAT_1440K = {2880, 0xF0, 1, 1, 2, 224, 9, 18, 2};
const ImageFormat FORMAT_FIXED_4M = {8192, 0xF8, 1, 1, 2, 512, 32, 32, 4};
const ImageFormat FORMAT_FAT16_64M = {131072, 0xF8, 4, 4, 2, 512, 128, 32, 8};
const ImageFormat FORMAT_160K = {320, 0xFE, 1, 1, 2, 64, 1, 8, 1};
const ImageFormat FORMAT_180K = {360, 0xFC, 1, 1, 2, 64, 2, 9, 1};
const ImageFormat FORMAT_320K = {640, 0xFF, 2, 1, 2, 112, 1, 8, 2};
const ImageFormat FORMAT_2880K = {5760, 0xF0, 2, 1, 2, 240, 9, 36, 2};
const ImageFormat FORMAT_DMF_1680K = {3360, 0xF0, 4, 1, 2, 16, 3, 21, 2};
const ImageFormat FORMAT_1720K = {3444, 0xF0, 1, 1, 2, 224, 10, 21, 2};

namespace {

// Stores the low byte first, one byte at a time, so the host's byte order does not matter and odd
// offsets such as 11 or 17 need no alignment.
void put_word(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put_dword(uint8_t* p, uint32_t v)
{
    put_word(p, static_cast<uint16_t>(v));
    put_word(p + 2, static_cast<uint16_t>(v >> 16));
}

// Worked out from the geometry on each call, so changing the geometry fields after formatting can
// change how FAT entries are packed.
bool fat16(const DiskImage& image) { return image_fat_type(image) == 16; }

// The boot sector, FAT copies and root directory of the format; the data area is left to
// the caller.
DiskImage format_system_area(const ImageFormat& f)
{
    DiskImage image;
    image.total_sectors = f.total_sectors;
    image.reserved_sectors = f.reserved_sectors;
    image.sectors_per_cluster = f.sectors_per_cluster;
    image.fat_count = f.fat_count;
    image.root_entries = f.root_entries;
    image.sectors_per_fat = f.sectors_per_fat;
    image.media_byte = f.media_byte;
    // The geometry fields must be set before this, since the size is derived from them: 33 sectors
    // for FORMAT_1440K. The zeros already make the FAT entries free and the root directory empty.
    image.bytes.assign(static_cast<size_t>(image_data_sector(image)) * 512, 0);

    uint8_t* boot = image.bytes.data();
    // A short jump over the parameter block: 2 + 3Ch is offset 62, just after the type text that
    // ends at 61.
    boot[0] = 0xEB;
    boot[1] = 0x3C;
    boot[2] = 0x90;
    std::memcpy(boot + 3, "KORVALD ", 8);
    put_word(boot + 11, 512);
    boot[13] = static_cast<uint8_t>(f.sectors_per_cluster);
    put_word(boot + 14, f.reserved_sectors);
    boot[16] = static_cast<uint8_t>(f.fat_count);
    put_word(boot + 17, f.root_entries);
    // Only one of the two totals is filled: this word when the count fits 16 bits, otherwise the
    // dword at offset 32, with zero here.
    put_word(boot + 19, f.total_sectors <= 0xFFFF ? static_cast<uint16_t>(f.total_sectors) : 0);
    boot[21] = f.media_byte;
    put_word(boot + 22, f.sectors_per_fat);
    put_word(boot + 24, f.sectors_per_track);
    put_word(boot + 26, f.heads);
    put_dword(boot + 28, 0);
    put_dword(boot + 32, f.total_sectors <= 0xFFFF ? 0 : f.total_sectors);
    boot[36] = f.media_byte == 0xF8 ? 0x80 : 0x00;  // BIOS drive number
    boot[38] = 0x29;                                 // extended boot signature
    put_dword(boot + 39, 0x4B4F5256);                // volume serial
    std::memcpy(boot + 43, "NO NAME    ", 11);
    std::memcpy(boot + 54, fat16(image) ? "FAT16   " : "FAT12   ", 8);
    boot[510] = 0x55;
    boot[511] = 0xAA;

    // The media byte fills the low bits under ones: FF0h for FORMAT_1440K, FFF8h for
    // FORMAT_FAT16_64M.
    image_set_fat(image, 0, static_cast<uint16_t>((fat16(image) ? 0xFF00 : 0xF00) | f.media_byte));
    image_set_fat(image, 1, fat16(image) ? 0xFFFF : 0xFFF);
    return image;
}

}  // namespace

DiskImage image_format(const ImageFormat& f, uint8_t filler)
{
    DiskImage image = format_system_area(f);
    uint32_t data = image_data_sector(image);
    // The new sectors lie behind the system area, which keeps its contents; only they take the
    // filler below.
    image.bytes.resize(static_cast<size_t>(f.total_sectors) * 512, 0);
    if (f.total_sectors > data)
        std::memset(image.bytes.data() + static_cast<size_t>(data) * 512, filler,
                    static_cast<size_t>(f.total_sectors - data) * 512);
    return image;
}

DiskImage image_format_compact(const ImageFormat& f) { return format_system_area(f); }

uint16_t image_fat_type(const DiskImage& image)
{
    // The type follows from the cluster count alone. FORMAT_1440K has 2880 - 33 = 2847 clusters,
    // so 12; FORMAT_FIXED_4M has 8192 - 97 = 8095, so 16. A zero cluster size counts as 1, and a
    // total no larger than the system area gives no clusters instead of wrapping below zero.
    uint32_t data = image_data_sector(image);
    uint32_t spc = image.sectors_per_cluster ? image.sectors_per_cluster : 1;
    uint32_t clusters = image.total_sectors > data ? (image.total_sectors - data) / spc : 0;
    return clusters < 4085 ? 12 : 16;
}

// The pointer holds only until the image next grows, because growing may move the bytes.
uint8_t* image_sector(DiskImage& image, uint32_t n)
{
    size_t end = (static_cast<size_t>(n) + 1) * 512;
    if (image.bytes.size() < end) image.bytes.resize(end, 0);
    return image.bytes.data() + static_cast<size_t>(n) * 512;
}

void image_put(DiskImage& image, uint32_t sector, uint16_t offset, const void* data, size_t length)
{
    // Position is linear in the image, so data may run over into the following sectors. It must
    // not point into image.bytes, which the resize can move.
    size_t at = static_cast<size_t>(sector) * 512 + offset;
    if (image.bytes.size() < at + length) image.bytes.resize(at + length, 0);
    std::memcpy(image.bytes.data() + at, data, length);
}

void image_fill(DiskImage& image, uint32_t sector, uint8_t value) { std::memset(image_sector(image, sector), value, 512); }

void image_boot_byte(DiskImage& image, uint16_t offset, uint8_t value) { image_sector(image, 0)[offset] = value; }

void image_boot_word(DiskImage& image, uint16_t offset, uint16_t value) { put_word(image_sector(image, 0) + offset, value); }

uint32_t image_fat_sector(const DiskImage& image, uint16_t copy)
{
    // Copies count from 1, so copy 0 must not reach this. On FORMAT_1440K copy 1 starts at sector
    // 1 and copy 2 at sector 10.
    return image.reserved_sectors + static_cast<uint32_t>(copy - 1) * image.sectors_per_fat;
}

uint32_t image_root_sector(const DiskImage& image)
{
    return image.reserved_sectors + static_cast<uint32_t>(image.fat_count) * image.sectors_per_fat;
}

// Sixteen 32-byte entries fill a sector. The division drops a remainder, so root_entries should be
// a multiple of 16. FORMAT_1440K: 19 + 224 / 16 = 33.
uint32_t image_data_sector(const DiskImage& image) { return image_root_sector(image) + image.root_entries / 16u; }

uint32_t image_cluster_sector(const DiskImage& image, uint16_t cluster)
{
    // Data clusters are numbered from 2, so cluster must be at least 2; on FORMAT_1440K cluster 2
    // is sector 33 and cluster 5 is sector 36.
    return image_data_sector(image) + static_cast<uint32_t>(cluster - 2) * image.sectors_per_cluster;
}

void image_set_fat(DiskImage& image, uint16_t n, uint16_t value, uint16_t copy)
{
    for (uint16_t k = 1; k <= image.fat_count; ++k) {
        if (copy != 0 && k != copy) continue;
        size_t base = static_cast<size_t>(image_fat_sector(image, k)) * 512;
        size_t limit = static_cast<size_t>(image.sectors_per_fat) * 512;
        if (image.bytes.size() < base + limit) image.bytes.resize(base + limit, 0);  // a FAT copy not yet made
        if (fat16(image)) {
            if (2u * n + 1 >= limit) continue;
            put_word(image.bytes.data() + base + 2u * n, value);
        } else {
            // Two 12-bit entries share three bytes: entry 4 starts at byte 6 and entry 5 at byte
            // 7, each owning half of byte 7.
            size_t o = 3u * n / 2;
            // Both bytes of the entry must lie in this copy, or the write would spill into what
            // follows it. With 9 sectors (4608 bytes) the last entry that fits is 3071.
            if (o + 1 >= limit) continue;
            uint8_t* p = image.bytes.data() + base + o;
            // The neighbour's half of the shared byte is kept. Storing ABCh in entry 5 puts Ch in
            // the high half of byte 7 and ABh in byte 8; in entry 4 it puts BCh in byte 6 and Ah
            // in the low half of byte 7. Bits above the twelfth are dropped.
            if (n & 1) {
                p[0] = static_cast<uint8_t>((p[0] & 0x0F) | ((value & 0x0F) << 4));
                p[1] = static_cast<uint8_t>(value >> 4);
            } else {
                p[0] = static_cast<uint8_t>(value);
                p[1] = static_cast<uint8_t>((p[1] & 0xF0) | ((value >> 8) & 0x0F));
            }
        }
    }
}

uint16_t image_get_fat(const DiskImage& image, uint16_t n, uint16_t copy)
{
    size_t base = static_cast<size_t>(image_fat_sector(image, copy)) * 512;
    size_t at = base + (fat16(image) ? 2u * n : 3u * n / 2);
    // An entry outside the FAT copy, or past the image's bytes, reads as free.
    if (at + 1 >= base + static_cast<size_t>(image.sectors_per_fat) * 512 || at + 1 >= image.bytes.size()) return 0;
    const uint8_t* p = image.bytes.data() + base;
    if (fat16(image)) return static_cast<uint16_t>(p[2u * n] | p[2u * n + 1] << 8);
    size_t o = 3u * n / 2;
    // The reverse of the packing in image_set_fat: an odd entry is the upper 12 bits of the word,
    // an even one the lower 12.
    uint16_t w = static_cast<uint16_t>(p[o] | p[o + 1] << 8);
    return (n & 1) ? static_cast<uint16_t>(w >> 4) : static_cast<uint16_t>(w & 0xFFF);
}

void image_chain(DiskImage& image, const std::vector<uint16_t>& clusters)
{
    for (size_t i = 0; i < clusters.size(); ++i) {
        // {2, 3, 7} stores 3 in entry 2, 7 in entry 3 and the end mark in entry 7. An empty list
        // stores nothing.
        uint16_t next = i + 1 < clusters.size() ? clusters[i + 1] : (fat16(image) ? 0xFFFF : 0xFFF);
        image_set_fat(image, clusters[i], next);
    }
}

void image_chain(DiskImage& image, std::initializer_list<uint16_t> clusters)
{
    // The explicit vector selects the other overload; passing the list on as it is would call this
    // one again.
    image_chain(image, std::vector<uint16_t>(clusters));
}

void image_dir_entry(DiskImage& image, uint32_t sector, uint16_t slot, const DirEntry& entry)
{
    // Bytes not set below stay zero, while a name shorter than 11 bytes is padded with blanks and
    // a longer one is cut.
    uint8_t raw[32] = {};
    std::memset(raw, ' ', 11);
    std::memcpy(raw, entry.name11.data(), entry.name11.size() < 11 ? entry.name11.size() : 11);
    raw[11] = entry.attributes;
    put_word(raw + 22, entry.time);
    put_word(raw + 24, entry.date);
    put_word(raw + 26, entry.start_cluster);
    put_dword(raw + 28, entry.size);
    // Slot 17 lands in the next sector at byte 32. Later sectors are reached by number, not by
    // following a cluster chain.
    image_put(image, sector + slot / 16u, static_cast<uint16_t>((slot % 16) * 32), raw, 32);
}

void image_root_entry(DiskImage& image, uint16_t slot, const DirEntry& entry)
{
    image_dir_entry(image, image_root_sector(image), slot, entry);
}

uint16_t image_long_name(DiskImage& image, uint32_t sector, uint16_t slot, const std::u16string& name,
                         const std::string& short11)
{
    // The gaps step over the attribute byte at 11, the checksum at 13 and the word at 26, which
    // stays zero.
    static const uint8_t unit_offsets[LFN_SLOT_CHARACTERS] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    uint8_t short_name[11];
    std::memset(short_name, ' ', 11);
    std::memcpy(short_name, short11.data(), short11.size() < 11 ? short11.size() : 11);
    // Rounds up: 13 units take one slot, 14 take two, and an empty name takes none.
    uint16_t count = static_cast<uint16_t>((name.size() + LFN_SLOT_CHARACTERS - 1) / LFN_SLOT_CHARACTERS);
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t sequence = static_cast<uint16_t>(count - i);  // the farthest first
        uint8_t raw[32] = {};
        raw[0] = static_cast<uint8_t>(sequence | (i == 0 ? LFN_LAST_SLOT : 0));
        raw[11] = ATTR_LONG_NAME;
        // The checksum ties the slots to their 8.3 entry, so short11 must be the same 11 bytes
        // that entry is given.
        raw[13] = lfn_checksum(short_name);
        for (uint16_t k = 0; k < LFN_SLOT_CHARACTERS; ++k) {
            size_t at = static_cast<size_t>(sequence - 1) * LFN_SLOT_CHARACTERS + k;
            // For a name of 20 units, the slot with sequence 2 holds units 13 to 19, then 0000h,
            // then five FFFFh. A name that fills its last slot exactly gets no terminator.
            uint16_t unit = at < name.size() ? name[at] : at == name.size() ? 0x0000 : 0xFFFF;
            put_word(raw + unit_offsets[k], unit);
        }
        uint16_t s = static_cast<uint16_t>(slot + i);
        image_put(image, sector + s / 16u, static_cast<uint16_t>((s % 16) * 32), raw, 32);
    }
    return count;
}

void image_write_clusters(DiskImage& image, const std::vector<uint16_t>& clusters, const void* data, size_t length)
{
    size_t cluster_bytes = static_cast<size_t>(image.sectors_per_cluster) * 512;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (uint16_t c : clusters) {
        // Clusters left over once the data runs out are not touched; data left over once the
        // clusters run out is not written.
        if (length == 0) break;
        size_t n = length < cluster_bytes ? length : cluster_bytes;
        image_put(image, image_cluster_sector(image, c), 0, p, n);
        p += n;
        length -= n;
    }
}

DirEntry image_add_file(DiskImage& image, uint32_t dir_sector, uint16_t slot, const std::string& name11,
                        const std::string& data, const std::vector<uint16_t>& clusters)
{
    // clusters must be enough to hold data, because the entry records the full size. Spare
    // clusters are still linked into the chain.
    image_write_clusters(image, clusters, data.data(), data.size());
    image_chain(image, clusters);
    DirEntry entry;
    entry.name11 = name11;
    // An empty file given no clusters starts at cluster 0, meaning it owns none.
    entry.start_cluster = clusters.empty() ? 0 : clusters[0];
    entry.size = static_cast<uint32_t>(data.size());
    image_dir_entry(image, dir_sector, slot, entry);
    return entry;
}

uint32_t image_add_directory(DiskImage& image, uint32_t dir_sector, uint16_t slot, const std::string& name11,
                             const std::vector<uint16_t>& clusters, uint16_t parent_cluster)
{
    if (clusters.empty()) return 0;  // a directory needs a cluster for "." and ".."
    // Clearing comes before "." and ".." are written, or it would erase them. It is needed because
    // a zero first byte marks the end of a directory, and the format filler would read as entries.
    for (uint16_t c : clusters)
        for (uint16_t s = 0; s < image.sectors_per_cluster; ++s)
            image_fill(image, image_cluster_sector(image, c) + s, 0);
    image_chain(image, clusters);
    DirEntry entry;
    entry.name11 = name11;
    entry.attributes = 0x10;
    entry.start_cluster = clusters.empty() ? 0 : clusters[0];
    image_dir_entry(image, dir_sector, slot, entry);
    uint32_t first = image_cluster_sector(image, entry.start_cluster);
    // Both copies keep the directory attribute and the zero size; "." also keeps the directory's
    // own first cluster.
    DirEntry dot = entry;
    dot.name11 = ".          ";
    image_dir_entry(image, first, 0, dot);
    DirEntry dotdot = entry;
    dotdot.name11 = "..         ";
    dotdot.start_cluster = parent_cluster;
    image_dir_entry(image, first, 1, dotdot);
    return first;
}

int image_save(const DiskImage& image, const char* path)
{
    FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    bool ok = std::fwrite(image.bytes.data(), 1, image.bytes.size(), f) == image.bytes.size();
    // Buffered bytes must reach the file before its length is changed through the descriptor. The
    // call stands before ok so that it runs even after a short write.
    ok = std::fflush(f) == 0 && ok;
    off_t whole = static_cast<off_t>(image.total_sectors) * 512;
    // This only lengthens the file; an image already holding more than total_sectors is written
    // whole.
    if (ok && static_cast<off_t>(image.bytes.size()) < whole) ok = ftruncate(fileno(f), whole) == 0;
    // Closing is also tested, since a write error may show only here, and it happens whatever
    // failed before. A failed save can leave a partial file at path.
    ok = std::fclose(f) == 0 && ok;
    return ok ? 1 : 0;
}
