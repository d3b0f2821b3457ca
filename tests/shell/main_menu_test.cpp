// The whole program over key scripts: colour roles, the title and the drive letter, the
// FAT load and its failures, the select bar and help line, stepping and GOTO SECTOR,
// CHANGE DRIVE and the exit question.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/services.h"
#include "shell/shell.h"
#include "state/globals.h"
#include "support/machine.h"

namespace {

constexpr uint16_t HOME = 3;  // C:, the current drive before the program starts

// A fresh machine with image as A: (and second as B: when given), C: current; runs the
// program over keys and returns its exit status (3 when the script ran out).
int run_program(const char* keys, const DiskImage& image, const DiskImage* second = nullptr, bool mono = false)
{
    machine_fresh();
    set_mono_requested(mono);
    machine_mount(image, 0);
    if (second) machine_mount(*second, 1);
    uint16_t count;
    set_current_drive(HOME, &count);
    machine_keys(keys);
    return machine_run_program();
}

int run_program(const char* keys) { return run_program(keys, image_format(FORMAT_1440K)); }

uint16_t current_drive()
{
    uint16_t d = 0;
    get_current_drive(&d);
    return d;
}

// Keys that bring the menu up on A: ("a", Enter, and a key for the system-area report).
#define MENU "a<Enter>x"

// The selection the bar covers, found by the inverted label colour; -1 when none.
int bar_selection(int* inverted_cells)
{
    uint8_t bar_attr = cell_attr(invert_cell(make_cell(' ', attr_label)));
    int found = -1;
    *inverted_cells = 0;
    for (int16_t r = 19; r <= 22; ++r)
        for (int16_t c = 0; c < SCREEN_COLS; ++c)
            if (attr_at(r, c) == bar_attr) ++*inverted_cells;
    for (int s = 0; s < 20; ++s) {
        int16_t row = s < 10 ? 19 : 21;
        int16_t col = static_cast<int16_t>((s % 10) * 8);
        if (attr_at(row, col) == bar_attr && attr_at(static_cast<int16_t>(row + 1), static_cast<int16_t>(col + 7)) == bar_attr)
            found = s;
    }
    return found;
}

TEST(Menu, ColourRolesFollowTheDisplayChoice)
{
    struct Case {
        bool mono;
        uint8_t title, label, alert;
        int16_t kind;
    } cases[] = {
        {false, 0x1F, 0x03, 0x0C, 1},
        {true, 0x0F, 0x07, 0x70, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_program("", image_format(FORMAT_1440K), nullptr, c.mono), 3);
        EXPECT_EQ(attr_at(0, 0), c.title);
        EXPECT_EQ(attr_at(16, 28), c.title);
        EXPECT_EQ(screen_kind, c.kind);
        EXPECT_EQ(run_program(MENU, image_format(FORMAT_1440K), nullptr, c.mono), 3);
        EXPECT_EQ(attr_at(19, 20), c.label);
        EXPECT_EQ(attr_at(22, 79), c.label);
        EXPECT_EQ(attr_at(23, 5), c.alert);
        EXPECT_EQ(attr_at(24, 0), c.alert);
        EXPECT_EQ(attr_at(19, 0), cell_attr(invert_cell(make_cell(' ', c.label))));
    }
}

TEST(Menu, TitleScreenAndLabelBlock)
{
    EXPECT_EQ(run_program(""), 3);
    EXPECT_EQ(screen_text(8, 35, 8), " KORVALD");
    EXPECT_EQ(screen_text(9, 23, 34), "DISK SECTOR EDITOR & FILE RECOVERY");
    EXPECT_EQ(screen_text(15, 22, 36), "         F1 Help   Esc Exit         ");
    EXPECT_EQ(attr_at(15, 31), 0x1F);
    EXPECT_EQ(screen_text(16, 28, 19), "Enter Drive Letter ");
    EXPECT_EQ(char_at(0, 0), 0xDA);                  // outermost frame
    EXPECT_EQ(char_at(17, 58), 0xD9);                // innermost frame
    EXPECT_NE(row_text(11).find("A: "), std::string::npos);  // what drive A: holds
    EXPECT_TRUE(cursor_visible());
    EXPECT_EQ(visible_cursor_row(), 16);
    EXPECT_EQ(visible_cursor_col(), 47);

    EXPECT_EQ(run_program(MENU), 3);
    EXPECT_EQ(screen_text(19, 0, 80), "  BOOT   1st FAT 2nd FAT  ROOT  1st FILE  GOTO   PRINT    EDIT   SEARCH  CHANGE ");
    EXPECT_EQ(screen_text(22, 0, 80), " REPORT   DIR    REPORT   START   END    UNDEL  RECOVER  SECTOR   HEX     CALC  ");
    EXPECT_EQ(row_text(23), "↑↓→← Move Select Bar. Enter to Select. Space to Switch Display. Esc to Exit");
    EXPECT_FALSE(cursor_visible());
    EXPECT_EQ(volume.drive, 0);
    EXPECT_EQ(current_drive(), 1);
    ASSERT_NE(fat_table, nullptr);
    EXPECT_EQ(fat_table_size, 9u * 512);
    EXPECT_EQ(fat_table[0], 0xF0);  // FAT 1 loaded: the media byte in entry 0
}

TEST(Menu, BarWrapsAroundAndHelpLineFollows)
{
    struct Case {
        const char* keys;
        int selection;
        const char* help;
    } cases[] = {
        {"", 0, "This Selection Displays Sector 0 the Boot Sector"},
        {"<Left>", 9, "This Selection Allows the Disk or Drive to be Changed"},
        {"<Left><Right>", 0, "This Selection Displays Sector 0 the Boot Sector"},
        {"<Down>", 10, "This Selection Produces a Report on the State & Contents of the Disk"},
        {"<Up>", 10, "This Selection Produces a Report on the State & Contents of the Disk"},
        {"<Down><Up>", 0, "This Selection Displays Sector 0 the Boot Sector"},
        {"<Down><Left>", 19, "This Selection Provides a Hexadecimal & Decimal Calculator & Converter"},
        {"<Down><Left><Right>", 10, "This Selection Produces a Report on the State & Contents of the Disk"},
        {"<Right><Right><Down>", 12, "This Selection Reports the Clusters Used by Selected File & Any Defects"},
        {"<Right><Right><Right><Right><Right>", 5,
         "This Selection Allows you to Enter the Sector No of the Sector to be Displayed"},
        {"<F3><Home>q", 0, "This Selection Displays Sector 0 the Boot Sector"},  // ignored keys
    };
    for (const Case& c : cases) {
        std::string keys = std::string(MENU) + c.keys;
        EXPECT_EQ(run_program(keys.c_str()), 3);
        int inverted = 0;
        EXPECT_EQ(bar_selection(&inverted), c.selection) << c.keys;
        EXPECT_EQ(inverted, 16) << c.keys;
        EXPECT_EQ(row_text(24), c.help) << c.keys;
    }
}

TEST(Menu, SelectionsAndSectorSteps)
{
    struct Case {
        const char* keys;
        uint16_t sector;
    } cases[] = {
        {"+", 1},
        {"-", 0},
        {"+++-", 2},
        {"<Right><Enter>", 1},                             // 1st FAT
        {"<Right><Right><Enter>", 10},                     // 2nd FAT
        {"<Right><Right><Right><Enter>", 19},              // root directory
        {"<Right><Right><Right><Right><Enter>", 33},       // first data sector
        {"+++<Enter>", 0},                                 // boot sector
        {"<Right><Right><Right><Right><Right><Enter>2879<Enter>+", 2879},  // + at the last sector
        {"<Right><Right><Right><Right><Right><Enter>2879<Enter>-", 2878},
        {"+++++++<Down><Right><Right><Right><Enter>", 7},       // FILE START, no file selected
        {"+++++++<Down><Right><Right><Right><Right><Enter>", 7}, // FILE END, no file selected
    };
    for (const Case& c : cases) {
        std::string keys = std::string(MENU) + c.keys;
        EXPECT_EQ(run_program(keys.c_str()), 3);
        EXPECT_EQ(cur_sector, c.sector) << c.keys;
    }
}

TEST(Menu, SpaceSwitchesTheView)
{
    EXPECT_EQ(run_program(MENU " "), 3);
    EXPECT_EQ(display_mode, 0);
    EXPECT_EQ(run_program(MENU "  "), 3);
    EXPECT_EQ(display_mode, 1);
}

TEST(Menu, GotoSector)
{
    struct Case {
        const char* typed;
        uint32_t sector;
        bool beyond;  // the message and the last sector
        uint32_t shown;
    } cases[] = {
        {"100", 100, false, 0},  {"0x10", 16, false, 0},    {"010", 8, false, 0},
        {"2880", 2879, true, 2880}, {"65535", 2879, true, 65535},
        // Numbers are 32-bit: none wraps to a sector of the disk, a negative one is large.
        {"65537", 2879, true, 65537}, {"-1", 2879, true, 4294967295u}, {"4294967298", 2879, true, 4294967295u},
        {"zz", 7, false, 0},  // nothing convertible keeps the sector
    };
    for (const Case& c : cases) {
        // From sector 7, GOTO SECTOR with the number, Enter.
        std::string keys = std::string(MENU) + "+++++++<Right><Right><Right><Right><Right><Enter>" + c.typed + "<Enter>";
        EXPECT_EQ(run_program(keys.c_str()), 3);
        if (c.beyond) {
            // The script ends at the message's key.
            std::string message = "There are only 2880 sectors on this disk so unable to read sector " +
                                  std::to_string(c.shown);
            EXPECT_EQ(row_text(23), message) << c.typed;
            EXPECT_EQ(row_text(24), "Press any key");
            keys += "x";
            EXPECT_EQ(run_program(keys.c_str()), 3);
        }
        EXPECT_EQ(cur_sector, c.sector) << c.typed;
        EXPECT_FALSE(cursor_visible());
        EXPECT_EQ(row_text(23).rfind("↑↓→←", 0), 0u);  // back in the menu
    }
}

TEST(Menu, DriveLetterThatReachesNoImage)
{
    struct Case {
        const char* keys;
        uint16_t drive;
    } cases[] = {
        {"1<Enter>", static_cast<uint16_t>('1' - 'A')},
        {"<Enter>", static_cast<uint16_t>(0 - 'A')},
        {"q<Enter>", 16},
        {"~<Enter>", static_cast<uint16_t>('~' - 'A')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_program(c.keys), 3);
        EXPECT_EQ(volume.drive, c.drive) << c.keys;
        EXPECT_EQ(row_text(5), "UNABLE TO READ DISK. Press any key") << c.keys;
        EXPECT_EQ(last_error, ERR_DRIVE_NOT_READY);
        std::string again = std::string(c.keys) + "x";
        EXPECT_EQ(run_program(again.c_str()), 3);
        EXPECT_EQ(screen_text(16, 28, 19), "Enter Drive Letter ");
        EXPECT_TRUE(cursor_visible());
        EXPECT_EQ(visible_cursor_col(), 47);
    }
}

TEST(Menu, TitleShowsALongImagePathCutToTheInnermostFrame)
{
    TempDir dir;
    std::string path = dir.file("a-rather-long-directory-name/and-an-image-called-floppy-disk.img");
    ASSERT_EQ(std::system(("mkdir -p '" + dir.file("a-rather-long-directory-name") + "'").c_str()), 0);
    ASSERT_EQ(image_save(image_format(FORMAT_360K), path.c_str()), 1);
    machine_fresh();
    ASSERT_EQ(drive_mount_image(0, path.c_str(), true), 1);
    machine_keys("");
    EXPECT_EQ(machine_run_program(), 3);
    std::string line = screen_text(11, 22, 36);
    EXPECT_EQ(line.rfind("A: ...", 0), 0u) << line;
    EXPECT_NE(line.find("floppy-disk.img (read-only)"), std::string::npos) << line;
    EXPECT_EQ(char_at(11, 21), 0xB3);  // the frames beside it are untouched
    EXPECT_EQ(char_at(11, 58), 0xB3);
}

TEST(Menu, UpperCaseLetterAndSecondDrive)
{
    DiskImage b = image_format(FORMAT_720K);
    EXPECT_EQ(run_program("B<Enter>x", image_format(FORMAT_1440K), &b), 3);
    EXPECT_EQ(volume.drive, 1);
    EXPECT_EQ(volume.total_sectors, 1440);
    EXPECT_EQ(current_drive(), 2);
}

TEST(Menu, ChangeDriveReturnsToTheTitleAndForgetsTheFile)
{
    DiskImage b = image_format(FORMAT_720K);
    EXPECT_EQ(run_program(MENU "+++<Left><Enter>", image_format(FORMAT_1440K), &b), 3);
    EXPECT_EQ(screen_text(16, 28, 19), "Enter Drive Letter ");
    EXPECT_EQ(fat_table, nullptr);
    EXPECT_STREQ(sel_name, "NO FILE");
    EXPECT_EQ(cur_sector, 0);
    EXPECT_TRUE(cursor_visible());

    EXPECT_EQ(run_program(MENU "+++<Left><Enter>b<Enter>x", image_format(FORMAT_1440K), &b), 3);
    EXPECT_EQ(volume.total_sectors, 1440);
    EXPECT_EQ(cur_sector, 0);
    EXPECT_EQ(display_mode, 1);
    int inverted = 0;
    EXPECT_EQ(bar_selection(&inverted), 0);
    EXPECT_EQ(fat_table_size, 3u * 512);
}

TEST(Menu, ExitQuestion)
{
    struct Case {
        const char* answer;
        int status;
    } cases[] = {{"n", 3}, {"<Right>", 3}, {"<Esc>", 3}, {"y", 0}, {"Y", 0}};
    for (const Case& c : cases) {
        std::string keys = std::string(MENU) + "<Esc>" + c.answer;
        EXPECT_EQ(run_program(keys.c_str()), c.status) << c.answer;
        if (c.status == 3) {
            // Back in the menu, bar unmoved (an extended answer is one key).
            int inverted = 0;
            EXPECT_EQ(bar_selection(&inverted), 0) << c.answer;
            EXPECT_NE(fat_table, nullptr);
            EXPECT_FALSE(cursor_visible());
            continue;
        }
        for (int16_t r = 0; r < SCREEN_ROWS; ++r)
            for (int16_t col = 0; col < SCREEN_COLS; ++col) ASSERT_EQ(cell_read(r, col), make_cell(' ', 0x07));
        EXPECT_EQ(visible_cursor_row(), 0);
        EXPECT_EQ(visible_cursor_col(), 0);
        EXPECT_TRUE(cursor_visible());
        EXPECT_EQ(fat_table, nullptr);
        EXPECT_EQ(current_drive(), HOME);
    }
}

TEST(Menu, ExitQuestionIsAsked)
{
    EXPECT_EQ(run_program(MENU "<Esc>"), 3);
    EXPECT_EQ(row_text(23), "Exit Yes or No (y or n)");
    EXPECT_TRUE(cursor_visible());
    EXPECT_EQ(visible_cursor_col(), 24);
}

// The FAT buffer is not held to 65,535 bytes: a FAT of 128 sectors or more is loaded whole,
// up to the 256 sectors of the largest FAT16 FAT; a boot sector claiming more ends the run.
TEST(Menu, FatThatNoBlockCanHold)
{
    struct Case {
        uint16_t sectors_per_fat;
        int status;
    } cases[] = {{127, 3}, {128, 3}, {256, 3}, {257, 1}};
    for (const Case& c : cases) {
        DiskImage image = image_format(FORMAT_1440K);
        image_boot_word(image, 22, c.sectors_per_fat);
        EXPECT_EQ(run_program(MENU, image), c.status) << c.sectors_per_fat;
        EXPECT_EQ(screen_contains("Unable to allocate buffer for FAT"), c.status == 1);
        if (c.status == 1) {
            EXPECT_EQ(current_drive(), HOME);
        } else {
            EXPECT_EQ(fat_table_size, c.sectors_per_fat * 512u);
        }
    }
}

TEST(Menu, FailingFatReadReturnsToTheTitle)
{
    machine_fresh();
    machine_mount(image_format(FORMAT_1440K));
    drive_fail_sector(0, 5, ERR_CRC, false);  // inside FAT 1
    uint16_t count;
    set_current_drive(HOME, &count);
    machine_keys(MENU "z");  // z: the key the disk error report waits for
    EXPECT_EQ(machine_run_program(), 3);
    EXPECT_EQ(fat_table, nullptr);  // the menu was never reached
    EXPECT_EQ(current_drive(), HOME);
    EXPECT_EQ(screen_text(16, 28, 19), "Enter Drive Letter ");
    EXPECT_TRUE(cursor_visible());
}

}  // namespace

namespace {

TEST(Menu, SelectionsThatReuseTheBufferMakeTheViewReadAfresh)
{
    // EDIT SECTOR changes byte 0 of sector 0 in the buffer only; then a selection runs with
    // the keys that close its own screen. Afterwards the view shows cur_sector as the disk
    // holds it when the selection reused the buffer, and the edited buffer otherwise.
    struct Case {
        const char* moves;  // from EDIT SECTOR to the selection
        const char* keys;   // what the selection's own screen takes
        bool read_afresh;
    } cases[] = {
        {"<Left><Left><Left><Left><Left><Left><Left>", "", false},  // BOOT SECTOR: sector 0 kept as it is
        {"<Down><Left><Left><Left><Left><Left><Left>", "<Esc>", true},   // DISK DIR
        {"<Down><Left><Left><Left><Left><Left>", "x", true},            // FILE REPORT, no file selected
        {"<Down><Right><Right>", "<Esc>", false},                        // HEX CALC puts back what it covered
    };
    DiskImage image = image_format(FORMAT_1440K);
    for (const Case& c : cases) {
        std::string keys = std::string(MENU) + "<Right><Right><Right><Right><Right><Right><Right><Enter>Z<Esc>" +
                           c.moves + "<Enter>" + c.keys;
        EXPECT_EQ(run_program(keys.c_str(), image), 3) << c.moves;
        EXPECT_EQ(buffered_sector, cur_sector);
        bool as_on_disk = std::equal(sector_buf, sector_buf + 512, image_sector(image, cur_sector));
        EXPECT_EQ(as_on_disk, c.read_afresh) << c.moves;
        EXPECT_EQ(row_text(23).rfind("↑↓→←", 0), 0u) << c.moves;  // back in the menu
    }
}

}  // namespace
