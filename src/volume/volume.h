// The examined volume: its geometry and derived sector numbers, the boot-sector reader with
// its format inference, the sector transfer convention, the disk error report and the
// write-back of the sector buffer.
#pragma once

#include <cstdint>

#include "state/globals.h"

// ---- derived values, in 32-bit arithmetic (no sum of 16-bit fields can overflow it) ----
inline uint32_t first_root_sector()
{
    return volume.reserved_sectors + static_cast<uint32_t>(volume.fat_count) * volume.sectors_per_fat;
}
inline uint32_t first_data_sector() { return first_root_sector() + volume.root_entries / 16u; }
// First sector of cluster c (clusters are numbered from 2).
inline uint32_t cluster_to_sector(uint32_t c)
{
    return first_data_sector() + (c - 2) * volume.sectors_per_cluster;
}
// The cluster holding data-area sector s; 0 sectors per cluster gives cluster 2.
inline uint32_t sector_to_cluster(uint32_t s)
{
    uint32_t spc = volume.sectors_per_cluster ? volume.sectors_per_cluster : 1;
    return (s - first_data_sector()) / spc + 2;
}
// The most data clusters a FAT can number: 28-bit entries, and from 0FFFFFF7h on the values
// are marks. A boot sector that claims more is taken at this, so that the highest cluster
// number, total_clusters() + 1, never wraps past the 32-bit numbers.
constexpr uint32_t MOST_CLUSTERS = 0x0FFFFFF5;
// Data clusters of the volume, 0 when the system area fills it; the highest cluster number
// is total_clusters() + 1.
inline uint32_t total_clusters()
{
    uint32_t spc = volume.sectors_per_cluster ? volume.sectors_per_cluster : 1;
    uint32_t data = first_data_sector();
    uint32_t clusters = volume.total_sectors > data ? (volume.total_sectors - data) / spc : 0;
    return clusters < MOST_CLUSTERS ? clusters : MOST_CLUSTERS;
}
// The root directory's first sector: after the FAT copies on FAT12 and FAT16, the first
// sector of the root cluster on FAT32 (the root is then a cluster chain like any other; a
// root cluster outside the volume gives the first data sector, and read_volume says so).
inline bool root_cluster_valid() { return volume.root_cluster >= 2 && volume.root_cluster <= total_clusters() + 1; }
inline uint32_t root_directory_sector()
{
    if (volume.fat_type != 32) return first_root_sector();
    return root_cluster_valid() ? cluster_to_sector(volume.root_cluster) : first_data_sector();
}
// First sector of FAT copy k, counted from 1.
inline uint32_t fat_copy_sector(uint32_t k) { return volume.reserved_sectors + (k - 1) * volume.sectors_per_fat; }
// The FAT type of a volume of that many data clusters, as every FAT implementation decides
// it: fewer than 4,085 clusters FAT12, fewer than 65,525 FAT16, more FAT32.
inline uint16_t fat_type_of(uint32_t clusters) { return clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32; }
// The media byte of a fixed disk, whose sectors are never edited or written. The FAT type
// is volume.fat_type's alone.
inline bool is_fixed_disk() { return volume.media_byte == 0xF8; }
// Whether sector editing, sector writing, undelete and the FAT repairs refuse the volume as
// a fixed disk: its media byte is F8h, or this drive cycle found F8h in the boot sector or
// in FAT 1, or it is FAT32 (a fixed disk for this rule whatever its media byte); never with
// --fixed-writes.
inline bool writes_refused_fixed_disk()
{
    return fixed_writes_allowed == 0 && (is_fixed_disk() || fixed_disk_marked != 0 || volume.fat_type == 32);
}
// Decides fixed_disk_marked for the drive cycle from boot_media_byte and FAT 1 as loaded
// into fat_table.
void decide_fixed_disk();

// When boot, sector 0 of drive as read, is not a sane parameter block, a FAT32 volume's
// backup boot sector is tried: the one the word at 50 names, else sector 6. A sane FAT32
// backup is copied into boot and its sector number returned; 0 when none is (boot as read).
uint32_t take_backup_boot_sector(uint16_t drive, uint8_t* boot);
// The FAT32 fields of volume from its boot sector (the root directory's first cluster at
// 44, the FSInfo sector at 48, the backup boot sector at 50); all 0 unless volume.fat_type
// is 32.
void take_fat32_fields(const uint8_t boot[512]);

// Reads the boot sector (or infers a diskette's format from its FAT copies), fills volume
// and prints the system-area report at the cursor. 1 on success; 0 when the disk cannot be
// read (the message has been shown and a key read). Ends the program, status 1, when an
// inferred size matches no known format. Leaves cur_sector 0 on success.
int16_t read_volume();

// The transfer convention: reads read_count sectors at sector into buffer; the error word
// goes to last_error; on failure shows the disk error report for sector and returns 0.
// A read into sector_buf is noted as the buffer's content on the disk.
int16_t read_sector(uint32_t sector, uint8_t* buffer);
// The views' read of cur_sector into sector_buf, by the same convention, except that a
// sector an archival image recorded with a CRC error is reported and then kept: sector_buf
// holds its data as recorded, buffered_sector is cur_sector, and 1 comes back.
int16_t read_view_sector();
// Notes that sector_buf now holds sector as it stands on the disk (for readers that call
// abs_read themselves).
void note_sector_buf_read(uint32_t sector);
// 1 when the count sectors from first still hold basis on the disk. Otherwise 0, after
// saying at the cursor which sector has changed and that nothing was written and waiting for
// a key (or after the disk error report of a failed read).
int16_t sectors_unchanged(uint32_t first, uint32_t count, const uint8_t* basis);

// The disk error report for a failure at sector, using last_error; waits for a key, then
// moves the user to sector 0 and shows it (repeating, without nesting, while it fails).
void show_disk_error(uint32_t sector);
// The phrase of the error class of an error word ("sector not found", "CRC error", ...).
const char* disk_error_phrase(uint16_t error_word);

// 1 when sector_buf was not read from cur_sector, or when the disk still holds cur_sector
// as it was read; otherwise 0 after sectors_unchanged's message.
int16_t sector_buf_unchanged_on_disk();

// Writes sector_buf to cur_sector; asks first when ask is not 0. Refuses a fixed disk, and
// a sector that has changed on the disk since sector_buf was read from it. 1 when written.
int16_t write_sector(int16_t ask);

