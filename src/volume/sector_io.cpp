// The sector transfer convention, the disk error report and the write-back of sector_buf.
// (placeholder: replaced by its implementation)
#include "volume/volume.h"

int16_t read_sector(uint16_t, uint8_t*) { return 0; }
void show_disk_error(uint16_t) {}
const char* disk_error_phrase(uint16_t) { return "Read Error"; }
void write_sector(int16_t) {}
