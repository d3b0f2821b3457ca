// On a real terminal (tmux), another program writes the image file while one of the write
// questions is shown (WRITE SECTOR, the length correction, the FAT copy, undelete): answered
// y, the program reads back what it would overwrite, names the sector that has changed and
// writes nothing, so the file holds exactly what the other program left.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/machine.h"
#include "terminal/tmux_session.h"

namespace {

const char MENU_HINTS[] = "Move Select Bar. Enter to Select.";

// A 1.44 MB diskette: LONG.TXT in clusters 10-12 with a length of 100 (the length
// correction is offered), FATBAD.TXT in clusters 20-22 whose entry 21 is 0 in FAT 1 only (the
// copy of FAT 2 is offered), and a deleted ELLO.TXT of two free clusters from 30.
DiskImage question_disk()
{
    DiskImage image = image_format(FORMAT_1440K);
    uint16_t root = image_root_sector(image);
    DirEntry e = image_add_file(image, root, 0, "LONG    TXT", std::string(1536, 'l'), {10, 11, 12});
    e.size = 100;
    image_root_entry(image, 0, e);
    image_add_file(image, root, 1, "FATBAD  TXT", std::string(1536, 'f'), {20, 21, 22});
    image_set_fat(image, 21, 0, 1);
    DirEntry d{"\xE5" "ELLO   TXT"};
    d.start_cluster = 30;
    d.size = 1000;
    image_dir_entry(image, root, 2, d);
    return image;
}

// The other program's write: one byte of the image file changed in place.
void poke(const std::string& path, uint32_t offset, uint8_t value)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.put(static_cast<char>(value));
}

struct Scenario {
    const char* what;
    std::vector<std::string> keys;   // tmux key names, from the menu up to the question
    const char* question;
    std::string answer;              // typed after the other program's write
    uint32_t poked;                  // offset changed while the question is shown
    const char* changed;             // the program's message naming the sector
};

// Shown by name in test listings.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.what; }

const std::string DISK_DIR = "Down Right Enter";  // DISK DIR, the bar on root slot 0

const Scenario SCENARIOS[] = {
    {"WriteSector", {"Down Right Right Right Right Right Right Right Enter"},
     "Write Buffer containing Sector 0 to Disk. Are you sure (y or n)", "y", 3,
     "Sector 0 has changed on the disk since it was read. Nothing written."},
    {"LengthCorrection", {DISK_DIR, "Enter Escape", "Right Enter"},
     "Correct File Length in Directory to agree with No of Clusters (y or n)", "y", 19 * 512 + 200,
     "Sector 19 has changed on the disk since it was read. Nothing written."},
    {"FatCopyFat1Changed", {DISK_DIR, "Down Enter Escape", "Right Enter"},
     "Copy File Allocation Table 2 to File Allocation Table 1 (y or n)", "y", 1 * 512 + 300,
     "Sector 1 has changed on the disk since it was read. Nothing written."},
    {"FatCopyFat2Changed", {DISK_DIR, "Down Enter Escape", "Right Enter"},
     "Copy File Allocation Table 2 to File Allocation Table 1 (y or n)", "y", 11 * 512 + 7,
     "Sector 11 has changed on the disk since it was read. Nothing written."},
    {"UndeleteFat1Changed", {DISK_DIR, "Down Down Enter Escape", "Right Right Right Right Enter"},
     "File may be Undeleted. Continue (y or n)", "yh", 1 * 512 + 45,  // the run's own entry
     "Sector 1 has changed on the disk since it was read. Nothing written."},
    {"UndeleteDirectorySectorChanged", {DISK_DIR, "Down Down Enter Escape", "Right Right Right Right Enter"},
     "File may be Undeleted. Continue (y or n)", "yh", 19 * 512 + 200,
     "Sector 19 has changed on the disk since it was read. Nothing written."},
};

class ChangedUnderQuestion : public ::testing::TestWithParam<Scenario> {};

TEST_P(ChangedUnderQuestion, NothingIsWrittenOverAnotherProgramsWrite)
{
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
    const Scenario& s = GetParam();
    TempDir dir;
    std::string path = dir.file("disk.img");
    ASSERT_EQ(image_save(question_disk(), path.c_str()), 1);

    TmuxSession t;
    ASSERT_TRUE(t.start(std::string("changed-") + s.what + "-" + std::to_string(getpid()),
                        shell_quote(KORVALD_BINARY) + " " + shell_quote(path)));
    ASSERT_TRUE(t.wait_for("Enter Drive Letter")) << t.screen();
    t.keys("A Enter");
    ASSERT_TRUE(t.wait_for("Press any key to continue")) << t.screen();
    t.keys("k");
    ASSERT_TRUE(t.wait_for(MENU_HINTS)) << t.screen();
    for (const std::string& k : s.keys) {
        t.keys(k);
        usleep(100000);
    }
    ASSERT_TRUE(t.wait_for(s.question)) << t.screen();

    std::vector<uint8_t> before = read_file_bytes(path);
    poke(path, s.poked, static_cast<uint8_t>(before[s.poked] ^ 0x5A));
    std::vector<uint8_t> changed = read_file_bytes(path);
    t.type(s.answer);
    ASSERT_TRUE(t.wait_for(s.changed)) << t.screen();
    EXPECT_EQ(read_file_bytes(path), changed);
}

INSTANTIATE_TEST_SUITE_P(Writes, ChangedUnderQuestion, ::testing::ValuesIn(SCENARIOS),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.what); });

}  // namespace
