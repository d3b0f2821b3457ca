// The directory walk of trees far deeper than any diskette holds (a FAT16 volume): every level
// is walked, whatever the depth, and only a directory already on the path being walked (a
// loop) stops a descent. The statistics and the disk report's listing are those of the whole
// tree.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "files/files.h"
#include "state/globals.h"
#include "support/machine.h"
#include "volume/volume.h"

namespace {

// 5 MB, media F8h, one sector a cluster: 10,285 clusters, FAT16 entries, 41 sectors a FAT.
const ImageFormat FORMAT_DEEP = {10400, 0xF8, 1, 1, 2, 512, 41, 32, 4};

std::string dir_name11(uint32_t level)
{
    char name[12];
    std::snprintf(name, sizeof name, "D%-7u   ", static_cast<unsigned>(level));
    return name;
}

// A chain of depth sub-directories D1 in the root, D2 in D1, ... (directory k in cluster
// k + 1, its entry in slot 2 after "." and ".."), and TARGET.TXT in the deepest, in the
// cluster after the last directory. With loop_to, the deepest directory also holds an entry
// LOOP for directory loop_to (0 for none), before the file.
struct DeepTree {
    DiskImage image;
    uint16_t deepest_sector;
    uint16_t target_cluster;
    uint16_t target_slot;
};

DeepTree deep_tree(uint16_t depth, uint16_t loop_to = 0)
{
    // The trees without a loop are made once; a loop is one more entry in a copy.
    static std::map<uint16_t, DeepTree> made;
    auto at = made.find(depth);
    if (at == made.end()) {
        DeepTree t{image_format(FORMAT_DEEP), 0, static_cast<uint16_t>(depth + 2), 2};
        uint16_t dir_sector = image_root_sector(t.image);
        uint16_t parent = 0;
        for (uint16_t level = 1; level <= depth; ++level) {
            uint16_t c = static_cast<uint16_t>(level + 1);
            dir_sector = image_add_directory(t.image, dir_sector, level == 1 ? 0 : 2, dir_name11(level), {c}, parent);
            parent = c;
        }
        t.deepest_sector = dir_sector;
        image_add_file(t.image, dir_sector, 2, "TARGET  TXT", "deep down", {t.target_cluster});
        at = made.emplace(depth, std::move(t)).first;
    }
    DeepTree t = at->second;
    if (loop_to) {
        // LOOP takes the file's slot; the file moves one slot on.
        uint8_t* sector = image_sector(t.image, t.deepest_sector);
        std::memcpy(sector + 3 * 32, sector + 2 * 32, 32);
        t.target_slot = 3;
        DirEntry loop;
        loop.name11 = "LOOP       ";
        loop.attributes = 0x10;
        loop.start_cluster = static_cast<uint16_t>(loop_to + 1);
        image_dir_entry(t.image, t.deepest_sector, 2, loop);
    }
    return t;
}

int16_t lookup_result;
int16_t lookup_mode;

int16_t lookup(const DiskImage& image, int16_t mode, const char* name, const char* ext, const char* keys = "")
{
    machine_select_volume(image);
    std::strcpy(sel_name, name);
    std::strcpy(sel_ext, ext);
    machine_keys(keys);
    lookup_mode = mode;
    lookup_result = -1;
    machine_run([] { lookup_result = find_file(lookup_mode); });
    return lookup_result;
}

TEST(DeepTree, AFileFarBelowSixtyFourLevelsIsFound)
{
    for (uint16_t depth : {65, 100, 10000}) {
        SCOPED_TRACE(depth);
        machine_fresh();
        DeepTree t = deep_tree(depth);
        EXPECT_EQ(lookup(t.image, MODE_FILE_START, "TARGET", ".TXT"), 1);
        EXPECT_EQ(cluster, t.target_cluster);
        EXPECT_EQ(cur_sector, t.deepest_sector);
        EXPECT_EQ(entry_ptr, sector_buf + 2 * 32);
        EXPECT_EQ(subdir_count, depth);
        EXPECT_EQ(bytes_in_subdirs, 512u * depth);
    }
}

// The disk report's walk covers the whole tree: every directory's status line, twice (on
// entering it and again after each sub-directory), the file at the bottom and its counts.
TEST(DeepTree, TheDiskReportCountsEveryLevel)
{
    machine_fresh();
    DeepTree t = deep_tree(100);
    EXPECT_EQ(lookup(t.image, MODE_DISK_REPORT, "\xFF", ".\xFF\xFF\xFF", "<Enter>"), 0);
    EXPECT_EQ(subdir_count, 100u);
    // A sub-directory's entry counts as a file allocated disk space, as in any tree; its
    // cluster's bytes only under the sub-directories.
    EXPECT_EQ(files_with_space, 101u);
    EXPECT_EQ(bytes_in_files, 512u);
    EXPECT_EQ(bytes_in_subdirs, 100u * 512);
    // The last lines: the way back up, ending with the root's status line.
    EXPECT_TRUE(screen_contains("No of Sub Dir 100 No Files   99 No Bytes      512 Searching D1       Directory"));
    EXPECT_TRUE(screen_contains("No of Sub Dir 100 No Files  100 No Bytes      512 Searching ROOT     Directory"));
    EXPECT_EQ(keys_remaining(), 0u);
}

// A loop from the bottom of the tree back to a directory on the path stops that descent and
// nothing else: the walk goes on to the file after the loop's entry.
TEST(DeepTree, ALoopBackToTheTopIsWhatStopsTheDescent)
{
    for (uint16_t depth : {100, 10000}) {
        for (uint16_t loop_to : {uint16_t{1}, depth}) {
            SCOPED_TRACE(std::to_string(depth) + " levels, loop to D" + std::to_string(loop_to));
            machine_fresh();
            DeepTree t = deep_tree(depth, loop_to);
            EXPECT_EQ(lookup(t.image, MODE_FILE_START, "TARGET", ".TXT"), 1);
            EXPECT_EQ(cluster, t.target_cluster);
            EXPECT_EQ(subdir_count, depth + 1u);  // LOOP is counted, not entered
        }
    }
}

}  // namespace
