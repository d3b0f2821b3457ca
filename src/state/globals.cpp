// The single instances of the shared state, and the colour schemes.
#include "state/globals.h"

#include <cstring>

#include "platform/services.h"

// Defines the storage behind the shared records that the rest of the program reads and writes
// directly, and returns them to a fresh state on request. Records without an initialiser start as
// zero by the language's rules; the reset assigns values explicitly, so it also works after a run
// has changed them. The colour roles change together as one scheme, and the reset ends by
// selecting the monochrome one.
Volume volume;
uint16_t boot_media_byte;
uint16_t fixed_disk_marked;
uint16_t fixed_writes_allowed;

uint8_t sector_buf[SECTOR_SIZE];
uint8_t compare_buf[SECTOR_SIZE];
uint32_t cur_sector;
uint32_t buffered_sector;
uint16_t read_count = 1;
uint16_t last_error;
int16_t display_mode = 1;
uint8_t sector_buf_as_read[SECTOR_SIZE];
uint32_t sector_buf_read_from;
uint16_t sector_buf_read_valid;

uint8_t* fat_table;
uint32_t fat_table_size;

char sel_name[9] = "NO FILE";
char sel_ext[5];
uint32_t sel_entry_sector;
uint16_t sel_entry_slot;
uint16_t sel_entry_recorded;

uint8_t* entry_ptr;
uint32_t file_size;
uint32_t cluster;
uint32_t chain_length;
uint32_t chain_cluster;

uint64_t subdir_count;
uint64_t files_with_space;
uint64_t files_without_space;
uint64_t deleted_files;
uint64_t bytes_in_files;
uint64_t bytes_in_subdirs;
uint64_t bad_clusters;
uint64_t bad_sectors;
uint64_t bytes_in_bad;
uint32_t lost_clusters;
int64_t bytes_free;

uint16_t home_drive;

uint8_t attr_normal = 0x07;
uint8_t attr_alt = 0x0F;
uint8_t attr_alert = 0x70;
uint8_t attr_heading = 0x07;
uint8_t attr_warning = 0x07;
uint8_t attr_prompt = 0x0F;
uint8_t attr_label = 0x07;
uint8_t attr_title = 0x0F;
int16_t screen_kind = 2;

void choose_colour_roles(bool colour)
{
    // The high nibble of an attribute is the background and the low nibble the foreground: 1Fh is
    // bright white on blue, 70h black on light grey.
    if (colour) {
        attr_normal = 0x0A;
        attr_alt = 0x0C;
        attr_alert = 0x0C;
        attr_heading = 0x0B;
        attr_warning = 0x0D;
        attr_prompt = 0x0E;
        attr_label = 0x03;
        attr_title = 0x1F;
        screen_kind = 1;
    } else {
        attr_normal = 0x07;
        attr_alt = 0x0F;
        attr_alert = 0x70;
        attr_heading = 0x07;
        attr_warning = 0x07;
        attr_prompt = 0x0F;
        attr_label = 0x07;
        attr_title = 0x0F;
        screen_kind = 2;
    }
}

void reset_globals()
{
    volume = Volume{};
    boot_media_byte = 0;
    fixed_disk_marked = 0;
    // This clears the command line's choice too, so korvald_start sets it after the reset, not
    // before.
    fixed_writes_allowed = 0;
    std::memset(sector_buf, 0, sizeof sector_buf);
    std::memset(compare_buf, 0, sizeof compare_buf);
    cur_sector = 0;
    // Must differ from cur_sector, here 0, so that the first view of sector 0 reads the disk
    // instead of showing the zeroed buffer.
    buffered_sector = 1;
    read_count = 1;
    last_error = 0;
    display_mode = 1;
    std::memset(sector_buf_as_read, 0, sizeof sector_buf_as_read);
    sector_buf_read_from = 0;
    sector_buf_read_valid = 0;
    // Freed before the pointer is cleared, or the block would be lost.
    if (fat_table) mem_free(fat_table);  // a block left by a run that ended without the exit question
    fat_table = nullptr;
    fat_table_size = 0;
    std::strcpy(sel_name, "NO FILE");
    sel_ext[0] = 0;
    sel_entry_sector = sel_entry_slot = sel_entry_recorded = 0;
    entry_ptr = nullptr;
    file_size = 0;
    cluster = chain_length = chain_cluster = 0;
    subdir_count = files_with_space = files_without_space = deleted_files = 0;
    bytes_in_files = bytes_in_subdirs = 0;
    bad_clusters = bad_sectors = bytes_in_bad = 0;
    lost_clusters = 0;
    bytes_free = 0;
    home_drive = 0;
    choose_colour_roles(false);
}
