// FAT access over fat_table: entry values of either kind, moving between the clusters of a
// chain, and the census of lost and bad clusters.
#pragma once

#include <cstdint>

// Entry n of fat_table, FAT12 or FAT16 by media_byte. An entry that does not lie wholly
// inside fat_table reads as 0.
uint16_t fat_entry(uint16_t n);
// The same for a FAT copy held in another buffer of size bytes.
uint16_t fat_entry_in(const uint8_t* table, uint32_t size, uint16_t n);
// Stores value into entry n of fat_table (only bits of entry n change). An entry outside
// fat_table is not stored.
void set_fat_entry(uint16_t n, uint16_t value);
// Reads FAT copy k (counted from 1) into fat_table, following the transfer convention.
// 1 on success, 0 after the disk error report.
int16_t load_fat_copy(uint16_t k);

// Moves cur_sector to the first sector of the next cluster of its chain: 1 when moved.
int16_t next_cluster_sector();
// Moves cur_sector to the first sector of the cluster whose entry points to its cluster:
// 1 when moved, 0 when no entry points to it.
int16_t previous_cluster_sector();
// Sets lost_clusters.
void count_lost_clusters();
// Sets bad_clusters, bad_sectors and bytes_in_bad, reloading fat_table with FAT 1.
// 0 when FAT 1 cannot be read.
int16_t count_bad_clusters();
