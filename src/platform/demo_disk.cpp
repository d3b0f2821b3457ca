// The demonstration diskette.
// (placeholder: replaced by its implementation)
#include "platform/image_build.h"

DiskImage demo_disk_image() { return image_format(FORMAT_1440K); }
