// Inverting cell colours, and the growing frame of the title screen: where it starts, how
// many steps it takes, and what the last step leaves on the screen.
#include <gtest/gtest.h>

#include "shell/shell.h"
#include "shell/zoom_frame.h"
#include "support/machine.h"

namespace {

// The low three foreground bits move to the high nibble and the whole old high nibble moves down.
// 0x9E therefore gives 6 above 9, 0x69, and 0x0A gives 0x20, whose own inverse is 0x02.
TEST(InvertCell, SwapsForegroundAndBackgroundDroppingIntensity)
{
    struct Case {
        uint8_t attr, inverted;
    } cases[] = {
        {0x07, 0x70}, {0x70, 0x07}, {0x03, 0x30}, {0x30, 0x03},
        {0x0A, 0x20}, {0x20, 0x02},  // the intensity bit does not come back
        {0x9E, 0x69},                // blink becomes intensity
    };
    for (const Case& c : cases) {
        Cell out = invert_cell(make_cell('Q', c.attr));
        // The cast makes the attribute print as a number; a bare uint8_t would print as a
        // character.
        EXPECT_EQ(cell_attr(out), c.inverted) << std::hex << int(c.attr);
        EXPECT_EQ(cell_char(out), 'Q');
    }
}

TEST(InvertRegion, InvertsExactlyTheRectangleAndTwiceRestoresIt)
{
    machine_fresh();
    fill_box(make_cell('x', 0x03), 0, 0, 24, 79);
    // Arguments are row, column, width and height, so this covers rows 19 to 20 and columns 8 to
    // 15. The loops below also read a ring one cell wide around it to catch an overrun.
    invert_region(19, 8, 8, 2);
    for (int16_t r = 18; r <= 21; ++r)
        for (int16_t c = 7; c <= 16; ++c) {
            bool inside = r >= 19 && r <= 20 && c >= 8 && c <= 15;
            EXPECT_EQ(attr_at(r, c), inside ? 0x30 : 0x03) << r << "," << c;
            EXPECT_EQ(char_at(r, c), 'x');
        }
    // Twice restores the colours only because 0x03 has no intensity bit; 0x0A would come back as
    // 0x02.
    invert_region(19, 8, 8, 2);
    EXPECT_EQ(attr_at(19, 8), 0x03);
    EXPECT_EQ(attr_at(20, 15), 0x03);
}

TEST(ZoomFrame, StartsInTheMiddleAndReachesTheRectangle)
{
    struct Case {
        int16_t top, left, bottom, right;
        ZoomFrame start;
        int steps;
        // False for the flat rectangle, whose starting top, 4, is already above its target, 5.
        bool reaches;  // ends on the rectangle itself
    } cases[] = {
        {0, 0, 24, 79, {11, 39, 13, 40}, 20, true},  // the whole screen: 11 row steps, 19+1 column steps
        {7, 21, 17, 58, {11, 39, 13, 40}, 9, true},  // the innermost title frame
        {0, 0, 1, 1, {0, 0, 1, 1}, 0, true},         // already full size: nothing to draw
        {5, 10, 9, 14, {6, 11, 8, 13}, 1, true},
        {5, 5, 5, 9, {4, 6, 6, 8}, 1, false},        // no height: must still stop
    };
    for (const Case& c : cases) {
        ZoomFrame f = zoom_start(c.top, c.left, c.bottom, c.right);
        EXPECT_EQ(f.top, c.start.top);
        EXPECT_EQ(f.left, c.start.left);
        EXPECT_EQ(f.bottom, c.start.bottom);
        EXPECT_EQ(f.right, c.start.right);
        // Counts the calls that return true. The cap turns a frame that never stops growing into a
        // failed count instead of a hang.
        int steps = 0;
        while (zoom_grow(&f, c.top, c.left) && steps < 100) ++steps;
        EXPECT_EQ(steps, c.steps) << c.top << "," << c.left;
        if (c.reaches) {
            EXPECT_EQ(f.top, c.top);
            EXPECT_EQ(f.left, c.left);
            EXPECT_EQ(f.bottom, c.bottom);
            EXPECT_EQ(f.right, c.right);
        }
    }
}

TEST(ZoomFrame, WholeScreenGrowsOneRowAndTwoColumnsAStepThenOneColumnLast)
{
    ZoomFrame f = zoom_start(0, 0, 24, 79);
    int row_steps = 0, double_column_steps = 0, single_column_steps = 0;
    for (;;) {
        ZoomFrame before = f;
        if (!zoom_grow(&f, 0, 0)) break;
        if (before.top - f.top == 1) ++row_steps;
        if (before.left - f.left == 2) ++double_column_steps;
        if (before.left - f.left == 1) ++single_column_steps;
        // Opposite edges move equally, which is why zoom_grow needs only the top and left targets.
        EXPECT_EQ(f.bottom - before.bottom, before.top - f.top);
        EXPECT_EQ(f.right - before.right, before.left - f.left);
    }
    // The top goes from 11 to 0 in 11 steps; the left goes from 39 to 1 in 19 double steps, then
    // to 0 in a single one.
    EXPECT_EQ(row_steps, 11);
    EXPECT_EQ(double_column_steps, 19);
    EXPECT_EQ(single_column_steps, 1);
}

TEST(ZoomBox, LeavesTheFullFrameWithABlankInsideAndNothingOutside)
{
    machine_fresh();
    // Dots make any cell drawn outside the box show up.
    fill_box(make_cell('.', 0x07), 0, 0, 24, 79);
    zoom_box(1, 0x1F, 3, 6, 21, 73);
    EXPECT_EQ(char_at(3, 6), 0xDA);
    EXPECT_EQ(char_at(3, 73), 0xBF);
    EXPECT_EQ(char_at(21, 6), 0xC0);
    EXPECT_EQ(char_at(21, 73), 0xD9);
    EXPECT_EQ(char_at(3, 40), 0xC4);
    EXPECT_EQ(char_at(12, 6), 0xB3);
    EXPECT_EQ(attr_at(12, 73), 0x1F);
    // Outlines of the smaller frames must be gone from the interior. ASSERT ends the test at the
    // first bad cell instead of reporting each one.
    for (int16_t r = 4; r <= 20; ++r)
        for (int16_t c = 7; c <= 72; ++c) ASSERT_EQ(cell_read(r, c), make_cell(' ', 0x1F)) << r << "," << c;
    EXPECT_EQ(cell_read(2, 40), make_cell('.', 0x07));
    EXPECT_EQ(cell_read(12, 5), make_cell('.', 0x07));
    EXPECT_EQ(cell_read(22, 74), make_cell('.', 0x07));
}

}  // namespace
