// Driving tmux for the real-terminal tests.
#include "terminal/tmux_session.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/search_tools.h"

namespace {

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

std::string shell_quote(const std::string& text)
{
    std::string q = "'";
    for (char c : text) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

std::string read_text_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool have_tmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

bool TmuxSession::start(const std::string& name, const std::string& command, int width, int height)
{
    // A socket of its own for every session, even of one name in one process: a server that a
    // session before it is still shutting down is never reused.
    static int sessions = 0;
    socket = "korvald-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
    std::string tmux = "tmux -L " + socket + " -f /dev/null ";
    // The pane's command sees a UTF-8 locale and the terminal type "screen" (8 colours). The
    // pane stays once its command has ended, even a command that ends at once: the option is
    // set in the same command queue as the session.
    std::string cmd = tmux + "new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) +
                      " -e LANG=C.UTF-8 -e LC_ALL=C.UTF-8 " + shell_quote(command) +
                      " \\; set-option -g remain-on-exit on \\; set-option -g window-size manual >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    started = true;
    return true;
}

TmuxSession::~TmuxSession()
{
    if (started) std::system(("tmux -L " + socket + " kill-server >/dev/null 2>&1").c_str());
}

void TmuxSession::keys(const std::string& names)
{
    std::system(("tmux -L " + socket + " send-keys -t 0 " + names + " >/dev/null 2>&1").c_str());
    pause_ms(80);  // each key reaches the program as a key of its own
}

void TmuxSession::type(const std::string& text)
{
    std::system(("tmux -L " + socket + " send-keys -t 0 -l " + shell_quote(text) + " >/dev/null 2>&1").c_str());
    pause_ms(80);
}

void TmuxSession::resize(int width, int height)
{
    std::system(("tmux -L " + socket + " resize-window -t 0 -x " + std::to_string(width) + " -y " +
                 std::to_string(height) + " >/dev/null 2>&1")
                    .c_str());
}

std::string TmuxSession::screen(bool attributes)
{
    return command_output("tmux -L " + socket + " capture-pane -p " + (attributes ? "-e " : "") + "-t 0 2>/dev/null");
}

std::string TmuxSession::row(int r)
{
    std::istringstream lines(screen());
    std::string line;
    for (int i = 0; i <= r; ++i)
        if (!std::getline(lines, line)) return "";
    return line;
}

bool TmuxSession::wait_for(const std::string& text, int timeout_ms)
{
    for (int waited = 0; waited <= timeout_ms; waited += 50) {
        if (screen().find(text) != std::string::npos) return true;
        pause_ms(50);
    }
    return false;
}

int TmuxSession::wait_exit(int timeout_ms)
{
    std::string query = "tmux -L " + socket + " display-message -p -t 0 '#{pane_dead} #{pane_dead_status}' 2>/dev/null";
    for (int waited = 0; waited <= timeout_ms; waited += 50) {
        std::string state = command_output(query);
        if (state.rfind("1 ", 0) == 0) return std::atoi(state.c_str() + 2);
        pause_ms(50);
    }
    return -1;
}

int TmuxSession::pane_pid()
{
    return std::atoi(command_output("tmux -L " + socket + " display-message -p -t 0 '#{pane_pid}' 2>/dev/null").c_str());
}

int TmuxSession::cursor()
{
    std::string pos = command_output("tmux -L " + socket + " display-message -p -t 0 '#{cursor_y} #{cursor_x}' 2>/dev/null");
    int row = -1, col = -1;
    if (std::sscanf(pos.c_str(), "%d %d", &row, &col) != 2) return -1;
    return row * 1000 + col;
}

int TmuxSession::program_pid()
{
    int shell = pane_pid();
    std::ifstream f("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
    int child = 0;
    f >> child;
    return child;
}
