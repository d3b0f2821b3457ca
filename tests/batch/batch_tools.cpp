// Images made by mkfs.fat and mtools for the screenless commands' tests.
#include "batch/batch_tools.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

// Reads the command's standard output through a pipe until it ends; standard error is not captured
// unless the command itself redirects it, as fsck_totals does with 2>&1. When popen fails the
// result is empty and *status is left as the caller set it.
std::string tool_output(const std::string& command, int* status)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    // pclose waits for the shell and gives a wait status, not an exit code. WEXITSTATUS has a
    // meaning only after a normal exit, so any other ending is stored as -1.
    int raw = pclose(p);
    if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// The order of the mtools steps fixes the layout the tests count on: SUB takes cluster 2, "Deep
// dir" 3, A.TXT 4 and the big file, ten 512-byte clusters for 5000 bytes, 5 to 14. Cluster 2 lies
// at sector 33, so cluster 7 is sector 38. A step added or moved here shifts those numbers.
std::string make_tool_image(const TempDir& dir)
{
    if (!have_tool("mkfs.fat") || !have_tool("mcopy") || !have_tool("mdel") || !have_tool("mmd")) return "";
    std::string d = "'" + dir.path + "'";
    // Joined by &&, so the first failing step ends the script with a nonzero status and the
    // function returns an empty name. The two mdel come last: no later copy can reuse the freed
    // clusters, which still hold the deleted files' bytes.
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

// Needs a.txt and letter.txt as make_tool_image left them in dir. All changes go to the copy, so
// the given image stays as it was.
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

// Two 12-bit entries share three bytes, so the byte in the middle belongs to both and its other
// half must be kept. Entry 7 starts at byte 7 * 3 / 2 = 10 of the FAT: the upper half of byte 10
// takes the value's low four bits and byte 11 the rest, while the lower half of byte 10 stays
// entry 6's. The value must fit in 12 bits.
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

std::string make_fat32_tool_image(const TempDir& dir, const std::string& name, const std::string& size)
{
    if (!have_tool("mkfs.fat") || !have_tool("mcopy") || !have_tool("mdel") || !have_tool("mmd")) return "";
    std::string q = "'" + dir.file(name) + "'";
    std::string many;
    // A one-sector cluster holds 16 directory entries of 32 bytes. These twenty names and the four
    // made before them come to 24, which is what forces the root directory into a second cluster.
    for (int k = 1; k <= 20; ++k) {
        char file[16];
        std::snprintf(file, sizeof file, "F%02d.TXT", k);
        many += std::string(" ") + file;
    }
    // Under set -e the first failing command ends the script. The filler is copied first, taking
    // 70,313 clusters of 512 bytes, so whatever follows lands beyond cluster 65,535. Deleting
    // LETTER.TXT after the F files are copied keeps its directory slot from being taken by one of
    // them.
    std::string script = "set -e; cd '" + dir.path + "'; export MTOOLS_SKIP_CHECK=1; rm -f " + q + "; truncate -s " +
                         size + " " + q + "; mkfs.fat -F 32 -s 1 " + q + " >/dev/null;"
                         " printf 'hello world\\n' > a.txt; head -c 5000 /dev/urandom > big.bin;"
                         " printf 'letter body\\n' > letter.txt; head -c 3000 /dev/urandom > frag.bin;"
                         " head -c 36000000 /dev/zero > filler; for f in" + many + "; do echo $f > $f; done;"
                         " mcopy -i " + q + " filler ::/FILLER.BIN; rm -f filler; mcopy -i " + q + " a.txt ::/A.TXT;"
                         " mmd -i " + q + " ::/SUB '::/SUB/Deep dir';"
                         " mcopy -i " + q + " big.bin '::/SUB/Big binary file.bin'; mcopy -i " + q + " letter.txt ::/LETTER.TXT;"
                         " mcopy -i " + q + " frag.bin '::/SUB/Deep dir/My letter.txt'; mcopy -i " + q + many + " ::/;"
                         " mdel -i " + q + " ::/LETTER.TXT '::/SUB/Deep dir/My letter.txt'";
    if (std::system(script.c_str()) != 0) return "";
    return dir.file(name);
}

std::string make_partitioned_copy(const TempDir& dir, const std::string& name, const std::string& label,
                                  const std::string& volume)
{
    if (!have_tool("sfdisk")) return "";
    std::string q = "'" + dir.file(name) + "'";
    std::string type = label == "gpt" ? "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7" : "c";
    // Sector 2048 is byte 1,048,576, the same place as dd's seek=1 with 1 MiB blocks; the two must
    // change together. conv=notrunc keeps the image's full length, and conv=sparse skips blocks of
    // zeros, which is right only because the file was just created and reads as zeros there.
    std::string script = "set -e; rm -f " + q + "; truncate -s 300M " + q + "; printf 'label: " + label +
                         "\\nstart=2048, type=" + type + "\\n' | sfdisk -q " + q + " >/dev/null; dd if='" + volume +
                         "' of=" + q + " bs=1M seek=1 conv=sparse,notrunc status=none";
    if (std::system(script.c_str()) != 0) return "";
    return dir.file(name);
}

bool patch_file(const std::string& path, uint64_t at, const std::vector<uint8_t>& bytes)
{
    // Opened without O_CREAT or O_TRUNC: a missing file is a failure, and the bytes outside the
    // patch survive.
    int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return false;
    bool written = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) == static_cast<ssize_t>(bytes.size());
    close(fd);
    return written;
}

std::vector<Listed> parse_ls(const std::string& out)
{
    std::vector<Listed> rows;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // The mark and the kind sit in fixed columns 0 and 2, and the blank-separated fields start
        // at column 4.
        Listed r{line[0] == '*', line[2], 0, ""};
        std::istringstream fields(line.substr(4));
        std::string attrs, date, time, cluster, sector, short_name;
        fields >> attrs >> r.size >> date >> time >> cluster >> sector >> short_name;
        // The path is the rest of the line, not one more field, so "/SUB/Big binary file.bin"
        // keeps its spaces.
        std::getline(fields >> std::ws, r.path);
        rows.push_back(r);
    }
    return rows;
}

// fls -r -p lines: "r/r * 5:\tPATH"; with -l the size is the 6th tab field after the name.
std::vector<Listed> parse_fls(const std::string& paths, const std::string& long_lines)
{
    std::vector<Listed> rows;
    std::istringstream p(paths), l(long_lines);
    std::string pl, ll;
    // The two outputs are read in step and paired by line number, so they must list the same
    // entries in the same order.
    while (std::getline(p, pl) && std::getline(l, ll)) {
        size_t tab = pl.find('\t');
        std::string path = pl.substr(tab + 1);
        if (path[0] == '$') continue;  // $MBR, $FAT1, $FAT2, $OrphanFiles: not entries
        Listed r{pl.find(" * ") != std::string::npos, pl[0], 0, "/" + path};
        std::vector<std::string> cells;
        std::istringstream c(ll);
        std::string cell;
        while (std::getline(c, cell, '\t')) cells.push_back(cell);
        // Counted from the end of the line, where the size is followed by two more fields, so a
        // tab inside a name would not shift it.
        r.size = std::stoul(cells[cells.size() - 3]);
        rows.push_back(r);
    }
    return rows;
}

std::string listing_differences(const std::vector<Listed>& ours, const std::vector<Listed>& theirs)
{
    std::map<std::string, Listed> by_path;
    for (const Listed& r : ours) by_path[r.path] = r;
    std::string out;
    // The loop below looks only for fls's paths, so an entry that ours has in excess shows up
    // here, as a difference in the counts.
    if (ours.size() != theirs.size())
        out += std::to_string(ours.size()) + " entries listed, fls " + std::to_string(theirs.size()) + "\n";
    for (const Listed& t : theirs) {
        auto found = by_path.find(t.path);
        if (found == by_path.end()) {
            out += t.path + ": missing\n";
            continue;
        }
        const Listed& o = found->second;
        if (o.deleted != t.deleted) out += t.path + ": deleted mark differs\n";
        if (o.kind != t.kind) out += t.path + ": kind " + o.kind + ", fls " + t.kind + "\n";
        // Sizes are compared for regular files only; a directory's size may differ without being
        // reported.
        if (t.kind == 'r' && o.size != t.size)
            out += t.path + ": size " + std::to_string(o.size) + ", fls " + std::to_string(t.size) + "\n";
    }
    return out;
}

std::map<std::string, unsigned long long> report_numbers(const std::string& text)
{
    std::map<std::string, unsigned long long> numbers;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The last space parts the words from the number. "FAT type FAT16" is passed over because
        // "FAT16" is not all digits, and a line ending in a space because nothing follows it. When
        // the same words occur twice the later number wins, hence one image's report at a time.
        size_t space = line.find_last_of(' ');
        if (space == std::string::npos || line.find_first_not_of("0123456789", space + 1) != std::string::npos ||
            space + 1 == line.size())
            continue;
        numbers[line.substr(0, space)] = std::stoull(line.substr(space + 1));
    }
    return numbers;
}

bool fsck_totals(const std::string& image, unsigned long* files, unsigned long* used, unsigned long* total)
{
    std::string out = tool_output("fsck.fat -n -v '" + image + "' 2>&1");
    // The totals are taken from the last ": " in the output, since earlier messages may hold one
    // too. From "f.img: 4 files, 13/2847 clusters" the scan yields 4, 13 and 2847; fewer than
    // three numbers gives false.
    size_t at = out.rfind(": ");
    return at != std::string::npos && std::sscanf(out.c_str() + at, ": %lu files, %lu/%lu clusters", files, used, total) == 3;
}
