// The text-or-hex and hex views of the sector buffer, and printing the sector screen.
// (placeholder: replaced by its implementation)
#include "viewer/viewer.h"

void show_text_view() {}
void show_hex_view() {}
void show_sector_view() {}
void print_sector_screen() {}
