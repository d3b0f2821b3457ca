// The bytes of the terminal view, from the terminal's terminfo capabilities. ncurses sends a
// colour pair as both its colours whenever the pair changes, so a page of hex bytes in two
// foregrounds on one background paid for the background at every byte; here the terminal's
// current colours and attributes are kept, and only what differs for the next cell is sent.
// A frame is built in one buffer and written at once.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/terminal_output.h"

// After the program's own headers: term.h defines every capability name as a macro.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace {

// A capability's bytes as the terminal takes them (tputs has done its padding).
struct Sequence {
    char bytes[40];
    uint8_t length;
};

// A parameterised capability's bytes for one value, made on first use.
struct CachedSequence {
    Sequence sequence;
    bool made;
};

// What the terminal applies to the next character written to it.
struct Rendition {
    int8_t foreground;  // PC colour number; -1 when none is set (no colours, or after sgr0)
    int8_t background;  // PC colour number 0-7; -1 likewise
    bool bold;
    bool reverse;
    bool line_drawing;  // the terminal's line-drawing character set
};

// A code page 437 character as the terminal shows it.
struct Glyph {
    char bytes[4];      // UTF-8, or one byte of ASCII or of the line-drawing set
    uint8_t length;
    bool line_drawing;
};

// PC colour number (black, blue, green, cyan, red, magenta, brown, light grey) to the ANSI
// number of the same colour (black, red, green, yellow, blue, magenta, cyan, white).
const int PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The terminal's capabilities as this output uses them.
struct Capabilities {
    const char* move_to;         // cup
    const char* move_to_column;  // hpa, or null
    const char* move_right;      // cuf, or null
    const char* erase_blanks;    // ech, or null
    Sequence normal;             // sgr0
    Sequence bold, reverse;
    Sequence line_drawing_on, line_drawing_off;
    Sequence margin_off, margin_on;  // rmam, smam
    Sequence insert_blank;       // ich1, or ich of one
    Sequence insert_on, insert_off;  // smir, rmir
    Sequence foreground[16];     // by PC colour number
    Sequence background[8];
    bool background_erase;       // bce: an erased cell takes the current background
    bool last_cell_scrolls;      // am without xenl: writing the bottom right cell scrolls
};

Capabilities caps;
CachedSequence move_to_cache[SCREEN_ROWS][SCREEN_COLS];
CachedSequence move_to_column_cache[SCREEN_COLS];
CachedSequence move_right_cache[SCREEN_COLS + 1];
CachedSequence erase_blanks_cache[SCREEN_COLS + 1];
int16_t colour_count;
Glyph glyphs[256];
bool line_drawing_used;      // some glyph is in the line-drawing set

int terminal_out = -1;       // where the bytes go

// What the terminal shows: the cells of the view, the rendition, the cursor.
Cell shown[SCREEN_ROWS * SCREEN_COLS];
Rendition rendition;
bool rendition_known;
int16_t at_row, at_col;      // where the next character goes
bool position_known;
bool written;                // bytes of this output have gone out since ncurses last wrote

// The frame being built.
char frame[65536];
size_t frame_length;

Sequence* captured;

bool capture_overflow;

int capture_byte(int c)
{
    if (captured->length < sizeof captured->bytes) captured->bytes[captured->length++] = static_cast<char>(c);
    else capture_overflow = true;
    return c;
}

// The bytes of a capability string; none when the terminal lacks it (or when they do not
// fit, which no terminal's capabilities come near).
Sequence sequence_of(const char* capability)
{
    Sequence s = {};
    if (!capability) return s;
    captured = &s;
    capture_overflow = false;
    tputs(capability, 1, capture_byte);
    if (capture_overflow) s.length = 0;
    return s;
}

Sequence sequence_of(const char* capability, int first, int second = 0)
{
    if (!capability) return Sequence{};
    return sequence_of(tiparm(capability, first, second));
}

// Moves and erases take the same few values again and again: tiparm runs once for each.
const Sequence& cached_sequence(CachedSequence* entry, const char* capability, int first, int second = 0)
{
    if (!entry->made) {
        entry->sequence = sequence_of(capability, first, second);
        entry->made = true;
    }
    return entry->sequence;
}

const char* string_capability(const char* name)
{
    const char* s = tigetstr(name);
    return (s && s != reinterpret_cast<const char*>(-1)) ? s : nullptr;
}

void write_all(const char* bytes, size_t length)
{
    while (length > 0) {
        ssize_t n = write(terminal_out, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // the terminal is gone: the key reader notices
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

void append(const char* bytes, size_t length)
{
    if (frame_length + length > sizeof frame) output_flush();
    std::memcpy(frame + frame_length, bytes, length);
    frame_length += length;
}

void append(const Sequence& s) { append(s.bytes, s.length); }

// ---- glyphs ----

Glyph unicode_glyph(uint8_t c)
{
    Glyph g = {};
    uint32_t cp = cp437_to_unicode(c);
    if (cp < 0x80) {
        g.bytes[g.length++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        g.bytes[g.length++] = static_cast<char>(0xC0 | (cp >> 6));
        g.bytes[g.length++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        g.bytes[g.length++] = static_cast<char>(0xE0 | (cp >> 12));
        g.bytes[g.length++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        g.bytes[g.length++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return g;
}

// The nearest ASCII of each code page 437 glyph below 20h and from 80h on, for a locale
// that is not UTF-8; line_drawing_letter gives the box lines, blocks, arrows and a few signs
// from the terminal's own line-drawing set instead.
const char NEAREST_ASCII_LOW[] = " oo*****#oo*****><|!PS-|^v><L-^v";
const char NEAREST_ASCII_HIGH[] =
    "CueaaaaceeeiiiAA" "EaAooouuyOUcLYPf" "aiounNao?--//!<>" "###|++++++|+++++"
    "++++-+++++++=+=+" "+++++++++++#####" "aBGpSsutFOOd8fen" "=+><||/~o..vn2# ";
static_assert(sizeof NEAREST_ASCII_LOW == 0x20 + 1 && sizeof NEAREST_ASCII_HIGH == 0x80 + 1);

// The VT100 letter (as acsc names them) of the line-drawing character that shows a code page
// 437 character, 0 for none: frames, tees, blocks, arrows and a few signs.
char line_drawing_letter(uint8_t c)
{
    switch (c) {
    case 0xC9: case 0xDA: case 0xD5: case 0xD6: return 'l';  // upper left corner
    case 0xBB: case 0xBF: case 0xB8: case 0xB7: return 'k';  // upper right corner
    case 0xC8: case 0xC0: case 0xD4: case 0xD3: return 'm';  // lower left corner
    case 0xBC: case 0xD9: case 0xBE: case 0xBD: return 'j';  // lower right corner
    case 0xBA: case 0xB3: return 'x';                        // vertical line
    case 0xCD: case 0xC4: return 'q';                        // horizontal line
    case 0xC3: case 0xC6: case 0xC7: case 0xCC: return 't';  // tee pointing right
    case 0xB4: case 0xB5: case 0xB6: case 0xB9: return 'u';  // tee pointing left
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return 'w';  // tee pointing down
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return 'v';  // tee pointing up
    case 0xC5: case 0xCE: case 0xD7: case 0xD8: return 'n';  // crossing lines
    case 0xB0: return 'h';                                   // board of squares
    case 0xB1: case 0xB2: return 'a';                        // checker board
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: case 0xFE: return '0';  // block
    case 0x18: case 0x1E: return '-';                        // arrow up
    case 0x19: case 0x1F: return '.';                        // arrow down
    case 0x1A: case 0x10: return '+';                        // arrow right
    case 0x1B: case 0x11: return ',';                        // arrow left
    case 0x04: return '`';                                   // diamond
    case 0x07: case 0xF9: return '~';                        // bullet
    case 0x9C: return '}';                                   // pound sterling
    case 0xE3: return '{';                                   // pi
    case 0xF1: return 'g';                                   // plus or minus
    case 0xF2: return 'z';                                   // greater or equal
    case 0xF3: return 'y';                                   // less or equal
    case 0xF8: return 'f';                                   // degree
    default: return 0;
    }
}

// The ASCII that stands for a line-drawing character on a terminal without it (the ones
// ncurses uses).
char line_drawing_fallback(char letter)
{
    switch (letter) {
    case 'q': return '-';
    case 'x': return '|';
    case 'h': case '0': case 'g': return '#';
    case 'a': return ':';
    case '-': return '^';
    case '.': return 'v';
    case '+': case 'z': return '>';
    case ',': case 'y': return '<';
    case '~': return 'o';
    case '}': return 'f';
    case '{': return '*';
    case 'f': return '\'';
    default: return '+';  // corners, tees, crossing lines, diamond
    }
}

// A code page 437 character in a locale that is not UTF-8: from the terminal's line-drawing
// set (acsc, null when the terminal cannot switch to it) or its ASCII stand-in, ASCII as
// itself, anything else as the nearest ASCII.
Glyph locale_glyph(uint8_t c, const char* acsc)
{
    Glyph g = {};
    g.length = 1;
    if (char letter = line_drawing_letter(c)) {
        g.bytes[0] = line_drawing_fallback(letter);
        for (const char* p = acsc; p && p[0] && p[1]; p += 2)
            if (p[0] == letter) {
                g.bytes[0] = p[1];
                g.line_drawing = true;
                break;
            }
    } else if (c < 0x20) {
        g.bytes[0] = NEAREST_ASCII_LOW[c];
    } else if (c == 0x7F) {
        g.bytes[0] = '^';
    } else if (c < 0x80) {
        g.bytes[0] = static_cast<char>(c);
    } else {
        g.bytes[0] = NEAREST_ASCII_HIGH[c - 0x80];
    }
    return g;
}

// ---- colours and attributes ----

Rendition rendition_of(uint8_t attr, bool line_drawing)
{
    int8_t fg = static_cast<int8_t>(attr & 0x0F);
    int8_t bg = static_cast<int8_t>((attr >> 4) & 0x07);  // the blink bit is not shown
    bool bright = (fg & 8) != 0;
    if (colour_count == 0) return {-1, -1, bright, bg != 0, line_drawing};
    if (colour_count == 8) return {static_cast<int8_t>(fg & 7), bg, bright, false, line_drawing};
    return {fg, bg, false, false, line_drawing};
}

// Takes the terminal from the current rendition to r, sending only what differs. Turning
// bold or reverse off takes sgr0, which also resets the colours and the character set.
void set_rendition(const Rendition& r)
{
    if (rendition_known && rendition.line_drawing && !r.line_drawing) {
        append(caps.line_drawing_off);
        rendition.line_drawing = false;
    }
    if (!rendition_known || (rendition.bold && !r.bold) || (rendition.reverse && !r.reverse)) {
        if (!rendition_known && line_drawing_used) append(caps.line_drawing_off);
        append(caps.normal);
        rendition = {-1, -1, false, false, false};
        rendition_known = true;
    }
    if (r.bold && !rendition.bold) append(caps.bold);
    if (r.reverse && !rendition.reverse) append(caps.reverse);
    if (r.line_drawing && !rendition.line_drawing) append(caps.line_drawing_on);
    if (r.foreground >= 0 && r.foreground != rendition.foreground) append(caps.foreground[r.foreground]);
    if (r.background >= 0 && r.background != rendition.background) append(caps.background[r.background]);
    rendition = r;
}

// ---- the cursor ----

// The shortest way to (row, col) from where the cursor is: cup, hpa or cuf.
const Sequence& cheapest_move(int16_t row, int16_t col)
{
    const Sequence* best = &cached_sequence(&move_to_cache[row][col], caps.move_to, row, col);
    if (position_known && at_row == row) {
        const Sequence* s = &cached_sequence(&move_to_column_cache[col], caps.move_to_column, col);
        if (s->length && s->length < best->length) best = s;
        if (col > at_col) {
            s = &cached_sequence(&move_right_cache[col - at_col], caps.move_right, col - at_col);
            if (s->length && s->length < best->length) best = s;
        }
    }
    return *best;
}

void move_cursor(int16_t row, int16_t col)
{
    if (position_known && at_row == row && at_col == col) return;
    append(cheapest_move(row, col));
    at_row = row;
    at_col = col;
    position_known = true;
}

// ---- cells ----

// One cell where the cursor stands: its rendition, then its glyph.
void send_cell(Cell cell)
{
    const Glyph& g = glyphs[cell_char(cell)];
    set_rendition(rendition_of(cell_attr(cell), g.line_drawing));
    append(g.bytes, g.length);
    // After the terminal's last column the cursor waits to wrap: its place is not known.
    if (++at_col >= COLS) position_known = false;
}

// The bottom right cell of a terminal that scrolls when it is written (am without xenl):
// written with the automatic margin off; or written a column to the left and pushed into
// its place by inserting the cell that belongs there; or, when the terminal can do neither,
// left as it is. False for any other cell.
bool send_last_cell(const Cell* cells, int16_t row, int16_t col)
{
    if (!caps.last_cell_scrolls || row != LINES - 1 || col != COLS - 1) return false;
    Cell cell = cells[row * SCREEN_COLS + col];
    bool insert_mode = caps.insert_on.length && caps.insert_off.length;
    if (caps.margin_off.length && caps.margin_on.length) {
        append(caps.margin_off);
        send_cell(cell);
        append(caps.margin_on);
    } else if (col > 0 && (insert_mode || caps.insert_blank.length)) {
        move_cursor(row, static_cast<int16_t>(col - 1));
        send_cell(cell);
        move_cursor(row, static_cast<int16_t>(col - 1));
        append(insert_mode ? caps.insert_on : caps.insert_blank);
        send_cell(cells[row * SCREEN_COLS + col - 1]);
        if (insert_mode) append(caps.insert_off);
    }
    position_known = false;
    return true;
}

// True when cell is a blank that the terminal's erase can make: ech, and a blank whose
// background the erase gives (the current one on a bce terminal; none without colours).
bool erasable(Cell cell)
{
    if (!caps.erase_blanks || glyphs[cell_char(cell)].bytes[0] != ' ' || glyphs[cell_char(cell)].length != 1)
        return false;
    Rendition r = rendition_of(cell_attr(cell), false);
    return !r.reverse && (colour_count == 0 || caps.background_erase);
}

// From (row, col), a changed blank: the run of the same blank that ends at the run's last
// changed cell is erased when ech and the move past it are shorter than writing the changed
// blanks. Returns the cells erased, 0 when writing them is shorter.
int16_t erase_run(const Cell* cells, int16_t row, int16_t col)
{
    const int first = row * SCREEN_COLS;
    Cell blank = cells[first + col];
    int16_t end = col, last_changed = col;
    while (end < SCREEN_COLS && cells[first + end] == blank) {
        if (shown[first + end] != blank) last_changed = end;
        ++end;
    }
    int16_t count = static_cast<int16_t>(last_changed - col + 1);
    const Sequence& erase = cached_sequence(&erase_blanks_cache[count], caps.erase_blanks, count);
    int cost = erase.length;
    if (last_changed + 1 < SCREEN_COLS) cost += cheapest_move(row, static_cast<int16_t>(last_changed + 1)).length;
    // Written instead: the changed blanks, and across each gap of unchanged ones either
    // those blanks or a move.
    int writing = 0;
    for (int16_t c = col; c <= last_changed;) {
        int16_t gap_end = c;
        while (shown[first + gap_end] == blank) ++gap_end;
        if (gap_end > c) {
            int move = cheapest_move(row, gap_end).length;
            writing += gap_end - c < move ? gap_end - c : move;
            c = gap_end;
        } else {
            ++writing;
            ++c;
        }
    }
    if (!erase.length || cost >= writing) return 0;
    set_rendition(rendition_of(cell_attr(blank), false));
    append(erase);
    for (int16_t c = col; c <= last_changed; ++c) shown[first + c] = blank;
    return count;
}

// Reaches (row, col) for the next changed cell. A short gap of unchanged cells on the
// cursor's row is sent again when that is shorter than any cursor move.
void reach(const Cell* cells, int16_t row, int16_t col)
{
    constexpr int GAP_LIMIT = 8;  // no cursor move is longer than 8 blanks
    if (!position_known || at_row != row || at_col >= col || col - at_col > GAP_LIMIT) {
        move_cursor(row, col);
        return;
    }
    if (frame_length + 1024 > sizeof frame) output_flush();  // the trial must not be cut by a flush
    const Sequence& move = cheapest_move(row, col);
    size_t mark = frame_length;
    Rendition saved = rendition;
    bool saved_known = rendition_known;
    int16_t from = at_col;
    for (int16_t c = from; c < col; ++c) send_cell(cells[row * SCREEN_COLS + c]);
    if (frame_length - mark > move.length) {
        frame_length = mark;
        rendition = saved;
        rendition_known = saved_known;
        at_col = from;
        move_cursor(row, col);
    }
}

}  // namespace

void output_open(int fd, int16_t colours, bool utf8_glyphs)
{
    terminal_out = fd;
    colour_count = colours;
    caps = Capabilities{};
    for (auto& row : move_to_cache)
        for (CachedSequence& c : row) c.made = false;
    for (CachedSequence& c : move_to_column_cache) c.made = false;
    for (CachedSequence& c : move_right_cache) c.made = false;
    for (CachedSequence& c : erase_blanks_cache) c.made = false;
    caps.move_to = string_capability("cup");
    caps.move_to_column = string_capability("hpa");
    caps.move_right = string_capability("cuf");
    caps.erase_blanks = string_capability("ech");
    caps.normal = sequence_of(string_capability("sgr0"));
    caps.bold = sequence_of(string_capability("bold"));
    caps.reverse = sequence_of(string_capability("rev"));
    caps.margin_off = sequence_of(string_capability("rmam"));
    caps.margin_on = sequence_of(string_capability("smam"));
    caps.insert_blank = string_capability("ich1") ? sequence_of(string_capability("ich1"))
                                                  : sequence_of(string_capability("ich"), 1);
    caps.insert_on = sequence_of(string_capability("smir"));
    caps.insert_off = sequence_of(string_capability("rmir"));
    caps.background_erase = tigetflag("bce") > 0;
    caps.last_cell_scrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;

    // setaf/setab take ANSI numbers; the older setf/setb take the PC's own.
    const char* setaf = string_capability("setaf");
    const char* setab = string_capability("setab");
    const char* setf = string_capability("setf");
    const char* setb = string_capability("setb");
    for (int pc = 0; pc < 16; ++pc) {
        int ansi = PC_TO_ANSI[pc & 7] + (pc & 8);
        caps.foreground[pc] = setaf ? sequence_of(setaf, ansi) : sequence_of(setf, pc);
        if (pc < 8) caps.background[pc] = setab ? sequence_of(setab, ansi) : sequence_of(setb, pc);
    }

    // Without Unicode, the line-drawing set where the terminal has the character (acsc
    // maps the VT100's letters to the terminal's own) and a way to switch to it.
    const char* acsc = string_capability("acsc");
    caps.line_drawing_on = sequence_of(string_capability("smacs"));
    caps.line_drawing_off = sequence_of(string_capability("rmacs"));
    line_drawing_used = false;
    for (int c = 0; c < 256; ++c) {
        uint8_t ch = static_cast<uint8_t>(c);
        glyphs[c] = utf8_glyphs ? unicode_glyph(ch) : locale_glyph(ch, caps.line_drawing_on.length ? acsc : nullptr);
        if (glyphs[c].line_drawing) line_drawing_used = true;
    }

    rendition_known = false;
    position_known = false;
    written = false;
    frame_length = 0;
}

void output_screen_cleared()
{
    // ncurses has made the terminal match its blank screen: blanks in its normal colours
    // (erased on a bce terminal, written as blanks on others), plain blanks without colours.
    Cell blank = make_cell(' ', colour_count == 16 ? 0x0F : 0x07);
    for (Cell& c : shown) c = blank;
    rendition_known = false;
    position_known = false;
}

void output_cells(const Cell* cells)
{
    for (int16_t row = 0; row < SCREEN_ROWS; ++row) {
        for (int16_t col = 0; col < SCREEN_COLS;) {
            int i = row * SCREEN_COLS + col;
            if (shown[i] == cells[i]) {
                ++col;
                continue;
            }
            reach(cells, row, col);
            if (erasable(cells[i])) {
                int16_t erased = erase_run(cells, row, col);
                if (erased) {
                    col = static_cast<int16_t>(col + erased);
                    continue;
                }
            }
            if (!send_last_cell(cells, row, col)) send_cell(cells[i]);
            shown[i] = cells[i];
            ++col;
        }
    }
    written = true;
}

void output_cursor(int16_t row, int16_t col)
{
    move_cursor(row, col);
    written = true;
}

void output_flush()
{
    write_all(frame, frame_length);
    frame_length = 0;
}

void output_hand_back()
{
    if (written) {
        // ncurses leaves the terminal in normal attributes with its default pair, and the
        // cursor where the screen's cursor stands.
        rendition_known = false;
        set_rendition(rendition_of(colour_count == 16 ? 0x0F : 0x07, false));
        append(sequence_of(caps.move_to, getcury(stdscr), getcurx(stdscr)));
        output_flush();
    }
    written = false;
    rendition_known = false;
    position_known = false;
}
