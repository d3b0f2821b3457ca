// Test support for image files the real FAT tools made.
#include "support/image_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

#include "platform/platform.h"
#include "platform/services.h"
#include "shell/shell.h"
#include "state/globals.h"
#include "support/machine.h"
#include "support/search_tools.h"

namespace {

// Reads image files directly and runs the program on them, so that its screens can be checked
// against the bytes and against The Sleuth Kit. The direct readers go through read_at, where a
// short read counts as failure; geometry_of supplies the root sector that root_slot needs. The two
// runners start from machine_fresh and leave the last screen standing, which report_run_sectors
// then parses into a list that can be compared with that of istat_sectors.
bool read_at(const std::string& path, uint64_t at, uint8_t* buffer, size_t length)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    bool ok = pread(fd, buffer, length, static_cast<off_t>(at)) == static_cast<ssize_t>(length);
    close(fd);
    return ok;
}

}  // namespace

std::vector<uint8_t> file_sectors(const std::string& path, uint64_t first, uint32_t count)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 512);
    if (!read_at(path, first * 512, bytes.data(), bytes.size())) bytes.clear();
    return bytes;
}

bool same_outside(const std::string& a, const std::string& b, uint64_t first, uint64_t count)
{
    std::string qa = "'" + a + "'", qb = "'" + b + "'";
    // The first cmp stops where the range begins and the second skips to where it ends: for sector
    // 19 alone, 9728 bytes are compared, then everything from byte 10240. Files of different
    // length past the range also count as different.
    std::string before = "cmp -s -n " + std::to_string(first * 512) + " " + qa + " " + qb;
    std::string after = "cmp -s -i " + std::to_string((first + count) * 512) + " " + qa + " " + qb;
    return std::system(before.c_str()) == 0 && std::system(after.c_str()) == 0;
}

FileGeometry geometry_of(const std::string& path, uint64_t offset)
{
    FileGeometry g;
    uint8_t b[512] = {};
    if (!read_at(path, offset, b, sizeof b)) return g;
    auto word = [&b](int at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8); };
    // The 16-bit count at 19 is zero when the volume is too large for it; the 32-bit count at 32
    // then holds.
    g.total_sectors = word(19) ? word(19) : word(32) | word(34) << 16;
    g.cluster_bytes = b[13] * 512u;
    g.sectors_per_fat = word(22);
    // Reserved sectors, then all FAT copies: 1 + 2 x 9 puts the root of a 1.44 MB diskette at
    // sector 19.
    g.root_sector = word(14) + b[16] * g.sectors_per_fat;
    if (g.sectors_per_fat == 0) {
        // FAT32: the FAT size at 36, the root directory in its cluster chain from the cluster at 44.
        g.sectors_per_fat = word(36) | word(38) << 16;
        uint32_t root_cluster = word(44) | word(46) << 16;
        // Data clusters are numbered from 2, so root cluster 2 adds nothing and cluster 3 adds one
        // cluster's sectors.
        g.root_sector = word(14) + b[16] * g.sectors_per_fat + (root_cluster - 2) * b[13];
    }
    return g;
}

int root_slot(const std::string& path, const FileGeometry& g, const char* name11, uint64_t offset)
{
    uint8_t dir[512] = {};
    if (!read_at(path, offset + static_cast<uint64_t>(g.root_sector) * 512, dir, sizeof dir)) return -1;
    int found = -1;
    // Names are compared as raw bytes, padded with spaces and without a dot. A later match
    // replaces an earlier one.
    for (int slot = 0; slot < 16; ++slot)
        if (std::memcmp(dir + 32 * slot, name11, 11) == 0) found = slot;
    return found;
}

int run_on_command_line(const std::vector<std::string>& args, const std::string& keys)
{
    machine_fresh();
    TempDir dir;
    write_file_bytes(dir.file("keys"), std::vector<uint8_t>(keys.begin(), keys.end()));
    std::vector<std::string> words = {"korvald", "--keys", dir.file("keys")};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, which must not change or grow from here until
    // the program has ended.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int started = korvald_start(static_cast<int>(words.size()), argv.data());
    // A result of zero or more is already the exit status; only a negative one goes on to the main
    // program.
    if (started >= 0) return started;
    return machine_run_program();
}

int run_on_image_file(const std::string& path, const std::string& keys, bool fixed_writes,
                      const std::string& b_directory)
{
    machine_fresh();
    // -2 tells a failed mount apart from an exit status of the program.
    if (!drive_mount_image(0, path.c_str(), false)) return -2;
    if (!b_directory.empty() && !drive_mount_directory(1, b_directory.c_str())) return -2;
    uint16_t count;
    set_current_drive(3, &count);
    fixed_writes_allowed = fixed_writes ? 1 : 0;
    machine_keys(keys.c_str());
    int status = machine_run_program();
    // The flag is global, so it is cleared for the next run in the same process.
    fixed_writes_allowed = 0;
    return status;
}

std::string keys_selecting_root_slot(int slot)
{
    // No + is sent, so slot counts from the top of the first root sector, as root_slot returns it.
    std::string keys = "<Down><Right><Enter>";
    for (int k = 0; k < slot; ++k) keys += "<Down>";
    return keys + "<Enter><Esc>";
}

std::vector<unsigned long> report_run_sectors()
{
    std::string screen;
    // Rows are joined with a space so that a run broken between words at the end of a row still
    // matches.
    for (int16_t r = 0; r < 19; ++r) screen += row_text(r) + " ";
    std::regex run_pattern("Cluster \\d+ @ L\\. Sector No (\\d+) To Cluster \\d+ @ L\\.Sector No (\\d+)");
    std::vector<unsigned long> sectors;
    // Each run is spread out with both ends included: 33 to 35 gives 33, 34, 35.
    for (std::sregex_iterator m(screen.begin(), screen.end(), run_pattern), e; m != e; ++m)
        for (unsigned long s = std::stoul((*m)[1]); s <= std::stoul((*m)[2]); ++s) sectors.push_back(s);
    return sectors;
}

std::vector<unsigned long> istat_sectors(const std::string& path, const std::string& name, uint64_t offset)
{
    std::string o = offset ? " -o " + std::to_string(offset) : "";
    // Picks the number from a line such as "r/r 5:", a tab and the name. Deleted entries have a
    // star before the number and do not match.
    std::string inode =
        command_output("fls" + o + " '" + path + "' | sed -n 's/^r\\/r \\([0-9]*\\):\\t" + name + "$/\\1/p'");
    std::string stat = command_output("istat" + o + " '" + path + "' " + inode);
    std::vector<unsigned long> sectors;
    size_t at = stat.find("Sectors:");
    if (at == std::string::npos) return sectors;
    std::istringstream list(stat.substr(at + 8));
    // Stops at the first word that is not a number, or at the end of the output.
    for (unsigned long s; list >> s;) sectors.push_back(s);
    return sectors;
}
