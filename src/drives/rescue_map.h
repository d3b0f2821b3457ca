// The map file GNU ddrescue keeps beside an image it made: which byte ranges of the image
// were rescued, which could not be read and which were never tried. Held as a sorted list
// of areas, looked up by byte range in O(log n); the file itself is only ever read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One data line of the map: size bytes from byte pos of the image, all in one state.
struct RescueArea {
    uint64_t pos;
    uint64_t size;  // above 0
    char status;    // '+' rescued, '-' bad sector, '*' non-trimmed, '/' non-scraped, '?' non-tried
};

// A sector that a write made good, as it stood before: the CRC-32 of the bytes it held and
// the map's areas over it (cut to the sector; a byte in none was never tried).
struct SectorBeforeWrite {
    uint32_t crc;
    std::vector<RescueArea> areas;
};

struct RescueMap {
    bool present = false;           // a map was read for the image: every byte it leaves out
                                    // counts as never tried
    std::vector<RescueArea> areas;  // in order of pos, none overlapping another
    std::map<uint64_t, SectorBeforeWrite> made_good;  // by the sector's first byte
};

// Reads the ddrescue map file at path into *map: comment lines ('#') and blank lines
// skipped, then the current position line "POS STATUS [PASS]", then data lines
// "POS SIZE STATUS", numbers in decimal, 0x hexadecimal or 0 octal. False, with *problem set
// to one line that names path (and the line, for a malformed one), when the file cannot be
// read or is not such a map.
bool rescue_map_read(const char* path, RescueMap* map, std::string* problem);
// The same over the text of a map file; name stands for the file in *problem.
bool rescue_map_parse(const std::string& text, const char* name, RescueMap* map, std::string* problem);

// The error word a read of the length bytes from byte from gets, taken 512-byte sector by
// sector: 0 when every sector is wholly rescued (or no map is present); otherwise that of
// the first sector that is not: 0408h (sector not found) when some byte of it was never
// tried, else 1004h (CRC error), since some byte of it was tried and failed. A sector
// covered only partly by a rescued area is not rescued.
uint16_t rescue_map_read_error(const RescueMap& map, uint64_t from, uint64_t length);

// Marks the length bytes from byte from rescued: a write has put data there that reads
// back as it was written. old holds the bytes the range held before the write: each sector
// that was not rescued keeps their CRC and its areas (the first write to it only), so that
// an undo can give them back. Nothing when no map is present.
void rescue_map_mark_rescued(RescueMap& map, uint64_t from, uint64_t length, const uint8_t* old);

// An undo has written the length bytes at restored back from byte from: each sector that a
// write made good and now holds again the bytes it held before that write is again what
// the map said of it.
void rescue_map_undo_write(RescueMap& map, uint64_t from, uint64_t length, const uint8_t* restored);
