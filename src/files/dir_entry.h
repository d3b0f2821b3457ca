// Showing the raw name bytes of directory entries, shared by the directory browser and the
// tree walk; the entry's fields are the volume layer's.
#pragma once

#include <cstdint>

#include "volume/dir_entry.h"

// Writes count bytes at the console cursor in the current attribute, each as its own
// character: a control byte in a damaged name shows as its glyph instead of moving the
// cursor, and a 00h byte does not cut the name short.
void print_entry_bytes(const uint8_t* bytes, uint16_t count);
