// libFuzzer target: the directory browser (DISK DIR) over the input as an image, driven by
// keys the input itself gives, then the lookup of whatever it selected (by name and place).
// The input is an image followed by a key tail: its last byte counts the keys (modulo 64),
// and each of the bytes before it is one of the browser's keys.
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/files.h"
#include "fuzz_machine.h"
#include "state/globals.h"

namespace {

// In the --keys syntax, extended keys as their two bytes: 00h and the scan code (Up 48h "H",
// Down 50h "P"), and Enter and Esc by their codes, so that the script is short to read (the
// names of keys are the key target's).
const char* const BROWSER_KEYS[] = {"\0H", "\0P", "<x0D>", "+", "-", "\0P\0P\0P"};
const size_t BROWSER_KEY_LENGTHS[] = {2, 2, 5, 1, 1, 6};
constexpr size_t BROWSER_KEY_COUNT = sizeof BROWSER_KEYS / sizeof BROWSER_KEYS[0];

std::string keys;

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
    keys.clear();
    for (size_t i = image_size; i < image_size + count; ++i) {
        size_t k = data[i] % BROWSER_KEY_COUNT;
        keys.append(BROWSER_KEYS[k], BROWSER_KEY_LENGTHS[k]);
    }
    keys += "<x1B>";  // Esc: out of the browser; then the lookup's prompts
    keys += FUZZ_YES;
    fuzz_machine(data, image_size, keys.data(), keys.size());
    fuzz_run(browse);
    fuzz_finish();
    return 0;
}
