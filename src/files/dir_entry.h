// Fields of a 32-byte directory entry, and the showing of an entry's raw name bytes (and of a
// long name cut to a line), shared by the directory browser, the tree walk and the reports.
#pragma once

#include <cstdint>

constexpr uint8_t ENTRY_END = 0x00;       // first byte: no entries from here on
constexpr uint8_t ENTRY_DOT = 0x2E;       // first byte of "." and ".."
constexpr uint8_t ENTRY_DELETED = 0xE5;   // first byte of a deleted entry
constexpr uint8_t ATTR_VOLUME_LABEL = 0x08;
constexpr uint8_t ATTR_DIRECTORY = 0x10;

// Start cluster (bytes 26-27), 0 for none.
inline uint32_t entry_start_cluster(const uint8_t* entry)
{
    return static_cast<uint32_t>(entry[26] | (entry[27] << 8));
}
// Length in bytes (bytes 28-31).
inline uint32_t entry_length(const uint8_t* entry)
{
    return static_cast<uint32_t>(entry[28]) | static_cast<uint32_t>(entry[29]) << 8 |
           static_cast<uint32_t>(entry[30]) << 16 | static_cast<uint32_t>(entry[31]) << 24;
}

// Writes count bytes at the console cursor in the current attribute, each as its own
// character: a control byte in a damaged name shows as its glyph instead of moving the
// cursor, and a 00h byte does not cut the name short.
void print_entry_bytes(const uint8_t* bytes, uint16_t count);
// The same in at most width cells: text of more than width bytes is cut to width - 3 of them
// and "..." follows (long names on lines that cannot hold them whole).
void print_cut_to_width(const uint8_t* text, uint16_t count, uint16_t width);
