// The file lookup: finds the selected file again by walking the directory tree from the root,
// depth first, comparing every entry with the selected name (and with the place the browser
// selected it at), and hands the entry to the chain walk. The same walk gathers the tree's
// statistics and, for the disk report, lists every directory and file it passes, two files to
// a row (a whole row for one with a long name), with a pager. The walk keeps a small record
// for each directory on its path instead of recursing, so any depth is walked; only a
// directory already on the path is not entered. Each directory sector is decoded for long
// names together with the sector the walk read before it in that directory.
#include <cstring>
#include <unordered_set>
#include <vector>

#include "files/dir_entry.h"
#include "files/files.h"
#include "files/long_names.h"
#include "platform/console.h"
#include "platform/progress.h"
#include "platform/services.h"
#include "state/globals.h"
#include "volume/fat.h"
#include "volume/volume.h"

// Mode 3 screen: half lines used since the screen was last cleared (a file line is half a
// row, a status line a whole row), and whether file lines and page prompts are still shown.
static uint16_t walk_lines;
static uint16_t show_files;
// Set when a directory sector could not be read: show_disk_error has moved the user.
static bool read_failed;
// Mode 3: how far the walk has got, for its progress line: the clusters of FAT 1 in use
// (entries that are not 0) and those the walk has traced so far.
static uint32_t clusters_in_use;
static uint32_t clusters_traced;

// Bytes of whole clusters that a length occupies: rounded up, and at least one cluster,
// since an entry with a start cluster holds its first cluster even when empty.
static uint64_t whole_cluster_bytes(uint32_t length)
{
    uint64_t k = static_cast<uint64_t>(volume.sectors_per_cluster ? volume.sectors_per_cluster : 1) * 512;
    uint64_t clusters = length / k;
    if (length % k != 0 || clusters == 0) ++clusters;
    return clusters * k;
}

constinit FoundLongName found_long_name{};

const LongName* found_entry_long_name()
{
    const FoundLongName& f = found_long_name;
    if (f.name.slot_count == 0 || !entry_ptr || entry_ptr < sector_buf || entry_ptr >= sector_buf + SECTOR_SIZE)
        return nullptr;
    uint16_t slot = static_cast<uint16_t>((entry_ptr - sector_buf) / 32);
    bool same_entry = f.entry_sector == cur_sector && f.entry_slot == slot && memcmp(entry_ptr, f.short_name, 11) == 0;
    return same_entry ? &f.name : nullptr;
}

// The last decode of sector_buf's long names, and the two sectors it was made from: the
// entries of one sector ask for it one after another, and it is made again only when
// either sector's bytes differ.
struct DecodedDirectorySector {
    bool valid = false;
    bool with_previous = false;
    uint8_t sector[SECTOR_SIZE];
    uint8_t previous[SECTOR_SIZE];
    LongNameSector names;
};
constinit static DecodedDirectorySector decoded{};

static bool decoded_from(const uint8_t* previous)
{
    return decoded.valid && decoded.with_previous == (previous != nullptr) &&
           memcmp(decoded.sector, sector_buf, SECTOR_SIZE) == 0 &&
           (!previous || memcmp(decoded.previous, previous, SECTOR_SIZE) == 0);
}

// The long name of the entry in slot of sector_buf, decoded with the directory sector before
// it (previous; null when there is none); slot_count 0 when it has none. Valid until the
// next call.
static const LongName* entry_long_name(const uint8_t* previous, uint16_t slot)
{
    static const LongName none{};
    // Only an entry just after a long-name slot can have a long name.
    const uint8_t* before = slot > 0 ? sector_buf + 32 * (slot - 1) : previous ? previous + 32 * 15 : nullptr;
    if (!before || before[11] != ATTR_LONG_NAME) return &none;
    if (!decoded_from(previous)) {
        lfn_decode_sector(sector_buf, previous, &decoded.names);
        memcpy(decoded.sector, sector_buf, SECTOR_SIZE);
        if (previous) memcpy(decoded.previous, previous, SECTOR_SIZE);
        decoded.with_previous = previous != nullptr;
        decoded.valid = true;
    }
    return &decoded.names.names[slot];
}

// Keeps the long name of the entry found at entry_ptr in cur_sector, and where it stands.
static void record_found_long_name(const uint8_t* previous, uint32_t previous_sector)
{
    FoundLongName& f = found_long_name;
    f.entry_sector = cur_sector;
    f.entry_slot = static_cast<uint16_t>((entry_ptr - sector_buf) / 32);
    memcpy(f.short_name, entry_ptr, 11);
    f.previous_sector = previous ? previous_sector : 0;
    if (previous) memcpy(f.previous, previous, SECTOR_SIZE);
    f.name = *entry_long_name(previous, f.entry_slot);
}

static bool is_sub_directory(const uint8_t* e)
{
    return e[11] == ATTR_DIRECTORY && e[0] != ENTRY_DOT && e[0] != ENTRY_DELETED;
}

// Mode 3: a full row naming the directory being searched, with the running counts.
static void print_status_line(const char* dir_name)
{
    if (walk_lines % 2 != 0) {
        con_print("\n");
        ++walk_lines;
    }
    set_attribute(attr_alt);
    cursor_move(cursor_row(), 0);
    clear_to_eol();
    con_print("No of Sub Dir %2lu No Files %4lu No Bytes %8lu Searching ", (unsigned long)subdir_count,
              (unsigned long)files_with_space, (unsigned long)bytes_in_files);
    print_entry_bytes(reinterpret_cast<const uint8_t*>(dir_name), 8);
    con_print(" Directory\n");
    set_attribute(attr_normal);
    walk_lines = static_cast<uint16_t>(walk_lines + 2);
}

// Mode 3: half a row for one file, the left half first, the right half ending the row. A
// file with a long name takes a whole row (two half lines): its 8.3 part as in a half, then
// the long name from column 40, cut to the row.
static void print_file_line(const uint8_t* e, const LongName* long_name, int16_t* file_corrupt)
{
    bool whole_row = long_name->slot_count > 0;
    if (whole_row && walk_lines % 2 != 0) {
        con_print("\n");  // the pending left half keeps its row to itself
        ++walk_lines;
    }
    bool right_half = walk_lines % 2 != 0;
    if (right_half) cursor_move(cursor_row(), 40);
    if (*file_corrupt) set_attribute(attr_warning);
    con_print("File ");
    print_entry_bytes(e, 11);
    if (*file_corrupt)
        con_print(" FAT Corrupted");
    else
        con_print(" Size %lu", (unsigned long)file_size);
    if (whole_row) {
        if (cursor_col() < 40)
            cursor_move(cursor_row(), 40);
        else
            con_print(" ");
        print_cut_to_width(reinterpret_cast<const uint8_t*>(long_name->cp437), long_name->length,
                           static_cast<uint16_t>(SCREEN_COLS - cursor_col()));
        if (cursor_col() != 0) con_print("\n");  // a name that fills the row has ended it
        ++walk_lines;
    }
    if (right_half) con_print("\n");
    set_attribute(attr_normal);
    *file_corrupt = 0;
    ++walk_lines;
}

// Mode 3: after a screenful, asks whether to go on showing files, and starts a new screen.
static void run_pager()
{
    if (show_files) {
        set_attribute(attr_alt);
        con_print("Press Enter to continue. Any other key to halt after next screenfull");
        if (read_whole_key() == 0x0D) show_files = 0;
        set_attribute(attr_normal);
        cursor_move(0, 0);
        clear_to_eos();
    }
    walk_lines = 0;
}

// Counts an entry that did not match in the statistics and, in mode 3, marks its clusters
// and lists it; previous is the directory sector before sector_buf (null: none), for its
// long name. Long-name slots are not files: a deleted file counts once, whatever the number
// of its deleted slots.
static void count_entry(uint8_t* e, const uint8_t* previous, int16_t mode, int16_t* file_corrupt)
{
    if (e[11] == ATTR_LONG_NAME) return;
    if (e[0] == ENTRY_DELETED && e[11] != ATTR_DIRECTORY) {
        ++deleted_files;
        return;
    }
    if (e[0] == ENTRY_DOT || e[0] == ENTRY_DELETED || (e[11] & ATTR_VOLUME_LABEL)) return;
    if (entry_start_cluster(e) <= 1) {
        ++files_without_space;
        return;
    }
    ++files_with_space;
    uint64_t occupied = whole_cluster_bytes(entry_length(e));
    file_size = static_cast<uint32_t>(occupied);
    // A sub-directory's clusters are counted under the sub-directories, not here again.
    if (!is_sub_directory(e)) bytes_in_files += occupied;
    if (mode == MODE_DISK_REPORT) {
        entry_ptr = e;
        if (trace_chain(MODE_DISK_REPORT) == 0) *file_corrupt = 1;
        clusters_traced += chain_length;
        if (show_files)
            print_file_line(e, entry_long_name(previous, static_cast<uint16_t>((e - sector_buf) / 32)), file_corrupt);
    }
}

// One directory on the path from the root to the directory being walked: where its walk
// stands. The walk keeps one such record a level, in a growing path, and never recurses, so
// that a tree of any depth is walked at constant stack depth.
struct WalkLevel {
    uint32_t start_cluster;      // 0 for the root
    uint16_t entry_count;        // 32-byte slots the directory holds
    uint32_t sector;             // the directory sector being examined
    uint32_t examined;           // slots of the sectors before it
    uint16_t sector_in_cluster;  // from 1
    uint16_t slot;               // the entry being examined, 0-15
    bool descended;              // the entry at slot is a sub-directory walked to its end
    int16_t file_corrupt;        // mode 3: the next file line says FAT Corrupted
    char name[8];                // for the status line
    uint32_t previous_sector;    // the directory sector examined before this one, 0: none
    uint8_t previous[SECTOR_SIZE];  // its bytes, for the long names whose slots begin there
    uint8_t bytes[SECTOR_SIZE];  // the sector being examined as read: sector_buf again after
                                 // a descent, without reading the sector a second time
};

// The level's previous sector for the long-name decoder; null when there is none.
static const uint8_t* previous_of(const WalkLevel& level)
{
    return level.previous_sector ? level.previous : nullptr;
}

// The directories on the path, the root first, and their start clusters. Kept here, not on
// the stack: a key script that runs out at a prompt ends the run from inside the walk.
static std::vector<WalkLevel> path;
static std::unordered_set<uint32_t> on_path;

// Slots of the level's current sector that belong to the directory (at most 16).
static uint16_t slots_in_sector(const WalkLevel& level)
{
    uint32_t left = level.entry_count - level.examined;
    return static_cast<uint16_t>(left < 16 ? left : 16);
}

// Directory sectors of the data area read in runs for the walk, which asks for them one at
// a time: the rest of a cluster and of the clusters after it that the FAT links one to the
// next, up to DIRECTORY_RUN sectors in one transfer (the root area of FAT12 and FAT16 is read
// a sector at a time, as far as the walk goes in it). Which sector the walk reads next is
// still decided sector by sector; the transfer only brings the bytes, which no write changes
// during a walk (the lookup writes only once it has found its entry), so one walk's run is
// dropped when the next walk begins. The sectors of a transfer that failed are read one at a
// time, so that the error report names the sector that fails.
constexpr uint32_t DIRECTORY_RUN = 64;
struct DirectoryRun {
    std::vector<uint8_t> bytes;
    uint32_t first = 0;
    uint32_t count = 0;        // sectors held from first
    uint32_t failed_from = 0;  // a failed transfer's sectors: read one at a time
    uint32_t failed_end = 0;
};
static DirectoryRun run_read;

static bool run_read_holds(uint32_t sector) { return sector >= run_read.first && sector - run_read.first < run_read.count; }

// The sectors a transfer from data-area sector brings: to the end of its cluster and of the
// clusters linked after it in turn (not those of a FAT read through the cache, whose blocks
// are read only as the walk itself asks for them), and never past the volume. 0 for a
// sector before the data area, and on a volume without clusters.
static uint32_t directory_run_from(uint32_t sector)
{
    uint32_t spc = volume.sectors_per_cluster;
    if (spc == 0 || sector < first_data_sector() || sector >= volume.total_sectors) return 0;
    uint32_t c = sector_to_cluster(sector);
    uint32_t run = cluster_to_sector(c) + spc - sector;
    uint32_t highest = fat_through_cache() ? 0 : total_clusters() + 1;
    while (run < DIRECTORY_RUN && c < highest && fat_entry(c) == c + 1) {
        run += spc;
        ++c;
    }
    if (run > DIRECTORY_RUN) run = DIRECTORY_RUN;
    uint32_t left = volume.total_sectors - sector;
    return run < left ? run : left;
}

// sector_buf from the run read, as read_sector would leave it; false when the sector is to
// be read alone.
static bool take_from_run(uint32_t sector)
{
    if (read_count != 1) return false;
    if (!run_read_holds(sector)) {
        if (sector >= run_read.failed_from && sector < run_read.failed_end) return false;
        uint32_t run = directory_run_from(sector);
        if (run < 2) return false;
        run_read.bytes.resize(static_cast<size_t>(run) * SECTOR_SIZE);
        run_read.count = 0;
        if (abs_read(volume.drive, run, sector, run_read.bytes.data()) != 0) {
            run_read.failed_from = sector;
            run_read.failed_end = sector + run;
            return false;
        }
        run_read.first = sector;
        run_read.count = run;
    }
    memcpy(sector_buf, run_read.bytes.data() + static_cast<size_t>(sector - run_read.first) * SECTOR_SIZE, SECTOR_SIZE);
    last_error = 0;
    note_sector_buf_read(sector);
    return true;
}

// Reads the level's sector into sector_buf, and keeps its bytes; false after the disk error
// report.
static bool read_level_sector(WalkLevel& level)
{
    if (take_from_run(level.sector) || read_sector(level.sector, sector_buf)) {
        memcpy(level.bytes, sector_buf, SECTOR_SIZE);
        return true;
    }
    read_failed = true;
    return false;
}

// sector_buf holding the level's sector again after a descent overwrote it: the bytes as
// read, and noted as read from that sector, as a second read of it would leave them.
static void restore_level_sector(const WalkLevel& level)
{
    memcpy(sector_buf, level.bytes, SECTOR_SIZE);
    note_sector_buf_read(level.sector);
}

// Starts the walk of a directory: its status line (mode 3) and its first sector. false when
// that sector cannot be read.
static bool begin_level(WalkLevel* level, int16_t mode)
{
    if (mode == MODE_DISK_REPORT) print_status_line(level->name);
    level->examined = 0;
    level->sector_in_cluster = 1;
    level->slot = 0;
    level->descended = false;
    level->file_corrupt = 0;
    level->previous_sector = 0;
    return read_level_sector(*level);
}

// Steps the level to the next sector of its directory and reads it: within the root area,
// within the cluster, or to the next cluster of the chain. false when the directory ends
// there or the sector cannot be read.
static bool next_directory_sector(WalkLevel* level)
{
    level->examined += 16;
    if (level->examined >= level->entry_count) return false;
    memcpy(level->previous, sector_buf, SECTOR_SIZE);  // sector_buf holds the level's sector
    level->previous_sector = level->sector;
    if (level->sector < first_data_sector()) {
        ++level->sector;
    } else if (level->sector_in_cluster < volume.sectors_per_cluster) {
        ++level->sector_in_cluster;
        ++level->sector;
    } else {
        cur_sector = level->sector;
        if (next_cluster_sector() == 0) return false;
        level->sector_in_cluster = 1;
        level->sector = cur_sector;
    }
    level->slot = 0;
    return read_level_sector(*level);
}

// Counts the sub-directory of entry e and sizes it; true, with child filled in, when it is
// to be walked: a chain that can be traced, and not a directory already on the path (a
// damaged directory whose entry names itself or an ancestor would be walked again and
// again).
static bool size_sub_directory(uint8_t* e, WalkLevel* child)
{
    memcpy(child->name, e, 8);
    ++subdir_count;
    uint32_t start = entry_start_cluster(e);
    if (on_path.count(start) != 0) return false;
    entry_ptr = e;
    uint32_t n = trace_chain(MODE_FILE_END);
    if (n == 0) return false;
    bytes_in_subdirs += 32 * n;
    child->start_cluster = start;
    child->sector = cur_sector;  // trace_chain left it on the sub-directory's first sector
    // A directory holds at most 65,535 entries; a longer chain is cross-linked into a file.
    child->entry_count = n > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(n);
    return true;
}

// Whether entry e, at slot of sector, is the selected file: its name is the search name and,
// when the browser recorded where the selected entry stands, it stands there (so that of two
// entries of the same name the one selected is taken, not the first the walk meets).
static bool entry_matches(const uint8_t* e, uint32_t sector, uint16_t slot, const char* search_name,
                          size_t name_length)
{
    if (memcmp(e, search_name, name_length) != 0) return false;
    return !sel_entry_recorded || (sector == sel_entry_sector && slot == sel_entry_slot);
}

// The found entry e of the level's sector: handed to the chain walk in the lookup's mode,
// with the lookup's answers to an entry without clusters and to a chain broken in every copy.
static int16_t take_found_entry(uint8_t* e, const WalkLevel& level, int16_t mode)
{
    file_size = entry_length(e);
    cur_sector = level.sector;
    entry_ptr = e;
    record_found_long_name(previous_of(level), level.previous_sector);
    if (trace_chain(mode) != 0) return 1;
    if (cluster == 0 && (mode == MODE_FILE_END || mode == MODE_FILE_REPORT || mode == MODE_FILE_START)) {
        if (mode != MODE_FILE_REPORT) {
            cursor_move(23, 0);
            clear_to_eos();
        }
        set_attribute(attr_warning);
        con_print("File has no Start Cluster. ");
        if (mode != MODE_FILE_REPORT) {
            con_print("Press any key");
            read_whole_key();
        }
        return 1;
    }
    if (mode != MODE_FILE_REPORT) {
        cursor_move(23, 0);
        clear_to_eos();
    }
    set_attribute(attr_warning);
    con_print("\nFile Allocation Table Corrupted. Attempt to find End of File (y or n)");
    set_attribute(attr_normal);
    if (read_answer() == 'Y') find_end_of_file(mode);
    return 1;
}

int16_t walk_directory(uint32_t first_sector, uint16_t entry_count, const char* dir_name,
                       const char* search_name, int16_t mode)
{
    size_t name_length = strlen(search_name);
    run_read.count = run_read.failed_end = 0;
    path.assign(1, WalkLevel{});
    on_path.clear();
    path[0].start_cluster = volume.root_cluster;  // 0 but on FAT32, whose root is a chain
    if (volume.root_cluster) on_path.insert(volume.root_cluster);
    path[0].entry_count = entry_count;
    path[0].sector = first_sector;
    memcpy(path[0].name, dir_name, 8);
    if (!begin_level(&path[0], mode)) return 0;

    // Depth first: a sub-directory is walked to its end before its own entry is compared
    // and the entries after it are examined. A directory that ends (its end mark, its last
    // slot, or a sector that cannot be read) gives the walk back to its parent.
    for (;;) {
        WalkLevel* level = &path.back();
        bool directory_ends = false;
        if (level->slot >= slots_in_sector(*level)) {
            // The disk report's walk, between two directory sectors: its progress, and Esc
            // typed meanwhile stops it there.
            if (mode == MODE_DISK_REPORT && !progress_step(clusters_traced, clusters_in_use)) return 0;
            directory_ends = !next_directory_sector(level);
        } else {
            uint8_t* e = sector_buf + 32 * level->slot;
            if (level->descended) {
                // The descent overwrote sector_buf: this directory's sector again.
                level->descended = false;
                restore_level_sector(*level);
                if (mode == MODE_DISK_REPORT) {
                    entry_ptr = e;
                    trace_chain(MODE_DISK_REPORT);  // marks the sub-directory's clusters
                    clusters_traced += chain_length;
                    print_status_line(level->name);
                }
            } else if (e[0] == ENTRY_END) {
                directory_ends = true;
            } else if (is_sub_directory(e)) {
                WalkLevel child{};
                if (size_sub_directory(e, &child)) {
                    level->descended = true;
                    path.push_back(child);
                    on_path.insert(child.start_cluster);
                    if (!begin_level(&path.back(), mode)) {
                        on_path.erase(child.start_cluster);
                        path.pop_back();  // back to the parent, which reads its sector again
                    }
                    continue;
                }
            }
            if (!directory_ends && !level->descended) {
                // A sub-directory entry is also compared with the search name and counted.
                if (entry_matches(e, level->sector, level->slot, search_name, name_length))
                    return take_found_entry(e, *level, mode);
                count_entry(e, previous_of(*level), mode, &level->file_corrupt);
                if (mode == MODE_DISK_REPORT && walk_lines > 45) run_pager();
                ++level->slot;
            }
        }
        if (directory_ends) {
            on_path.erase(level->start_cluster);
            path.pop_back();
            if (path.empty()) return 0;
        }
    }
}

// The search name has the layout of bytes 0-10 of an entry: the selected name padded with
// blanks to eight, then the extension bytes after the dot, then a zero.
static void build_search_name(char* search_name)
{
    size_t n = strlen(sel_name);
    if (n > 8) n = 8;
    memset(search_name, ' ', 8);
    memcpy(search_name, sel_name, n);
    size_t k = 8;
    if (sel_ext[0] == '.')
        for (size_t i = 1; i < 4 && sel_ext[i] != 0; ++i) search_name[k++] = sel_ext[i];
    search_name[k] = 0;
}

int16_t find_file(int16_t mode)
{
    walk_lines = 0;
    show_files = 1;
    if (strcmp(sel_name, "NO FILE") == 0) {
        cursor_move(19, 0);
        clear_to_eos();
        con_print("\nNo File Selected. Press any key");
        read_whole_key();
        return 0;
    }
    found_long_name.name = LongName{};
    if (!load_fat_copy(1)) return 0;
    clusters_in_use = 0;
    clusters_traced = 0;
    // As far as the entries FAT 1 holds: those past it read as 0, whatever the boot sector
    // says of the clusters (a damaged FAT32 one can claim a billion).
    if (mode == MODE_DISK_REPORT) clusters_in_use = count_clusters_in_use();
    subdir_count = 0;
    files_with_space = 0;
    files_without_space = 0;
    deleted_files = 0;
    bytes_in_files = 0;
    bytes_in_subdirs = 0;
    static const char root_name[] = "ROOT    ";
    if (mode == MODE_FILE_REPORT || mode == MODE_DISK_REPORT) {
        set_attribute(attr_normal);
        cursor_move(0, 0);
        clear_to_eos();
        if (mode == MODE_FILE_REPORT) con_print("Searching Root & Sub Directories\n");
    }
    char search_name[12];
    build_search_name(search_name);

    // Where the user was: FILE START and FILE END with nothing to go to leave the view
    // there, unless a disk error report has already moved the user. The other lookups
    // leave the view on the last directory sector they read.
    uint32_t sector_before = cur_sector;
    read_failed = false;
    cur_sector = root_directory_sector();
    int16_t r = walk_directory(root_directory_sector(), root_directory_entries(), root_name, search_name, mode);
    if (r == 1) {
        // FILE START and FILE END have nowhere to go for an entry without a start cluster.
        if (cluster == 0 && (mode == MODE_FILE_END || mode == MODE_FILE_START)) {
            cur_sector = sector_before;
            return 0;
        }
        if (mode == MODE_FILE_REPORT) {
            con_print("\nPress any key to continue");
            read_whole_key();
        }
        return 1;
    }
    if (mode == MODE_FILE_REPORT) {
        con_print("\nNo file of that name. Press any key");
        cursor_place();
        read_whole_key();
    }
    if (!read_failed && (mode == MODE_FILE_END || mode == MODE_FILE_START)) cur_sector = sector_before;
    return 0;
}
