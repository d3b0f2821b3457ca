// Building FAT12/FAT16 disk images in memory: a formatted volume, FAT entries of either kind,
// directory entries, sector contents. The demonstration diskette is made with it, and each
// test makes exactly the image its case needs in a few lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// An image being made, with the geometry it was formatted with. A compact image holds only
// its first sectors (the system area and whatever was written); image_save gives the file
// its whole size, the sectors never written reading as zeros.
struct DiskImage {
    std::vector<uint8_t> bytes;    // sector n at byte 512 x n
    uint32_t total_sectors = 0;
    uint16_t reserved_sectors = 1;
    uint16_t sectors_per_cluster = 1;
    uint16_t fat_count = 2;
    uint16_t root_entries = 224;
    uint16_t sectors_per_fat = 9;
    uint8_t media_byte = 0xF0;
};

// Geometry of a format: what the boot sector says (a total above 65,535 sectors goes into
// the 32-bit total at offset 32).
struct ImageFormat {
    uint32_t total_sectors;
    uint8_t media_byte;
    uint16_t sectors_per_cluster;
    uint16_t reserved_sectors;
    uint16_t fat_count;
    uint16_t root_entries;
    uint16_t sectors_per_fat;
    uint16_t sectors_per_track;
    uint16_t heads;
};

// The standard diskette formats, a small fixed disk (media F8h, FAT16 by its 8,095
// clusters), and a FAT16 volume of 64 MiB (131,072 sectors in the 32-bit total, a FAT of
// 128 sectors).
extern const ImageFormat FORMAT_360K;
extern const ImageFormat FORMAT_720K;
extern const ImageFormat FORMAT_1200K;
extern const ImageFormat FORMAT_1440K;
extern const ImageFormat FORMAT_FIXED_4M;
extern const ImageFormat FORMAT_FAT16_64M;
// More diskette formats: 5.25-inch single-sided 160 KB (FEh) and 180 KB (FCh), double-sided
// 8-sector 320 KB (FFh), 3.5-inch 2.88 MB (36 sectors a track), DMF 1.68 MB (21 sectors a
// track, 2 KiB clusters, 16 root entries) and 1.72 MB (21 sectors, 82 tracks).
extern const ImageFormat FORMAT_160K;
extern const ImageFormat FORMAT_180K;
extern const ImageFormat FORMAT_320K;
extern const ImageFormat FORMAT_2880K;
extern const ImageFormat FORMAT_DMF_1680K;
extern const ImageFormat FORMAT_1720K;

// A formatted volume: boot sector (OEM "KORVALD ", parameter block, 55AAh), every FAT copy
// with the media byte in entry 0 and end-of-chain in entry 1, an empty root directory, and
// the data area filled with filler (the format filler is F6h).
DiskImage image_format(const ImageFormat& format, uint8_t filler = 0xF6);
// The same without the data area: the image holds the boot sector, the FATs and the root
// directory, and grows only as sectors past them are written.
DiskImage image_format_compact(const ImageFormat& format);

// The FAT type of the image's geometry, by its cluster count: 12 or 16.
uint16_t image_fat_type(const DiskImage& image);

// Sector n of the image (grows the image when n is past its end).
uint8_t* image_sector(DiskImage& image, uint32_t n);
// Bytes at a sector and offset.
void image_put(DiskImage& image, uint32_t sector, uint16_t offset, const void* data, size_t length);
void image_fill(DiskImage& image, uint32_t sector, uint8_t value);
// Boot-sector fields (byte or little-endian word at offset).
void image_boot_byte(DiskImage& image, uint16_t offset, uint8_t value);
void image_boot_word(DiskImage& image, uint16_t offset, uint16_t value);

// Derived sector numbers, as the examined volume computes them.
uint32_t image_fat_sector(const DiskImage& image, uint16_t copy);    // copy from 1
uint32_t image_root_sector(const DiskImage& image);
uint32_t image_data_sector(const DiskImage& image);
uint32_t image_cluster_sector(const DiskImage& image, uint16_t cluster);

// FAT entry n of FAT copy (1, 2, ...); copy 0 stores into every copy. An entry outside the
// copy is not stored, and reads as 0.
void image_set_fat(DiskImage& image, uint16_t n, uint16_t value, uint16_t copy = 0);
uint16_t image_get_fat(const DiskImage& image, uint16_t n, uint16_t copy = 1);
// Links the clusters into one chain in every FAT copy, the last marked end-of-chain.
void image_chain(DiskImage& image, std::initializer_list<uint16_t> clusters);
void image_chain(DiskImage& image, const std::vector<uint16_t>& clusters);

// A directory entry. name11 is the 11 bytes of name and extension, blank-padded, as stored
// ("README  TXT"); it may hold any byte (E5h first for a deleted entry).
struct DirEntry {
    std::string name11;
    uint8_t attributes = 0x20;
    uint16_t time = 0x6000;        // 12:00
    uint16_t date = 0x5A21;        // 1 January 2025
    uint16_t start_cluster = 0;
    uint32_t size = 0;
};
// Writes entry slot (0-15) of directory sector.
void image_dir_entry(DiskImage& image, uint32_t sector, uint16_t slot, const DirEntry& entry);
// Writes entry slot of the root directory (slot may pass 15: later root sectors).
void image_root_entry(DiskImage& image, uint16_t slot, const DirEntry& entry);
// The long-name slots of name (1 to 255 UTF-16 units) for the short name short11, laid out as
// a writer lays them: 13 units a slot, one 0000h after the name when the slot has room, FFFFh
// after it; the farthest slot (sequence number with 40h) at slot of sector and the nearest
// last, each with short11's checksum (slots past 15 go on in the sectors after). The 8.3
// entry belongs in the slot after them. Returns the number of slots written.
uint16_t image_long_name(DiskImage& image, uint32_t sector, uint16_t slot, const std::u16string& name,
                         const std::string& short11);
// Writes data into the clusters, in order, a cluster's worth each; the rest of the last
// cluster keeps what it held.
void image_write_clusters(DiskImage& image, const std::vector<uint16_t>& clusters, const void* data,
                          size_t length);
// A file: data into the clusters, the chain in every FAT copy, and the entry at slot of
// directory sector dir_sector. Returns the entry written.
DirEntry image_add_file(DiskImage& image, uint32_t dir_sector, uint16_t slot, const std::string& name11,
                        const std::string& data, const std::vector<uint16_t>& clusters);
// A sub-directory occupying clusters, with "." and ".." (parent_cluster 0 for the root),
// and its entry at slot of dir_sector. Returns the first sector of the sub-directory (0, and
// nothing written, when clusters is empty).
uint32_t image_add_directory(DiskImage& image, uint32_t dir_sector, uint16_t slot, const std::string& name11,
                             const std::vector<uint16_t>& clusters, uint16_t parent_cluster);

// Writes the image to a file, total_sectors x 512 bytes long (the sectors a compact image
// does not hold are left as a hole, reading as zeros); 1 on success.
int image_save(const DiskImage& image, const char* path);

// The demonstration diskette: a 1.44 MB FAT12 image whose content shows every selection.
DiskImage demo_disk_image();
