// libFuzzer target: the boot-sector reader and its format inference (read_volume) over the
// input as an image, then the drive table's own reading of the boot sector and FAT 1 for the
// free bytes DOS reports.
#include <cstddef>
#include <cstdint>

#include "drives/drives.h"
#include "fuzz_machine.h"
#include "state/globals.h"
#include "volume/volume.h"

static void read_the_volume()
{
    volume.drive = 0;
    if (read_volume()) {
        // What a volume taken for use promises: clusters and a FAT to load, a FAT type of
        // 12, 16 or 32 bits, and the view at sector 0.
        fuzz_check(volume.sectors_per_cluster != 0 && volume.sectors_per_fat != 0, "an unusable volume taken");
        fuzz_check(volume.fat_type == 12 || volume.fat_type == 16 || volume.fat_type == 32, "FAT type not 12, 16 or 32");
        fuzz_check(cur_sector == 0, "read_volume left the view away from sector 0");
    }
    int64_t free_bytes = disk_free_bytes(1);
    fuzz_check(free_bytes == -1 || (free_bytes >= 0 && free_bytes % 512 == 0), "free bytes not whole sectors");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_machine(data, size, "<Space><Space>");
    fuzz_run(read_the_volume);
    fuzz_finish();
    return 0;
}
