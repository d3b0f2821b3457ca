// The sector transfer convention, the disk error report with its retries of sector 0, and
// the write-back of the sector buffer, on images in memory and in files.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/services.h"
#include "state/globals.h"
#include "support/machine.h"
#include "viewer/viewer.h"
#include "volume/volume.h"

namespace {

// Drive number handed to the drive and `abs_` helpers. The screens checked below call the same
// drive "Drive A".
constexpr uint16_t A = 0;

// A 360 KB diskette whose sector n begins with the text "SECTOR n".
DiskImage numbered_disk(const ImageFormat& format = FORMAT_360K)
{
    DiskImage image = image_format(format);
    // Labels stop at sector 39. Sector 0 is left as `image_format` made it, because the view tests
    // need its boot sector intact. Sector 100, used for the failed writes, carries no label.
    for (uint16_t n = 1; n < 40; ++n) {
        char text[16];
        std::snprintf(text, sizeof text, "SECTOR %u", static_cast<unsigned>(n));
        // Only the visible characters are stored, without the terminating zero, so sector 7 starts
        // with the eight bytes of "SECTOR 7".
        image_put(image, n, 0, text, std::strlen(text));
    }
    return image;
}

// The code under test works on globals such as `cur_sector`, `buffered_sector`, `sector_buf` and
// `last_error`. Each test therefore starts from a reset machine with the numbered diskette
// selected. Tests that loop over cases repeat both steps per case, so that keys, call counts and
// injected failures do not carry over.
class SectorIo : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine_fresh();
        machine_select_volume(numbered_disk());
    }
};

// `machine_run` is given plain functions without arguments, so these wrappers fix the arguments
// and pass results out through file-level variables.
void view_current() { show_sector_view(); }
int16_t read_result;
uint8_t other_buf[SECTOR_SIZE];
void read_sector_nine() { read_result = read_sector(9, other_buf); }
void write_asking() { write_sector(1); }
void write_at_once() { write_sector(0); }

TEST_F(SectorIo, ReadSectorFillsTheBufferAndClearsTheError)
{
    // Starting from a nonzero error shows that a successful read resets it, rather than merely
    // leaving it alone.
    last_error = 0x1004;
    uint8_t buffer[SECTOR_SIZE] = {};
    EXPECT_EQ(read_sector(7, buffer), 1);
    EXPECT_EQ(last_error, 0);
    EXPECT_EQ(std::memcmp(buffer, "SECTOR 7", 8), 0);
}

TEST_F(SectorIo, FailedReadReportsItsClassAndSectorThenShowsSectorZero)
{
    // The phrase follows the high byte of the error word: 0x0313 and 0x0300 both give "write
    // protected", 0xCC0A and 0xCCFF both give "write fault". High bytes without a phrase of their
    // own, such as 0xFF and 0x02, fall back to "Read Error".
    struct Case {
        uint16_t error_word;
        const char* phrase;
    } cases[] = {
        {0x0408, "sector not found"}, {0x0A00, "bad sector"}, {0x0B00, "bad track"},
        {0x0C00, "Media type not recognised"}, {0x1004, "CRC error"}, {0x8002, "Drive not ready"},
        {0x4000, "Read Error"}, {0x0313, "write protected"}, {0xCC0A, "write fault"},
        {0x0300, "write protected"}, {0xCCFF, "write fault"}, {0xFF01, "Read Error"}, {0x0200, "Read Error"},
    };
    for (const Case& k : cases) {
        machine_fresh();
        machine_select_volume(numbered_disk());
        drive_fail_sector(A, 9, k.error_word, false);
        cur_sector = 9;
        buffered_sector = 0;
        // One key is queued, for the prompt of the report. The check that none remain shows the
        // report consumed it and sector 0 was then read without a further prompt.
        machine_keys("x");
        // Preset to the success value, so the 0 expected below must come from `read_sector`
        // returning to its caller after the report.
        read_result = 1;
        EXPECT_EQ(machine_run(read_sector_nine), -1) << k.phrase;
        EXPECT_EQ(read_result, 0) << k.phrase;
        EXPECT_EQ(last_error, k.error_word) << k.phrase;  // kept through the read of sector 0
        EXPECT_EQ(row_text(24), std::string("Disk ") + k.phrase + " at sector 9. Press any key");
        EXPECT_EQ(attr_at(24, 0), attr_alert) << k.phrase;
        EXPECT_EQ(cur_sector, 0) << k.phrase;
        EXPECT_EQ(buffered_sector, 0) << k.phrase;
        EXPECT_EQ(row_text(0).rfind("Logical Sector 0 Drive A", 0), 0u) << k.phrase;
        EXPECT_EQ(keys_remaining(), 0u) << k.phrase;
    }
}

TEST_F(SectorIo, ViewOfAnUnreadableSectorDrawsOnlySectorZeroAfterTheReport)
{
    drive_fail_sector(A, 12, 0x1004, false);
    cur_sector = 12;
    // A buffered sector different from the current one makes the view read the disk instead of
    // drawing what the buffer holds.
    buffered_sector = 11;
    std::memset(sector_buf, 'Z', SECTOR_SIZE);  // stale bytes that must never be shown as 12
    uint32_t reads_before = drive_read_calls(A);
    machine_keys("<Down>");                     // an extended key is taken whole
    EXPECT_EQ(machine_run(view_current), -1);
    EXPECT_EQ(keys_remaining(), 0u);
    EXPECT_EQ(row_text(24), "Disk CRC error at sector 12. Press any key");
    EXPECT_EQ(row_text(0).rfind("Logical Sector 0 Drive A in Text or Hex", 0), 0u);
    EXPECT_EQ(sector_buf[0], 0xEB);  // the boot sector's jump
    // The two reads are the failed one of sector 12 and the one of sector 0 that replaces it.
    EXPECT_EQ(drive_read_calls(A) - reads_before, 2u);
}

TEST_F(SectorIo, UnreadableSectorZeroRepeatsTheReportOncePerKeyAtConstantStackDepth)
{
    // As many keys as a nesting report would need stack frames to overflow the stack.
    const size_t keys = 200000;
    std::string script(keys, 'k');
    drive_fail_sector(A, 0, 0x8002, false);
    uint32_t reads_before = drive_read_calls(A);
    cur_sector = 0;
    // Must differ from `cur_sector`, otherwise the view would have no reason to read the failing
    // sector 0.
    buffered_sector = 1;
    machine_keys(script.c_str());
    // -1 is the result when the operation returns by itself, as in the other tests. Here it never
    // can, since sector 0 keeps failing, so the run ends with 3 once the 200000 keys are used up,
    // after 200001 reads.
    EXPECT_EQ(machine_run(view_current), 3);  // still failing when the keys ran out
    // One read for the view, then one retry of sector 0 after each key.
    EXPECT_EQ(drive_read_calls(A) - reads_before, keys + 1);
    EXPECT_EQ(row_text(24), "Disk Drive not ready at sector 0. Press any key");
    EXPECT_EQ(cur_sector, 0);
    // The buffer must not be marked as holding sector 0 after failed reads, or a later view would
    // draw stale bytes as that sector.
    EXPECT_NE(buffered_sector, cur_sector);
}

TEST_F(SectorIo, WriteSectorFromTheQuestion)
{
    // Only y in either case confirms. Enter and an extended key count as a refusal, so a stray key
    // cannot write to the disk.
    struct Case {
        const char* keys;
        bool written;
    } cases[] = {{"y", true}, {"Y", true}, {"n", false}, {"<Enter>", false}, {"<Up>", false}};
    for (const Case& k : cases) {
        TempDir dir;
        std::string path = dir.file("disk.img");
        DiskImage image = numbered_disk();
        ASSERT_EQ(image_save(image, path.c_str()), 1);
        machine_fresh();
        machine_select_volume(image);
        // Mounting the saved file puts it behind the drive, so the result can be checked in the
        // file itself.
        ASSERT_EQ(drive_mount_image(A, path.c_str(), false), 1);
        cur_sector = 21;
        ASSERT_EQ(read_sector(21, sector_buf), 1);
        buffered_sector = 21;
        sector_buf[100] = 0x41;
        // Offset 511 is the last byte of the sector, so a write that stopped short would show up.
        sector_buf[511] = 0x00;
        set_attribute(attr_alert);
        machine_keys(k.keys);
        EXPECT_EQ(machine_run(write_asking), -1) << k.keys;
        EXPECT_EQ(keys_remaining(), 0u) << k.keys;
        EXPECT_EQ(row_text(20), "Write Buffer containing Sector 21 to Disk. Are you sure (y or n)");
        EXPECT_EQ(attr_at(20, 0), attr_alert);
        // The whole file is compared, which also catches writes to a wrong place. The edits belong
        // at 21 * 512 + 100 = 10852 and 21 * 512 + 511 = 11263.
        std::vector<uint8_t> expected = image.bytes;
        if (k.written) {
            expected[21 * 512 + 100] = 0x41;
            expected[21 * 512 + 511] = 0x00;
        }
        EXPECT_EQ(read_file_bytes(path), expected) << k.keys;
        EXPECT_EQ(last_error, 0) << k.keys;
        EXPECT_EQ(cur_sector, 21) << k.keys;
    }
}

// Another program writes the image between the read of the buffer and WRITE SECTOR: a
// change to the sector itself stops the write, a change elsewhere does not.
TEST_F(SectorIo, WriteSectorComparesTheDiskWithTheBufferAsRead)
{
    struct Case {
        uint16_t changed_sector;
        bool written;
    } cases[] = {{21, false}, {22, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.changed_sector);
        machine_fresh();
        machine_select_volume(numbered_disk());
        cur_sector = 21;
        ASSERT_EQ(read_sector(21, sector_buf), 1);
        buffered_sector = 21;
        sector_buf[100] = 0x41;  // the edit
        uint8_t other[SECTOR_SIZE];
        // The foreign change goes through a separate buffer, leaving `sector_buf` and the record
        // of what was read untouched.
        ASSERT_EQ(abs_read(A, 1, k.changed_sector, other), 0);
        other[7] = 'X';          // the other program's write
        ASSERT_EQ(abs_write(A, 1, k.changed_sector, other), 0);
        // Taken after the foreign write, so the expected bytes include its 'X'. With sector 22
        // changed, that byte at 22 * 512 + 7 = 11271 must survive the write of sector 21.
        std::vector<uint8_t> before = machine_drive_bytes(A);
        // A refused write needs a second key to dismiss its notice, while a completed one ends
        // after the answer.
        machine_keys(k.written ? "y" : "yk");
        EXPECT_EQ(machine_run(write_asking), -1);
        EXPECT_EQ(keys_remaining(), 0u);
        std::vector<uint8_t> expected = before;
        if (k.written) {
            expected[21 * 512 + 100] = 0x41;
        } else {
            EXPECT_EQ(row_text(21), "Sector 21 has changed on the disk since it was read. Nothing written.");
            EXPECT_EQ(row_text(22), "Press any key");
        }
        EXPECT_EQ(machine_drive_bytes(A), expected);
        EXPECT_EQ(drive_write_calls(A), k.written ? 2u : 1u);  // the other program's write counts 1
        EXPECT_EQ(cur_sector, 21);
    }
}

TEST_F(SectorIo, WriteToAReadOnlyImageReportsAndChangesNothing)
{
    TempDir dir;
    std::string path = dir.file("disk.img");
    DiskImage image = numbered_disk();
    ASSERT_EQ(image_save(image, path.c_str()), 1);
    ASSERT_EQ(drive_mount_image(A, path.c_str(), true), 1);
    cur_sector = 5;
    buffered_sector = 5;
    std::memset(sector_buf, 0x55, SECTOR_SIZE);
    // The y answers the question and the k dismisses the error report.
    machine_keys("yk");
    EXPECT_EQ(machine_run(write_asking), -1);
    EXPECT_EQ(row_text(24), "Disk write protected at sector 5. Press any key");
    // A failed write ends like a failed read, with sector 0 as the current sector.
    EXPECT_EQ(cur_sector, 0);
    EXPECT_EQ(read_file_bytes(path), image.bytes);
}

TEST_F(SectorIo, FailedWriteUsesTheSameTable)
{
    // Failed writes share the phrases of failed reads, so the fallback says "Read Error" here too.
    struct Case {
        uint16_t error_word;
        const char* report;
    } cases[] = {
        {0x4000, "Disk Read Error at sector 100. Press any key"},
        {0x0313, "Disk write protected at sector 100. Press any key"},
        {0xCC0A, "Disk write fault at sector 100. Press any key"},
    };
    for (const Case& k : cases) {
        machine_fresh();
        machine_select_volume(numbered_disk());
        // The last argument makes writes of the sector fail, where the read tests pass false.
        drive_fail_sector(A, 100, k.error_word, true);
        cur_sector = 100;
        buffered_sector = 100;
        // `write_at_once` asks no question, so the single key goes to the report.
        machine_keys("k");
        EXPECT_EQ(machine_run(write_at_once), -1) << k.report;
        EXPECT_EQ(last_error, k.error_word) << k.report;
        EXPECT_EQ(row_text(24), k.report);
        // The failed attempt itself is counted, so 1 means the write is not retried after the key.
        EXPECT_EQ(drive_write_calls(A), 1u) << k.report;
    }
}

TEST_F(SectorIo, FixedDiskRefusesWritingWithAndWithoutTheQuestion)
{
    // Both forms must be refused in the same way, before any write reaches the drive.
    void (*ops[])() = {write_asking, write_at_once};
    for (auto op : ops) {
        machine_fresh();
        DiskImage image = numbered_disk(FORMAT_FIXED_4M);
        machine_select_volume(image);
        cur_sector = 3;
        buffered_sector = 3;
        std::memset(sector_buf, 0x77, SECTOR_SIZE);
        // This y dismisses the refusal, which takes the row where the question would stand. It
        // must not be taken as consent to write.
        machine_keys("y");
        EXPECT_EQ(machine_run(op), -1);
        EXPECT_EQ(keys_remaining(), 0u);
        EXPECT_EQ(row_text(20), "Write Sector on Fixed Disk not supported in this version. Press any key");
        EXPECT_EQ(drive_write_calls(A), 0u);
        EXPECT_EQ(machine_drive_bytes(A), image.bytes);
    }
}

}  // namespace
