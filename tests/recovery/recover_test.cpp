// Recovering sectors into a file: the decimal reading of the numbers, batches and their
// default start, the file as raw sector images, the two drive dialogues and the drive a name
// without a letter is on, the question before an existing file is replaced, the host files
// refused as destination (a mounted image, a locked file, links out of a directory drive),
// an unreadable sector and a failing file write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/services.h"
#include "recovery/recovery.h"
#include "state/globals.h"
#include "support/host_holders.h"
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
        machine_fresh();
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
        write_file_bytes(dir.file("REC.DAT"), std::vector<uint8_t>(5000, 0x55));  // emptied on y
        EXPECT_EQ(run_to_b(std::string("y<Enter>") + count + "<Enter>"), -1) << count;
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

TEST_F(Recover, SameDrivePromptRepeatsUntilEnterThenTheImageDriveRefuses)
{
    // The examined drive holds an image, never a host file: the dialogue runs as for any
    // same-drive name, then the file cannot be created there.
    machine_keys("A:SAME.DAT<Enter>x<Esc><Enter><Enter>");
    EXPECT_EQ(machine_run(recover_to_file), -1);
    EXPECT_EQ(row_text(20), "Unable to open file. Press any key");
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

// A name without a drive letter is created in the current directory: the dialogue is that
// of its drive (C:, or whichever letter the current directory has), never the swap prompts
// of the examined drive.
TEST_F(Recover, NameWithoutDriveIsOnTheCurrentDirectorysDrive)
{
    InDirectory here(dir.path);
    struct Case {
        uint16_t cwd_drive;
        const char* reminder;  // the reminder for the file's drive, on row 20
    };
    const Case cases[] = {{2, "Press any key when ready"}, {1, "Make sure disk you wish to write file to is in drive B"}};
    for (const Case& c : cases) {
        drive_mount_directory(c.cwd_drive, dir.path.c_str());
        drives_set_current_directory_drive(c.cwd_drive);
        unlink(dir.file("HERE.DAT").c_str());
        cur_sector = 0;
        machine_keys("HERE.DAT<Enter><Space><Del>70<Enter>2<Enter><Enter>0<Enter>");  // no prompt waits for Enter
        EXPECT_EQ(machine_run(recover_to_file), -1) << c.cwd_drive;
        EXPECT_EQ(row_text(19), "Make sure disk you wish to copy sectors from is in drive A") << c.cwd_drive;
        EXPECT_EQ(row_text(20), c.reminder) << c.cwd_drive;
        EXPECT_EQ(read_file_bytes(dir.file("HERE.DAT")), sectors_of(image, 70, 2)) << c.cwd_drive;
        EXPECT_EQ(keys_remaining(), 0u) << c.cwd_drive;
    }
}

// An existing file is replaced only on y: every other answer leaves it as it was and ends.
TEST_F(Recover, ExistingFileIsReplacedOnlyOnYes)
{
    std::vector<uint8_t> old(5000, 0x55);
    for (const char* answer : {"n", "N", "x", "<Enter>", "<Esc>", "<Up>"}) {
        write_file_bytes(dir.file("REC.DAT"), old);
        EXPECT_EQ(run_to_b(answer), -1) << answer;
        EXPECT_EQ(row_text(19), "File B:REC.DAT exists. Replace it (y or n)") << answer;
        EXPECT_EQ(attr_at(19, 0), attr_label) << answer;
        EXPECT_EQ(recovered(), old) << answer;
        EXPECT_EQ(keys_remaining(), 0u) << answer;
    }
    for (const char* answer : {"y", "Y"}) {
        write_file_bytes(dir.file("REC.DAT"), old);
        cur_sector = 0;
        EXPECT_EQ(run_to_b(std::string(answer) + "<Del>100<Enter>1<Enter><Enter>0<Enter>"), -1) << answer;
        EXPECT_EQ(recovered(), sectors_of(image, 100, 1)) << answer;
    }
    // The name as typed, drive letter and all.
    write_file_bytes(dir.file("REC.DAT"), old);
    machine_keys("b:\\REC.DAT<Enter><Space>n");
    EXPECT_EQ(machine_run(recover_to_file), -1);
    EXPECT_EQ(row_text(19), "File b:\\REC.DAT exists. Replace it (y or n)");
}

// Runs FILE RECOVER to name on B: and expects the refusal, with the keys all used.
static void expect_refused(const std::string& name)
{
    machine_keys((name + "<Enter><Space><Enter>").c_str());
    EXPECT_EQ(machine_run(recover_to_file), -1) << name;
    EXPECT_EQ(row_text(20), "Unable to open file. Press any key") << name;
    EXPECT_EQ(keys_remaining(), 0u) << name;
}

// A file another process holds an advisory lock on is refused: by flock (as the program
// itself locks the image it writes) or by a POSIX record lock.
TEST_F(Recover, FileLockedByAnotherProcessIsRefused)
{
    std::vector<uint8_t> old(3000, 0x66);
    for (LockKind kind : {LockKind::flock_lock, LockKind::fcntl_lock}) {
        write_file_bytes(dir.file("HELD.IMG"), old);
        {
            LockHolder holder(dir.file("HELD.IMG"), kind);
            ASSERT_TRUE(holder.held);
            expect_refused("B:HELD.IMG");
            EXPECT_EQ(read_file_bytes(dir.file("HELD.IMG")), old);
        }
        machine_keys("B:HELD.IMG<Enter><Space>n");  // the lock gone, only the question stands
        EXPECT_EQ(machine_run(recover_to_file), -1);
        EXPECT_EQ(row_text(19), "File B:HELD.IMG exists. Replace it (y or n)");
    }
}

// Another running copy of the program holds its image open for writing: the image is not
// emptied from here.
TEST_F(Recover, ImageOfAnotherRunningCopyIsRefused)
{
    std::string other = dir.file("OTHER.IMG");
    ASSERT_EQ(image_save(image, other.c_str()), 1);
    std::string keys = dir.file("keys.fifo");
    ASSERT_EQ(mkfifo(keys.c_str(), 0600), 0);
    std::string command = "'" KORVALD_BINARY "' --keys '" + keys + "' '" + other + "' >/dev/null 2>&1 &";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The copy mounts its image before it opens the key script: once it waits on the FIFO,
    // it holds the image; it ends when the script (empty) ends.
    int feed = -1;
    for (int waited = 0; feed < 0 && waited < 10000; waited += 20) {
        feed = open(keys.c_str(), O_WRONLY | O_NONBLOCK);
        if (feed < 0) usleep(20000);
    }
    ASSERT_GE(feed, 0) << "the other copy did not start";
    expect_refused("B:OTHER.IMG");
    close(feed);
    EXPECT_EQ(read_file_bytes(other), image.bytes);
}

// A directory drive keeps its files inside its directory: no link is followed, in the last
// component or any other, and a file with another name elsewhere (a hard link) is refused.
TEST_F(Recover, DirectoryDriveFollowsNoLink)
{
    TempDir outside;
    std::vector<uint8_t> old(2000, 0x77);
    write_file_bytes(outside.file("victim"), old);
    ASSERT_EQ(symlink(outside.file("victim").c_str(), dir.file("LINK").c_str()), 0);
    ASSERT_EQ(symlink(outside.path.c_str(), dir.file("SUBLINK").c_str()), 0);
    ASSERT_EQ(link(outside.file("victim").c_str(), dir.file("HARD").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("SUB").c_str(), 0755), 0);
    ASSERT_EQ(symlink(outside.file("victim").c_str(), dir.file("SUB/LINK").c_str()), 0);
    for (const char* name : {"B:LINK", "B:SUBLINK\\NEW.DAT", "B:\\SUBLINK\\victim", "B:HARD", "B:SUB\\LINK"}) {
        expect_refused(name);
        EXPECT_EQ(read_file_bytes(outside.file("victim")), old) << name;
    }
    EXPECT_FALSE(access(outside.file("NEW.DAT").c_str(), F_OK) == 0);
    // The current directory's names are paths of the host, but the last one is not a link either.
    InDirectory here(dir.path);
    machine_keys("LINK<Enter><Space><Enter>");
    EXPECT_EQ(machine_run(recover_to_file), -1);
    EXPECT_EQ(row_text(20), "Unable to open file. Press any key");
    EXPECT_EQ(read_file_bytes(outside.file("victim")), old);
}

// The directory of a directory drive is the one mounted: renamed and replaced by a link to
// somewhere else while the program runs, new files still go into it.
TEST_F(Recover, DirectoryDriveStaysTheDirectoryMounted)
{
    TempDir work, elsewhere;
    std::string mounted = work.file("drive");
    ASSERT_EQ(mkdir(mounted.c_str(), 0755), 0);
    ASSERT_TRUE(drive_mount_directory(1, mounted.c_str()));
    ASSERT_EQ(rename(mounted.c_str(), work.file("moved").c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.path.c_str(), mounted.c_str()), 0);
    machine_keys("B:NEW.DAT<Enter><Space><Del>80<Enter>1<Enter><Enter>0<Enter>");
    EXPECT_EQ(machine_run(recover_to_file), -1);
    EXPECT_EQ(read_file_bytes(work.file("moved/NEW.DAT")), sectors_of(image, 80, 1));
    EXPECT_FALSE(access(elsewhere.file("NEW.DAT").c_str(), F_OK) == 0);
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
    // The signal goes back to its disposition after: programs the later tests start inherit it.
    sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    int status = run_to_b("<Del>100<Enter>5<Enter><Enter>");
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(row_text(19), "Write Error Writing File B:REC.DAT Press any key");
    EXPECT_EQ(recovered(), sectors_of(image, 100, 2));
    EXPECT_EQ(cur_sector, 102);
}

}  // namespace
