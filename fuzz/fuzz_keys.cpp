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
    read_keys.reserve(count);
    fuzz_run(read_every_key);
    fuzz_check(read_keys.size() == count, "keys_remaining disagrees with the keys read");
    return read_keys;
}

// A script without a '<' gives its own bytes less the line ends.
void check_plain_script(const uint8_t* data, size_t size, const std::vector<uint8_t>& keys)
{
    if (std::memchr(data, '<', size)) return;
    size_t k = 0;
    bool same = true;
    for (size_t i = 0; i < size && same; ++i) {
        if (data[i] == '\n' || data[i] == '\r') continue;
        same = k < keys.size() && keys[k++] == data[i];
    }
    fuzz_check(same && k == keys.size(), "a script without names is not its own bytes");
}

// Every key written as its "<xHH>" name.
std::string named_script(const std::vector<uint8_t>& keys)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string named(5 * keys.size(), ' ');
    for (size_t i = 0; i < keys.size(); ++i) {
        char* name = &named[5 * i];
        name[0] = '<';
        name[1] = 'x';
        name[2] = HEX[keys[i] >> 4];
        name[3] = HEX[keys[i] & 15];
        name[4] = '>';
    }
    return named;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_machine(nullptr, 0, "");
    std::vector<uint8_t> keys = keys_of(reinterpret_cast<const char*>(data), size);
    fuzz_check(keys.size() <= size, "more keys than the script has bytes");
    check_plain_script(data, size, keys);
    std::string named = named_script(keys);
    fuzz_check(keys_of(named.data(), named.size()) == keys, "the keys named <xHH> read back otherwise");
    fuzz_finish();
    return 0;
}
