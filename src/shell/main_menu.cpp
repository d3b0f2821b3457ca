// Start-up, the title screen, the drive cycle and the main menu: the program's outer
// control. Each selection is one plain call into the subsystem that owns it; afterwards the
// menu redraws the sector view, marks the buffer stale first, or (calculator) does nothing.
#include <cstring>

#include "calc/calc.h"
#include "drives/journal.h"
#include "files/files.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "recovery/recovery.h"
#include "report/report.h"
#include "search/search.h"
#include "shell/cluster_map.h"
#include "shell/help_screen.h"
#include "shell/shell.h"
#include "shell/undo.h"
#include "viewer/viewer.h"
#include "volume/fat.h"
#include "volume/owner_map.h"
#include "volume/volume.h"

// The label block, four rows of exactly 80 characters from row 19.
static const char* const label_lines[4] = {
    "  BOOT   1st FAT 2nd FAT  ROOT  1st FILE  GOTO   PRINT    EDIT   SEARCH  CHANGE ",
    " SECTOR  SECTOR  SECTOR  SECTOR  SECTOR  SECTOR  SECTOR  SECTOR   TEXT   DRIVE  ",
    "  DISK    DISK    FILE    FILE    FILE   FILE    FILE    WRITE   SEARCH   HEX   ",
    " REPORT   DIR    REPORT   START   END    UNDEL  RECOVER  SECTOR   HEX     CALC  ",
};

// The help line of each selection, shown on row 24 while the bar is on it.
static const char* const help_texts[20] = {
    "This Selection Displays Sector 0 the Boot Sector",
    "This Selection Displays the First Sector of the File Allocation Table",
    "This Selection Displays the First Sector of the 2nd Copy of the FAT",
    "This Selection Displays the First Sector of the Root Directory",
    "This Selection Displays the First Sector of the Files Section",
    "This Selection Allows you to Enter the Sector No of the Sector to be Displayed",
    "This Selection Sends the Contents of the Sector Being Displayed to the Printer",
    "This Selection Allows Editing of the Sector Being Displayed",
    "This Selection Searches for a String of Characters Starting at Current Sector",
    "This Selection Allows the Disk or Drive to be Changed",
    "This Selection Produces a Report on the State & Contents of the Disk",
    "This Selection Displays the Root Directory & Allows File or Sub Dir Selection",
    "This Selection Reports the Clusters Used by Selected File & Any Defects",
    "This Selection Displays the First Sector of Selected File",
    "This Selection Displays the Last Sector of Selected File",
    "This Selection will Attempt to Undelete Selected File",
    "This Selection Allows File Recovery by Writing Selected Sectors to a File",
    "This Selection Will Write Selected Sector to Disk. Must be used after Editing",
    "This Selection Searches for a Group of Hex Bytes Starting at Current Sector",
    "This Selection Provides a Hexadecimal & Decimal Calculator & Converter",
};

constexpr uint16_t SELECTION_CHANGE_DRIVE = 9;

void selection_label(uint16_t selection, char* out, size_t size)
{
    // The selection's 8 columns of its two label rows, each without its blanks around it.
    const char* const* rows = label_lines + (selection < 10 ? 0 : 2);
    size_t used = 0;
    for (int16_t r = 0; r < 2; ++r) {
        const char* word = rows[r] + 8 * (selection % 10);
        size_t first = 0, last = 8;
        while (first < last && word[first] == ' ') ++first;
        while (last > first && word[last - 1] == ' ') --last;
        if (r == 1 && used > 0 && used + 1 < size) out[used++] = ' ';
        for (size_t i = first; i < last && used + 1 < size; ++i) out[used++] = word[i];
    }
    if (size > 0) out[used] = 0;
}

const char* selection_help(uint16_t selection) { return help_texts[selection % 20]; }

// What the menu does after a selection has run.
enum class Afterwards { redraw, stale_redraw, nothing };

// The title screen's innermost frame holds columns 22 to 57.
constexpr int16_t TITLE_INSIDE_LEFT = 22;
constexpr int16_t TITLE_INSIDE_WIDTH = 36;

static uint8_t upper_case(uint16_t key)
{
    return static_cast<uint8_t>(key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key);
}

// Prints text centred inside the innermost title frame on row; a text too long for it
// keeps its drive letter and the end of its path ("A: ...floppy.img").
static void print_title_line(int16_t row, const char* text)
{
    char line[TITLE_INSIDE_WIDTH + 1];
    size_t length = std::strlen(text);
    if (length <= TITLE_INSIDE_WIDTH) {
        std::memcpy(line, text, length + 1);
    } else {
        size_t head = length > 3 && text[1] == ':' ? 3 : 0;  // "A: "
        size_t tail = TITLE_INSIDE_WIDTH - head - 3;
        std::memcpy(line, text, head);
        std::memcpy(line + head, "...", 3);
        std::memcpy(line + head + 3, text + length - tail, tail + 1);
        length = TITLE_INSIDE_WIDTH;
    }
    cursor_move(row, static_cast<int16_t>(TITLE_INSIDE_LEFT + (TITLE_INSIDE_WIDTH - length) / 2));
    con_print("%s", line);
}

// The four lines under the maker's notice: what the first four mounted drives hold.
static void print_drive_lines()
{
    static const int16_t rows[4] = {11, 12, 13, 14};
    int16_t shown = 0;
    char description[256];
    for (uint16_t drive = 0; drive < 26 && shown < 4; ++drive) {
        drive_describe(drive, description, sizeof description);
        if (description[0] == 0) continue;
        print_title_line(rows[shown], description);
        ++shown;
    }
    if (shown == 0) print_title_line(rows[0], "No drive holds an image");
}

// Eight concentric frames growing out of the middle, the name, the notice and the drives.
static void draw_title_screen()
{
    cursor_hide();
    for (int16_t i = 0; i < 8; ++i)
        zoom_box(1, attr_title, i, static_cast<int16_t>(3 * i), static_cast<int16_t>(24 - i),
                 static_cast<int16_t>(79 - 3 * i));
    set_attribute(attr_title);
    cursor_move(8, 35);
    con_print(" KORVALD");
    cursor_move(9, 23);
    con_print("DISK SECTOR EDITOR & FILE RECOVERY");
    cursor_move(10, 28);
    con_print("%.30s", "v" KORVALD_VERSION " FAT12/FAT16 disk images");
    print_drive_lines();
    print_title_line(15, "F1 Help   Esc Exit");
    cursor_move(16, 28);
    con_print("Enter Drive Letter ");
}

// The per-drive state a new drive cycle starts from.
static void reset_drive_state()
{
    last_error = 0;
    display_mode = 1;
    std::strcpy(sel_name, "NO FILE");
    sel_ext[0] = 0;
    sel_entry_recorded = 0;
    read_count = 1;
    cur_sector = 0;
    buffered_sector = 1;  // differs from cur_sector: the first view reads sector 0
    owner_map_forget();   // built again from this drive on first use
}

[[noreturn]] static void end_program();

// The keys of the drive prompt, as the help screen lists them.
const KeyHelp title_key_help[] = {
    {"letter, Enter", "Examine that drive (the box above shows what each letter holds)"},
    {"F1", "This help"},
    {"Esc", "End the program"},
    {nullptr, nullptr},
};

// The drive letter from the title screen, made the drive examined and the current drive.
// A non-letter gives a drive number no table holds; abs_read refuses it as not ready.
// F1 shows the help and comes back to the prompt; Esc ends the program.
static void select_drive()
{
    char letter[2] = {0, 0};
    cursor_place();
    cursor_show();
    for (;;) {
        LineExit exit = input_line_or_leave(letter, 1, 16, 47);
        if (exit == LineExit::enter) break;
        if (exit == LineExit::escape) end_program();
        show_help_screen();
    }
    set_attribute(attr_normal);
    cursor_move(0, 0);
    clear_to_eos();
    volume.drive = static_cast<uint16_t>(upper_case(static_cast<uint8_t>(letter[0])) - 'A');
    uint16_t drive_count;
    set_current_drive(static_cast<uint16_t>(volume.drive + 1), &drive_count);
    cursor_hide();
    con_print("\n\n        DISK SYSTEM AREA REPORT\n");
}

static void go_home_drive()
{
    uint16_t drive_count;
    set_current_drive(home_drive, &drive_count);
}

static void release_fat()
{
    release_fat_cache();
    mem_free(fat_table);
    fat_table = nullptr;
    fat_table_size = 0;
}

// FAT 1 into a fresh fat_table, in one transfer (a FAT too large to hold whole is read
// through the FAT sector cache instead). Ends the program when no block can hold it. 0
// after a failed read (reported; the caller starts a new drive cycle).
static int16_t load_fat()
{
    if (fat_through_cache()) {
        if (load_fat_copy(1)) return 1;
        release_fat();
        go_home_drive();
        return 0;
    }
    fat_table = static_cast<uint8_t*>(volume.fat_type == 32 ? mem_alloc_fat32(volume.sectors_per_fat)
                                                           : mem_alloc_fat(volume.sectors_per_fat));
    if (!fat_table) {
        con_print("\nUnable to allocate buffer for FAT\n");
        go_home_drive();
        cursor_show();
        program_fatal(volume.drive, "Unable to allocate buffer for FAT");
    }
    fat_table_size = volume.sectors_per_fat * SECTOR_SIZE;
    last_error = abs_read(volume.drive, volume.sectors_per_fat, volume.reserved_sectors, fat_table);
    if (last_error != 0) {
        show_disk_error(volume.reserved_sectors);
        release_fat();
        go_home_drive();
        return 0;
    }
    return 1;
}

static void show_current_view()
{
    if (display_mode == 1)
        show_text_view();
    else
        show_hex_view();
}

// GOTO SECTOR: a number typed as "%i" reads it, in 32 bits; beyond the disk, the last sector.
static void goto_sector()
{
    cursor_show();
    cursor_move(23, 0);
    clear_to_eos();
    con_print("Enter Sector No. ");
    cursor_place();
    uint32_t entered = cur_sector;
    read_line_number_long(&entered);  // nothing convertible keeps the current sector
    cur_sector = entered;
    cursor_hide();
    if (cur_sector >= volume.total_sectors) {
        cursor_move(23, 0);
        set_attribute(attr_alert);
        clear_to_eos();
        con_print("There are only %lu sectors on this disk so unable to read sector %lu\nPress any key",
                  static_cast<unsigned long>(volume.total_sectors), static_cast<unsigned long>(cur_sector));
        read_whole_key();
        cur_sector = volume.total_sectors - 1;
    }
}

// The end the user asks for: the screen cleared in grey on black, the console closed, the
// starting drive current again, status 0.
[[noreturn]] static void end_program()
{
    release_fat();
    set_attribute(0x07);
    cursor_move(0, 0);
    clear_to_eos();
    cursor_place();
    console_close();
    go_home_drive();
    program_exit(0);
}

// Esc: ends the program on "Y" with the screen cleared and the starting drive current.
static void exit_question()
{
    cursor_show();
    cursor_move(23, 0);
    clear_to_eos();
    con_print("Exit Yes or No (y or n) ");
    cursor_place();
    if (read_answer() != 'Y') {
        cursor_hide();
        return;
    }
    end_program();
}

// Runs the selection under the bar; says what the menu does afterwards.
static Afterwards run_selection(uint16_t selection)
{
    switch (selection) {
    case 0: cur_sector = 0; break;
    case 1: cur_sector = volume.reserved_sectors; break;
    case 2: cur_sector = volume.reserved_sectors + volume.sectors_per_fat; break;
    case 3: cur_sector = root_directory_sector(); break;
    case 4: cur_sector = first_data_sector(); break;
    case 5: goto_sector(); break;
    case 6: print_sector_screen(); break;
    case 7:
        cursor_show();
        if (display_mode == 0)
            edit_hex();
        else
            edit_text();
        cursor_hide();
        break;
    case 8: search_text(); break;
    case SELECTION_CHANGE_DRIVE: break;
    case 10: disk_report(); return Afterwards::stale_redraw;
    case 11: browse_directory(); return Afterwards::stale_redraw;
    case 12: find_file(MODE_FILE_REPORT); return Afterwards::stale_redraw;
    case 13:
        // A failed lookup leaves cur_sector where it was.
        if (find_file(MODE_FILE_START)) cur_sector = cluster_to_sector(cluster);
        return Afterwards::stale_redraw;
    case 14:
        if (find_file(MODE_FILE_END))
            cur_sector = cluster_to_sector(chain_cluster) + volume.sectors_per_cluster - 1;
        return Afterwards::stale_redraw;
    case 15: undelete_file(); return Afterwards::stale_redraw;
    case 16: recover_to_file(); return Afterwards::stale_redraw;
    case 17:
        journal_set_operation("WRITE SECTOR");
        write_sector(1);
        break;
    case 18: search_hex(); break;
    case 19: run_calculator("HEX/DECIMAL CALCULATOR", 19, 18, 24, 64); return Afterwards::nothing;
    default: break;
    }
    return Afterwards::redraw;
}

// The keys of the main menu, as the help screen lists them.
const KeyHelp menu_key_help[] = {
    {"Up, Down", "Move the select bar to the other row"},
    {"Left, Right", "Move the bar one selection, wrapping round in its row"},
    {"Enter", "Run the selection under the bar"},
    {"Space", "Switch between the text-or-hex view and the hex view"},
    {"+  -", "Show the next / the previous sector"},
    {"F1", "This help"},
    {"F2", "The cluster map: what holds every cluster of the volume"},
    {"U", "Undo the last write to this drive: it shows the write and asks first"},
    {"Esc", "The exit question: y ends the program, any other key goes back"},
    {nullptr, nullptr},
};

// The main menu until Enter on CHANGE DRIVE.
static void menu_loop()
{
    int16_t bar_row = 19;  // 19 for selections 0-9, 21 for 10-19
    int16_t bar_col = 0;   // a multiple of 8 from 0 to 72
    bool redraw_pending = true;
    Afterwards afterwards = Afterwards::nothing;
    for (;;) {
        uint16_t selection = static_cast<uint16_t>(bar_col / 8 + (bar_row == 21 ? 10 : 0));
        if (redraw_pending) {
            show_current_view();
            redraw_pending = false;
            set_attribute(attr_label);
            cursor_move(19, 0);
            for (const char* line : label_lines) con_print("%s", line);
        }
        set_attribute(attr_alert);
        cursor_move(23, 0);
        clear_to_eos();
        con_print("%c%c%c%c Move Select Bar. Enter to Select. Space to Switch Display. Esc to Exit\n%s", 0x18, 0x19,
                  0x1A, 0x1B, help_texts[selection]);

        invert_region(bar_row, bar_col, 8, 2);
        cursor_place();
        uint16_t last_key = read_key();
        bool extended = last_key == 0;
        if (extended) last_key = read_key();
        invert_region(bar_row, bar_col, 8, 2);

        if (extended) {
            switch (last_key) {
            case 0x48:  // Up and Down: the other row, same column
            case 0x50: bar_row = bar_row == 19 ? 21 : 19; break;
            case 0x4B: bar_col = static_cast<int16_t>(bar_col == 0 ? 72 : bar_col - 8); break;
            case 0x4D: bar_col = static_cast<int16_t>(bar_col == 72 ? 0 : bar_col + 8); break;
            case 0x3B: show_help_screen(); break;  // F1: the screen comes back as it was
            case 0x3C:                              // F2: the map draws over everything
                show_cluster_map();
                redraw_pending = true;
                break;
            default: break;
            }
            continue;
        }
        switch (last_key) {
        case ' ':
            display_mode = static_cast<int16_t>((display_mode + 1) & 1);
            redraw_pending = true;
            break;
        case '+':
            ++cur_sector;
            if (cur_sector >= volume.total_sectors) cur_sector = volume.total_sectors - 1;
            redraw_pending = true;
            break;
        case '-':
            if (cur_sector > 0) {
                --cur_sector;
                redraw_pending = true;
            }
            break;
        case 0x0D:
            if (selection == SELECTION_CHANGE_DRIVE) return;
            afterwards = run_selection(selection);
            journal_end_operation();  // the writes a selection made are one operation
            switch (afterwards) {
            case Afterwards::stale_redraw:
                buffered_sector = cur_sector + 1;
                redraw_pending = true;
                break;
            case Afterwards::redraw: redraw_pending = true; break;
            case Afterwards::nothing: break;
            }
            break;
        case 'U':
        case 'u':
            undo_last_write();
            journal_end_operation();
            redraw_pending = true;
            break;
        case 0x1B: exit_question(); break;
        default: break;
        }
    }
}

void korvald_main()
{
    choose_colour_roles(get_video_mode() == 3 && !mono_requested());
    console_open();
    get_current_drive(&home_drive);
    offer_undo_of_unfinished_writes();
    for (;;) {
        reset_drive_state();
        draw_title_screen();
        select_drive();
        if (!read_volume()) {
            cursor_show();
            continue;
        }
        if (!load_fat()) {
            cursor_show();  // the prompt of the next cycle has a visible cursor
            continue;
        }
        decide_fixed_disk();
        menu_loop();
        release_fat();
        cursor_show();
    }
}
