// The disk report: the system-area report again, a walk of the whole directory tree that
// lists every directory and file and marks every cluster it reaches in fat_table, the
// clusters no walk reached, the bad clusters of a fresh FAT 1, and the table of totals.
#include <cstring>

#include "files/files.h"
#include "platform/console.h"
#include "platform/services.h"
#include "volume/fat.h"
#include "volume/volume.h"

namespace {

// Stands in sel_name during the walk: pound and dollar signs that no entry's name holds,
// so the walk compares every entry, finds nothing and covers the whole tree. Eight name
// characters and the terminator: sel_name holds no more, and the search name takes only
// the first eight.
const char no_match_name[sizeof sel_name] = {'\x9C', '$', '\x9C', '$', '\x9C', '$', '\x9C', '$', 0};

}  // namespace

void disk_report()
{
    set_attribute(attr_heading);
    cursor_move(0, 0);
    clear_to_eos();
    con_print("\n\n              DISK REPORT\n\n");
    read_volume();
    bytes_free = disk_free_bytes(0);
    cursor_move(0, 0);
    clear_to_eos();

    // The walk in mode 3 under the no-match name; the selection comes back afterwards.
    char saved_name[sizeof sel_name];
    std::memcpy(saved_name, sel_name, sizeof sel_name);
    std::memcpy(sel_name, no_match_name, sizeof sel_name);
    find_file(MODE_DISK_REPORT);
    count_lost_clusters();
    std::memcpy(sel_name, saved_name, sizeof sel_name);
    count_bad_clusters();

    con_print("\nPress any key to continue\n");
    read_whole_key();

    uint64_t system_bytes = static_cast<uint64_t>(first_data_sector()) * SECTOR_SIZE;
    con_print("\n\n           DISK CONTENTS REPORT\n");
    con_print("\nNo of Bad Sectors %lu", (unsigned long)bad_sectors);
    con_print("\nNo of Bad Clusters %lu", (unsigned long)bad_clusters);
    con_print("\nNo of Lost Clusters %lu", (unsigned long)lost_clusters);
    con_print("\nNo of Sub Directories %lu", (unsigned long)subdir_count);
    con_print("\nNo of Files Allocated Disk Space %lu", (unsigned long)files_with_space);
    con_print("\nNo of Files Not Allocated Disk Space %lu", (unsigned long)files_without_space);
    con_print("\nNo of Deleted Files %lu", (unsigned long)deleted_files);
    con_print("\nNo of Bytes Used By System Area %lu", (unsigned long)system_bytes);
    con_print("\nNo of Bytes Used By Sub Directories %lu", (unsigned long)bytes_in_subdirs);
    con_print("\nNo of bytes Used by Bad Clusters %lu", (unsigned long)bytes_in_bad);
    con_print("\nNo of Bytes Used By Files %lu", (unsigned long)bytes_in_files);
    con_print("\nNo of Bytes Free %li", (long)bytes_free);
    con_print("\nPress any key to continue");
    read_whole_key();
}
