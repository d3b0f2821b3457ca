// The directory browser (DISK DIR).
// (placeholder: replaced by its implementation)
#include "files/files.h"

void browse_directory() {}
void toggle_select_bar(int16_t, int16_t) {}
