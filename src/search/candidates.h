// The places where a search pattern may stand: those that hold its two rarest bytes where it
// has them (in either case, for a letter of the text search). The scan compares only these
// with the whole pattern, and passes over the rest of a buffer many bytes at a time.
#pragma once

#include <cstdint>

// Sets the pattern that next_candidate looks for: length bytes (1 to 79), each letter
// (A-Z, a-z) of it standing for both its cases when fold_letters.
void candidates_prepare(const uint8_t* pattern, uint16_t length, bool fold_letters);
// The first place from from to last (both included) that holds the pattern's two tested
// bytes at their offsets; last + 1 when there is none. Reads the bytes from from to
// last + length - 1.
const uint8_t* next_candidate(const uint8_t* from, const uint8_t* last);
// The offsets in the pattern of the two bytes tested, first < second (both 0 for a pattern of
// one byte): those of its rarest bytes on a disk (zeros, the format filler and blanks are the
// commonest, then the letters by their frequency in English text).
void candidates_tested_offsets(uint16_t* first, uint16_t* second);
// From the next candidates_prepare on, the portable loop even on a host with AVX2 (both
// find the same places; a test hook).
void candidates_use_portable(bool portable);
