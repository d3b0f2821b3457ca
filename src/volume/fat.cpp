// FAT entries of either type over fat_table, loading a FAT copy, stepping between the
// clusters of a chain, and the census of bad clusters. Every entry access is
// bounded by fat_table_size: an entry that does not lie wholly inside the table reads as 0
// and is never stored into, whatever the boot sector or a damaged entry says. The entry
// width is the volume's FAT type, decided once from its cluster count.
#include "volume/fat.h"

#include "platform/console.h"
#include "platform/services.h"
#include "volume/volume.h"

static bool fat16() { return volume.fat_type == 16; }

FatMarks fat_marks()
{
    if (fat16()) return {0xFFF0, 0xFFF7, 0xFFF8, 0xFFFF};
    return {0x0FF0, 0x0FF7, 0x0FF8, 0x0FFF};
}

// Byte offset of entry n: 2n for FAT16, 3n/2 for FAT12 (formed wide, so that no entry of
// a large table aliases a lower one).
static uint64_t entry_offset(uint32_t n)
{
    return fat16() ? 2ull * n : (3ull * n) / 2;
}

uint32_t fat_entries_in(uint32_t size)
{
    if (size < 2) return 0;
    // The last entry whose two bytes lie inside: o + 1 < size.
    return fat16() ? size / 2 : static_cast<uint32_t>((2ull * (size - 1) + 2) / 3);
}

uint32_t fat_entry_in(const uint8_t* table, uint32_t size, uint32_t n)
{
    uint64_t o = entry_offset(n);
    if (!table || o + 1 >= size) return 0;
    uint32_t w = static_cast<uint32_t>(table[o] | (table[o + 1] << 8));
    if (fat16()) return w;
    return (n & 1) ? w >> 4 : w & 0x0FFF;
}

uint32_t fat_entry(uint32_t n) { return fat_entry_in(fat_table, fat_table_size, n); }

void set_fat_entry_in(uint8_t* table, uint32_t size, uint32_t n, uint32_t value)
{
    uint64_t o = entry_offset(n);
    if (!table || o + 1 >= size) return;
    if (fat16()) {
        table[o] = static_cast<uint8_t>(value);
        table[o + 1] = static_cast<uint8_t>(value >> 8);
    } else if (n & 1) {
        // The low nibble of byte o belongs to entry n - 1.
        table[o] = static_cast<uint8_t>((table[o] & 0x0F) | ((value & 0x0F) << 4));
        table[o + 1] = static_cast<uint8_t>(value >> 4);
    } else {
        // The high nibble of byte o + 1 belongs to entry n + 1.
        table[o] = static_cast<uint8_t>(value);
        table[o + 1] = static_cast<uint8_t>((table[o + 1] & 0xF0) | ((value >> 8) & 0x0F));
    }
}

void set_fat_entry(uint32_t n, uint32_t value) { set_fat_entry_in(fat_table, fat_table_size, n, value); }

int16_t load_fat_copy(uint32_t k)
{
    uint32_t first = fat_copy_sector(k);
    // Never more sectors than the table holds, whatever sectors_per_fat says.
    uint32_t count = volume.sectors_per_fat;
    if (static_cast<uint64_t>(count) * SECTOR_SIZE > fat_table_size) count = fat_table_size / SECTOR_SIZE;
    last_error = fat_table ? abs_read(volume.drive, count, first, fat_table) : ERR_SECTOR_NOT_FOUND;
    if (last_error) {
        show_disk_error(first);
        return 0;
    }
    return 1;
}

// The highest cluster whose entry a census looks at: total_clusters() + 1, and no further
// than the entries fat_table holds (the others read as 0).
static uint32_t highest_cluster()
{
    uint32_t highest = total_clusters() + 1;
    uint32_t loaded = fat_entries_in(fat_table ? fat_table_size : 0);
    return loaded == 0 ? 1 : (highest < loaded ? highest : loaded - 1);
}

uint32_t next_cluster_first_sector(uint32_t sector)
{
    // Only a sector of the data area belongs to a cluster.
    if (sector < first_data_sector()) return 0;
    uint32_t v = fat_entry(sector_to_cluster(sector));
    if (v == 0 || v >= fat_marks().reserved) return 0;
    return cluster_to_sector(v);
}

int16_t next_cluster_sector()
{
    uint32_t next = next_cluster_first_sector(cur_sector);
    if (next == 0) return 0;
    cur_sector = next;
    return 1;
}

uint32_t previous_cluster_last_sector(uint32_t sector)
{
    if (sector < first_data_sector()) return 0;
    uint32_t target = sector_to_cluster(sector);
    // Every entry that lies wholly inside the table, free ones included; the lowest wins.
    uint32_t entries = fat_entries_in(fat_table ? fat_table_size : 0);
    for (uint32_t n = 2; n < entries; ++n)
        if (fat_entry(n) == target) return cluster_to_sector(n) + volume.sectors_per_cluster - 1;
    return 0;
}

int16_t previous_cluster_sector()
{
    if (cur_sector < first_data_sector()) return 0;
    uint32_t previous = previous_cluster_last_sector(cur_sector);
    if (previous != 0) {
        cur_sector = previous;
        return 1;
    }
    cursor_move(19, 0);
    clear_to_eos();
    con_print("\nCluster not Found. Press any key");
    read_whole_key();
    return 0;
}

int16_t count_bad_clusters()
{
    bad_clusters = 0;
    bad_sectors = 0;
    bytes_in_bad = 0;
    if (!load_fat_copy(1)) return 0;
    uint32_t bad = fat_marks().bad;
    uint32_t highest = highest_cluster();
    bool wide = fat16();
    for (uint32_t n = 2; n <= highest; ++n) {
        if (fat_entry_inside(fat_table, n, wide) != bad) continue;
        ++bad_clusters;
        bad_sectors += volume.sectors_per_cluster;
        bytes_in_bad += static_cast<uint64_t>(volume.sectors_per_cluster) * SECTOR_SIZE;
    }
    return 1;
}
