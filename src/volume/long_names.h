// Long file names of a directory sector: the 0Fh-attribute slots before an 8.3 entry paired
// with it by sequence number and short-name checksum, and every slot that does not pair an orphan.
#pragma once

#include <cstdint>

constexpr uint8_t ATTR_LONG_NAME = 0x0F;      // attribute byte of a long-name slot
constexpr uint8_t LFN_LAST_SLOT = 0x40;       // first-byte flag of the farthest slot from the entry
constexpr uint8_t LFN_MAX_SLOTS = 20;         // 20 slots x 13 characters hold the 255 allowed
constexpr uint16_t LFN_MAX_CHARACTERS = 255;
constexpr uint8_t LFN_SLOT_CHARACTERS = 13;
constexpr uint8_t LFN_SLOTS_PER_SECTOR = 16;
// The UTF-8 of a long name: at most 3 bytes a character (a surrogate pair, two characters,
// gives 4), and the terminating zero.
constexpr uint16_t LFN_UTF8_SIZE = 3 * LFN_MAX_CHARACTERS + 1;

// Which sector a slot lies in: the sector decoded, or the directory sector before it.
constexpr uint8_t LFN_THIS_SECTOR = 0;
constexpr uint8_t LFN_PREVIOUS_SECTOR = 1;

// Kind of a slot.
constexpr uint8_t SLOT_NOT_DESCRIBED = 0;  // a previous-sector slot that leads to no slot of this sector
constexpr uint8_t SLOT_FREE = 1;           // first byte 00h
constexpr uint8_t SLOT_ENTRY = 2;          // an 8.3 entry (deleted ones included)
constexpr uint8_t SLOT_LONG_NAME = 3;      // a long-name slot paired with the entry after it
constexpr uint8_t SLOT_ORPHAN = 4;         // a long-name slot that pairs with no entry

// Why a long-name slot is an orphan.
constexpr uint8_t ORPHAN_NONE = 0;
constexpr uint8_t ORPHAN_NO_ENTRY = 1;   // no 8.3 entry follows its run of slots in this sector
                                         // (at the sector's end: the entry may be in the next one)
constexpr uint8_t ORPHAN_SEQUENCE = 2;   // sequence number impossible (0, above 20, a deleted
                                         // slot before a live entry), out of order, 40h flag
                                         // missing, or the chain runs past the sectors given
constexpr uint8_t ORPHAN_CHECKSUM = 3;   // checksum is not that of the entry after it (deleted
                                         // slots: fits the entry with no allowed first letter)
constexpr uint8_t ORPHAN_LENGTH = 4;     // the chain's name is empty or over 255 characters

// One 32-byte slot as a browser row shows it. The long-name fields are set for the kinds
// SLOT_LONG_NAME and SLOT_ORPHAN only.
struct LongNameSlot {
    uint8_t kind = SLOT_NOT_DESCRIBED;
    uint8_t orphan_reason = ORPHAN_NONE;
    uint8_t sequence = 0;     // paired: 1 next to the entry up to n on the farthest; orphan: the
                              // first byte without 40h, 0 for a deleted slot (its number is lost)
    bool last = false;        // paired: the farthest slot; orphan: the 40h flag is set
    uint8_t checksum = 0;     // byte 13
    uint8_t characters[LFN_SLOT_CHARACTERS] = {};  // code page 437, "?" for a character it
                                                   // lacks, blanks after the name's end
    uint8_t character_count = 0;  // characters before the 0000h end or the FFFFh padding
    uint8_t entry_slot = 0;   // paired: the slot of its 8.3 entry in this sector
};

// The long name of one 8.3 entry. slot_count 0: it has none (then every other field is 0
// and both texts are empty).
struct LongName {
    uint8_t slot_count = 0;     // 1 to 20
    uint8_t first_sector = LFN_THIS_SECTOR;  // where the farthest slot lies
    uint8_t first_slot = 0;     // 0 to 15 within that sector; the slots run forward from it,
                                // across into this sector, up to the one before the entry
    uint8_t first_letter = 0;   // deleted entry: its short name's first letter, as the slots'
                                // checksum gives it (lfn_first_letter); 0 for a live entry
    uint16_t length = 0;        // characters, 1 to 255
    char cp437[LFN_MAX_CHARACTERS + 1] = {};  // for the screen: one byte a character, "?" for
                                              // a character code page 437 lacks; zero-terminated
    char utf8[LFN_UTF8_SIZE] = {};  // for listings outside the screen; control characters as
                                    // "?"; zero-terminated
};

// What a directory sector's long names come to.
struct LongNameSector {
    LongNameSlot slots[LFN_SLOTS_PER_SECTOR];           // this sector's 16 slots
    LongName names[LFN_SLOTS_PER_SECTOR];               // names[s]: of the 8.3 entry in slot s
    // The run of long-name slots at the end of the previous sector that goes on into this
    // sector, described as this sector's view decides it; SLOT_NOT_DESCRIBED elsewhere.
    LongNameSlot previous_slots[LFN_SLOTS_PER_SECTOR];
};

// A slot's first byte to write back when a deleted long name is restored.
struct LongNameRestore {
    uint8_t sector;          // LFN_THIS_SECTOR or LFN_PREVIOUS_SECTOR
    uint8_t slot;            // 0 to 15
    uint8_t sequence_byte;   // n counted from the entry, with 40h on the farthest
};

// The checksum every slot of a long name carries: of the 11 bytes of the short name as
// stored, each step rotating the sum right by one bit and adding the next byte. (Inline: the
// image builder takes it too, and is built alone for the demonstration diskette.)
inline uint8_t lfn_checksum(const uint8_t name11[11])
{
    uint8_t sum = 0;
    for (uint8_t i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

// The one first byte that, put in place of name11[0], gives the short name this checksum,
// when it is allowed as a short name's first character: A-Z, 0-9, ! # $ % & ' ( ) - @ ^ _ `
// { } ~, or 80h-FFh other than E5h. 0 when that byte is not allowed. The first byte enters
// the sum first and every later step is one-to-one, so exactly one byte of the 256 fits any
// checksum: two letters can never both fit.
uint8_t lfn_first_letter(const uint8_t name11[11], uint8_t checksum);

// The 13 characters of a long-name slot (bytes 1-10, 14-25, 28-31) in code page 437, as in
// LongNameSlot::characters. Returns how many come before the name's end.
uint8_t lfn_slot_characters(const uint8_t* slot, uint8_t characters[LFN_SLOT_CHARACTERS]);

// Decodes the long names of the 512-byte directory sector, given the directory sector before
// it (previous; null when there is none, as for a directory's first sector), since a name's
// slots may start there. Reads those 2 x 512 bytes only. A live entry (not E5h) pairs with
// the slots just before it numbered 1, 2 ... n going back, the n-th flagged 40h, all with its
// checksum. A deleted entry pairs with the deleted slots (E5h, attribute 0Fh) just before it
// that carry one checksum fitting it with an allowed first letter, nearest first, up to the
// one where the name ends. A chain that breaks anywhere pairs with nothing: its slots are
// orphans and the entry is shown by its 8.3 name. Trailing slots whose entry is in the next
// sector are ORPHAN_NO_ENTRY here; decoding the next sector with this one as its previous
// gives their true kind in its previous_slots.
void lfn_decode_sector(const uint8_t* sector, const uint8_t* previous, LongNameSector* out);

// The slots of a long name in order from the farthest, with the first byte each gets back
// when the name is restored. Returns the number of slots (name->slot_count).
uint8_t lfn_restore_slots(const LongName* name, LongNameRestore out[LFN_MAX_SLOTS]);
