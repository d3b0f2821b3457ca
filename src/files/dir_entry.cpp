// Reading directory sectors and showing the raw name bytes of their entries.
#include "files/dir_entry.h"

#include "platform/console.h"
#include "platform/services.h"
#include "state/globals.h"
#include "volume/volume.h"

int16_t read_directory_sector(uint16_t sector)
{
    last_error = abs_read(volume.drive, read_count, sector, sector_buf);
    if (last_error != 0) {
        show_disk_error(sector);
        return 0;
    }
    return 1;
}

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
