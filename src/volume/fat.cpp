// FAT entries, chain stepping and the lost/bad cluster census.
// (placeholder: replaced by its implementation)
#include "volume/fat.h"

uint16_t fat_entry(uint16_t) { return 0; }
void set_fat_entry(uint16_t, uint16_t) {}
int16_t load_fat_copy(uint16_t) { return 0; }
int16_t next_cluster_sector() { return 0; }
int16_t previous_cluster_sector() { return 0; }
void count_lost_clusters() {}
int16_t count_bad_clusters() { return 0; }
