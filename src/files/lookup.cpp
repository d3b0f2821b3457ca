// The file lookup and the directory tree walk.
// (placeholder: replaced by its implementation)
#include "files/files.h"

int16_t find_file(int16_t) { return 0; }
int16_t walk_directory(uint16_t, uint16_t, const char*, const char*, int16_t) { return 0; }
