// Recovery: undeleting the selected file, and copying chosen sectors into a new file.
#pragma once

#include <cstdint>

// FILE UNDEL.
void undelete_file();
// FILE RECOVER.
void recover_to_file();

// ---- steps of undelete, usable on their own ----
// Clusters a file of size bytes fills on the examined volume, rounded up, in 32 bits so
// that no length wraps to a small count (0 sectors per cluster counts as 1).
uint32_t undelete_clusters_needed(uint32_t size);
// 1 when every cluster from start for count clusters is free in the FAT copy of size bytes
// at table: at least 2, at most the highest cluster, its entry wholly inside the copy, and
// that entry 0.
int16_t undelete_run_free(const uint8_t* table, uint32_t size, uint32_t start, uint32_t count);
// ORs value into entry n of fat_table by the volume's FAT type (below 1000h on FAT12); no
// bit is cleared, so an entry that was 0 ends up holding value and the neighbouring nibbles
// stay. Outside: nothing.
void fat_or_entry(uint32_t n, uint32_t value);

// ---- steps of recovery ----
// The decimal value of a typed number: leading blanks and 09h-0Dh skipped, an optional sign,
// the digits up to the first other character, held in 16 bits (wrapping); 0 without digits.
int16_t decimal_value(const char* text);
// The same held in 32 bits, for a sector number: a negative number wraps to a large one.
uint32_t decimal_value_long(const char* text);
