// The boot-sector reader on images built for each case: the report's values and its
// description line, the format inference from the FAT copies (checked against the image's
// size), the formats beyond the four trusted media bytes, and the failure paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/services.h"
#include "state/globals.h"
#include "support/image_files.h"
#include "support/machine.h"
#include "support/search_tools.h"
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
// from the clusters it gives, and a volume of 65,525 clusters or more is taken as FAT32.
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
        {"too many clusters for FAT16", &FORMAT_1440K, 100000, 1, 100000, 99967, 32},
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
        EXPECT_EQ(row_starting("Root Directory Start Cluster") >= 0, c.fat_type == 32) << c.what;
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

// ---- diskette formats beyond the four trusted media bytes: a sane parameter block read from
// its own fields whatever its media byte; a blanked one inferred from where FAT 2 begins,
// FAT 1's media byte and the image's size, or not at all; and the writes on such diskettes
// (undelete, the length correction) leaving what fsck.fat calls whole ----

// The line after "No. of hidden sectors", where the description stands; "" for none.
std::string description_line()
{
    for (int16_t r = 0; r + 1 < SCREEN_ROWS; ++r)
        if (row_text(r).rfind("No. of hidden sectors", 0) == 0) {
            std::string next = row_text(static_cast<int16_t>(r + 1));
            return next.rfind("Press any key", 0) == 0 ? "" : next;
        }
    return "?";
}

const ImageFormat FORMAT_1440K_FOUR_SECTOR_CLUSTERS = {2880, 0xF0, 4, 1, 2, 224, 3, 18, 2};

struct FormatCase {
    const char* what;
    const ImageFormat* format;
    uint32_t clusters;
    const char* description;
};

const FormatCase FORMATS[] = {
    {"160 KB", &FORMAT_160K, 313, "5.25 1 sided 8 sector 160 Kb DOS 1.0 Upwards"},
    {"180 KB", &FORMAT_180K, 351, "5.25 1 sided 9 sector 180 Kb DOS 2.0 Upwards"},
    {"320 KB", &FORMAT_320K, 315, "5.25 2 sided 8 sector 320 Kb DOS 1.1 Upwards"},
    {"2.88 MB", &FORMAT_2880K, 2863, "3.5 2 sided 36 sector 2.88 Mb"},
    {"DMF 1.68 MB", &FORMAT_DMF_1680K, 838, "3.5 2 sided 21 sector 1.68 Mb DMF"},
};

// A sane block is taken as it stands, whatever its media byte: no inference, the fields'
// geometry, and the line of the media byte and sectors per track.
TEST(DisketteFormats, SaneBootSectorIsReadFromItsOwnFields)
{
    FormatCase more[] = {
        {"1.72 MB", &FORMAT_1720K, 3409, ""},
        {"1.44 MB with 4 sectors a cluster", &FORMAT_1440K_FOUR_SECTOR_CLUSTERS, 714, "3.5 2 sided 18 sector 1.4 Mb DOS 3.3"},
    };
    std::vector<FormatCase> cases(std::begin(FORMATS), std::end(FORMATS));
    cases.insert(cases.end(), std::begin(more), std::end(more));
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(read_with(image_format(*c.format)), -1);
        EXPECT_EQ(volume_result, 1);
        EXPECT_FALSE(screen_contains("BOOT SECTOR NOT RECOGNISED"));
        EXPECT_EQ(volume.total_sectors, c.format->total_sectors);
        EXPECT_EQ(volume.sectors_per_cluster, c.format->sectors_per_cluster);
        EXPECT_EQ(volume.root_entries, c.format->root_entries);
        EXPECT_EQ(volume.media_byte, c.format->media_byte);
        EXPECT_EQ(volume.fat_type, 12);
        EXPECT_TRUE(screen_contains("Total Clusters " + std::to_string(c.clusters) + " "));
        EXPECT_TRUE(screen_contains("Format by KORVALD"));
        EXPECT_EQ(description_line(), c.description);
    }
    // Any media byte at all, with a sane block: the 1.44 MB fields, and no line.
    DiskImage odd = image_format(FORMAT_1440K);
    image_boot_byte(odd, 21, 0x12);
    ASSERT_EQ(read_with(odd), -1);
    EXPECT_EQ(volume_result, 1);
    EXPECT_FALSE(screen_contains("BOOT SECTOR NOT RECOGNISED"));
    EXPECT_EQ(volume.total_sectors, 2880u);
    EXPECT_EQ(description_line(), "");
}

// The known media bytes keep the lines they had, whatever else the block says.
TEST(DisketteFormats, KnownDescriptionLinesStay)
{
    struct Case {
        uint8_t media;
        uint16_t sectors_per_track;
        const char* line;
    } cases[] = {
        {0xF0, 18, "3.5 2 sided 18 sector 1.4 Mb DOS 3.3"}, {0xF0, 9, "3.5 2 sided 18 sector 1.4 Mb DOS 3.3"},
        {0xFD, 18, "5.25 2 sided 9 sector 360 Kb DOS 2.0 Upwards"}, {0xF9, 18, ""},
        {0xFC, 8, ""}, {0xFE, 9, ""}, {0xFF, 9, ""},
    };
    for (const Case& c : cases) {
        DiskImage image = image_format(FORMAT_1440K);
        image_boot_byte(image, 21, c.media);
        image_boot_word(image, 24, c.sectors_per_track);
        ASSERT_EQ(read_with(image), -1);
        EXPECT_EQ(description_line(), c.line) << std::hex << int(c.media) << " " << std::dec << c.sectors_per_track;
    }
}

// A blanked boot sector on each new format: the row of its FAT position, FAT 1's media byte
// and its size, in the warning colour as every inferred report.
TEST(DisketteFormats, BlankedBootSectorIsInferredByFatPositionMediaAndSize)
{
    for (const FormatCase& c : FORMATS) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(read_with(blanked(*c.format)), -1);
        EXPECT_EQ(volume_result, 1);
        EXPECT_EQ(row_text(1), "BOOT SECTOR NOT RECOGNISED");
        EXPECT_EQ(volume.total_sectors, c.format->total_sectors);
        EXPECT_EQ(volume.sectors_per_cluster, c.format->sectors_per_cluster);
        EXPECT_EQ(volume.root_entries, c.format->root_entries);
        EXPECT_EQ(volume.sectors_per_fat, c.format->sectors_per_fat);
        EXPECT_EQ(volume.media_byte, c.format->media_byte);
        EXPECT_TRUE(screen_contains("Total Clusters " + std::to_string(c.clusters) + " "));
        EXPECT_TRUE(screen_contains("No. of Heads " + std::to_string(c.format->heads)));
        EXPECT_EQ(description_line(), c.description);
        EXPECT_EQ(attr_at(17, 0), attr_warning);
    }
}

// An answer that fits no row of the image's size is "Disk Size Not Recognised", never a
// geometry that another format has: the program ends, status 1, and nothing is written.
TEST(DisketteFormats, InferenceThatFitsNoRowOfTheImageSizeIsNotRecognised)
{
    struct Case {
        const char* what;
        DiskImage image;
    };
    DiskImage four_sector_clusters = blanked(FORMAT_1440K_FOUR_SECTOR_CLUSTERS);  // FAT 2 where 720 KB's and DMF's are
    DiskImage cut_1440 = blanked(FORMAT_1440K);  // imaged in part: 1.44 MB and 2.88 MB share the FAT position
    cut_1440.bytes.resize(2000 * 512);
    DiskImage padded_720 = blanked(FORMAT_720K);  // longer than any row of its FAT position
    padded_720.bytes.resize(1600 * 512, 0);
    Case cases[] = {
        {"1.44 MB with 4 sectors a cluster", four_sector_clusters},
        {"1.44 MB imaged in part", cut_1440},
        {"720 KB with sectors after its end", padded_720},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_with(c.image), 1) << c.what;
        EXPECT_TRUE(screen_contains("Disk Size Not Recognised. Press any key to exit")) << c.what;
        EXPECT_EQ(machine_drive_bytes(), c.image.bytes) << c.what;
    }
}

// An image shorter than the row's total is taken when no other row has its FAT position:
// the 1.2 MB diskette imaged in part opens, and reads past its end fail as before.
TEST(DisketteFormats, PartialImageOfAFormatAloneAtItsFatPositionIsTaken)
{
    DiskImage cut = blanked(FORMAT_1200K);
    cut.bytes.resize(1000 * 512);
    ASSERT_EQ(read_with(cut), -1);
    EXPECT_EQ(volume_result, 1);
    EXPECT_EQ(volume.total_sectors, 2400u);
    uint8_t buf[512];
    EXPECT_EQ(abs_read(0, 1, 1500, buf), ERR_SECTOR_NOT_FOUND);
}

// Diskettes that mformat made in each format, filled by mcopy: undelete and the length
// correction write where the diskette's own geometry says, so fsck.fat finds nothing wrong
// and mtype gives the undeleted file back.
struct RealDiskettes : ::testing::TestWithParam<const char*> {
    TempDir dir;
    std::string img = dir.file("d.img");
    std::string missing;
    bool tools() { return have_tools({"mformat", "mcopy", "mdel", "mtype", "fsck.fat"}, &missing); }
    bool make()
    {
        std::string q = "'" + img + "'";
        std::string script = std::string("set -e; export MTOOLS_NO_VFAT=1 MTOOLS_SKIP_CHECK=1; cd '") + dir.path +
                             "'; mformat -C -i d.img -f " + GetParam() + " ::;" +
                             " head -c 1500 /dev/urandom >a; head -c 3000 /dev/urandom >u;" +
                             " mcopy -i d.img a ::A.BIN; mcopy -i d.img u ::U.BIN; mdel -i d.img ::U.BIN";
        return std::system(script.c_str()) == 0;
    }
    bool fsck_clean() { return std::system(("fsck.fat -n '" + img + "' >/dev/null 2>&1").c_str()) == 0; }
};

TEST_P(RealDiskettes, UndeleteAndLengthCorrectionLeaveTheDisketteWhole)
{
    if (!tools()) GTEST_SKIP() << "install " << missing << " (packages mtools, dosfstools)";
    ASSERT_TRUE(make());
    ASSERT_TRUE(fsck_clean());
    FileGeometry g = geometry_of(img);
    int slot = root_slot(img, g, "\xE5       BIN");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(run_on_image_file(img, "a<Enter>x" + keys_selecting_root_slot(slot) + "<Right><Right><Right><Right><Enter>yU"), 3);
    EXPECT_TRUE(screen_contains("File U.BIN Undeleted. Press any Key"));
    EXPECT_FALSE(screen_contains("BOOT SECTOR NOT RECOGNISED"));
    EXPECT_TRUE(fsck_clean());
    EXPECT_EQ(command_output("cd '" + dir.path + "' && MTOOLS_SKIP_CHECK=1 mtype -i d.img ::U.BIN | cmp - u && echo same"),
              "same\n");

    // A.BIN's length cut to 1 byte: more than a cluster short of its chain only where the
    // cluster is smaller than 1,500 bytes; otherwise the report finds it intact.
    int a = root_slot(img, g, "A       BIN");
    ASSERT_GE(a, 0);
    std::vector<uint8_t> bytes = read_file_bytes(img);
    size_t entry = static_cast<size_t>(g.root_sector) * 512 + 32u * a;
    bytes[entry + 28] = 1;
    bytes[entry + 29] = bytes[entry + 30] = bytes[entry + 31] = 0;
    write_file_bytes(img, bytes);
    EXPECT_EQ(run_on_image_file(img, "a<Enter>x" + keys_selecting_root_slot(a) + "<Right><Enter>y"), 3);
    if (g.cluster_bytes < 1500) {
        EXPECT_TRUE(screen_contains("Correct File Length in Directory to agree with No of Clusters (y or n)"));
        uint32_t chain_bytes = (1500 + g.cluster_bytes - 1) / g.cluster_bytes * g.cluster_bytes;
        EXPECT_TRUE(screen_contains("File length corrected to " + std::to_string(chain_bytes)));
    } else {
        EXPECT_TRUE(screen_contains("File appears intact"));
    }
    EXPECT_TRUE(fsck_clean());
}

INSTANTIATE_TEST_SUITE_P(MadeByMformat, RealDiskettes, ::testing::Values("160", "180", "320", "2880"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string("Kb") + info.param; });

}  // namespace
