// The bytes of the terminal view, written from the terminal's own terminfo capabilities:
// the cells that differ from what the terminal shows, each reached by its cheapest cursor
// move, with a colour or attribute sequence only where the terminal's current colours or
// attributes differ from the cell's. ncurses keeps the terminal's modes and keys; it is
// handed the terminal back, as it left it, before it writes anything itself.
#pragma once

#include <cstdint>

#include "platform/console.h"

// How the view shows attributes and glyphs, read once ncurses has opened the terminal; the
// bytes go to fd. colour_count: 16 (bright foregrounds as colours 8-15), 8 (bright as bold),
// or 0 for a terminal without colours (bright as bold, a non-black background as reverse
// video). utf8_glyphs: code page 437 as Unicode glyphs; otherwise the terminal's
// line-drawing set, ASCII, and the nearest ASCII for the rest.
void output_open(int fd, int16_t colour_count, bool utf8_glyphs);

// ncurses has just cleared the terminal in its normal colours (the first frame, after a
// resize or the enlarge request): what the terminal shows is known again.
void output_screen_cleared();
// Sends every cell of cells (row-major, 25 x 80) that differs from what the terminal
// shows, and records them as shown.
void output_cells(const Cell* cells);
// Moves the terminal's cursor to a cell of the view.
void output_cursor(int16_t row, int16_t col);
// Writes what has been built up to the terminal.
void output_flush();
// Before ncurses writes: normal attributes and colours, and the cursor where ncurses last
// put it, as ncurses believes them; then flushed. Nothing is sent when nothing of this
// output was written since ncurses last wrote.
void output_hand_back();
