// The two sector views, printing the sector screen, and hex and text editing of sector_buf.
#pragma once

#include <cstdint>

// Draw rows 0-18 for cur_sector, reading it first when buffered_sector differs. Afterwards
// the console cursor is at (19, 0) and the attribute is attr_label.
void show_text_view();
void show_hex_view();
// The view display_mode selects: text-or-hex for 1, hex for 0.
void show_sector_view();

// Sends screen rows 0-18 to the printer: 19 lines of 80 characters, then a form feed.
void print_sector_screen();

// Edit sector_buf in place until Esc; refuse a fixed disk.
void edit_hex();
void edit_text();
