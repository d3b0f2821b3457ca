// The export-raw subcommand: the raw sector dump of an archival diskette image, and where its
// recorded errors lie as a GNU ddrescue map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// `korvald export-raw IN OUT [--map MAP]`, argv[0] being "export-raw". Writes the sectors of
// the archival image IN to the new file OUT (sector n at byte 512 x n; a sector with a CRC
// error as recorded, a missing or unreadable one as zeros) and, with --map, the ddrescue map
// of OUT to the new file MAP. Neither is ever written over an existing file. Returns the exit
// status: 0 when written, 1 when IN is damaged (or OUT could not be written whole), 2 for a
// usage error.
int export_raw_command(int argc, char** argv);

// The ddrescue map of a dump whose sector n has the marks marks[n] (SECTOR_MARK_...): comment
// lines, the current-position line of a finished rescue, then "pos size status" lines in
// which a CRC error or unreadable sector is '-', a missing one '?', the rest '+'. Deleted-data
// marks have no ddrescue status: comment lines name those sectors. source names IN.
std::string ddrescue_map(const std::vector<uint8_t>& marks, const std::string& source);
