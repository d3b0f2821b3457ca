// Images made by the real FAT tools for the screenless commands' tests, and running a host
// tool for its output.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/machine.h"

// The standard output of a shell command line, and its status in *status when given.
std::string tool_output(const std::string& command, int* status = nullptr);

// The originals the image was made from, in dir: a.txt, big.bin (5000 random bytes),
// letter.txt, frag.bin (3000 bytes).
// The image (dir/f.img, 1.44 MB FAT12): A.TXT, LETTER.TXT (then deleted), SUB,
// "SUB/Big binary file.bin", "SUB/Deep dir", "SUB/Deep dir/My letter.txt" (then deleted).
// Empty when mkfs.fat or mtools are missing.
std::string make_tool_image(const TempDir& dir);
// A copy of that image (dir/removed.img) where mtools made OLD, OLD/IN.TXT (a.txt), OLD/INNER
// and "OLD/INNER/Deep letter.txt" (letter.txt), then removed OLD with mdeltree; empty when
// that fails.
std::string make_removed_tree_image(const TempDir& dir, const std::string& image);

// Stores value into FAT12 entry n of both copies of the 1.44 MB diskette (FAT 1 at sector 1,
// FAT 2 at sector 10) or of FAT 1 alone.
void set_fat12_entry(std::vector<uint8_t>& image, uint32_t n, uint16_t value, bool both);

// A FAT32 volume made by mkfs.fat -F 32 -s 1 on a sparse file of size ("256M") and filled by
// mtools, all beyond cluster 65,535 (after a 36 MB FILLER.BIN, so that every start cluster
// needs its high word): A.TXT, SUB, "SUB/Deep dir", "SUB/Big binary file.bin" (big.bin),
// "SUB/Deep dir/My letter.txt" (frag.bin, then deleted), LETTER.TXT (letter.txt, then
// deleted) and 20 files F01.TXT .. F20.TXT after them, so that the root directory's chain
// runs over two clusters apart. The originals as make_tool_image leaves them in dir. Empty
// when mkfs.fat or mtools are missing.
std::string make_fat32_tool_image(const TempDir& dir, const std::string& name, const std::string& size);
// A disk image of 300 MiB in dir with one partition from sector 2048 to its end, of the table
// sfdisk makes from label ("dos" with type c, or "gpt" with the Microsoft basic data type),
// and the volume copied into it; empty when that fails.
std::string make_partitioned_copy(const TempDir& dir, const std::string& name, const std::string& label,
                                  const std::string& volume);

// Writes bytes into the file at byte at, the rest of it as it is (a sparse image stays
// sparse); false when it cannot.
bool patch_file(const std::string& path, uint64_t at, const std::vector<uint8_t>& bytes);

// One entry of a listing, as korvald ls and fls give it.
struct Listed {
    bool deleted;
    char kind;
    unsigned long size;
    std::string path;
};
// korvald ls lines: deleted mark, kind, attributes, size, date, time, cluster, sector, short
// name, then the path to the line's end.
std::vector<Listed> parse_ls(const std::string& out);
// fls -r -p lines and fls -r -l lines of the same image, without fls's virtual entries.
std::vector<Listed> parse_fls(const std::string& paths, const std::string& long_lines);
// Where two listings differ (paths, deleted marks, kinds, sizes of regular files), one line
// each; empty when they agree.
std::string listing_differences(const std::vector<Listed>& ours, const std::vector<Listed>& theirs);

// The "Words N" lines of one image's text report, by their words.
std::map<std::string, unsigned long long> report_numbers(const std::string& text);
// "f.img: 4 files, 13/2847 clusters" from fsck.fat -n -v (false when it says no such line).
bool fsck_totals(const std::string& image, unsigned long* files, unsigned long* used, unsigned long* total);
