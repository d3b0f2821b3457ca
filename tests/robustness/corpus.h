// The corpus of damaged and hostile images: one small function a case, named after the
// damage. Each starts from an ordinary diskette holding a few files, then breaks one thing.
#pragma once

#include <string>
#include <vector>

#include "images/image_build.h"

struct CorpusCase {
    const char* name;          // also the test's name
    DiskImage (*make)();
    bool may_end_fatally;      // the program's own fatal end (status 1) is the right answer
};

// Every case of the corpus.
const std::vector<CorpusCase>& corpus_cases();

// Test output shows a case by its name.
#include <ostream>
inline void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.name; }
