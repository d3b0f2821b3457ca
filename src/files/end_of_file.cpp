// The end-of-file finder: scanning for the format filler.
// (placeholder: replaced by its implementation)
#include "files/files.h"

void find_end_of_file(int16_t) {}
