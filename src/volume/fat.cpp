// FAT entries of either kind over fat_table, loading a FAT copy, stepping between the
// clusters of a chain, and the census of lost and bad clusters. Every entry access is
// bounded by fat_table_size: an entry that does not lie wholly inside the table reads as 0
// and is never stored into, whatever the boot sector or a damaged entry says.
#include "volume/fat.h"

#include "platform/console.h"
#include "platform/services.h"
#include "volume/volume.h"

// Byte offset of entry n: 2n for FAT16, 3n/2 for FAT12 (formed wide, so that no entry of
// a large table aliases a lower one).
static uint32_t entry_offset(uint16_t n)
{
    return is_fixed_disk() ? 2u * n : (3u * n) / 2;
}

// True when both bytes of entry n lie inside fat_table.
static bool entry_in_table(uint16_t n)
{
    return fat_table && entry_offset(n) + 1 < fat_table_size;
}

uint16_t fat_entry_in(const uint8_t* table, uint32_t size, uint16_t n)
{
    uint32_t o = entry_offset(n);
    if (!table || o + 1 >= size) return 0;
    uint16_t w = static_cast<uint16_t>(table[o] | (table[o + 1] << 8));
    if (is_fixed_disk()) return w;
    return (n & 1) ? static_cast<uint16_t>(w >> 4) : static_cast<uint16_t>(w & 0x0FFF);
}

uint16_t fat_entry(uint16_t n) { return fat_entry_in(fat_table, fat_table_size, n); }

void set_fat_entry(uint16_t n, uint16_t value)
{
    if (!entry_in_table(n)) return;
    uint32_t o = entry_offset(n);
    if (is_fixed_disk()) {
        fat_table[o] = static_cast<uint8_t>(value);
        fat_table[o + 1] = static_cast<uint8_t>(value >> 8);
    } else if (n & 1) {
        // The low nibble of byte o belongs to entry n - 1.
        fat_table[o] = static_cast<uint8_t>((fat_table[o] & 0x0F) | ((value & 0x0F) << 4));
        fat_table[o + 1] = static_cast<uint8_t>(value >> 4);
    } else {
        // The high nibble of byte o + 1 belongs to entry n + 1.
        fat_table[o] = static_cast<uint8_t>(value);
        fat_table[o + 1] = static_cast<uint8_t>((fat_table[o + 1] & 0xF0) | ((value >> 8) & 0x0F));
    }
}

int16_t load_fat_copy(uint16_t k)
{
    uint16_t first = fat_copy_sector(k);
    // Never more sectors than the table holds, whatever sectors_per_fat says.
    uint16_t count = volume.sectors_per_fat;
    if (static_cast<uint32_t>(count) * SECTOR_SIZE > fat_table_size)
        count = static_cast<uint16_t>(fat_table_size / SECTOR_SIZE);
    last_error = fat_table ? abs_read(volume.drive, count, first, fat_table) : ERR_SECTOR_NOT_FOUND;
    if (last_error) {
        show_disk_error(first);
        return 0;
    }
    return 1;
}

// The highest cluster number of the volume, total_clusters() + 1, kept inside 16 bits.
static uint16_t highest_cluster()
{
    uint16_t t = total_clusters();
    return t == 0xFFFF ? t : static_cast<uint16_t>(t + 1);
}

int16_t next_cluster_sector()
{
    // Only a sector of the data area belongs to a cluster.
    if (cur_sector < first_data_sector()) return 0;
    uint16_t v = fat_entry(sector_to_cluster(cur_sector));
    uint16_t reserved = is_fixed_disk() ? 0xFFF0 : 0x0FF0;
    if (v == 0 || v >= reserved) return 0;
    cur_sector = cluster_to_sector(v);
    return 1;
}

int16_t previous_cluster_sector()
{
    if (cur_sector < first_data_sector()) return 0;
    uint16_t target = sector_to_cluster(cur_sector);
    // Every entry that lies wholly inside the table, free ones included; the lowest wins.
    for (uint32_t n = 2; n <= 0xFFFF && entry_in_table(static_cast<uint16_t>(n)); ++n) {
        if (fat_entry(static_cast<uint16_t>(n)) == target) {
            cur_sector = static_cast<uint16_t>(cluster_to_sector(static_cast<uint16_t>(n)) +
                                               volume.sectors_per_cluster - 1);
            return 1;
        }
    }
    cursor_move(19, 0);
    clear_to_eos();
    con_print("\nCluster not Found. Press any key");
    read_whole_key();
    return 0;
}

void count_lost_clusters()
{
    uint16_t end_of_chain = is_fixed_disk() ? 0xFFF8 : 0x0FF8;
    lost_clusters = 0;
    uint32_t highest = highest_cluster();
    for (uint32_t n = 2; n <= highest; ++n) {
        uint16_t v = fat_entry(static_cast<uint16_t>(n));
        if (v != 0 && v < end_of_chain) ++lost_clusters;
    }
}

int16_t count_bad_clusters()
{
    bad_clusters = 0;
    bad_sectors = 0;
    bytes_in_bad = 0;
    if (!load_fat_copy(1)) return 0;
    uint16_t bad = is_fixed_disk() ? 0xFFF7 : 0x0FF7;
    uint32_t highest = highest_cluster();
    for (uint32_t n = 2; n <= highest; ++n) {
        if (fat_entry(static_cast<uint16_t>(n)) != bad) continue;
        ++bad_clusters;
        bad_sectors += volume.sectors_per_cluster;
        bytes_in_bad += static_cast<uint32_t>(volume.sectors_per_cluster) * SECTOR_SIZE;
    }
    return 1;
}
