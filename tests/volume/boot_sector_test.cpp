// The boot-sector reader on images built for each case: the report's values and its
// description line, the format inference from the FAT copies, and the failure paths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/services.h"
#include "support/machine.h"
#include "volume/volume.h"

namespace {

int16_t volume_result;
void run_read_volume() { volume_result = read_volume(); }

// Mounts image as A:, runs read_volume with keys; returns the program_exit status or -1.
int read_with(const DiskImage& image, const char* keys = "x")
{
    machine_fresh();
    machine_mount(image);
    machine_keys(keys);
    volume_result = -1;
    return machine_run(run_read_volume);
}

// The row holding text at its start, or -1.
int16_t row_starting(const std::string& text)
{
    for (int16_t r = 0; r < SCREEN_ROWS; ++r)
        if (row_text(r).rfind(text, 0) == 0) return r;
    return -1;
}

DiskImage blanked(const ImageFormat& format)
{
    DiskImage image = image_format(format);
    image_fill(image, 0, 0x00);
    return image;
}

TEST(ReadVolume, ReportsAStandardDiskette)
{
    DiskImage image = image_format(FORMAT_1440K);
    ASSERT_EQ(read_with(image), -1);
    EXPECT_EQ(volume_result, 1);
    EXPECT_EQ(cur_sector, 0);
    EXPECT_EQ(volume.total_sectors, 2880);
    EXPECT_EQ(volume.sectors_per_fat, 9);
    EXPECT_EQ(volume.root_entries, 224);
    EXPECT_EQ(volume.media_byte, 0xF0);
    const char* lines[] = {
        "Format by KORVALD",
        "Reserved Sectors Including Boot Sector 1",
        "Bytes per Sector 512",
        "Sectors per Cluster 1",
        "Space for 224 Root Directory Entries",
        "No. of copies of File Allocation Table 2",
        "No of Sectors per File Allocation Table 9",
        "Total Sectors 2880",
        "Total Clusters 2847",
        "Sectors per Track 18",
        "No. of Heads 2",
        "No. of hidden sectors 0",
        "3.5 2 sided 18 sector 1.4 Mb DOS 3.3",
        "Press any key to continue",
    };
    for (int16_t i = 0; i < 14; ++i) EXPECT_EQ(row_text(static_cast<int16_t>(2 + i)), lines[i]);
    EXPECT_EQ(attr_at(2, 0), attr_heading);
    EXPECT_EQ(visible_cursor_row(), 15);  // placed after the last line's text
    EXPECT_EQ(visible_cursor_col(), 26);
}

TEST(ReadVolume, DescriptionLineFollowsMediaByteAndSectorsPerTrack)
{
    struct Case {
        uint8_t media;
        uint16_t sectors_per_track;
        const char* line;  // the row after the hidden sectors
    } cases[] = {
        {0xF0, 9, "3.5 2 sided 18 sector 1.4 Mb DOS 3.3"},
        {0xF9, 15, "5.25 2 sided 15 sector 1.2 Mb DOS 3.0 Upwards"},
        {0xF9, 9, "3.5 2 sided 9 sector 720 Kb DOS 3.2 Upwards"},
        {0xF9, 18, "Press any key to continue"},  // no description
        {0xFD, 18, "5.25 2 sided 9 sector 360 Kb DOS 2.0 Upwards"},
        {0xF8, 18, "Fixed Disk  MSDOS5.0"},
    };
    for (const Case& c : cases) {
        DiskImage image = image_format(FORMAT_1440K);
        image_put(image, 0, 3, "MSDOS5.0", 8);
        image_boot_byte(image, 21, c.media);
        image_boot_word(image, 24, c.sectors_per_track);
        ASSERT_EQ(read_with(image), -1);
        int16_t hidden = row_starting("No. of hidden sectors");
        ASSERT_GE(hidden, 0);
        EXPECT_EQ(row_text(static_cast<int16_t>(hidden + 1)), c.line) << std::hex << int(c.media);
    }
}

TEST(ReadVolume, HiddenSectorsShowTheLowWordSigned)
{
    struct Case {
        uint16_t low, high;
        const char* line;
    } cases[] = {
        {17, 0x1234, "No. of hidden sectors 17"},
        {0xFFFF, 0, "No. of hidden sectors -1"},
    };
    for (const Case& c : cases) {
        DiskImage image = image_format(FORMAT_1440K);
        image_boot_word(image, 28, c.low);
        image_boot_word(image, 30, c.high);
        ASSERT_EQ(read_with(image), -1);
        EXPECT_GE(row_starting(c.line), 0) << c.line;
        EXPECT_EQ(row_text(row_starting("No. of hidden sectors")), c.line);
    }
}

// The 32-bit total at offset 32 stands when the word at 19 is 0, whole; the FAT type follows
// from the clusters it gives, and a volume of 65,525 clusters or more (FAT32) is refused.
TEST(ReadVolume, ThirtyTwoBitTotalAndTheFatTypeItGives)
{
    struct Case {
        const char* what;
        const ImageFormat* format;
        uint32_t large_total;  // put at offset 32 with the word at 19 made 0; 0: as formatted
        int16_t result;
        uint32_t total_sectors, clusters;
        uint16_t fat_type;
    } cases[] = {
        {"1.44 MB by its 32-bit total", &FORMAT_1440K, 2880, 1, 2880, 2847, 12},
        {"64 MiB FAT16", &FORMAT_FAT16_64M, 0, 1, 131072, 32695, 16},
        {"too many clusters for FAT16", &FORMAT_1440K, 100000, 0, 100000, 99967, 32},
    };
    for (const Case& c : cases) {
        DiskImage image = image_format_compact(*c.format);
        if (c.large_total) {
            image_boot_word(image, 19, 0);
            image_boot_word(image, 32, static_cast<uint16_t>(c.large_total & 0xFFFF));
            image_boot_word(image, 34, static_cast<uint16_t>(c.large_total >> 16));
        }
        ASSERT_EQ(read_with(image), -1) << c.what;
        EXPECT_EQ(volume_result, c.result) << c.what;
        EXPECT_EQ(volume.total_sectors, c.total_sectors) << c.what;
        EXPECT_EQ(volume.fat_type, c.fat_type) << c.what;
        EXPECT_GE(row_starting("Total Sectors " + std::to_string(c.total_sectors)), 0) << c.what;
        EXPECT_GE(row_starting("Total Clusters " + std::to_string(c.clusters)), 0) << c.what;
        EXPECT_EQ(screen_contains("FAT32 volume, not supported yet. Press any key"), c.result == 0) << c.what;
    }
}

// A boot sector whose totals are both 0 leaves no cluster: the count is 0, not a 16-bit wrap.
TEST(ReadVolume, NoTotalAtAllGivesNoClusters)
{
    DiskImage image = image_format(FORMAT_1440K);
    image_boot_word(image, 19, 0);
    ASSERT_EQ(read_with(image), -1);
    EXPECT_EQ(volume_result, 1);
    EXPECT_EQ(volume.total_sectors, 0u);
    EXPECT_EQ(row_text(row_starting("Total Sectors")), "Total Sectors 0");
    EXPECT_EQ(row_text(row_starting("Total Clusters")), "Total Clusters 0");
    EXPECT_EQ(volume.fat_type, 12);
}

TEST(ReadVolume, UnreadableBootSectorSaysSoAndKeepsCurrentSector)
{
    struct Case {
        bool mounted;
        uint16_t error_word;
    } cases[] = {{false, ERR_DRIVE_NOT_READY}, {true, ERR_CRC}};
    for (const Case& c : cases) {
        machine_fresh();
        if (c.mounted) {
            machine_mount(image_format(FORMAT_1440K));
            drive_fail_sector(0, 0, c.error_word, false);
        } else {
            volume.drive = 3;
        }
        cur_sector = 77;
        machine_keys("x");
        ASSERT_EQ(machine_run(run_read_volume), -1);
        EXPECT_EQ(volume_result, 0);
        EXPECT_EQ(last_error, c.error_word);
        EXPECT_EQ(cur_sector, 77);
        EXPECT_EQ(row_text(2), "UNABLE TO READ DISK. Press any key");
        EXPECT_EQ(keys_remaining(), 0u);
    }
}

TEST(ReadVolume, AnExtendedKeyAnswersPressAnyKeyWhole)
{
    // The scan code must not be left for the next prompt to take as a typed letter.
    ASSERT_EQ(read_with(image_format(FORMAT_1440K), "<Right>"), -1);
    EXPECT_EQ(volume_result, 1);
    EXPECT_EQ(keys_remaining(), 0u);
}

TEST(ReadVolume, BlankedBootSectorIsInferredFromTheFatCopies)
{
    struct Case {
        const ImageFormat* format;
        uint16_t clusters;
        const char* description;
    } cases[] = {
        {&FORMAT_360K, 354, "5.25 2 sided 9 sector 360 Kb DOS 2.0 Upwards"},
        {&FORMAT_720K, 713, "3.5 2 sided 9 sector 720 Kb DOS 3.2 Upwards"},
        {&FORMAT_1200K, 2371, "5.25 2 sided 15 sector 1.2 Mb DOS 3.0 Upwards"},
        {&FORMAT_1440K, 2847, "3.5 2 sided 18 sector 1.4 Mb DOS 3.3"},
    };
    for (const Case& c : cases) {
        machine_fresh(true);
        ASSERT_EQ(read_with(blanked(*c.format)), -1);
        EXPECT_EQ(volume_result, 1);
        EXPECT_EQ(volume.total_sectors, c.format->total_sectors);
        EXPECT_EQ(volume.sectors_per_fat, c.format->sectors_per_fat);
        EXPECT_EQ(volume.sectors_per_cluster, c.format->sectors_per_cluster);
        EXPECT_EQ(volume.media_byte, c.format->media_byte);
        EXPECT_EQ(cur_sector, 0);
        EXPECT_EQ(row_text(1), "BOOT SECTOR NOT RECOGNISED");
        EXPECT_EQ(row_text(3), "Reading System Areas");
        EXPECT_EQ(row_text(5), "Format by ????????");
        EXPECT_EQ(row_text(7), "Bytes per Sector 512");
        EXPECT_EQ(row_text(13), "Total Clusters " + std::to_string(c.clusters));
        EXPECT_EQ(row_text(15), "No. of Heads 2");
        EXPECT_EQ(row_text(16), "No. of hidden sectors 0");
        EXPECT_EQ(row_text(17), c.description);
        // Every character of the inferred report is in the warning colour.
        for (int16_t r = 1; r <= 18; ++r)
            for (int16_t col = 0; col < SCREEN_COLS; ++col)
                if (char_at(r, col) != ' ') {
                    ASSERT_EQ(attr_at(r, col), attr_warning) << r << "," << col;
                }
    }
}

TEST(ReadVolume, BootSectorThatWouldDivideByZeroIsInferred)
{
    struct Case {
        uint16_t offset;
        bool word;
    } cases[] = {{13, false}, {22, true}};  // sectors per cluster 0; sectors per FAT 0
    for (const Case& c : cases) {
        DiskImage image = image_format(FORMAT_720K);
        if (c.word)
            image_boot_word(image, c.offset, 0);
        else
            image_boot_byte(image, c.offset, 0);
        ASSERT_EQ(read_with(image), -1);
        EXPECT_EQ(volume_result, 1);
        EXPECT_TRUE(screen_contains("BOOT SECTOR NOT RECOGNISED"));
        EXPECT_EQ(volume.sectors_per_cluster, 2);
        EXPECT_EQ(volume.sectors_per_fat, 3);
        EXPECT_TRUE(screen_contains("Total Clusters 713"));
    }
}

TEST(ReadVolume, UnknownFatSpacingEndsTheProgram)
{
    for (uint16_t repeat : {2, 5}) {
        DiskImage image = blanked(FORMAT_1440K);
        image_put(image, repeat, 0, image_sector(image, 1), 512);
        EXPECT_EQ(read_with(image), 1) << repeat;
        EXPECT_TRUE(screen_contains("Disk Size Not Recognised. Press any key to exit"));
        EXPECT_TRUE(cursor_visible());
    }
}

TEST(ReadVolume, FailingReadDuringInferenceGivesUp)
{
    DiskImage image = blanked(FORMAT_720K);
    machine_fresh();
    machine_mount(image);
    drive_fail_sector(0, 3, ERR_CRC, false);
    machine_keys("xxxxxxxx");
    volume_result = -1;
    ASSERT_EQ(machine_run(run_read_volume), -1);
    EXPECT_EQ(volume_result, 0);
    EXPECT_EQ(cur_sector, 0);
    EXPECT_TRUE(screen_contains("CRC error at sector 3"));
}

}  // namespace
