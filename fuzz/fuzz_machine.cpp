// The small fuzz targets' machine: the platform's test hooks, the boot-sector reader and the
// FAT load of the volume layer, and the end of a case that leaves nothing allocated (so that
// libFuzzer's per-run leak check has nothing to look into).
#include "fuzz_machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/services.h"
#include "state/globals.h"
#include "volume/fat.h"
#include "volume/owner_map.h"
#include "volume/volume.h"

namespace {

// The machine as fuzz_finish leaves it: the next case begins without resetting it again.
bool machine_fresh = false;

void reset_machine()
{
    platform_reset();
    reset_globals();
    owner_map_forget();  // the last case's map is of another image
}

// The machine over the image, its keys still to be given.
void fresh_machine(const uint8_t* image, size_t size)
{
    if (!machine_fresh) reset_machine();  // the first case, or one that did not finish
    machine_fresh = false;
    console_set_headless(true);
    drive_mount_memory_reference(0, image, size);
}

}  // namespace

void fuzz_machine(const uint8_t* image, size_t size, const char* keys, size_t keys_length)
{
    fresh_machine(image, size);
    keys_use_script(keys, keys_length);
}

void fuzz_machine_keys(const uint8_t* image, size_t size, const uint8_t* keys, size_t count)
{
    fresh_machine(image, size);
    keys_use_bytes(keys, count);
}

void fuzz_machine(const uint8_t* image, size_t size, const char* keys)
{
    fuzz_machine(image, size, keys, std::strlen(keys));
}

bool fuzz_select_volume()
{
    volume.drive = 0;
    uint16_t drive_count;
    set_current_drive(1, &drive_count);
    buffered_sector = 1;
    if (!read_volume()) return false;
    // A FAT that runs past the end of the input cannot be read: the shell would zero a buffer
    // for it first (32 MiB for a sectors-per-FAT word of 65,535) and then report the failed
    // read, which the whole-program target goes through; here the case ends.
    size_t image_size = 0;
    drive_memory_bytes(0, &image_size);
    if ((static_cast<uint64_t>(volume.reserved_sectors) + volume.sectors_per_fat) * SECTOR_SIZE > image_size)
        return false;
    fat_table = static_cast<uint8_t*>(mem_alloc_fat(volume.sectors_per_fat));
    if (!fat_table) return false;
    fat_table_size = volume.sectors_per_fat * SECTOR_SIZE;
    if (!load_fat_copy(1)) return false;
    decide_fixed_disk();
    return true;
}

void fuzz_run(void (*body)()) { platform_run(body); }

void fuzz_finish()
{
    reset_machine();
    machine_fresh = true;
}

void fuzz_check(bool holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
