// libFuzzer target: the directory browser (DISK DIR) over the input as an image, driven by
// keys the input itself gives, then the lookup of whatever it selected (by name and place).
// The input is an image followed by a key tail: its last byte counts the keys (modulo 64),
// and each of the bytes before it is one of the browser's keys.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/files.h"
#include "fuzz_machine.h"
#include "state/globals.h"

namespace {

// The browser's keys as read_key gives them: extended keys as 00h and the scan code (Up 48h,
// Down 50h), Enter, "+", "-", and three steps down at once.
const uint8_t BROWSER_KEYS[][6] = {{0, 0x48}, {0, 0x50}, {0x0D}, {'+'}, {'-'}, {0, 0x50, 0, 0x50, 0, 0x50}};
const size_t BROWSER_KEY_LENGTHS[] = {2, 2, 1, 1, 1, 6};
constexpr size_t BROWSER_KEY_COUNT = sizeof BROWSER_KEYS / sizeof BROWSER_KEYS[0];
constexpr uint8_t KEY_ESC = 0x1B;

// The keys of a case: at most 63 of the browser's, Esc, and the answers of the lookup.
uint8_t keys[63 * 6 + 1 + FUZZ_YES_COUNT];

void browse()
{
    if (!fuzz_select_volume()) return;
    browse_directory();
    find_file(MODE_FILE_START);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t count = size ? data[size - 1] % 64u : 0;
    if (count + 1 > size) count = size ? size - 1 : 0;
    size_t image_size = size - (size ? count + 1 : 0);
    size_t n = 0;
    for (size_t i = image_size; i < image_size + count; ++i) {
        size_t k = data[i] % BROWSER_KEY_COUNT;
        std::memcpy(keys + n, BROWSER_KEYS[k], BROWSER_KEY_LENGTHS[k]);
        n += BROWSER_KEY_LENGTHS[k];
    }
    keys[n++] = KEY_ESC;  // out of the browser; then the lookup's prompts
    std::memcpy(keys + n, FUZZ_YES_KEYS, FUZZ_YES_COUNT);
    n += FUZZ_YES_COUNT;
    fuzz_machine_keys(data, image_size, keys, n);
    fuzz_run(browse);
    fuzz_finish();
    return 0;
}
