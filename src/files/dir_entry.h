// Showing the raw name bytes of directory entries (and of a long name cut to a line), shared
// by the directory browser, the tree walk and the reports; the entry's fields are the volume
// layer's.
#pragma once

#include <cstdint>

#include "volume/dir_entry.h"

// Writes count bytes at the console cursor in the current attribute, each as its own
// character: a control byte in a damaged name shows as its glyph instead of moving the
// cursor, and a 00h byte does not cut the name short.
void print_entry_bytes(const uint8_t* bytes, uint16_t count);
// The same in at most width cells: text of more than width bytes is cut to width - 3 of them
// and "..." follows (long names on lines that cannot hold them whole).
void print_cut_to_width(const uint8_t* text, uint16_t count, uint16_t width);
