// Writes the seeds of the container fuzz target: ImageDisk files of the damaged-image
// corpus's diskettes (a few sectors recorded with CRC errors, deleted marks, without data or
// left out), and libdsk's TeleDisk and CopyQM copies of some, one file a case.
#include <cstdio>
#include <string>

#include "robustness/corpus.h"
#include "support/imd_build.h"

static bool write_seed(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvald_make_archive_seeds DIR\n");
        return 2;
    }
    const std::map<uint32_t, ImdType> records = {
        {20, IMD_DELETED}, {21, IMD_ERROR}, {22, IMD_DELETED_ERROR}, {23, IMD_NO_DATA}, {24, IMD_ABSENT}};
    int made = 0;
    for (const CorpusCase& c : corpus_cases()) {
        DiskImage image = c.make();
        if (image.bytes.size() != 1474560 && image.bytes.size() != 737280 && image.bytes.size() != 368640) continue;
        uint16_t spt = image.bytes.size() == 1474560 ? 18 : 9;
        std::vector<uint8_t> imd = imd_from_raw(image.bytes, spt, 2, records, {{3, {3, -1, false}}});
        if (imd.size() > 32768) continue;  // the fuzzer's longest input
        std::string path = std::string(argv[1]) + "/" + c.name + ".imd";
        if (!write_seed(path, imd)) return 1;
        if (made++ % 4 == 0) {
            libdsk_convert(path, std::string(argv[1]) + "/" + c.name + ".td0", "tele");
            libdsk_convert(path, std::string(argv[1]) + "/" + c.name + ".cqm", "qm");
        }
    }
    return made ? 0 : 1;
}
