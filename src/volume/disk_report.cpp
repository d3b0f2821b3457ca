// The disk report.
// (placeholder: replaced by its implementation)
#include "volume/volume.h"

void disk_report() {}
