// Showing the raw name bytes of directory entries.
#include "files/dir_entry.h"

#include "platform/console.h"

void print_entry_bytes(const uint8_t* bytes, uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i) {
        int16_t row = cursor_row();
        int16_t col = cursor_col();
        if (col >= SCREEN_COLS) break;
        cell_write(row, col, make_cell(bytes[i], current_attribute()));
        cursor_move(row, static_cast<int16_t>(col + 1));
    }
}
