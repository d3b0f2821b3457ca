// Memory drives mounted by reference: the caller's bytes are read in place until the first
// write, which makes the drive's own copy; the caller's bytes never change.
#include <gtest/gtest.h>

#include <vector>

#include "drives/journal.h"
#include "support/machine.h"

namespace {

// Sector n filled with n.
std::vector<uint8_t> numbered_sectors(uint16_t sectors)
{
    std::vector<uint8_t> bytes(sectors * 512u);
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k / 512);
    return bytes;
}

class MemoryReference : public ::testing::Test {
protected:
    void SetUp() override { machine_fresh(); }
};

TEST_F(MemoryReference, ReadsTheCallersBytesInPlace)
{
    std::vector<uint8_t> bytes = numbered_sectors(6);
    ASSERT_TRUE(drive_mount_memory_reference(0, bytes.data(), bytes.size()));
    size_t size = 0;
    EXPECT_EQ(drive_memory_bytes(0, &size), bytes.data()) << "no copy is made at mount time";
    EXPECT_EQ(size, bytes.size());
    uint8_t buf[2 * 512];
    ASSERT_EQ(abs_read(0, 2, 3, buf), 0);
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(buf[1023], 4);
    bytes[5 * 512] = 0x77;  // seen at once: the drive reads the caller's bytes
    ASSERT_EQ(abs_read(0, 1, 5, buf), 0);
    EXPECT_EQ(buf[0], 0x77);
    char described[64];
    drive_describe(0, described, sizeof described);
    EXPECT_STREQ(described, "A: demonstration diskette");
}

TEST_F(MemoryReference, TheFirstWriteCopiesAndLeavesTheCallersBytesAlone)
{
    const std::vector<uint8_t> original = numbered_sectors(6);
    std::vector<uint8_t> bytes = original;
    ASSERT_TRUE(drive_mount_memory_reference(0, bytes.data(), bytes.size()));
    std::vector<uint8_t> out(512, 0xAB);
    ASSERT_EQ(abs_write(0, 1, 2, out.data()), 0);
    ASSERT_EQ(abs_write(0, 1, 4, out.data()), 0);  // the second write goes to the same copy
    EXPECT_EQ(bytes, original) << "the caller's bytes were written";

    std::vector<uint8_t> expected = original;
    std::fill(expected.begin() + 2 * 512, expected.begin() + 3 * 512, 0xAB);
    std::fill(expected.begin() + 4 * 512, expected.begin() + 5 * 512, 0xAB);
    EXPECT_EQ(machine_drive_bytes(0), expected);
    size_t size = 0;
    EXPECT_NE(drive_memory_bytes(0, &size), bytes.data());
    bytes[0] = 0x55;  // the drive holds its own copy now
    uint8_t buf[512];
    ASSERT_EQ(abs_read(0, 1, 0, buf), 0);
    EXPECT_EQ(buf[0], 0);
}

// The journal names the image by its size: the first write's record, made before the copy,
// has the borrowed bytes' size, so that undo takes it for this image.
TEST_F(MemoryReference, TheFirstWritesRecordIsOfTheBorrowedImage)
{
    std::vector<uint8_t> bytes = numbered_sectors(6);
    ASSERT_TRUE(drive_mount_memory_reference(0, bytes.data(), bytes.size()));
    std::vector<uint8_t> out(512, 0xAB);
    journal_set_operation("WRITE SECTOR");
    ASSERT_EQ(abs_write(0, 1, 2, out.data()), 0);
    journal_end_operation();
    JournalContents j = journal_read(0);
    ASSERT_EQ(j.records.size(), 1u);
    EXPECT_EQ(j.records[0].image_size, bytes.size());
    EXPECT_TRUE(j.records[0].this_image);
    EXPECT_EQ(journal_last_operation(j).size(), 1u);
}

TEST_F(MemoryReference, RefusedTransfersMakeNoCopy)
{
    const std::vector<uint8_t> original = numbered_sectors(4);
    std::vector<uint8_t> bytes = original;
    ASSERT_TRUE(drive_mount_memory_reference(0, bytes.data(), bytes.size()));
    std::vector<uint8_t> buf(2 * 512, 0xCD);
    EXPECT_EQ(abs_read(0, 2, 3, buf.data()), ERR_SECTOR_NOT_FOUND);
    EXPECT_EQ(buf, std::vector<uint8_t>(2 * 512, 0xCD)) << "nothing of a partial read";
    EXPECT_EQ(abs_write(0, 2, 3, buf.data()), ERR_SECTOR_NOT_FOUND);
    drive_set_read_only(0);
    EXPECT_EQ(abs_write(0, 1, 0, buf.data()), ERR_WRITE_PROTECTED);
    size_t size = 0;
    EXPECT_EQ(drive_memory_bytes(0, &size), bytes.data()) << "a refused write made a copy";
    EXPECT_EQ(bytes, original);

    // No bytes at all: every sector is past the end.
    ASSERT_TRUE(drive_mount_memory_reference(1, nullptr, 0));
    EXPECT_EQ(abs_read(1, 1, 0, buf.data()), ERR_SECTOR_NOT_FOUND);
    EXPECT_EQ(abs_write(1, 1, 0, buf.data()), ERR_SECTOR_NOT_FOUND);
    EXPECT_EQ(abs_read(1, 0, 0, buf.data()), 0) << "no sectors are moved from nothing";
}

// The whole program over a borrowed image, writes accepted: the drive's copy holds them,
// exactly as over a mounted copy, and the caller's bytes stay as they were.
TEST_F(MemoryReference, TheProgramWritesToItsCopyAsToAMountedCopy)
{
    DiskImage image = demo_disk_image();
    const std::string keys = "A<Enter><Space>" + menu_bar_keys(0, 5) + "<Enter>60<Enter>" + menu_bar_keys(5, 7) +
                             "<Enter>Q<Esc>" + menu_bar_keys(7, 17) + "<Enter>y<Esc>y";
    machine_fresh();
    drive_mount_memory(0, image.bytes.data(), image.bytes.size());
    machine_keys(keys.c_str());
    int copied_status = machine_run_program();
    std::vector<uint8_t> copied = machine_drive_bytes(0);
    ASSERT_NE(copied, image.bytes) << "the script wrote nothing";

    const std::vector<uint8_t> original = image.bytes;
    machine_fresh();
    drive_mount_memory_reference(0, image.bytes.data(), image.bytes.size());
    machine_keys(keys.c_str());
    EXPECT_EQ(machine_run_program(), copied_status);
    EXPECT_EQ(machine_drive_bytes(0), copied);
    EXPECT_EQ(image.bytes, original);
}

}  // namespace
