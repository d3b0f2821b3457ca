// Text and hex search: the two prompts and the one scan they share. The scan reads the
// volume from cur_sector to its end in batches of up to 256 sectors a transfer, read ahead
// while it looks at the batch before, and looks at each batch, with the end of the sector
// before it, as one run of bytes: an occurrence that runs over from one sector into the
// next is found, and shown in the sector where it starts.
#include "search/search.h"

#include <cstddef>
#include <cstring>

#include "drives/read_ahead.h"
#include "platform/console.h"
#include "platform/services.h"
#include "search/candidates.h"
#include "shell/shell.h"
#include "state/globals.h"
#include "viewer/viewer.h"
#include "volume/volume.h"

namespace {

constexpr uint16_t INPUT_MAX = 79;
constexpr uint32_t BATCH_SECTORS = 256;      // 128 KiB a transfer; batches begin at multiples of 256
constexpr int64_t STATUS_INTERVAL_MS = 100;  // the "Searching Sector" rows, at most 10 times a second

char input_buffer[INPUT_MAX + 1];  // what the line editor fills
char typed_text[INPUT_MAX + 1];    // the input as typed, shown in the messages
uint8_t pattern[INPUT_MAX + 1];    // the bytes searched for (upper-cased for the text search)
uint16_t pattern_len;
int16_t pattern_hex;               // the bytes are compared as they are, not case-folded

uint16_t sector_error[BATCH_SECTORS];  // error word of each sector of the batch, 0 when read

inline uint8_t upper_byte(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

// The value of a hex digit (0-9, A-F, a-f); -1 for any other character.
int16_t hex_digit_value(char c)
{
    if (c >= '0' && c <= '9') return static_cast<int16_t>(c - '0');
    uint8_t u = upper_byte(static_cast<uint8_t>(c));
    if (u >= 'A' && u <= 'F') return static_cast<int16_t>(u - 'A' + 10);
    return -1;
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

// ---- the "Searching Sector" rows ----
// They are drawn by time, not for every sector. At each stop (a match, a read failure, the
// end) they are brought to what drawing them for every sector read would show: the last
// sector read, or nothing when a match's question has cleared them since that sector began.
struct StatusRows {
    bool any_begun;         // a sector has been read and its scan begun
    uint32_t begun;         // the last such sector
    bool cleared;           // a match's question has cleared the rows since begun's scan began
    bool drawn;             // the rows show drawn_sector
    uint32_t drawn_sector;
    int64_t drawn_ms;       // when the rows were last looked at by time
};
StatusRows status;

void status_reach(uint32_t sector)
{
    if (status.any_begun && status.begun == sector) return;
    status.any_begun = true;
    status.begun = sector;
    status.cleared = false;
}

void status_bring()
{
    if (!status.any_begun || status.cleared || (status.drawn && status.drawn_sector == status.begun)) return;
    cursor_move(22, 0);
    con_print("Searching Sector %lu for:-\n%s", (unsigned long)status.begun, typed_text);
    status.drawn = true;
    status.drawn_sector = status.begun;
}

void status_cleared()
{
    status.cleared = true;
    status.drawn = false;
}

void status_by_time()
{
    if (!status.any_begun) return;
    int64_t now = monotonic_ms();
    if (now - status.drawn_ms < STATUS_INTERVAL_MS) return;
    status.drawn_ms = now;
    status_bring();
    console_tick();
}

// ---- the scan ----

// Shows the occurrence at offset of sector, whose bytes are at bytes, and asks whether to
// go on. 1 when the search is to stop here, 0 to go on with the next offset.
int16_t show_match(uint32_t sector, uint16_t offset, const uint8_t* bytes)
{
    // The sector buffer holds the sector as read, as though the search had read it there.
    cur_sector = sector;
    std::memcpy(sector_buf, bytes, SECTOR_SIZE);
    note_sector_buf_read(sector);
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

bool pattern_at(const uint8_t* place)
{
    return pattern_hex ? std::memcmp(place, pattern, pattern_len) == 0 : match_text(place, pattern, pattern_len) != 0;
}

// Every occurrence that begins from from to last (both included), overlapping ones included,
// in order: into places, as offsets from from, up to max of them; the count, or max + 1 when
// there are more. What the readers look for in each batch they read whole.
uint32_t occurrences_in(const uint8_t* from, uint32_t length, uint32_t* places, uint32_t max)
{
    const uint8_t* last = from + length - pattern_len;
    uint32_t found = 0;
    for (const uint8_t* place = next_candidate(from, last); place <= last; place = next_candidate(place + 1, last)) {
        if (!pattern_at(place)) continue;
        if (found == max) return max + 1;
        places[found++] = static_cast<uint32_t>(place - from);
    }
    return found;
}

// The occurrence at place of the batch of sectors from first (the sector before it lies
// before it): shown, and the user asked whether to go on. 1 when the user stopped there.
int16_t stop_at(const uint8_t* batch, uint32_t first, const uint8_t* place)
{
    size_t at = static_cast<size_t>(place - (batch - SECTOR_SIZE));
    uint32_t sector = first - 1 + static_cast<uint32_t>(at / SECTOR_SIZE);
    uint16_t offset = static_cast<uint16_t>(at % SECTOR_SIZE);
    status_reach(sector);
    status_bring();
    if (show_match(sector, offset, place - offset)) return 1;
    status_cleared();
    read_ahead_forget();
    return 0;
}

// Every occurrence that begins in the sectors first + from .. first + to - 1 of the batch,
// all read, or, when with_before, in the last pattern_len - 1 bytes of the sector before
// them, which lies before the batch; overlapping ones included, in order. 1 when the user
// stopped at one.
int16_t scan_run(const uint8_t* batch, uint32_t first, uint32_t from, uint32_t to, bool with_before)
{
    const uint8_t* begin = batch + from * SECTOR_SIZE - (with_before ? pattern_len - 1 : 0);
    const uint8_t* last = batch + to * SECTOR_SIZE - pattern_len;
    for (const uint8_t* place = next_candidate(begin, last); place <= last; place = next_candidate(place + 1, last))
        if (pattern_at(place) && stop_at(batch, first, place)) return 1;
    status_reach(first + to - 1);
    return 0;
}

// The same for a whole batch a reader has looked at: the occurrences that begin in the
// sector before it are looked for here, then those the reader found.
int16_t scan_looked(const ReadAheadBatch& batch, uint32_t first, uint32_t count, bool with_before)
{
    if (with_before && pattern_len > 1) {
        const uint8_t* last = batch.bytes - 1;
        for (const uint8_t* place = next_candidate(batch.bytes - (pattern_len - 1), last); place <= last;
             place = next_candidate(place + 1, last))
            if (pattern_at(place) && stop_at(batch.bytes, first, place)) return 1;
    }
    for (uint32_t i = 0; i < batch.place_count; ++i)
        if (stop_at(batch.bytes, first, batch.bytes + batch.places[i])) return 1;
    status_reach(first + count - 1);
    return 0;
}

// The question for a sector that cannot be read. 1 when the search is abandoned (sector 0
// is then shown), 0 to go on with the next sector.
int16_t ask_after_read_failure()
{
    cursor_move(21, 0);
    set_attribute(attr_alert);
    clear_to_eol();
    con_print("Unable to read Sector %lu Continue with search (y or n)", (unsigned long)cur_sector);
    set_attribute(attr_prompt);
    if (read_answer() == 'N') {
        cur_sector = 0;
        buffered_sector = 1;
        show_sector_view();
        return 1;
    }
    cursor_move(21, 0);
    clear_to_eol();
    read_ahead_forget();
    return 0;
}

// The batch of count sectors from first, as read_ahead_take gave it and its error words:
// runs of sectors read, each scanned whole, and between them each sector that could not be
// read, with its question, in the order of the sectors. 1 when the search stopped there.
int16_t scan_batch(const ReadAheadBatch& batch, uint32_t first, uint32_t count, bool with_before)
{
    if (batch.looked) {
        last_error = 0;
        return scan_looked(batch, first, count, with_before);
    }
    for (uint32_t i = 0; i < count;) {
        if (sector_error[i] != 0) {
            cur_sector = first + i;
            last_error = sector_error[i];
            status_bring();
            if (ask_after_read_failure()) return 1;
            ++i;
            continue;
        }
        uint32_t end = i;
        while (end < count && sector_error[end] == 0) ++end;
        last_error = 0;
        if (scan_run(batch.bytes, first, i, end, i == 0 && with_before)) return 1;
        i = end;
    }
    return 0;
}

// The scan from cur_sector to the volume's end, batch by batch. 1 when it stopped at a
// match or after a sector it could not read.
int16_t scan_volume()
{
    uint8_t before[SECTOR_SIZE];  // the last sector of the batch before, when it was read
    bool before_read = false;
    while (cur_sector < volume.total_sectors) {
        const uint32_t first = cur_sector;
        uint32_t count = BATCH_SECTORS - first % BATCH_SECTORS;
        if (count > volume.total_sectors - first) count = volume.total_sectors - first;
        status_by_time();
        ReadAheadBatch batch = read_ahead_take(first, count, sector_error);
        if (before_read) std::memcpy(batch.bytes - SECTOR_SIZE, before, SECTOR_SIZE);
        if (scan_batch(batch, first, count, before_read)) return 1;
        before_read = sector_error[count - 1] == 0;
        if (before_read) std::memcpy(before, batch.bytes + (count - 1) * SECTOR_SIZE, SECTOR_SIZE);
        cur_sector = first + count;
    }
    return 0;
}

}  // namespace

int16_t match_text(const uint8_t* place, const uint8_t* pattern_bytes, uint16_t length)
{
    for (uint16_t i = 0; i < length; ++i)
        if (upper_byte(place[i]) != upper_byte(pattern_bytes[i])) return 0;
    return 1;
}

uint16_t hex_input_bytes(const char* input, uint8_t* bytes, char* bad)
{
    uint16_t digits = 0;
    *bad = 0;
    for (const char* c = input; *c; ++c) {
        if (*c == ' ') continue;
        int16_t value = hex_digit_value(*c);
        if (value < 0) {
            *bad = *c;
            break;
        }
        if (digits % 2 == 0)
            bytes[digits / 2] = static_cast<uint8_t>(value << 4);
        else
            bytes[digits / 2] = static_cast<uint8_t>(bytes[digits / 2] | value);
        ++digits;
    }
    return digits;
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
        uint8_t bytes[INPUT_MAX / 2 + 1];
        char bad;
        uint16_t digits = hex_input_bytes(input_buffer, bytes, &bad);
        if (bad) {
            con_print("\nNot a hex digit: %c. Press any key", bad);
        } else if (digits % 2 != 0) {
            con_print("\nYou have entered %i.5 bytes. Press any key to re-enter", (int)(int16_t)(digits / 2));
        } else {
            break;
        }
        read_answer();
    }
    search_sectors(input_buffer, 1);
}

void search_sectors(const char* input, int16_t hex)
{
    std::strncpy(typed_text, input, INPUT_MAX);
    typed_text[INPUT_MAX] = 0;
    if (hex) {
        char bad;
        pattern_len = static_cast<uint16_t>(hex_input_bytes(typed_text, pattern, &bad) / 2);
        if (bad) pattern_len = 0;  // not hex digits and blanks: nothing to search for
    } else {
        pattern_len = static_cast<uint16_t>(std::strlen(typed_text));
        for (uint16_t i = 0; i < pattern_len; ++i) pattern[i] = upper_byte(static_cast<uint8_t>(typed_text[i]));
    }
    // Nothing to compare, and no sector is read. Back to the menu.
    if (pattern_len == 0) {
        cursor_move(19, 0);
        return;
    }

    set_attribute(attr_prompt);
    candidates_prepare(pattern, pattern_len, !hex);
    status = StatusRows{};
    status.drawn_ms = monotonic_ms() - STATUS_INTERVAL_MS;
    pattern_hex = hex;
    read_ahead_begin(volume.drive, volume.total_sectors, BATCH_SECTORS, occurrences_in);
    bool stopped = scan_volume();
    read_ahead_end();
    if (stopped) return;

    status_bring();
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
