// Undelete of the selected file: the deleted entry found by the lookup gets its first letter
// back, and the clusters its length needs, which must be free and consecutive from its start
// cluster, are linked into a chain in FAT 1 and FAT 2, each copy as read from the disk. The
// writes go directory sector, FAT 1, FAT 2, and stop at the first failure, so nothing is
// half-restored silently; none is made when a sector to be overwritten has changed on the
// disk since the questions were asked.
#include <cstdint>
#include <cstring>
#include <vector>

#include "files/dir_entry.h"
#include "files/files.h"
#include "platform/console.h"
#include "platform/services.h"
#include "recovery/recovery.h"
#include "state/globals.h"
#include "volume/fat.h"
#include "volume/volume.h"

uint32_t undelete_clusters_needed(uint32_t size)
{
    uint32_t spc = volume.sectors_per_cluster ? volume.sectors_per_cluster : 1;
    uint32_t cluster_bytes = spc * SECTOR_SIZE;
    return size / cluster_bytes + (size % cluster_bytes != 0 ? 1 : 0);
}

int16_t undelete_run_free(const uint8_t* table, uint32_t size, uint32_t start, uint32_t count)
{
    uint64_t highest = static_cast<uint64_t>(total_clusters()) + 1;
    uint32_t entries = fat_entries_in(size);
    for (uint64_t c = start; c < static_cast<uint64_t>(start) + count; ++c) {
        if (c < 2 || c > highest) return 0;
        if (c >= entries) return 0;  // entry not wholly inside the table
        if (fat_entry_in(table, size, static_cast<uint32_t>(c)) != 0) return 0;
    }
    return 1;
}

// The OR packing into a table of size bytes, by the volume's FAT type; an entry not wholly
// inside is not stored.
static void or_entry_into(uint8_t* table, uint32_t size, uint32_t n, uint32_t value)
{
    if (volume.fat_type == 16) {
        uint64_t o = 2ull * n;
        if (!table || o + 1 >= size) return;
        table[o] |= static_cast<uint8_t>(value);
        table[o + 1] |= static_cast<uint8_t>(value >> 8);
        return;
    }
    uint64_t o = (3ull * n) / 2;
    if (!table || o + 1 >= size) return;
    if (n & 1) {
        table[o] |= static_cast<uint8_t>((value * 16) & 0xFF);  // low 4 bits into the high nibble
        table[o + 1] |= static_cast<uint8_t>(value >> 4);
    } else {
        table[o] |= static_cast<uint8_t>(value & 0xFF);
        table[o + 1] |= static_cast<uint8_t>(value >> 8);        // bits 8-11 into the low nibble
    }
}

void fat_or_entry(uint32_t n, uint32_t value) { or_entry_into(fat_table, fat_table_size, n, value); }

// Links the run start .. start + count - 1 into one chain in table, the last end-of-chain.
static void link_run(uint8_t* table, uint32_t size, uint32_t start, uint32_t count)
{
    uint32_t last = start + count - 1;
    for (uint32_t c = start; c != last; ++c) or_entry_into(table, size, c, c + 1);
    or_entry_into(table, size, last, fat_marks().end_mark);
}

static void clear_from_row(int16_t row)
{
    cursor_move(row, 0);
    clear_to_eos();
}

// A first character that leaves a usable entry: not 00h (end of the directory), not E5h
// (still deleted), not 2Eh (taken for "." and ".."), not a blank or a control code.
static bool usable_first_letter(uint8_t c)
{
    return c > 0x20 && c != 0x7F && c != 0x2E && c != 0xE5;
}

// Reads keys at (row, 33) until one makes a usable first letter; returns it upper-cased.
static uint8_t read_first_letter(int16_t row)
{
    for (;;) {
        cursor_move(row, 33);
        cursor_place();
        // An extended key comes back as 0, which is no letter either.
        uint8_t letter = static_cast<uint8_t>(read_answer());
        if (usable_first_letter(letter)) return letter;
    }
}

// The 11 name and extension bytes of the selection, as they stand in its entry.
static void selected_entry_name(uint8_t name11[11])
{
    std::memset(name11, ' ', 11);
    for (int i = 0; i < 8 && sel_name[i]; ++i) name11[i] = static_cast<uint8_t>(sel_name[i]);
    for (int i = 0; i < 3 && sel_ext[0] && sel_ext[1 + i]; ++i) name11[8 + i] = static_cast<uint8_t>(sel_ext[1 + i]);
}

// For an entry without clusters the lookup may have run the end-of-file finder, which moves
// cur_sector and reloads sector_buf. 1 when sector_buf still holds cur_sector as it is on the
// disk and the entry at entry_ptr is the selected one; 0 when not; -1 when the sector could
// not be read (the disk error report has been shown).
static int16_t entry_sector_held()
{
    uintptr_t offset = reinterpret_cast<uintptr_t>(entry_ptr) - reinterpret_cast<uintptr_t>(sector_buf);
    if (!entry_ptr || offset > SECTOR_SIZE - 32 || offset % 32 != 0) return 0;
    uint8_t name11[11];
    selected_entry_name(name11);
    if (std::memcmp(entry_ptr, name11, 11) != 0) return 0;
    uint8_t on_disk[SECTOR_SIZE];
    if (!read_sector(cur_sector, on_disk)) return -1;
    return std::memcmp(on_disk, sector_buf, SECTOR_SIZE) == 0 ? 1 : 0;
}

// One FAT copy that undelete writes (FAT 1, and FAT 2 when there is one): as read from the
// disk just before the questions, and with the run linked into its own entries. Only the
// sectors where the two differ are written, so no copy is ever written over another and
// every difference between the copies outside the run is kept.
struct UndeleteCopy {
    uint32_t first_sector;
    std::vector<uint8_t> as_read;
    std::vector<uint8_t> linked;
    bool run_free;
};

// The copies of one undelete. Kept here, not on the stack: a key script that runs out at a
// question ends the run from inside undelete.
static UndeleteCopy copies[2];

// Reads FAT copy k whole from the disk and tests the run in it. 0 after the disk error
// report of a failed read.
static int16_t read_undelete_copy(UndeleteCopy* copy, uint32_t k, uint32_t start, uint32_t count)
{
    copy->first_sector = fat_copy_sector(k);
    copy->as_read.assign(static_cast<size_t>(volume.sectors_per_fat) * SECTOR_SIZE, 0);
    last_error = abs_read(volume.drive, volume.sectors_per_fat, copy->first_sector, copy->as_read.data());
    if (last_error != 0) {
        show_disk_error(copy->first_sector);
        return 0;
    }
    copy->run_free = undelete_run_free(copy->as_read.data(), static_cast<uint32_t>(copy->as_read.size()), start, count);
    copy->linked = copy->as_read;
    return 1;
}

// Whether sector i of the copy changes when the run is linked into it.
static bool copy_sector_changes(const UndeleteCopy& copy, uint32_t i)
{
    return std::memcmp(copy.as_read.data() + i * SECTOR_SIZE, copy.linked.data() + i * SECTOR_SIZE, SECTOR_SIZE) != 0;
}

// 1 when every sector the copy's write would overwrite is still on the disk as it was read;
// 0 after the message that names the one that has changed.
static int16_t copy_unchanged_on_disk(const UndeleteCopy& copy)
{
    for (uint32_t i = 0; i < volume.sectors_per_fat; ++i) {
        if (!copy_sector_changes(copy, i)) continue;
        uint32_t sector = copy.first_sector + i;
        if (!sectors_unchanged(sector, 1, copy.as_read.data() + i * SECTOR_SIZE)) return 0;
    }
    return 1;
}

// Writes the sectors of the copy that the run changed, one transfer each; 0 after the disk
// error report of a failed write.
static int16_t write_copy_changes(const UndeleteCopy& copy)
{
    for (uint32_t i = 0; i < volume.sectors_per_fat; ++i) {
        if (!copy_sector_changes(copy, i)) continue;
        uint32_t sector = copy.first_sector + i;
        last_error = abs_write(volume.drive, read_count, sector, copy.linked.data() + i * SECTOR_SIZE);
        if (last_error != 0) {
            show_disk_error(sector);
            return 0;
        }
    }
    return 1;
}

// The steps of FILE UNDEL, from the refusals to the closing message.
static void undelete_selected()
{
    if (writes_refused_fixed_disk()) {
        clear_from_row(19);
        con_print("\nFile Undelete on Fixed Disk not supported in this version. Press any key");
        read_whole_key();
        return;
    }
    if (std::strcmp(sel_name, "NO FILE") == 0) {
        clear_from_row(19);
        con_print("\nNo File to Undelete. Press any key");
        read_whole_key();
        return;
    }
    if (static_cast<uint8_t>(sel_name[0]) != 0xE5) {
        clear_from_row(19);
        con_print("\nFile %s%s has not been deleted. Press any key", sel_name, sel_ext);
        read_whole_key();
        return;
    }
    if (!find_file(MODE_UNDELETE)) {
        clear_from_row(23);
        con_print("Cluster indicated by directory entry is not the start of a File\nPress any key");
        read_whole_key();
        return;
    }

    uint32_t start_cluster = cluster;
    uint32_t clusters_needed = undelete_clusters_needed(file_size);  // never wrapped to 16 bits

    set_attribute(attr_heading);
    clear_from_row(0);
    con_print("File %s%s Starts at Cluster %lu\n", sel_name, sel_ext, static_cast<unsigned long>(start_cluster));
    con_print("File Length from Directory %lu Bytes = %lu Clusters", static_cast<unsigned long>(file_size),
              static_cast<unsigned long>(clusters_needed));

    // The free test is made in each copy as it stands on the disk, never in fat_table,
    // which the lookup's walk may have left holding a later copy. FAT 1 must show the run
    // free; FAT 2 is written too only when it shows it free as well, or when asked.
    uint16_t copy_count = 0;
    if (clusters_needed > 0) {
        copy_count = volume.fat_count > 1 ? 2 : 1;
        bool whole = fat_table && fat_table_size >= static_cast<uint64_t>(volume.sectors_per_fat) * SECTOR_SIZE;
        for (uint32_t k = 1; whole && k <= copy_count; ++k)
            if (!read_undelete_copy(&copies[k - 1], k, start_cluster, clusters_needed)) return;
        if (!whole || !copies[0].run_free) {
            con_print("\nInsufficient Contiguous Clusters for Automatic Undelete. Press any key");
            read_whole_key();
            return;
        }
        if (copy_count == 2 && !copies[1].run_free) {
            con_print("\nFAT 2 does not show these clusters free. Update FAT 1 only (y or n)");
            if (read_answer() != 'Y') return;
            copy_count = 1;
        }
    } else {
        // No cluster to test or link: only the first letter is restored, and only into the
        // very sector that holds the entry.
        int16_t held = entry_sector_held();
        if (held < 0) return;
        if (held == 0) {
            con_print("\nDirectory sector no longer in buffer. Nothing written. Press any key");
            read_whole_key();
            return;
        }
    }

    con_print("\nFile may be Undeleted. Continue (y or n) ");
    if (read_answer() != 'Y') return;

    sel_name[0] = ' ';
    con_print("\nEnter first letter for file name %s", sel_name);
    int16_t row = cursor_row();
    cursor_show();
    uint8_t letter = read_first_letter(row);
    entry_ptr[0] = letter;
    sel_name[0] = static_cast<char>(letter);
    cursor_move(row, 33);
    put_char(letter);
    cursor_hide();

    // Nothing is written when another program has changed a sector to be overwritten since
    // it was read: the FAT sectors are compared here, the directory sector by write_sector.
    for (uint16_t k = 0; k < copy_count; ++k)
        link_run(copies[k].linked.data(), static_cast<uint32_t>(copies[k].linked.size()), start_cluster,
                 clusters_needed);
    bool unchanged = true;
    for (uint16_t k = 0; unchanged && k < copy_count; ++k) unchanged = copy_unchanged_on_disk(copies[k]);
    // The directory sector first: if it cannot be written, no FAT copy is touched.
    if (!unchanged || !write_sector(0)) {
        if (last_error == 0) {
            // Refused, nothing written: the file stays deleted, as the disk shows it.
            entry_ptr[0] = ENTRY_DELETED;
            sel_name[0] = static_cast<char>(ENTRY_DELETED);
        }
        return;
    }

    if (copy_count > 0) {
        con_print("\nUpdating File Allocation Table");
        for (uint16_t k = 0; k < copy_count; ++k)
            if (!write_copy_changes(copies[k])) return;
        // fat_table holds FAT 1 as it now stands on the disk.
        std::memcpy(fat_table, copies[0].linked.data(), copies[0].linked.size());
    }

    if (copy_count == 1 && volume.fat_count > 1)
        con_print("\nFile %s%s Undeleted (FAT 1 only updated). Press any Key", sel_name, sel_ext);
    else
        con_print("\nFile %s%s Undeleted. Press any Key", sel_name, sel_ext);
    read_whole_key();
}

void undelete_file()
{
    undelete_selected();
    // The FAT copies read for this undelete are not kept for the next.
    for (UndeleteCopy& copy : copies) {
        std::vector<uint8_t>().swap(copy.as_read);
        std::vector<uint8_t>().swap(copy.linked);
    }
}
