// Images made by mkfs.fat and mtools for the screenless commands' tests.
#include "batch/batch_tools.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

std::string tool_output(const std::string& command, int* status)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    int raw = pclose(p);
    if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

std::string make_tool_image(const TempDir& dir)
{
    if (!have_tool("mkfs.fat") || !have_tool("mcopy") || !have_tool("mdel") || !have_tool("mmd")) return "";
    std::string d = "'" + dir.path + "'";
    std::string script = "cd " + d + " && export MTOOLS_SKIP_CHECK=1 && "
                         "mkfs.fat -C -F 12 f.img 1440 >/dev/null && "
                         "printf 'hello world\\n' > a.txt && head -c 5000 /dev/urandom > big.bin && "
                         "printf 'letter body\\n' > letter.txt && head -c 3000 /dev/urandom > frag.bin && "
                         "mmd -i f.img ::/SUB && mmd -i f.img '::/SUB/Deep dir' && "
                         "mcopy -i f.img a.txt ::/A.TXT && mcopy -i f.img big.bin '::/SUB/Big binary file.bin' && "
                         "mcopy -i f.img letter.txt ::/LETTER.TXT && "
                         "mcopy -i f.img frag.bin '::/SUB/Deep dir/My letter.txt' && "
                         "mdel -i f.img ::/LETTER.TXT && mdel -i f.img '::/SUB/Deep dir/My letter.txt'";
    if (std::system(script.c_str()) != 0) return "";
    return dir.file("f.img");
}

std::string make_removed_tree_image(const TempDir& dir, const std::string& image)
{
    std::string q = "'" + dir.file("removed.img") + "'";
    std::string script = "cp '" + image + "' " + q + " && export MTOOLS_SKIP_CHECK=1 && mmd -i " + q +
                         " ::/OLD ::/OLD/INNER && mcopy -i " + q + " '" + dir.file("a.txt") + "' ::/OLD/IN.TXT && " +
                         "mcopy -i " + q + " '" + dir.file("letter.txt") + "' '::/OLD/INNER/Deep letter.txt' && " +
                         "mdeltree -i " + q + " ::/OLD";
    if (std::system(script.c_str()) != 0) return "";
    return dir.file("removed.img");
}

void set_fat12_entry(std::vector<uint8_t>& image, uint32_t n, uint16_t value, bool both)
{
    for (uint32_t fat_sector : {1u, 10u}) {
        size_t at = fat_sector * 512 + n * 3 / 2;
        if (n % 2 == 0) {
            image[at] = static_cast<uint8_t>(value);
            image[at + 1] = static_cast<uint8_t>((image[at + 1] & 0xF0) | (value >> 8));
        } else {
            image[at] = static_cast<uint8_t>((image[at] & 0x0F) | (value << 4));
            image[at + 1] = static_cast<uint8_t>(value >> 4);
        }
        if (!both) break;
    }
}
