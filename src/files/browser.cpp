// The directory browser (DISK DIR): one directory sector at a time as sixteen decoded entry
// rows under a select bar, paging through the directory's sectors and clusters, entering
// sub-directories and "..", and selecting a file into sel_name / sel_ext. Only the eleven
// cells of the bar (and the long-name line above the help) are redrawn while the bar moves;
// the listing only after Enter, + and -. Long-name slots keep their rows: each sector is
// decoded together with the directory sector before it, and with the one after it when its
// last slots belong to an entry there.
#include <cstring>

#include "files/dir_entry.h"
#include "files/files.h"
#include "files/long_names.h"
#include "platform/console.h"
#include "platform/services.h"
#include "shell/shell.h"
#include "state/globals.h"
#include "volume/fat.h"
#include "volume/volume.h"

// The examined drive's current directory, fetched each time the browser starts; it keeps
// its previous content when DOS cannot give it.
static char cwd_text[80];

// The eleven cells of the select bar from col on.
constexpr int16_t BAR_CELLS = 11;

void toggle_select_bar(int16_t row, int16_t col)
{
    Cell bar[BAR_CELLS];
    int16_t end = static_cast<int16_t>(col + BAR_CELLS - 1);
    save_rect(bar, row, col, row, end);
    for (Cell& cell : bar) {
        cell = invert_cell(cell);
        // invert_cell loses the foreground's intensity; on a colour screen every listing
        // attribute is bright, so setting it again brings the attribute back exactly.
        if (cell < 0x0800 && screen_kind == 1) cell = static_cast<Cell>(cell | 0x0800);
    }
    restore_rect(bar, row, col, row, end);
}

static void print_heading(int16_t dir_entry_count)
{
    set_attribute(attr_normal);
    cursor_move(0, 0);
    clear_to_eol();
    set_attribute(attr_heading);
    con_print("DIRECTORY OF %s No Entries %d Current File ", cwd_text, dir_entry_count);
    print_entry_bytes(reinterpret_cast<const uint8_t*>(sel_name), static_cast<uint16_t>(strlen(sel_name)));
    print_entry_bytes(reinterpret_cast<const uint8_t*>(sel_ext), static_cast<uint16_t>(strlen(sel_ext)));
    set_attribute(attr_warning);
    con_print(" Dir Sector %lu", static_cast<unsigned long>(cur_sector));
    set_attribute(attr_normal);
    cursor_move(1, 0);
    clear_to_eol();
    con_print("  FILE         LENGTH   TIME    DATE   ATTR CLUSTER SECTOR");
}

// The attribute of an entry row: files, then directories, volume labels and deleted
// entries, each later kind overriding the earlier.
static uint8_t entry_row_attribute(const uint8_t* e)
{
    uint8_t a = attr_normal;
    if (e[11] & ATTR_DIRECTORY) a = attr_warning;
    if (e[11] & ATTR_VOLUME_LABEL) a = attr_heading;
    if (e[0] == ENTRY_DELETED) a = attr_alert;
    return a;
}

// Where an entry row's columns go on this volume, found once a listing.
struct RowLayout {
    // A file can be longer than seven digits: the data area holds 10,000,000 bytes or more.
    bool wide_lengths;
    // A FAT32 cluster number of nine digits pushes the sector column one place right, where
    // its ten digits still end inside the row.
    int16_t sector_col;
};

static RowLayout row_layout()
{
    uint32_t clusters = total_clusters();
    return {static_cast<uint64_t>(clusters) * volume.sectors_per_cluster * SECTOR_SIZE >= 10000000u,
            static_cast<int16_t>(clusters + 1 > 99999999u ? 55 : 54)};
}

// The long names of the directory sector on show, and what the rows need of them.
struct ListingNames {
    LongNameSector sector;        // sector_buf decoded with the directory sector before it
    LongNameSector next;          // the sector after it decoded with sector_buf, when needed
    bool slot_entry_in_next[16] = {};  // a paired slot whose 8.3 entry is in the next sector
};
static ListingNames listing;

// Row 18: the long name of the entry under the select bar, above the help text.
constexpr int16_t LONG_NAME_ROW = 18;

static const char* orphan_reason_text(uint8_t reason)
{
    switch (reason) {
    case ORPHAN_SEQUENCE: return "Orphan: sequence";
    case ORPHAN_CHECKSUM: return "Orphan: checksum";
    case ORPHAN_LENGTH: return "Orphan: length";
    default: return "Orphan: no entry";
    }
}

// A long-name slot's row: "LFN", its sequence number ("?" for a deleted slot whose number
// is lost) and its 13 characters; the attribute byte in its column; an orphan says why.
// Live slots show in attr_prompt, which no other row kind uses; deleted ones in attr_alert,
// as every deleted slot is.
static void print_long_name_row(int16_t row, const uint8_t* e, const LongNameSlot& info)
{
    set_attribute(e[0] == ENTRY_DELETED ? attr_alert : attr_prompt);
    clear_to_eol();
    if (info.sequence == 0 && e[0] == ENTRY_DELETED)
        con_print("  LFN  ? ");
    else
        con_print("  LFN%3u ", static_cast<unsigned>(info.sequence));
    print_entry_bytes(info.characters, LFN_SLOT_CHARACTERS);
    cursor_move(row, 40);
    con_print("%02X", static_cast<unsigned>(e[11]));
    if (info.kind == SLOT_ORPHAN) {
        cursor_move(row, 45);
        con_print("%s", orphan_reason_text(info.orphan_reason));
    }
}

static bool is_long_name_row(int16_t slot)
{
    uint8_t kind = listing.sector.slots[slot].kind;
    return kind == SLOT_LONG_NAME || kind == SLOT_ORPHAN;
}

static void print_entry_row(int16_t slot, const RowLayout& layout)
{
    const uint8_t* e = sector_buf + 32 * slot;
    int16_t row = static_cast<int16_t>(slot + 2);
    cursor_move(row, 0);
    if (e[0] == ENTRY_END) {
        set_attribute(attr_normal);
        clear_to_eol();
        return;
    }
    if (is_long_name_row(slot)) {
        print_long_name_row(row, e, listing.sector.slots[slot]);
        return;
    }
    set_attribute(entry_row_attribute(e));
    clear_to_eol();
    // A deleted entry's first byte (E5h) is shown as a blank.
    uint8_t name[11];
    memcpy(name, e, 11);
    if (name[0] == ENTRY_DELETED) name[0] = ' ';
    con_print("  ");
    print_entry_bytes(name, 11);

    uint16_t t = static_cast<uint16_t>(e[22] | (e[23] << 8));
    uint16_t d = static_cast<uint16_t>(e[24] | (e[25] << 8));
    uint32_t start = entry_start_cluster(e);
    // Seven digits hold any length a diskette's clusters can; on a larger volume the column
    // grows leftwards into the blanks after the name, to the ten digits of any 32-bit length.
    if (layout.wide_lengths) {
        cursor_move(row, 13);
        con_print("%10lu", (unsigned long)entry_length(e));
    } else {
        cursor_move(row, 16);
        con_print("%7lu", (unsigned long)entry_length(e));
    }
    cursor_move(row, 24);
    con_print("%2lu:%.2lu", (unsigned long)(t >> 11), (unsigned long)((t >> 5) & 0x3F));
    // The year field counts from 1980; it shows as two digits, 80-99 then 00-07 (to 2107).
    cursor_move(row, 30);
    con_print("%2lu/%.2lu/%.2lu", (unsigned long)(d & 0x1F), (unsigned long)((d >> 5) & 0x0F),
              (unsigned long)(((d >> 9) + 80) % 100));
    cursor_move(row, 40);
    con_print("%02X", (unsigned)e[11]);
    if (start != 0) {
        cursor_move(row, 45);
        con_print("%lu", (unsigned long)start);
        cursor_move(row, layout.sector_col);
        con_print("%lu", (unsigned long)cluster_to_sector(start));
    }
}

static void print_help()
{
    set_attribute(attr_normal);
    cursor_move(19, 0);
    clear_to_eos();
    set_attribute(attr_heading);
    con_print("%c %c To Move Select Bar. Enter to Select. + - To Display Next/Previous Sector\n", 0x18, 0x19);
    con_print("To Display Sub Dir Select it. To Display Parent Directory Select ..\n");
    con_print("On a Colour Display Volume Labels are shown in Blue, Directories in Purple,\n"
              "Files in Yellow and Deleted Files in Red.\n");
    con_print("The First Letter of a Deleted File is shown as a Space. It is actually Hex E5.\n"
              "Press Esc to Exit");
}

// The directory sectors beside the one on show, as far as they are known: the one before it
// (kept from the sector shown before when + stepped forward, read when - stepped back), and
// the one after it (kept when - stepped back, read when the sector's last slots need it).
struct Neighbours {
    bool has_previous = false;
    uint8_t previous[SECTOR_SIZE];
    bool next_known = false;   // next_sector and next are settled
    uint32_t next_sector = 0;  // 0: the directory has no sector after this one
    uint8_t next[SECTOR_SIZE];
};

// A neighbour is read without the disk error report: one that cannot be read only leaves
// the slots beside it undecided (orphans), and the user stays in the browser.
static bool read_neighbour(uint32_t sector, uint8_t* buffer)
{
    return sector != 0 && abs_read(volume.drive, read_count, sector, buffer) == 0;
}

// The sector + would step to from cur_sector, without moving; 0 when the directory ends.
static uint32_t directory_sector_after(uint16_t dir_sector_index, uint16_t cluster_sector_index,
                                       int16_t dir_entry_count)
{
    if (static_cast<int32_t>(dir_sector_index) * 16 >= dir_entry_count) return 0;
    if (cluster_sector_index < volume.sectors_per_cluster || cur_sector < first_data_sector()) return cur_sector + 1;
    return next_cluster_first_sector(cur_sector);
}

// The sector - would step to from cur_sector, without moving or a message; 0 at the
// directory's first sector or when no cluster leads to this one.
static uint32_t directory_sector_before(uint16_t dir_sector_index, uint16_t cluster_sector_index)
{
    if (dir_sector_index == 1) return 0;
    if (cur_sector < first_data_sector()) return cur_sector > first_root_sector() ? cur_sector - 1 : 0;
    if (cluster_sector_index > 1) return cur_sector - 1;
    return previous_cluster_last_sector(cur_sector);
}

// Decodes the long names of sector_buf with the sector before it. When its last slots wait
// for an entry in the next sector, that sector decides them: they take the description it
// gives of them (paired with an entry there, or orphans for its reasons).
static void decode_listing(Neighbours* nb, uint32_t next_sector)
{
    lfn_decode_sector(sector_buf, nb->has_previous ? nb->previous : nullptr, &listing.sector);
    memset(listing.slot_entry_in_next, 0, sizeof listing.slot_entry_in_next);
    const LongNameSlot& last = listing.sector.slots[15];
    if (last.kind != SLOT_ORPHAN || last.orphan_reason != ORPHAN_NO_ENTRY) return;
    if (!nb->next_known) {
        nb->next_sector = read_neighbour(next_sector, nb->next) ? next_sector : 0;
        nb->next_known = true;
    }
    if (nb->next_sector == 0) return;
    lfn_decode_sector(nb->next, sector_buf, &listing.next);
    for (int16_t slot = 0; slot < 16; ++slot) {
        const LongNameSlot& there = listing.next.previous_slots[slot];
        if (there.kind == SLOT_NOT_DESCRIBED) continue;
        listing.sector.slots[slot] = there;
        listing.slot_entry_in_next[slot] = there.kind == SLOT_LONG_NAME;
    }
}

// The long name the line above the help shows for a slot: its entry's, or, for a paired
// long-name slot, the name of the entry it belongs to. Null when there is none.
static const LongName* long_name_of_slot(int16_t slot)
{
    const LongNameSlot& info = listing.sector.slots[slot];
    const LongName* name = nullptr;
    if (info.kind == SLOT_ENTRY) name = &listing.sector.names[slot];
    if (info.kind == SLOT_LONG_NAME)
        name = &(listing.slot_entry_in_next[slot] ? listing.next : listing.sector).names[info.entry_slot];
    return name && name->slot_count > 0 ? name : nullptr;
}

// Row 18, the long-name line: blank unless the slot under the bar has a long name.
static void print_long_name_line(int16_t slot)
{
    cursor_move(LONG_NAME_ROW, 0);
    set_attribute(attr_normal);
    clear_to_eol();
    const LongName* name = long_name_of_slot(slot);
    if (!name) return;
    set_attribute(attr_prompt);
    con_print("Long Name ");
    print_cut_to_width(reinterpret_cast<const uint8_t*>(name->cp437), name->length,
                       static_cast<uint16_t>(SCREEN_COLS - cursor_col()));
}

// Takes the bar off a slot's row. invert_cell loses the foreground's intensity, which the
// toggle gives back on a colour screen only: a live long-name row gets its attribute again.
static void select_bar_off(int16_t slot)
{
    int16_t row = static_cast<int16_t>(slot + 2);
    toggle_select_bar(row, 2);
    if (!is_long_name_row(slot) || sector_buf[32 * slot] == ENTRY_DELETED) return;
    Cell bar[BAR_CELLS];
    save_rect(bar, row, 2, row, 2 + BAR_CELLS - 1);
    for (Cell& cell : bar) cell = make_cell(cell_char(cell), attr_prompt);
    restore_rect(bar, row, 2, row, 2 + BAR_CELLS - 1);
}

// sel_name: the 8 name bytes as stored, trailing blanks removed; sel_ext: a dot and the
// 3 extension bytes as stored, blanks kept. The entry's place, slot of the directory sector
// on show, is recorded with them.
static void select_file(const uint8_t* e, int16_t slot)
{
    sel_entry_sector = cur_sector;
    sel_entry_slot = static_cast<uint16_t>(slot);
    sel_entry_recorded = 1;
    memcpy(sel_name, e, 8);
    sel_name[8] = 0;
    for (int16_t i = 7; i >= 0 && sel_name[i] == ' '; --i) sel_name[i] = 0;
    sel_ext[0] = '.';
    memcpy(sel_ext + 1, e + 8, 3);
    sel_ext[4] = 0;
}

// The root directory's slots as the heading shows them ("%d": at most 32,767).
static int16_t root_entry_count()
{
    uint16_t entries = root_directory_entries();
    return static_cast<int16_t>(entries > 0x7FFF ? 0x7FFF : entries);
}

void browse_directory()
{
    char dir[80];
    if (get_current_dir(dir, 79)) memcpy(cwd_text, dir, strlen(dir) + 1);
    set_attribute(attr_normal);
    cursor_move(0, 0);
    clear_to_eos();

    uint32_t dir_start_sector = root_directory_sector();
    int16_t dir_entry_count = root_entry_count();
    uint16_t dir_sector_index = 1;
    uint16_t cluster_sector_index = 1;
    int16_t bar_slot = 0;
    bool redraw_listing = true;
    bool listing_decoded = false;  // the long names of the sector on show, and its neighbours
    uint16_t key = 0;
    Neighbours neighbours;
    cur_sector = dir_start_sector;
    if (!read_sector(cur_sector, sector_buf)) return;

    for (;;) {
        if (key == 0x1B) return;
        if (redraw_listing) {
            // Selecting a file shows the same sectors again: their long names stand.
            if (!listing_decoded) {
                uint32_t after = directory_sector_after(dir_sector_index, cluster_sector_index, dir_entry_count);
                decode_listing(&neighbours, after);
                listing_decoded = true;
            }
            print_heading(dir_entry_count);
            RowLayout layout = row_layout();
            for (int16_t slot = 0; slot < 16; ++slot) print_entry_row(slot, layout);
        }
        toggle_select_bar(static_cast<int16_t>(bar_slot + 2), 2);
        print_long_name_line(bar_slot);
        if (redraw_listing) print_help();
        redraw_listing = false;
        key = read_key();
        select_bar_off(bar_slot);
        uint32_t shown_sector = cur_sector;

        if (key == 0x0D) {
            redraw_listing = true;
            entry_ptr = sector_buf + 32 * bar_slot;
            if (entry_ptr[11] & ATTR_DIRECTORY) {
                uint32_t c = entry_start_cluster(entry_ptr);
                if (c == 0) {
                    dir_start_sector = root_directory_sector();
                    dir_entry_count = root_entry_count();
                } else {
                    dir_start_sector = cluster_to_sector(c);
                    trace_chain(MODE_FILE_END);
                    // Shown with "%d": a chain cross-linked far into a file stops at 32,767.
                    uint32_t entries = chain_length * volume.sectors_per_cluster * 16;
                    dir_entry_count = static_cast<int16_t>(entries > 0x7FFF ? 0x7FFF : entries);
                }
                cur_sector = dir_start_sector;
                bar_slot = 0;
                dir_sector_index = 1;
                cluster_sector_index = 1;
                neighbours.has_previous = false;  // a directory's first sector
                neighbours.next_known = false;
                listing_decoded = false;
                if (!read_sector(cur_sector, sector_buf)) return;
            } else if (!(entry_ptr[11] & ATTR_VOLUME_LABEL)) {
                select_file(entry_ptr, bar_slot);
            }
        } else if (key == '+') {
            if (static_cast<int32_t>(dir_sector_index) * 16 >= dir_entry_count) continue;
            ++dir_sector_index;
            redraw_listing = true;
            listing_decoded = false;
            if (cluster_sector_index < volume.sectors_per_cluster) {
                ++cluster_sector_index;
                ++cur_sector;
                bar_slot = 0;
            } else if (cur_sector < first_data_sector()) {
                ++cur_sector;
                cluster_sector_index = 1;
                bar_slot = 0;
            } else if (next_cluster_sector()) {
                cluster_sector_index = 1;
                bar_slot = 0;
            }
            if (cur_sector != shown_sector) {
                // The sector shown until now comes before the new one.
                memcpy(neighbours.previous, sector_buf, SECTOR_SIZE);
                neighbours.has_previous = true;
                neighbours.next_known = false;
            }
            if (!read_sector(cur_sector, sector_buf)) return;
        } else if (key == '-') {
            if (dir_sector_index == 1) continue;
            --dir_sector_index;
            redraw_listing = true;
            listing_decoded = false;
            if (cur_sector < first_data_sector()) {
                if (cur_sector > first_root_sector()) --cur_sector;
                bar_slot = 15;
            } else if (cluster_sector_index > 1) {
                --cluster_sector_index;
                --cur_sector;
            } else {
                previous_cluster_sector();
                cluster_sector_index = volume.sectors_per_cluster;
                bar_slot = 15;
            }
            if (cur_sector != shown_sector) {
                // The sector shown until now comes after the new one; the one before it is read.
                memcpy(neighbours.next, sector_buf, SECTOR_SIZE);
                neighbours.next_sector = shown_sector;
                neighbours.next_known = true;
                uint32_t before = directory_sector_before(dir_sector_index, cluster_sector_index);
                neighbours.has_previous = read_neighbour(before, neighbours.previous);
            }
            if (!read_sector(cur_sector, sector_buf)) return;
        } else if (key == 0) {
            key = read_key();
            if (key == 0x48) bar_slot = bar_slot == 0 ? 15 : static_cast<int16_t>(bar_slot - 1);
            if (key == 0x50) bar_slot = bar_slot == 15 ? 0 : static_cast<int16_t>(bar_slot + 1);
        }
    }
}
