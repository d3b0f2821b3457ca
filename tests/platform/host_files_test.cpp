// The host file rule below the dialogues: what file_create opens (and what it leaves unopened),
// the printer file's checks, loop devices and their backing files (a real loop device where
// one can be attached, and the sysfs lookup over a fake sysfs), and the printer command's
// bounded waits.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/host_files.h"
#include "platform/services.h"
#include "support/host_holders.h"
#include "support/machine.h"

namespace {

// D: is a directory drive over dir/out.
struct HostFiles : ::testing::Test {
    TempDir dir;
    std::string out = dir.file("out");
    void SetUp() override
    {
        machine_fresh();
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        ASSERT_TRUE(drive_mount_directory(3, out.c_str()));
    }
};

long elapsed_ms(std::chrono::steady_clock::time_point since)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

}  // namespace

// A FIFO is known for one before it is opened: its reader never sees a writer come and go.
TEST_F(HostFiles, FifoIsRefusedWithoutBeingOpened)
{
    std::string fifo = out + "/PIPE";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    bool existed = false;
    EXPECT_EQ(file_create("D:PIPE", &existed), nullptr);
    pollfd p = {reader, POLLIN, 0};
    ASSERT_GE(poll(&p, 1, 0), 0);
    EXPECT_EQ(p.revents & POLLHUP, 0) << "a writer opened the FIFO and closed it";
    close(reader);
}

// A device node is refused (also on a directory drive, where root can make one).
TEST_F(HostFiles, DeviceNodeIsRefused)
{
    if (mknod((out + "/NULLDEV").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "making a device node needs root";
    bool existed = false;
    EXPECT_EQ(file_create("D:NULLDEV", &existed), nullptr);
    struct stat st;
    ASSERT_EQ(lstat((out + "/NULLDEV").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A new file is created; a name taken meanwhile by anything is not created over.
TEST_F(HostFiles, NewFileIsCreatedExclusively)
{
    bool existed = true;
    FILE* f = file_create("D:NEW.BIN", &existed);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(existed);
    file_close(f);
    int fd = host_file_create(drive_directory_fd(3), "NEW.BIN", nullptr);  // now it exists
    EXPECT_EQ(fd, -1);
    if (fd >= 0) close(fd);
}

// The backing file of a mounted loop device is the mounted image, and a loop device and its
// backing file mounted on two letters are one image: the second is read-only, either order.
TEST_F(HostFiles, LoopDeviceAndItsBackingFileAreOneImage)
{
    std::string backing = dir.file("backing.img");
    std::vector<uint8_t> bytes(64 * 512, 0x3C);
    write_file_bytes(backing, bytes);
    LoopDevice loop(backing);
    if (loop.device.empty()) GTEST_SKIP() << "attaching a loop device needs root and losetup (util-linux)";

    bool existed = false;
    EXPECT_EQ(file_create(backing.c_str(), &existed), nullptr);  // attached, even when not mounted here
    ASSERT_TRUE(drive_mount_image(0, loop.device.c_str(), false));
    EXPECT_FALSE(drive_read_only(0));
    EXPECT_EQ(file_create(backing.c_str(), &existed), nullptr);
    EXPECT_EQ(host_file_append(backing.c_str()), -1);
    EXPECT_EQ(read_file_bytes(backing), bytes);

    ASSERT_TRUE(drive_mount_image(1, backing.c_str(), false));
    EXPECT_TRUE(drive_read_only(1));
    char text[256];
    drive_describe(1, text, sizeof text);
    EXPECT_EQ(std::string(text), "B: " + backing + " (read-only)");

    drives_reset();
    ASSERT_TRUE(drive_mount_image(0, backing.c_str(), false));
    ASSERT_TRUE(drive_mount_image(1, loop.device.c_str(), false));
    EXPECT_FALSE(drive_read_only(0));
    EXPECT_TRUE(drive_read_only(1));
    uint8_t sector[512] = {};
    EXPECT_EQ(abs_write(1, 1, 0, sector), ERR_WRITE_PROTECTED);
    EXPECT_EQ(read_file_bytes(backing), bytes);
}

// The title screen says which of the two is read-only.
TEST_F(HostFiles, TitleSaysTheLoopDeviceIsReadOnly)
{
    std::string backing = dir.file("title.img");
    ASSERT_EQ(image_save(image_format(FORMAT_360K), backing.c_str()), 1);
    LoopDevice loop(backing);
    if (loop.device.empty()) GTEST_SKIP() << "attaching a loop device needs root and losetup (util-linux)";
    ASSERT_TRUE(drive_mount_image(0, backing.c_str(), false));
    ASSERT_TRUE(drive_mount_image(1, loop.device.c_str(), false));
    machine_keys("");
    EXPECT_EQ(machine_run_program(), 3);
    EXPECT_TRUE(screen_contains("B: " + loop.device + " (read-only)"));
    EXPECT_FALSE(screen_contains(backing + " (read-only)"));
}

// The sysfs lookup, over a fake sysfs: a loop device names its file, a partition of one names
// its parent's, any other device nothing.
TEST_F(HostFiles, LoopBackingFileFromSysfs)
{
    TempDir sys;
    ASSERT_EQ(std::system(("mkdir -p '" + sys.path + "/devices/loop9/loop' '" + sys.path + "/devices/loop9/loop9p1' '" +
                           sys.path + "/dev/block' '" + sys.path + "/devices/vda'")
                              .c_str()),
              0);
    write_file_bytes(sys.path + "/devices/loop9/loop/backing_file",
                     {'/', 'i', 'm', 'g', 's', '/', 'a', ' ', 'b', '.', 'i', 'm', 'g', '\n'});
    ASSERT_EQ(symlink((sys.path + "/devices/loop9").c_str(), (sys.path + "/dev/block/7:9").c_str()), 0);
    ASSERT_EQ(symlink((sys.path + "/devices/loop9/loop9p1").c_str(), (sys.path + "/dev/block/259:4").c_str()), 0);
    ASSERT_EQ(symlink((sys.path + "/devices/vda").c_str(), (sys.path + "/dev/block/254:0").c_str()), 0);
    loop_set_sysfs_root(sys.path.c_str());
    char path[256];
    EXPECT_TRUE(loop_backing_file(makedev(7, 9), path, sizeof path));
    EXPECT_STREQ(path, "/imgs/a b.img");
    EXPECT_TRUE(loop_backing_file(makedev(259, 4), path, sizeof path));
    EXPECT_STREQ(path, "/imgs/a b.img");
    EXPECT_FALSE(loop_backing_file(makedev(254, 0), path, sizeof path));
    EXPECT_FALSE(loop_backing_file(makedev(7, 10), path, sizeof path));

    // A file that backs any loop device of the host is refused as a destination.
    std::string backing = dir.file("backs.img");
    write_file_bytes(backing, {1, 2, 3});
    ASSERT_EQ(mkdir((sys.path + "/block").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((sys.path + "/block/vda").c_str(), 0755), 0);
    ASSERT_EQ(symlink((sys.path + "/devices/loop9").c_str(), (sys.path + "/block/loop9").c_str()), 0);
    write_file_bytes(sys.path + "/devices/loop9/loop/backing_file",
                     std::vector<uint8_t>(backing.begin(), backing.end()));
    bool existed = false;
    EXPECT_EQ(file_create(backing.c_str(), &existed), nullptr);
    EXPECT_EQ(host_file_append(backing.c_str()), -1);
    EXPECT_EQ(read_file_bytes(backing), (std::vector<uint8_t>{1, 2, 3}));
    loop_set_sysfs_root(nullptr);
    FILE* f = file_create(backing.c_str(), &existed);
    EXPECT_NE(f, nullptr);
    EXPECT_TRUE(existed);
    if (f) file_close(f);
}

// The printer file: a regular file or a character device; not a FIFO, a directory, a
// mounted image (by any name), nor a file another process holds locked.
TEST_F(HostFiles, PrinterFileChecks)
{
    std::string image = dir.file("disk.img");
    std::vector<uint8_t> bytes(4096, 0x5A);
    write_file_bytes(image, bytes);
    ASSERT_TRUE(drive_mount_image(0, image.c_str(), true));  // read-only changes nothing
    ASSERT_EQ(symlink(image.c_str(), dir.file("link.prn").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    write_file_bytes(dir.file("held.prn"), {'h'});
    LockHolder holder(dir.file("held.prn"), LockKind::fcntl_lock);
    ASSERT_TRUE(holder.held);
    for (const std::string& refused : {image, dir.file("link.prn"), dir.file("fifo"), out, dir.file("held.prn"),
                                       dir.file("no/such/dir.prn")}) {
        int fd = host_file_append(refused.c_str());
        EXPECT_EQ(fd, -1) << refused;
        if (fd >= 0) close(fd);
    }
    EXPECT_EQ(read_file_bytes(image), bytes);
    EXPECT_EQ(read_file_bytes(dir.file("held.prn")), std::vector<uint8_t>{'h'});
    for (const std::string& taken : {dir.file("new.prn"), std::string("/dev/null")}) {
        int fd = host_file_append(taken.c_str());
        EXPECT_GE(fd, 0) << taken;
        if (fd >= 0) close(fd);
    }
}

// A command that never reads nor ends: the write gives up after the bounded wait, and the
// close ends the command rather than wait for it.
TEST_F(HostFiles, PrinterCommandThatNeverReadsNorEnds)
{
    printer_set_destination("|sleep 60");
    auto start = std::chrono::steady_clock::now();
    std::string line(79, 'x');
    for (int k = 0; k < 4000; ++k) printer_print("%s\n", line.c_str());  // far more than a pipe holds
    EXPECT_EQ(printer_flush(), 0);
    long ms = elapsed_ms(start);
    EXPECT_GE(ms, HOST_WAIT_MS - 100);
    EXPECT_LT(ms, HOST_WAIT_MS + 2000);

    printer_set_destination("|sleep 60");  // takes the bytes, never ends
    start = std::chrono::steady_clock::now();
    printer_print("page\n");
    EXPECT_EQ(printer_flush(), 0);
    ms = elapsed_ms(start);
    EXPECT_GE(ms, HOST_WAIT_MS - 100);
    EXPECT_LT(ms, HOST_WAIT_MS + 2000);
}
