// The console that draws nothing (the fuzz targets'): every way of drawing leaves the cells
// as they were, the cursors and keys still work, the program runs exactly as when it draws,
// and platform_reset draws again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "support/machine.h"

namespace {

std::vector<Cell> all_cells()
{
    std::vector<Cell> cells;
    for (int16_t r = 0; r < SCREEN_ROWS; ++r)
        for (int16_t c = 0; c < SCREEN_COLS; ++c) cells.push_back(cell_read(r, c));
    return cells;
}

TEST(HeadlessConsole, NoWayOfDrawingChangesACell)
{
    machine_fresh();
    fill_box(make_cell('#', 0x1E), 0, 0, 24, 79);
    const std::vector<Cell> before = all_cells();
    console_set_headless(true);
    set_attribute(0x70);
    cursor_move(3, 4);
    con_print("Logical Sector %lu %02X %s", 19ul, 0xABu, "text");
    put_char('x');
    put_char('\n');
    cursor_move(5, 0);
    clear_to_eol();
    cursor_move(10, 10);
    clear_to_eos();
    cell_write(1, 1, make_cell('c', 0x07));
    fill_box(make_cell('f', 0x07), 2, 2, 6, 6);
    draw_box(0, 0x07, 0, 0, 24, 79);
    draw_box(1, 0x07, 5, 5, 10, 30);
    scroll_window(0, 0, 0, 24, 79, 0x07);
    scroll_window(3, 0, 0, 24, 79, 0x07);
    std::vector<Cell> saved(4 * 4);
    save_rect(saved.data(), 0, 0, 3, 3);
    std::fill(saved.begin(), saved.end(), make_cell('r', 0x07));
    restore_rect(saved.data(), 0, 0, 3, 3);
    EXPECT_EQ(all_cells(), before);

    // The cursors are kept as ever: the program's reads of them see what it set.
    cursor_move(7, 9);
    cursor_place();
    EXPECT_EQ(cursor_row(), 7);
    EXPECT_EQ(cursor_col(), 9);
    EXPECT_EQ(visible_cursor_row(), 7);
    EXPECT_EQ(visible_cursor_col(), 9);

    // A fresh machine draws again.
    machine_fresh();
    cursor_move(0, 0);
    con_print("A");
    EXPECT_EQ(char_at(0, 0), 'A');
}

// The program's own course does not depend on what it drew: the same key script over the
// same image ends with the same status and the same image bytes, drawn or not.
TEST(HeadlessConsole, TheProgramRunsAsWhenItDraws)
{
    DiskImage image = demo_disk_image();
    const std::string keys = "A<Enter><Space>" + menu_bar_keys(0, 10) + "<Enter><Space><Space><Enter><Space><Space>" +
                             menu_bar_keys(10, 11) + "<Enter><Down><Down><Enter>+-<Esc>" + menu_bar_keys(11, 12) +
                             "<Enter>yy<Space><Space>" + menu_bar_keys(12, 15) + "<Enter>y<Space>" + "<Esc>y";
    int status[2];
    std::vector<uint8_t> bytes[2];
    size_t keys_left[2];
    for (int headless = 0; headless < 2; ++headless) {
        machine_fresh();
        machine_mount(image);
        machine_keys(keys.c_str());
        console_set_headless(headless == 1);
        status[headless] = machine_run_program();
        bytes[headless] = machine_drive_bytes(0);
        keys_left[headless] = keys_remaining();
    }
    EXPECT_EQ(status[1], status[0]);
    EXPECT_EQ(keys_left[1], keys_left[0]) << "the keys were taken otherwise";
    EXPECT_EQ(bytes[1], bytes[0]);
}

}  // namespace
