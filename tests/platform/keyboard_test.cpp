// Key scripts: the names in angle brackets, a '<' that opens no name, and runs of '<' as long
// as the longest script --keys reads, each as the key codes read_key gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/services.h"
#include "support/machine.h"

namespace {

std::vector<uint16_t> got;

// Every key code of script, read until the script runs out.
std::vector<uint16_t> key_codes(const std::string& script)
{
    machine_fresh();
    keys_use_script(script.data(), script.size());
    got.clear();
    int status = machine_run([] {
        for (;;) got.push_back(read_key());
    });
    EXPECT_EQ(status, 3);
    return got;
}

}  // namespace

TEST(KeyScript, NamesAndBracketsThatNameNothing)
{
    struct Case {
        const char* script;
        std::vector<uint16_t> codes;
    } cases[] = {
        {"a<Enter>b", {'a', 0x0D, 'b'}},
        {"<Up><F10><x41><lt>", {0, 0x48, 0, 0x44, 0x41, '<'}},
        {"x\ny\r\n", {'x', 'y'}},
        {"<<Esc>", {'<', 0x1B}},
        {"<Enter", {'<', 'E', 'n', 't', 'e', 'r'}},
        {"<Enterprise>", {'<', 'E', 'n', 't', 'e', 'r', 'p', 'r', 'i', 's', 'e', '>'}},
        {"<>", {'<', '>'}},
        {"<xG1>", {'<', 'x', 'G', '1', '>'}},
        {"<Right  >", {'<', 'R', 'i', 'g', 'h', 't', ' ', ' ', '>'}},  // beyond the longest name
        {"<<<Space>>", {'<', '<', ' ', '>'}},
    };
    for (const auto& c : cases) EXPECT_EQ(key_codes(c.script), c.codes) << c.script;
}

// The parser reads a script once: a '<' looks no further than the longest name for its '>'.
TEST(KeyScript, LongRunsOfOpeningBrackets)
{
    std::string run(KEY_SCRIPT_LIMIT, '<');
    std::vector<uint16_t> codes = key_codes(run);
    ASSERT_EQ(codes.size(), run.size());
    EXPECT_EQ(codes.front(), '<');
    EXPECT_EQ(codes.back(), '<');

    std::string closed = run.substr(0, run.size() - 7) + "<Enter>";
    codes = key_codes(closed);
    ASSERT_EQ(codes.size(), closed.size() - 6);
    EXPECT_EQ(codes.back(), 0x0D);
}
