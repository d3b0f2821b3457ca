// PRINT SECTOR's destination under the host file rule: a mounted image (by any name, the
// default korvald.prn among them) is never appended to; a destination that will not open or
// take the bytes, and a command that fails, dies or never ends, are reported as a printer
// error; the command's own output never reaches the program's screen or streams.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/host_files.h"
#include "platform/services.h"
#include "state/globals.h"
#include "support/host_holders.h"
#include "support/machine.h"
#include "viewer/viewer.h"

namespace {

struct PrinterError : ::testing::Test {
    TempDir dir;
    std::string image_path = dir.file("c.img");
    DiskImage image = image_format(FORMAT_360K);
    char saved_cwd[4096] = {};
    void SetUp() override
    {
        machine_fresh();
        ASSERT_EQ(image_save(image, image_path.c_str()), 1);
        machine_select_volume(image);
        ASSERT_TRUE(getcwd(saved_cwd, sizeof saved_cwd));
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
    }
    void TearDown() override { EXPECT_EQ(chdir(saved_cwd), 0); }
    // PRINT SECTOR with the view on the screen, one key at hand for a message.
    int print()
    {
        machine_keys("x");
        return machine_run([] {
            show_sector_view();
            print_sector_screen();
        });
    }
    bool error_shown()
    {
        return row_text(20) == "Printer Error. Press any key" && attr_at(20, 0) == attr_alert && keys_remaining() == 0;
    }
};

}  // namespace

TEST_F(PrinterError, FailingDestinationsAreReported)
{
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    write_file_bytes(dir.file("held.prn"), {'h'});
    LockHolder holder(dir.file("held.prn"), LockKind::flock_lock);
    ASSERT_TRUE(holder.held);
    const std::string cases[] = {
        "|exit 3",         "|kill -9 $$",  "|cat >/dev/null; exit 1", "/dev/full", dir.file("no/such/dir.prn"),
        dir.file("folder"), dir.file("held.prn"),
    };
    for (const std::string& destination : cases) {
        printer_set_destination(destination.c_str());
        EXPECT_EQ(print(), -1) << destination;
        EXPECT_TRUE(error_shown()) << destination << ": " << row_text(20);
    }
    EXPECT_EQ(read_file_bytes(dir.file("held.prn")), std::vector<uint8_t>{'h'});
}

TEST_F(PrinterError, GoodDestinationsSayNothing)
{
    for (const std::string& destination : {std::string("|cat >/dev/null"), dir.file("out.prn"), std::string("/dev/null")}) {
        printer_set_destination(destination.c_str());
        EXPECT_EQ(print(), -1) << destination;
        EXPECT_EQ(row_text(20), "") << destination;
        EXPECT_EQ(keys_remaining(), 1u) << destination;
    }
    EXPECT_EQ(read_file_bytes(dir.file("out.prn")).size(), 1559u);
}

// The image being examined, by its name, a link, or korvald.prn (the default) linked to it.
TEST_F(PrinterError, MountedImageIsNeverAppendedTo)
{
    ASSERT_EQ(drive_mount_image(0, image_path.c_str(), false), 1);
    ASSERT_EQ(symlink(image_path.c_str(), dir.file("link.prn").c_str()), 0);
    ASSERT_EQ(symlink("c.img", dir.file("korvald.prn").c_str()), 0);
    for (const std::string& destination : {image_path, std::string("c.img"), dir.file("link.prn"), std::string("korvald.prn")}) {
        printer_set_destination(destination.c_str());
        EXPECT_EQ(print(), -1) << destination;
        EXPECT_TRUE(error_shown()) << destination;
        EXPECT_EQ(read_file_bytes(image_path), image.bytes) << destination;
    }
    drive_set_read_only(0);  // read-only is no licence either
    printer_set_destination(image_path.c_str());
    EXPECT_EQ(print(), -1);
    EXPECT_TRUE(error_shown());
    EXPECT_EQ(read_file_bytes(image_path), image.bytes);
}

// A command that takes the page and never ends: the program goes on after the bounded wait.
TEST_F(PrinterError, CommandThatNeverEndsDoesNotFreezeTheProgram)
{
    printer_set_destination("|sleep 60");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(print(), -1);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, HOST_WAIT_MS + 2000);
    EXPECT_TRUE(error_shown());
}

// The real program: the command's output and errors go nowhere the user sees, the image
// named as printer is left as it was, and a command that never ends does not hold the
// program (the run, with the exit question answered, ends in a few seconds).
TEST_F(PrinterError, TheProgramWithPrinterCommandsAndImages)
{
    std::string keys = dir.file("keys");
    std::string script = "A<Enter>x<Right><Right><Right><Right><Right><Right><Enter>x<Esc>y";
    write_file_bytes(keys, std::vector<uint8_t>(script.begin(), script.end()));
    std::string args = " --keys '" + keys + "' '" + image_path + "'";
    BinaryRun r = run_binary("-p '|echo PRINTER-SAYS; echo PRINTER-COMPLAINS >&2; cat >/dev/null'" + args, 20);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("PRINTER-"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("PRINTER-"), std::string::npos) << r.err;

    for (const char* more : {"", "-r "}) {
        r = run_binary(std::string(more) + "-p '" + image_path + "'" + args, 20);
        EXPECT_EQ(r.status, 0) << more << r.err;
        EXPECT_EQ(read_file_bytes(image_path), image.bytes) << more;
    }

    auto start = std::chrono::steady_clock::now();
    r = run_binary("-p '|sleep 60'" + args, 20);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(ms, HOST_WAIT_MS + 4000);
}
