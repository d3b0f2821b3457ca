// Fields of a 32-byte FAT directory entry: the first-byte marks, the attribute bits, the
// start cluster and the length. The volume's owner map and the files layer both read them.
#pragma once

#include <cstdint>

#include "state/globals.h"

constexpr uint8_t ENTRY_END = 0x00;       // first byte: no entries from here on
constexpr uint8_t ENTRY_DOT = 0x2E;       // first byte of "." and ".."
constexpr uint8_t ENTRY_DELETED = 0xE5;   // first byte of a deleted entry
constexpr uint8_t ATTR_VOLUME_LABEL = 0x08;
constexpr uint8_t ATTR_DIRECTORY = 0x10;

// Start cluster, 0 for none: bytes 26-27, and on FAT32 bytes 20-21 as its high word (the
// top four bits of a 28-bit cluster number are not part of it).
inline uint32_t entry_start_cluster_low(const uint8_t* entry)
{
    return static_cast<uint32_t>(entry[26] | (entry[27] << 8));
}
inline uint32_t entry_start_cluster_high(const uint8_t* entry)
{
    return volume.fat_type == 32 ? static_cast<uint32_t>(entry[20] | (entry[21] << 8)) & 0x0FFF : 0;
}
inline uint32_t entry_start_cluster(const uint8_t* entry)
{
    return entry_start_cluster_high(entry) << 16 | entry_start_cluster_low(entry);
}
// Length in bytes (bytes 28-31).
inline uint32_t entry_length(const uint8_t* entry)
{
    return static_cast<uint32_t>(entry[28]) | static_cast<uint32_t>(entry[29]) << 8 |
           static_cast<uint32_t>(entry[30]) << 16 | static_cast<uint32_t>(entry[31]) << 24;
}
