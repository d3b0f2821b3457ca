// Directory and file analysis: the directory browser, the file lookup with its tree walk,
// the cluster chain report with its repairs, and the end-of-file finder.
#pragma once

#include <cstdint>

#include "files/long_names.h"

// Mode numbers of the lookup, the chain walk and the end-of-file finder.
constexpr int16_t MODE_FILE_END = 0;
constexpr int16_t MODE_FILE_REPORT = 1;
constexpr int16_t MODE_UNDELETE = 2;
constexpr int16_t MODE_DISK_REPORT = 3;
constexpr int16_t MODE_FILE_START = 4;

// DISK DIR: lists directory sectors and selects a file into sel_name / sel_ext.
void browse_directory();
// Turns the bar on or off over the eleven cells from (row, col).
void toggle_select_bar(int16_t row, int16_t col);

// Finds the selected file anywhere in the tree and hands it to trace_chain(mode).
// 1 when found; 0 when no file is selected, none of that name exists, or a read failed.
int16_t find_file(int16_t mode);
// Walks one directory (and below, to any depth) looking for search_name (12 bytes: 11 of
// name and extension, then 0) at the selected entry's place when one is recorded. 1 when
// found here or below.
int16_t walk_directory(uint32_t first_sector, uint16_t entry_count, const char* dir_name,
                       const char* search_name, int16_t mode);

// The long name of the entry the lookup last found, and where that entry stands: its
// directory sector and slot, and the directory sector before it in the walk (in which the
// name's first slots may lie) with its bytes as the walk read them.
struct FoundLongName {
    LongName name;               // slot_count 0: the entry has none
    uint8_t short_name[11];      // the entry's bytes 0-10 when it was found
    uint32_t entry_sector;
    uint16_t entry_slot;         // 0-15
    uint32_t previous_sector;    // 0: none (the entry's sector is its directory's first)
    uint8_t previous[512];
};
extern FoundLongName found_long_name;
// found_long_name.name when the entry has a long name and entry_ptr and cur_sector still
// point at that entry, its short name unchanged; null otherwise.
const LongName* found_entry_long_name();

// Traces the chain of the entry at entry_ptr. Modes 0, 1, 3: the number of 32-byte entries
// the chain's sectors hold, 0 when not traced. Modes 2, 4: 1 when the start cluster is not 0.
uint32_t trace_chain(int16_t mode);

// Estimates where a damaged file's data end by scanning from cur_sector for the filler.
void find_end_of_file(int16_t mode);
