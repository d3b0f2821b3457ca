// The growing frame of the title screen and the two routines that invert the colours of
// screen cells in place (the select bars and the calculator use them).
#include "platform/console.h"
#include "shell/shell.h"
#include "shell/zoom_frame.h"

ZoomFrame zoom_start(int16_t top, int16_t left, int16_t bottom, int16_t right)
{
    int16_t half_height = static_cast<int16_t>((bottom - top) / 2);
    int16_t half_width = static_cast<int16_t>((right - left) / 2);
    ZoomFrame f = {static_cast<int16_t>(top + half_height), static_cast<int16_t>(left + half_width),
                   static_cast<int16_t>(bottom - half_height), static_cast<int16_t>(right - half_width)};
    if (f.top == f.bottom) {
        --f.top;
        ++f.bottom;
    }
    if (f.left == f.right) {
        --f.left;
        ++f.right;
    }
    return f;
}

int16_t zoom_grow(ZoomFrame* frame, int16_t top, int16_t left)
{
    // Compared with > rather than != so that a rectangle without height cannot grow forever.
    if (frame->top <= top && frame->left <= left) return 0;
    if (frame->top > top) {
        --frame->top;
        ++frame->bottom;
    }
    if (frame->left == left + 1) {
        --frame->left;
        ++frame->right;
    } else if (frame->left > left) {
        frame->left = static_cast<int16_t>(frame->left - 2);
        frame->right = static_cast<int16_t>(frame->right + 2);
    }
    return 1;
}

void zoom_box(int16_t style, uint8_t attr, int16_t top, int16_t left, int16_t bottom, int16_t right)
{
    ZoomFrame f = zoom_start(top, left, bottom, right);
    while (zoom_grow(&f, top, left)) {
        // Where no terminal shows the steps, the last alone is drawn: each frame covers
        // every step before it, so the cells end the same.
        bool last = f.top <= top && f.left <= left;
        if (!last && !console_shows_steps()) continue;
        draw_box(style, attr, f.top, f.left, f.bottom, f.right);
        scroll_window(0, static_cast<int16_t>(f.top + 1), static_cast<int16_t>(f.left + 1),
                      static_cast<int16_t>(f.bottom - 1), static_cast<int16_t>(f.right - 1), attr);
        console_sync();  // each step is shown, so the growth is seen
    }
}

Cell invert_cell(Cell cell)
{
    uint8_t attr = cell_attr(cell);
    uint8_t inverted = static_cast<uint8_t>(((attr & 0x07) << 4) + (attr >> 4));
    return make_cell(cell_char(cell), inverted);
}

void invert_region(int16_t row, int16_t col, int16_t width, int16_t height)
{
    for (int16_t r = row; r < row + height; ++r)
        for (int16_t c = col; c < col + width; ++c) cell_write(r, c, invert_cell(cell_read(r, c)));
}
