// libFuzzer target: FAT 1 loaded from the input as an image and the chain walk (trace_chain)
// of every entry of the first root directory sector, in its tracing modes by turns (FILE
// REPORT's with the owner map's cross-links), the end-of-file finder where a chain breaks,
// and the steps to the next and previous cluster of a sector. (The census of bad clusters
// and the lost ones are the disk report's: fuzz_walk.) Every question is answered yes, so
// the repairs run too (their writes go to the drive's copy, never to the input).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "drives/drives.h"
#include "files/dir_entry.h"
#include "files/files.h"
#include "fuzz_machine.h"
#include "state/globals.h"
#include "volume/fat.h"
#include "volume/volume.h"

namespace {

// The tracing mode of each slot of the root sector, in turn.
const int16_t MODES[] = {MODE_FILE_END, MODE_DISK_REPORT, MODE_FILE_REPORT};

// FAT 1 as last loaded into fat_table, and the drive's write count then.
std::vector<uint8_t> fat1;
uint32_t fat1_writes = ~0u;

// FAT 1 in fat_table as just loaded: kept for restore_fat1 (not for a FAT read through the
// cache, which is loaded again each time).
void note_fat1_loaded()
{
    if (fat_through_cache()) return;
    fat1.assign(fat_table, fat_table + fat_table_size);
    fat1_writes = drive_write_calls(volume.drive);
}

// The directory sector as last read, and the drive's write count then: the disk can have
// changed it only by a write (a corrected length), so until one it is copied, not read.
uint8_t dir_sector[SECTOR_SIZE];
uint32_t dir_sector_writes = ~0u;

// The directory sector into sector_buf, noted as read there, as read_sector leaves it.
bool load_dir_sector(uint32_t sector)
{
    uint32_t writes = drive_write_calls(volume.drive);
    if (writes == dir_sector_writes) {
        std::memcpy(sector_buf, dir_sector, SECTOR_SIZE);
        note_sector_buf_read(sector);
        return true;
    }
    if (!read_sector(sector, sector_buf)) return false;
    std::memcpy(dir_sector, sector_buf, SECTOR_SIZE);
    dir_sector_writes = writes;
    return true;
}

// fat_table back to FAT 1 as the disk holds it, undoing the disk report's marks or the copy
// a damaged chain fell back to: copied from the last load until a write may have changed
// FAT 1 (the copy repair), read again after one. False when it could not be read.
bool restore_fat1()
{
    uint32_t writes = drive_write_calls(volume.drive);
    if (writes == fat1_writes) {
        std::memcpy(fat_table, fat1.data(), fat_table_size);
        return true;
    }
    if (!load_fat_copy(1)) return false;
    note_fat1_loaded();
    return true;
}

// The walk of the entry at slot of directory sector, as the lookup hands a found entry over;
// false when a sector or FAT 1 could not be read.
bool walk_entry(uint32_t sector, uint16_t slot, int16_t mode)
{
    if (!load_dir_sector(sector)) return false;
    uint8_t* e = sector_buf + 32 * slot;
    file_size = entry_length(e);
    cur_sector = sector;
    entry_ptr = e;
    uint32_t entries = trace_chain(mode);
    // A cluster is passed at most once: no chain is longer than the FAT has entries.
    uint32_t in_table = fat_entries_in(fat_table_size);
    fuzz_check(chain_length <= (in_table > 1 ? in_table : 1), "a chain longer than the FAT");
    fuzz_check(entries == 0 || entries == chain_length * volume.sectors_per_cluster * 16u,
               "a walk's entry count not its chain's");
    if (entries == 0 && cluster != 0 && mode == MODE_FILE_END) find_end_of_file(mode);
    return mode == MODE_FILE_END || restore_fat1();
}

void walk_chains()
{
    if (!fuzz_select_volume()) return;
    dir_sector_writes = ~0u;  // a new image: read it
    fat1_writes = ~0u;
    note_fat1_loaded();
    uint32_t root = first_root_sector();
    if (volume.root_entries >= 16) {
        for (uint16_t slot = 0; slot < 16; ++slot)
            if (!walk_entry(root, slot, MODES[slot % 3])) return;
    }
    // The cluster steps of the sector view, from the first data sector.
    cur_sector = first_data_sector();
    if (next_cluster_sector()) previous_cluster_sector();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_machine_keys(data, size, FUZZ_YES_KEYS, FUZZ_YES_COUNT);
    fuzz_run(walk_chains);
    fuzz_finish();
    return 0;
}
