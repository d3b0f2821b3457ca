// The cluster chain walk of one directory entry: silent (sizing a directory, finding a
// file's last cluster), marking (the disk report), or reported as runs of consecutive
// clusters with the fall-back to the next FAT copy at a damaged entry and the two repairs.
// Every walk ends: a cluster is passed at most once, and an entry outside fat_table reads
// as free, which is damage.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "drives/drives.h"
#include "drives/journal.h"
#include "files/dir_entry.h"
#include "files/files.h"
#include "platform/console.h"
#include "platform/services.h"
#include "volume/fat.h"
#include "volume/long_names.h"
#include "volume/owner_map.h"
#include "volume/volume.h"

// The clusters this walk has passed, one bit each, for every entry fat_table holds (any
// other cluster's entry reads as free, which ends the walk as damage); a chain that comes
// back to one of them is damaged (a loop in the FAT). A FAT read through the cache has a
// bit for each cluster of the volume, and a chain that leaves them is damaged there. Only
// the bits a walk set are cleared for the next, so a walk costs its chain's length whatever
// the size of the volume.
static std::vector<uint8_t> passed_clusters;
static std::vector<uint32_t> clusters_to_clear;
// FILE REPORT: FAT 1 as the walk left it for the next copy, which the copy offer compares
// with the disk before writing. Kept here, not on the stack: a key script that runs out at
// the offer ends the run from inside the walk.
static std::vector<uint8_t> fat1_as_read;
// The same for a FAT read through the cache, which is never held whole: a fingerprint of
// every sector of FAT 1 and of the copy the walk ended on, taken when the copy is offered.
static std::vector<uint64_t> fat1_prints;
static std::vector<uint64_t> copy_prints;

// Entries the walk can pass: those the FAT holds, and on a FAT read through the cache no
// more than the volume's clusters.
static uint32_t walk_entries()
{
    uint32_t held = fat_entries_held();
    if (!fat_through_cache()) return held;
    uint32_t clusters = total_clusters() + 2;
    return held < clusters ? held : clusters;
}

static void forget_passed_clusters()
{
    size_t bytes = (static_cast<size_t>(walk_entries()) + 7) / 8;
    if (passed_clusters.size() != bytes) {
        passed_clusters.assign(bytes, 0);
    } else {
        for (uint32_t c : clusters_to_clear) passed_clusters[c >> 3] = 0;
    }
    clusters_to_clear.clear();
}
static bool cluster_passed(uint32_t c)
{
    return (c >> 3) < passed_clusters.size() && (passed_clusters[c >> 3] & (1u << (c & 7)));
}
static void mark_cluster_passed(uint32_t c)
{
    if ((c >> 3) >= passed_clusters.size()) return;
    passed_clusters[c >> 3] |= static_cast<uint8_t>(1u << (c & 7));
    clusters_to_clear.push_back(c);
}

static int decimal_digits(uint32_t v)
{
    int n = 1;
    for (; v >= 10; v /= 10) ++n;
    return n;
}

static uint32_t last_sector_of(uint32_t c) { return cluster_to_sector(c) + volume.sectors_per_cluster - 1; }

// The FILE REPORT heading: where the start cluster's entry lies in the FAT, then the first
// run's start.
static void print_chain_heading()
{
    bool fat16 = volume.fat_type == 16;
    bool fat32 = volume.fat_type == 32;
    uint64_t p = fat32 ? 4ull * cluster : fat16 ? 2ull * cluster : (3ull * cluster) / 2;
    uint32_t r = static_cast<uint32_t>(p % 512);
    cursor_move(0, 0);
    clear_to_eos();
    // The file's long name, when it has one, on the row above the start cluster's.
    if (const LongName* long_name = found_entry_long_name()) {
        con_print("Long Name ");
        print_cut_to_width(reinterpret_cast<const uint8_t*>(long_name->cp437), long_name->length,
                           static_cast<uint16_t>(SCREEN_COLS - cursor_col()));
        cursor_move(0, 0);
    }
    con_print("\nStart Cluster for File %s%s is %lu @ Logical Sector No %lu\n", sel_name, sel_ext,
              static_cast<unsigned long>(cluster), static_cast<unsigned long>(cluster_to_sector(cluster)));
    con_print("Start Cluster HEX %04lX On FAT Page %lu Row HEX %04X Col HEX %02X", static_cast<unsigned long>(cluster),
              static_cast<unsigned long>(p / 512 + 1), static_cast<unsigned>(r - r % 32),
              static_cast<unsigned>(r % 32));
    // An odd FAT12 entry begins in the high nibble of its first byte.
    if (!fat16 && !fat32 && (cluster & 1)) con_print("+%c", 0xAB);
    con_print("\nClusters Used are\n");
    con_print("Cluster %lu @ L. Sector No %lu ", static_cast<unsigned long>(cluster),
              static_cast<unsigned long>(cluster_to_sector(cluster)));
}

// The end of a run, "To Cluster c @ L.Sector No s", after its start on the same row, or on
// the next when the row cannot hold both (the cluster and sector numbers of a large FAT32
// volume): 1 when it took a row of its own. A blank follows when trailing_blank.
static int16_t print_run_end(uint32_t c, bool trailing_blank)
{
    static const char TO_CLUSTER[] = "To Cluster ";
    static const char AT_SECTOR[] = " @ L.Sector No ";
    uint32_t s = last_sector_of(c);
    // The line's length from its pieces, so that it is formatted once, where it is printed.
    int length = static_cast<int>(sizeof TO_CLUSTER - 1 + sizeof AT_SECTOR - 1) + decimal_digits(c) +
                 decimal_digits(s) + (trailing_blank ? 1 : 0);
    int16_t own_row = cursor_col() + length >= SCREEN_COLS ? 1 : 0;
    if (own_row) con_print("\n");
    con_print("%s%lu%s%lu%s\n", TO_CLUSTER, static_cast<unsigned long>(c), AT_SECTOR, static_cast<unsigned long>(s),
              trailing_blank ? " " : "");
    return own_row;
}

// Where the damaged entry of cluster c lies, as the report gives it: 4c on FAT32, 2c on
// FAT16, 3c on FAT12.
static void print_damage(uint32_t fat_copy, uint32_t c)
{
    set_attribute(attr_warning);
    if (volume.fat_type == 32)
        con_print("\nFile Allocation Table %i Corrupted at %04lX Using FAT %i", static_cast<int>(fat_copy),
                  static_cast<unsigned long>(4ull * c), static_cast<int>(fat_copy + 1));
    else if (volume.fat_type == 16)
        con_print("\nFile Allocation Table %i Corrupted at %04lX Using FAT %i", static_cast<int>(fat_copy),
                  static_cast<unsigned long>(2ull * c), static_cast<int>(fat_copy + 1));
    else
        con_print("\nFile Allocation Table %i Corrupted at %04lX Using FAT %i\n", static_cast<int>(fat_copy),
                  static_cast<unsigned long>(3ull * c), static_cast<int>(fat_copy + 1));
    set_attribute(attr_normal);
}

// FILE REPORT: the files whose chains share a cluster with this one, by FAT 1 as the owner
// map reads it; nothing for a chain that shares none. When Esc stopped the map's build, a
// line says the cross-links were not looked for, so that no line is not read as none.
static void print_cross_links()
{
    if (entry_ptr < sector_buf || entry_ptr >= sector_buf + SECTOR_SIZE) return;
    if (!owner_map_ready()) {
        if (!owner_map.stopped) return;
        set_attribute(attr_alert);
        con_print("Cross-links not looked for: the volume map was stopped\n");
        set_attribute(attr_normal);
        return;
    }
    uint32_t me = owner_of_entry(cur_sector, static_cast<uint16_t>((entry_ptr - sector_buf) / 32));
    if (me == NO_OWNER || !owner_map.owners[me].cross_linked) return;
    std::vector<uint32_t> others;
    for (const SharedRun& run : owner_map.shared_runs) {
        if (std::find(run.owners.begin(), run.owners.end(), me) == run.owners.end()) continue;
        for (uint32_t o : run.owners)
            if (o != me && std::find(others.begin(), others.end(), o) == others.end()) others.push_back(o);
    }
    std::string line = "File cross-linked with ";
    for (size_t i = 0; i < others.size() && line.size() < SCREEN_COLS; ++i) {
        char name[SCREEN_COLS];
        owner_name(others[i], true, name, sizeof name);
        if (i) line += ", ";
        line += name;
    }
    if (line.size() >= SCREEN_COLS) line = line.substr(0, SCREEN_COLS - 4) + "...";
    set_attribute(attr_alert);
    con_print("%s\n", line.c_str());
    set_attribute(attr_normal);
}

// FNV-1a over one sector: two sectors with the same print are taken as the same.
static uint64_t sector_print(const uint8_t* bytes)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint32_t i = 0; i < SECTOR_SIZE; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
    return h;
}

// count sectors from first into buffer in one transfer; 0 after the disk error report.
static int16_t read_fat_sectors(uint32_t first, uint32_t count, uint8_t* buffer)
{
    last_error = abs_read(volume.drive, count, first, buffer);
    if (last_error == 0) return 1;
    show_disk_error(first);
    return 0;
}

// Goes over FAT copy k a block of sectors at a time: with check false it fingerprints each
// sector into prints; with check true it compares each with its print and, at the first that
// differs, says that it has changed and that nothing was written. 0 then, and after the disk
// error report of a failed read.
static int16_t print_fat_copy(uint32_t k, std::vector<uint64_t>& prints, bool check)
{
    constexpr uint32_t BLOCK = 128;
    std::vector<uint8_t> block(static_cast<size_t>(BLOCK) * SECTOR_SIZE);
    if (!check) prints.assign(volume.sectors_per_fat, 0);
    for (uint32_t i = 0; i < volume.sectors_per_fat; i += BLOCK) {
        uint32_t count = volume.sectors_per_fat - i < BLOCK ? volume.sectors_per_fat - i : BLOCK;
        uint32_t first = fat_copy_sector(k) + i;
        if (!read_fat_sectors(first, count, block.data())) return 0;
        for (uint32_t j = 0; j < count; ++j) {
            uint64_t print = sector_print(block.data() + static_cast<size_t>(j) * SECTOR_SIZE);
            if (!check) {
                prints[i + j] = print;
            } else if (prints[i + j] != print) {
                con_print("\nSector %lu has changed on the disk since it was read. Nothing written.\nPress any key",
                          static_cast<unsigned long>(first + j));
                read_whole_key();
                return 0;
            }
        }
    }
    return 1;
}

// Copy fat_copy over FAT 1 for a FAT read through the cache, a block at a time: each sector of
// FAT 1 that differs from the copy's is written. 0 after the disk error report of a failed
// transfer.
static int16_t copy_fat_by_blocks(uint32_t fat_copy)
{
    constexpr uint32_t BLOCK = 128;
    std::vector<uint8_t> from(static_cast<size_t>(BLOCK) * SECTOR_SIZE), to(from.size());
    for (uint32_t i = 0; i < volume.sectors_per_fat; i += BLOCK) {
        uint32_t count = volume.sectors_per_fat - i < BLOCK ? volume.sectors_per_fat - i : BLOCK;
        uint32_t target = fat_copy_sector(1) + i;
        if (!read_fat_sectors(fat_copy_sector(fat_copy) + i, count, from.data()) ||
            !read_fat_sectors(target, count, to.data()))
            return 0;
        for (uint32_t j = 0; j < count; ++j) {
            const uint8_t* sector = from.data() + static_cast<size_t>(j) * SECTOR_SIZE;
            if (std::memcmp(sector, to.data() + static_cast<size_t>(j) * SECTOR_SIZE, SECTOR_SIZE) == 0) continue;
            last_error = abs_write(volume.drive, 1, target + j, sector);
            if (last_error) {
                show_disk_error(target + j);
                return 0;
            }
        }
    }
    return 1;
}

// Whether writing the directory sector with a corrected length changes only bytes 28-31 of
// the entry on the disk: the buffer holds the sector as it was read, unedited (and the disk
// still holds that, which the caller has checked), the entry is in it, and it is no
// long-name slot (whose bytes 28-31 are characters of the name). The owner map reads no
// length, so it stays as it is across that write.
static bool only_length_written()
{
    return sector_buf_read_valid && sector_buf_read_from == cur_sector && read_count == 1 && entry_ptr >= sector_buf &&
           entry_ptr + 32 <= sector_buf + SECTOR_SIZE && entry_ptr[11] != ATTR_LONG_NAME &&
           std::memcmp(sector_buf, sector_buf_as_read, SECTOR_SIZE) == 0;
}

// The FILE REPORT summary: the chain against the directory length, and the repair offers.
// fat_copy is the copy in fat_table. 0 when writing FAT 1 failed (the error has been
// reported), 1 otherwise.
static int16_t report_chain_summary(bool switched, uint32_t fat_copy)
{
    print_run_end(chain_cluster, false);
    uint32_t cluster_bytes = static_cast<uint32_t>(volume.sectors_per_cluster) * SECTOR_SIZE;
    uint64_t chain_bytes = static_cast<uint64_t>(chain_length) * cluster_bytes;
    con_print("Total Clusters %lu = %lu Bytes\n", static_cast<unsigned long>(chain_length),
              static_cast<unsigned long>(chain_bytes));
    con_print("File length from Directory = %lu Bytes\n", static_cast<unsigned long>(file_size));
    print_cross_links();

    if (file_size <= chain_bytes && chain_bytes - file_size < cluster_bytes) {
        con_print("Spare Bytes in Last Cluster %lu\n", static_cast<unsigned long>(chain_bytes - file_size));
        con_print("File appears intact\n");
        if (!switched || volume.fat_count <= 1) return 1;
        set_attribute(attr_warning);
        con_print("File Allocation Table 1 Corrupted. File Allocation Table 2 Appears OK\n");
        set_attribute(attr_normal);
        if (writes_refused_fixed_disk()) return 1;  // a fixed disk is never written
        // A FAT not held whole is copied a block at a time, each sector of both copies
        // fingerprinted now and checked again after the answer.
        bool by_blocks = fat_through_cache();
        if (by_blocks && (!print_fat_copy(1, fat1_prints, false) || !print_fat_copy(fat_copy, copy_prints, false)))
            return 1;
        con_print("Copy File Allocation Table 2 to File Allocation Table 1 (y or n)\n");
        if (read_answer() != 'Y') return 1;
        if (by_blocks) {
            if (!print_fat_copy(1, fat1_prints, true) || !print_fat_copy(fat_copy, copy_prints, true)) return 1;
            journal_set_operation("FAT COPY");
            return copy_fat_by_blocks(fat_copy);
        }
        // The copy the walk ended on goes over FAT 1, as many sectors as were loaded.
        uint32_t count = volume.sectors_per_fat;
        if (static_cast<uint64_t>(count) * SECTOR_SIZE > fat_table_size) count = fat_table_size / SECTOR_SIZE;
        // Both copies must still be on the disk as the walk read them: FAT 1, which is
        // overwritten, and the copy that replaces it.
        if (fat1_as_read.size() < static_cast<uint64_t>(count) * SECTOR_SIZE) return 1;
        if (!sectors_unchanged(volume.reserved_sectors, count, fat1_as_read.data())) return 1;
        if (!sectors_unchanged(fat_copy_sector(fat_copy), count, fat_table)) return 1;
        journal_set_operation("FAT COPY");
        last_error = abs_write(volume.drive, count, volume.reserved_sectors, fat_table);
        if (last_error) {
            show_disk_error(volume.reserved_sectors);
            return 0;
        }
        return 1;
    }

    set_attribute(attr_alert);
    if (chain_bytes < file_size) {
        con_print("Premature End of Cluster Chain File Truncated\n");
        return 1;
    }
    con_print("Clusters Not Correct File Corrupted\n");
    set_attribute(attr_normal);
    // A length is 32 bits: a chain of 4 GiB or more cannot be given as one.
    if (writes_refused_fixed_disk() || chain_bytes > 0xFFFFFFFFu) return 1;
    con_print("Correct File Length in Directory to agree with No of Clusters (y or n)\n");
    if (read_answer() != 'Y') return 1;
    // The directory sector must still be on the disk as the walk read it.
    if (!sector_buf_unchanged_on_disk()) return 1;
    bool length_only = only_length_written();
    uint32_t calls = drive_write_calls(volume.drive);
    file_size = static_cast<uint32_t>(chain_bytes);
    con_print("File length corrected to %lu\n", static_cast<unsigned long>(chain_bytes));
    entry_ptr[28] = static_cast<uint8_t>(chain_bytes);
    entry_ptr[29] = static_cast<uint8_t>(chain_bytes >> 8);
    entry_ptr[30] = static_cast<uint8_t>(chain_bytes >> 16);
    entry_ptr[31] = static_cast<uint8_t>(chain_bytes >> 24);
    journal_set_operation("FILE LENGTH");
    write_sector(0);  // a failed write is reported there; the corrected length stays
    if (length_only) owner_map_keep_across_writes(calls);
    return 1;
}

uint32_t trace_chain(int16_t mode)
{
    chain_length = 0;
    cluster = entry_start_cluster(entry_ptr);
    if (cluster == 0) return 0;
    if (mode == MODE_UNDELETE || mode == MODE_FILE_START) return 1;
    chain_length = 1;

    FatMarks marks = fat_marks();
    uint32_t fat_copy = 1;
    bool switched = false;
    fat1_as_read.clear();
    int16_t line_count = 1;

    if (mode == MODE_FILE_REPORT) print_chain_heading();
    chain_cluster = cluster;
    uint32_t start_sector = cluster_to_sector(cluster);
    forget_passed_clusters();
    mark_cluster_passed(cluster);

    // A FAT read through the cache stays so, and holds as many entries, whichever copy the
    // walk goes on in.
    bool through_cache = fat_through_cache();
    uint32_t entries = through_cache ? walk_entries() : 0;
    uint32_t c = cluster;
    while (c > 1 && c < marks.bad) {
        uint32_t v = mode == MODE_DISK_REPORT ? take_fat_entry(c, marks.end_mark) : fat_entry(c);
        if (v >= marks.end_of_chain) break;
        // Coming back to a cluster already passed: a loop, which the marks of the disk
        // report's walk end like an end-of-chain mark, and any other walk treats as damage.
        bool loops = v >= 2 && cluster_passed(v);
        if (loops && mode == MODE_DISK_REPORT) break;
        bool outside = through_cache && v >= entries;
        if (v < 2 || loops || outside) {
            if (mode == MODE_DISK_REPORT) return 0;
            if (fat_copy >= volume.fat_count) {
                cur_sector = start_sector;
                buffered_sector = ~cur_sector;
                return 0;
            }
            switched = true;
            if (mode == MODE_FILE_REPORT) print_damage(fat_copy, c);
            if (mode == MODE_FILE_REPORT && fat_copy == 1) fat1_as_read.assign(fat_table, fat_table + fat_table_size);
            if (!load_fat_copy(fat_copy + 1)) return 0;
            ++fat_copy;
            continue;  // the same cluster, in the next copy
        }
        mark_cluster_passed(v);
        ++chain_cluster;
        ++chain_length;
        if (mode == MODE_FILE_REPORT && v != chain_cluster) {
            line_count = static_cast<int16_t>(line_count + print_run_end(chain_cluster - 1, true));
            con_print("Cluster %lu @ L. Sector No %lu ", static_cast<unsigned long>(v),
                      static_cast<unsigned long>(cluster_to_sector(v)));
            ++line_count;
        }
        chain_cluster = v;
        if (line_count >= 23 && mode != MODE_DISK_REPORT) {
            if (mode == MODE_FILE_REPORT) {
                con_print("\nPress any key to continue ");
                cursor_place();
                read_whole_key();
                cursor_move(0, 0);
                clear_to_eos();
            }
            line_count = 0;
        }
        c = v;
    }

    if (mode == MODE_FILE_REPORT && !report_chain_summary(switched, fat_copy)) return 0;
    buffered_sector = ~start_sector;
    cur_sector = start_sector;
    return chain_length * volume.sectors_per_cluster * 16;
}
