// The read side of the screenless commands: mounting a drive name read-only, the parameter
// block and both FAT copies (a large FAT32 FAT through FAT sector caches), directory sectors
// decoded with their long names, the tree walk (an explicit stack of directories, each
// walked once), path lookup and file chains.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "batch/batch.h"
#include "drives/drive_spec.h"
#include "drives/drives.h"
#include "drives/rescue_map.h"
#include "files/dir_entry.h"
#include "state/globals.h"
#include "volume/fat.h"
#include "volume/volume.h"

namespace {

// A directory holds at most 65,536 entries: 4,096 sectors.
constexpr uint32_t DIRECTORY_SECTOR_LIMIT = 4096;

std::string trimmed(const uint8_t* bytes, size_t count)
{
    while (count > 0 && bytes[count - 1] == ' ') --count;
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        // Short names are code page 437; bytes outside printable ASCII are shown as "?".
        out += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?';
    }
    return out;
}

// "NAME.EXT" of the 11 name bytes, with first in place of the first byte.
std::string short_name_of(const uint8_t* e, uint8_t first)
{
    uint8_t name[11];
    std::memcpy(name, e, 11);
    name[0] = first;
    std::string base = trimmed(name, 8);
    std::string ext = trimmed(name + 8, 3);
    return ext.empty() ? base : base + "." + ext;
}

bool same_text_any_case(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

void say(const BatchVolume& vol, const std::string& path, const char* what, uint32_t sector)
{
    std::fprintf(stderr, "korvald: %s: %s: %s at sector %lu\n", vol.name.c_str(), path.empty() ? "/" : path.c_str(),
                 what, static_cast<unsigned long>(sector));
}

// A chain walk's clusters passed, in vol.passed: passed_begin forgets the walk before (the
// bits it set, not the whole table).
void passed_begin(const BatchVolume& vol)
{
    PassedClusters& p = vol.passed;
    if (p.bits.size() != static_cast<size_t>(vol.highest) + 1) {
        p.bits.assign(static_cast<size_t>(vol.highest) + 1, false);
        p.set.clear();
    }
    for (uint32_t c : p.set) p.bits[c] = false;
    p.set.clear();
}

void pass(const BatchVolume& vol, uint32_t c)
{
    vol.passed.bits[c] = true;
    vol.passed.set.push_back(c);
}

// The cluster after c in a chain: read from FAT copy *copy (0: FAT 1) and, where that copy
// names no usable next cluster (free, outside the volume, reserved, bad, an end mark, or one
// the chain has passed), from the other one, which the walk then keeps, as FILE REPORT moves
// to FAT 2 at a damaged entry and stays there. 0 when neither copy names one.
uint32_t next_in_chain(const BatchVolume& vol, uint32_t c, int* copy)
{
    FatMarks marks = fat_marks();
    for (int k = 0; k < 2; ++k, *copy = 1 - *copy) {
        uint32_t v = batch_fat(vol, *copy, c);
        if (v >= 2 && v <= vol.highest && v < marks.reserved && !vol.passed.bits[v]) return v;
    }
    return 0;
}

// The sectors of the directory at start_cluster (0: the root), in order; a chain that breaks
// or comes back to a cluster in both copies ends the list (*broken set, with the sector of
// the cluster whose entry broke it, 0 for a start outside the volume). A deleted directory
// has its first cluster only. A FAT32 root is the chain from its root cluster.
std::vector<uint32_t> directory_sectors(const BatchVolume& vol, uint32_t start_cluster, bool deleted, bool* broken,
                                        uint32_t* where)
{
    std::vector<uint32_t> sectors;
    *broken = false;
    if (start_cluster == 0 && volume.fat_type != 32) {
        uint32_t first = first_root_sector();
        for (uint32_t k = 0; k < (volume.root_entries + 15u) / 16u; ++k) sectors.push_back(first + k);
        return sectors;
    }
    if (start_cluster == 0) start_cluster = volume.root_cluster;
    if (deleted) {
        for (uint32_t s = 0; s < volume.sectors_per_cluster; ++s)
            sectors.push_back(batch_cluster_sector(vol, start_cluster) + s);
        return sectors;
    }
    uint32_t c = start_cluster;
    if (c < 2 || c > vol.highest) {
        *broken = true;
        *where = 0;
        return sectors;
    }
    passed_begin(vol);
    FatMarks marks = fat_marks();
    int copy = 0;
    while (sectors.size() < DIRECTORY_SECTOR_LIMIT) {
        pass(vol, c);
        for (uint32_t s = 0; s < volume.sectors_per_cluster; ++s) sectors.push_back(batch_cluster_sector(vol, c) + s);
        if (batch_fat(vol, copy, c) >= marks.end_of_chain) break;
        uint32_t next = next_in_chain(vol, c, &copy);
        if (next == 0) {
            *broken = true;
            *where = batch_cluster_sector(vol, c);
            break;
        }
        c = next;
    }
    return sectors;
}

// The entries of one directory, as read, each marked deleted when the directory is; *damaged
// set after a line on standard error.
std::vector<BatchEntry> read_directory(const BatchVolume& vol, uint32_t start_cluster, const std::string& path,
                                       bool deleted, bool* damaged)
{
    std::vector<BatchEntry> entries;
    bool broken = false;
    uint32_t where = 0;
    std::vector<uint32_t> sectors = directory_sectors(vol, start_cluster, deleted, &broken, &where);
    uint8_t previous[SECTOR_SIZE];
    uint8_t sector[SECTOR_SIZE];
    bool have_previous = false;
    static LongNameSector decoded;
    bool ended = false;
    for (uint32_t s : sectors) {
        uint32_t bad = 0;
        if (!batch_read(vol, s, 1, sector, &bad)) {
            say(vol, path, "directory sector unreadable", bad);
            *damaged = true;
            break;
        }
        lfn_decode_sector(sector, have_previous ? previous : nullptr, &decoded);
        for (uint16_t slot = 0; slot < 16; ++slot) {
            const uint8_t* e = sector + 32 * slot;
            if (e[0] == ENTRY_END) {
                ended = true;
                break;
            }
            if (e[11] == ATTR_LONG_NAME || e[0] == ENTRY_DOT) continue;
            BatchEntry entry;
            std::memcpy(entry.raw, e, 32);
            entry.deleted = deleted || e[0] == ENTRY_DELETED;
            entry.attributes = e[11];
            entry.size = entry_length(e);
            entry.start_cluster = entry_start_cluster(e);
            // A deleted FAT32 entry's high word is taken only where it gives a cluster of the
            // volume, as FILE UNDEL offers it (many systems clear it on delete).
            if (entry.deleted && entry.start_cluster > vol.highest) entry.start_cluster = entry_start_cluster_low(e);
            entry.entry_sector = s;
            entry.entry_slot = slot;
            const LongName& long_name = decoded.names[slot];
            entry.has_long_name = long_name.slot_count > 0;
            // A live name beginning with E5h is stored with 05h in its place.
            uint8_t first = e[0] == ENTRY_DELETED ? '_' : e[0] == 0x05 ? 0xE5 : e[0];
            entry.short_name = short_name_of(e, first);
            uint8_t letter = e[0] == ENTRY_DELETED && long_name.first_letter ? long_name.first_letter : first;
            entry.restored_name = short_name_of(e, letter);
            entry.name = entry.has_long_name ? std::string(long_name.utf8) : entry.short_name;
            entry.path = (path == "/" ? "" : path) + "/" + entry.name;
            entries.push_back(entry);
        }
        if (ended) break;
        std::memcpy(previous, sector, SECTOR_SIZE);
        have_previous = true;
    }
    if (broken && !ended && start_cluster == 0 && where == 0) {
        std::fprintf(stderr, "korvald: %s: /: root cluster %lu outside the volume\n", vol.name.c_str(),
                     static_cast<unsigned long>(volume.root_cluster));
        *damaged = true;
    } else if (broken && !ended) {
        say(vol, path, "directory chain broken", where);
        *damaged = true;
    }
    return entries;
}

// A deleted directory's first cluster c still holds it: free in FAT 1 (no file has taken it
// since) and beginning with the directory's own "." entry.
bool deleted_directory_intact(const BatchVolume& vol, uint32_t c)
{
    if (c < 2 || c > vol.highest || batch_fat(vol, 0, c) != 0) return false;
    uint8_t sector[SECTOR_SIZE];
    uint32_t bad = 0;
    if (!batch_read(vol, batch_cluster_sector(vol, c), 1, sector, &bad)) return false;
    return std::memcmp(sector, ".          ", 11) == 0 && (sector[11] & ATTR_DIRECTORY) != 0 &&
           entry_start_cluster(sector) == c;
}

}  // namespace

bool batch_is_directory(const BatchEntry& e)
{
    return (e.attributes & ATTR_DIRECTORY) != 0 && (e.attributes & ATTR_VOLUME_LABEL) == 0;
}

bool batch_is_label(const BatchEntry& e) { return (e.attributes & ATTR_VOLUME_LABEL) != 0; }

int batch_mount(const char* name, uint16_t* count)
{
    *count = 0;
    DriveSpec spec;
    std::string problem;
    if (!drive_spec_parse(name, &spec, &problem)) {
        std::fprintf(stderr, "korvald: %s\n", problem.c_str());
        return BATCH_USAGE;
    }
    // A ddrescue map named with the image: the sectors it does not give as rescued read as
    // unreadable.
    if (!spec.map_path.empty() && !rescue_map_read(spec.map_path.c_str(), &spec.map, &problem)) {
        std::fprintf(stderr, "korvald: %s\n", problem.c_str());
        return BATCH_USAGE;
    }
    bool taken[26] = {};
    SpecMount mounted = drive_mount_spec(spec, 0, true, taken);
    if (mounted.unopened) {
        struct stat st;
        const char* why = stat(spec.path.c_str(), &st) != 0 ? std::strerror(errno) : "not an image that can be opened";
        std::fprintf(stderr, "korvald: cannot open %s: %s\n", spec.path.c_str(), why);
        return BATCH_USAGE;
    }
    for (const std::string& message : mounted.messages) std::fprintf(stderr, "korvald: %s\n", message.c_str());
    for (uint16_t l : mounted.letters)
        if (l + 1 > *count) *count = static_cast<uint16_t>(l + 1);
    return mounted.letters.empty() ? BATCH_DAMAGED : BATCH_OK;
}

void batch_unmount(uint16_t count)
{
    for (uint16_t l = 0; l < count; ++l) drive_unmount(l);
}

bool batch_read(const BatchVolume& vol, uint32_t first, uint32_t count, uint8_t* buffer, uint32_t* bad)
{
    if (count == 0 || abs_read(vol.drive, count, first, buffer) == 0) return true;
    for (uint32_t k = 0; k < count; ++k)
        if (abs_read(vol.drive, 1, first + k, buffer + static_cast<size_t>(k) * SECTOR_SIZE) != 0) {
            *bad = first + k;
            return false;
        }
    return true;
}

// Copy k (0 or 1) of the FAT of the volume in `volume` into vol, held whole or served by its
// cache; false with the first unreadable sector in *bad (a cached copy: of its first block,
// which is all that is read here; a block that fails later reads as zeros and is counted in
// the cache's read_errors).
static bool read_fat_copy(BatchVolume* vol, int k, uint32_t* bad)
{
    uint32_t first = fat_copy_sector(static_cast<uint32_t>(k) + 1);
    uint32_t sectors = vol->bpb.sectors_per_fat;
    if (vol->through_cache) {
        std::vector<uint8_t> block(static_cast<size_t>(FAT_CACHE_BLOCK_SECTORS) * SECTOR_SIZE);
        uint32_t count = sectors < FAT_CACHE_BLOCK_SECTORS ? sectors : FAT_CACHE_BLOCK_SECTORS;
        if (!batch_read(*vol, first, count, block.data(), bad)) return false;
        fat_cache_serve(vol->cache[k], static_cast<uint32_t>(k) + 1);
        return true;
    }
    std::vector<uint8_t>& copy = vol->fat[k];
    copy.assign(static_cast<size_t>(sectors) * SECTOR_SIZE, 0);
    if (batch_read(*vol, first, sectors, copy.data(), bad)) return true;
    copy.clear();
    return false;
}

int batch_open_volume(uint16_t drive, const char* name, BatchVolume* vol)
{
    *vol = BatchVolume{};
    vol->name = name;
    vol->drive = drive;
    uint8_t boot[SECTOR_SIZE];
    uint32_t bad = 0;
    if (drive_sector_count(drive) == 0) {
        std::fprintf(stderr, "korvald: %s: not a FAT volume (shorter than one sector)\n", name);
        return BATCH_DAMAGED;
    }
    if (!batch_read(*vol, 0, 1, boot, &bad)) {
        say(*vol, "", "boot sector unreadable", 0);
        return BATCH_DAMAGED;
    }
    // Sector 0 no sane parameter block: a FAT32 volume's backup boot sector, as the
    // system-area report takes it.
    if (!bpb_read(boot, &vol->bpb)) {
        vol->backup_used = take_backup_boot_sector(drive, boot);
        if (vol->backup_used == 0 || !bpb_read(boot, &vol->bpb)) {
            std::fprintf(stderr, "korvald: %s: not a FAT volume (boot sector at sector 0)\n", name);
            return BATCH_DAMAGED;
        }
        std::fprintf(stderr, "korvald: %s: boot sector 0 damaged: backup boot sector %lu used\n", name,
                     static_cast<unsigned long>(vol->backup_used));
    }
    // The shared volume record: the FAT entry routines and the derived sector numbers use it.
    const BpbFacts& b = vol->bpb;
    volume = Volume{};
    volume.drive = drive;
    volume.reserved_sectors = b.reserved_sectors;
    volume.sectors_per_cluster = b.sectors_per_cluster;
    volume.fat_count = b.fat_count;
    volume.root_entries = b.root_entries;
    volume.total_sectors = b.total_sectors;
    volume.media_byte = b.media_byte;
    volume.sectors_per_fat = b.sectors_per_fat;
    volume.fat_type = b.fat_type == FatType::fat12 ? 12 : b.fat_type == FatType::fat16 ? 16 : 32;
    take_fat32_fields(boot);
    vol->highest = total_clusters() + 1;
    // A cluster whose entry lies outside the FAT is none the FAT can describe.
    uint32_t held = fat_entries_in(b.sectors_per_fat > 0xFFFFFFFFu / SECTOR_SIZE ? 0xFFFFFFFFu
                                                                                  : b.sectors_per_fat * SECTOR_SIZE);
    if (held > 0 && vol->highest > held - 1) vol->highest = held - 1;
    vol->through_cache = fat_through_cache();
    for (int k = 0; k < b.fat_count && k < 2; ++k) {
        if (read_fat_copy(vol, k, &bad)) continue;
        if (k == 0) {
            say(*vol, "", "FAT 1 unreadable", bad);
            return BATCH_DAMAGED;
        }
        vol->fat2_bad_sector = bad;
    }
    return BATCH_OK;
}

bool batch_fat_present(const BatchVolume& vol, int k)
{
    return vol.through_cache ? vol.cache[k].copy != 0 : !vol.fat[k].empty();
}

uint32_t batch_fat(const BatchVolume& vol, int k, uint32_t n)
{
    if (vol.through_cache) return vol.cache[k].copy != 0 ? fat_cache_entry(vol.cache[k], n) : 0;
    const std::vector<uint8_t>& copy = vol.fat[k];
    if (copy.empty()) return 0;
    return fat_entry_in(copy.data(), static_cast<uint32_t>(copy.size()), n);
}

void batch_fat_entries(const BatchVolume& vol, int k, uint32_t first, uint32_t count, uint32_t* out)
{
    if (!vol.through_cache || vol.cache[k].copy == 0) {
        for (uint32_t i = 0; i < count; ++i) out[i] = batch_fat(vol, k, first + i);
        return;
    }
    // A FAT read through the cache is FAT32's: 4 bytes an entry, none split between windows.
    uint64_t base = fat_entry_offset(first);
    std::vector<uint8_t> window(static_cast<size_t>(count) * 4);
    fat_cache_read(vol.cache[k], base, window.data(), static_cast<uint32_t>(window.size()));
    for (uint32_t i = 0; i < count; ++i)
        out[i] = fat_window_entry(window.data(), static_cast<uint32_t>(window.size()), base, first + i);
}

void batch_fat_sector(const BatchVolume& vol, int k, uint32_t s, uint8_t* out)
{
    std::memset(out, 0, SECTOR_SIZE);
    if (!batch_fat_present(vol, k) || s >= vol.bpb.sectors_per_fat) return;
    if (vol.through_cache)
        fat_cache_read(vol.cache[k], static_cast<uint64_t>(s) * SECTOR_SIZE, out, SECTOR_SIZE);
    else
        std::memcpy(out, vol.fat[k].data() + static_cast<size_t>(s) * SECTOR_SIZE, SECTOR_SIZE);
}

uint32_t batch_cluster_sector(const BatchVolume&, uint32_t c) { return cluster_to_sector(c); }

std::vector<BatchEntry> batch_tree(const BatchVolume& vol, uint32_t start_cluster, const std::string& path,
                                   TreeWalk walk, bool* damaged)
{
    std::vector<BatchEntry> out;
    std::vector<bool> walked(vol.highest + 1, false);
    uint32_t first = start_cluster == 0 && volume.fat_type == 32 ? volume.root_cluster : start_cluster;
    if (first >= 2 && first <= vol.highest) walked[first] = true;
    // Each level: a directory's entries and the next one to hand out.
    struct Level {
        std::vector<BatchEntry> entries;
        size_t next;
    };
    std::vector<Level> stack;
    stack.push_back({read_directory(vol, start_cluster, path, false, damaged), 0});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next >= level.entries.size()) {
            stack.pop_back();
            continue;
        }
        BatchEntry e = level.entries[level.next++];
        e.depth = static_cast<uint32_t>(stack.size() - 1);
        out.push_back(e);
        uint32_t c = e.start_cluster;
        if (walk == TreeWalk::one_level || !batch_is_directory(e) || c < 2 || c > vol.highest || walked[c]) continue;
        if (e.deleted && (walk != TreeWalk::with_deleted || !deleted_directory_intact(vol, c))) continue;
        walked[c] = true;
        stack.push_back({read_directory(vol, c, e.path, e.deleted, damaged), 0});
    }
    return out;
}

bool batch_find(const BatchVolume& vol, const std::string& path, BatchEntry* found, bool* damaged)
{
    *found = BatchEntry{};
    found->path = "/";
    found->name = "/";
    found->attributes = ATTR_DIRECTORY;
    uint32_t dir = 0;
    std::string dir_path = "/";
    size_t start = 0;
    std::vector<bool> walked(vol.highest + 1, false);
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (!batch_is_directory(*found)) return false;
        if (dir >= 2 && dir <= vol.highest) {
            if (walked[dir]) return false;
            walked[dir] = true;
        }
        bool matched = false;
        for (const BatchEntry& e : read_directory(vol, dir, dir_path, false, damaged)) {
            if (e.deleted || batch_is_label(e)) continue;
            if (same_text_any_case(e.name, part) || same_text_any_case(e.short_name, part)) {
                *found = e;
                matched = true;
                break;
            }
        }
        if (!matched) return false;
        dir = found->start_cluster;
        dir_path = found->path;
    }
    return true;
}

std::vector<uint32_t> batch_chain(const BatchVolume& vol, uint32_t start, uint32_t size, uint32_t* broke_at)
{
    std::vector<uint32_t> chain;
    *broke_at = 0;
    uint64_t cluster_bytes = static_cast<uint64_t>(volume.sectors_per_cluster) * SECTOR_SIZE;
    uint64_t needed = (size + cluster_bytes - 1) / cluster_bytes;
    if (needed == 0) return chain;
    uint32_t c = start;
    if (c < 2 || c > vol.highest) {
        *broke_at = c;
        return chain;
    }
    passed_begin(vol);
    int copy = 0;
    for (;;) {
        pass(vol, c);
        chain.push_back(c);
        if (chain.size() >= needed) return chain;
        uint32_t next = next_in_chain(vol, c, &copy);
        if (next == 0) {
            *broke_at = c;
            return chain;
        }
        c = next;
    }
}
