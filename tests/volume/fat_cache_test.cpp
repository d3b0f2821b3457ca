// The FAT sector cache over a small FAT copy (a diskette's nine sectors, less than one
// block): the copy's bytes as on the disk, everything past its end as zeros, entries read in
// place or across the end, and a block that cannot be read held as zeros.
#include <gtest/gtest.h>

#include <vector>

#include "drives/drives.h"
#include "platform/services.h"
#include "state/globals.h"
#include "support/machine.h"
#include "volume/fat.h"
#include "volume/fat_cache.h"
#include "volume/volume.h"

namespace {

constexpr uint32_t BLOCK_BYTES = FAT_CACHE_BLOCK_SECTORS * SECTOR_SIZE;

uint16_t word_at(const DiskImage& image, size_t at)
{
    return static_cast<uint16_t>(image.bytes[at] | image.bytes[at + 1] << 8);
}

struct FatCacheTest : ::testing::Test {
    DiskImage image = image_format(FORMAT_1440K);
    uint32_t copy_bytes = 0;
    FatCache cache;

    // FAT 1 filled with a pattern no two neighbouring bytes share, FAT 2 left as formatted.
    void SetUp() override
    {
        machine_fresh();
        uint32_t first = word_at(image, 14) * SECTOR_SIZE;
        copy_bytes = word_at(image, 22) * SECTOR_SIZE;
        for (uint32_t i = 0; i < copy_bytes; ++i) image.bytes[first + i] = pattern(i);
        machine_select_volume(image);
        fat_cache_serve(cache, 1);
    }
    void TearDown() override { fat_cache_release(cache); }

    static uint8_t pattern(uint32_t i) { return static_cast<uint8_t>(i * 7 + 3); }

    std::vector<uint8_t> read(uint64_t offset, uint32_t count)
    {
        std::vector<uint8_t> out(count, 0xEE);
        fat_cache_read(cache, offset, out.data(), count);
        return out;
    }
};

TEST_F(FatCacheTest, BytesOfTheCopyThenZerosPastItsEnd)
{
    ASSERT_EQ(copy_bytes, 9u * SECTOR_SIZE);
    std::vector<uint8_t> across = read(copy_bytes - 8, 16);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(across[i], pattern(copy_bytes - 8 + i)) << i;
    for (uint32_t i = 8; i < 16; ++i) EXPECT_EQ(across[i], 0) << i;
    // The rest of block 0, the step into block 1, and a block far past the copy.
    for (uint64_t at : {uint64_t{BLOCK_BYTES - 8}, uint64_t{40} * BLOCK_BYTES, uint64_t{1} << 40})
        EXPECT_EQ(read(at, 16), std::vector<uint8_t>(16, 0)) << at;
    EXPECT_EQ(cache.read_errors, 0u);
}

TEST_F(FatCacheTest, InPlaceOnlyInsideTheCopyAndOneBlock)
{
    const uint8_t* p = fat_cache_bytes(cache, 100, 4);
    ASSERT_NE(p, nullptr);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(p[i], pattern(100 + i));
    EXPECT_NE(fat_cache_bytes(cache, copy_bytes - 4, 4), nullptr);
    EXPECT_EQ(fat_cache_bytes(cache, copy_bytes - 2, 4), nullptr) << "runs past the copy";
    EXPECT_EQ(fat_cache_bytes(cache, BLOCK_BYTES - 2, 4), nullptr) << "straddles two blocks";
    EXPECT_EQ(fat_cache_bytes(cache, 3 * uint64_t{BLOCK_BYTES}, 4), nullptr) << "a block past the copy";
    const uint8_t* block = fat_cache_block(cache, 0);
    for (uint32_t i = 0; i < copy_bytes; ++i) ASSERT_EQ(block[i], pattern(i)) << i;
}

TEST_F(FatCacheTest, EntriesAsFatTableHoldsThem)
{
    // FAT12 entries share bytes: every one the copy holds whole, in place, then those past it.
    uint32_t held = fat_entries_in(copy_bytes);
    for (uint32_t n = 0; n < held; ++n)
        ASSERT_EQ(fat_cache_entry(cache, n), fat_entry_in(fat_table, fat_table_size, n)) << n;
    for (uint32_t n = held + 1; n < held + 40; ++n) EXPECT_EQ(fat_cache_entry(cache, n), 0u) << n;
}

TEST_F(FatCacheTest, AnUnreadableBlockReadsAsZerosAndIsReadOnce)
{
    drive_fail_sector(0, fat_copy_sector(1) + 3, ERR_CRC, false);
    fat_cache_serve(cache, 1);
    EXPECT_EQ(read(0, 64), std::vector<uint8_t>(64, 0));
    EXPECT_EQ(read(copy_bytes - 64, 64), std::vector<uint8_t>(64, 0));
    EXPECT_EQ(cache.read_errors, 1u);
    // FAT 2 is another copy: served afresh, its block is read.
    fat_cache_serve(cache, 2);
    const uint8_t* fat2 = image.bytes.data() + SECTOR_SIZE + copy_bytes;
    EXPECT_EQ(read(0, 3), std::vector<uint8_t>(fat2, fat2 + 3));
    EXPECT_EQ(cache.read_errors, 0u);
}

}  // namespace
