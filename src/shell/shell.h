// The application shell: start-up, the title screen, the drive cycle and the main menu;
// the two cell-inverting routines; the one-line editor of typed prompts.
#pragma once

#include <cstdint>

#include "platform/console.h"

// The program's start: reads the command line, writes the demonstration diskette for
// --make-demo, mounts it as A: when no image is named, makes the shared records fresh.
// Returns -1 when korvald_main is to run, or the exit status (as platform_start).
int korvald_start(int argc, char** argv);

// The program after the command line: start-up, then drive cycles until the exit question
// (or a fatal end) calls program_exit.
void korvald_main();

// A frame of box style that grows from the middle of the rectangle to the rectangle itself,
// clearing its inside to blanks in attr at every step. Needs bottom > top and right > left.
void zoom_box(int16_t style, uint8_t attr, int16_t top, int16_t left, int16_t bottom, int16_t right);

// The cell with its attribute inverted: the old foreground's colour bits become the
// background, the old background nibble the foreground (07h <-> 70h; 0Ah -> 20h -> 02h).
Cell invert_cell(Cell cell);
// invert_cell over every cell of a width x height rectangle.
void invert_region(int16_t row, int16_t col, int16_t width, int16_t height);

// Edits the zero-terminated text in buffer (room for max_length + 1 characters) at (row, col)
// until Enter. Printable characters only, insert mode, Left/Right/Home/End/Del/Backspace.
void input_line(char* buffer, uint16_t max_length, int16_t row, int16_t col);

// How input_line_or_leave ended: Enter, F1 (the help is asked for) or Esc.
enum class LineExit { enter, help, escape };
// input_line that also ends on F1 and on Esc, with the text as it stands in buffer (the
// title's drive prompt). Every other key acts as in input_line.
LineExit input_line_or_leave(char* buffer, uint16_t max_length, int16_t row, int16_t col);
