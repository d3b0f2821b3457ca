// Text and hex search across sectors, from cur_sector to the end of the volume.
#pragma once

#include <cstdint>

// SEARCH TEXT and SEARCH HEX.
void search_text();
void search_hex();
// Converts the input (hex search when hex is not 0) and runs the scan; hex input with a
// character that is neither a hex digit nor a blank is not searched for.
void search_sectors(const char* input, int16_t hex);
// Typed hex input as bytes: blanks are skipped, and each two hex digits (either case) make
// one byte of bytes (room for half the input). Returns the number of hex digits; *bad is the
// first character that is neither a hex digit nor a blank (the digits before it are
// converted), or 0 when there is none.
uint16_t hex_input_bytes(const char* input, uint8_t* bytes, char* bad);
// 1 when the length bytes at place equal pattern after both are upper-cased (a-z only).
int16_t match_text(const uint8_t* place, const uint8_t* pattern, uint16_t length);
