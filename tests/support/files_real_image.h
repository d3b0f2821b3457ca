// A 1.44 MB diskette made and filled by the real FAT tools (mkfs.fat, mmd, mcopy, mdel), for
// checking the browser and the lookup against what mdir and The Sleuth Kit say of it.
#pragma once

#include <string>
#include <vector>

#include "support/machine.h"
#include "support/search_tools.h"

// Makes the image in dir: README.TXT and A.TXT, B.TXT, C.TXT in the root, B.TXT then deleted
// and FRAG.TXT copied so that it fills B's clusters and goes on after C's (fragmented), and
// SUB\DEEP\DEEP.BIN two levels down. Returns the image with its geometry.
DiskImage make_real_image(const TempDir& dir, std::string* path);

// One entry line of mdir: "NAME     EXT     size date  time" or "<DIR>" in place of size.
struct MdirEntry {
    std::string name11;
    unsigned long size;
    int year, month, day, hour, minute;
};
std::vector<MdirEntry> mdir_entries(const std::string& image_path, const std::string& directory);
