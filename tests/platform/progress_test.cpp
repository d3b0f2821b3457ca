// The progress of long work on a fixed clock: nothing for the first half second, then the
// line at the right of row 24 at most ten times a second, over the screen and never in its
// cells; a key read takes it away; a key script's keys are never taken by it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/internal.h"
#include "platform/progress.h"
#include "support/machine.h"

namespace {

struct Progress : ::testing::Test {
    void SetUp() override
    {
        machine_fresh();
        progress_test_clock(10000);
    }
    void TearDown() override { progress_test_clock(-1); }
};

}  // namespace

TEST_F(Progress, ShownAfterHalfASecondAtMostTenTimesASecond)
{
    progress_begin("Clusters walked", 0x0C);
    struct Step {
        int64_t ms;  // since the work began
        uint32_t done, total;
        const char* shown;
    } steps[] = {
        {0, 0, 2847, ""},
        {99, 10, 2847, ""},
        {100, 20, 2847, ""},   // a look (keys and clock), nothing shown yet
        {450, 30, 2847, ""},   // the next look
        {500, 40, 2847, ""},   // half a second, but only 50 ms after the last look
        {550, 50, 2847, " Clusters walked 50 of 2847. Esc to stop"},
        {649, 60, 2847, " Clusters walked 50 of 2847. Esc to stop"},  // not drawn again so soon
        {650, 70, 2847, " Clusters walked 70 of 2847. Esc to stop"},
        {2000, 3000, 2847, " Clusters walked 2847 of 2847. Esc to stop"},  // never past the total
    };
    for (const Step& s : steps) {
        progress_test_clock(10000 + s.ms);
        EXPECT_EQ(progress_step(s.done, s.total), 1) << s.ms;
        EXPECT_STREQ(console_overlay_text(), s.shown) << s.ms;
    }
    EXPECT_EQ(progress_end(), 1);
    EXPECT_STREQ(console_overlay_text(), "");
    // No work running: a step draws nothing and never stops anything.
    progress_test_clock(20000);
    EXPECT_EQ(progress_step(1, 2), 1);
    EXPECT_STREQ(console_overlay_text(), "");
}

// The line lies over the screen for the terminal alone: the cells of row 24 (and so the
// dump and every test of a screen) are as the program drew them, and a key read takes the
// line away. An Esc in a key script is the next question's answer, not a key typed while
// the work runs: the work goes on and the key stays.
TEST_F(Progress, TheLineNeverReachesTheCellsAndLeavesTheKeys)
{
    cursor_move(24, 0);
    con_print("No of Sub Dir  3 No Files   12 No Bytes    24576 Searching ROOT     Directory");
    std::string row_before = row_text(24);
    machine_keys("<Esc>x");
    progress_begin("Clusters walked", 0x0C);
    progress_test_clock(11000);
    EXPECT_EQ(progress_step(5, 9), 1);
    EXPECT_STREQ(console_overlay_text(), " Clusters walked 5 of 9. Esc to stop");
    EXPECT_EQ(row_text(24), row_before);
    EXPECT_EQ(keys_remaining(), 2u);
    EXPECT_EQ(read_key(), 0x1B);
    EXPECT_STREQ(console_overlay_text(), "");
    EXPECT_EQ(progress_end(), 1);
}

// Work begun inside work that shows its progress (the owner map built during a walk) shows
// none of its own and is not stopped: the outer work's line stays and its end still counts.
TEST_F(Progress, WorkInsideWorkShowsNoLineOfItsOwn)
{
    progress_begin("Clusters walked", 0x0C);
    progress_test_clock(11000);
    EXPECT_EQ(progress_step(3, 9), 1);
    EXPECT_STREQ(console_overlay_text(), " Clusters walked 3 of 9. Esc to stop");
    progress_test_escape("Clusters mapped");
    progress_begin("Clusters mapped", 0x0C);
    progress_test_clock(12000);
    EXPECT_EQ(progress_step(7, 8), 1);
    EXPECT_STREQ(console_overlay_text(), " Clusters walked 3 of 9. Esc to stop");
    EXPECT_EQ(progress_end(), 1);
    EXPECT_STREQ(console_overlay_text(), " Clusters walked 3 of 9. Esc to stop");
    progress_test_clock(13000);
    EXPECT_EQ(progress_step(4, 9), 1);
    EXPECT_STREQ(console_overlay_text(), " Clusters walked 4 of 9. Esc to stop");
    EXPECT_EQ(progress_end(), 1);
    EXPECT_STREQ(console_overlay_text(), "");
    progress_test_escape(nullptr);
}
