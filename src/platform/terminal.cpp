// The terminal view of the cell screen, and the terminal's keys as DOS key codes, through
// ncursesw. ncurses opens the terminal, sets its modes, clears it and decodes its keys; the
// cells that changed are sent by terminal_output from the terminal's own capabilities. The
// terminal's own settings are saved before ncurses touches them and put back on every way
// out, a crash included.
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
#include "platform/terminal_output.h"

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

// What the terminal shows: the cursor as last set (the cells are terminal_output's).
bool shown_valid;          // false: the terminal's content is unknown, clear it and send every cell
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

void init_colour_pairs()
{
    have_colours = has_colors() && start_color() == OK;
    if (!have_colours) return;
    colour_count = (COLORS >= 16 && COLOR_PAIRS >= 16 * 8) ? 16 : 8;
    if (COLOR_PAIRS < colour_count * 8) {
        have_colours = false;
        return;
    }
    // ncurses' own clears are in white (bright white where there are sixteen) on black.
    assume_default_colors(colour_count == 16 ? COLOR_WHITE + 8 : COLOR_WHITE, COLOR_BLACK);
}

bool terminal_too_small() { return LINES < SCREEN_ROWS || COLS < SCREEN_COLS; }

void show_enlarge_request()
{
    char line[120];
    std::snprintf(line, sizeof line, "Please enlarge the terminal to %d x %d (it is %d x %d now)",
                  SCREEN_COLS, SCREEN_ROWS, COLS, LINES);
    if (!too_small_shown) {
        // ncurses does not know what the view drew: it clears the whole terminal.
        output_hand_back();
        clearok(curscr, TRUE);
    }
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
    // locale the terminal is sent only what that locale can show (terminal_output).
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
    output_open(STDOUT_FILENO, have_colours ? colour_count : 0, utf8_glyphs);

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
    output_hand_back();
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
    int mode = !cursor_shown ? 0 : (shape == 0x0007 || shape == 0x000C) ? 2 : 1;
    if (!shown_valid) {
        // The first frame, a resize, the end of the enlarge request: ncurses clears the
        // terminal, anything outside the 80 x 25 included, then every cell that is not the
        // blank it left is sent.
        output_hand_back();
        erase();
        clearok(curscr, TRUE);
        refresh();
        output_screen_cleared();
        shown_valid = true;
    }
    // A cursor that goes is hidden before the cells are drawn, one that comes is shown at
    // its place after them.
    if (mode == 0 && shown_cursor_mode != 0) {
        curs_set(0);
        shown_cursor_mode = 0;
    }
    output_cells(cells);
    if (mode != 0 && cursor_row >= 0 && cursor_row < SCREEN_ROWS && cursor_col >= 0 && cursor_col < SCREEN_COLS)
        output_cursor(cursor_row, cursor_col);
    output_flush();
    if (mode != shown_cursor_mode) {
        curs_set(mode);
        shown_cursor_mode = mode;
    }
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

int terminal_waiting_key()
{
    if (waiting_count == TERMINAL_CTRL_C) return 0x03;
    return waiting_count > 0 ? waiting_key[0] : -1;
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
