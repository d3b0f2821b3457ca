// Hex and text editing of the sector buffer, in place on the drawn view: the cursor stands on
// the byte's cells of the view's geometry. Only sector_buf changes; WRITE SECTOR writes it.
#include <cstdint>

#include "platform/console.h"
#include "viewer/viewer.h"
#include "volume/volume.h"

// The refusal on a fixed disk, and the instructions otherwise, from row 19 in the attribute
// in force; instructions is the format of the editor's instructions, given the four arrows.
// Returns false when editing is refused.
static bool begin_edit(const char* instructions)
{
    cursor_move(19, 0);
    clear_to_eos();
    if (writes_refused_fixed_disk()) {
        con_print("\nSector Editing on Fixed Disk not supported in this version. Press any key");
        read_whole_key();
        return false;
    }
    con_print(instructions, 0x18, 0x19, 0x1A, 0x1B);
    set_attribute(attr_normal);
    return true;
}

// Places the visible cursor on the position's cell and reads a key. An arrow moves row and
// column (columns 0 to last_col, no wrapping); every extended key gives 0, any other its code.
static uint16_t read_edit_key(int16_t screen_row, int16_t screen_col, uint16_t* row, uint16_t* col,
                              uint16_t last_col)
{
    cursor_move(screen_row, screen_col);
    cursor_place();
    uint16_t key = read_key();
    if (key != 0) return key;
    uint16_t scan = read_key();
    if (scan == SCAN_UP && *row > 0) --*row;
    if (scan == SCAN_DOWN && *row < 15) ++*row;
    if (scan == SCAN_LEFT && *col > 0) --*col;
    if (scan == SCAN_RIGHT && *col < last_col) ++*col;
    return 0;
}

// One step forward: after the last column, column 0 of the next row; row 15 stays row 15.
static void advance_position(uint16_t* row, uint16_t* col, uint16_t last_col)
{
    if (*col < last_col) {
        ++*col;
        return;
    }
    *col = 0;
    if (*row < 15) ++*row;
}

static int16_t hex_digit_value(uint16_t key)
{
    if (key >= '0' && key <= '9') return static_cast<int16_t>(key - '0');
    if (key >= 'A' && key <= 'F') return static_cast<int16_t>(key - 'A' + 10);
    if (key >= 'a' && key <= 'f') return static_cast<int16_t>(key - 'a' + 10);
    return -1;
}

void edit_hex()
{
    if (begin_edit("\n%c %c %c %c to move Cursor. Enter Hex Digits 0 - 9 & A - F\nEsc to Exit Sector Edit Mode")) {
        uint16_t row = 0;
        uint16_t nibble = 0;  // 0-63: byte nibble / 2 of the row, high half when even
        for (;;) {
            uint16_t key = read_edit_key(static_cast<int16_t>(3 + row), static_cast<int16_t>(8 + nibble), &row,
                                         &nibble, 63);
            if (key == CHAR_ESC) break;
            int16_t v = hex_digit_value(key);
            if (v < 0) continue;
            set_attribute(nibble % 4 < 2 ? attr_normal : attr_alt);
            con_print("%c", key >= 'a' ? key - 0x20 : key);
            uint8_t* byte = &sector_buf[32 * row + nibble / 2];
            if (nibble % 2 == 1) {
                *byte = static_cast<uint8_t>((*byte & 0xF0) + v);
            } else {
                *byte = static_cast<uint8_t>((*byte & 0x0F) + 16 * v);
            }
            advance_position(&row, &nibble, 63);
        }
    }
    set_attribute(attr_heading);
}

void edit_text()
{
    if (begin_edit("\n%c %c %c %c to move Cursor. Enter Text from Keyboard\nEsc to Exit Sector Edit Mode")) {
        uint16_t row = 0;
        uint16_t byte = 0;  // 0-31 within the row
        for (;;) {
            uint16_t key = read_edit_key(static_cast<int16_t>(3 + row), static_cast<int16_t>(8 + 2 * byte), &row,
                                         &byte, 31);
            if (key == CHAR_ESC) break;
            if (key < 0x20 || key > 0x7E) continue;
            sector_buf[32 * row + byte] = static_cast<uint8_t>(key);
            set_attribute(attr_alert);
            con_print("%c ", key);
            set_attribute(attr_normal);
            advance_position(&row, &byte, 31);
        }
    }
    set_attribute(attr_heading);
}
