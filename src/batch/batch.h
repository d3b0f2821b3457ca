// The commands that run without a screen (ls, extract, report, recover-deleted): each opens
// its images read-only on a drive of its own, reads them through abs_read, prints to standard
// output and says what stopped it in one line on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drives/boot_check.h"
#include "files/long_names.h"
#include "volume/fat_cache.h"

// Exit statuses of the commands.
constexpr int BATCH_OK = 0;
constexpr int BATCH_DAMAGED = 1;  // the image is damaged in a way that stopped the command
constexpr int BATCH_USAGE = 2;

// Clusters a chain walk has passed: one bit a cluster, taken once for the volume and cleared
// after each walk by the list of the bits it set, so that a walk costs its own length and not
// the volume's cluster count.
struct PassedClusters {
    std::vector<bool> bits;
    std::vector<uint32_t> set;
};

// One volume opened for a command: its parameter block and both FAT copies as read, held
// whole, or (a FAT32 FAT too large to hold whole) read through a FAT sector cache each.
struct BatchVolume {
    std::string name;             // the drive name as given, for messages
    uint16_t drive = 0;
    BpbFacts bpb;
    uint32_t backup_used = 0;     // FAT32: the backup boot sector read, sector 0 being damaged
    std::vector<uint8_t> fat[2];  // FAT 1 and FAT 2 held whole (empty: through the cache, or
                                  // no such copy, or unreadable)
    bool through_cache = false;   // both copies are read through cache[]
    mutable FatCache cache[2];    // FAT 1 and FAT 2 then (copy 0: no such copy, or unreadable)
    uint32_t fat2_bad_sector = 0; // the sector of FAT 2 that could not be read, 0: none
    uint32_t highest = 0;         // highest cluster number
    mutable PassedClusters passed;
};

// One directory entry as the commands list it (long-name slots are not entries).
struct BatchEntry {
    std::string path;             // from the root, "/" between names (long names where there are)
    std::string name;             // long name (UTF-8), else the short name
    std::string short_name;       // "NAME.EXT"; a deleted entry's first byte as "_" (or its
                                  // letter from the long-name checksum in restored_name)
    std::string restored_name;    // deleted: the short name with the checksum's letter, or "_"
    uint8_t raw[32] = {};
    bool deleted = false;         // begins E5h, or stands in a deleted directory
    bool has_long_name = false;
    uint8_t attributes = 0;
    uint32_t size = 0;
    uint32_t start_cluster = 0;   // on FAT32 with bytes 20-21 as its high word; of a deleted
                                  // entry only where that gives a cluster of the volume (many
                                  // systems clear the high word on delete): else the low word's
    uint32_t entry_sector = 0;    // the directory sector holding the 8.3 entry
    uint16_t entry_slot = 0;
    uint32_t depth = 0;           // 0: in the directory listed
};

// Is the entry a directory (live or deleted), a volume label?
bool batch_is_directory(const BatchEntry& e);
bool batch_is_label(const BatchEntry& e);

// Opens name (the drive grammar) read-only and reads its parameter block and FAT copies.
// Each volume the name gives is mounted from drive 0 on; *count gets how many. On a problem
// its line has gone to standard error and the status comes back (1, or 2 for a name that
// cannot be parsed or opened); 0 when opened.
int batch_mount(const char* name, uint16_t* count);
// Reads the volume on drive into *vol (name for messages). 0, or 1 with its line printed.
int batch_open_volume(uint16_t drive, const char* name, BatchVolume* vol);
// Unmounts every drive batch_mount mounted.
void batch_unmount(uint16_t count);

// Reads count sectors from first; on failure the first unreadable sector goes to *bad and
// false comes back.
bool batch_read(const BatchVolume& vol, uint32_t first, uint32_t count, uint8_t* buffer, uint32_t* bad);

// Whether FAT copy k (0 or 1) was read.
bool batch_fat_present(const BatchVolume& vol, int k);
// FAT entry n of copy k (0 or 1), 28 bits on FAT32; 0 for a copy not read and for an entry
// outside the copy.
uint32_t batch_fat(const BatchVolume& vol, int k, uint32_t n);
// Entries first .. first + count - 1 of FAT copy k into out, as batch_fat gives them (a
// cached copy read in one piece, not entry by entry).
void batch_fat_entries(const BatchVolume& vol, int k, uint32_t first, uint32_t count, uint32_t* out);
// Sector s (counted from the copy's first) of FAT copy k into out; zeros for a copy not read.
void batch_fat_sector(const BatchVolume& vol, int k, uint32_t s, uint8_t* out);
// First sector of cluster c.
uint32_t batch_cluster_sector(const BatchVolume& vol, uint32_t c);

// How far batch_tree goes beneath the directory it starts from: not at all; into every live
// sub-directory (the walk the disk report makes); and also into each deleted sub-directory
// whose first cluster is free in FAT 1 and still begins with its own "." entry, that cluster
// only (its chain is gone), its entries all listed as deleted.
enum class TreeWalk { one_level, live, with_deleted };

// The entries of the directory that starts at start_cluster (0: the root, on FAT32 the
// chain from the root cluster) under path, and
// of the sub-directories walk takes beneath it, depth first, each directory after its
// entry. No directory is walked twice, so a loop ends. Problems (an unreadable sector, a
// broken directory chain) go to standard error, each in one line; *damaged is set then.
std::vector<BatchEntry> batch_tree(const BatchVolume& vol, uint32_t start_cluster, const std::string& path,
                                   TreeWalk walk, bool* damaged);

// Finds path ("/DIR/FILE", long or short names, any case) among live entries: true with
// *found set; the root itself gives found->start_cluster 0 and attributes 10h.
bool batch_find(const BatchVolume& vol, const std::string& path, BatchEntry* found, bool* damaged);

// The clusters of a file's chain, by FAT 1, moving to FAT 2 at the cluster where FAT 1 breaks
// (a free, out-of-range, reserved or bad entry, an end mark too soon, a cluster met twice)
// and staying with it until it breaks in turn: as many as size needs, or fewer when both
// copies break at one cluster (*broke_at then the cluster whose entry broke, else 0).
std::vector<uint32_t> batch_chain(const BatchVolume& vol, uint32_t start, uint32_t size, uint32_t* broke_at);

// The subcommand named by argv[1], run over argv[2..]; -1 when argv[1] names none.
int batch_command(int argc, char** argv);

// ---- the commands (argv[0] the subcommand's name) ----
int batch_ls(int argc, char** argv);
int batch_extract(int argc, char** argv);
int batch_report(int argc, char** argv);
int batch_recover_deleted(int argc, char** argv);

// A text as a JSON string, quotes included: ", \ and control characters escaped.
std::string json_string(const std::string& text);
