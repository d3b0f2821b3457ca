// libFuzzer target: the fuzz input is an image, and the whole program runs over it with a
// fixed key script (fuzz_script.h). The input gives the first sectors of the image; the rest
// of the volume, up to the size its boot sector states (at most 2,880 sectors), holds the
// format filler F6h, so that mutations land on the boot sector, the FATs and the directories.
// The image is one buffer of filler kept from case to case: the input is copied over its
// start, mounted by reference (the program's writes go to the drive's own copy) and the
// filler put back afterwards.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_script.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "state/globals.h"
#include "volume/owner_map.h"

namespace {

constexpr size_t LARGEST_IMAGE = 2880 * 512;
std::vector<uint8_t> filler(LARGEST_IMAGE, 0xF6);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t total = size;
    if (size >= 21) {
        size_t stated = static_cast<size_t>(data[19] | data[20] << 8);
        if (stated > 2880) stated = 2880;
        if (stated * 512 > total) total = stated * 512;
    }
    // An input longer than the largest diskette is an image of its own.
    std::vector<uint8_t> own;
    uint8_t* image = filler.data();
    if (size > LARGEST_IMAGE) {
        own.assign(data, data + size);
        image = own.data();
    } else if (size) {
        std::memcpy(image, data, size);
    }
    platform_reset();
    reset_globals();
    drive_mount_memory_reference(0, image, total);
    keys_use_script(FUZZ_SCRIPT);
    platform_run(korvald_main);
    platform_reset();
    owner_map_forget();  // the map the run built goes with it
    if (image == filler.data()) std::memset(image, 0xF6, size);
    return 0;
}
