// The read-ahead of a scan: every batch taken holds the sectors abs_read gives, in order and
// out of order, over many turns of its ring of slots; what the readers' look finds; sectors
// that fail (a test's injected failure, an image cut short while the scan runs); an image in
// memory, read when taken.
#include "drives/read_ahead.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "drives/drives.h"
#include "support/machine.h"

namespace {

constexpr uint32_t SECTORS = 12000;  // 47 batches of 256: the ring of slots turns many times
constexpr uint32_t BATCH = 256;
constexpr uint8_t MARK = 0xA5;

// Each sector begins with its number in digits; MARK stands at a few offsets.
std::vector<uint8_t> numbered_sectors(uint32_t count)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 512, 0);
    for (uint32_t s = 0; s < count; ++s) {
        std::string number = std::to_string(s);
        std::memcpy(&bytes[static_cast<size_t>(s) * 512], number.data(), number.size());
    }
    for (size_t at : {size_t{100}, size_t{256 * 512 - 1}, size_t{5000 * 512 + 7}, size_t{5000 * 512 + 8}})
        bytes[at] = MARK;
    return bytes;
}

uint32_t marks_in(const uint8_t* bytes, uint32_t length, uint32_t* places, uint32_t max)
{
    uint32_t found = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (bytes[i] != MARK) continue;
        if (found == max) return max + 1;
        places[found++] = i;
    }
    return found;
}

uint32_t batch_count(uint32_t first, uint32_t end)
{
    uint32_t count = BATCH - first % BATCH;
    return count < end - first ? count : end - first;
}

class ReadAhead : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("disk.img");
    std::vector<uint8_t> bytes = numbered_sectors(SECTORS);
    uint16_t errors[BATCH];

    void SetUp() override
    {
        machine_fresh();
        write_file_bytes(path, bytes);
        ASSERT_EQ(drive_mount_image(0, path.c_str(), false), 1);
    }
    void TearDown() override
    {
        read_ahead_end();
        drive_clear_failures();
    }
    // Takes the batch from first and checks its bytes against the image's, for the sectors
    // it reports read; the batch taken.
    ReadAheadBatch take_and_check(uint32_t first, uint32_t end)
    {
        uint32_t count = batch_count(first, end);
        ReadAheadBatch b = read_ahead_take(first, count, errors);
        for (uint32_t i = 0; i < count; ++i) {
            if (errors[i] != 0) continue;
            EXPECT_EQ(std::memcmp(b.bytes + i * 512, &bytes[static_cast<size_t>(first + i) * 512], 512), 0)
                << "sector " << first + i;
        }
        return b;
    }
};

TEST_F(ReadAhead, BatchesInOrderHoldTheImageAndWhatTheLookFound)
{
    read_ahead_begin(0, SECTORS, BATCH, marks_in);
    std::vector<uint64_t> found;
    for (uint32_t first = 3; first < SECTORS; first += batch_count(first, SECTORS)) {
        ReadAheadBatch b = take_and_check(first, SECTORS);
        for (uint32_t i = 0; i < batch_count(first, SECTORS); ++i) ASSERT_EQ(errors[i], 0u) << first + i;
        ASSERT_TRUE(b.looked) << first;
        for (uint32_t i = 0; i < b.place_count; ++i) found.push_back(uint64_t{first} * 512 + b.places[i]);
    }
    // The mark at byte 100 lies before sector 3, where the scan began.
    EXPECT_EQ(found, (std::vector<uint64_t>{256 * 512 - 1, 5000 * 512 + 7, 5000 * 512 + 8}));
}

TEST_F(ReadAhead, TakesOutOfOrderAndAfterForget)
{
    read_ahead_begin(0, SECTORS, BATCH, nullptr);
    take_and_check(0, SECTORS);
    take_and_check(256, SECTORS);
    take_and_check(7000, SECTORS);  // a jump ahead
    take_and_check(7168, SECTORS);
    take_and_check(512, SECTORS);  // and back
    read_ahead_forget();
    ReadAheadBatch b = take_and_check(768, SECTORS);
    EXPECT_FALSE(b.looked);  // nothing to look for
    for (uint32_t first = 1024; first < 4096; first += BATCH) take_and_check(first, SECTORS);
    // A scan begun afresh on a shorter range ends where it was told to.
    read_ahead_begin(0, 1000, BATCH, marks_in);
    for (uint32_t first = 900; first < 1000; first += batch_count(first, 1000)) take_and_check(first, 1000);
}

// A sector that fails is read alone, its error word its own; the others of its batch are
// read. A batch taken again after the image was cut short (the scan forgot what it had read
// ahead) reads up to the cut, and every sector past it is not found.
TEST_F(ReadAhead, FailingSectorsAreReadAlone)
{
    drive_fail_sector(0, 300, ERR_CRC, false);
    read_ahead_begin(0, SECTORS, BATCH, marks_in);
    take_and_check(0, SECTORS);
    ReadAheadBatch b = take_and_check(256, SECTORS);
    EXPECT_FALSE(b.looked);
    for (uint32_t i = 0; i < BATCH; ++i) EXPECT_EQ(errors[i], i == 44 ? ERR_CRC : 0) << 256 + i;

    ASSERT_EQ(truncate(path.c_str(), 600 * 512), 0);
    read_ahead_forget();
    take_and_check(512, SECTORS);
    for (uint32_t i = 0; i < BATCH; ++i) EXPECT_EQ(errors[i], 512 + i < 600 ? 0 : ERR_SECTOR_NOT_FOUND) << 512 + i;
    take_and_check(768, SECTORS);
    for (uint32_t i = 0; i < BATCH; ++i) EXPECT_EQ(errors[i], ERR_SECTOR_NOT_FOUND) << 768 + i;
}

TEST_F(ReadAhead, ImageInMemoryIsReadWhenTaken)
{
    drive_mount_memory(1, bytes.data(), bytes.size());
    drive_fail_sector(1, 1100, ERR_CRC, false);
    read_ahead_begin(1, SECTORS, BATCH, marks_in);
    uint32_t reads = drive_read_calls(1);
    ReadAheadBatch b = read_ahead_take(768, BATCH, errors);
    EXPECT_FALSE(b.looked);
    EXPECT_EQ(std::memcmp(b.bytes, &bytes[768 * 512], BATCH * 512), 0);
    EXPECT_EQ(drive_read_calls(1), reads + 1);  // one transfer, nothing read ahead
    read_ahead_take(1024, BATCH, errors);
    EXPECT_EQ(errors[76], ERR_CRC);
    EXPECT_EQ(errors[75], 0);
}

}  // namespace
