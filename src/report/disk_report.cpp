// The disk report: the system-area report again, a walk of the whole directory tree that
// lists every directory and file, the bad clusters of a fresh FAT 1, the table of totals with
// the lost clusters as the owner map counts them, and then what the owner map found wrong:
// cross-links, loops, chains that leave the volume or run into free or bad clusters, FAT
// copies that differ, and the marks of FAT 1 and the boot sector.
#include "report/report.h"

#include <cstdio>
#include <cstring>

#include "files/files.h"
#include "platform/console.h"
#include "platform/progress.h"
#include "platform/services.h"
#include "volume/fat.h"
#include "volume/owner_map.h"
#include "volume/volume.h"

namespace {

// Stands in sel_name during the walk: pound and dollar signs that no entry's name holds,
// so the walk compares every entry, finds nothing and covers the whole tree. Eight name
// characters and the terminator: sel_name holds no more, and the search name takes only
// the first eight.
const char no_match_name[sizeof sel_name] = {'\x9C', '$', '\x9C', '$', '\x9C', '$', '\x9C', '$', 0};

// Fault lines shown before the list stops for a key.
constexpr uint16_t FAULTS_A_PAGE = 20;
uint16_t fault_lines;

const char* plural(unsigned long n, const char* one, const char* many) { return n == 1 ? one : many; }

// One line of the list in attr_alert, cut with "..." at column 79; after every page of
// lines, a pause in the table's attribute. False when the user ends the list there with Esc.
bool print_fault(const char* text, uint8_t table_attr)
{
    if (fault_lines > 0 && fault_lines % FAULTS_A_PAGE == 0) {
        set_attribute(table_attr);
        con_print("\nPress any key for more. Esc to end the list");
        if (read_whole_key() == 0x1B) return false;
    }
    char line[SCREEN_COLS];
    size_t length = std::strlen(text);
    if (length < sizeof line) {
        std::memcpy(line, text, length + 1);
    } else {
        std::memcpy(line, text, sizeof line - 4);
        std::memcpy(line + sizeof line - 4, "...", 4);
    }
    set_attribute(attr_alert);
    con_print("\n%s", line);
    ++fault_lines;
    return true;
}

// The text of one fault of the owner map into out.
void describe_fault(const MapFault& f, char* out, size_t size)
{
    // The chain the fault is of (a cross-link names the chains of its run instead).
    char name[200];
    name[0] = 0;
    bool of_chain = f.owner != NO_OWNER && f.kind != FAULT_SHARED;
    if (of_chain && f.owner == owner_map.root_owner)
        std::snprintf(name, sizeof name, "the root directory");
    else if (of_chain)
        owner_name(f.owner, true, name, sizeof name);
    unsigned long at = f.at, value = f.value, first = f.first;
    bool fat32 = volume.fat_type == 32;
    switch (f.kind) {
    case FAULT_SHARED: {
        const SharedRun& run = owner_map.shared_runs[f.value];
        int n = std::snprintf(out, size, "Cross-linked: %lu %s from %lu shared by ", (unsigned long)run.cluster_count,
                              plural(run.cluster_count, "cluster", "clusters"), (unsigned long)run.first_cluster);
        for (size_t i = 0; i < run.owners.size() && n > 0 && static_cast<size_t>(n) + 1 < size; ++i) {
            owner_name(run.owners[i], true, name, sizeof name);
            n += std::snprintf(out + n, size - n, "%s%s", i ? ", " : "", name);
        }
        break;
    }
    case FAULT_LOOP:
        std::snprintf(out, size, "Chain of %s loops: cluster %lu leads back to %lu", name, at, value);
        break;
    case FAULT_PAST_VOLUME:
        if (at == 0)
            std::snprintf(out, size, "Chain of %s starts past the volume, at cluster %lu", name, value);
        else
            std::snprintf(out, size, "Chain of %s runs past the volume: cluster %lu leads to %lu", name, at, value);
        break;
    case FAULT_INTO_FREE:
        if (f.at == owner_map.owners[f.owner].first_cluster)
            std::snprintf(out, size, "Chain of %s starts at free cluster %lu", name, at);
        else
            std::snprintf(out, size, "Chain of %s runs into free cluster %lu", name, at);
        break;
    case FAULT_INTO_BAD: std::snprintf(out, size, "Chain of %s runs into bad cluster %lu", name, at); break;
    case FAULT_RESERVED_VALUE:
        std::snprintf(out, size, "Chain of %s ends in reserved value %lXh at cluster %lu", name, value, at);
        break;
    case FAULT_COPY_DIFFERS:
        std::snprintf(out, size, "FAT %lu differs from FAT 1 in %lu %s, first at cluster %lu", at, value,
                      plural(value, "entry", "entries"), first);
        break;
    case FAULT_COPY_UNREADABLE: std::snprintf(out, size, "FAT %lu cannot be read", at); break;
    case FAULT_MEDIA:
        std::snprintf(out, size, "FAT 1 entry 0 is %lXh, not %lXh as media byte %02Xh gives", value, first,
                      static_cast<unsigned>(volume.media_byte));
        break;
    // FAT32 keeps the two flags at bits 27 and 26 of entry 1, the dirty flag at byte 65.
    case FAULT_NOT_CLEAN:
        std::snprintf(out, size, "FAT 1 entry 1 bit %d clear: the volume was not cleanly unmounted", fat32 ? 27 : 15);
        break;
    case FAULT_HARD_ERROR:
        std::snprintf(out, size, "FAT 1 entry 1 bit %d clear: a hard error was met", fat32 ? 26 : 14);
        break;
    case FAULT_DIRTY:
        std::snprintf(out, size, "Boot sector byte %d bit 0 set: the volume is marked dirty", fat32 ? 65 : 37);
        break;
    case FAULT_UNREADABLE:
        if (f.owner == NO_OWNER)
            std::snprintf(out, size, "Root directory sector %lu cannot be read", at);
        else
            std::snprintf(out, size, "Directory %s: sector %lu cannot be read", name, at);
        break;
    case FAULT_ENTRIES_SKIPPED:
        std::snprintf(out, size, "%lu directory %s not examined: too many chains", value,
                      plural(value, "entry", "entries"));
        break;
    default: out[0] = 0; break;
    }
}

// What the owner map found wrong, a line each, after the totals (printed in table_attr);
// one line in that attribute when nothing.
void print_faults(bool mapped, uint8_t table_attr)
{
    fault_lines = 0;
    char text[512];
    if (!mapped) {
        print_fault("FAT 1 cannot be read: the clusters were not checked", table_attr);
        return;
    }
    if (owner_map.lost_clusters) {
        // The files of a directory sector that cannot be read are not reached, so their
        // clusters count as lost: the line says so rather than call them lost outright.
        bool unread_directory = false;
        for (const MapFault& f : owner_map.faults) unread_directory |= f.kind == FAULT_UNREADABLE;
        std::snprintf(text, sizeof text, "%lu lost %s in %lu %s%s", (unsigned long)owner_map.lost_clusters,
                      plural(owner_map.lost_clusters, "cluster", "clusters"), (unsigned long)owner_map.lost_chains,
                      plural(owner_map.lost_chains, "chain", "chains"),
                      unread_directory ? ", or held by a directory that cannot be read" : "");
        if (!print_fault(text, table_attr)) return;
    }
    for (const MapFault& f : owner_map.faults) {
        describe_fault(f, text, sizeof text);
        if (!print_fault(text, table_attr)) return;
    }
    if (fault_lines == 0) {
        set_attribute(table_attr);
        con_print("\nNothing wrong found in the FATs and the directory tree");
    }
}

}  // namespace

void disk_report()
{
    set_attribute(attr_heading);
    cursor_move(0, 0);
    clear_to_eos();
    con_print("\n\n              DISK REPORT\n\n");
    read_volume();
    bytes_free = disk_free_bytes(0);
    cursor_move(0, 0);
    clear_to_eos();

    // The walk in mode 3 under the no-match name; the selection comes back afterwards.
    char saved_name[sizeof sel_name];
    std::memcpy(saved_name, sel_name, sizeof sel_name);
    std::memcpy(sel_name, no_match_name, sizeof sel_name);
    progress_begin("Clusters walked", attr_alt);
    find_file(MODE_DISK_REPORT);
    bool walked = progress_end() != 0;
    // A FAT32 root is a cluster chain: counted with the system area, as the root of FAT12
    // and FAT16 is.
    uint64_t root_chain_bytes =
        static_cast<uint64_t>(root_directory_clusters()) * volume.sectors_per_cluster * SECTOR_SIZE;
    // Lost: allocated clusters that no chain of the tree reaches, every cluster of such a
    // chain, bad clusters not among them.
    bool mapped = walked && owner_map_ready();
    std::memcpy(sel_name, saved_name, sizeof sel_name);
    // Esc typed during the walk or the owner map's build stops the report: the totals of a
    // tree walked in part would be wrong, so none are given, and FAT 1 comes back unmarked.
    if (!walked || owner_map.stopped) {
        load_fat_copy(1);
        set_attribute(attr_alt);
        con_print("\nDisk Report stopped. Press any key");
        set_attribute(attr_normal);
        read_whole_key();
        return;
    }
    lost_clusters = mapped ? owner_map.lost_clusters : 0;
    count_bad_clusters();

    con_print("\nPress any key to continue\n");
    read_whole_key();

    uint64_t system_bytes = static_cast<uint64_t>(first_data_sector()) * SECTOR_SIZE + root_chain_bytes;
    con_print("\n\n           DISK CONTENTS REPORT\n");
    con_print("\nNo of Bad Sectors %lu", (unsigned long)bad_sectors);
    con_print("\nNo of Bad Clusters %lu", (unsigned long)bad_clusters);
    con_print("\nNo of Lost Clusters %lu", (unsigned long)lost_clusters);
    con_print("\nNo of Sub Directories %lu", (unsigned long)subdir_count);
    con_print("\nNo of Files Allocated Disk Space %lu", (unsigned long)files_with_space);
    con_print("\nNo of Files Not Allocated Disk Space %lu", (unsigned long)files_without_space);
    con_print("\nNo of Deleted Files %lu", (unsigned long)deleted_files);
    con_print("\nNo of Bytes Used By System Area %lu", (unsigned long)system_bytes);
    con_print("\nNo of Bytes Used By Sub Directories %lu", (unsigned long)bytes_in_subdirs);
    con_print("\nNo of bytes Used by Bad Clusters %lu", (unsigned long)bytes_in_bad);
    con_print("\nNo of Bytes Used By Files %lu", (unsigned long)bytes_in_files);
    con_print("\nNo of Bytes Free %li", (long)bytes_free);
    uint8_t table_attr = current_attribute();
    print_faults(mapped, table_attr);
    set_attribute(table_attr);
    con_print("\nPress any key to continue");
    read_whole_key();
}
