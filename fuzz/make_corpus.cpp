// Writes the fuzz seeds into three folders of DIR: images/ holds the first 48 sectors (boot
// sector, FATs, root directory and the first data clusters) of every image of the
// damaged-image corpus, one file a case; browse/ the same images, each followed by a key
// tail for the browser target (keys into the sub-directory, a page on and back, a
// selection); keys/ key scripts in the --keys syntax.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "robustness/corpus.h"

namespace {

constexpr size_t HEAD_SECTORS = 48;

// The browser target's key numbers: 0 Up, 1 Down, 2 Enter, 3 +, 4 -, 5 three Downs.
const std::vector<uint8_t> BROWSE_TAIL = {1, 1, 1, 1, 2, 3, 4, 1, 1, 2, 0, 5, 2, 0, 2};

const char* const KEY_SCRIPTS[] = {
    "A<Enter><Space><Down><Enter><Space><Space><Enter><Space><Space><Space>",
    "<Right><Enter><Down><Down><Enter><PgDn>+++-<Down><Enter><Esc>y",
    "<Up><Down><Left><Right><Home><End><PgUp><PgDn><Ins><Del><BS><Tab><lt><Esc>",
    "<F1><F2><F3><F4><F5><F6><F7><F8><F9><F10>",
    "<x00><x41><xff><xE5><x1B><x0d><x0A>",
    "<<Enter>< Enter><Enter<Enter>>x<x4><xZZ><>",
    "12+3=<Right>7*6<Enter><Esc>\r\n55AA<Enter>nnn\n",
    "boot<Enter>nnnREC.BIN<Enter>n<Enter>3<Enter>2<Enter>n<Space>",
};

bool write_seed(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The image seed name in images/, and in browse/ the same followed by the key tail.
bool write_seeds(const std::string& dir, const std::string& name, std::vector<uint8_t> head)
{
    if (!write_seed(dir + "/images/" + name, head)) return false;
    head.insert(head.end(), BROWSE_TAIL.begin(), BROWSE_TAIL.end());
    head.push_back(static_cast<uint8_t>(BROWSE_TAIL.size()));
    return write_seed(dir + "/browse/" + name, head);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvald_make_corpus DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    for (const char* sub : {"", "/images", "/browse", "/keys"}) mkdir((dir + sub).c_str(), 0777);
    for (const CorpusCase& c : corpus_cases()) {
        DiskImage image = c.make();
        size_t n = image.bytes.size() < HEAD_SECTORS * 512 ? image.bytes.size() : HEAD_SECTORS * 512;
        std::vector<uint8_t> head(image.bytes.begin(), image.bytes.begin() + static_cast<long>(n));
        // The corpus's files lie in clusters 2-16, all inside the head: a diskette whose boot
        // sector is whole becomes a volume of those 48 sectors, with 15 clusters, so that a
        // pass over the volume's clusters is short and a case costs what the parsing of its
        // sectors costs (a mutation of the sector count still makes large volumes).
        if (n == HEAD_SECTORS * 512 && head[19] == (2880 & 0xFF) && head[20] == (2880 >> 8)) {
            head[19] = HEAD_SECTORS;
            head[20] = 0;
        }
        if (!write_seeds(dir, c.name, head)) return 1;
    }
    int k = 0;
    for (const char* script : KEY_SCRIPTS) {
        std::string text = script;
        if (!write_seed(dir + "/keys/script" + std::to_string(k++), std::vector<uint8_t>(text.begin(), text.end())))
            return 1;
    }
    return 0;
}
