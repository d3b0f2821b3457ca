// The growing frame of the title screen and the cell-inverting routines.
// (placeholder: replaced by its implementation)
#include "shell/shell.h"

void zoom_box(int16_t, uint8_t, int16_t, int16_t, int16_t, int16_t) {}
Cell invert_cell(Cell cell) { return cell; }
void invert_region(int16_t, int16_t, int16_t, int16_t) {}
