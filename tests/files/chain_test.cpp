// The cluster chain walk: its five modes on small images, damage in one or every FAT copy,
// loops and pointers past the table, the FILE REPORT screen and both repairs.
#include <gtest/gtest.h>

#include <cstring>

#include "files/files.h"
#include "platform/services.h"
#include "state/globals.h"
#include "support/machine.h"
#include "volume/fat.h"
#include "volume/volume.h"

namespace {

static uint32_t walk_result;
static int16_t walk_mode;

struct Chain : ::testing::Test {
    DiskImage image = image_format(FORMAT_1440K);
    uint16_t dir_sector = 0;
    void SetUp() override { machine_fresh(); }

    // The file's entry in root slot 3, selected and loaded as the lookup leaves it: the
    // directory sector in sector_buf and cur_sector, entry_ptr on the entry.
    void select_file(uint16_t start_cluster, uint32_t size, const char* name11 = "REPORT  TXT")
    {
        DirEntry e;
        e.name11 = name11;
        e.start_cluster = start_cluster;
        e.size = size;
        image_root_entry(image, 3, e);
        machine_select_volume(image);
        dir_sector = image_root_sector(image);
        abs_read(0, 1, dir_sector, sector_buf);
        cur_sector = buffered_sector = dir_sector;
        entry_ptr = sector_buf + 3 * 32;
        file_size = size;
        std::memcpy(sel_name, name11, 6);
        sel_name[6] = 0;
        std::strcpy(sel_ext, ".TXT");
    }
    // Runs trace_chain(mode) under the test machine; the program status, -1 when it returned.
    int walk(int16_t mode, const char* keys = "")
    {
        walk_mode = mode;
        machine_keys(keys);
        return machine_run([] { walk_result = trace_chain(walk_mode); });
    }
    DiskImage on_disk() const
    {
        DiskImage now = image;
        now.bytes = machine_drive_bytes();
        return now;
    }
};

TEST_F(Chain, StartOnlyModesTakeTheStartClusterAndWalkNothing)
{
    for (int16_t mode : {MODE_UNDELETE, MODE_FILE_START}) {
        image_chain(image, {7, 8});
        select_file(7, 1000);
        uint32_t reads = drive_read_calls(0);
        EXPECT_EQ(walk(mode), -1);
        EXPECT_EQ(walk_result, 1u);
        EXPECT_EQ(cluster, 7);
        EXPECT_EQ(chain_length, 0);
        EXPECT_EQ(cur_sector, dir_sector);
        EXPECT_EQ(drive_read_calls(0), reads);

        select_file(0, 1000);
        EXPECT_EQ(walk(mode), -1);
        EXPECT_EQ(walk_result, 0u);
        EXPECT_EQ(cluster, 0);
    }
}

TEST_F(Chain, WithoutAStartClusterNothingIsWalked)
{
    for (int16_t mode : {MODE_FILE_END, MODE_FILE_REPORT, MODE_DISK_REPORT}) {
        select_file(0, 300);
        chain_cluster = 77;
        EXPECT_EQ(walk(mode), -1);
        EXPECT_EQ(walk_result, 0u);
        EXPECT_EQ(chain_length, 0);
        EXPECT_EQ(chain_cluster, 77);
        EXPECT_EQ(cur_sector, dir_sector);
        EXPECT_EQ(buffered_sector, dir_sector);
        EXPECT_EQ(row_text(1), "");
    }
}

// A silent walk (mode 0) over chains of each shape: what it counts, where it ends, which
// FAT copy it leaves in memory.
TEST_F(Chain, SilentWalkOverEachShapeOfChain)
{
    struct Entry {
        uint16_t n, value, copy;  // copy 0: every FAT copy
    };
    struct Case {
        const char* what;
        const ImageFormat* format;
        std::vector<uint16_t> chain;  // linked in every copy, then the entries below
        std::vector<Entry> entries;
        uint32_t result;
        uint16_t length, last;
        uint16_t copy_left;  // the FAT copy left in fat_table
    } cases[] = {
        {"fragmented", &FORMAT_1440K, {5, 6, 7, 12, 13}, {}, 80, 5, 13, 1},
        {"one cluster", &FORMAT_1440K, {2}, {}, 16, 1, 2, 1},
        {"two sectors a cluster", &FORMAT_720K, {3, 4, 9}, {}, 96, 3, 9, 1},
        {"ends at a bad mark, counted", &FORMAT_1440K, {5}, {{5, 0xFF7, 0}}, 32, 2, 0xFF7, 1},
        {"FAT16 ends at FFF8h", &FORMAT_FIXED_4M, {5, 6}, {{6, 0xFFF8, 0}}, 128, 2, 6, 1},
        {"broken in FAT 1, whole in FAT 2", &FORMAT_1440K, {5, 6, 7, 8}, {{6, 0, 1}}, 64, 4, 8, 2},
        {"broken in both", &FORMAT_1440K, {5, 6, 7}, {{6, 0, 0}}, 0, 2, 6, 2},
        {"entry 1 is damage too", &FORMAT_1440K, {5, 6, 7}, {{6, 1, 0}}, 0, 2, 6, 2},
        {"loop in FAT 1, whole in FAT 2", &FORMAT_1440K, {5, 6, 7, 9}, {{7, 5, 1}}, 64, 4, 9, 2},
        {"loop in both", &FORMAT_1440K, {5, 6, 7}, {{7, 6, 0}}, 0, 3, 7, 2},
        {"points past the table", &FORMAT_1440K, {5, 6}, {{6, 0xFF5, 0}}, 0, 3, 0xFF5, 2},
        {"FAT16 points past the table", &FORMAT_FIXED_4M, {5, 6}, {{6, 0xF000, 0}}, 0, 3, 0xF000, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        image = image_format(*k.format);
        image_chain(image, k.chain);
        for (const Entry& e : k.entries) image_set_fat(image, e.n, e.value, e.copy);
        uint16_t start = k.chain.front();
        select_file(start, 1000);
        EXPECT_EQ(walk(MODE_FILE_END), -1);
        EXPECT_EQ(walk_result, k.result);
        EXPECT_EQ(chain_length, k.length);
        EXPECT_EQ(chain_cluster, k.last);
        EXPECT_EQ(cluster, start);
        EXPECT_EQ(cur_sector, cluster_to_sector(start));
        EXPECT_NE(buffered_sector, cur_sector);
        EXPECT_EQ(row_text(1), "");  // silent
        const uint8_t* copy = &image.bytes[static_cast<size_t>(image_fat_sector(image, k.copy_left)) * 512];
        EXPECT_EQ(std::memcmp(fat_table, copy, fat_table_size), 0);
    }
}

TEST_F(Chain, BothCopiesBrokenReadFatTwoOnce)
{
    image_chain(image, {5, 6, 7});
    image_set_fat(image, 6, 0);
    select_file(5, 1500);
    uint32_t reads = drive_read_calls(0);
    EXPECT_EQ(walk(MODE_FILE_END), -1);
    EXPECT_EQ(walk_result, 0u);
    EXPECT_EQ(drive_read_calls(0), reads + 1);
    EXPECT_EQ(cur_sector, cluster_to_sector(5));
    EXPECT_EQ(chain_cluster, 6);  // the cluster whose entry is damaged
}

TEST_F(Chain, DiskReportWalkMarksEveryEntryItPasses)
{
    image_chain(image, {5, 6, 9});
    select_file(5, 1500);
    EXPECT_EQ(walk(MODE_DISK_REPORT), -1);
    EXPECT_EQ(walk_result, 48u);
    for (uint16_t c : {5, 6, 9}) EXPECT_EQ(fat_entry(c), 0xFFF) << c;
    EXPECT_EQ(cur_sector, cluster_to_sector(5));
    // Nothing of the marks reaches the disk.
    EXPECT_EQ(image_get_fat(on_disk(), 5, 1), 6);
}

TEST_F(Chain, DiskReportWalkStopsAtDamageWithoutSwitching)
{
    image_chain(image, {5, 6, 7, 8});
    image_set_fat(image, 6, 0, 1);  // FAT 2 is whole, but this walk never switches
    select_file(5, 1500);
    uint32_t reads = drive_read_calls(0);
    EXPECT_EQ(walk(MODE_DISK_REPORT), -1);
    EXPECT_EQ(walk_result, 0u);
    EXPECT_EQ(drive_read_calls(0), reads);
    EXPECT_EQ(fat_entry(5), 0xFFF);
    EXPECT_EQ(fat_entry(6), 0xFFF);  // the damaged entry is marked too
    EXPECT_EQ(fat_entry(7), 8);      // the rest of the chain stays unmarked
    EXPECT_EQ(cur_sector, dir_sector);
}

TEST_F(Chain, DiskReportWalkEndsAtALoopAndAtAnotherFilesMarks)
{
    image_chain(image, {5, 6, 7});
    image_set_fat(image, 7, 5);  // back to the start: a loop in every copy
    select_file(5, 1500);
    EXPECT_EQ(walk(MODE_DISK_REPORT), -1);
    EXPECT_EQ(walk_result, 48u);
    EXPECT_EQ(chain_length, 3);

    // A second file cross-linked into the first file's marked clusters stops there.
    image = image_format(FORMAT_1440K);
    image_chain(image, {10, 11, 12});
    select_file(20, 0);
    set_fat_entry(20, 11);
    set_fat_entry(11, 0xFFF);  // as a first walk over 10, 11, 12 left it
    EXPECT_EQ(walk(MODE_DISK_REPORT), -1);
    EXPECT_EQ(chain_length, 2);
}

}  // namespace
