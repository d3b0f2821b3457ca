// The in-memory 25 x 80 cell screen: console cursor, current attribute, visible cursor,
// printing by put_char's rules, boxes, rectangles, and the glyphs of code page 437.
// Everything is drawn here first; the terminal (when there is one) is only shown the cells.
#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/console.h"
#include "platform/host_files.h"
#include "platform/platform.h"
#include "platform/internal.h"
#include "platform/terminal.h"

namespace {

Cell cells[SCREEN_ROWS * SCREEN_COLS];
int16_t con_row, con_col;        // console cursor
uint8_t attribute = 0x07;
int16_t shown_row, shown_col;    // visible cursor
int16_t hide_count;
uint16_t shape = 0x0607;
uint16_t startup_shape = 0x0607;
long long last_sync_ms;
// Nothing is drawn: printing, clearing, boxes and cell writes leave the cells as they are.
bool headless;

// A line shown over the cells on the terminal alone (the progress of long work): the cells,
// cell_read and the dump never see it. The terminal is given overlaid, a copy of the cells
// with the line over them, kept here because the terminal shows it again after a resize.
struct Overlay {
    int16_t row, col;
    uint8_t attr;
    char text[SCREEN_COLS + 1];  // "" when none is shown
} overlay;
Cell overlaid[SCREEN_ROWS * SCREEN_COLS];

constexpr uint16_t CP437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
    0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool on_screen(int16_t row, int16_t col)
{
    // A negative position is a large one unsigned: one test each way.
    return static_cast<uint16_t>(row) < SCREEN_ROWS && static_cast<uint16_t>(col) < SCREEN_COLS;
}

Cell& at(int16_t row, int16_t col) { return cells[row * SCREEN_COLS + col]; }

// Scrolls the whole screen up one row; the new row 24 is blank in the current attribute.
void scroll_screen()
{
    std::memmove(cells, cells + SCREEN_COLS, sizeof(Cell) * SCREEN_COLS * (SCREEN_ROWS - 1));
    for (int16_t c = 0; c < SCREEN_COLS; ++c) at(SCREEN_ROWS - 1, c) = make_cell(' ', attribute);
}

void next_row()
{
    con_col = 0;
    if (++con_row >= SCREEN_ROWS) {
        scroll_screen();
        con_row = SCREEN_ROWS - 1;
    }
}

long long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

}  // namespace

// ---- state shared with the rest of the platform layer ----

const Cell* screen_cells() { return cells; }

// The screen as it starts: blanks in 07h, copied whole at every reset.
constexpr auto BLANK_SCREEN = [] {
    std::array<Cell, SCREEN_ROWS * SCREEN_COLS> blank{};
    blank.fill(make_cell(' ', 0x07));
    return blank;
}();

void screen_reset()
{
    std::memcpy(cells, BLANK_SCREEN.data(), sizeof cells);
    con_row = con_col = 0;
    attribute = 0x07;
    shown_row = shown_col = 0;
    hide_count = 0;
    shape = startup_shape = 0x0607;
    last_sync_ms = 0;
    headless = false;
    overlay.text[0] = 0;
}

void console_set_headless(bool on) { headless = on; }

bool console_headless() { return headless; }

void console_overlay(int16_t row, int16_t col, const char* text, uint8_t attr)
{
    overlay.row = row;
    overlay.col = col;
    overlay.attr = attr;
    if (!text || !text[0]) {
        overlay.text[0] = 0;  // taken away, as at every key read: no formatting for it
        return;
    }
    std::snprintf(overlay.text, sizeof overlay.text, "%s", text);
}

const char* console_overlay_text() { return overlay.text; }

// ---- console ----

void console_open()
{
    startup_shape = shape;
    attribute = 0x07;
}

void console_close()
{
    shape = startup_shape;
    console_sync();
}

void cursor_move(int16_t row, int16_t col)
{
    con_row = row;
    con_col = col;
}

int16_t cursor_row() { return con_row; }
int16_t cursor_col() { return con_col; }

void cursor_place()
{
    shown_row = con_row;
    shown_col = con_col;
}

void set_attribute(uint8_t attr) { attribute = attr; }
uint8_t current_attribute() { return attribute; }

void put_char(uint8_t c)
{
    if (headless) return;
    // A cursor moved off the screen by a caller comes back inside before anything is written.
    if (con_row < 0) con_row = 0;
    if (con_row >= SCREEN_ROWS) con_row = SCREEN_ROWS - 1;
    if (con_col < 0) con_col = 0;
    if (con_col >= SCREEN_COLS) con_col = SCREEN_COLS - 1;
    switch (c) {
    case 0x07: return;  // bell: nothing is sounded
    case 0x7F: return;
    case 0x08:
        if (con_col > 0) --con_col;
        return;
    case 0x09:
        con_col = static_cast<int16_t>((con_col / 8 + 1) * 8);
        if (con_col > SCREEN_COLS - 1) con_col = SCREEN_COLS - 1;
        return;
    case 0x0A:
    case 0x0B:
    case 0x0C:
        next_row();
        return;
    case 0x0D:
        con_col = 0;
        return;
    default:
        at(con_row, con_col) = make_cell(c, attribute);
        if (++con_col >= SCREEN_COLS) next_row();
        return;
    }
}

void put_hex_byte(uint8_t value)
{
    static const char DIGITS[] = "0123456789ABCDEF";
    put_char(static_cast<uint8_t>(DIGITS[value >> 4]));
    put_char(static_cast<uint8_t>(DIGITS[value & 0x0F]));
}

void con_print(const char* format, ...)
{
    if (headless) return;
    va_list args;
    va_start(args, format);
    format_dos(put_char, format, args);
    va_end(args);
}

void clear_to_eol()
{
    if (headless || !on_screen(con_row, 0)) return;
    for (int16_t c = con_col < 0 ? 0 : con_col; c < SCREEN_COLS; ++c) at(con_row, c) = make_cell(' ', attribute);
}

void clear_to_eos()
{
    if (headless || con_row < 0 || con_row >= SCREEN_ROWS) return;
    clear_to_eol();
    for (int16_t r = static_cast<int16_t>(con_row + 1); r < SCREEN_ROWS; ++r)
        for (int16_t c = 0; c < SCREEN_COLS; ++c) at(r, c) = make_cell(' ', attribute);
}

Cell cell_read(int16_t row, int16_t col) { return on_screen(row, col) ? at(row, col) : 0; }

void cell_write(int16_t row, int16_t col, Cell cell)
{
    if (!headless && on_screen(row, col)) at(row, col) = cell;
}

void write_cells(const uint8_t* bytes, uint16_t count)
{
    // The cells the row has left from the cursor: none once it is past the right edge.
    int room = SCREEN_COLS - con_col;
    int n = room <= 0 ? 0 : (count < room ? count : room);
    if (!headless && static_cast<uint16_t>(con_row) < SCREEN_ROWS)
        for (int i = con_col < 0 ? -con_col : 0; i < n; ++i)
            at(con_row, static_cast<int16_t>(con_col + i)) = make_cell(bytes[i], attribute);
    con_col = static_cast<int16_t>(con_col + n);
}

void fill_box(Cell cell, int16_t top, int16_t left, int16_t bottom, int16_t right)
{
    if (headless) return;
    // The part of the rectangle on the screen, found once; then one row of it copied down.
    int16_t first_row = top < 0 ? 0 : top;
    int16_t last_row = bottom > SCREEN_ROWS - 1 ? SCREEN_ROWS - 1 : bottom;
    int16_t first_col = left < 0 ? 0 : left;
    int16_t last_col = right > SCREEN_COLS - 1 ? SCREEN_COLS - 1 : right;
    if (first_col > last_col) return;
    size_t width = static_cast<size_t>(last_col - first_col + 1);
    Cell line[SCREEN_COLS];
    for (size_t n = 0; n < width; ++n) line[n] = cell;
    for (int16_t r = first_row; r <= last_row; ++r) std::memcpy(&at(r, first_col), line, width * sizeof(Cell));
}

void draw_box(int16_t style, uint8_t attr, int16_t top, int16_t left, int16_t bottom, int16_t right)
{
    static const uint8_t parts[2][6] = {
        {0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xCD},  // double line
        {0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4},  // single line
    };
    if (headless) return;
    const uint8_t* p = parts[style == 1 ? 1 : 0];
    cell_write(top, left, make_cell(p[0], attr));
    cell_write(top, right, make_cell(p[1], attr));
    cell_write(bottom, left, make_cell(p[2], attr));
    cell_write(bottom, right, make_cell(p[3], attr));
    for (int16_t c = static_cast<int16_t>(left + 1); c < right; ++c) {
        cell_write(top, c, make_cell(p[5], attr));
        cell_write(bottom, c, make_cell(p[5], attr));
    }
    for (int16_t r = static_cast<int16_t>(top + 1); r < bottom; ++r) {
        cell_write(r, left, make_cell(p[4], attr));
        cell_write(r, right, make_cell(p[4], attr));
    }
}

// The columns of left .. right that lie on the screen, first and last (first > last: none).
static void columns_on_screen(int16_t left, int16_t right, int* first, int* last)
{
    *first = left < 0 ? 0 : left;
    *last = right > SCREEN_COLS - 1 ? SCREEN_COLS - 1 : right;
}

void save_rect(Cell* buffer, int16_t top, int16_t left, int16_t bottom, int16_t right)
{
    // A row at a time: the part on the screen copied, the rest read as 0 as cell_read reads it.
    if (left > right) return;
    size_t width = static_cast<size_t>(right - left + 1);
    int first, last;
    columns_on_screen(left, right, &first, &last);
    for (int r = top; r <= bottom; ++r, buffer += width) {
        if (r < 0 || r >= SCREEN_ROWS || first > last) {
            std::fill(buffer, buffer + width, Cell{0});
            continue;
        }
        std::fill(buffer, buffer + (first - left), Cell{0});
        std::memcpy(buffer + (first - left), &at(static_cast<int16_t>(r), static_cast<int16_t>(first)),
                    sizeof(Cell) * static_cast<size_t>(last - first + 1));
        std::fill(buffer + (last - left + 1), buffer + width, Cell{0});
    }
}

void restore_rect(const Cell* buffer, int16_t top, int16_t left, int16_t bottom, int16_t right)
{
    // As cell_write each: nothing drawn headless, nothing off the screen.
    if (headless || left > right) return;
    size_t width = static_cast<size_t>(right - left + 1);
    int first, last;
    columns_on_screen(left, right, &first, &last);
    for (int r = top; r <= bottom; ++r, buffer += width) {
        if (r < 0 || r >= SCREEN_ROWS || first > last) continue;
        std::memcpy(&at(static_cast<int16_t>(r), static_cast<int16_t>(first)), buffer + (first - left),
                    sizeof(Cell) * static_cast<size_t>(last - first + 1));
    }
}

void scroll_window(int16_t lines, int16_t top, int16_t left, int16_t bottom, int16_t right, uint8_t attr)
{
    if (headless) return;
    int16_t height = static_cast<int16_t>(bottom - top + 1);
    if (lines <= 0 || lines >= height) {
        fill_box(make_cell(' ', attr), top, left, bottom, right);
        return;
    }
    for (int16_t r = top; r <= bottom; ++r)
        for (int16_t c = left; c <= right; ++c)
            cell_write(r, c, r + lines <= bottom ? cell_read(static_cast<int16_t>(r + lines), c) : make_cell(' ', attr));
}

void cursor_hide() { ++hide_count; }

void cursor_show()
{
    if (hide_count > 0) --hide_count;
}

void set_cursor_shape(uint16_t new_shape) { shape = new_shape; }
uint16_t cursor_shape() { return shape; }
bool cursor_visible() { return hide_count == 0; }
int16_t visible_cursor_row() { return shown_row; }
int16_t visible_cursor_col() { return shown_col; }

int16_t get_video_mode()
{
    if (terminal_active() && !terminal_has_colours()) return 7;
    return 3;
}

bool mono_display() { return get_video_mode() == 7; }

void console_sync()
{
    if (!terminal_active()) return;
    const Cell* view = cells;
    if (overlay.text[0]) {
        std::memcpy(overlaid, cells, sizeof cells);
        for (int16_t i = 0; overlay.text[i]; ++i)
            if (on_screen(overlay.row, static_cast<int16_t>(overlay.col + i)))
                overlaid[overlay.row * SCREEN_COLS + overlay.col + i] =
                    make_cell(static_cast<uint8_t>(overlay.text[i]), overlay.attr);
        view = overlaid;
    }
    terminal_show(view, shown_row, shown_col, cursor_visible(), shape);
    last_sync_ms = now_ms();
}

bool console_shows_steps() { return terminal_active(); }

void console_tick()
{
    if (!terminal_active()) return;
    if (now_ms() - last_sync_ms >= 33) console_sync();
}

// ---- glyphs, row text and the dump ----

uint32_t cp437_to_unicode(uint8_t c) { return CP437[c]; }

// The reverse table of CP437, indexed by code point up to the highest it uses: the
// character 01h-FFh showing it (the lowest where two share one), 0 for none. The blank
// (20h, and 00h which shows as one) is left to the ASCII test.
constexpr uint16_t highest_cp437_code_point()
{
    uint16_t highest = 0;
    for (uint16_t cp : CP437) highest = cp > highest ? cp : highest;
    return highest;
}
constexpr uint16_t CP437_HIGHEST = highest_cp437_code_point();
constexpr std::array<uint8_t, CP437_HIGHEST + 1> GLYPH_OF = [] {
    std::array<uint8_t, CP437_HIGHEST + 1> t{};
    for (int i = 255; i >= 1; --i)
        if (i != 0x20) t[CP437[i]] = static_cast<uint8_t>(i);
    return t;
}();

int cp437_from_unicode(uint32_t code_point)
{
    if (code_point >= 0x20 && code_point < 0x7F) return static_cast<int>(code_point);
    if (code_point > CP437_HIGHEST || GLYPH_OF[code_point] == 0) return -1;
    return GLYPH_OF[code_point];
}

static size_t put_utf8(uint32_t cp, char* out)
{
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

void screen_row_text(int16_t row, char* buffer, size_t size)
{
    if (size == 0) return;
    buffer[0] = 0;
    if (row < 0 || row >= SCREEN_ROWS) return;
    int16_t last = SCREEN_COLS - 1;
    while (last >= 0 && cp437_to_unicode(cell_char(at(row, last))) == 0x20) --last;
    size_t n = 0;
    for (int16_t c = 0; c <= last; ++c) {
        char bytes[4];
        size_t k = put_utf8(cp437_to_unicode(cell_char(at(row, c))), bytes);
        if (n + k + 1 > size) break;
        std::memcpy(buffer + n, bytes, k);
        n += k;
    }
    buffer[n] = 0;
}

int16_t screen_dump(const char* path)
{
    std::string text;
    char line[SCREEN_COLS * 3 + 1];
    for (int16_t r = 0; r < SCREEN_ROWS; ++r) {
        screen_row_text(r, line, sizeof line);
        text += line;
        text += '\n';
    }
    std::snprintf(line, sizeof line, "cursor %d %d %s\n", shown_row, shown_col, cursor_visible() ? "shown" : "hidden");
    text += line;
    return dump_write(path, text.data(), text.size());
}
