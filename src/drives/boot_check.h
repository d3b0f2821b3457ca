// The BIOS parameter block of a FAT boot sector, read and checked for sanity from the
// sector's 512 bytes alone: nothing is read from a disk here. The FAT type is decided once,
// from the cluster count, as every FAT implementation decides it.
//
// bpb_read demands, and nothing more:
//   - 512 bytes per sector (word at 11);
//   - sectors per cluster a power of two from 1 to 128 (byte 13);
//   - at least 1 reserved sector, the boot sector itself (word at 14);
//   - 1 or 2 FAT copies (byte 16);
//   - a total (word at 19, or the 32-bit total at 32 when that word is 0) that holds the
//     reserved sectors, the FAT copies, the root directory and at least one cluster;
//   - a FAT size in the word at 22 for FAT12 and FAT16 (the bytes at 36 are the drive
//     number and signature there, not a size); for FAT32, 0 root entries, 0 in the word
//     at 22 and the FAT size in the 32-bit field at 36.
// It does not demand the 55AAh signature at 510 (many diskettes lack it), a jump byte at 0,
// a known media byte, an OEM name, nor that the image holds the whole total: the caller
// decides what to do with a volume longer than its disk or partition.
#pragma once

#include <cstdint>

enum class FatType : uint8_t { none, fat12, fat16, fat32 };

// Cluster counts that decide the FAT type: fewer than 4,085 clusters is FAT12, fewer than
// 65,525 is FAT16, anything more FAT32.
constexpr uint32_t FAT16_MIN_CLUSTERS = 4085;
constexpr uint32_t FAT32_MIN_CLUSTERS = 65525;

struct BpbFacts {
    uint16_t bytes_per_sector = 0;    // word at 11; 512 in every sane block
    uint8_t sectors_per_cluster = 0;  // byte 13
    uint16_t reserved_sectors = 0;    // word at 14, the boot sector included; first sector of FAT 1
    uint8_t fat_count = 0;            // byte 16: FAT copies
    uint16_t root_entries = 0;        // word at 17: 32-byte root directory entries; 0 on FAT32
    uint32_t total_sectors = 0;       // word at 19, or the 32-bit total at 32 when that word is 0
    uint32_t sectors_per_fat = 0;     // word at 22, or the 32-bit size at 36 when that word is 0
    uint8_t media_byte = 0;           // byte 21, reported only: the block is trusted whatever it is
    uint32_t root_cluster = 0;        // FAT32: first cluster of the root directory (32-bit at 44); else 0
    uint32_t first_data_sector = 0;   // sector of cluster 2: reserved + FATs + root directory
                                      // (root entries x 32 bytes rounded up to whole sectors)
    uint32_t cluster_count = 0;       // whole clusters between first_data_sector and the total
    FatType fat_type = FatType::none; // by cluster_count; none when the block is not sane
};

// Reads the parameter block of the boot sector boot into *out and says whether it is sane
// (the demands above). *out holds the fields as read even when false comes back; the
// derived first_data_sector and cluster_count are 0 and fat_type none then. The arithmetic
// is 64-bit where a sum of fields could pass 32 bits, so no field value can wrap past a test.
bool bpb_read(const uint8_t boot[512], BpbFacts* out);

// "FAT12", "FAT16" or "FAT32"; "none" for FatType::none.
const char* fat_type_name(FatType type);
