// libFuzzer target: the key-script reader (the --keys syntax) over the input as a script.
// The keys read back are checked: never more than the script's bytes; a script without a
// '<' gives its own bytes less the line ends; and the keys written again as "<xHH>" names
// read back as the same keys.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_machine.h"
#include "platform/console.h"
#include "platform/platform.h"

namespace {

std::vector<uint8_t> read_keys;

void read_every_key()
{
    for (;;) read_keys.push_back(static_cast<uint8_t>(read_key()));  // ends at status 3
}

// The keys of script, as read_key gives them one by one.
std::vector<uint8_t> keys_of(const char* script, size_t length)
{
    keys_use_script(script, length);
    size_t count = keys_remaining();
    read_keys.clear();
    fuzz_run(read_every_key);
    fuzz_check(read_keys.size() == count, "keys_remaining disagrees with the keys read");
    return read_keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_machine(nullptr, 0, "");
    std::vector<uint8_t> keys = keys_of(reinterpret_cast<const char*>(data), size);
    fuzz_check(keys.size() <= size, "more keys than the script has bytes");

    if (!std::memchr(data, '<', size)) {
        std::vector<uint8_t> plain;
        for (size_t i = 0; i < size; ++i)
            if (data[i] != '\n' && data[i] != '\r') plain.push_back(data[i]);
        fuzz_check(keys == plain, "a script without names is not its own bytes");
    }

    static const char HEX[] = "0123456789ABCDEF";
    std::string named;
    for (uint8_t k : keys) {
        const char name[5] = {'<', 'x', HEX[k >> 4], HEX[k & 15], '>'};
        named.append(name, 5);
    }
    fuzz_check(keys_of(named.data(), named.size()) == keys, "the keys named <xHH> read back otherwise");
    fuzz_finish();
    return 0;
}
