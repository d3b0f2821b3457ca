// Naming a drive on the command line, and mounting what the name gives: one grammar for a
// bare IMAGE and X=PATH alike, PATH[@SECTOR|#N][,map=MAPFILE], and the volumes it yields (the
// whole image, the volume at a sector, one partition, or every FAT partition of the image's
// partition table), each behind a drive letter of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drives/rescue_map.h"

// A drive's name, parsed.
struct DriveSpec {
    std::string text;          // as given: the name messages and the title screen use
    std::string path;          // the file or device
    bool at_sector = false;    // PATH@SECTOR: the volume starts at byte 512 x sector
    uint64_t sector = 0;
    uint32_t partition = 0;    // PATH#N: partition N alone (numbered as fdisk -l does); 0: not named
    std::string map_path;      // ,map=MAPFILE: the image's ddrescue map
    RescueMap map;             // the map as read (rescue_map_read), given to every volume
};

// Parses text. A path that exists as it is written wins over its reading with a suffix, so
// "disk#1.img" is a file, not partition 1 of "disk". False, with *problem set to one line,
// for a suffix without a number ("disk.img@", "disk.img#x") or an empty map name.
bool drive_spec_parse(const char* text, DriveSpec* out, std::string* problem);

// What mounting a name gave.
struct SpecMount {
    std::vector<uint16_t> letters;      // the drives mounted, in table order
    std::vector<std::string> messages;  // one line each ("disk.img: no FAT partition (found
                                        // 83h, 07h)"), for standard error
    bool unopened = false;              // the path could not be opened at all (a usage error)
};

// Mounts the volumes spec names, the first at letter and any more at the next letters that
// taken[] leaves free (each marked taken as it is used): the whole image when sector 0 is a
// FAT boot sector or no partition table; the volume at spec.sector; partition spec.partition;
// or every FAT12, FAT16 or FAT32 partition of the table, by a sane boot sector at its start
// or by its type. Read-write when the image can be, unless read_only; partitions of one
// image share its writer lock, and each holds spec.map, the map of the whole image. Non-FAT
// partitions, partitions outside the image and sectors past its end are not mounted: a
// message says so.
SpecMount drive_mount_spec(const DriveSpec& spec, uint16_t letter, bool read_only, bool taken[26]);

// The table --list prints: one line for every drive that holds something, in letter order
// (letter, path, partition, first sector, size in sectors, FAT type, volume label, access),
// under a heading line.
// An archival image's row is followed by an indented line of its container's facts (format,
// geometry, sectors with CRC errors, missing and with deleted-data marks).
std::string drive_list_text();
