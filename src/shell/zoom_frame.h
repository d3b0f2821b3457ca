// The growing frame of zoom_box as a record and its two steps, so that the growth can be
// followed frame by frame: where it starts and how it grows to the full rectangle.
#pragma once

#include <cstdint>

// One frame of the growth: its corner rows and columns.
struct ZoomFrame {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

// The frame the growth starts from: the middle of the rectangle, at least three rows and
// two columns apart at its edges. Not drawn itself.
ZoomFrame zoom_start(int16_t top, int16_t left, int16_t bottom, int16_t right);
// Grows frame one step toward the rectangle whose upper left corner is (top, left): one row
// each way, and two columns each way (one when only one is left). 0 when the frame already
// is the full rectangle and nothing changed, else 1.
int16_t zoom_grow(ZoomFrame* frame, int16_t top, int16_t left);
