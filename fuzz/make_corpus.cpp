// Writes the fuzz seeds: the first 48 sectors (boot sector, FATs, root directory and the
// first data clusters) of every image of the damaged-image corpus, one file a case.
#include <cstdio>
#include <string>

#include "robustness/corpus.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvald_make_corpus DIR\n");
        return 2;
    }
    for (const CorpusCase& c : corpus_cases()) {
        DiskImage image = c.make();
        size_t n = image.bytes.size() < 48 * 512 ? image.bytes.size() : 48 * 512;
        std::string path = std::string(argv[1]) + "/" + c.name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 1;
        if (n) std::fwrite(image.bytes.data(), 1, n, f);
        std::fclose(f);
    }
    return 0;
}
