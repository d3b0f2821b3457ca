// The cluster chain walk: silent, marking, or reported with FAT-copy fallback and repairs.
// (placeholder: replaced by its implementation)
#include "files/files.h"

uint32_t trace_chain(int16_t) { return 0; }
