// Whether the program can show its screen where it was started: standard input and output
// are a terminal, and TERM names a terminal type (in the terminfo database) that can move
// the cursor anywhere. Looked up before anything is sent to the terminal.
#include "platform/terminal.h"  // first: term.h makes a macro of every capability name

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>

int terminal_check()
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return TERMINAL_NONE;
    const char* type = std::getenv("TERM");
    if (!type || !*type) return TERMINAL_UNFIT;
    int found = 0;
    if (setupterm(type, STDOUT_FILENO, &found) != OK) return TERMINAL_UNFIT;  // not in terminfo
    const char* move = tigetstr("cup");
    bool fit = move && move != reinterpret_cast<const char*>(-1);
    del_curterm(cur_term);
    return fit ? TERMINAL_FIT : TERMINAL_UNFIT;
}
