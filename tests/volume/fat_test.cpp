// FAT entry packing of both kinds, the bounds of fat_table, stepping between the clusters of
// a chain, and the lost and bad cluster census.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "files/dir_entry.h"
#include "platform/services.h"
#include "state/globals.h"
#include "support/machine.h"
#include "volume/fat.h"
#include "volume/volume.h"

namespace {

struct Fat : ::testing::Test {
    DiskImage image = image_format(FORMAT_1440K);
    void SetUp() override { machine_fresh(); }
    void select() { machine_select_volume(image); }
};

static int16_t op_result;

TEST_F(Fat, Fat12NeighboursShareTheMiddleByte)
{
    select();
    fat_table[3] = 0x03;
    fat_table[4] = 0x40;
    fat_table[5] = 0x00;
    EXPECT_EQ(fat_entry(2), 0x003);
    EXPECT_EQ(fat_entry(3), 0x004);
}

TEST_F(Fat, EntriesReadAsTheImageBuilderWroteThem)
{
    struct Case {
        const ImageFormat* format;
        uint16_t n;
        uint16_t value;
    } cases[] = {
        {&FORMAT_1440K, 2, 0xABC},   {&FORMAT_1440K, 3, 0x123},  {&FORMAT_1440K, 341, 0xFED},  // 341: bytes 511 and 512
        {&FORMAT_1440K, 340, 0x5A5}, {&FORMAT_1440K, 342, 0xFF7}, {&FORMAT_FIXED_4M, 2, 0xFFF7},
        {&FORMAT_FIXED_4M, 255, 0x1234}, {&FORMAT_FIXED_4M, 256, 0xFFF8},  // 256: first word of FAT sector 2
    };
    for (const Case& k : cases) {
        image = image_format(*k.format);
        image_set_fat(image, static_cast<uint16_t>(k.n - 1), 0xFFF);
        image_set_fat(image, k.n, k.value);
        image_set_fat(image, static_cast<uint16_t>(k.n + 1), 0xFFF);
        select();
        EXPECT_EQ(fat_entry(k.n), k.value) << "entry " << k.n;
        EXPECT_EQ(fat_entry(static_cast<uint16_t>(k.n + 1)), image_get_fat(image, static_cast<uint16_t>(k.n + 1)));
    }
}

// The FAT type is the cluster count's: 2,847 clusters are FAT12 and 8,095 are FAT16,
// whatever the media byte says.
TEST_F(Fat, ClusterCountDecidesTheEntryWidthWhateverTheMediaByte)
{
    struct Case {
        const ImageFormat* format;
        uint8_t media;
        uint16_t type;
        uint32_t entry_2;  // bytes 34h 12h 56h at offsets 4-6 (FAT16) or 3-5 (FAT12)
    } cases[] = {
        {&FORMAT_1440K, 0xF0, 12, 0x234}, {&FORMAT_1440K, 0xF8, 12, 0x234},
        {&FORMAT_FIXED_4M, 0xF8, 16, 0x1234}, {&FORMAT_FIXED_4M, 0xF0, 16, 0x1234},
    };
    for (const Case& k : cases) {
        image = image_format(*k.format);
        image.media_byte = k.media;
        select();
        EXPECT_EQ(volume.fat_type, k.type);
        uint32_t at = k.type == 16 ? 4 : 3;
        fat_table[at] = 0x34;
        fat_table[at + 1] = 0x12;
        fat_table[at + 2] = 0x56;
        EXPECT_EQ(fat_entry(2), k.entry_2) << std::hex << int(k.media);
    }
}

TEST_F(Fat, StoringAnEntryLeavesItsNeighboursAlone)
{
    for (const ImageFormat* format : {&FORMAT_1440K, &FORMAT_FIXED_4M}) {
        image = image_format(*format);
        select();
        uint16_t all = volume.fat_type == 16 ? 0xFFFF : 0x0FFF;
        for (uint16_t n = 300; n <= 345; ++n) set_fat_entry(n, all);
        // Entries 301-344 in ascending order: each store must keep the one before (already
        // stored) and the one after (still all ones), across the sector boundary at 341.
        uint16_t before = all;
        for (uint16_t n = 301; n <= 344; ++n) {
            uint16_t v = static_cast<uint16_t>((n * 0x9E5) & all);
            set_fat_entry(n, v);
            EXPECT_EQ(fat_entry(n), v) << "entry " << n;
            EXPECT_EQ(fat_entry(static_cast<uint16_t>(n - 1)), before) << "entry before " << n;
            EXPECT_EQ(fat_entry(static_cast<uint16_t>(n + 1)), all) << "entry after " << n;
            before = v;
        }
    }
}

TEST_F(Fat, EntriesOutsideTheTableReadAsFreeAndAreNeverStored)
{
    // A table one byte short of its nine sectors: the last byte stands for memory beyond it.
    select();
    fat_table_size -= 1;
    uint8_t guard = fat_table[fat_table_size];
    uint16_t last = static_cast<uint16_t>((2 * (fat_table_size - 2)) / 3);  // (3n)/2 + 1 < size
    while ((3u * (last + 1)) / 2 + 1 < fat_table_size) ++last;
    set_fat_entry(last, 0xABC);
    EXPECT_EQ(fat_entry(last), 0xABC);
    for (uint16_t n : {static_cast<uint16_t>(last + 1), static_cast<uint16_t>(0xFF7), static_cast<uint16_t>(0xFFFF)}) {
        set_fat_entry(n, 0xFFF);
        EXPECT_EQ(fat_entry(n), 0) << "entry " << n;
    }
    EXPECT_EQ(fat_table[fat_table_size], guard);

    image = image_format(FORMAT_FIXED_4M);
    select();
    EXPECT_EQ(fat_entry(static_cast<uint16_t>(fat_table_size / 2)), 0);
    EXPECT_EQ(fat_entry(0xFFFF), 0);
    set_fat_entry(0xFFFF, 0x1234);
    set_fat_entry(static_cast<uint16_t>(fat_table_size / 2 - 1), 0x4321);
    EXPECT_EQ(fat_entry(static_cast<uint16_t>(fat_table_size / 2 - 1)), 0x4321);
}

// The disk report's walk takes each entry and marks it in one step: the same value, and the
// same bytes of fat_table afterwards, as fat_entry followed by set_fat_entry, for both entry
// widths, across the sector boundary, and for entries outside the table.
TEST_F(Fat, TakingAnEntryIsReadingItThenStoringTheMark)
{
    for (const ImageFormat* format : {&FORMAT_1440K, &FORMAT_FIXED_4M}) {
        image = image_format(*format);
        select();
        uint32_t mark = fat_marks().end_mark;
        uint32_t outside = fat_entries_in(fat_table_size);
        std::vector<uint8_t> bytes(fat_table, fat_table + fat_table_size);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 3));
        std::vector<uint32_t> entries = {2, 3, 255, 256, 340, 341, 342, 343, outside - 1, outside, 0xFFFF};
        std::vector<uint32_t> read_then_stored;
        std::memcpy(fat_table, bytes.data(), bytes.size());
        for (uint32_t n : entries) {
            read_then_stored.push_back(fat_entry(n));
            set_fat_entry(n, mark);
        }
        std::vector<uint8_t> marked(fat_table, fat_table + fat_table_size);
        std::memcpy(fat_table, bytes.data(), bytes.size());
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(take_fat_entry(entries[i], mark), read_then_stored[i]) << "entry " << entries[i];
        EXPECT_EQ(std::vector<uint8_t>(fat_table, fat_table + fat_table_size), marked);
    }
}

TEST_F(Fat, NextClusterSectorStopsAtEveryValueThatIsNoNextCluster)
{
    const ImageFormat* fat12 = &FORMAT_1440K;
    const ImageFormat* fat16 = &FORMAT_FIXED_4M;
    struct Case {
        const ImageFormat* format;
        uint16_t value;
        bool moves;
    } cases[] = {
        {fat12, 0xFFF, false},  {fat12, 0xFF8, false},  {fat12, 0xFF7, false}, {fat12, 0xFF0, false},
        {fat12, 0xFF6, false},  {fat12, 0x000, false},  {fat12, 0x007, true},  {fat12, 0xFEF, true},
        {fat16, 0xFFF0, false}, {fat16, 0xFFF7, false}, {fat16, 0x0000, false}, {fat16, 0xFFEF, true},
        {fat16, 0x0FF0, true},  // a FAT12 reserved value is a plain cluster number on FAT16
    };
    for (const Case& k : cases) {
        image = image_format(*k.format);
        select();
        set_fat_entry(5, k.value);
        uint16_t start = static_cast<uint16_t>(cluster_to_sector(5));
        cur_sector = start;
        int16_t moved = next_cluster_sector();
        EXPECT_EQ(moved, k.moves ? 1 : 0) << std::hex << k.value;
        // Beyond the volume's highest cluster the sector is still computed from the value.
        EXPECT_EQ(cur_sector, k.moves ? cluster_to_sector(k.value) : start) << std::hex << k.value;
    }
}

TEST_F(Fat, NextClusterSectorFromAnyOfTheClustersSectors)
{
    image = image_format(FORMAT_720K);  // two sectors a cluster
    image_chain(image, {4, 9});
    select();
    cur_sector = static_cast<uint16_t>(cluster_to_sector(4) + 1);
    EXPECT_EQ(next_cluster_sector(), 1);
    EXPECT_EQ(cur_sector, cluster_to_sector(9));
    EXPECT_EQ(next_cluster_sector(), 0);
    EXPECT_EQ(cur_sector, cluster_to_sector(9));
}

TEST_F(Fat, PreviousClusterSectorOfACrossLinkLandsOnTheLowerCluster)
{
    image = image_format(FORMAT_720K);
    image_chain(image, {8, 6});
    image_chain(image, {3, 6});
    select();
    cur_sector = cluster_to_sector(6);
    EXPECT_EQ(previous_cluster_sector(), 1);
    EXPECT_EQ(cur_sector, cluster_to_sector(3) + 1);  // the last sector of cluster 3
}

TEST_F(Fat, PreviousClusterSectorSearchesToTheLastEntryOfTheTable)
{
    select();
    // 9 FAT sectors hold entries up to 3071 (bytes 4606-4607); 3071 lies past the highest cluster.
    set_fat_entry(3071, 20);
    cur_sector = cluster_to_sector(20);
    EXPECT_EQ(previous_cluster_sector(), 1);
    EXPECT_EQ(cur_sector, cluster_to_sector(3071));
}

TEST_F(Fat, PreviousClusterSectorOfAFirstClusterReportsAndStays)
{
    image_chain(image, {20, 21});
    select();
    uint16_t start = cluster_to_sector(20);
    cur_sector = start;
    machine_keys("x");
    EXPECT_EQ(machine_run([] { op_result = previous_cluster_sector(); }), -1);
    EXPECT_EQ(op_result, 0);
    EXPECT_EQ(cur_sector, start);
    EXPECT_EQ(row_text(20), "Cluster not Found. Press any key");
    EXPECT_EQ(keys_remaining(), 0u);
}

TEST_F(Fat, BadClustersCoverTheirSectorsAndBytes)
{
    struct Case {
        const ImageFormat* format;
        uint16_t bad_value;
        uint32_t sectors_each;
    } cases[] = {{&FORMAT_1440K, 0xFF7, 1}, {&FORMAT_720K, 0xFF7, 2}, {&FORMAT_FAT16_64M, 0xFFF7, 4}};
    for (const Case& k : cases) {
        image = image_format(*k.format);
        image_set_fat(image, 7, k.bad_value);
        image_set_fat(image, 30, k.bad_value);
        image_set_fat(image, 31, static_cast<uint16_t>(k.bad_value + 1));  // end of chain, not bad
        select();
        set_fat_entry(7, 0);  // the walk's marks in memory: the census reloads FAT 1
        EXPECT_EQ(count_bad_clusters(), 1);
        EXPECT_EQ(bad_clusters, 2u);
        EXPECT_EQ(bad_sectors, 2 * k.sectors_each);
        EXPECT_EQ(bytes_in_bad, 2 * k.sectors_each * 512);
        EXPECT_EQ(fat_entry(7), k.bad_value);
    }
}

TEST_F(Fat, BadClusterCensusOnAnUnreadableFatLeavesTheCountersAtZero)
{
    image_set_fat(image, 7, 0xFF7);
    select();
    bad_clusters = 9;
    drive_fail_sector(0, 1, ERR_CRC, false);
    machine_keys("<Esc><Esc><Esc>");
    EXPECT_EQ(machine_run([] { op_result = count_bad_clusters(); }), -1);
    EXPECT_EQ(op_result, 0);
    EXPECT_EQ(bad_clusters, 0u);
    EXPECT_EQ(bad_sectors, 0u);
    EXPECT_EQ(bytes_in_bad, 0u);
}

TEST_F(Fat, LoadFatCopyReadsTheChosenCopy)
{
    image_set_fat(image, 9, 0x111, 1);
    image_set_fat(image, 9, 0x222, 2);
    select();
    EXPECT_EQ(load_fat_copy(2), 1);
    EXPECT_EQ(fat_entry(9), 0x222);
    EXPECT_EQ(load_fat_copy(1), 1);
    EXPECT_EQ(fat_entry(9), 0x111);
    EXPECT_EQ(drive_read_calls(0), 3u);  // the selection's read and one each
}

}  // namespace

// FAT32 entries are 28 bits: the top four bits of each entry's last byte are read as 0 and
// kept as they stand on every store; the entry beside it is never touched.
TEST(Fat32Entries, TwentyEightBitsAndTheTopFourKept)
{
    machine_fresh();
    volume.fat_type = 32;
    uint8_t table[16];
    for (uint8_t top : {0x00, 0xA0, 0xF0}) {
        std::memset(table, 0x5A, sizeof table);
        table[7] = static_cast<uint8_t>(top | 0x0F);  // entry 1's last byte
        set_fat_entry_in(table, sizeof table, 1, 0xFFFFFFFF);
        EXPECT_EQ(fat_entry_in(table, sizeof table, 1), 0x0FFFFFFFu);
        EXPECT_EQ(table[7] & 0xF0, top);
        set_fat_entry_in(table, sizeof table, 1, 0x01234567);
        EXPECT_EQ(fat_entry_in(table, sizeof table, 1), 0x01234567u);
        EXPECT_EQ(table[4], 0x67);
        EXPECT_EQ(table[7], top | 0x01);
        EXPECT_EQ(fat_entry_in(table, sizeof table, 0), 0x0A5A5A5Au);  // entry 0 as filled
        EXPECT_EQ(fat_entry_in(table, sizeof table, 2), 0x0A5A5A5Au);
    }
    // An entry whose four bytes are not all inside reads as free and is not stored.
    EXPECT_EQ(fat_entries_in(15), 3u);
    set_fat_entry_in(table, 15, 3, 0x0FFFFFF8);
    EXPECT_EQ(fat_entry_in(table, 15, 3), 0u);
    EXPECT_EQ(table[12], 0x5A);
    FatMarks marks = fat_marks();
    EXPECT_EQ(marks.bad, 0x0FFFFFF7u);
    EXPECT_EQ(marks.end_of_chain, 0x0FFFFFF8u);
    EXPECT_EQ(marks.end_mark, 0x0FFFFFFFu);
}

// The start cluster of a FAT32 entry takes bytes 20-21 as its high word (its top four bits
// not part of a 28-bit number); on FAT12 and FAT16 those bytes are not part of it.
TEST(Fat32Entries, StartClusterHighWord)
{
    machine_fresh();
    uint8_t e[32] = {};
    e[26] = 0x34;
    e[27] = 0x12;
    e[20] = 0x05;
    e[21] = 0xF0;
    for (uint16_t type : {12, 16}) {
        volume.fat_type = type;
        EXPECT_EQ(entry_start_cluster(e), 0x1234u) << type;
    }
    volume.fat_type = 32;
    EXPECT_EQ(entry_start_cluster_high(e), 0x0005u);
    EXPECT_EQ(entry_start_cluster(e), 0x00051234u);
}
