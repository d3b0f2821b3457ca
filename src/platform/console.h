// The text console and keyboard: a 25 x 80 screen of 16-bit cells (code page 437 character
// + 256 x attribute) kept in memory, a console cursor, a current attribute, a visible cursor,
// and keys read one at a time without echo. The terminal is only a view of the cell array.
#pragma once

#include <cstdint>

using Cell = uint16_t;

constexpr int16_t SCREEN_ROWS = 25;
constexpr int16_t SCREEN_COLS = 80;

constexpr Cell make_cell(uint8_t ch, uint8_t attr) { return static_cast<Cell>(ch | (attr << 8)); }
inline uint8_t cell_char(Cell c) { return static_cast<uint8_t>(c & 0xFF); }
inline uint8_t cell_attr(Cell c) { return static_cast<uint8_t>(c >> 8); }

// Open takes the cursor position and shape found at start-up; close gives the shape back.
void console_open();
void console_close();

// The console cursor, where printing and clearing happen. The visible cursor stays.
void cursor_move(int16_t row, int16_t col);
int16_t cursor_row();
int16_t cursor_col();
// Moves the visible cursor to the console cursor.
void cursor_place();

// The attribute for printing and clearing; 07h at open.
void set_attribute(uint8_t attr);
uint8_t current_attribute();

// printf-style output at the console cursor, character by character through put_char.
// "%d", "%i" show a 16-bit signed value, "%u", "%X" a 16-bit unsigned one; the "l" forms
// ("%lu", "%li", "%lX") take a long or unsigned long argument and show it whole (64 bits).
void con_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One character: 07h bell, 08h back one column, 09h next tab stop, 0Ah-0Ch next row,
// 0Dh column 0, 7Fh nothing; every other code is written in the current attribute.
void put_char(uint8_t c);
// A byte as two upper-case hex digits, as con_print("%02X") prints it: the sector views print
// 512 of them a page, without a format to read for each.
void put_hex_byte(uint8_t value);

// Blanks in the current attribute from the cursor to the end of its row / of row 24.
void clear_to_eol();
void clear_to_eos();

// One cell; the cursor stays. Positions outside the screen read as 0 and are not written.
Cell cell_read(int16_t row, int16_t col);
void cell_write(int16_t row, int16_t col, Cell cell);
// count bytes as cells in the current attribute from the cursor along its row, as a
// cell_write each (the control codes too), stopping at the right edge; the cursor ends after
// the last one.
void write_cells(const uint8_t* bytes, uint16_t count);

// Every cell of the rectangle, edges included.
void fill_box(Cell cell, int16_t top, int16_t left, int16_t bottom, int16_t right);
// Frame only: style 0 double line, style 1 single line; the inside is untouched.
void draw_box(int16_t style, uint8_t attr, int16_t top, int16_t left, int16_t bottom, int16_t right);
// Cells row by row to or from a buffer of (bottom - top + 1) x (right - left + 1) cells.
void save_rect(Cell* buffer, int16_t top, int16_t left, int16_t bottom, int16_t right);
void restore_rect(const Cell* buffer, int16_t top, int16_t left, int16_t bottom, int16_t right);
// 0 lines blanks the window in attr; n lines scrolls it up by n.
void scroll_window(int16_t lines, int16_t top, int16_t left, int16_t bottom, int16_t right, uint8_t attr);

// Visible cursor. hide/show nest: a counter from 0, the cursor hidden while it is above 0.
void cursor_hide();
void cursor_show();
// Start scan line x 256 + end line; 0007h and 000Ch show as a block.
void set_cursor_shape(uint16_t shape);
uint16_t cursor_shape();
bool cursor_visible();
int16_t visible_cursor_row();
int16_t visible_cursor_col();

// 3 when the terminal shows colours (always in a key script), 7 when it has none.
int16_t get_video_mode();
// True when the video mode at open was 7: the terminal has no colours.
bool mono_display();

// One key without echo: a character code, or 0 followed by the scan code of an extended key.
uint16_t read_key();
// The character codes and scan codes the screens name.
constexpr uint16_t CHAR_ENTER = 0x0D;
constexpr uint16_t CHAR_ESC = 0x1B;
constexpr uint16_t SCAN_F1 = 0x3B;
constexpr uint16_t SCAN_HOME = 0x47;
constexpr uint16_t SCAN_UP = 0x48;
constexpr uint16_t SCAN_PGUP = 0x49;
constexpr uint16_t SCAN_LEFT = 0x4B;
constexpr uint16_t SCAN_RIGHT = 0x4D;
constexpr uint16_t SCAN_END = 0x4F;
constexpr uint16_t SCAN_DOWN = 0x50;
constexpr uint16_t SCAN_PGDN = 0x51;
// One key for a prompt that waits for any key or for an answer: an extended key is taken
// whole, its scan code too, so that it cannot reach the next prompt as a key of its own.
// Returns the character code, 0 for an extended key.
uint16_t read_whole_key();
// One key for a question, as read_whole_key, with a-z converted to upper case.
uint16_t read_answer();
// 1 when a key is already waiting, else 0 (always 0 in a key script).
int16_t key_waiting();
// A line typed and echoed at the cursor, ended by Enter, converted like "%i": decimal,
// hex after 0x, octal after a leading 0, an optional sign. 1 and *value set when a number
// was converted, 0 and *value untouched otherwise. The 16-bit form keeps the number's low
// 16 bits (a negative one wraps to a large one).
int16_t read_line_number(uint16_t* value);
// The same in 32 bits, for sector numbers: a negative number wraps to a large one, and one
// beyond 32 bits is taken as 4294967295, so that no number comes out as a smaller sector.
int16_t read_line_number_long(uint32_t* value);

// True while the console draws nothing (console_set_headless, the fuzz targets): a view
// need not be built.
bool console_headless();

// Shows the cell array on the terminal now (each frame of a growing box).
void console_sync();
// True when a terminal shows the cells as they are drawn: steps drawn only to be seen (the
// growing frames of the title) can be left out otherwise.
bool console_shows_steps();
// Shows it at most about 30 times a second; long operations call this as they go.
void console_tick();
// Milliseconds of a monotonic clock, counted from an arbitrary start: long operations pace
// their progress lines by it.
int64_t monotonic_ms();
