// FAT entries of either type over fat_table (or, for a FAT32 FAT too large to hold whole,
// through the FAT sector cache), loading a FAT copy, stepping between the clusters of a
// chain, and the census of bad clusters. Every entry access is bounded by fat_table_size or
// by the copy's sectors: an entry that does not lie wholly inside reads as 0 and is never
// stored into, whatever the boot sector or a damaged entry says. The entry width is the
// volume's FAT type, decided once from its cluster count.
#include "volume/fat.h"

#include <vector>

#include "platform/console.h"
#include "platform/services.h"
#include "volume/fat_cache.h"
#include "volume/volume.h"

static bool fat16() { return volume.fat_type == 16; }
static bool fat32() { return volume.fat_type == 32; }

// The copy fat_entry reads when the FAT is not held whole, and the end-of-chain marks
// stored into it since it was loaded (one bit a cluster; the disk report's walk marks each
// cluster it passes so), which no block of the cache could keep.
static FatCache served_fat;
static std::vector<bool> end_marks_stored;

bool fat_through_cache() { return fat32() && volume.sectors_per_fat > FAT32_BUFFER_SECTORS; }

void release_fat_cache()
{
    fat_cache_release(served_fat);
    end_marks_stored = std::vector<bool>();
}

FatMarks fat_marks()
{
    if (fat32()) return {0x0FFFFFF0, 0x0FFFFFF7, 0x0FFFFFF8, 0x0FFFFFFF};
    if (fat16()) return {0xFFF0, 0xFFF7, 0xFFF8, 0xFFFF};
    return {0x0FF0, 0x0FF7, 0x0FF8, 0x0FFF};
}

// Byte offset of entry n: 4n for FAT32, 2n for FAT16, 3n/2 for FAT12 (formed wide, so that
// no entry of a large table aliases a lower one).
static uint64_t entry_offset(uint32_t n)
{
    if (fat32()) return 4ull * n;
    return fat16() ? 2ull * n : (3ull * n) / 2;
}

// Bytes of an entry beyond its first: 3 on FAT32, 1 otherwise.
static uint64_t entry_tail() { return fat32() ? 3 : 1; }

uint32_t fat_entries_in(uint32_t size)
{
    if (size < 2) return 0;
    if (fat32()) return size / 4;
    // The last entry whose two bytes lie inside: o + 1 < size.
    return fat16() ? size / 2 : static_cast<uint32_t>((2ull * (size - 1) + 2) / 3);
}

// The value of entry n whose first byte is p[0].
static uint32_t entry_at(const uint8_t* p, uint32_t n)
{
    if (fat32()) return fat32_entry(p, 0);
    uint32_t w = static_cast<uint32_t>(p[0] | (p[1] << 8));
    if (fat16()) return w;
    return (n & 1) ? w >> 4 : w & 0x0FFF;
}

uint64_t fat_entry_offset(uint32_t n) { return entry_offset(n); }

bool fat_entry_inside(uint64_t base, uint32_t size, uint32_t n)
{
    uint64_t o = entry_offset(n);
    return o >= base && o - base + entry_tail() < size;
}

uint32_t fat_window_entry(const uint8_t* window, uint32_t size, uint64_t base, uint32_t n)
{
    if (!window || !fat_entry_inside(base, size, n)) return 0;
    return entry_at(window + (entry_offset(n) - base), n);
}

uint32_t fat_entry_in(const uint8_t* table, uint32_t size, uint32_t n) { return fat_window_entry(table, size, 0, n); }

uint32_t fat_cache_entry(FatCache& cache, uint32_t n)
{
    // An entry that lies inside the copy and inside one block (a FAT32 entry never straddles
    // two) is read in place.
    uint32_t length = static_cast<uint32_t>(entry_tail() + 1);
    if (const uint8_t* p = fat_cache_bytes(cache, entry_offset(n), length)) return entry_at(p, n);
    uint8_t bytes[4];
    fat_cache_read(cache, entry_offset(n), bytes, length);
    return entry_at(bytes, n);
}

uint32_t fat_entry(uint32_t n)
{
    if (fat_through_cache()) {
        if (n < end_marks_stored.size() && end_marks_stored[n]) return fat_marks().end_mark;
        return fat_cache_entry(served_fat, n);
    }
    return fat_entry_in(fat_table, fat_table_size, n);
}

void set_fat_entry_in(uint8_t* table, uint32_t size, uint32_t n, uint32_t value)
{
    uint64_t o = entry_offset(n);
    if (!table || o + entry_tail() >= size) return;
    if (fat32()) {
        table[o] = static_cast<uint8_t>(value);
        table[o + 1] = static_cast<uint8_t>(value >> 8);
        table[o + 2] = static_cast<uint8_t>(value >> 16);
        table[o + 3] = static_cast<uint8_t>((table[o + 3] & 0xF0) | ((value >> 24) & 0x0F));
    } else if (fat16()) {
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

void set_fat_entry(uint32_t n, uint32_t value)
{
    if (!fat_through_cache()) {
        set_fat_entry_in(fat_table, fat_table_size, n, value);
        return;
    }
    uint64_t highest = static_cast<uint64_t>(total_clusters()) + 1;
    if (value != fat_marks().end_mark || n > highest) return;
    if (end_marks_stored.size() != highest + 1) end_marks_stored.assign(highest + 1, false);
    end_marks_stored[n] = true;
}

uint32_t take_fat_entry(uint32_t n, uint32_t mark)
{
    if (fat_through_cache() || fat32()) {
        uint32_t v = fat_entry(n);
        set_fat_entry(n, mark);
        return v;
    }
    // FAT12 and FAT16 held whole: the entry's two bytes read and stored in place, when they
    // lie inside fat_table (outside it an entry reads 0 and is not stored). Each byte is
    // read on its own: a FAT12 entry shares a byte with the one before, which the walk has
    // just stored, and a wider read of it would wait for that store.
    uint64_t o = entry_offset(n);
    if (!fat_table || o + 1 >= fat_table_size) return 0;
    uint8_t* p = fat_table + o;
    if (fat16()) {
        uint32_t w = static_cast<uint32_t>(p[0] | (p[1] << 8));
        p[0] = static_cast<uint8_t>(mark);
        p[1] = static_cast<uint8_t>(mark >> 8);
        return w;
    }
    uint32_t low = p[0], high = p[1];
    if (n & 1) {
        // The low nibble of byte o belongs to entry n - 1.
        p[0] = static_cast<uint8_t>((low & 0x0F) | ((mark & 0x0F) << 4));
        p[1] = static_cast<uint8_t>(mark >> 4);
        return low >> 4 | high << 4;
    }
    // The high nibble of byte o + 1 belongs to entry n + 1.
    p[0] = static_cast<uint8_t>(mark);
    p[1] = static_cast<uint8_t>((high & 0xF0) | ((mark >> 8) & 0x0F));
    return low | (high & 0x0F) << 8;
}

int16_t load_fat_copy(uint32_t k)
{
    uint32_t first = fat_copy_sector(k);
    if (fat_through_cache()) {
        fat_cache_serve(served_fat, k);
        end_marks_stored = std::vector<bool>();
        if (fat_cache_check(served_fat)) return 1;
        show_disk_error(first);
        return 0;
    }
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

uint32_t fat_entries_held()
{
    if (!fat_through_cache()) return fat_entries_in(fat_table ? fat_table_size : 0);
    uint64_t entries = static_cast<uint64_t>(volume.sectors_per_fat) * (SECTOR_SIZE / 4);
    return entries > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(entries);
}

// The highest cluster whose entry a census looks at: total_clusters() + 1, and no further
// than the entries the FAT holds (the others read as 0).
static uint32_t highest_cluster()
{
    uint32_t highest = total_clusters() + 1;
    uint32_t loaded = fat_entries_held();
    return loaded == 0 ? 1 : (highest < loaded ? highest : loaded - 1);
}

uint32_t chain_clusters_from(uint32_t start, uint32_t most)
{
    uint32_t highest = total_clusters() + 1;
    uint32_t reserved = fat_marks().reserved;
    // One bit per cluster whose entry the FAT holds: a chain that comes back to a cluster
    // ends there. A cluster past them reads 0 and ends the chain, so the bits go no further
    // (a damaged FAT32 boot sector can claim a billion clusters).
    uint32_t held = fat_entries_held();
    uint32_t marked = held == 0 ? 1 : (held - 1 < highest ? held - 1 : highest);
    std::vector<bool> passed(static_cast<size_t>(marked) + 1, false);
    uint32_t count = 0;
    for (uint32_t c = start; c >= 2 && c <= highest && count < most; ++count) {
        if (c > marked) return count + 1;  // its entry reads 0: the chain's last cluster
        if (passed[c]) break;
        passed[c] = true;
        uint32_t v = fat_entry(c);
        if (v == 0 || v >= reserved) return count + 1;
        c = v;
    }
    return count;
}

uint16_t root_directory_entries()
{
    if (volume.fat_type != 32) return volume.root_entries;
    if (!root_cluster_valid()) return 0;
    uint32_t per_cluster = static_cast<uint32_t>(volume.sectors_per_cluster) * 16;
    uint32_t clusters = chain_clusters_from(volume.root_cluster, 0xFFFF / per_cluster + 1);
    uint64_t entries = static_cast<uint64_t>(clusters) * per_cluster;
    return static_cast<uint16_t>(entries > 0xFFFF ? 0xFFFF : entries);
}

uint32_t root_directory_clusters()
{
    if (volume.fat_type != 32 || !root_cluster_valid()) return 0;
    return chain_clusters_from(volume.root_cluster, total_clusters());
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

// Entry n of the copy loaded, n below fat_entries_held(), for the passes over every
// cluster: FAT12 and FAT16, held whole in fat_table, are decoded in place.
static bool census_in_table() { return fat_table && (volume.fat_type == 12 || volume.fat_type == 16); }
static uint32_t census_entry(uint32_t n, bool in_table, bool wide)
{
    return in_table ? fat12_16_entry(fat_table, n, wide) : fat_entry(n);
}

uint32_t previous_cluster_last_sector(uint32_t sector)
{
    if (sector < first_data_sector()) return 0;
    uint32_t target = sector_to_cluster(sector);
    // Every entry that lies wholly inside the FAT, free ones included; the lowest wins.
    uint32_t entries = fat_entries_held();
    bool in_table = census_in_table();
    bool wide = fat16();
    for (uint32_t n = 2; n < entries; ++n)
        if (census_entry(n, in_table, wide) == target) return cluster_to_sector(n) + volume.sectors_per_cluster - 1;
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

// The entries of clusters 2 .. highest of the copy loaded that are not 0, and those that
// equal bad. FAT12 and FAT16 held whole are decoded in place, a FAT12 pair of entries at a
// time from the three bytes they share (every entry up to highest lies inside the table).
struct Census {
    uint32_t in_use = 0;
    uint32_t bad = 0;
};
static Census take_census(uint32_t highest, uint32_t bad)
{
    Census k;
    uint32_t n = 2;
    auto count = [&k, bad](uint32_t v) {
        k.in_use += v != 0;
        k.bad += v == bad;
    };
    bool in_table = census_in_table();
    bool wide = fat16();
    if (in_table && !wide) {
        for (; n + 1 <= highest; n += 2) {
            uint32_t first, second;
            fat12_pair(fat_table, n, &first, &second);
            count(first);
            count(second);
        }
    }
    for (; n <= highest; ++n) count(census_entry(n, in_table, wide));
    return k;
}

int16_t count_bad_clusters()
{
    bad_clusters = 0;
    bad_sectors = 0;
    bytes_in_bad = 0;
    if (!load_fat_copy(1)) return 0;
    bad_clusters = take_census(highest_cluster(), fat_marks().bad).bad;
    bad_sectors = bad_clusters * volume.sectors_per_cluster;
    bytes_in_bad = static_cast<uint64_t>(bad_sectors) * SECTOR_SIZE;
    return 1;
}

uint32_t count_clusters_in_use() { return take_census(highest_cluster(), fat_marks().bad).in_use; }
