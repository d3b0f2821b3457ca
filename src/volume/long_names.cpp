// Pairing long-name slots with their 8.3 entries over a window of two directory sectors, and
// turning the UCS-2 characters of a paired chain into code page 437 and UTF-8.
#include "volume/long_names.h"

#include "platform/platform.h"
#include "volume/dir_entry.h"

namespace {

// Byte offsets of a slot's 13 UCS-2 characters.
constexpr uint8_t CHARACTER_OFFSETS[LFN_SLOT_CHARACTERS] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
constexpr uint8_t SLOT_CHECKSUM = 13;
constexpr uint8_t SLOT_ATTRIBUTE = 11;
constexpr int16_t WINDOW_SLOTS = 2 * LFN_SLOTS_PER_SECTOR;

// The two sectors as one run of 32 slots: 0-15 the previous sector (when given), 16-31 this one.
struct Window {
    const uint8_t* previous;
    const uint8_t* sector;
    int16_t start;  // first slot there is: 0 with a previous sector, 16 without
};

const uint8_t* window_slot(const Window& w, int16_t at)
{
    if (at < LFN_SLOTS_PER_SECTOR) return w.previous + 32 * at;
    return w.sector + 32 * (at - LFN_SLOTS_PER_SECTOR);
}

LongNameSlot* window_info(LongNameSector* out, int16_t at)
{
    if (at < LFN_SLOTS_PER_SECTOR) return &out->previous_slots[at];
    return &out->slots[at - LFN_SLOTS_PER_SECTOR];
}

// An empty name: no slots, no letter, both texts "". The bytes after the texts' ends are
// left as they are (clearing the 16 names whole cost 16 KiB a directory sector).
void clear_name(LongName* name)
{
    name->slot_count = 0;
    name->first_sector = LFN_THIS_SECTOR;
    name->first_slot = 0;
    name->first_letter = 0;
    name->length = 0;
    name->cp437[0] = 0;
    name->utf8[0] = 0;
}

// A slot whose first byte is 00h is free, whatever its attribute says.
bool is_long_name_slot(const uint8_t* slot)
{
    return slot[0] != ENTRY_END && slot[SLOT_ATTRIBUTE] == ATTR_LONG_NAME;
}
bool is_entry(const uint8_t* slot) { return slot[0] != ENTRY_END && slot[SLOT_ATTRIBUTE] != ATTR_LONG_NAME; }
bool is_deleted(const uint8_t* slot) { return slot[0] == ENTRY_DELETED; }

uint16_t slot_character(const uint8_t* slot, uint8_t k)
{
    return static_cast<uint16_t>(slot[CHARACTER_OFFSETS[k]] | slot[CHARACTER_OFFSETS[k] + 1] << 8);
}

bool is_name_end(uint16_t c) { return c == 0x0000 || c == 0xFFFF; }

// A live slot's sequence number without the 40h flag; 1 to 20 are possible.
uint8_t slot_sequence(const uint8_t* slot) { return static_cast<uint8_t>(slot[0] & ~LFN_LAST_SLOT); }

bool sequence_possible(const uint8_t* slot)
{
    uint8_t n = slot_sequence(slot);
    return !is_deleted(slot) && n >= 1 && n <= LFN_MAX_SLOTS;
}

// A live slot numbered 0 or above 20 (a deleted slot's number is lost, not impossible).
bool sequence_impossible(const uint8_t* slot) { return !is_deleted(slot) && !sequence_possible(slot); }

uint8_t cp437_of(uint16_t c)
{
    int glyph = cp437_from_unicode(c);
    return glyph < 0 ? '?' : static_cast<uint8_t>(glyph);
}

bool is_surrogate_high(uint16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_surrogate_low(uint16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Appends one code point; a control character (C0, DEL, C1) becomes "?" so that a name cannot
// send a terminal an escape sequence.
uint16_t put_utf8(uint32_t cp, char* out, uint16_t n)
{
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) cp = '?';
    if (cp < 0x80) {
        out[n++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        out[n++] = static_cast<char>(0xC0 | (cp >> 6));
        out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out[n++] = static_cast<char>(0xE0 | (cp >> 12));
        out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out[n++] = static_cast<char>(0xF0 | (cp >> 18));
        out[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return n;
}

// The characters of the chain of count slots ending just before the entry at slot entry_at,
// read nearest first up to the name's end: into name->cp437, name->utf8 and name->length.
// Returns false when the name is empty or longer than 255 characters.
bool decode_name(const Window& w, int16_t entry_at, uint8_t count, LongName* name)
{
    uint16_t units[LFN_MAX_SLOTS * LFN_SLOT_CHARACTERS];
    uint16_t length = 0;
    bool ended = false;
    for (uint8_t i = 0; i < count && !ended; ++i) {
        const uint8_t* slot = window_slot(w, static_cast<int16_t>(entry_at - 1 - i));
        for (uint8_t k = 0; k < LFN_SLOT_CHARACTERS && !ended; ++k) {
            uint16_t c = slot_character(slot, k);
            if (is_name_end(c)) ended = true;
            else units[length++] = c;
        }
    }
    if (length == 0 || length > LFN_MAX_CHARACTERS) return false;

    uint16_t u = 0;
    for (uint16_t i = 0; i < length; ++i) {
        name->cp437[i] = static_cast<char>(cp437_of(units[i]));
        uint32_t cp = units[i];
        if (is_surrogate_high(cp) && i + 1 < length && is_surrogate_low(units[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            name->cp437[++i] = '?';
        } else if (is_surrogate_high(cp) || is_surrogate_low(cp)) {
            cp = 0xFFFD;
        }
        u = put_utf8(cp, name->utf8, u);
    }
    name->cp437[length] = 0;
    name->utf8[u] = 0;
    name->length = length;
    return true;
}

// A live entry's chain: going back from the entry, slots numbered 1, 2 ... with its checksum
// until the one flagged 40h. Returns its slot count, or 0 when the chain breaks first.
uint8_t live_chain(const Window& w, int16_t run_start, int16_t entry_at, uint8_t checksum)
{
    uint8_t k = 1;
    for (int16_t at = static_cast<int16_t>(entry_at - 1); at >= run_start; --at, ++k) {
        const uint8_t* slot = window_slot(w, at);
        if (!sequence_possible(slot) || slot[SLOT_CHECKSUM] != checksum || slot_sequence(slot) != k) return 0;
        if (slot[0] & LFN_LAST_SLOT) return k;
    }
    return 0;  // the run (or the window) ended before the farthest slot
}

bool slot_holds_name_end(const uint8_t* slot)
{
    for (uint8_t k = 0; k < LFN_SLOT_CHARACTERS; ++k)
        if (is_name_end(slot_character(slot, k))) return true;
    return false;
}

// A deleted entry's chain: their numbers are gone, so the deleted slots just before it with
// the nearest one's checksum, taken nearest first up to the slot where the name ends (or 20).
uint8_t deleted_chain(const Window& w, int16_t run_start, int16_t entry_at, uint8_t checksum)
{
    uint8_t k = 0;
    for (int16_t at = static_cast<int16_t>(entry_at - 1); at >= run_start && k < LFN_MAX_SLOTS; --at) {
        const uint8_t* slot = window_slot(w, at);
        if (!is_deleted(slot) || slot[SLOT_CHECKSUM] != checksum) break;
        ++k;
        if (slot_holds_name_end(slot)) break;
    }
    return k;
}

// Fields every long-name slot shows, paired or not; an orphan until a chain claims it.
void describe_slot(const uint8_t* slot, LongNameSlot* info, uint8_t reason)
{
    info->kind = SLOT_ORPHAN;
    info->orphan_reason = reason;
    info->sequence = is_deleted(slot) ? 0 : slot_sequence(slot);
    info->last = !is_deleted(slot) && (slot[0] & LFN_LAST_SLOT);
    info->checksum = slot[SLOT_CHECKSUM];
    info->character_count = lfn_slot_characters(slot, info->characters);
    info->entry_slot = 0;
}

// The run of long-name slots from run_start up to the entry at entry_at (at least one slot):
// pairs the chain the entry's kind calls for, and gives every other slot its orphan reason.
void pair_run(const Window& w, int16_t run_start, int16_t entry_at, LongNameSector* out)
{
    const uint8_t* entry = window_slot(w, entry_at);
    uint8_t entry_slot = static_cast<uint8_t>(entry_at - LFN_SLOTS_PER_SECTOR);
    LongName* name = &out->names[entry_slot];

    // The checksum the entry's slots must carry; none (-1) for a deleted entry whose nearest
    // slot is not deleted or fits no allowed first letter.
    int16_t wanted = -1;
    uint8_t count = 0;
    const uint8_t* nearest = window_slot(w, static_cast<int16_t>(entry_at - 1));
    if (!is_deleted(entry)) {
        wanted = lfn_checksum(entry);
        count = live_chain(w, run_start, entry_at, static_cast<uint8_t>(wanted));
    } else if (is_deleted(nearest)) {
        name->first_letter = lfn_first_letter(entry, nearest[SLOT_CHECKSUM]);
        if (name->first_letter != 0) {
            wanted = nearest[SLOT_CHECKSUM];
            count = deleted_chain(w, run_start, entry_at, static_cast<uint8_t>(wanted));
        }
    }
    uint8_t run_reason = ORPHAN_SEQUENCE;
    if (count > 0 && !decode_name(w, entry_at, count, name)) {
        clear_name(name);
        count = 0;
        run_reason = ORPHAN_LENGTH;
    }

    for (int16_t at = run_start; at < entry_at; ++at) {
        const uint8_t* slot = window_slot(w, at);
        LongNameSlot* info = window_info(out, at);
        uint8_t i = static_cast<uint8_t>(entry_at - 1 - at);  // 0 for the nearest
        if (i < count) {
            describe_slot(slot, info, ORPHAN_NONE);
            info->kind = SLOT_LONG_NAME;
            info->sequence = static_cast<uint8_t>(i + 1);
            info->last = i + 1 == count;
            info->entry_slot = entry_slot;
        } else if (sequence_impossible(slot)) {
            describe_slot(slot, info, ORPHAN_SEQUENCE);
        } else if (wanted < 0 || slot[SLOT_CHECKSUM] != wanted) {
            describe_slot(slot, info, ORPHAN_CHECKSUM);
        } else {
            describe_slot(slot, info, run_reason);
        }
    }
    if (count > 0) {
        int16_t first = static_cast<int16_t>(entry_at - count);
        name->slot_count = count;
        name->first_sector = first < LFN_SLOTS_PER_SECTOR ? LFN_PREVIOUS_SECTOR : LFN_THIS_SECTOR;
        name->first_slot = static_cast<uint8_t>(first % LFN_SLOTS_PER_SECTOR);
    }
}

}  // namespace

uint8_t lfn_first_letter(const uint8_t name11[11], uint8_t checksum)
{
    // Undo the steps of bytes 10 down to 1 (subtract the byte, rotate left); what is left is
    // the sum after the first byte alone, which is the first byte itself.
    uint8_t sum = checksum;
    for (uint8_t i = 10; i >= 1; --i) {
        sum = static_cast<uint8_t>(sum - name11[i]);
        sum = static_cast<uint8_t>((sum << 1) | (sum >> 7));
    }
    uint8_t c = sum;
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c >= 0x80 && c != ENTRY_DELETED);
    for (const char* p = "!#$%&'()-@^_`{}~"; *p && !allowed; ++p) allowed = c == static_cast<uint8_t>(*p);
    return allowed ? c : 0;
}

uint8_t lfn_slot_characters(const uint8_t* slot, uint8_t characters[LFN_SLOT_CHARACTERS])
{
    uint8_t count = LFN_SLOT_CHARACTERS;
    for (uint8_t k = 0; k < LFN_SLOT_CHARACTERS; ++k) {
        uint16_t c = slot_character(slot, k);
        if (count == LFN_SLOT_CHARACTERS && is_name_end(c)) count = k;
        characters[k] = k < count ? cp437_of(c) : ' ';
    }
    return count;
}

void lfn_decode_sector(const uint8_t* sector, const uint8_t* previous, LongNameSector* out)
{
    for (LongNameSlot& slot : out->slots) slot = LongNameSlot{};
    for (LongNameSlot& slot : out->previous_slots) slot = LongNameSlot{};
    for (LongName& name : out->names) clear_name(&name);
    Window w{previous, sector, static_cast<int16_t>(previous ? 0 : LFN_SLOTS_PER_SECTOR)};

    // Start at the run of slots that ends the previous sector, unless this sector begins free.
    int16_t at = LFN_SLOTS_PER_SECTOR;
    if (sector[0] != ENTRY_END)
        while (at > w.start && is_long_name_slot(window_slot(w, static_cast<int16_t>(at - 1)))) --at;
    while (at < WINDOW_SLOTS) {
        const uint8_t* slot = window_slot(w, at);
        if (!is_long_name_slot(slot)) {
            window_info(out, at)->kind = is_entry(slot) ? SLOT_ENTRY : SLOT_FREE;
            ++at;
            continue;
        }
        int16_t run_start = at;
        while (at < WINDOW_SLOTS && is_long_name_slot(window_slot(w, at))) ++at;
        if (at < WINDOW_SLOTS && is_entry(window_slot(w, at))) {
            pair_run(w, run_start, at, out);
        } else {
            for (int16_t s = run_start; s < at; ++s) {
                const uint8_t* orphan = window_slot(w, s);
                uint8_t reason = sequence_impossible(orphan) ? ORPHAN_SEQUENCE : ORPHAN_NO_ENTRY;
                describe_slot(orphan, window_info(out, s), reason);
            }
        }
    }
}

uint8_t lfn_restore_slots(const LongName* name, LongNameRestore out[LFN_MAX_SLOTS])
{
    int16_t first = name->first_slot;
    if (name->first_sector == LFN_THIS_SECTOR) first = static_cast<int16_t>(first + LFN_SLOTS_PER_SECTOR);
    for (uint8_t i = 0; i < name->slot_count; ++i) {
        int16_t at = static_cast<int16_t>(first + i);
        out[i].sector = at < LFN_SLOTS_PER_SECTOR ? LFN_PREVIOUS_SECTOR : LFN_THIS_SECTOR;
        out[i].slot = static_cast<uint8_t>(at % LFN_SLOTS_PER_SECTOR);
        out[i].sequence_byte = static_cast<uint8_t>(name->slot_count - i);
        if (i == 0) out[i].sequence_byte |= LFN_LAST_SLOT;
    }
    return name->slot_count;
}
