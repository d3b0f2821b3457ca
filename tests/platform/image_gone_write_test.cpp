// Writes to an image file that has left its path while open (deleted, or another file
// renamed over it): refused as drive not ready, since nothing written there would outlive
// the program; reads of the open image go on.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/services.h"
#include "support/machine.h"

namespace {

TEST(ImageGone, WritesAreRefusedOnceTheImageLeftItsPath)
{
    struct Case {
        const char* what;
        bool renamed_over;  // false: deleted
    } cases[] = {{"deleted", false}, {"renamed over", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        machine_fresh();
        TempDir dir;
        std::string path = dir.file("disk.img");
        DiskImage image;
        for (uint16_t n = 0; n < 8; ++n) image_fill(image, n, static_cast<uint8_t>(0x10 + n));
        write_file_bytes(path, image.bytes);
        ASSERT_TRUE(drive_mount_image(0, path.c_str(), false));
        uint8_t sector[512];
        ASSERT_EQ(abs_write(0, 1, 2, image_sector(image, 2)), 0);  // still in place: written

        std::vector<uint8_t> newcomer(4 * 512, 0xAA);
        if (k.renamed_over) {
            write_file_bytes(dir.file("new.img"), newcomer);
            ASSERT_EQ(std::rename(dir.file("new.img").c_str(), path.c_str()), 0);
        } else {
            ASSERT_EQ(std::remove(path.c_str()), 0);
        }
        std::fill(sector, sector + sizeof sector, 0x55);
        EXPECT_EQ(abs_write(0, 1, 3, sector), ERR_DRIVE_NOT_READY);
        ASSERT_EQ(abs_read(0, 1, 3, sector), 0);
        EXPECT_EQ(sector[0], 0x13);  // the open image, unchanged
        if (k.renamed_over) EXPECT_EQ(read_file_bytes(path), newcomer);
        else EXPECT_EQ(read_file_bytes(path).size(), 0u);
    }
}

}  // namespace
