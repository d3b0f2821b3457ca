// Keys, one at a time without echo: from a key script (--keys, or a test) or from the
// terminal. An extended key arrives as 0 and then its scan code. A script that runs out
// ends the run with status 3; Ctrl-C ends it with 130.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/platform.h"
#include "platform/internal.h"
#include "platform/services.h"
#include "platform/terminal.h"

namespace {

bool from_script;
std::vector<uint8_t> script;
size_t script_pos;
int pending_scan = -1;   // the scan code that follows a 0 already given

struct KeyName {
    const char* name;
    size_t length;   // of name, counted once here rather than at every '<' of a script
    uint8_t first;
    uint8_t second;  // 0: a one-byte key
    constexpr KeyName(const char* n, uint8_t f, uint8_t s)
        : name(n), length(std::char_traits<char>::length(n)), first(f), second(s) {}
};

constexpr KeyName KEY_NAMES[] = {
    {"Enter", 0x0D, 0}, {"Esc", 0x1B, 0},    {"Space", 0x20, 0},   {"Tab", 0x09, 0},
    {"BS", 0x08, 0},    {"lt", '<', 0},      {"Del", 0, 0x53},     {"Ins", 0, 0x52},
    {"Home", 0, 0x47},  {"End", 0, 0x4F},    {"PgUp", 0, 0x49},    {"PgDn", 0, 0x51},
    {"Up", 0, 0x48},    {"Down", 0, 0x50},   {"Left", 0, 0x4B},    {"Right", 0, 0x4D},
    {"F10", 0, 0x44},   {"F1", 0, 0x3B},     {"F2", 0, 0x3C},      {"F3", 0, 0x3D},
    {"F4", 0, 0x3E},    {"F5", 0, 0x3F},     {"F6", 0, 0x40},      {"F7", 0, 0x41},
    {"F8", 0, 0x42},    {"F9", 0, 0x43},
};

constexpr size_t longest_key_name()
{
    size_t longest = 3;  // "xHH"
    for (const KeyName& k : KEY_NAMES) longest = std::max(longest, k.length);
    return longest;
}
constexpr size_t LONGEST_KEY_NAME = longest_key_name();

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void check_signals()
{
    int status = terminal_pending_signal();
    if (status) program_exit(static_cast<int16_t>(status));
}

}  // namespace

void keys_reset()
{
    from_script = false;
    script.clear();
    script_pos = 0;
    pending_scan = -1;
}

bool keys_from_script() { return from_script; }

// Parses the script syntax into key bytes; returns the number of bytes (at most capacity
// are stored in out).
static size_t parse_key_script(const char* text, size_t length, uint8_t* out, size_t capacity)
{
    size_t n = 0;
    auto put = [&](uint8_t b) {
        if (n < capacity) out[n] = b;
        ++n;
    };
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c == '\n' || c == '\r') continue;
        if (c == '<') {
            // The name closes within the longest name's reach, or this '<' is a key itself:
            // the script is read once, however many '<' it holds.
            size_t reach = std::min(length - i, LONGEST_KEY_NAME + 2);
            const char* close = static_cast<const char*>(std::memchr(text + i, '>', reach));
            if (close) {
                size_t len = static_cast<size_t>(close - (text + i)) - 1;
                const char* name = text + i + 1;
                bool done = false;
                if (len == 3 && name[0] == 'x' && hex_value(name[1]) >= 0 && hex_value(name[2]) >= 0) {
                    put(static_cast<uint8_t>(hex_value(name[1]) * 16 + hex_value(name[2])));
                    done = true;
                }
                for (const KeyName& k : KEY_NAMES) {
                    if (done) break;
                    if (k.length == len && std::memcmp(k.name, name, len) == 0) {
                        put(k.first);
                        if (k.first == 0) put(k.second);
                        done = true;
                    }
                }
                if (done) {
                    i += len + 1;
                    continue;
                }
            }
        }
        put(static_cast<uint8_t>(c));
    }
    return n;
}

void keys_use_script(const char* text, size_t length)
{
    keys_reset();
    from_script = true;
    script.resize(length + 1);
    script.resize(parse_key_script(text, length, script.data(), script.size()));
}

void keys_use_script(const char* text) { keys_use_script(text, std::strlen(text)); }

void keys_use_bytes(const uint8_t* keys, size_t count)
{
    keys_reset();
    from_script = true;
    script.assign(keys, keys + count);
}

size_t keys_remaining() { return from_script ? script.size() - script_pos : 0; }

uint16_t read_key()
{
    if (pending_scan >= 0) {
        uint16_t scan = static_cast<uint16_t>(pending_scan);
        pending_scan = -1;
        return scan;
    }
    console_overlay(0, 0, nullptr, 0);  // the question asked has the screen to itself
    if (from_script) {
        if (script_pos >= script.size()) program_exit(3);
        return script[script_pos++];
    }
    check_signals();
    console_sync();
    uint8_t key[2];
    int n = terminal_read_key(key);
    if (n == TERMINAL_CTRL_C) program_exit(130);
    if (n <= 0) {
        check_signals();
        program_exit(1);  // the terminal is gone: nothing more can be typed
    }
    if (n == 2) pending_scan = key[1];
    return key[0];
}

uint16_t read_whole_key()
{
    uint16_t key = read_key();
    if (key == 0) read_key();
    return key;
}

uint16_t read_answer()
{
    uint16_t key = read_whole_key();
    return (key >= 'a' && key <= 'z') ? static_cast<uint16_t>(key - 'a' + 'A') : key;
}

int16_t key_waiting()
{
    if (pending_scan >= 0) return 1;
    if (from_script) return 0;
    check_signals();
    return terminal_key_waiting() ? 1 : 0;
}

int16_t key_waiting_code()
{
    if (pending_scan >= 0) return static_cast<int16_t>(pending_scan);
    if (!key_waiting()) return -1;
    return static_cast<int16_t>(terminal_waiting_key());
}

// The line of read_line_number, converted; 0 when nothing convertible was typed.
static int16_t read_number_line(long long* value)
{
    // The line as DOS reads it: typed characters echoed at the cursor, Backspace rubs out
    // the last one, Enter ends; extended keys are ignored. A line of blanks alone is
    // skipped and typing goes on, as "%i" skips white space.
    char line[128];
    size_t len = 0;
    for (;;) {
        cursor_place();
        uint16_t k = read_whole_key();
        if (k == 0) continue;
        if (k == 0x0D) {
            size_t blanks = 0;
            while (blanks < len && (line[blanks] == ' ' || line[blanks] == '\t')) ++blanks;
            if (blanks < len) break;
            continue;
        }
        if (k == 0x08) {
            if (len > 0) {
                --len;
                put_char(0x08);
                put_char(' ');
                put_char(0x08);
            }
            continue;
        }
        if (k < 0x20 || k == 0x7F || len + 1 >= sizeof line) continue;
        line[len++] = static_cast<char>(k);
        put_char(static_cast<uint8_t>(k));
    }
    line[len] = 0;
    char* end = nullptr;
    long long number = std::strtoll(line, &end, 0);
    if (end == line) return 0;
    *value = number;
    return 1;
}

int16_t read_line_number(uint16_t* value)
{
    long long number;
    if (!read_number_line(&number)) return 0;
    *value = static_cast<uint16_t>(number);
    return 1;
}

int16_t read_line_number_long(uint32_t* value)
{
    long long number;
    if (!read_number_line(&number)) return 0;
    bool fits = number >= -2147483648LL && number <= 4294967295LL;
    *value = fits ? static_cast<uint32_t>(number) : 0xFFFFFFFFu;
    return 1;
}
