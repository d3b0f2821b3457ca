// The sanity check of a FAT boot sector's BIOS parameter block: the fields a volume's
// geometry comes from, tested so that a master boot record, a blanked sector or a damaged
// block is never taken for a volume.
#include "drives/boot_check.h"

namespace {

uint16_t boot_word(const uint8_t* boot, int at) { return static_cast<uint16_t>(boot[at] | boot[at + 1] << 8); }

uint32_t boot_long(const uint8_t* boot, int at)
{
    return boot_word(boot, at) | static_cast<uint32_t>(boot_word(boot, at + 2)) << 16;
}

bool power_of_two_cluster(uint8_t sectors) { return sectors != 0 && (sectors & (sectors - 1)) == 0; }

FatType fat_type_of(uint32_t clusters)
{
    if (clusters < FAT16_MIN_CLUSTERS) return FatType::fat12;
    if (clusters < FAT32_MIN_CLUSTERS) return FatType::fat16;
    return FatType::fat32;
}

}  // namespace

bool bpb_read(const uint8_t boot[512], BpbFacts* out)
{
    BpbFacts f;
    f.bytes_per_sector = boot_word(boot, 11);
    f.sectors_per_cluster = boot[13];
    f.reserved_sectors = boot_word(boot, 14);
    f.fat_count = boot[16];
    f.root_entries = boot_word(boot, 17);
    uint16_t small_total = boot_word(boot, 19);
    f.total_sectors = small_total != 0 ? small_total : boot_long(boot, 32);
    f.media_byte = boot[21];
    uint16_t small_fat = boot_word(boot, 22);
    f.sectors_per_fat = small_fat != 0 ? small_fat : boot_long(boot, 36);
    *out = f;

    if (f.bytes_per_sector != 512 || !power_of_two_cluster(f.sectors_per_cluster)) return false;
    if (f.reserved_sectors < 1 || f.fat_count < 1 || f.fat_count > 2 || f.sectors_per_fat == 0) return false;

    // Reserved sectors, FAT copies and root directory must leave room for one cluster.
    uint64_t root_sectors = (static_cast<uint64_t>(f.root_entries) * 32 + 511) / 512;
    uint64_t first_data = f.reserved_sectors + static_cast<uint64_t>(f.fat_count) * f.sectors_per_fat + root_sectors;
    if (first_data >= f.total_sectors) return false;
    uint32_t clusters = static_cast<uint32_t>((f.total_sectors - first_data) / f.sectors_per_cluster);
    if (clusters < 1) return false;

    FatType type = fat_type_of(clusters);
    if (type == FatType::fat32) {
        // A FAT32 block keeps its root directory in a cluster chain and its FAT size in 32 bits.
        if (f.root_entries != 0 || small_fat != 0) return false;
        out->root_cluster = boot_long(boot, 44);
    } else if (small_fat == 0) {
        // On FAT12 and FAT16 the bytes at 36 are the drive number and signature: no FAT size.
        return false;
    }
    out->first_data_sector = static_cast<uint32_t>(first_data);
    out->cluster_count = clusters;
    out->fat_type = type;
    return true;
}

const char* fat_type_name(FatType type)
{
    switch (type) {
    case FatType::fat12: return "FAT12";
    case FatType::fat16: return "FAT16";
    case FatType::fat32: return "FAT32";
    case FatType::none: break;
    }
    return "none";
}
