// Images made by the real FAT tools for the screenless commands' tests, and running a host
// tool for its output.
#pragma once

#include <cstdint>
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
