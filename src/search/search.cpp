// Text and hex search: the two prompts and the one scan they share, which reads each sector
// from cur_sector to the end of the volume into sector_buf and stops at every occurrence
// that lies wholly inside one sector, showing it in the sector view.
#include "search/search.h"

#include <cstring>

#include "platform/console.h"
#include "platform/services.h"
#include "shell/shell.h"
#include "state/globals.h"
#include "viewer/viewer.h"
#include "volume/volume.h"

namespace {

constexpr uint16_t INPUT_MAX = 79;

char input_buffer[INPUT_MAX + 1];  // what the line editor fills
char typed_text[INPUT_MAX + 1];    // the input as typed, shown in the messages
uint8_t pattern[INPUT_MAX + 1];    // the bytes searched for
uint16_t pattern_len;

inline uint8_t upper_byte(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

// The value of one typed hex character: its code - 30h, less 7 more when above 9. No other
// test is made, so a character outside 0-9, A-F gives a value by the same arithmetic.
uint8_t hex_char_value(char c)
{
    uint8_t v = static_cast<uint8_t>(static_cast<uint8_t>(upper_byte(static_cast<uint8_t>(c))) - 0x30);
    if (v > 9) v = static_cast<uint8_t>(v - 7);
    return v;
}

void prompt_for_input(const char* prompt)
{
    cursor_move(19, 0);
    set_attribute(attr_prompt);
    clear_to_eos();
    con_print("%s", prompt);
    input_buffer[0] = 0;
    cursor_show();
    cursor_move(20, 0);
    cursor_place();
    input_line(input_buffer, INPUT_MAX, 20, 0);
    cursor_hide();
}

// Shows the occurrence at offset of the sector just read and asks whether to go on.
// 1 when the search is to stop here, 0 to go on with the next offset.
int16_t show_match(uint16_t offset)
{
    uint32_t sector = cur_sector;
    set_cursor_shape(mono_display() ? 0x000C : 0x0007);
    show_sector_view();
    if (cur_sector != sector) {
        // The view could not read the sector again: the disk error report has shown
        // sector 0, and the search ends there.
        set_cursor_shape(mono_display() ? 0x0B0C : 0x0707);
        return 1;
    }
    cursor_move(static_cast<int16_t>(3 + offset / 32), static_cast<int16_t>(8 + 2 * (offset % 32)));
    cursor_show();
    cursor_place();
    cursor_move(19, 0);
    set_attribute(attr_prompt);
    clear_to_eos();
    con_print("%s\nFound at Sector %lu Hex offset %04X Continue Search (y or n)", typed_text, (unsigned long)sector,
              (unsigned)offset);
    uint16_t answer = read_answer();
    set_cursor_shape(mono_display() ? 0x0B0C : 0x0707);
    cursor_hide();
    if (answer == 'N') {
        cursor_move(19, 0);
        return 1;
    }
    return 0;
}

// The next place from from (before end) that holds byte c, or end.
const uint8_t* next_byte(const uint8_t* from, const uint8_t* end, uint8_t c)
{
    if (from >= end) return end;
    const void* at = std::memchr(from, c, static_cast<size_t>(end - from));
    return at ? static_cast<const uint8_t*>(at) : end;
}

// Every occurrence in sector_buf, from offset 0 on; overlapping ones included. Only the
// places that hold the pattern's first byte (for a letter of the text search, in either
// case) are compared. 1 when the user stopped at one.
int16_t scan_buffer(int16_t hex)
{
    const uint8_t* end = sector_buf + (SECTOR_SIZE - pattern_len) + 1;
    const uint8_t first = pattern[0];
    const uint8_t other = (!hex && first >= 'A' && first <= 'Z') ? static_cast<uint8_t>(first + 32) : first;
    const uint8_t* next_first = next_byte(sector_buf, end, first);
    const uint8_t* next_other = other != first ? next_byte(sector_buf, end, other) : end;
    for (;;) {
        const uint8_t* place = next_first < next_other ? next_first : next_other;
        if (place == end) return 0;
        bool found = hex ? std::memcmp(place, pattern, pattern_len) == 0 : match_text(place, pattern, pattern_len);
        if (found && show_match(static_cast<uint16_t>(place - sector_buf))) return 1;
        if (place == next_first) next_first = next_byte(place + 1, end, first);
        if (place == next_other) next_other = next_byte(place + 1, end, other);
    }
}

}  // namespace

int16_t match_text(const uint8_t* place, const uint8_t* pattern_bytes, uint16_t length)
{
    for (uint16_t i = 0; i < length; ++i)
        if (upper_byte(place[i]) != upper_byte(pattern_bytes[i])) return 0;
    return 1;
}

void search_text()
{
    display_mode = 1;
    prompt_for_input("Search is not case sensitive. Enter text to search for");
    search_sectors(input_buffer, 0);
}

void search_hex()
{
    for (;;) {
        display_mode = 0;
        prompt_for_input("Letters A - F may be upper or lower case. Enter hex bytes to search for:-");
        size_t typed = std::strlen(input_buffer);
        if (typed % 2 == 0) break;
        con_print("\nYou have entered %i.5 bytes. Press any key to re-enter", (int)(int16_t)(typed / 2));
        read_answer();
    }
    search_sectors(input_buffer, 1);
}

void search_sectors(const char* input, int16_t hex)
{
    std::strncpy(typed_text, input, INPUT_MAX);
    typed_text[INPUT_MAX] = 0;
    uint16_t typed = static_cast<uint16_t>(std::strlen(typed_text));
    if (hex) {
        pattern_len = static_cast<uint16_t>(typed / 2);
        for (uint16_t i = 0; i < pattern_len; ++i)
            pattern[i] = static_cast<uint8_t>(16 * hex_char_value(typed_text[2 * i]) + hex_char_value(typed_text[2 * i + 1]));
    } else {
        pattern_len = typed;
        for (uint16_t i = 0; i < pattern_len; ++i) pattern[i] = upper_byte(static_cast<uint8_t>(typed_text[i]));
    }
    // Nothing typed: nothing to compare, and no sector is read. Back to the menu.
    if (pattern_len == 0) {
        cursor_move(19, 0);
        return;
    }

    set_attribute(attr_prompt);
    while (cur_sector < volume.total_sectors) {
        console_tick();
        last_error = abs_read(volume.drive, read_count, cur_sector, sector_buf);
        if (last_error != 0) {
            cursor_move(21, 0);
            set_attribute(attr_alert);
            clear_to_eol();
            con_print("Unable to read Sector %lu Continue with search (y or n)", (unsigned long)cur_sector);
            set_attribute(attr_prompt);
            if (read_answer() == 'N') {
                cur_sector = 0;
                buffered_sector = 1;
                show_sector_view();
                return;
            }
            cursor_move(21, 0);
            clear_to_eol();
        } else {
            note_sector_buf_read(cur_sector);
            cursor_move(22, 0);
            con_print("Searching Sector %lu for:-\n%s", (unsigned long)cur_sector, typed_text);
            if (scan_buffer(hex)) return;
        }
        ++cur_sector;
    }

    cursor_move(22, 0);
    set_attribute(attr_prompt);
    clear_to_eos();
    con_print("%s not found. Press any key", typed_text);
    read_answer();
    cursor_move(19, 0);
    // The last sector scanned is the one to show, read afresh.
    cur_sector = volume.total_sectors - 1;
    buffered_sector = cur_sector + 1;
}
