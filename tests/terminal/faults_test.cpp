// The whole program in a real terminal (a tmux pane) under faults: a hang-up signal while the
// menu waits, a terminal shrunk below 80 x 25 (the keys typed meanwhile dropped) and enlarged
// again, and an image file that is truncated, overwritten, deleted or renamed over while the
// program has it open.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "images/image_build.h"
#include "support/machine.h"
#include "terminal/tmux_session.h"

namespace {

const char MENU_HINTS[] = "Move Select Bar. Enter to Select. Space to Switch Display. Esc to Exit";
const char ENLARGE_REQUEST[] = "Please enlarge the terminal to 80 x 25";
const char* const LABEL_ROWS[] = {
    "  BOOT   1st FAT 2nd FAT  ROOT  1st FILE  GOTO   PRINT    EDIT   SEARCH  CHANGE",
    " SECTOR  SECTOR  SECTOR  SECTOR  SECTOR  SECTOR  SECTOR  SECTOR   TEXT   DRIVE",
    "  DISK    DISK    FILE    FILE    FILE   FILE    FILE    WRITE   SEARCH   HEX",
    " REPORT   DIR    REPORT   START   END    UNDEL  RECOVER  SECTOR   HEX     CALC",
};

std::string heading(int sector)
{
    return "Logical Sector " + std::to_string(sector) + " Drive A in Text or Hex";
}

// korvald on disk.img (the demonstration diskette) in a pane, between two `stty -a`, on
// drive A: with the menu waiting on BOOT SECTOR.
class TerminalFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
        ASSERT_TRUE(image_save(demo_disk_image(), image.c_str()));
        std::string command = "cd " + shell_quote(dir.path) + "; stty -a > before; " + shell_quote(KORVALD_BINARY) +
                              " disk.img; echo $? > status; stty -a > after";
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
        ASSERT_TRUE(tmux.start(name, command));
        ASSERT_TRUE(tmux.wait_for("Enter Drive Letter")) << tmux.screen();
        tmux.type("A");
        tmux.keys("Enter");
        ASSERT_TRUE(tmux.wait_for("Press any key to continue")) << tmux.screen();
        tmux.keys("Space");
        ASSERT_TRUE(tmux.wait_for(MENU_HINTS)) << tmux.screen();
    }
    // The menu fully drawn on rows 0-24 with the view of sector and the help text of the
    // selection under the bar; nothing else on the pane.
    void expect_menu(int sector, const std::string& help)
    {
        ASSERT_TRUE(tmux.wait_for(heading(sector), 2000)) << tmux.screen();
        ASSERT_TRUE(tmux.wait_for(help, 2000)) << tmux.screen();
        EXPECT_EQ(tmux.row(0).rfind(heading(sector), 0), 0u) << tmux.screen();
        for (int r = 0; r < 4; ++r) EXPECT_EQ(tmux.row(19 + r), LABEL_ROWS[r]) << tmux.screen();
        EXPECT_EQ(tmux.row(23), std::string("↑↓→← ") + MENU_HINTS);
        EXPECT_EQ(tmux.row(24), help);
        EXPECT_EQ(tmux.screen().find(ENLARGE_REQUEST), std::string::npos);
    }
    // Esc, y: the program ends with status 0 and gives the terminal back as it found it.
    void exit_and_expect_terminal_restored()
    {
        tmux.keys("Escape");
        ASSERT_TRUE(tmux.wait_for("Exit Yes or No (y or n)")) << tmux.screen();
        tmux.type("y");
        ASSERT_GE(tmux.wait_exit(), 0) << tmux.screen();
        EXPECT_EQ(std::atoi(read_text_file(dir.file("status")).c_str()), 0);
        EXPECT_EQ(read_text_file(dir.file("after")), read_text_file(dir.file("before")));
    }
    TempDir dir;
    std::string image = dir.file("disk.img");
    TmuxSession tmux;
};

const char HELP_BOOT[] = "This Selection Displays Sector 0 the Boot Sector";
const char HELP_FAT[] = "This Selection Displays the First Sector of the File Allocation Table";
const char HELP_ROOT[] = "This Selection Displays the First Sector of the Root Directory";
const char HELP_REPORT[] = "This Selection Produces a Report on the State & Contents of the Disk";
const char HELP_WRITE[] = "This Selection Will Write Selected Sector to Disk. Must be used after Editing";

TEST_F(TerminalFaults, HangUpWhileTheMenuWaitsEndsWith129AndRestoresTheTerminal)
{
    int pid = tmux.program_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGHUP), 0);
    ASSERT_GE(tmux.wait_exit(2000), 0) << "the program did not end promptly";
    EXPECT_EQ(std::atoi(read_text_file(dir.file("status")).c_str()), 128 + SIGHUP);
    std::string before = read_text_file(dir.file("before"));
    EXPECT_NE(before.find("icanon"), std::string::npos) << before;
    EXPECT_EQ(read_text_file(dir.file("after")), before);
}

TEST_F(TerminalFaults, ShrunkTerminalAsksToBeEnlargedAndDropsTheKeysTypedMeanwhile)
{
    // Each shrink takes a key while the request shows; the enlarged screen is the menu as it
    // was, untouched by the key.
    struct Step {
        int small_width, small_height;
        const char* key;  // send-keys name
        int width, height;
    } steps[] = {
        {60, 20, "+", 80, 25},
        {80, 24, "Right", 100, 30},
        {79, 25, "Enter", 80, 25},
        {80, 10, "Escape", 80, 25},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.small_width) + " x " + std::to_string(s.small_height));
        tmux.resize(s.small_width, s.small_height);
        ASSERT_TRUE(tmux.wait_for(ENLARGE_REQUEST, 2000)) << tmux.screen();
        EXPECT_EQ(tmux.screen().find(MENU_HINTS), std::string::npos) << tmux.screen();
        tmux.keys(s.key);
        tmux.resize(s.width, s.height);
        expect_menu(0, HELP_BOOT);
        for (int r = 25; r < s.height; ++r) EXPECT_EQ(tmux.row(r), "") << "below the screen, row " << r;
    }
    tmux.keys("+");  // a key typed with the screen in sight acts
    expect_menu(1, HELP_BOOT);
    exit_and_expect_terminal_restored();
}

// A write question answered y while the terminal was too small to show it writes nothing:
// the question is still there once the screen is back, and n leaves the image as it was.
TEST_F(TerminalFaults, BlindAnswerToTheWriteQuestionIsDropped)
{
    const char question[] = "Write Buffer containing Sector 0 to Disk. Are you sure (y or n)";
    struct stat before;
    ASSERT_EQ(stat(image.c_str(), &before), 0);
    const std::vector<uint8_t> bytes = read_file_bytes(image);
    tmux.keys("Down Left Left Left Enter");
    ASSERT_TRUE(tmux.wait_for(question)) << tmux.screen();
    tmux.resize(60, 20);
    ASSERT_TRUE(tmux.wait_for(ENLARGE_REQUEST, 2000)) << tmux.screen();
    tmux.type("y");
    usleep(300000);
    tmux.resize(80, 25);
    ASSERT_TRUE(tmux.wait_for(question, 2000)) << tmux.screen();
    EXPECT_EQ(tmux.screen().find(ENLARGE_REQUEST), std::string::npos) << tmux.screen();
    tmux.type("n");
    expect_menu(0, HELP_WRITE);
    struct stat after;
    ASSERT_EQ(stat(image.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "the image was written";
    EXPECT_EQ(read_file_bytes(image), bytes);
    exit_and_expect_terminal_restored();
}

TEST_F(TerminalFaults, CtrlCWhileTheTerminalIsTooSmallStillEnds)
{
    tmux.resize(60, 20);
    ASSERT_TRUE(tmux.wait_for(ENLARGE_REQUEST, 2000)) << tmux.screen();
    tmux.keys("C-c");
    ASSERT_GE(tmux.wait_exit(2000), 0) << "the program did not end";
    EXPECT_EQ(std::atoi(read_text_file(dir.file("status")).c_str()), 130);
    // The settings as found, but the window size, which the test itself changed.
    auto settings = [](const std::string& stty) {
        return std::regex_replace(stty, std::regex("rows [0-9]+; columns [0-9]+; "), "");
    };
    EXPECT_EQ(settings(read_text_file(dir.file("after"))), settings(read_text_file(dir.file("before"))));
}

// What happens to the image file while the program has it open.
enum class Damage { truncated, overwritten_short, deleted, renamed_over };

struct DiskFault {
    const char* name;
    Damage damage;
    const char* report;  // the disk error report on row 24
    const char* help;    // the help text of the selection that met the fault
};

void PrintTo(const DiskFault& f, std::ostream* os) { *os << f.name; }

class ImageFileFaults : public TerminalFaults, public ::testing::WithParamInterface<DiskFault> {};

TEST_P(ImageFileFaults, GiveTheDiskErrorReportAndTheProgramGoesOn)
{
    const DiskFault& f = GetParam();
    const std::vector<uint8_t> short_image(4 * 512, 0xE5);  // four sectors
    std::vector<uint8_t> at_path;                          // what the path holds afterwards
    switch (f.damage) {
    case Damage::truncated:
        ASSERT_EQ(truncate(image.c_str(), 4 * 512), 0);
        at_path = read_file_bytes(image);
        break;
    case Damage::overwritten_short:
        write_file_bytes(image, short_image);
        at_path = short_image;
        break;
    case Damage::deleted:
        ASSERT_EQ(std::remove(image.c_str()), 0);
        break;
    case Damage::renamed_over:
        write_file_bytes(dir.file("other.img"), short_image);
        ASSERT_EQ(std::rename(dir.file("other.img").c_str(), image.c_str()), 0);
        at_path = short_image;
        break;
    }
    switch (f.damage) {
    case Damage::truncated:  // GOTO SECTOR 100, past the new end
        tmux.keys("Right Right Right Right Right Enter");
        ASSERT_TRUE(tmux.wait_for("Enter Sector No.")) << tmux.screen();
        tmux.type("100");
        tmux.keys("Enter");
        break;
    case Damage::overwritten_short:  // ROOT SECTOR, sector 19, past the new end
        tmux.keys("Right Right Right Enter");
        break;
    case Damage::deleted:
    case Damage::renamed_over:  // the open image still reads; WRITE SECTOR of sector 1
        tmux.keys("+");
        ASSERT_TRUE(tmux.wait_for(heading(1))) << tmux.screen();
        tmux.keys("Down Left Left Left Enter");
        ASSERT_TRUE(tmux.wait_for("Write Buffer containing Sector 1 to Disk. Are you sure (y or n)")) << tmux.screen();
        tmux.type("y");
        break;
    }
    ASSERT_TRUE(tmux.wait_for(f.report)) << tmux.screen();
    EXPECT_EQ(tmux.row(24), f.report);
    tmux.type("x");
    expect_menu(0, f.help);
    tmux.keys("+");
    expect_menu(1, f.help);
    exit_and_expect_terminal_restored();
    if (f.damage == Damage::deleted) EXPECT_NE(access(image.c_str(), F_OK), 0) << "a file came back at the path";
    else EXPECT_EQ(read_file_bytes(image), at_path);
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, ImageFileFaults,
    ::testing::Values(
        DiskFault{"TruncatedToFourSectors", Damage::truncated, "Disk sector not found at sector 100. Press any key",
                  "This Selection Allows you to Enter the Sector No of the Sector to be Displayed"},
        DiskFault{"OverwrittenByFourSectors", Damage::overwritten_short,
                  "Disk sector not found at sector 19. Press any key", HELP_ROOT},
        DiskFault{"Deleted", Damage::deleted, "Disk Drive not ready at sector 1. Press any key", HELP_WRITE},
        DiskFault{"RenamedOver", Damage::renamed_over, "Disk Drive not ready at sector 1. Press any key", HELP_WRITE}),
    [](const ::testing::TestParamInfo<DiskFault>& info) { return std::string(info.param.name); });

}  // namespace
