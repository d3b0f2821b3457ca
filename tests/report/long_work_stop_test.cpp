// Long work on a clock that runs fast: the disk report's walk and the owner map's build count
// the clusters in use. Esc typed during long work, through the progress's test hook (a key
// script has no key waiting while work runs): the disk report stopped in its walk or in the owner map's build
// gives no totals and leaves FAT 1 unmarked and the selection as it was; a stopped build
// describes nothing, is not begun again for the sector view's heading, and is built again
// by what asks for the map itself; the cluster map goes back to the menu.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "platform/progress.h"
#include "platform/services.h"
#include "report/report.h"
#include "shell/cluster_map.h"
#include "state/globals.h"
#include "support/machine.h"
#include "volume/owner_map.h"
#include "volume/volume.h"

namespace {

struct LongWorkStop : ::testing::Test {
    DiskImage image = image_format(FORMAT_1440K);
    void SetUp() override
    {
        uint32_t root = image_root_sector(image);
        // Seventeen root files, then a sub-directory in the root's second sector.
        for (uint16_t slot = 1; slot < 18; ++slot) {
            char name[12];
            std::snprintf(name, sizeof name, "FILE%02u  TXT", slot);
            image_add_file(image, root, static_cast<uint16_t>(slot - 1), name, std::string(600, 'f'),
                           {static_cast<uint16_t>(10 + 2 * slot), static_cast<uint16_t>(11 + 2 * slot)});
        }
        uint32_t sub = image_add_directory(image, root, 17, "SUB        ", {2}, 0);
        image_add_file(image, sub, 2, "INNER   TXT", std::string(100, 'i'), {3});
        machine_fresh();
        machine_select_volume(image);
        std::strcpy(sel_name, "FILE01");
        std::strcpy(sel_ext, ".TXT");
    }
    void TearDown() override
    {
        progress_test_escape(nullptr);
        progress_test_clock(-1);
    }
    // fat_table holds FAT 1 as the image has it: nothing marked.
    void expect_fat1_unmarked()
    {
        const uint8_t* fat1 = image.bytes.data() + image_fat_sector(image, 1) * 512;
        EXPECT_EQ(std::memcmp(fat_table, fat1, fat_table_size), 0);
    }
};

// FAT 1's clusters in use: two for each root file, one each for SUB and INNER.TXT.
const std::regex walked_line(" Clusters walked [0-9]+ of 36\\. Esc to stop");
const std::regex mapped_line(" Clusters mapped [0-9]+ of 36\\. Esc to stop");

}  // namespace

// Every reading of the clock 600 ms on: each step draws its line.
TEST_F(LongWorkStop, TheWalkAndTheMapsBuildShowHowFarTheyHaveGot)
{
    owner_map_forget();
    progress_test_clock(0, 600);
    machine_keys("xxx");
    EXPECT_EQ(machine_run(disk_report), -1);
    EXPECT_TRUE(screen_contains("DISK CONTENTS REPORT"));
    EXPECT_TRUE(std::regex_match(progress_test_last_line(), mapped_line)) << progress_test_last_line();
    EXPECT_FALSE(owner_map.stopped);

    // The map's build stopped before its first line: the last is the walk's.
    owner_map_forget();
    progress_test_clock(0, 600);
    progress_test_escape("Clusters mapped");
    machine_keys("xx");
    EXPECT_EQ(machine_run(disk_report), -1);
    EXPECT_TRUE(screen_contains("Disk Report stopped. Press any key"));
    EXPECT_TRUE(std::regex_match(progress_test_last_line(), walked_line)) << progress_test_last_line();
}

TEST_F(LongWorkStop, TheDiskReportStoppedInItsWalk)
{
    progress_test_escape("Clusters walked");
    machine_keys("xx");  // the system-area report, then the stop's message
    EXPECT_EQ(machine_run(disk_report), -1);
    EXPECT_EQ(keys_remaining(), 0u);
    EXPECT_TRUE(screen_contains("Disk Report stopped. Press any key"));
    EXPECT_FALSE(screen_contains("DISK CONTENTS REPORT"));
    EXPECT_TRUE(screen_contains("Searching ROOT"));
    EXPECT_FALSE(screen_contains("Searching SUB"));  // stopped at the end of the root's first sector
    EXPECT_STREQ(sel_name, "FILE01");
    expect_fat1_unmarked();
}

TEST_F(LongWorkStop, TheDiskReportStoppedInTheOwnerMapsBuild)
{
    progress_test_escape("Clusters mapped");
    machine_keys("xx");
    EXPECT_EQ(machine_run(disk_report), -1);
    EXPECT_EQ(keys_remaining(), 0u);
    EXPECT_TRUE(screen_contains("Searching SUB"));  // the walk ran to its end
    EXPECT_TRUE(screen_contains("Disk Report stopped. Press any key"));
    EXPECT_FALSE(screen_contains("DISK CONTENTS REPORT"));
    EXPECT_STREQ(sel_name, "FILE01");
    expect_fat1_unmarked();
    // Run again without Esc: the whole report.
    machine_keys("xxx");
    EXPECT_EQ(machine_run(disk_report), -1);
    EXPECT_TRUE(screen_contains("DISK CONTENTS REPORT"));
}

TEST_F(LongWorkStop, AStoppedOwnerMapIsBuiltAgainOnlyWhenAskedFor)
{
    uint32_t data_sector = cluster_to_sector(12);  // FILE01.TXT's first cluster
    progress_test_escape("Clusters mapped");
    EXPECT_FALSE(owner_map_ready());
    EXPECT_TRUE(owner_map.stopped);
    EXPECT_TRUE(owner_map.owners.empty());
    // The heading says nothing and reads nothing.
    uint32_t reads = drive_read_calls(0);
    char text[256];
    EXPECT_FALSE(sector_owner_text(data_sector, false, text, sizeof text));
    EXPECT_STREQ(text, "");
    EXPECT_EQ(drive_read_calls(0), reads);
    // Asked for itself, it is built again, whole.
    EXPECT_TRUE(owner_map_ready());
    EXPECT_FALSE(owner_map.stopped);
    sector_owner_text(data_sector, false, text, sizeof text);
    EXPECT_STREQ(text, "FILE01.TXT cluster 1 of 2");
}

TEST_F(LongWorkStop, TheClusterMapStoppedInItsBuildGoesBackToTheMenu)
{
    cursor_move(24, 0);
    con_print("the menu's help line");
    progress_test_escape("Clusters mapped");
    uint32_t sector = cur_sector;
    EXPECT_EQ(machine_run(show_cluster_map), -1);  // no key asked for
    EXPECT_EQ(row_text(24), "the menu's help line");
    EXPECT_EQ(cur_sector, sector);
    EXPECT_TRUE(owner_map.stopped);
}
