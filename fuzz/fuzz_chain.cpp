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

// Bytes of the disk as last read, and the drive's write count then: the disk can have
// changed them only by a write (a repair), so until one they are copied, not read again.
struct KeptBytes {
    std::vector<uint8_t> bytes;
    uint32_t writes = ~0u;
};
KeptBytes dir_sector;  // the root directory sector the entries are walked from
KeptBytes fat1;        // FAT 1 as loaded into fat_table

bool kept_current(const KeptBytes& k) { return k.writes == drive_write_calls(volume.drive); }

void keep(KeptBytes& k, const uint8_t* bytes, size_t size)
{
    k.bytes.assign(bytes, bytes + size);
    k.writes = drive_write_calls(volume.drive);
}

// The directory sector into sector_buf, noted as read there, as read_sector leaves it.
bool load_dir_sector(uint32_t sector)
{
    if (kept_current(dir_sector)) {
        std::memcpy(sector_buf, dir_sector.bytes.data(), SECTOR_SIZE);
        note_sector_buf_read(sector);
        return true;
    }
    if (!read_sector(sector, sector_buf)) return false;
    keep(dir_sector, sector_buf, SECTOR_SIZE);
    return true;
}

// FAT 1 in fat_table as just loaded, kept (not a FAT read through the cache, which is loaded
// again each time).
void keep_fat1()
{
    fat1.writes = ~0u;
    if (!fat_through_cache()) keep(fat1, fat_table, fat_table_size);
}

// fat_table back to FAT 1 as the disk holds it, undoing the disk report's marks or the copy
// a damaged chain fell back to. False when it could not be read.
bool restore_fat1()
{
    if (kept_current(fat1)) {
        std::memcpy(fat_table, fat1.bytes.data(), fat_table_size);
        last_error = 0;  // as the load leaves it
        return true;
    }
    if (!load_fat_copy(1)) return false;
    keep_fat1();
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
    dir_sector.writes = ~0u;  // a new image: read it
    keep_fat1();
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
