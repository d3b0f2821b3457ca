// Text and hex search.
// (placeholder: replaced by its implementation)
#include "search/search.h"

void search_text() {}
void search_hex() {}
void search_sectors(const char*, int16_t) {}
int16_t match_text(const uint8_t*, const uint8_t*, uint16_t) { return 0; }
