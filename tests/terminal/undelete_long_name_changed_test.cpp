// On a real terminal (tmux): undelete of a file whose long name begins in the directory sector
// before its entry's. Another program writes that earlier sector while the question is shown;
// answered y and Enter, the program reads it back before writing, names it, and writes
// nothing, so the image holds exactly what the other program left.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/machine.h"
#include "terminal/tmux_session.h"

namespace {

// 1.44 MB: fifteen one-cluster files in root slots 0-14, then the deleted "a long file
// name.txt": its two slots in slots 15 and 16, its entry in slot 17 (sector 20, slot 1).
DiskImage straddling_deleted_file()
{
    DiskImage image = image_format(FORMAT_1440K);
    uint32_t root = image_root_sector(image);
    for (uint16_t slot = 0; slot < 15; ++slot)
        image_add_file(image, root, slot, "FILE" + std::to_string(10 + slot) + "  TXT", "f",
                       {static_cast<uint16_t>(2 + slot)});
    std::u16string name = u"a long file name.txt";
    image_long_name(image, root, 15, name, "ALONGF~1TXT");
    DirEntry e;
    e.name11 = "\xE5LONGF~1TXT";
    e.start_cluster = 40;
    e.size = 700;
    image_root_entry(image, 17, e);
    image_sector(image, root)[32 * 15] = 0xE5;
    image_sector(image, root + 1)[0] = 0xE5;
    return image;
}

}  // namespace

TEST(UndeleteLongNameChanged, TheSectorBeforeTheEntrysIsReadBackBeforeItIsWritten)
{
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
    TempDir dir;
    std::string path = dir.file("disk.img");
    ASSERT_EQ(image_save(straddling_deleted_file(), path.c_str()), 1);

    TmuxSession t;
    ASSERT_TRUE(t.start("lfn-changed-" + std::to_string(getpid()), shell_quote(KORVALD_BINARY) + " " + shell_quote(path)));
    ASSERT_TRUE(t.wait_for("Enter Drive Letter")) << t.screen();
    t.keys("A Enter");
    ASSERT_TRUE(t.wait_for("Press any key to continue")) << t.screen();
    t.keys("k");
    ASSERT_TRUE(t.wait_for("Move Select Bar. Enter to Select.")) << t.screen();
    // DISK DIR, the second root sector, the entry in its slot 1; then FILE UNDEL.
    for (const char* k : {"Down Right Enter", "+", "Down Enter Escape", "Right Right Right Right Enter"}) {
        t.keys(k);
        usleep(100000);
    }
    ASSERT_TRUE(t.wait_for("File may be Undeleted, its long name in Sectors 19 and 20. Continue (y or n)"))
        << t.screen();

    uint32_t offset = 19 * 512 + 3 * 32 + 28;  // FILE13.TXT's length, in the earlier sector
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(offset);
        f.put('\x7F');
    }
    std::vector<uint8_t> changed = read_file_bytes(path);
    t.type("y");
    ASSERT_TRUE(t.wait_for("Enter takes A, found from the long name a long file name.txt")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Sector 19 has changed on the disk since it was read. Nothing written.")) << t.screen();
    EXPECT_EQ(read_file_bytes(path), changed);
}
