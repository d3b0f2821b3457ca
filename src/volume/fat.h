// FAT access over fat_table (or the FAT sector cache, for a FAT32 FAT too large to hold whole):
// entry values of every FAT type, moving between the clusters of a chain, and the census of
// bad clusters (the lost ones are the owner map's).
#pragma once

#include <cstddef>
#include <cstdint>

// The special entry values of the volume's FAT type (volume.fat_type): FAT12 FF0h.., FAT16
// FFF0h.., FAT32 0FFFFFF0h.. Below reserved an entry is free (0) or names the next cluster.
struct FatMarks {
    uint32_t reserved;      // FF0h / FFF0h: first reserved value
    uint32_t bad;           // FF7h / FFF7h: bad cluster
    uint32_t end_of_chain;  // FF8h / FFF8h: first end-of-chain value
    uint32_t end_mark;      // FFFh / FFFFh: the end-of-chain value stored
};
FatMarks fat_marks();

// Whether FAT 1 is read through the FAT sector cache instead of being held whole in
// fat_table (a FAT32 FAT of more than FAT32_BUFFER_SECTORS sectors): fat_table is then null.
bool fat_through_cache();
// Gives back the cache's blocks (the drive cycle ends).
void release_fat_cache();
// Entries that lie wholly inside the FAT copy loaded (in fat_table or through the cache).
uint32_t fat_entries_held();

// Entry n of the loaded FAT copy (fat_table, or the cache), by the volume's FAT type. An
// entry that does not lie wholly inside the copy reads as 0.
uint32_t fat_entry(uint32_t n);
// Entry n of the copy a cache serves.
struct FatCache;
uint32_t fat_cache_entry(FatCache& cache, uint32_t n);
// The same for a FAT copy held in another buffer of size bytes.
uint32_t fat_entry_in(const uint8_t* table, uint32_t size, uint32_t n);
// Byte offset of entry n in a FAT copy, by the volume's FAT type.
uint64_t fat_entry_offset(uint32_t n);
// Whether entry n lies wholly inside the size bytes of a FAT copy from byte base on.
bool fat_entry_inside(uint64_t base, uint32_t size, uint32_t n);
// Entry n of a window onto a FAT copy: size bytes of it from byte base on (0 when the entry
// does not lie wholly inside).
uint32_t fat_window_entry(const uint8_t* window, uint32_t size, uint64_t base, uint32_t n);
// Entry n of a FAT12 or FAT16 copy at table (16-bit entries when wide), for n below
// fat_entries_in of the copy's size: such an entry lies wholly inside, so the loops over
// every cluster of a volume decode it without fat_entry_in's bounds test.
inline uint32_t fat12_16_entry(const uint8_t* table, uint32_t n, bool wide)
{
    if (wide) return static_cast<uint32_t>(table[2 * n] | (table[2 * n + 1] << 8));
    uint32_t o = n + n / 2;
    uint32_t w = static_cast<uint32_t>(table[o] | (table[o + 1] << 8));
    return (n & 1) ? w >> 4 : w & 0x0FFF;
}
// Entries n and n + 1 of a FAT12 copy at table, n even, from the three bytes they share, for
// n + 1 below fat_entries_in of the copy's size: the passes over every cluster take them so.
inline void fat12_pair(const uint8_t* table, uint32_t n, uint32_t* first, uint32_t* second)
{
    const uint8_t* p = table + 3 * static_cast<size_t>(n / 2);
    *first = static_cast<uint32_t>(p[0] | (p[1] & 0x0F) << 8);
    *second = static_cast<uint32_t>(p[1] >> 4 | p[2] << 4);
}
// The 28 bits of a FAT32 entry that hold its value; the top four are kept as they stand.
constexpr uint32_t FAT32_ENTRY_BITS = 0x0FFFFFFF;
// Entry n of a FAT32 copy (or block of one) at table, for n below the entries it holds.
inline uint32_t fat32_entry(const uint8_t* table, uint32_t n)
{
    const uint8_t* p = table + 4 * static_cast<size_t>(n);
    return (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24) & FAT32_ENTRY_BITS;
}
// Stores value into entry n of fat_table (only bits of entry n change). An entry outside
// fat_table is not stored. Into a FAT read through the cache only the end-of-chain mark is
// stored (the disk report's walk marks so), and only until the next load_fat_copy.
void set_fat_entry(uint32_t n, uint32_t value);
// The same into another buffer of size bytes holding a FAT copy.
void set_fat_entry_in(uint8_t* table, uint32_t size, uint32_t n, uint32_t value);
// Entry n as fat_entry reads it, and mark stored in its place as set_fat_entry stores it: the
// disk report's walk marks every cluster it passes so, an entry at a time.
uint32_t take_fat_entry(uint32_t n, uint32_t mark);
// Entries that lie wholly inside a FAT copy of size bytes: entries 0 .. result - 1.
uint32_t fat_entries_in(uint32_t size);
// Reads FAT copy k (counted from 1) into fat_table, or has the cache serve it (its first
// block read), following the transfer convention. 1 on success, 0 after the disk error report.
int16_t load_fat_copy(uint32_t k);

// Clusters of the chain that begins at start, at most most of them: it ends at an
// end-of-chain mark, at an entry that is free, bad or reserved, or at a cluster outside the
// volume, and where it comes back to a cluster it has passed (a loop counts each once).
uint32_t chain_clusters_from(uint32_t start, uint32_t most);
// 32-byte slots of the root directory: the boot sector's count on FAT12 and FAT16; on
// FAT32 the slots of its cluster chain, at most 65,535 (0 when the root cluster lies
// outside the volume).
uint16_t root_directory_entries();
// Clusters of the root directory's chain on FAT32 (a loop counted once); 0 on FAT12 and
// FAT16, whose root lies before the data area, and for a root cluster outside the volume.
uint32_t root_directory_clusters();

// Moves cur_sector to the first sector of the next cluster of its chain: 1 when moved.
int16_t next_cluster_sector();
// The sector next_cluster_sector would move sector to; 0 when sector is outside the data
// area or its cluster's entry names no next cluster.
uint32_t next_cluster_first_sector(uint32_t sector);
// Moves cur_sector to the last sector of the cluster whose entry points to its cluster:
// 1 when moved, 0 when no entry points to it ("Cluster not Found" shown, a key read).
int16_t previous_cluster_sector();
// The sector previous_cluster_sector would move sector to (the lowest such cluster wins),
// without a message; 0 when sector is outside the data area or no entry points to its cluster.
uint32_t previous_cluster_last_sector(uint32_t sector);
// Sets bad_clusters, bad_sectors and bytes_in_bad, reloading fat_table with FAT 1.
// 0 when FAT 1 cannot be read.
int16_t count_bad_clusters();
// The clusters whose entry in the copy loaded is not 0 (free), over the volume's clusters as
// far as the copy holds entries.
uint32_t count_clusters_in_use();
