// Undelete against the real FAT tools: a file copied in with mcopy and deleted with mdel on an
// image made by mkfs.fat is undeleted; fsck.fat then finds nothing to repair and mtype gives
// back the original bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recovery/recovery.h"
#include "state/globals.h"
#include "support/machine.h"

namespace {

uint16_t word_at(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// The geometry of an image file from its boot sector, as the shell would take it.
DiskImage geometry_of(const std::vector<uint8_t>& bytes)
{
    DiskImage image;
    image.bytes = bytes;
    image.sectors_per_cluster = bytes[13];
    image.reserved_sectors = word_at(bytes, 14);
    image.fat_count = bytes[16];
    image.root_entries = word_at(bytes, 17);
    image.total_sectors = word_at(bytes, 19);
    image.media_byte = bytes[21];
    image.sectors_per_fat = word_at(bytes, 22);
    return image;
}

int sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string contents(size_t length)
{
    std::string s;
    for (size_t i = 0; i < length; ++i) s += static_cast<char>('A' + (i * 7 + i / 512) % 26);
    return s;
}

TEST(UndeleteRealTools, MdelDeletedFileComesBackWhole)
{
    for (const char* tool : {"mkfs.fat", "mcopy", "mdel", "mtype", "fsck.fat"})
        if (!have_tool(tool)) GTEST_SKIP() << tool << " missing: install dosfstools and mtools";
    struct Case {
        const char* size_kb;
        const char* cluster_option;
        size_t cluster_bytes;
        size_t length;
    } cases[] = {
        {"1440", "", 512, 3 * 512},          {"1440", "", 512, 3 * 512 + 100},
        {"720", "-s 2", 1024, 4 * 1024},     {"720", "-s 2", 1024, 4 * 1024 + 1},
    };
    for (const Case& k : cases) {
        TempDir dir;
        std::string img = dir.file("disk.img"), src = dir.file("data.bin"), out = dir.file("back.bin");
        std::string what = std::string(k.size_kb) + " KB, " + std::to_string(k.length) + " bytes";
        std::string data = contents(k.length);
        write_file_bytes(src, std::vector<uint8_t>(data.begin(), data.end()));
        ASSERT_EQ(sh("mkfs.fat -C " + std::string(k.cluster_option) + " '" + img + "' " + k.size_kb), 0) << what;
        ASSERT_EQ(sh("mcopy -i '" + img + "' '" + dir.file("data.bin") + "' ::KEEP.TXT"), 0) << what;  // so the file does not start at cluster 2
        ASSERT_EQ(sh("mcopy -i '" + img + "' '" + src + "' ::DATA.BIN"), 0) << what;
        ASSERT_EQ(sh("mdel -i '" + img + "' ::DATA.BIN"), 0) << what;

        DiskImage image = geometry_of(read_file_bytes(img));
        ASSERT_EQ(image.sectors_per_cluster * 512u, k.cluster_bytes) << what;
        machine_fresh();
        machine_select_volume(image);
        ASSERT_EQ(drive_mount_image(0, img.c_str(), false), 1);
        std::strcpy(sel_name, "\xE5" "ATA");  // as the browser selects the deleted entry
        std::strcpy(sel_ext, ".BIN");
        machine_keys("yd<Enter>");
        EXPECT_EQ(machine_run(undelete_file), -1) << what;
        EXPECT_TRUE(screen_contains("File DATA.BIN Undeleted. Press any Key")) << what;
        drive_unmount(0);

        EXPECT_EQ(sh("fsck.fat -n '" + img + "'"), 0) << what;
        std::string mtype = "mtype -i '" + img + "' ::DATA.BIN > '" + out + "' 2>/dev/null";
        ASSERT_EQ(std::system(mtype.c_str()), 0) << what;
        EXPECT_EQ(read_file_bytes(out), read_file_bytes(src)) << what;
    }
}

}  // namespace
