// Text and hex search across sectors, from cur_sector to the end of the volume.
#pragma once

#include <cstdint>

// SEARCH TEXT and SEARCH HEX.
void search_text();
void search_hex();
// Converts the input (hex search when hex is not 0) and runs the scan.
void search_sectors(const char* input, int16_t hex);
// 1 when the length bytes at place equal pattern after both are upper-cased (a-z only).
int16_t match_text(const uint8_t* place, const uint8_t* pattern, uint16_t length);
