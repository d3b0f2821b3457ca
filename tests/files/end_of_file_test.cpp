// The end-of-file finder on sectors of data and F6h filler: which sectors it tests, the
// sector it reports, the cluster it leaves, its screen in report and view modes.
#include <gtest/gtest.h>

#include <cstring>

#include "files/files.h"
#include "platform/services.h"
#include "state/globals.h"
#include "support/machine.h"
#include "volume/volume.h"

namespace {

static int16_t finder_mode;

struct EndOfFile : ::testing::Test {
    DiskImage image = image_format(FORMAT_1440K);
    void SetUp() override
    {
        machine_fresh();
        std::strcpy(sel_name, "BROKEN");
        std::strcpy(sel_ext, ".DAT");
    }
    // Sector s holds data in bytes 0 .. data_bytes - 1 and filler after them.
    void sector(uint16_t s, uint16_t data_bytes)
    {
        image_fill(image, s, 0xF6);
        std::memset(image_sector(image, s), 'D', data_bytes);
    }
    // Runs the finder from first for a file of length bytes, the cursor on row cursor_row.
    int find(int16_t mode, uint16_t first, uint32_t length, const char* keys = "", int16_t row = 10)
    {
        machine_select_volume(image);
        cur_sector = first;
        file_size = length;
        chain_cluster = 999;
        cursor_move(row, 0);
        finder_mode = mode;
        machine_keys(keys);
        return machine_run([] { find_end_of_file(finder_mode); });
    }
};

TEST_F(EndOfFile, ReportsTheSectorWhereTheDataEnd)
{
    struct Case {
        const char* what;
        uint32_t length;
        std::vector<uint16_t> data_bytes;  // sectors 41, 42, ...: data then filler
        uint16_t reported;
        uint32_t reads;
    } cases[] = {
        {"length 1000 tests two sectors", 1000, {512, 512, 512, 512}, 42, 2},
        {"length 1024 tests three sectors", 1024, {512, 512, 512, 512}, 43, 3},
        {"second sector all filler", 1000, {512, 0, 512}, 41, 2},
        {"filler from byte 100: group 104", 1000, {100, 512, 512}, 41, 1},
        {"filler from byte 96: group 96", 1000, {96, 512, 512}, 41, 1},
        {"filler only in bytes 504-511 is not seen", 1000, {504, 512, 512}, 42, 2},
        {"first sector all filler: the one before", 5000, {0, 512}, 40, 1},
        {"no filler: the last candidate", 2000, {512, 512, 512, 512, 512, 512}, 44, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        image = image_format(FORMAT_1440K);
        for (size_t i = 0; i < k.data_bytes.size(); ++i) sector(static_cast<uint16_t>(41 + i), k.data_bytes[i]);
        EXPECT_EQ(find(MODE_FILE_REPORT, 41, k.length), -1);
        EXPECT_EQ(drive_read_calls(0) - 1, k.reads);  // less the selection's FAT read
        EXPECT_EQ(cur_sector, k.reported);
        EXPECT_EQ(chain_cluster, sector_to_cluster(k.reported));
        char expect[80];
        std::snprintf(expect, sizeof expect, "Sector %u appears to be the last sector for file BROKEN.DAT",
                      static_cast<unsigned>(k.reported));
        EXPECT_EQ(row_text(12), expect);
    }
}

TEST_F(EndOfFile, ReportModeOverwritesOneProgressRow)
{
    for (uint16_t s = 41; s <= 44; ++s) sector(s, 512);
    EXPECT_EQ(find(MODE_FILE_REPORT, 41, 1536), -1);
    EXPECT_EQ(row_text(10), "");
    EXPECT_EQ(row_text(11), "Checking Sector No 44");
    EXPECT_EQ(row_text(13), "");
    EXPECT_EQ(keys_remaining(), 0u);  // report mode leaves the waiting to the lookup
}

TEST_F(EndOfFile, ReportModeOnTheLastRowScrollsTheScreen)
{
    sector(41, 512);
    sector(42, 0);
    machine_select_volume(image);
    cursor_move(24, 0);
    con_print("question");
    EXPECT_EQ(find(MODE_FILE_REPORT, 41, 1000, "", 24), -1);
    EXPECT_EQ(row_text(21), "question");
    EXPECT_EQ(row_text(22), "Checking Sector No 42");
    EXPECT_EQ(row_text(23), "Sector 41 appears to be the last sector for file BROKEN.DAT");
    EXPECT_EQ(cursor_row(), 24);
}

TEST_F(EndOfFile, ClusterOfTheReportedSectorWithTwoSectorsACluster)
{
    image = image_format(FORMAT_360K);  // first data sector 12
    sector(16, 512);
    sector(17, 100);
    EXPECT_EQ(find(MODE_FILE_REPORT, 16, 1000), -1);
    EXPECT_EQ(cur_sector, 17);
    EXPECT_EQ(chain_cluster, 4);
}

TEST_F(EndOfFile, ViewModeShowsEachSectorAndWaits)
{
    sector(41, 512);
    sector(42, 0);
    EXPECT_EQ(find(MODE_FILE_END, 41, 1000, "x"), -1);
    EXPECT_EQ(cur_sector, 41);
    EXPECT_EQ(buffered_sector, 41);  // the view shows the sector before the blank one
    EXPECT_EQ(row_text(20), "Sector 41 appears to be the last sector for file BROKEN.DAT");
    EXPECT_EQ(row_text(21), "Press any key to continue");
    EXPECT_EQ(keys_remaining(), 0u);
    EXPECT_EQ(find(MODE_FILE_END, 41, 1000, ""), 3);  // without a key it waits
}

TEST_F(EndOfFile, NeverScansPastTheVolume)
{
    sector(2878, 512);
    sector(2879, 512);
    EXPECT_EQ(find(MODE_FILE_REPORT, 2878, 0xFFFFFFFFu), -1);
    EXPECT_EQ(cur_sector, 2879);
    EXPECT_EQ(last_error, 0);
}

TEST_F(EndOfFile, AnUnreadableSectorEndsTheScan)
{
    sector(41, 512);
    sector(42, 512);
    drive_fail_sector(0, 42, ERR_CRC, false);
    EXPECT_EQ(find(MODE_FILE_REPORT, 41, 1500, "x"), -1);
    EXPECT_EQ(last_error, ERR_CRC);  // the report keeps the error it showed
    EXPECT_EQ(cur_sector, 0);
    EXPECT_EQ(chain_cluster, 999);
    EXPECT_FALSE(screen_contains("appears to be the last sector"));
}

}  // namespace
