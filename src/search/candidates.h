// The places where a search pattern may stand: those that hold its first and last bytes (in
// either case, for a letter of the text search). The scan compares only these with the whole
// pattern, and passes over the rest of a buffer many bytes at a time.
#pragma once

#include <cstdint>

// Sets the pattern that next_candidate looks for: length bytes (1 to 79), each letter
// (A-Z, a-z) of it standing for both its cases when fold_letters.
void candidates_prepare(const uint8_t* pattern, uint16_t length, bool fold_letters);
// The first place from from to last (both included) that holds the pattern's first byte and,
// length - 1 bytes on, its last byte; last + 1 when there is none. Reads the bytes from from
// to last + length - 1.
const uint8_t* next_candidate(const uint8_t* from, const uint8_t* last);
// From the next candidates_prepare on, the portable loop even on a host with AVX2 (both
// find the same places; a test hook).
void candidates_use_portable(bool portable);
