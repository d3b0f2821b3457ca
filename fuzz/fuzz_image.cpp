// libFuzzer target: the fuzz input is an image, and the whole program runs over it with a
// fixed key script (fuzz_script.h). The input gives the first sectors of the image; the rest
// of the volume, up to the size its boot sector states (at most 2,880 sectors), holds the
// format filler F6h, so that mutations land on the boot sector, the FATs and the directories.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_script.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "state/globals.h"

namespace {

std::vector<uint8_t> image;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t total = size;
    if (size >= 21) {
        size_t stated = static_cast<size_t>(data[19] | data[20] << 8);
        if (stated > 2880) stated = 2880;
        if (stated * 512 > total) total = stated * 512;
    }
    image.assign(total, 0xF6);
    if (size) std::memcpy(image.data(), data, size);
    platform_reset();
    reset_globals();
    drive_mount_memory(0, image.data(), image.size());
    keys_use_script(FUZZ_SCRIPT);
    platform_run(korvald_main);
    return 0;
}
