// The text-or-hex and hex views of the sector buffer, and printing the sector screen.
// Byte k of sector_buf is drawn on row 3 + k / 32 at columns 8 + 2 (k mod 32) and the next;
// the editors and the search place the cursor by this geometry. A view reads the disk only
// when the buffer holds another sector than cur_sector.
#include <cstdint>
#include <cstring>

#include "drives/archive_image.h"
#include "platform/console.h"
#include "platform/services.h"
#include "viewer/viewer.h"
#include "volume/owner_map.h"
#include "volume/volume.h"

static bool is_printable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// Prints the bytes of a name as stored. A control code would move the console cursor, so
// every byte is written as its cell; the cursor advances one column a byte.
static void print_name_bytes(const char* text)
{
    for (const char* p = text; *p != 0; ++p) {
        uint8_t c = static_cast<uint8_t>(*p);
        if (is_printable(c)) {
            put_char(c);
        } else {
            int16_t row = cursor_row();
            int16_t col = cursor_col();
            cell_write(row, col, make_cell(c, current_attribute()));
            if (col + 1 < SCREEN_COLS) cursor_move(row, static_cast<int16_t>(col + 1));
        }
    }
}

// Row 1, after the selected file: what holds the sector on show, from column 40 at the
// earliest, cut with "..." to end by column 79; a fault (lost, bad, cross-linked) in
// attr_alert, anything else in attr_prompt.
static void print_sector_owner()
{
    constexpr int16_t OWNER_COLUMN = 40;
    char text[256];
    bool fault = sector_owner_text(cur_sector, false, text, sizeof text);
    int16_t col = cursor_col() + 1 > OWNER_COLUMN ? static_cast<int16_t>(cursor_col() + 1) : OWNER_COLUMN;
    size_t room = col < SCREEN_COLS ? static_cast<size_t>(SCREEN_COLS - col) : 0;
    if (text[0] == 0 || room < 4) return;
    if (std::strlen(text) > room) std::memcpy(text + room - 3, "...", 4);
    cursor_move(1, col);
    set_attribute(fault ? attr_alert : attr_prompt);
    con_print("%s", text);
    set_attribute(attr_heading);
}

// What an archival image recorded of the sector, in a few words for row 0; null for a sector
// recorded whole and on every other drive.
static const char* sector_mark_text(uint8_t mark)
{
    bool deleted = mark & SECTOR_MARK_DELETED;
    bool crc = mark & SECTOR_MARK_CRC_ERROR;  // the buffer holds the data as recorded
    if (deleted && crc) return "Deleted+CRC";
    if (deleted) return "Deleted Data";
    if (crc) return "CRC Error";
    return nullptr;
}

// The mark of the shown sector on row 0, right-aligned in the columns the heading leaves free
// (after it and a blank, when the heading reaches further), in the heading's attribute.
static void show_sector_mark()
{
    const char* text = sector_mark_text(drive_sector_mark(volume.drive, cur_sector));
    if (!text) return;
    int16_t heading_end = SCREEN_COLS;
    while (heading_end > 0 && cell_char(cell_read(0, static_cast<int16_t>(heading_end - 1))) == ' ') --heading_end;
    int16_t col = static_cast<int16_t>(SCREEN_COLS - static_cast<int16_t>(std::strlen(text)));
    if (col < heading_end + 1) col = static_cast<int16_t>(heading_end + 1);
    for (const char* p = text; *p && col < SCREEN_COLS; ++p, ++col)
        cell_write(0, col, make_cell(static_cast<uint8_t>(*p), attr_heading));
}

// Both views: text_or_hex is true for the text-or-hex view, false for the hex view.
static void show_view(bool text_or_hex)
{
    if (buffered_sector != cur_sector) {
        if (!read_view_sector()) return;  // the report has shown sector 0
    }
    buffered_sector = cur_sector;
    if (console_headless()) return;  // nothing would be drawn

    set_attribute(attr_heading);
    for (int16_t row = 18; row >= 0; --row) {
        cursor_move(row, 0);
        clear_to_eol();
    }

    char letter = static_cast<char>('A' + volume.drive);
    if (text_or_hex) {
        con_print("Logical Sector %lu Drive %c in Text or Hex    + - To Change Sector\n",
                  static_cast<unsigned long>(cur_sector), letter);
    } else {
        con_print("Logical Sector %lu Drive %c in Hex            + - To Change Sector\n",
                  static_cast<unsigned long>(cur_sector), letter);
    }
    show_sector_mark();

    // Cluster numbers run past 32767 on a large fixed disk: shown unsigned.
    if (cur_sector >= first_data_sector()) {
        con_print("Cluster No %lu ", static_cast<unsigned long>(sector_to_cluster(cur_sector)));
    }
    con_print("Selected File ");
    print_name_bytes(sel_name);
    print_name_bytes(sel_ext);
    print_sector_owner();
    cursor_move(2, 0);

    con_print("        ");
    for (uint8_t n = 0; n < 32; ++n) {
        set_attribute(n % 2 == 0 ? attr_warning : attr_prompt);
        put_hex_byte(n);
    }
    con_print("\n");

    for (uint16_t r = 0; r < 16; ++r) {
        uint16_t offset = static_cast<uint16_t>(32 * r);
        set_attribute(attr_label);
        con_print("   %04X ", static_cast<unsigned>(offset));
        set_attribute(attr_normal);
        for (uint16_t j = 0; j < 32; ++j) {
            uint8_t b = sector_buf[offset + j];
            if (text_or_hex) {
                if (is_printable(b)) {
                    set_attribute(attr_alt);
                    put_char(b);
                    put_char(' ');
                    set_attribute(attr_normal);
                } else {
                    put_hex_byte(b);
                }
            } else {
                set_attribute(j % 2 == 0 ? attr_normal : attr_alt);
                put_hex_byte(b);
            }
        }
        set_attribute(attr_label);
        con_print(" %04X\n", static_cast<unsigned>(offset));
    }
}

void show_text_view() { show_view(true); }

void show_hex_view() { show_view(false); }

void show_sector_view()
{
    if (display_mode == 1) {
        show_text_view();
    } else {
        show_hex_view();
    }
}

void print_sector_screen()
{
    for (int16_t row = 0; row <= 18; ++row) {
        for (int16_t col = 0; col < SCREEN_COLS; ++col) {
            uint8_t c = cell_char(cell_read(row, col));
            // Control codes would move the printer's head or end its page: sent as blanks.
            if (c < 0x20 || c == 0x7F) c = 0x20;
            printer_print("%c", c);
        }
        printer_print("\n");
    }
    printer_print("%c", 0x0C);
    // The destination would not open or take the bytes, or the command failed.
    if (!printer_flush()) {
        set_attribute(attr_alert);
        cursor_move(19, 0);
        clear_to_eos();
        con_print("\nPrinter Error. Press any key");
        read_whole_key();
    }
}
