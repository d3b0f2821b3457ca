// Archival diskette images: ImageDisk, TeleDisk, CopyQM, ApriDisk, CPCEMU .DSK and the other
// containers that libdsk reads, recognised by their content. What the container recorded of
// each sector (data with a CRC error, a sector missing from its track, a deleted-data mark)
// stays beside the sectors, so that reads give the error word a drive would have given; the
// container is the record of the original medium and is never written.
#pragma once

#include <cstddef>
#include <cstdint>

// The container format whose signature begins head (the first length bytes of a file), or
// null for anything else, a raw sector dump among them ("ImageDisk", "TeleDisk", ...).
const char* archive_container_format(const uint8_t* head, size_t length);

// The marks of one sector of an archival image.
constexpr uint8_t SECTOR_MARK_DELETED = 0x01;     // deleted-data address mark: reads as data
constexpr uint8_t SECTOR_MARK_CRC_ERROR = 0x02;   // data recorded with a CRC error: reads fail
                                                  // 1004h; the data as recorded is kept
constexpr uint8_t SECTOR_MARK_MISSING = 0x04;     // not on its track, recorded without data or
                                                  // at another size: reads fail 0408h
constexpr uint8_t SECTOR_MARK_UNREADABLE = 0x08;  // the container is damaged here: reads fail
                                                  // 1004h and nothing is kept

// The marks of sector of drive (0 = A:); 0 for a sector recorded whole, for a sector past
// the image's end and for every drive that is not an archival image.
uint8_t drive_sector_mark(uint16_t drive, uint32_t sector);
// The data of a sector recorded with a CRC error, as the container holds it, into buffer
// (512 bytes): 1, or 0 (buffer untouched) when drive holds no such sector there.
int16_t drive_recorded_sector(uint16_t drive, uint32_t sector, uint8_t* buffer);

// What an archival image holds, for the drive listing and the export.
struct ArchiveFacts {
    char format[48];               // "ImageDisk", "TeleDisk (advanced compression)" ...
    uint16_t cylinders;            // the geometry logical sectors map by: cylinder, head and
    uint16_t heads;                // sector of logical sector n as DOS placed it, n / spt / heads,
    uint16_t sectors_per_track;    // (n / spt) mod heads, n mod spt + first_sector
    uint16_t first_sector;         // number of the first sector of a track, 1 on a DOS diskette
    bool geometry_from_boot_sector;  // false: the container's own geometry
    uint32_t sector_count;         // logical sectors: the raw dump's length / 512
    uint32_t crc_errors;           // sectors marked SECTOR_MARK_CRC_ERROR
    uint32_t missing;              // ... SECTOR_MARK_MISSING
    uint32_t deleted;              // ... SECTOR_MARK_DELETED
    uint32_t unreadable;           // ... SECTOR_MARK_UNREADABLE
    int32_t damaged_from_track;    // first track (n / spt) the container's data is damaged on; -1
};
// The facts of drive into *out: true, or false when drive is not an archival image.
bool drive_archive_facts(uint16_t drive, ArchiveFacts* out);
// The facts in one line, for the drive listing: "ImageDisk, 2880 sectors (80 cylinders,
// 2 heads, 18 sectors a track): CRC errors 2, missing 1, deleted-data marks 3", and
// "unreadable N from track T" when the container is damaged.
void archive_facts_text(const ArchiveFacts& facts, char* buffer, size_t size);

// Why the last failed drive_mount_image of path could not decode it as an archival image
// ("damaged TeleDisk data: ..."), into buffer; false (and an empty text) when the failure of
// path, if any, was not that of an archival container.
bool drive_mount_problem(const char* path, char* buffer, size_t size);
