// The bytes the program sends to a real terminal (a tmux pane, its output piped to a file):
// across sector pages, select bar moves and the switch to the hex view, no colour or
// attribute sequence sets what the terminal already has, on a terminal with sixteen colours,
// with eight (bright as bold) and without colours.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/machine.h"
#include "terminal/tmux_session.h"

namespace {

// What a terminal applies to the next character, as far as the sequences seen tell; -2 for
// a part not yet known.
struct Rendition {
    int foreground = -2, background = -2, bold = -2, reverse = -2;
};

// The SGR sequences of a stretch of terminal output, checked one parameter at a time: each
// one must change the part it sets (a reset must find something to reset).
struct SgrCheck {
    Rendition now;
    int sequences = 0;
    std::vector<std::string> needless;

    void set(int* part, int value, const std::string& sequence)
    {
        if (*part == value) needless.push_back(sequence);
        *part = value;
    }

    void apply(const std::string& params, const std::string& sequence)
    {
        ++sequences;
        std::vector<int> p;
        size_t start = 0;
        for (;;) {
            size_t end = params.find(';', start);
            std::string field = params.substr(start, end == std::string::npos ? std::string::npos : end - start);
            p.push_back(field.empty() ? 0 : std::atoi(field.c_str()));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        for (size_t i = 0; i < p.size(); ++i) {
            int v = p[i];
            if (v == 0) {
                if (now.foreground == -1 && now.background == -1 && now.bold == 0 && now.reverse == 0)
                    needless.push_back(sequence);
                now = {-1, -1, 0, 0};
            } else if (v == 1) set(&now.bold, 1, sequence);
            else if (v == 22) set(&now.bold, 0, sequence);
            else if (v == 7) set(&now.reverse, 1, sequence);
            else if (v == 27) set(&now.reverse, 0, sequence);
            else if (v >= 30 && v <= 37) set(&now.foreground, v - 30, sequence);
            else if (v >= 90 && v <= 97) set(&now.foreground, v - 90 + 8, sequence);
            else if (v == 39) set(&now.foreground, -1, sequence);
            else if (v >= 40 && v <= 47) set(&now.background, v - 40, sequence);
            else if (v >= 100 && v <= 107) set(&now.background, v - 100 + 8, sequence);
            else if (v == 49) set(&now.background, -1, sequence);
            else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
                set(v == 38 ? &now.foreground : &now.background, p[i + 2], sequence);
                i += 2;
            }
        }
    }

    void scan(const std::string& out)
    {
        for (size_t i = 0; i + 1 < out.size(); ++i) {
            if (out[i] != '\033' || out[i + 1] != '[') continue;
            size_t end = i + 2;
            while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';')) ++end;
            if (end < out.size() && out[end] == 'm') apply(out.substr(i + 2, end - i - 2), out.substr(i, end - i + 1));
            i = end;
        }
    }
};

class TerminalOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
    }

    // Runs the program on terminal type term, opens the demonstration diskette, then pipes
    // what it sends while keys are typed; returns those bytes.
    std::string output_of_keys(const char* term, const std::vector<std::string>& keys, const std::string& last_text)
    {
        TempDir dir;
        TmuxSession tmux;
        std::string command = "TERM=" + std::string(term) + " " + shell_quote(KORVALD_BINARY);
        EXPECT_TRUE(tmux.start(std::string("output-") + term, command));
        EXPECT_TRUE(tmux.wait_for("Enter Drive Letter")) << tmux.screen();
        tmux.type("A");
        tmux.keys("Enter");
        EXPECT_TRUE(tmux.wait_for("Press any key to continue")) << tmux.screen();
        tmux.keys("Space");
        EXPECT_TRUE(tmux.wait_for("Move Select Bar. Enter to Select.")) << tmux.screen();
        std::string piped = dir.file("piped");
        std::system(("tmux -L " + tmux.socket + " pipe-pane -O -t 0 " + shell_quote("cat > " + piped) +
                     " >/dev/null 2>&1").c_str());
        usleep(200000);
        for (const std::string& k : keys) tmux.keys(k);
        EXPECT_TRUE(tmux.wait_for(last_text)) << tmux.screen();
        // The pipe has the last frame once it stops growing.
        std::string out = read_text_file(piped);
        for (int waited = 0; waited < 2000; waited += 100) {
            usleep(100000);
            std::string now = read_text_file(piped);
            if (now == out && !out.empty()) break;
            out = now;
        }
        tmux.keys("Escape");
        tmux.type("y");
        EXPECT_EQ(tmux.wait_exit(), 0);
        return out;
    }
};

TEST_F(TerminalOutput, ColoursAndAttributesAreSentOnlyWhenTheyChange)
{
    // The root directory and the first sectors of the files (names, text, hex), both views.
    const std::vector<std::string> keys = {"Right", "Right", "Right", "Enter", "+", "Right", "Enter",
                                           "+",     "Space", "+",     "Left",  "-"};
    struct Case {
        const char* term;
        int least_sequences;  // the pages change colours many times: the check saw them
    } cases[] = {
        {"xterm-256color", 500},  // sixteen colours
        {"screen", 500},          // eight: bright foregrounds as bold
        {"vt100", 500},           // none: bold, reverse video
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.term);
        std::string out = output_of_keys(k.term, keys, "Logical Sector 34 Drive A in Hex");
        SgrCheck check;
        check.scan(out);
        EXPECT_GE(check.sequences, k.least_sequences) << out.size() << " bytes piped";
        std::string needless;
        for (const std::string& s : check.needless) needless += s.substr(1) + " ";
        EXPECT_TRUE(check.needless.empty()) << check.needless.size() << " needless of " << check.sequences << ": "
                                            << needless;
    }
}

}  // namespace
