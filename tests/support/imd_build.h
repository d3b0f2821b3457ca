// ImageDisk files built by hand from a raw dump, with chosen sectors recorded as the imager
// records damage: a text header ended by 1Ah, then per track its mode, cylinder, head, sector
// count, size code and sector numbering map (a cylinder map and head map when bits 7 and 6 of
// the head byte are set), then per sector a type byte and its data.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The type byte of a sector record; absent leaves the sector out of its track altogether.
enum ImdType : int {
    IMD_NO_DATA = 0x00,
    IMD_DATA = 0x01,
    IMD_FILL = 0x02,                // one byte for the whole sector: its first byte
    IMD_DELETED = 0x03,
    IMD_DELETED_FILL = 0x04,
    IMD_ERROR = 0x05,
    IMD_ERROR_FILL = 0x06,
    IMD_DELETED_ERROR = 0x07,
    IMD_DELETED_ERROR_FILL = 0x08,
    IMD_ABSENT = -1,
};

// How one track is recorded, when not as the raw dump's geometry says.
struct ImdTrack {
    uint8_t size_code = 2;    // 128 << size_code bytes a sector
    int sector_count = -1;    // -1: sectors per track of the dump (at 512 bytes: as many as fit)
    bool maps = false;        // carries a cylinder map and a head map (head byte bits 7 and 6)
};

// The raw dump (sector n at byte 512 x n, spt sectors a track, heads heads) as an ImageDisk
// file; types names the record of logical sectors that are not plain data, tracks the tracks
// (by logical track number n / spt) recorded otherwise. A plain sector of one byte throughout
// is recorded as a fill byte, as ImageDisk records it.
std::vector<uint8_t> imd_from_raw(const std::vector<uint8_t>& raw, uint16_t spt, uint16_t heads,
                                  const std::map<uint32_t, ImdType>& types = {},
                                  const std::map<uint32_t, ImdTrack>& tracks = {});

// Converts the container at from into the libdsk type ("tele", "imd", ...) at to, every
// recorded mark kept (libdsk's dsk_copy). False when libdsk is missing or refuses.
bool libdsk_convert(const std::string& from, const std::string& to, const char* type);
