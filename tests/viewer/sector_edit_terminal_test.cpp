// On a real terminal (tmux): a byte edited in hex and written back with WRITE SECTOR reaches
// the image file, and nothing else in the file changes.
#include <gtest/gtest.h>

#include <unistd.h>

#include "support/machine.h"
#include "terminal/tmux_session.h"

namespace {

TEST(SectorEditTerminal, HexEditWrittenBackChangesOnlyThatByteOfTheImageFile)
{
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
    TempDir dir;
    std::string path = dir.file("disk.img");
    DiskImage image = image_format(FORMAT_1440K);
    ASSERT_EQ(image_save(image, path.c_str()), 1);

    TmuxSession t;
    ASSERT_TRUE(t.start("viewer-edit-" + std::to_string(getpid()),
                        shell_quote(KORVALD_BINARY) + " " + shell_quote(path)));
    ASSERT_TRUE(t.wait_for("Enter Drive Letter")) << t.screen();
    t.keys("A Enter");
    ASSERT_TRUE(t.wait_for("Press any key to continue")) << t.screen();
    t.keys("k");
    ASSERT_TRUE(t.wait_for("Logical Sector 0 Drive A in Text or Hex")) << t.screen();
    t.keys("Space");
    ASSERT_TRUE(t.wait_for("Logical Sector 0 Drive A in Hex")) << t.screen();
    t.keys("Right Right Right Right Right Right Right Enter");  // EDIT SECTOR
    ASSERT_TRUE(t.wait_for("Enter Hex Digits 0 - 9 & A - F")) << t.screen();
    t.type("41");
    ASSERT_TRUE(t.wait_for("   0000 413C90")) << t.screen();  // the jump EB 3C 90 became 41 3C 90
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("Allows Editing of the Sector Being Displayed")) << t.screen();
    t.keys("Down Enter");  // WRITE SECTOR
    ASSERT_TRUE(t.wait_for("Write Buffer containing Sector 0 to Disk. Are you sure (y or n)")) << t.screen();
    t.type("y");
    ASSERT_TRUE(t.wait_for("Will Write Selected Sector to Disk")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("Exit Yes or No")) << t.screen();
    t.type("y");
    EXPECT_EQ(t.wait_exit(), 0);

    std::vector<uint8_t> expected = image.bytes;
    expected[0] = 0x41;
    EXPECT_EQ(read_file_bytes(path), expected);
}

}  // namespace
