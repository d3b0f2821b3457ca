// Test support for image files the real FAT tools made: their geometry from the boot sector,
// where an entry stands in the root directory, the whole program run on the file, and the
// sectors of a file as FILE REPORT lists them and as The Sleuth Kit's istat gives them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The geometry of the volume at byte offset of an image file, from its boot sector.
struct FileGeometry {
    uint32_t total_sectors = 0;
    uint32_t cluster_bytes = 0;
    uint32_t root_sector = 0;  // first sector of the root directory, counted in the volume
                               // (on FAT32 the first sector of the root cluster)
    uint32_t sectors_per_fat = 0;
};
FileGeometry geometry_of(const std::string& path, uint64_t offset = 0);

// count sectors of an image file from sector first (empty when they cannot all be read).
std::vector<uint8_t> file_sectors(const std::string& path, uint64_t first, uint32_t count);
// True when the two files hold the same bytes outside sectors first .. first + count - 1.
bool same_outside(const std::string& a, const std::string& b, uint64_t first, uint64_t count);

// The last slot (0-15) of the root directory's first sector that holds name11, or -1.
int root_slot(const std::string& path, const FileGeometry& geometry, const char* name11, uint64_t offset = 0);

// Runs the whole program with args on the command line (as platform_start takes them) over
// the keys, C: the current directory; the exit status (3 when the keys ran out).
int run_on_command_line(const std::vector<std::string>& args, const std::string& keys);
// The same with the image file as A: (writes on a fixed disk allowed when fixed_writes, as
// --fixed-writes allows them; a directory as B: when b_directory is given).
int run_on_image_file(const std::string& path, const std::string& keys, bool fixed_writes = false,
                      const std::string& b_directory = "");

// Keys that select the root directory's slot in DISK DIR from the menu's first selection,
// and leave the browser with the bar back on DISK DIR.
std::string keys_selecting_root_slot(int slot);

// The sectors of FILE REPORT's runs on the screen now, in order.
std::vector<unsigned long> report_run_sectors();
// The sectors istat gives for the root file name ("FRAG.BIN") of the volume at sector
// offset of the image.
std::vector<unsigned long> istat_sectors(const std::string& path, const std::string& name, uint64_t offset = 0);
