// fill_box over rectangles that reach past the screen: exactly the cells on the screen are
// written, as writing every cell of the rectangle one by one would.
#include <gtest/gtest.h>

#include "platform/console.h"
#include "support/machine.h"

namespace {

TEST(FillBox, WritesExactlyTheCellsOnTheScreen)
{
    struct Case {
        int16_t top, left, bottom, right;
    } cases[] = {
        {0, 0, 24, 79},    {3, 5, 3, 5},     {-4, -7, 2, 3},  {20, 70, 40, 99}, {-3, 10, 30, 12},
        {5, -20, 6, 100},  {-9, -9, -1, -1}, {25, 0, 30, 79}, {0, 80, 24, 90},  {6, 9, 5, 9},
        {2, 9, 4, 8},      {24, 79, 24, 79}, {0, 79, 24, 79}, {-32768, -32768, 32767, 32767},
    };
    for (const Case& k : cases) {
        machine_fresh();
        fill_box(make_cell('f', 0x1E), k.top, k.left, k.bottom, k.right);
        for (int16_t r = 0; r < SCREEN_ROWS; ++r) {
            for (int16_t c = 0; c < SCREEN_COLS; ++c) {
                bool inside = r >= k.top && r <= k.bottom && c >= k.left && c <= k.right;
                ASSERT_EQ(cell_read(r, c), inside ? make_cell('f', 0x1E) : make_cell(' ', 0x07))
                    << "rectangle " << k.top << "," << k.left << " - " << k.bottom << "," << k.right << " at " << r
                    << "," << c;
            }
        }
    }
}

}  // namespace
