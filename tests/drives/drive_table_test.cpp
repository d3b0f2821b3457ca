// The drives: error words of absolute transfers, whole-or-nothing multi-sector transfers,
// read-only opening and the writer lock, free bytes, the current drive and directory, the
// failure hook and the transfer counters, and images that shrink or vanish while open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/services.h"
#include "support/machine.h"

namespace {

// A small image of sectors, sector n filled with n.
DiskImage numbered_image(uint16_t sectors)
{
    DiskImage image;
    for (uint16_t n = 0; n < sectors; ++n) image_fill(image, n, static_cast<uint8_t>(n));
    return image;
}

struct DriveFixture : ::testing::Test {
    TempDir dir;
    std::string path = dir.file("disk.img");
    void SetUp() override
    {
        machine_fresh();
        write_file_bytes(path, numbered_image(10).bytes);
    }
};

uint16_t free_entries(const DiskImage& image)
{
    uint16_t clusters = static_cast<uint16_t>((image.total_sectors - image_data_sector(image)) / image.sectors_per_cluster);
    uint16_t n = 0;
    for (uint16_t c = 2; c < clusters + 2; ++c)
        if (image_get_fat(image, c) == 0) ++n;
    return n;
}

}  // namespace

// Every error word, on a drive in memory and on an image file alike.
TEST_F(DriveFixture, TransfersGiveTheErrorWords)
{
    DiskImage memory = numbered_image(10);
    struct Case {
        const char* what;
        uint16_t count, first;
        bool write;
        uint16_t expected;
    };
    const Case cases[] = {
        {"read inside", 2, 8, false, 0},
        {"read wholly past the end", 1, 10, false, ERR_SECTOR_NOT_FOUND},
        {"read partly past the end", 2, 9, false, ERR_SECTOR_NOT_FOUND},
        {"read at sector 65535", 1, 65535, false, ERR_SECTOR_NOT_FOUND},
        {"write partly past the end", 3, 8, true, ERR_SECTOR_NOT_FOUND},
        {"write inside", 1, 3, true, 0},
    };
    for (int kind = 0; kind < 2; ++kind) {
        machine_fresh();
        if (kind == 0)
            ASSERT_TRUE(drive_mount_memory(0, memory.bytes.data(), memory.bytes.size()));
        else
            ASSERT_TRUE(drive_mount_image(0, path.c_str(), false));
        for (const Case& c : cases) {
            std::vector<uint8_t> buf(c.count * 512u, 0xAB);
            uint16_t word = c.write ? abs_write(0, c.count, c.first, buf.data()) : abs_read(0, c.count, c.first, buf.data());
            EXPECT_EQ(word, c.expected) << c.what << (kind ? " (file)" : " (memory)");
            // A failed read leaves the buffer as it was: nothing of a partial transfer.
            if (word && !c.write) {
                EXPECT_EQ(buf, std::vector<uint8_t>(c.count * 512u, 0xAB)) << c.what;
            }
        }
        // The failed partial write left sectors 8 and 9 as they were; the good one landed.
        std::vector<uint8_t> now = kind ? read_file_bytes(path) : machine_drive_bytes(0);
        ASSERT_EQ(now.size(), 10u * 512);
        EXPECT_EQ(now[8 * 512], 8);
        EXPECT_EQ(now[9 * 512 + 511], 9);
        EXPECT_EQ(now[3 * 512], 0xAB);
    }
    uint8_t buf[512];
    EXPECT_EQ(abs_read(5, 1, 0, buf), ERR_DRIVE_NOT_READY);
    EXPECT_EQ(abs_write(5, 1, 0, buf), ERR_DRIVE_NOT_READY);
    EXPECT_EQ(abs_read(300, 1, 0, buf), ERR_DRIVE_NOT_READY);
}

// Sector numbers are 32-bit and byte offsets wider: on a sparse image of 5 GiB, sector
// 9,000,000 lies past byte 4 GiB, and the failure hook takes a sector past 65,535.
TEST_F(DriveFixture, ThirtyTwoBitSectorNumbersReachTheirBytes)
{
    ASSERT_EQ(truncate(path.c_str(), 5LL << 30), 0);
    ASSERT_TRUE(drive_mount_image(0, path.c_str(), false));
    const uint32_t far = 9000000;
    std::vector<uint8_t> out(2 * 512, 0x5A), back(2 * 512, 0);
    ASSERT_EQ(abs_write(0, 2, far, out.data()), 0);
    ASSERT_EQ(abs_read(0, 2, far, back.data()), 0);
    EXPECT_EQ(back, out);
    uint8_t byte = 0;
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseeko(f, static_cast<off_t>(far) * 512 + 511, SEEK_SET), 0);
    ASSERT_EQ(std::fread(&byte, 1, 1, f), 1u);
    std::fclose(f);
    EXPECT_EQ(byte, 0x5A);
    uint8_t buf[512];
    EXPECT_EQ(abs_read(0, 1, far + 65536, buf), 0) << "no sector aliases one 65,536 below";
    EXPECT_EQ(abs_read(0, 1, 5u * 2097152, buf), ERR_SECTOR_NOT_FOUND);  // the first past 5 GiB

    drive_fail_sector(0, 70000, ERR_CRC, false);
    EXPECT_EQ(abs_read(0, 1, 70000, buf), ERR_CRC);
    EXPECT_EQ(abs_read(0, 1, 70000 - 65536, buf), 0);
}

TEST_F(DriveFixture, SeveralSectorsReachTheFileAtTheirPlace)
{
    ASSERT_TRUE(drive_mount_image(0, path.c_str(), false));
    std::vector<uint8_t> out(3 * 512);
    for (size_t k = 0; k < out.size(); ++k) out[k] = static_cast<uint8_t>(k * 7);
    ASSERT_EQ(abs_write(0, 3, 4, out.data()), 0);
    std::vector<uint8_t> file = read_file_bytes(path);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), file.begin() + 4 * 512));
    EXPECT_EQ(file[3 * 512 + 511], 3);
    EXPECT_EQ(file[7 * 512], 7);
    std::vector<uint8_t> in(3 * 512);
    ASSERT_EQ(abs_read(0, 3, 4, in.data()), 0);
    EXPECT_EQ(in, out);
}

TEST_F(DriveFixture, ReadOnlyImagesRefuseWrites)
{
    ASSERT_TRUE(drive_mount_image(0, path.c_str(), true));
    EXPECT_TRUE(drive_read_only(0));
    uint8_t buf[512] = {};
    EXPECT_EQ(abs_write(0, 1, 0, buf), ERR_WRITE_PROTECTED);
    EXPECT_EQ(read_file_bytes(path), numbered_image(10).bytes);
    EXPECT_EQ(abs_read(0, 1, 2, buf), 0);
    EXPECT_EQ(buf[0], 2);

    // A memory drive made read-only (--read-only over the demonstration diskette).
    DiskImage memory = numbered_image(4);
    ASSERT_TRUE(drive_mount_memory(1, memory.bytes.data(), memory.bytes.size()));
    EXPECT_EQ(abs_write(1, 1, 0, buf), 0);
    drive_set_read_only(1);
    EXPECT_EQ(abs_write(1, 1, 1, buf), ERR_WRITE_PROTECTED);
    EXPECT_EQ(machine_drive_bytes(1)[512], 1);
}

TEST_F(DriveFixture, UnwritableFileOpensReadOnly)
{
    if (geteuid() == 0) GTEST_SKIP() << "root can write any file: run as an ordinary user";
    chmod(path.c_str(), 0444);
    ASSERT_TRUE(drive_mount_image(0, path.c_str(), false));
    EXPECT_TRUE(drive_read_only(0));
}

// A second writer of the same image gets it read-only; once the first lets go, a writer
// gets it read-write again.
TEST_F(DriveFixture, SecondWriterGetsTheImageReadOnly)
{
    ASSERT_TRUE(drive_mount_image(0, path.c_str(), false));
    ASSERT_TRUE(drive_mount_image(1, path.c_str(), false));
    EXPECT_FALSE(drive_read_only(0));
    EXPECT_TRUE(drive_read_only(1));
    uint8_t buf[512] = {};
    EXPECT_EQ(abs_write(1, 1, 0, buf), ERR_WRITE_PROTECTED);
    EXPECT_EQ(abs_write(0, 1, 0, buf), 0);
    drive_unmount(0);
    ASSERT_TRUE(drive_mount_image(2, path.c_str(), false));
    EXPECT_FALSE(drive_read_only(2));
}

TEST_F(DriveFixture, OnlyFilesAndBlockDevicesAreImages)
{
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(drive_mount_image(0, fifo.c_str(), false));  // refused, not waited on
    EXPECT_FALSE(drive_mount_image(0, fifo.c_str(), true));
    EXPECT_FALSE(drive_mount_image(0, dir.path.c_str(), false));
    EXPECT_FALSE(drive_mount_image(0, "/dev/null", false));
    EXPECT_FALSE(drive_mount_image(0, dir.file("missing.img").c_str(), false));
    EXPECT_FALSE(drive_mount_image(26, path.c_str(), false));
    uint8_t buf[512];
    EXPECT_EQ(abs_read(0, 1, 0, buf), ERR_DRIVE_NOT_READY);
}

// An image cut short or removed while mounted gives error words, never a crash, and a
// write never grows the file back.
TEST_F(DriveFixture, ImageThatShrinksOrVanishesWhileOpen)
{
    ASSERT_TRUE(drive_mount_image(0, path.c_str(), false));
    ASSERT_EQ(truncate(path.c_str(), 4 * 512 + 100), 0);
    uint8_t buf[1024] = {};
    EXPECT_EQ(abs_read(0, 1, 3, buf), 0);
    EXPECT_EQ(abs_read(0, 1, 4, buf), ERR_SECTOR_NOT_FOUND);
    EXPECT_EQ(abs_read(0, 2, 3, buf), ERR_SECTOR_NOT_FOUND);
    EXPECT_EQ(abs_write(0, 1, 6, buf), ERR_SECTOR_NOT_FOUND);
    EXPECT_EQ(read_file_bytes(path).size(), 4u * 512 + 100);
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(abs_read(0, 1, 2, buf), 0);  // the open image still holds its sectors
    EXPECT_EQ(buf[0], 2);
}

TEST_F(DriveFixture, FailureHookAndCounters)
{
    DiskImage memory = numbered_image(10);
    ASSERT_TRUE(drive_mount_memory(0, memory.bytes.data(), memory.bytes.size()));
    drive_fail_sector(0, 5, ERR_CRC, false);
    drive_fail_sector(0, 7, ERR_WRITE_FAULT, true);
    uint8_t buf[3 * 512] = {};
    EXPECT_EQ(abs_read(0, 1, 5, buf), ERR_CRC);
    EXPECT_EQ(abs_read(0, 3, 4, buf), ERR_CRC);  // a transfer that includes the sector
    EXPECT_EQ(abs_read(0, 1, 4, buf), 0);
    EXPECT_EQ(abs_write(0, 1, 5, buf), 0);  // the read failure does not touch writes
    EXPECT_EQ(abs_write(0, 2, 6, buf), ERR_WRITE_FAULT);
    EXPECT_EQ(machine_drive_bytes(0)[6 * 512], 6);  // the failed write wrote nothing
    EXPECT_EQ(abs_read(0, 1, 7, buf), 0);
    EXPECT_EQ(drive_read_calls(0), 4u);
    EXPECT_EQ(drive_write_calls(0), 2u);
    drive_clear_failures();
    EXPECT_EQ(abs_read(0, 1, 5, buf), 0);
    EXPECT_EQ(drive_read_calls(0), 5u);
    EXPECT_EQ(drive_read_calls(1), 0u);
}

TEST_F(DriveFixture, FreeBytesCountFreeEntriesOfFat1)
{
    struct Case {
        const char* what;
        DiskImage image;
        uint16_t cluster_bytes;
    };
    DiskImage used = image_format(FORMAT_720K);
    image_chain(used, {2, 3, 4});
    image_set_fat(used, 9, 0xFF7);
    image_set_fat(used, 10, 0x123, 2);  // FAT 2 does not count
    DiskImage fixed = image_format(FORMAT_FIXED_4M);
    image_chain(fixed, {2, 3});
    Case cases[] = {
        {"fresh 1.44 MB", image_format(FORMAT_1440K), 512},
        {"demonstration diskette", demo_disk_image(), 512},
        {"720 KB with a chain and a bad cluster", used, 1024},
        {"FAT16 fixed disk", fixed, 512},
    };
    EXPECT_EQ(free_entries(cases[0].image), 2847);
    EXPECT_EQ(free_entries(used), 713 - 4);
    for (const Case& c : cases) {
        machine_fresh();
        ASSERT_TRUE(drive_mount_memory(0, c.image.bytes.data(), c.image.bytes.size()));
        EXPECT_EQ(disk_free_bytes(1), static_cast<int32_t>(free_entries(c.image)) * c.cluster_bytes) << c.what;
        EXPECT_EQ(drive_read_calls(0), 0u) << "its reads are not the program's transfers";
    }

    // 0 is the current drive; a directory gives the host's free space; nothing gives -1.
    uint16_t count;
    set_current_drive(1, &count);
    EXPECT_EQ(disk_free_bytes(0), disk_free_bytes(1));
    ASSERT_TRUE(drive_mount_directory(3, dir.path.c_str()));
    EXPECT_GT(disk_free_bytes(4), 0);
    EXPECT_EQ(disk_free_bytes(5), -1);
    EXPECT_EQ(disk_free_bytes(27), -1);
    DiskImage unreadable = numbered_image(2);  // a boot sector of zeros makes no sense
    ASSERT_TRUE(drive_mount_memory(6, unreadable.bytes.data(), unreadable.bytes.size()));
    EXPECT_EQ(disk_free_bytes(7), -1);
}

TEST(CurrentDrive, LetterColonBackslashAndNothingMore)
{
    machine_fresh();
    uint16_t count = 0, now = 0;
    set_current_drive(3, &count);
    EXPECT_EQ(count, 26);
    get_current_drive(&now);
    EXPECT_EQ(now, 3);
    char text[8];
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(get_current_dir(text, sizeof text), 1);
    EXPECT_STREQ(text, "C:\\");
    EXPECT_EQ(get_current_dir(text, 3), 0);  // no room for the terminating zero
    set_current_drive(0, &count);             // not a drive: nothing changes
    set_current_drive(27, &count);
    get_current_drive(&now);
    EXPECT_EQ(now, 3);
}
