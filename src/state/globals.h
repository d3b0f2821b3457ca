// The shared state of one run: the examined volume, the one sector buffer and its numbers,
// the FAT copy in memory, the selected file, the lookup results, the report counters and the
// colour roles. Every subsystem reads and writes these records directly.
#pragma once

#include <cstdint>

constexpr uint16_t SECTOR_SIZE = 512;

// Geometry of the volume under examination, filled by read_volume at each drive letter.
// Sector numbers and counts are unsigned; sector totals are 32-bit.
struct Volume {
    uint16_t drive;                // drive examined, 0 = A:
    uint16_t reserved_sectors;     // sectors before FAT 1, boot sector included (the word at
                                   // 14 of a sane parameter block, else byte 14 alone)
    uint16_t sectors_per_cluster;  // sectors in one cluster (byte 13)
    uint16_t fat_count;            // FAT copies (byte 16)
    uint16_t root_entries;         // 32-byte root directory slots (word at 17)
    uint32_t total_sectors;        // valid sector numbers are 0 .. total_sectors - 1 (the word
                                   // at 19, or the 32-bit total at 32 when that word is 0)
    uint16_t media_byte;           // F8h: fixed disk, whose sectors are never written
    uint32_t sectors_per_fat;      // sectors in one FAT copy (word at 22)
    uint16_t fat_type;             // 12, 16 or 32: entry width, decided once by the cluster count
    // FAT32 only (0 on FAT12 and FAT16): the root directory's first cluster (32-bit at 44),
    // the FSInfo sector (word at 48) and the backup boot sector (word at 50).
    uint32_t root_cluster;
    uint16_t fsinfo_sector;
    uint16_t backup_boot_sector;
};
extern Volume volume;

// Byte 21 of the boot sector as read_volume last read it, before any format inference.
extern uint16_t boot_media_byte;
// 1 for the whole drive cycle when byte 21 of the boot sector or the first byte of FAT 1 is
// F8h: a fixed disk, whose every write is refused even when a damaged boot sector made its
// format be inferred as a diskette's. Decided once, after FAT 1 is first loaded.
extern uint16_t fixed_disk_marked;
// 1 for the whole run with --fixed-writes: the fixed-disk refusals are lifted, every write
// being undoable through the journal.
extern uint16_t fixed_writes_allowed;

// The sector buffer. A view reads cur_sector into sector_buf only when buffered_sector
// differs from it; marking the buffer stale means making the two differ.
extern uint8_t sector_buf[SECTOR_SIZE];
extern uint8_t compare_buf[SECTOR_SIZE];  // used only by the format inference
extern uint32_t cur_sector;               // the sector the user is looking at
extern uint32_t buffered_sector;          // the sector sector_buf holds
extern uint16_t read_count;               // sectors moved by a single-sector transfer: 1
extern uint16_t last_error;               // error word of the last transfer, 0 after success
extern int16_t display_mode;              // 1 text-or-hex view, 0 hex view
// sector_buf as it was last read from the disk, and the sector it came from (valid when
// sector_buf_read_valid is 1): a write of sector_buf first compares the disk with it.
extern uint8_t sector_buf_as_read[SECTOR_SIZE];
extern uint32_t sector_buf_read_from;
extern uint16_t sector_buf_read_valid;

// One FAT copy in memory, sectors_per_fat x 512 bytes (a whole FAT16 FAT is 256 sectors),
// or null between drives and on a FAT32 volume whose FAT is read through the FAT sector cache.
// fat_table_size is the number of bytes it holds; no entry outside it is read or stored.
extern uint8_t* fat_table;
extern uint32_t fat_table_size;

// The selected file. sel_name: the 8 name bytes as stored, trailing blanks removed
// ("NO FILE" when nothing is selected; a deleted file's name begins with E5h).
// sel_ext: empty before the first selection, then a dot and the 3 extension bytes.
extern char sel_name[9];
extern char sel_ext[5];
// Where the selected entry stands: its directory sector and slot (0-15), recorded by the
// browser when it selects the file (sel_entry_recorded 1). Of two entries with the same
// name, the lookup takes the one at this position; without one, the first in walk order.
extern uint32_t sel_entry_sector;
extern uint16_t sel_entry_slot;
extern uint16_t sel_entry_recorded;

// Lookup and chain results.
extern uint8_t* entry_ptr;       // the 32-byte directory entry being worked on, in sector_buf
extern uint32_t file_size;       // the entry's length in bytes
extern uint32_t cluster;         // start cluster
extern uint32_t chain_length;    // clusters counted by the last chain walk
extern uint32_t chain_cluster;   // last cluster the walk (or the end-of-file finder) reached

// Disk report counters, in 64 bits: the byte totals of a large volume pass 4 GiB.
extern uint64_t subdir_count;
extern uint64_t files_with_space;
extern uint64_t files_without_space;
extern uint64_t deleted_files;
extern uint64_t bytes_in_files;
extern uint64_t bytes_in_subdirs;
extern uint64_t bad_clusters;
extern uint64_t bad_sectors;
extern uint64_t bytes_in_bad;
extern uint32_t lost_clusters;  // allocated clusters no chain of the tree reaches, bad ones not included
extern int64_t bytes_free;       // free bytes as DOS reports them, -1 when the drive is refused

// Set once at start-up.
extern uint16_t home_drive;      // DOS current drive at start-up, A: = 1

// Colour roles, chosen once at start-up.
extern uint8_t attr_normal;
extern uint8_t attr_alt;
extern uint8_t attr_alert;
extern uint8_t attr_heading;
extern uint8_t attr_warning;
extern uint8_t attr_prompt;
extern uint8_t attr_label;
extern uint8_t attr_title;
extern int16_t screen_kind;      // 1 colour, 2 monochrome

// Sets the colour roles of one scheme: colour when colour is true, monochrome otherwise.
void choose_colour_roles(bool colour);

// Puts every record above back to its state before start-up (a fresh run, for tests).
void reset_globals();
