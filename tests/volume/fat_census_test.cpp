// The census of bad clusters against the entries fat_entry reads, over FATs of
// pseudo-random bytes of both types, with a boot sector that claims fewer clusters than the
// loaded FAT holds and one that claims more: every cluster up to the highest the FAT holds
// an entry for is looked at, and none past it. The count of clusters in use is the same pass.
#include <gtest/gtest.h>

#include <random>

#include "state/globals.h"
#include "support/machine.h"
#include "volume/fat.h"
#include "volume/volume.h"

namespace {

// What the census must find: the bad entries of 2 .. the highest cluster, read one by one
// (with not_free, the entries that are not 0).
uint64_t expected_bad_clusters(bool not_free = false)
{
    uint64_t bad = 0;
    uint32_t highest = total_clusters() + 1;
    uint32_t in_table = fat_entries_in(fat_table_size);
    if (highest > in_table - 1) highest = in_table - 1;
    for (uint32_t n = 2; n <= highest; ++n)
        if (not_free ? fat_entry(n) != 0 : fat_entry(n) == fat_marks().bad) ++bad;
    return bad;
}

TEST(FatCensus, BadClustersOfEveryEntryTheFatHoldsUpToTheHighestCluster)
{
    ImageFormat small_fat12 = FORMAT_1440K;
    small_fat12.sectors_per_fat = 1;  // 341 entries for 2,847 clusters
    ImageFormat small_fat16 = FORMAT_FIXED_4M;
    small_fat16.sectors_per_fat = 4;  // 1,024 entries for about 8,000 clusters
    ImageFormat large_fat12 = FORMAT_360K;
    large_fat12.sectors_per_fat = 5;  // 3,413 entries for 351 clusters
    const struct Case {
        const char* what;
        ImageFormat format;
    } cases[] = {
        {"1.44 MB", FORMAT_1440K}, {"FAT12 smaller than its clusters", small_fat12},
        {"FAT12 larger than its clusters", large_fat12}, {"FAT16 fixed disk", FORMAT_FIXED_4M},
        {"FAT16 smaller than its clusters", small_fat16},
    };
    std::mt19937 random(17);
    for (const Case& k : cases) {
        machine_fresh();
        DiskImage image = image_format_compact(k.format);
        uint16_t type = image_fat_type(image);
        // Pseudo-random entries, many of them free, bad, reserved or end-of-chain marks.
        for (uint32_t s = 0; s < image.sectors_per_fat; ++s) {
            uint8_t* sector = image_sector(image, image.reserved_sectors + s);
            for (int b = 0; b < 512; ++b) sector[b] = static_cast<uint8_t>(random());
        }
        uint32_t entries = type == 16 ? image.sectors_per_fat * 256u : image.sectors_per_fat * 1024u / 3;
        uint16_t bad = type == 16 ? 0xFFF7 : 0xFF7;
        for (uint32_t n = 2; n < entries && n < 65535; n += 3) {
            uint32_t pick = random() % 4;
            image_set_fat(image, static_cast<uint16_t>(n),
                          pick == 0 ? 0 : pick == 1 ? bad : pick == 2 ? static_cast<uint16_t>(bad + 1) : static_cast<uint16_t>(bad - 3), 1);
        }
        machine_select_volume(image);
        uint64_t want = expected_bad_clusters();
        ASSERT_GT(want, 0u) << k.what;
        EXPECT_EQ(count_clusters_in_use(), expected_bad_clusters(true)) << k.what;
        ASSERT_EQ(count_bad_clusters(), 1) << k.what;
        EXPECT_EQ(bad_clusters, want) << k.what;
        EXPECT_EQ(bad_sectors, want * image.sectors_per_cluster) << k.what;
    }
}

}  // namespace
