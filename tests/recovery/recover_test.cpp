// Recovering sectors into a file: the decimal reading of the numbers, batches and their
// default start, the file as raw sector images, the two drive dialogues, a mounted image
// refused as destination, an unreadable sector and a failing file write.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/services.h"
#include "recovery/recovery.h"
#include "state/globals.h"
#include "support/machine.h"

namespace {

TEST(DecimalValue, ReadsLikeADosInteger)
{
    struct Case {
        const char* text;
        int16_t value;
    } cases[] = {
        {"", 0},        {"abc", 0},   {"103", 103},    {"  \t42x7", 42}, {"+7", 7},      {"-5", -5},
        {"40000", -25536}, {"65535", -1}, {"65536", 0},  {"32767", 32767}, {"- 3", 0},  {"0012", 12},
    };
    for (const auto& k : cases) EXPECT_EQ(decimal_value(k.text), k.value) << '"' << k.text << '"';
}

// A 1.44 MB image whose every data sector n holds the bytes of its number, so that sector
// images in a file can be told apart.
DiskImage numbered_image()
{
    DiskImage image = image_format(FORMAT_1440K);
    for (uint16_t n = 33; n < 200; ++n)
        for (int i = 0; i < 512; i += 2) {
            image_sector(image, n)[i] = static_cast<uint8_t>(n & 0xFF);
            image_sector(image, n)[i + 1] = static_cast<uint8_t>(i / 2);
        }
    return image;
}

std::vector<uint8_t> sectors_of(const DiskImage& image, uint16_t first, uint16_t count)
{
    return std::vector<uint8_t>(image.bytes.begin() + first * 512, image.bytes.begin() + (first + count) * 512);
}

// Makes path the current directory for the scope of the object.
struct InDirectory {
    char old[4096];
    explicit InDirectory(const std::string& path)
    {
        if (!getcwd(old, sizeof old)) old[0] = 0;
        EXPECT_EQ(chdir(path.c_str()), 0);
    }
    ~InDirectory()
    {
        if (old[0] && chdir(old) != 0) ADD_FAILURE() << "cannot return to " << old;
    }
};

class Recover : public ::testing::Test {
protected:
    void SetUp() override
    {
            image = numbered_image();
        machine_select_volume(image);
        drive_mount_directory(1, dir.path.c_str());  // B: holds the recovered files
    }
    // Runs FILE RECOVER to B:REC.DAT: the reminders' key, then the batches' keys.
    int run_to_b(const std::string& batches)
    {
        machine_keys(("B:REC.DAT<Enter><Space>" + batches).c_str());
        return machine_run(recover_to_file);
    }
    std::vector<uint8_t> recovered() const { return read_file_bytes(dir.file("REC.DAT")); }
    TempDir dir;
    DiskImage image;
};

TEST_F(Recover, StartAndCountGiveTheSectorImagesAndTheNextDefault)
{
    EXPECT_EQ(run_to_b("<Del>100<Enter>3<Enter><Enter>0<Enter>"), -1);
    EXPECT_EQ(recovered(), sectors_of(image, 100, 3));
    EXPECT_EQ(row_text(21).rfind("Enter Start Sector No 103    or just press Enter to accept default", 0), 0u)
        << row_text(21);
    EXPECT_EQ(cur_sector, 103);
    EXPECT_EQ(keys_remaining(), 0u);
    EXPECT_EQ(machine_drive_bytes(), image.bytes);
}

TEST_F(Recover, EnterAndZeroKeepTheDefaultStart)
{
    for (const char* start : {"<Enter>", "<End><BS><BS>0<Enter>", "<End><BS><BS>x<Enter>"}) {
        cur_sector = 50;
        EXPECT_EQ(run_to_b(std::string(start) + "1<Enter><Enter>0<Enter>"), -1) << start;
        EXPECT_EQ(recovered(), sectors_of(image, 50, 1)) << start;
    }
}

TEST_F(Recover, CountsThatEndTheBatchCloseTheFile)
{
    for (const char* count : {"0", "", "-3", "40000", "junk"}) {
        write_file_bytes(dir.file("REC.DAT"), std::vector<uint8_t>(5000, 0x55));  // emptied first
        EXPECT_EQ(run_to_b(std::string("<Enter>") + count + "<Enter>"), -1) << count;
        EXPECT_TRUE(recovered().empty()) << count;
        EXPECT_EQ(keys_remaining(), 0u) << count;
    }
}

TEST_F(Recover, TwoBatchesAppendInOrder)
{
    EXPECT_EQ(run_to_b("<Del>120<Enter>2<Enter><Del><Del><Del>40<Enter>1<Enter><Enter>0<Enter>"), -1);
    std::vector<uint8_t> want = sectors_of(image, 120, 2);
    std::vector<uint8_t> more = sectors_of(image, 40, 1);
    want.insert(want.end(), more.begin(), more.end());
    EXPECT_EQ(recovered(), want);
}

TEST_F(Recover, OtherDriveGivesTheRemindersAndNoSwapPrompts)
{
    EXPECT_EQ(run_to_b("<Del>60<Enter>2<Enter><Enter>0<Enter>"), -1);  // a swap prompt would run the keys out
    EXPECT_EQ(row_text(19), "Make sure disk you wish to copy sectors from is in drive A");
    EXPECT_EQ(row_text(20), "Make sure disk you wish to write file to is in drive B");
    EXPECT_EQ(recovered(), sectors_of(image, 60, 2));
}

TEST_F(Recover, SameDrivePromptsRepeatUntilEnter)
{
    // A name without a drive is a path from the current directory, on the examined drive.
    InDirectory here(dir.path);
    std::string keys = std::string("SAME.DAT<Enter>") + "x<Esc><Enter>"  // destination disk, before the batches
                       + "<Del>70<Enter>2<Enter>"
                       + "q<Enter><Enter>"  // sector 70: source (q repeats), destination
                       + "<Enter>z<Enter>"  // sector 71: source, destination (z repeats)
                       + "<Enter>0<Enter>";
    machine_keys(keys.c_str());
    EXPECT_EQ(machine_run(recover_to_file), -1);
    EXPECT_EQ(read_file_bytes(dir.file("SAME.DAT")), sectors_of(image, 70, 2));
    EXPECT_EQ(keys_remaining(), 0u);
}

TEST_F(Recover, SameDriveDialogueWordsAndLetters)
{
    // A lower-case a: names drive A, the examined one.
    machine_keys("a:REC.DAT<Enter>x");
    EXPECT_EQ(machine_run(recover_to_file), 3);  // ends waiting for Enter at the prompt
    EXPECT_EQ(row_text(19), "You will be prompted to swap disks as each sector is read & then written");
    EXPECT_EQ(row_text(20), "Place destination disk in drive A: Press Enter when ready");
}

TEST_F(Recover, MountedImageIsRefusedAndLeftAsItWas)
{
    InDirectory here(dir.path);
    ASSERT_EQ(image_save(image, "disk.img"), 1);
    ASSERT_EQ(drive_mount_image(0, "disk.img", false), 1);  // A: is now the image file
    machine_keys("disk.img<Enter><Enter><Enter>");
    EXPECT_EQ(machine_run(recover_to_file), -1);
    EXPECT_EQ(row_text(20), "Unable to open file. Press any key");
    EXPECT_EQ(read_file_bytes(dir.file("disk.img")), image.bytes);
}

TEST_F(Recover, UnreadableSectorEndsTheBatchWithoutSectorZero)
{
    drive_fail_sector(0, 101, ERR_CRC, false);
    EXPECT_EQ(run_to_b("<Del>100<Enter>3<Enter><Space><Enter>0<Enter>"), -1);
    EXPECT_EQ(recovered(), sectors_of(image, 100, 1));
    EXPECT_EQ(row_text(21).rfind("Enter Start Sector No 101 ", 0), 0u) << row_text(21);  // offered again
}

// A start sector is not wrapped to 16 bits: 65537 is reported as not found on a 1.44 MB
// diskette, where 16 bits would have taken sector 1. Nothing is written to the file.
TEST_F(Recover, StartSectorBeyondSixteenBitsIsNotWrapped)
{
    EXPECT_EQ(decimal_value_long("65537"), 65537u);
    EXPECT_EQ(decimal_value_long("-1"), 4294967295u);
    EXPECT_EQ(decimal_value_long("12345678"), 12345678u);
    EXPECT_EQ(run_to_b("<Del>65537<Enter>1<Enter><Space><Enter>0<Enter>"), -1);
    EXPECT_TRUE(recovered().empty());
    EXPECT_EQ(last_error, ERR_SECTOR_NOT_FOUND);
    EXPECT_EQ(row_text(21).rfind("Enter Start Sector No 65537 ", 0), 0u) << row_text(21);  // offered again
}

TEST_F(Recover, StartSectorBeyondSixteenBitsGetsTheSectorNotFoundReport)
{
    EXPECT_EQ(run_to_b("<Del>65537<Enter>1<Enter>"), 3);  // waiting at the report's key
    EXPECT_EQ(row_text(24), "Disk sector not found at sector 65537. Press any key");
}

TEST_F(Recover, FailingFileWriteIsReportedAndKeepsWhatWasWritten)
{
    // The host refuses to grow the file past 1024 bytes: the third sector cannot be written.
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit limit = old_limit;
    limit.rlim_cur = 1024;
    signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    int status = run_to_b("<Del>100<Enter>5<Enter><Enter>");
    setrlimit(RLIMIT_FSIZE, &old_limit);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(row_text(19), "Write Error Writing File B:REC.DAT Press any key");
    EXPECT_EQ(recovered(), sectors_of(image, 100, 2));
    EXPECT_EQ(cur_sector, 102);
}

}  // namespace
