// The free bytes DOS reports for an image: the sectors of FAT 1 that hold the entries of the
// volume's clusters are read, in pieces, whatever its sectors-per-FAT word claims, and every
// one of those entries is counted, across the pieces too.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/machine.h"

namespace {

int64_t free_entries(const DiskImage& image, uint32_t clusters)
{
    int64_t n = 0;
    for (uint32_t c = 2; c < clusters + 2; ++c)
        if (image_get_fat(image, static_cast<uint16_t>(c)) == 0) ++n;
    return n;
}

uint32_t clusters_of(const DiskImage& image)
{
    return (image.total_sectors - image_data_sector(image)) / image.sectors_per_cluster;
}

TEST(FreeBytes, EntriesAcrossThePiecesOfALargeFat16Fat)
{
    // 40,000 sectors, a cluster each: a FAT of 156 sectors, read in four pieces of 48 sectors;
    // the chains lie across the piece boundaries (entry 12,288 begins the second piece).
    const ImageFormat format = {40000, 0xF8, 1, 1, 2, 512, 156, 32, 4};
    machine_fresh();
    DiskImage image = image_format_compact(format);
    image_chain(image, {12286, 12287, 12288, 12289});
    image_chain(image, {24575, 24576, 36863, 36864, 2, 39650});
    image_set_fat(image, 20000, 0xFFF7);
    ASSERT_EQ(image_fat_type(image), 16);
    uint32_t clusters = clusters_of(image);
    ASSERT_EQ(drive_mount_memory(0, image.bytes.data(), image.bytes.size()), 1);
    EXPECT_EQ(disk_free_bytes(1), free_entries(image, clusters) * 512);
    EXPECT_EQ(free_entries(image, clusters), static_cast<int64_t>(clusters) - 11);
}

// FAT12 entries counted two at a time from the three bytes they share: entries of every
// nibble pattern (only the low, middle or high four bits set), free ones among them, for a
// volume whose last cluster is even and one whose last is odd.
TEST(FreeBytes, EveryFat12EntryOfAPairIsCountedByItsOwnBits)
{
    std::mt19937 random(7);
    for (const ImageFormat* format : {&FORMAT_1440K, &FORMAT_720K}) {
        DiskImage image = image_format(*format);
        uint32_t clusters = clusters_of(image);
        for (uint32_t c = 2; c < clusters + 2; ++c) {
            uint16_t patterns[] = {0, 0x001, 0x010, 0x100, 0xFFF, static_cast<uint16_t>(random() & 0xFFF)};
            image_set_fat(image, static_cast<uint16_t>(c), patterns[random() % 6]);
        }
        machine_fresh();
        ASSERT_EQ(drive_mount_memory(0, image.bytes.data(), image.bytes.size()), 1);
        EXPECT_EQ(disk_free_bytes(1), free_entries(image, clusters) * 512 * image.sectors_per_cluster);
    }
}

TEST(FreeBytes, OnlyTheSectorsOfTheClustersEntriesAreRead)
{
    // A 1.44 MB diskette whose FAT has 12 sectors where 9 hold every cluster's entry.
    ImageFormat format = FORMAT_1440K;
    format.sectors_per_fat = 12;
    DiskImage image = image_format(format);
    image_chain(image, {2, 3, 4, 2000, 2845});
    uint32_t clusters = clusters_of(image);
    int64_t counted = free_entries(image, clusters) * 512;
    const struct Case {
        const char* what;
        int32_t failing_sector;  // -1: none
        int64_t expected;
    } cases[] = {
        {"every sector reads", -1, counted},
        {"an entry's sector fails", 1 + 4, -1},
        {"FAT 1's last sector, past the entries, fails", 1 + 11, counted},
        {"FAT 2's first sector fails", 1 + 12, counted},
    };
    for (const Case& k : cases) {
        machine_fresh();
        ASSERT_EQ(drive_mount_memory(0, image.bytes.data(), image.bytes.size()), 1);
        if (k.failing_sector >= 0) drive_fail_sector(0, static_cast<uint32_t>(k.failing_sector), ERR_CRC, false);
        EXPECT_EQ(disk_free_bytes(1), k.expected) << k.what;
        EXPECT_EQ(drive_read_calls(0), 0u) << k.what;
    }
}

}  // namespace
