// A terminal for tests: a detached tmux session of 80 x 25 (or another size) on a socket of
// its own, with keys sent to it and its screen read back as text.
#pragma once

#include <string>

struct TmuxSession {
    std::string socket;   // tmux -L name, unique to the test
    bool started = false;

    // Starts command (run by sh) in a pane of width x height. False when tmux fails.
    bool start(const std::string& name, const std::string& command, int width = 80, int height = 25);
    ~TmuxSession();

    // Key names as tmux send-keys takes them ("Left", "Enter", "Escape", "BSpace", "C-c").
    void keys(const std::string& names);
    // Characters typed literally.
    void type(const std::string& text);
    void resize(int width, int height);
    // The pane's rows as UTF-8 text; with attributes, as the escape sequences tmux gives them.
    std::string screen(bool attributes = false);
    // Row r of the pane's text ("" past the last row).
    std::string row(int r);
    // Waits up to timeout_ms for text to show on the pane; true when it did.
    bool wait_for(const std::string& text, int timeout_ms = 5000);
    // Waits for the pane's command to end; its exit status, or -1 after timeout_ms.
    int wait_exit(int timeout_ms = 5000);
    // The visible cursor: row * 1000 + column.
    int cursor();
    // The process id of the pane's command (the shell that runs the test's command line).
    int pane_pid();
    // The process id of the program the pane's shell is running now (its child).
    int program_pid();
};

// True when tmux can be run.
bool have_tmux();
// Single-quoted for sh.
std::string shell_quote(const std::string& text);
// Reads a whole file ("" when it cannot be read).
std::string read_text_file(const std::string& path);
