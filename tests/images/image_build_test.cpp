// The image builder: FAT12 packing of odd and even neighbours, FAT16 words, entries outside
// a FAT copy, and images made from nothing.
#include <gtest/gtest.h>

#include "images/image_build.h"

TEST(ImageBuild, Fat12NeighboursShareAByte)
{
    DiskImage image = image_format(FORMAT_1440K);
    image_set_fat(image, 2, 0x003);
    image_set_fat(image, 3, 0x004);
    const uint8_t* fat = image.bytes.data() + 512 * image_fat_sector(image, 1);
    EXPECT_EQ(fat[3], 0x03);
    EXPECT_EQ(fat[4], 0x40);
    EXPECT_EQ(fat[5], 0x00);
    // Entry 341 straddles the first two FAT sectors.
    image_set_fat(image, 341, 0xABC, 2);
    EXPECT_EQ(image_get_fat(image, 341, 2), 0xABC);
    EXPECT_EQ(image_get_fat(image, 341, 1), 0);
    EXPECT_EQ(image_get_fat(image, 340, 2), 0);
    EXPECT_EQ(image_get_fat(image, 342, 2), 0);
}

TEST(ImageBuild, Fat16EntriesAreWords)
{
    DiskImage image = image_format(FORMAT_FIXED_4M);
    EXPECT_EQ(image_get_fat(image, 0), 0xFFF8);
    image_chain(image, {2, 0x0567});
    EXPECT_EQ(image_get_fat(image, 2), 0x0567);
    EXPECT_EQ(image_get_fat(image, 0x0567, 2), 0xFFFF);
}

TEST(ImageBuild, EntriesOutsideTheFatAreNotStoredAndReadAsFree)
{
    DiskImage image = image_format(FORMAT_360K);  // 2 sectors a FAT: entries 0-681
    std::vector<uint8_t> before = image.bytes;
    image_set_fat(image, 683, 0xFFF);
    image_set_fat(image, 4000, 0xFFF);
    EXPECT_EQ(image.bytes, before);
    EXPECT_EQ(image_get_fat(image, 4000), 0);
    EXPECT_EQ(image_get_fat(image, 0xFFFF), 0);

    DiskImage bare;  // no bytes yet: a FAT entry makes room for its copy
    image_set_fat(bare, 5, 0x123);
    EXPECT_EQ(image_get_fat(bare, 5, 2), 0x123);
    EXPECT_EQ(image_add_directory(bare, 0, 0, "EMPTY      ", {}, 0), 0);
}
