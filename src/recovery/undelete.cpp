// Undelete of the selected file: the deleted entry found by the lookup gets its first letter
// back, and the clusters its length needs, which must be free and consecutive from its start
// cluster, are linked into a chain in FAT 1 and FAT 2, each copy as read from the disk. When
// deleted long-name slots stand before the entry, their checksum gives the first letter, which
// is offered, and with it the slots get their sequence numbers back. The writes go directory
// sector, the sector before it (slots that begin there), FAT 1, FAT 2, and stop at the first
// failure, so nothing is half-restored silently; none is made when a sector to be overwritten
// has changed on the disk since the questions were asked.
#include <cstdint>
#include <cstring>
#include <vector>

#include "drives/journal.h"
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

// The run's test in a window onto a FAT copy: size bytes of it from byte base on.
static int16_t run_free_in_window(const uint8_t* window, uint32_t size, uint64_t base, uint32_t start, uint32_t count)
{
    uint64_t highest = static_cast<uint64_t>(total_clusters()) + 1;
    for (uint64_t c = start; c < static_cast<uint64_t>(start) + count; ++c) {
        if (c < 2 || c > highest) return 0;
        uint32_t n = static_cast<uint32_t>(c);
        if (!fat_entry_inside(base, size, n)) return 0;  // entry not wholly inside the copy
        if (fat_window_entry(window, size, base, n) != 0) return 0;
    }
    return 1;
}

int16_t undelete_run_free(const uint8_t* table, uint32_t size, uint32_t start, uint32_t count)
{
    return run_free_in_window(table, size, 0, start, count);
}

// The OR packing into a window onto a FAT copy (size bytes of it from byte base on), by the
// volume's FAT type; an entry not wholly inside is not stored.
static void or_entry_into(uint8_t* window, uint32_t size, uint64_t base, uint32_t n, uint32_t value)
{
    if (!window || !fat_entry_inside(base, size, n)) return;
    uint8_t* e = window + (fat_entry_offset(n) - base);
    if (volume.fat_type == 32) {
        // 28 bits: the top four of the entry's last byte stay as they are.
        e[0] |= static_cast<uint8_t>(value);
        e[1] |= static_cast<uint8_t>(value >> 8);
        e[2] |= static_cast<uint8_t>(value >> 16);
        e[3] |= static_cast<uint8_t>((value >> 24) & 0x0F);
    } else if (volume.fat_type == 16) {
        e[0] |= static_cast<uint8_t>(value);
        e[1] |= static_cast<uint8_t>(value >> 8);
    } else if (n & 1) {
        e[0] |= static_cast<uint8_t>((value * 16) & 0xFF);  // low 4 bits into the high nibble
        e[1] |= static_cast<uint8_t>(value >> 4);
    } else {
        e[0] |= static_cast<uint8_t>(value & 0xFF);
        e[1] |= static_cast<uint8_t>(value >> 8);  // bits 8-11 into the low nibble
    }
}

void fat_or_entry(uint32_t n, uint32_t value) { or_entry_into(fat_table, fat_table_size, 0, n, value); }

// Links the run start .. start + count - 1 into one chain in the window, the last
// end-of-chain.
static void link_run(uint8_t* window, uint32_t size, uint64_t base, uint32_t start, uint32_t count)
{
    uint32_t last = start + count - 1;
    for (uint32_t c = start; c != last; ++c) or_entry_into(window, size, base, c, c + 1);
    or_entry_into(window, size, base, last, fat_marks().end_mark);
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
// Enter takes the offered letter, when there is one (0: none).
static uint8_t read_first_letter(int16_t row, uint8_t offered)
{
    for (;;) {
        cursor_move(row, 33);
        cursor_place();
        // An extended key comes back as 0, which is no letter either.
        uint8_t letter = static_cast<uint8_t>(read_answer());
        if (letter == 0x0D && offered != 0) return offered;
        if (usable_first_letter(letter)) return letter;
    }
}

// The long name of the entry being undeleted: its slots with the first byte each gets back,
// and the directory sector before the entry's (the walk's copy) for slots that begin there.
struct LongNameRestoreWork {
    const LongName* name = nullptr;  // null: the entry has no deleted long name
    LongNameRestore slots[LFN_MAX_SLOTS];
    uint8_t slot_count = 0;
    bool in_previous_sector = false;  // the farthest slots lie in the sector before
    uint8_t previous[SECTOR_SIZE];    // that sector with the slots restored
};
static LongNameRestoreWork restore_work;

// The bytes of a slot to be restored: in sector_buf, or in the copy of the sector before.
static uint8_t* restore_slot_bytes(const LongNameRestore& r)
{
    uint8_t* sector = r.sector == LFN_PREVIOUS_SECTOR ? restore_work.previous : sector_buf;
    return sector + 32 * r.slot;
}

// Whether every slot of the long name may get its sequence number back for the entry as it
// now stands (first letter in place): each is still a deleted long-name slot carrying the
// checksum of the entry's 11-byte name. A letter other than the one the checksum gave fails.
static bool long_name_slots_check()
{
    uint8_t sum = lfn_checksum(entry_ptr);
    for (uint8_t i = 0; i < restore_work.slot_count; ++i) {
        const uint8_t* slot = restore_slot_bytes(restore_work.slots[i]);
        if (slot[0] != ENTRY_DELETED || slot[11] != ATTR_LONG_NAME || slot[13] != sum) return false;
    }
    return true;
}

// Gives every slot its first byte back: n counted from the entry, 40h on the farthest.
static void restore_long_name_slots()
{
    for (uint8_t i = 0; i < restore_work.slot_count; ++i)
        restore_slot_bytes(restore_work.slots[i])[0] = restore_work.slots[i].sequence_byte;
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
    uint32_t first_sector;        // the disk sector of the window's first sector
    uint64_t base;                // the window's first byte in the copy (a sector's)
    std::vector<uint8_t> as_read;
    std::vector<uint8_t> linked;
    bool run_free;
};

// The copies of one undelete. Kept here, not on the stack: a key script that runs out at a
// question ends the run from inside undelete.
static UndeleteCopy copies[2];

// Reads the sectors of FAT copy k that hold the run's entries (no more: the FAT of a large
// volume is never read whole here) and tests the run in them. 0 after the disk error report
// of a failed read.
static int16_t read_undelete_copy(UndeleteCopy* copy, uint32_t k, uint32_t start, uint32_t count)
{
    uint64_t first = fat_entry_offset(start) / SECTOR_SIZE;
    uint64_t last = (fat_entry_offset(start + count - 1) + (volume.fat_type == 32 ? 3 : 1)) / SECTOR_SIZE;
    if (last >= volume.sectors_per_fat) last = volume.sectors_per_fat - 1;
    copy->as_read.clear();
    copy->linked.clear();
    copy->base = first * SECTOR_SIZE;
    copy->first_sector = fat_copy_sector(k) + static_cast<uint32_t>(first);
    copy->run_free = false;
    if (first > last) return 1;  // the run's entries lie past the copy
    uint32_t sectors = static_cast<uint32_t>(last - first + 1);
    copy->as_read.assign(static_cast<size_t>(sectors) * SECTOR_SIZE, 0);
    last_error = abs_read(volume.drive, sectors, copy->first_sector, copy->as_read.data());
    if (last_error != 0) {
        show_disk_error(copy->first_sector);
        return 0;
    }
    copy->run_free = run_free_in_window(copy->as_read.data(), static_cast<uint32_t>(copy->as_read.size()),
                                        copy->base, start, count);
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
    for (uint32_t i = 0; i < copy.as_read.size() / SECTOR_SIZE; ++i) {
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
    for (uint32_t i = 0; i < copy.as_read.size() / SECTOR_SIZE; ++i) {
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

// FAT32: the start cluster the undelete offers. Many systems clear the high word (bytes
// 20-21) of an entry they delete, and a high word that puts the cluster past the volume is
// no cluster at all: either way the low word's cluster is offered, and the line says why.
static uint32_t fat32_offered_start(uint32_t start)
{
    if (volume.fat_type != 32) return start;
    uint32_t low = entry_start_cluster_low(entry_ptr);
    if (entry_start_cluster_high(entry_ptr) == 0) {
        con_print("Start cluster's high word is 0: cluster %lu of the low word offered\n",
                  static_cast<unsigned long>(low));
        return low;
    }
    if (start > total_clusters() + 1) {
        con_print("Start cluster %lu past the volume: cluster %lu of the low word offered\n",
                  static_cast<unsigned long>(start), static_cast<unsigned long>(low));
        return low;
    }
    return start;
}

// FAT32: the FSInfo sector's free count made smaller by the run now linked, unless it says
// FFFFFFFFh (unknown) or the sector is no FSInfo sector (its signatures wrong). The count is
// never used by this program; the change keeps it true for the systems that do use it.
static void adjust_fsinfo_free_count(uint32_t linked)
{
    uint32_t fs = volume.fsinfo_sector;
    if (volume.fat_type != 32 || fs == 0 || fs >= volume.reserved_sectors) return;
    uint8_t info[SECTOR_SIZE];
    if (abs_read(volume.drive, read_count, fs, info) != 0) return;
    auto long_at = [&info](int at) {
        return static_cast<uint32_t>(info[at]) | static_cast<uint32_t>(info[at + 1]) << 8 |
               static_cast<uint32_t>(info[at + 2]) << 16 | static_cast<uint32_t>(info[at + 3]) << 24;
    };
    if (long_at(0) != 0x41615252 || long_at(484) != 0x61417272) return;
    uint32_t free_count = long_at(488);
    if (free_count == 0xFFFFFFFF) return;
    free_count = free_count > linked ? free_count - linked : 0;
    for (int k = 0; k < 4; ++k) info[488 + k] = static_cast<uint8_t>(free_count >> (8 * k));
    last_error = abs_write(volume.drive, read_count, fs, info);
    if (last_error != 0) show_disk_error(fs);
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
    set_attribute(attr_heading);
    clear_from_row(0);
    start_cluster = fat32_offered_start(start_cluster);
    uint32_t clusters_needed = undelete_clusters_needed(file_size);  // never wrapped to 16 bits
    // A deleted long name pairs with the entry only through a checksum that gives the first
    // letter; the sector before the entry's, when its slots begin there, is the walk's copy.
    restore_work.name = found_entry_long_name();
    restore_work.slot_count = restore_work.name ? lfn_restore_slots(restore_work.name, restore_work.slots) : 0;
    restore_work.in_previous_sector = restore_work.name && restore_work.name->first_sector == LFN_PREVIOUS_SECTOR;
    if (restore_work.in_previous_sector) std::memcpy(restore_work.previous, found_long_name.previous, SECTOR_SIZE);
    uint8_t offered = restore_work.name ? restore_work.name->first_letter : 0;

    con_print("File %s%s Starts at Cluster %lu\n", sel_name, sel_ext, static_cast<unsigned long>(start_cluster));
    con_print("File Length from Directory %lu Bytes = %lu Clusters", static_cast<unsigned long>(file_size),
              static_cast<unsigned long>(clusters_needed));
    if (restore_work.name) {
        con_print("\nLong Name ");
        print_cut_to_width(reinterpret_cast<const uint8_t*>(restore_work.name->cp437), restore_work.name->length,
                           static_cast<uint16_t>(SCREEN_COLS - cursor_col()));
    }

    // The free test is made in each copy as it stands on the disk, never in fat_table,
    // which the lookup's walk may have left holding a later copy. FAT 1 must show the run
    // free; FAT 2 is written too only when it shows it free as well, or when asked.
    uint16_t copy_count = 0;
    if (clusters_needed > 0) {
        copy_count = volume.fat_count > 1 ? 2 : 1;
        // FAT 1 in memory follows the write: held whole, or read through the cache.
        bool whole = fat_through_cache() ||
                     (fat_table && fat_table_size >= static_cast<uint64_t>(volume.sectors_per_fat) * SECTOR_SIZE);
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

    // Slots in the sector before are written there too: the question names both sectors.
    if (restore_work.in_previous_sector)
        con_print("\nFile may be Undeleted, its long name in Sectors %lu and %lu. Continue (y or n) ",
                  static_cast<unsigned long>(found_long_name.previous_sector), static_cast<unsigned long>(cur_sector));
    else
        con_print("\nFile may be Undeleted. Continue (y or n) ");
    if (read_answer() != 'Y') return;

    // The letter the slots' checksum gives stands where the blank would, and the row below
    // says that Enter takes it, with the long name it comes from.
    sel_name[0] = offered ? static_cast<char>(offered) : ' ';
    con_print("\nEnter first letter for file name %s", sel_name);
    int16_t row = cursor_row();
    if (offered) {
        con_print("\nEnter takes %c, found from the long name ", offered);
        print_cut_to_width(reinterpret_cast<const uint8_t*>(restore_work.name->cp437), restore_work.name->length,
                           static_cast<uint16_t>(SCREEN_COLS - 1 - cursor_col()));
    }
    int16_t last_row = cursor_row();
    cursor_show();
    uint8_t letter = read_first_letter(row, offered);
    uint8_t sector_before[SECTOR_SIZE];
    std::memcpy(sector_before, sector_buf, SECTOR_SIZE);
    entry_ptr[0] = letter;
    sel_name[0] = static_cast<char>(letter);
    cursor_move(row, 33);
    put_char(letter);
    cursor_hide();
    cursor_move(last_row, 0);  // what follows goes below the prompt's rows

    // The slots come back only when every one of them still fits the name as now lettered;
    // otherwise the 8.3 entry alone is restored, and the user is told.
    bool with_long_name = restore_work.slot_count > 0 && long_name_slots_check();
    if (restore_work.slot_count > 0 && !with_long_name)
        con_print("\nThe long name's slots do not fit this name: the 8.3 entry only is restored");
    if (with_long_name) restore_long_name_slots();
    bool previous_written = with_long_name && restore_work.in_previous_sector;

    // Nothing is written when another program has changed a sector to be overwritten since
    // it was read: the FAT sectors are compared here, the directory sector by write_sector.
    for (uint16_t k = 0; k < copy_count; ++k)
        link_run(copies[k].linked.data(), static_cast<uint32_t>(copies[k].linked.size()), copies[k].base,
                 start_cluster, clusters_needed);
    bool unchanged = true;
    for (uint16_t k = 0; unchanged && k < copy_count; ++k) unchanged = copy_unchanged_on_disk(copies[k]);
    if (unchanged && previous_written)
        unchanged = sectors_unchanged(found_long_name.previous_sector, 1, found_long_name.previous);
    // The directory sector first: if it cannot be written, no FAT copy is touched. The
    // directory and FAT writes are one operation, undone together.
    journal_set_operation("UNDELETE");
    if (!unchanged || !write_sector(0)) {
        if (last_error == 0) {
            // Refused, nothing written: the file stays deleted, as the disk shows it.
            std::memcpy(sector_buf, sector_before, SECTOR_SIZE);
            sel_name[0] = static_cast<char>(ENTRY_DELETED);
        }
        return;
    }
    // Then the slots that begin in the sector before the entry's.
    if (previous_written) {
        last_error = abs_write(volume.drive, read_count, found_long_name.previous_sector, restore_work.previous);
        if (last_error != 0) {
            show_disk_error(found_long_name.previous_sector);
            return;
        }
    }
    if (previous_written)
        con_print("\nLong Name restored in Sectors %lu and %lu",
                  static_cast<unsigned long>(found_long_name.previous_sector), static_cast<unsigned long>(cur_sector));
    else if (with_long_name)
        con_print("\nLong Name restored in Sector %lu", static_cast<unsigned long>(cur_sector));

    if (copy_count > 0) {
        con_print("\nUpdating File Allocation Table");
        for (uint16_t k = 0; k < copy_count; ++k)
            if (!write_copy_changes(copies[k])) return;
        // FAT 1 in memory as it now stands on the disk.
        if (fat_through_cache())
            load_fat_copy(1);
        else
            std::memcpy(fat_table + copies[0].base, copies[0].linked.data(), copies[0].linked.size());
        adjust_fsinfo_free_count(clusters_needed);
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
