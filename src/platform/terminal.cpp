// The terminal view of the cell screen, through ncursesw, and the terminal's keys as DOS key
// codes. The view keeps a copy of the cells the terminal shows and hands ncurses only the
// cells that differ from it; the terminal's own settings are saved before ncurses touches
// them and put back on every way out, a crash included.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/terminal.h"

namespace {

SCREEN* term_screen;
bool opened;
bool have_colours;
bool utf8_glyphs;          // the locale can show every code page 437 glyph
int16_t colour_count;      // 16: bright foregrounds as colours 8-15; 8: bright as bold
termios saved_termios;     // the terminal's settings as found
bool termios_saved;
int terminal_fd = -1;

// Written by the crash handler before the settings are put back: leave the alternate
// screen, normal attributes, a visible cursor (the terminal's own sequences, or nothing).
char crash_reset[128];
size_t crash_reset_length;

volatile sig_atomic_t pending_signal;

// What the terminal shows: the cells last sent, and the cursor as last set.
Cell shown_cells[SCREEN_ROWS * SCREEN_COLS];
bool shown_valid;          // false: the terminal's content is unknown, send every cell
int shown_cursor_mode = -1;  // curs_set value last given: 0 hidden, 1 normal, 2 block
bool too_small_shown;

// The cells and cursor of the last terminal_show, to show again after a resize.
const Cell* last_cells;
int16_t last_row, last_col;
bool last_cursor_shown;
uint16_t last_shape;

bool ctrl_c_typed;         // a Ctrl-C among the keys dropped while the request was shown

// A key decoded by terminal_key_waiting and not yet taken.
int waiting_count;
uint8_t waiting_key[2];

constexpr int KEY_WAIT_MS = 100;   // a blocking key read looks for signals this often

// PC colour number (black, blue, green, cyan, red, magenta, brown, light grey) to the ANSI
// number of the same colour (black, red, green, yellow, blue, magenta, cyan, white).
const short PC_TO_ANSI[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                             COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Colour pair of a foreground (0..colour_count-1, PC numbering) on a background (0..7).
// Pair 0 is ncurses' default pair; it is made light grey (or bright white) on black, so
// the numbering puts that combination there and every other one in pairs 1 and up.
short colour_pair(int fg, int bg)
{
    return static_cast<short>(bg * colour_count + (colour_count - 1 - fg));
}

void init_colour_pairs()
{
    have_colours = has_colors() && start_color() == OK;
    if (!have_colours) return;
    colour_count = (COLORS >= 16 && COLOR_PAIRS >= 16 * 8) ? 16 : 8;
    if (COLOR_PAIRS < colour_count * 8) {
        have_colours = false;
        return;
    }
    auto ansi = [](int pc) { return static_cast<short>(PC_TO_ANSI[pc & 7] + (pc & 8)); };
    assume_default_colors(ansi(colour_count - 1), COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < colour_count; ++fg) {
            short pair = colour_pair(fg, bg);
            if (pair != 0) init_pair(pair, ansi(fg), ansi(bg));
        }
}

// The ncurses attributes and pair that show a PC attribute byte. The blink bit is not shown.
void pc_attribute(uint8_t attr, attr_t* attrs, short* pair)
{
    int fg = attr & 0x0F;
    int bg = (attr >> 4) & 0x07;
    *attrs = A_NORMAL;
    *pair = 0;
    if (!have_colours) {
        if (fg & 8) *attrs |= A_BOLD;
        if (bg != 0) *attrs |= A_REVERSE;
        return;
    }
    if (colour_count < 16 && (fg & 8)) {
        *attrs |= A_BOLD;
        fg &= 7;
    }
    *pair = colour_pair(fg, bg);
}

// The nearest ASCII of each code page 437 glyph below 20h and from 80h on, for a locale
// that is not UTF-8; ascii_glyph gives the box lines, blocks, arrows and a few signs from
// the terminal's own line-drawing set instead.
const char NEAREST_ASCII_LOW[] = " oo*****#oo*****><|!PS-|^v><L-^v";
const char NEAREST_ASCII_HIGH[] =
    "CueaaaaceeeiiiAA" "EaAooouuyOUcLYPf" "aiounNao?--//!<>" "###|++++++|+++++"
    "++++-+++++++=+=+" "+++++++++++#####" "aBGpSsutFOOd8fen" "=+><||/~o..vn2# ";
static_assert(sizeof NEAREST_ASCII_LOW == 0x20 + 1 && sizeof NEAREST_ASCII_HIGH == 0x80 + 1);

// A code page 437 character for a terminal whose locale has no Unicode: frames, tees and
// blocks as the terminal's line characters (ncurses' ACS set, which falls back to ASCII
// where the terminal has none), ASCII as itself, anything else as the nearest ASCII.
chtype ascii_glyph(uint8_t c)
{
    switch (c) {
    case 0xC9: case 0xDA: case 0xD5: case 0xD6: return ACS_ULCORNER;
    case 0xBB: case 0xBF: case 0xB8: case 0xB7: return ACS_URCORNER;
    case 0xC8: case 0xC0: case 0xD4: case 0xD3: return ACS_LLCORNER;
    case 0xBC: case 0xD9: case 0xBE: case 0xBD: return ACS_LRCORNER;
    case 0xBA: case 0xB3: return ACS_VLINE;
    case 0xCD: case 0xC4: return ACS_HLINE;
    case 0xC3: case 0xC6: case 0xC7: case 0xCC: return ACS_LTEE;
    case 0xB4: case 0xB5: case 0xB6: case 0xB9: return ACS_RTEE;
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return ACS_TTEE;
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return ACS_BTEE;
    case 0xC5: case 0xCE: case 0xD7: case 0xD8: return ACS_PLUS;
    case 0xB0: return ACS_BOARD;
    case 0xB1: case 0xB2: return ACS_CKBOARD;
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: case 0xFE: return ACS_BLOCK;
    case 0x18: case 0x1E: return ACS_UARROW;
    case 0x19: case 0x1F: return ACS_DARROW;
    case 0x1A: case 0x10: return ACS_RARROW;
    case 0x1B: case 0x11: return ACS_LARROW;
    case 0x04: return ACS_DIAMOND;
    case 0x07: case 0xF9: return ACS_BULLET;
    case 0x9C: return ACS_STERLING;
    case 0xE3: return ACS_PI;
    case 0xF1: return ACS_PLMINUS;
    case 0xF2: return ACS_GEQUAL;
    case 0xF3: return ACS_LEQUAL;
    case 0xF8: return ACS_DEGREE;
    case 0x7F: return '^';
    default:
        if (c < 0x20) return static_cast<unsigned char>(NEAREST_ASCII_LOW[c]);
        if (c < 0x80) return c;
        return static_cast<unsigned char>(NEAREST_ASCII_HIGH[c - 0x80]);
    }
}

void put_cell(int row, int col, Cell cell)
{
    attr_t attrs;
    short pair;
    pc_attribute(cell_attr(cell), &attrs, &pair);
    if (utf8_glyphs) {
        wchar_t glyph[2] = {static_cast<wchar_t>(cp437_to_unicode(cell_char(cell))), 0};
        cchar_t cc;
        setcchar(&cc, glyph, attrs, pair, nullptr);
        mvadd_wch(row, col, &cc);  // the last cell of the terminal reports ERR, yet is drawn
    } else {
        mvaddch(row, col, ascii_glyph(cell_char(cell)) | attrs | COLOR_PAIR(pair));
    }
}

bool terminal_too_small() { return LINES < SCREEN_ROWS || COLS < SCREEN_COLS; }

void show_enlarge_request()
{
    char line[120];
    std::snprintf(line, sizeof line, "Please enlarge the terminal to %d x %d (it is %d x %d now)",
                  SCREEN_COLS, SCREEN_ROWS, COLS, LINES);
    erase();
    attrset(A_NORMAL);
    mvaddnstr(0, 0, line, COLS);
    curs_set(0);
    shown_cursor_mode = 0;
    refresh();
    too_small_shown = true;
    shown_valid = false;
}

// The string of a terminal capability, appended to the crash handler's reset sequence.
void add_crash_reset(const char* capability)
{
    const char* s = tigetstr(capability);
    if (!s || s == reinterpret_cast<const char*>(-1)) return;
    size_t n = std::strlen(s);
    if (crash_reset_length + n > sizeof crash_reset) return;
    std::memcpy(crash_reset + crash_reset_length, s, n);
    crash_reset_length += n;
}

// A dying program gives the terminal back: the sequences, the saved settings, then the
// signal again with its default action.
void crash_handler(int signo)
{
    if (opened && terminal_fd >= 0) {
        if (crash_reset_length) {
            ssize_t ignored = write(terminal_fd, crash_reset, crash_reset_length);
            (void)ignored;
        }
        if (termios_saved) tcsetattr(terminal_fd, TCSAFLUSH, &saved_termios);
    }
    signal(signo, SIG_DFL);
    raise(signo);
}

void ending_signal(int signo) { pending_signal = signo; }

// A terminal key (from get_wch) as DOS key codes in out; the count, 0 for a key the
// program does not know (dropped), TERMINAL_CTRL_C for Ctrl-C.
int decode_key(int kind, wint_t ch, uint8_t out[2])
{
    if (kind == KEY_CODE_YES) {
        uint8_t scan = 0;
        switch (ch) {
        case KEY_UP: scan = 0x48; break;
        case KEY_DOWN: scan = 0x50; break;
        case KEY_LEFT: scan = 0x4B; break;
        case KEY_RIGHT: scan = 0x4D; break;
        case KEY_HOME: case KEY_A1: case KEY_FIND: scan = 0x47; break;
        case KEY_END: case KEY_C1: case KEY_SELECT: scan = 0x4F; break;
        case KEY_PPAGE: case KEY_A3: scan = 0x49; break;
        case KEY_NPAGE: case KEY_C3: scan = 0x51; break;
        case KEY_IC: scan = 0x52; break;
        case KEY_DC: scan = 0x53; break;
        case KEY_BACKSPACE: out[0] = 0x08; return 1;
        case KEY_ENTER: out[0] = 0x0D; return 1;
        default:
            if (ch >= static_cast<wint_t>(KEY_F(1)) && ch <= static_cast<wint_t>(KEY_F(10)))
                scan = static_cast<uint8_t>(0x3B + (ch - KEY_F(1)));
            break;
        }
        if (!scan) return 0;
        out[0] = 0;
        out[1] = scan;
        return 2;
    }
    if (ch == 0x03) return TERMINAL_CTRL_C;
    if (ch == '\r' || ch == '\n') ch = 0x0D;
    else if (ch == 0x7F) ch = 0x08;
    if (ch < 0x80) {
        out[0] = static_cast<uint8_t>(ch);
        return 1;
    }
    int code = cp437_from_unicode(static_cast<uint32_t>(ch));
    if (code < 0) return 0;
    out[0] = static_cast<uint8_t>(code);
    return 1;
}

// True when the terminal has gone away (hung up, closed).
bool terminal_gone()
{
    pollfd p = {terminal_fd, POLLIN, 0};
    if (poll(&p, 1, 0) < 0) return errno != EINTR;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// One key from the terminal, waiting at most wait_ms (-1: until a key, a signal, or the end
// of the terminal). Returns the count as decode_key; 0 on time out, signal or loss. A resize
// shows the screen again and goes on waiting. While the enlarge request is shown, keys are
// typed blind: each is dropped, but Ctrl-C.
int next_key(int wait_ms, uint8_t out[2])
{
    for (;;) {
        if (pending_signal) return 0;
        if (ctrl_c_typed) {
            ctrl_c_typed = false;
            return TERMINAL_CTRL_C;
        }
        timeout(wait_ms < 0 ? KEY_WAIT_MS : wait_ms);
        wint_t ch;
        int kind = get_wch(&ch);
        if (kind == ERR) {
            if (terminal_gone()) return 0;
            if (wait_ms >= 0) return 0;
            continue;
        }
        if (kind == KEY_CODE_YES && ch == KEY_RESIZE) {
            shown_valid = false;
            if (last_cells) terminal_show(last_cells, last_row, last_col, last_cursor_shown, last_shape);
            continue;
        }
        int n = decode_key(kind, ch, out);
        if (n == TERMINAL_CTRL_C || (n != 0 && !too_small_shown)) return n;
    }
}

// Drops the keys typed while the enlarge request was shown, when the screen comes back: only
// keys typed with the screen in sight count. A Ctrl-C among them still ends the program.
void drop_keys_typed_blind()
{
    timeout(0);
    wint_t ch;
    int kind;
    while ((kind = get_wch(&ch)) != ERR)
        if (kind != KEY_CODE_YES && ch == 0x03) ctrl_c_typed = true;
}

// False while the terminal is below 80 x 25: the enlarge request is shown instead. When it
// is large enough again, the keys typed meanwhile are dropped and the terminal cleared for
// the whole screen.
bool screen_fits()
{
    if (too_small_shown && !terminal_too_small()) drop_keys_typed_blind();  // may see a new size
    if (terminal_too_small()) {
        show_enlarge_request();
        return false;
    }
    if (too_small_shown) {
        erase();  // the request and anything outside the 80 x 25 go
        too_small_shown = false;
    }
    return true;
}

}  // namespace

int terminal_open()
{
    if (opened) return 1;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return 0;
    terminal_fd = STDIN_FILENO;
    termios_saved = tcgetattr(terminal_fd, &saved_termios) == 0;

    // The code page 437 glyphs as Unicode when the user's locale is UTF-8; in any other
    // locale the terminal is sent only what that locale can show (ascii_glyph).
    std::setlocale(LC_ALL, "");
    utf8_glyphs = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    term_screen = newterm(nullptr, stdout, stdin);
    if (!term_screen) return 0;
    opened = true;
    raw();          // Ctrl-C, Ctrl-Z and Ctrl-S arrive as keys
    noecho();
    nonl();         // Enter arrives as CR, and the cursor moves without a line feed
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(25);  // a lone Esc is told from an escape sequence within 25 ms
    leaveok(stdscr, FALSE);
    init_colour_pairs();

    crash_reset_length = 0;
    add_crash_reset("rmcup");
    add_crash_reset("sgr0");
    add_crash_reset("cnorm");

    shown_valid = false;
    shown_cursor_mode = -1;
    too_small_shown = false;
    last_cells = nullptr;
    waiting_count = 0;
    ctrl_c_typed = false;
    return 1;
}

void terminal_close()
{
    if (!opened) return;
    endwin();
    delscreen(term_screen);
    term_screen = nullptr;
    opened = false;
    std::fflush(stdout);
    if (termios_saved) tcsetattr(terminal_fd, TCSADRAIN, &saved_termios);
    last_cells = nullptr;
}

bool terminal_active() { return opened; }
bool terminal_has_colours() { return opened && have_colours; }

void terminal_show(const Cell* cells, int16_t cursor_row, int16_t cursor_col, bool cursor_shown,
                   uint16_t shape)
{
    if (!opened) return;
    last_cells = cells;
    last_row = cursor_row;
    last_col = cursor_col;
    last_cursor_shown = cursor_shown;
    last_shape = shape;
    if (!screen_fits()) return;
    for (int i = 0; i < SCREEN_ROWS * SCREEN_COLS; ++i) {
        if (shown_valid && shown_cells[i] == cells[i]) continue;
        put_cell(i / SCREEN_COLS, i % SCREEN_COLS, cells[i]);
        shown_cells[i] = cells[i];
    }
    shown_valid = true;
    int mode = !cursor_shown ? 0 : (shape == 0x0007 || shape == 0x000C) ? 2 : 1;
    if (mode != shown_cursor_mode) {
        curs_set(mode);
        shown_cursor_mode = mode;
    }
    if (cursor_row >= 0 && cursor_row < SCREEN_ROWS && cursor_col >= 0 && cursor_col < SCREEN_COLS)
        move(cursor_row, cursor_col);
    refresh();
}

int terminal_read_key(uint8_t out[2])
{
    if (!opened) return 0;
    if (waiting_count) {
        int n = waiting_count;
        out[0] = waiting_key[0];
        out[1] = waiting_key[1];
        waiting_count = 0;
        return n;
    }
    return next_key(-1, out);
}

int terminal_key_waiting()
{
    if (!opened) return 0;
    if (!waiting_count) waiting_count = next_key(0, waiting_key);
    return waiting_count != 0;
}

int terminal_pending_signal()
{
    int signo = pending_signal;
    return signo ? 128 + signo : 0;
}

void terminal_install_signal_handlers()
{
    // Every signal whose default action ends the process, but those of a crash and the two
    // that a failing write raises.
    static const int ENDING[] = {
        SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
        SIGXCPU, SIGIO,
#ifdef SIGSTKFLT
        SIGSTKFLT,
#endif
#ifdef SIGPWR
        SIGPWR,
#endif
    };
    struct sigaction ending = {};
    ending.sa_handler = ending_signal;
    sigemptyset(&ending.sa_mask);
    ending.sa_flags = 0;  // no restart: a blocking read returns at once
    for (int signo : ENDING) sigaction(signo, &ending, nullptr);
    for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) sigaction(signo, &ending, nullptr);

    struct sigaction crash = {};
    crash.sa_handler = crash_handler;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_RESETHAND;
    const int crashes[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP};
    for (int signo : crashes) sigaction(signo, &crash, nullptr);

    ignore_write_signals();
    static bool at_exit_registered;
    if (!at_exit_registered) std::atexit(terminal_close);
    at_exit_registered = true;
}

void ignore_write_signals()
{
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}
