// The file lookup: finds the selected file again by walking the directory tree from the root,
// depth first, comparing every entry with the selected name, and hands the entry to the chain
// walk. The same walk gathers the tree's statistics and, for the disk report, lists every
// directory and file it passes, two files to a row, with a pager.
#include <cstring>

#include "files/dir_entry.h"
#include "files/files.h"
#include "platform/console.h"
#include "state/globals.h"
#include "volume/fat.h"
#include "volume/volume.h"

// Mode 3 screen: half lines used since the screen was last cleared (a file line is half a
// row, a status line a whole row), and whether file lines and page prompts are still shown.
static uint16_t walk_lines;
static uint16_t show_files;
// Set when an entry matched; every level of the walk stops on it.
static bool found;
// Set when a directory sector could not be read: show_disk_error has moved the user.
static bool read_failed;

// Start clusters of the sub-directories on the path from the root to the directory being
// walked. A damaged directory whose entry names itself or an ancestor would otherwise be
// walked again and again; such an entry is not entered. The depth is capped as well (DOS
// paths of 64 characters hold at most 32 levels), so the walk's stack stays small.
constexpr uint16_t MAX_WALK_DEPTH = 64;
static uint32_t path_clusters[MAX_WALK_DEPTH];
static uint16_t path_depth;

static bool may_enter_directory(uint32_t start)
{
    if (path_depth >= MAX_WALK_DEPTH) return false;
    for (uint16_t i = 0; i < path_depth; ++i)
        if (path_clusters[i] == start) return false;
    return true;
}

// Bytes of whole clusters that a length occupies: rounded up, and at least one cluster,
// since an entry with a start cluster holds its first cluster even when empty.
static uint64_t whole_cluster_bytes(uint32_t length)
{
    uint64_t k = static_cast<uint64_t>(volume.sectors_per_cluster ? volume.sectors_per_cluster : 1) * 512;
    uint64_t clusters = length / k;
    if (length % k != 0 || clusters == 0) ++clusters;
    return clusters * k;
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

// Mode 3: half a row for one file, the left half first, the right half ending the row.
static void print_file_line(const uint8_t* e, int16_t* file_corrupt)
{
    bool right_half = walk_lines % 2 != 0;
    if (right_half) cursor_move(cursor_row(), 40);
    if (*file_corrupt) set_attribute(attr_warning);
    con_print("File ");
    print_entry_bytes(e, 11);
    if (*file_corrupt)
        con_print(" FAT Corrupted");
    else
        con_print(" Size %lu", (unsigned long)file_size);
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
// and lists it.
static void count_entry(uint8_t* e, int16_t mode, int16_t* file_corrupt)
{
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
    bytes_in_files += occupied;
    if (mode == MODE_DISK_REPORT) {
        entry_ptr = e;
        if (trace_chain(MODE_DISK_REPORT) == 0) *file_corrupt = 1;
        if (show_files) print_file_line(e, file_corrupt);
    }
}

// Sizes the sub-directory of entry e, walks it, and puts this directory's sector back.
// 1 when the file was found below; 0 otherwise, with *lost set when this directory's sector
// could not be read again.
static int16_t descend(uint8_t* e, uint32_t sector, const char* dir_name, const char* search_name,
                       int16_t mode, bool* lost)
{
    char sub_name[8];
    memcpy(sub_name, e, 8);
    ++subdir_count;
    uint32_t start = entry_start_cluster(e);
    if (!may_enter_directory(start)) return 0;
    entry_ptr = e;
    uint32_t n = trace_chain(MODE_FILE_END);
    uint32_t s = cur_sector;
    if (n == 0) return 0;
    bytes_in_subdirs += 32 * n;
    path_clusters[path_depth++] = start;
    // A directory holds at most 65,535 entries; a longer chain is cross-linked into a file.
    int16_t r = walk_directory(s, n > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(n), sub_name, search_name, mode);
    --path_depth;
    if (r == 1) return 1;
    if (!read_sector(sector, sector_buf)) {
        read_failed = true;
        *lost = true;
        return 0;
    }
    if (mode == MODE_DISK_REPORT) {
        entry_ptr = e;
        trace_chain(MODE_DISK_REPORT);
        print_status_line(dir_name);
    }
    return 0;
}

int16_t walk_directory(uint32_t first_sector, uint16_t entry_count, const char* dir_name,
                       const char* search_name, int16_t mode)
{
    if (mode == MODE_DISK_REPORT) print_status_line(dir_name);
    uint32_t sector = first_sector;
    uint32_t examined = 0;
    uint16_t sector_in_cluster = 1;
    int16_t file_corrupt = 0;
    size_t name_length = strlen(search_name);
    uint8_t* e = sector_buf;
    do {
        if (!read_sector(sector, sector_buf)) {
            read_failed = true;
            return 0;
        }
        found = false;
        uint32_t slots = entry_count - examined < 16 ? entry_count - examined : 16;
        for (uint16_t slot = 0; slot < slots; ++slot) {
            e = sector_buf + 32 * slot;
            if (e[0] == ENTRY_END) return 0;
            if (is_sub_directory(e)) {
                bool lost = false;
                if (descend(e, sector, dir_name, search_name, mode, &lost) == 1) return 1;
                if (lost) return 0;
            }
            if (memcmp(e, search_name, name_length) == 0) {
                file_size = entry_length(e);
                found = true;
                cur_sector = sector;
                break;
            }
            count_entry(e, mode, &file_corrupt);
            if (mode == MODE_DISK_REPORT && walk_lines > 45) run_pager();
        }
        examined += 16;
        if (found || examined >= entry_count) break;
        if (sector < first_data_sector()) {
            ++sector;
        } else if (sector_in_cluster < volume.sectors_per_cluster) {
            ++sector_in_cluster;
            ++sector;
        } else {
            cur_sector = sector;
            if (next_cluster_sector() == 0) examined = entry_count;
            sector_in_cluster = 1;
            sector = cur_sector;
        }
    } while (examined < entry_count);
    if (!found) return 0;

    entry_ptr = e;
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
    if (!load_fat_copy(1)) return 0;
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
    path_depth = 0;
    cur_sector = first_root_sector();
    int16_t r = walk_directory(first_root_sector(), volume.root_entries, root_name, search_name, mode);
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
