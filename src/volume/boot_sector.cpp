// The boot-sector reader, its format inference and the system-area report.
// (placeholder: replaced by its implementation)
#include "volume/volume.h"

int16_t read_volume() { return 0; }
