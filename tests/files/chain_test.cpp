// The cluster chain walk: its five modes on small images, damage in one or every FAT copy,
// loops and pointers past the table, the FILE REPORT screen and both repairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

#include "files/files.h"
#include "platform/progress.h"
#include "platform/services.h"
#include "state/globals.h"
#include "support/machine.h"
#include "support/search_tools.h"
#include "volume/fat.h"
#include "volume/owner_map.h"
#include "volume/volume.h"

namespace {

static uint32_t walk_result;
static int16_t walk_mode;

struct Chain : ::testing::Test {
    DiskImage image = image_format(FORMAT_1440K);
    uint16_t dir_sector = 0;
    void SetUp() override { machine_fresh(); }

    // The file's entry in root slot 3, selected and loaded as the lookup leaves it: the
    // directory sector in sector_buf and cur_sector, entry_ptr on the entry.
    void select_file(uint16_t start_cluster, uint32_t size, const char* name11 = "REPORT  TXT",
                     uint8_t attributes = 0x20)
    {
        DirEntry e;
        e.name11 = name11;
        e.attributes = attributes;
        e.start_cluster = start_cluster;
        e.size = size;
        image_root_entry(image, 3, e);
        machine_select_volume(image);
        dir_sector = image_root_sector(image);
        abs_read(0, 1, dir_sector, sector_buf);
        cur_sector = buffered_sector = dir_sector;
        entry_ptr = sector_buf + 3 * 32;
        file_size = size;
        std::memcpy(sel_name, name11, 6);
        sel_name[6] = 0;
        std::strcpy(sel_ext, ".TXT");
    }
    // A volume label in each free root slot before the file's slot 3, so that no end mark
    // stands before it.
    void labels_before_slot_3()
    {
        for (uint16_t slot = 0; slot < 3; ++slot)
            if (image.bytes[image_root_sector(image) * 512 + 32 * slot] == 0)
                image_root_entry(image, slot, {"MYDISK     ", 0x08, 0x6000, 0x5A21, 0, 0});
    }
    // Runs trace_chain(mode) under the test machine; the program status, -1 when it returned.
    int walk(int16_t mode, const char* keys = "")
    {
        walk_mode = mode;
        machine_keys(keys);
        return machine_run([] { walk_result = trace_chain(walk_mode); });
    }
    DiskImage on_disk() const
    {
        DiskImage now = image;
        now.bytes = machine_drive_bytes();
        return now;
    }
};

TEST_F(Chain, StartOnlyModesTakeTheStartClusterAndWalkNothing)
{
    for (int16_t mode : {MODE_UNDELETE, MODE_FILE_START}) {
        image_chain(image, {7, 8});
        select_file(7, 1000);
        uint32_t reads = drive_read_calls(0);
        EXPECT_EQ(walk(mode), -1);
        EXPECT_EQ(walk_result, 1u);
        EXPECT_EQ(cluster, 7);
        EXPECT_EQ(chain_length, 0);
        EXPECT_EQ(cur_sector, dir_sector);
        EXPECT_EQ(drive_read_calls(0), reads);

        select_file(0, 1000);
        EXPECT_EQ(walk(mode), -1);
        EXPECT_EQ(walk_result, 0u);
        EXPECT_EQ(cluster, 0);
    }
}

TEST_F(Chain, WithoutAStartClusterNothingIsWalked)
{
    for (int16_t mode : {MODE_FILE_END, MODE_FILE_REPORT, MODE_DISK_REPORT}) {
        select_file(0, 300);
        chain_cluster = 77;
        EXPECT_EQ(walk(mode), -1);
        EXPECT_EQ(walk_result, 0u);
        EXPECT_EQ(chain_length, 0);
        EXPECT_EQ(chain_cluster, 77);
        EXPECT_EQ(cur_sector, dir_sector);
        EXPECT_EQ(buffered_sector, dir_sector);
        EXPECT_EQ(row_text(1), "");
    }
}

// A silent walk (mode 0) over chains of each shape: what it counts, where it ends, which
// FAT copy it leaves in memory.
TEST_F(Chain, SilentWalkOverEachShapeOfChain)
{
    struct Entry {
        uint16_t n, value, copy;  // copy 0: every FAT copy
    };
    struct Case {
        const char* what;
        const ImageFormat* format;
        std::vector<uint16_t> chain;  // linked in every copy, then the entries below
        std::vector<Entry> entries;
        uint32_t result;
        uint16_t length, last;
        uint16_t copy_left;  // the FAT copy left in fat_table
    } cases[] = {
        {"fragmented", &FORMAT_1440K, {5, 6, 7, 12, 13}, {}, 80, 5, 13, 1},
        {"one cluster", &FORMAT_1440K, {2}, {}, 16, 1, 2, 1},
        {"two sectors a cluster", &FORMAT_720K, {3, 4, 9}, {}, 96, 3, 9, 1},
        {"ends at a bad mark, counted", &FORMAT_1440K, {5}, {{5, 0xFF7, 0}}, 32, 2, 0xFF7, 1},
        {"FAT16 ends at FFF8h", &FORMAT_FIXED_4M, {5, 6}, {{6, 0xFFF8, 0}}, 32, 2, 6, 1},
        {"broken in FAT 1, whole in FAT 2", &FORMAT_1440K, {5, 6, 7, 8}, {{6, 0, 1}}, 64, 4, 8, 2},
        {"broken in both", &FORMAT_1440K, {5, 6, 7}, {{6, 0, 0}}, 0, 2, 6, 2},
        {"entry 1 is damage too", &FORMAT_1440K, {5, 6, 7}, {{6, 1, 0}}, 0, 2, 6, 2},
        {"loop in FAT 1, whole in FAT 2", &FORMAT_1440K, {5, 6, 7, 9}, {{7, 5, 1}}, 64, 4, 9, 2},
        {"loop in both", &FORMAT_1440K, {5, 6, 7}, {{7, 6, 0}}, 0, 3, 7, 2},
        {"points past the table", &FORMAT_1440K, {5, 6}, {{6, 0xFF5, 0}}, 0, 3, 0xFF5, 2},
        {"FAT16 points past the table", &FORMAT_FIXED_4M, {5, 6}, {{6, 0xF000, 0}}, 0, 3, 0xF000, 2},
        // Clusters past 8 KiB of bits (the 64 MiB FAT16 volume's table is sized by its FAT).
        {"FAT16 loop in both", &FORMAT_FAT16_64M, {30000, 30001, 30002}, {{30002, 30000, 0}}, 0, 3, 30002, 2},
        {"FAT16 high chain", &FORMAT_FAT16_64M, {32000, 32001, 32690}, {}, 192, 3, 32690, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        image = image_format(*k.format);
        image_chain(image, k.chain);
        for (const Entry& e : k.entries) image_set_fat(image, e.n, e.value, e.copy);
        uint16_t start = k.chain.front();
        select_file(start, 1000);
        EXPECT_EQ(walk(MODE_FILE_END), -1);
        EXPECT_EQ(walk_result, k.result);
        EXPECT_EQ(chain_length, k.length);
        EXPECT_EQ(chain_cluster, k.last);
        EXPECT_EQ(cluster, start);
        EXPECT_EQ(cur_sector, cluster_to_sector(start));
        EXPECT_NE(buffered_sector, cur_sector);
        EXPECT_EQ(row_text(1), "");  // silent
        const uint8_t* copy = &image.bytes[static_cast<size_t>(image_fat_sector(image, k.copy_left)) * 512];
        EXPECT_EQ(std::memcmp(fat_table, copy, fat_table_size), 0);
    }
}

TEST_F(Chain, BothCopiesBrokenReadFatTwoOnce)
{
    image_chain(image, {5, 6, 7});
    image_set_fat(image, 6, 0);
    select_file(5, 1500);
    uint32_t reads = drive_read_calls(0);
    EXPECT_EQ(walk(MODE_FILE_END), -1);
    EXPECT_EQ(walk_result, 0u);
    EXPECT_EQ(drive_read_calls(0), reads + 1);
    EXPECT_EQ(cur_sector, cluster_to_sector(5));
    EXPECT_EQ(chain_cluster, 6);  // the cluster whose entry is damaged
}

TEST_F(Chain, DiskReportWalkMarksEveryEntryItPasses)
{
    image_chain(image, {5, 6, 9});
    select_file(5, 1500);
    EXPECT_EQ(walk(MODE_DISK_REPORT), -1);
    EXPECT_EQ(walk_result, 48u);
    for (uint16_t c : {5, 6, 9}) EXPECT_EQ(fat_entry(c), 0xFFF) << c;
    EXPECT_EQ(cur_sector, cluster_to_sector(5));
    // Nothing of the marks reaches the disk.
    EXPECT_EQ(image_get_fat(on_disk(), 5, 1), 6);
}

TEST_F(Chain, DiskReportWalkStopsAtDamageWithoutSwitching)
{
    image_chain(image, {5, 6, 7, 8});
    image_set_fat(image, 6, 0, 1);  // FAT 2 is whole, but this walk never switches
    select_file(5, 1500);
    uint32_t reads = drive_read_calls(0);
    EXPECT_EQ(walk(MODE_DISK_REPORT), -1);
    EXPECT_EQ(walk_result, 0u);
    EXPECT_EQ(drive_read_calls(0), reads);
    EXPECT_EQ(fat_entry(5), 0xFFF);
    EXPECT_EQ(fat_entry(6), 0xFFF);  // the damaged entry is marked too
    EXPECT_EQ(fat_entry(7), 8);      // the rest of the chain stays unmarked
    EXPECT_EQ(cur_sector, dir_sector);
}

TEST_F(Chain, DiskReportWalkEndsAtALoopAndAtAnotherFilesMarks)
{
    image_chain(image, {5, 6, 7});
    image_set_fat(image, 7, 5);  // back to the start: a loop in every copy
    select_file(5, 1500);
    EXPECT_EQ(walk(MODE_DISK_REPORT), -1);
    EXPECT_EQ(walk_result, 48u);
    EXPECT_EQ(chain_length, 3);

    // A second file cross-linked into the first file's marked clusters stops there.
    image = image_format(FORMAT_1440K);
    image_chain(image, {10, 11, 12});
    select_file(20, 0);
    set_fat_entry(20, 11);
    set_fat_entry(11, 0xFFF);  // as a first walk over 10, 11, 12 left it
    EXPECT_EQ(walk(MODE_DISK_REPORT), -1);
    EXPECT_EQ(chain_length, 2);
}

// The report screen of a fragmented file, row by row.
TEST_F(Chain, ReportListsRunsOfConsecutiveClusters)
{
    image_chain(image, {5, 6, 7, 12, 13});
    select_file(5, 2560);
    EXPECT_EQ(walk(MODE_FILE_REPORT), -1);
    EXPECT_EQ(walk_result, 80u);
    const char* rows[] = {
        "",
        "Start Cluster for File REPORT.TXT is 5 @ Logical Sector No 36",
        "Start Cluster HEX 0005 On FAT Page 1 Row HEX 0000 Col HEX 07+\u00bd",
        "Clusters Used are",
        "Cluster 5 @ L. Sector No 36 To Cluster 7 @ L.Sector No 38",
        "Cluster 12 @ L. Sector No 43 To Cluster 13 @ L.Sector No 44",
        "Total Clusters 5 = 2560 Bytes",
        "File length from Directory = 2560 Bytes",
        "Spare Bytes in Last Cluster 0",
        "File appears intact",
        "",
    };
    for (int16_t r = 0; r < 11; ++r) EXPECT_EQ(row_text(r), rows[r]) << "row " << r;
    EXPECT_EQ(cur_sector, 36);
    EXPECT_NE(buffered_sector, 36);
}

TEST_F(Chain, ReportHeadingPlacesTheStartEntryInTheFat)
{
    struct Case {
        const ImageFormat* format;
        uint16_t start;
        const char* heading;
    } cases[] = {
        {&FORMAT_1440K, 2, "Start Cluster HEX 0002 On FAT Page 1 Row HEX 0000 Col HEX 03"},
        {&FORMAT_1440K, 3, "Start Cluster HEX 0003 On FAT Page 1 Row HEX 0000 Col HEX 04+\u00bd"},
        {&FORMAT_1440K, 341, "Start Cluster HEX 0155 On FAT Page 1 Row HEX 01E0 Col HEX 1F+\u00bd"},
        {&FORMAT_1440K, 400, "Start Cluster HEX 0190 On FAT Page 2 Row HEX 0040 Col HEX 18"},
        {&FORMAT_FIXED_4M, 301, "Start Cluster HEX 012D On FAT Page 2 Row HEX 0040 Col HEX 1A"},
    };
    for (const Case& k : cases) {
        image = image_format(*k.format);
        image_chain(image, {k.start});
        select_file(k.start, static_cast<uint32_t>(image.sectors_per_cluster) * 512);
        EXPECT_EQ(walk(MODE_FILE_REPORT), -1);
        EXPECT_EQ(row_text(2), k.heading);
    }
    // The one-cluster file in cluster 2: a single run from sector 33 to sector 33.
    image = image_format(FORMAT_1440K);
    image_chain(image, {2});
    select_file(2, 512);
    EXPECT_EQ(walk(MODE_FILE_REPORT), -1);
    EXPECT_EQ(row_text(4), "Cluster 2 @ L. Sector No 33 To Cluster 2 @ L.Sector No 33");
    EXPECT_EQ(row_text(5), "Total Clusters 1 = 512 Bytes");
}

TEST_F(Chain, ReportSummaryComparesTheChainWithTheDirectoryLength)
{
    struct Case {
        uint32_t length;
        uint16_t clusters;
        const char* keys;
        const char* verdict;
        bool alert;  // the verdict in attr_alert
        const char* question;       // null: none asked
    } cases[] = {
        {512, 1, "", "File appears intact", false, nullptr},
        {1000, 2, "", "File appears intact", false, nullptr},
        {700, 1, "", "Premature End of Cluster Chain File Truncated", true, nullptr},
        {0, 1, "n", "Clusters Not Correct File Corrupted", true,
         "Correct File Length in Directory to agree with No of Clusters (y or n)"},
        {100, 3, "n", "Clusters Not Correct File Corrupted", true,
         "Correct File Length in Directory to agree with No of Clusters (y or n)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.length);
        image = image_format(FORMAT_1440K);
        std::vector<uint16_t> chain;
        for (uint16_t i = 0; i < k.clusters; ++i) chain.push_back(static_cast<uint16_t>(10 + i));
        image_chain(image, chain);
        select_file(10, k.length);
        EXPECT_EQ(walk(MODE_FILE_REPORT, k.keys), -1);
        EXPECT_EQ(keys_remaining(), 0u);
        int16_t verdict_row = 7;
        if (std::strcmp(k.verdict, "File appears intact") == 0) ++verdict_row;  // after the spare bytes
        EXPECT_EQ(row_text(verdict_row), k.verdict);
        EXPECT_EQ(attr_at(verdict_row, 0) == attr_alert, k.alert);
        EXPECT_EQ(row_text(static_cast<int16_t>(verdict_row + 1)), k.question ? k.question : "");
        EXPECT_EQ(drive_write_calls(0), 0u);
        EXPECT_EQ(file_size, k.length);
    }
}

// A chain that shares clusters with other files names them, with their paths, after the
// lengths; a chain that shares none says nothing of it.
TEST_F(Chain, ReportNamesTheFilesAChainIsCrossLinkedWith)
{
    image_chain(image, {10, 11, 12});
    image_root_entry(image, 0, {"OTHER   TXT", 0x20, 0x6000, 0x5A21, 20, 1024});
    image_set_fat(image, 20, 11);  // OTHER.TXT runs on into cluster 11
    uint32_t sub = image_add_directory(image, image_root_sector(image), 1, "SUB        ", {30}, 0);
    image_dir_entry(image, sub, 2, {"THIRD   TXT", 0x20, 0x6000, 0x5A21, 40, 1024});
    image_set_fat(image, 40, 12);  // SUB\THIRD.TXT into cluster 12
    image_root_entry(image, 2, {"MYDISK     ", 0x08, 0x6000, 0x5A21, 0, 0});  // no end mark before slot 3
    select_file(10, 1536);
    EXPECT_EQ(walk(MODE_FILE_REPORT), -1);
    EXPECT_EQ(row_text(6), "File length from Directory = 1536 Bytes");
    EXPECT_EQ(row_text(7), "File cross-linked with OTHER.TXT, SUB\\THIRD.TXT");
    EXPECT_EQ(attr_at(7, 0), attr_alert);
    EXPECT_EQ(row_text(9), "File appears intact");
    EXPECT_EQ(drive_write_calls(0), 0u);

    // Esc typed while the owner map was built: the line says the cross-links were not
    // looked for, and the report goes on.
    owner_map_forget();
    progress_test_escape("Clusters mapped");
    select_file(10, 1536);
    EXPECT_EQ(walk(MODE_FILE_REPORT), -1);
    progress_test_escape(nullptr);
    EXPECT_EQ(row_text(7), "Cross-links not looked for: the volume map was stopped");
    EXPECT_EQ(attr_at(7, 0), attr_alert);
    EXPECT_EQ(row_text(9), "File appears intact");

    image = image_format(FORMAT_1440K);
    image_chain(image, {10, 11});
    select_file(10, 1024);
    EXPECT_EQ(walk(MODE_FILE_REPORT), -1);
    EXPECT_EQ(row_text(7), "Spare Bytes in Last Cluster 0");
}

TEST_F(Chain, CorrectingTheLengthWritesItIntoTheDirectorySector)
{
    image_chain(image, {10, 11, 12});
    select_file(10, 100);
    EXPECT_EQ(walk(MODE_FILE_REPORT, "y"), -1);
    EXPECT_EQ(row_text(9), "File length corrected to 1536");
    EXPECT_EQ(file_size, 1536u);
    const uint8_t expect[4] = {0x00, 0x06, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(sector_buf + 3 * 32 + 28, expect, 4), 0);
    EXPECT_EQ(cur_sector, cluster_to_sector(10));
}

// The owner map reads no file length: correcting one in an 8.3 entry of a directory sector
// read and not edited leaves the map as it is, and the next use reads nothing to build it
// again. Any other write (the sector edited besides, a long-name slot, FAT 1 copied over)
// makes the next use build it from the disk.
TEST_F(Chain, TheOwnerMapIsKeptAcrossALengthCorrectionAlone)
{
    struct Case {
        const char* what;
        bool edited;      // a byte of the buffer changed besides the length
        uint8_t attribute;
        bool kept;
    };
    const Case cases[] = {
        {"the length alone", false, 0x20, true},
        {"a sector edited besides", true, 0x20, false},
        {"a long-name slot", false, 0x0F, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        image = image_format(FORMAT_1440K);
        image_chain(image, {10, 11, 12});
        image_root_entry(image, 0, {"OTHER   TXT", 0x20, 0x6000, 0x5A21, 20, 1024});
        image_set_fat(image, 20, 11);  // cross-linked into cluster 11
        labels_before_slot_3();
        select_file(10, 100, "REPORT  TXT", c.attribute);
        read_sector(dir_sector, sector_buf);  // noted as read, as the lookup reads it
        if (c.edited) sector_buf[5 * 32 + 1] ^= 0x01;
        ASSERT_TRUE(owner_map_ready());
        std::vector<uint32_t> words = owner_map.cluster_words;
        size_t owners = owner_map.owners.size();
        EXPECT_EQ(walk(MODE_FILE_REPORT, "y"), -1);
        EXPECT_TRUE(screen_contains("File length corrected to 1536"));
        EXPECT_EQ(drive_write_calls(0), 1u);
        uint32_t reads = drive_read_calls(0);
        ASSERT_TRUE(owner_map_ready());
        EXPECT_EQ(drive_read_calls(0) == reads, c.kept);
        // Kept or built again, the map is the one a build from the disk gives now.
        EXPECT_EQ(owner_map.cluster_words, words);
        EXPECT_EQ(owner_map.owners.size(), owners);
        EXPECT_EQ(cluster_kind(11), c.attribute == 0x20 ? CLUSTER_SHARED : CLUSTER_OWNED);
        owner_map_forget();
        ASSERT_TRUE(owner_map_ready());
        EXPECT_EQ(owner_map.cluster_words, words);
    }

    // FAT 1 copied over from FAT 2: built again, and it shows the copied chain.
    image = image_format(FORMAT_1440K);
    image_chain(image, {5, 6, 7});
    image_set_fat(image, 6, 0, 1);
    labels_before_slot_3();
    select_file(5, 1500);
    read_sector(dir_sector, sector_buf);
    ASSERT_TRUE(owner_map_ready());
    EXPECT_EQ(cluster_kind(7), CLUSTER_LOST);
    EXPECT_EQ(walk(MODE_FILE_REPORT, "y"), -1);
    EXPECT_EQ(drive_write_calls(0), 1u);
    uint32_t reads = drive_read_calls(0);
    ASSERT_TRUE(owner_map_ready());
    EXPECT_GT(drive_read_calls(0), reads);
    EXPECT_EQ(cluster_kind(7), CLUSTER_OWNED);
}

TEST_F(Chain, ReportSwitchesToFatTwoAndOffersTheCopy)
{
    image_chain(image, {5, 6, 7});
    image_set_fat(image, 6, 0, 1);
    for (const char* answer : {"n", "<Up>", "y"}) {  // an extended key is taken whole, and is no yes
        SCOPED_TRACE(answer);
        select_file(5, 1500);
        EXPECT_EQ(walk(MODE_FILE_REPORT, answer), -1);
        EXPECT_EQ(keys_remaining(), 0u);
        EXPECT_EQ(walk_result, 48u);
        EXPECT_EQ(row_text(5), "File Allocation Table 1 Corrupted at 0012 Using FAT 2");
        EXPECT_EQ(attr_at(5, 0), attr_warning);
        EXPECT_EQ(row_text(6), "To Cluster 7 @ L.Sector No 38");
        EXPECT_EQ(row_text(10), "File appears intact");
        EXPECT_EQ(row_text(11), "File Allocation Table 1 Corrupted. File Allocation Table 2 Appears OK");
        EXPECT_EQ(attr_at(11, 0), attr_warning);
        EXPECT_EQ(row_text(12), "Copy File Allocation Table 2 to File Allocation Table 1 (y or n)");
        EXPECT_EQ(fat_entry(6), 7);  // FAT 2 stays in memory
        DiskImage now = on_disk();
        bool copied = std::memcmp(&now.bytes[image_fat_sector(now, 1) * 512], &now.bytes[image_fat_sector(now, 2) * 512],
                                  9 * 512) == 0;
        EXPECT_EQ(copied, *answer == 'y');
        EXPECT_EQ(drive_write_calls(0), *answer == 'y' ? 1u : 0u);
    }
}

TEST_F(Chain, FixedDiskIsReportedButNeverWritten)
{
    image = image_format(FORMAT_FIXED_4M);
    image_chain(image, {5, 6, 7});
    image_set_fat(image, 6, 0, 1);
    select_file(5, 3 * 512);
    EXPECT_EQ(walk(MODE_FILE_REPORT), -1);  // no key is asked for
    EXPECT_TRUE(screen_contains("File Allocation Table 1 Corrupted at 000C Using FAT 2"));
    EXPECT_TRUE(screen_contains("File Allocation Table 1 Corrupted. File Allocation Table 2 Appears OK"));
    EXPECT_FALSE(screen_contains("(y or n)"));

    image = image_format(FORMAT_FIXED_4M);
    image_chain(image, {5, 6, 7});
    select_file(5, 10);
    EXPECT_EQ(walk(MODE_FILE_REPORT), -1);
    EXPECT_TRUE(screen_contains("Clusters Not Correct File Corrupted"));
    EXPECT_FALSE(screen_contains("(y or n)"));
    EXPECT_EQ(drive_write_calls(0), 0u);
}

TEST_F(Chain, ReportOfAChainBrokenInEveryCopy)
{
    image_chain(image, {5, 6, 7});
    image_set_fat(image, 6, 0);
    select_file(5, 1500);
    EXPECT_EQ(walk(MODE_FILE_REPORT), -1);
    EXPECT_EQ(walk_result, 0u);
    EXPECT_EQ(row_text(5), "File Allocation Table 1 Corrupted at 0012 Using FAT 2");
    EXPECT_FALSE(screen_contains("Total Clusters"));
    EXPECT_EQ(cur_sector, cluster_to_sector(5));
}

TEST_F(Chain, FailedFatTransfersEndTheReport)
{
    struct Case {
        uint16_t sector;
        bool on_write;
        uint16_t error;
    } cases[] = {{10, false, ERR_CRC}, {1, true, ERR_WRITE_PROTECTED}};
    for (const Case& k : cases) {
        image = image_format(FORMAT_1440K);
        image_chain(image, {5, 6, 7});
        image_set_fat(image, 6, 0, 1);
        select_file(5, 1500);
        drive_clear_failures();
        drive_fail_sector(0, k.sector, k.error, k.on_write);
        EXPECT_EQ(walk(MODE_FILE_REPORT, "y<Esc><Esc>"), -1);
        EXPECT_EQ(walk_result, 0u);
        EXPECT_EQ(image_get_fat(on_disk(), 6, 1), 0);
        EXPECT_TRUE(screen_contains(" at sector " + std::to_string(k.sector) + ". Press any key"));
        EXPECT_EQ(cur_sector, 0);  // where the disk error report leaves the user
    }
}

// The page prompt comes after the 22nd break of the runs and after every 23 from then on.
TEST_F(Chain, LongReportsPauseEveryScreenful)
{
    struct Case {
        uint16_t breaks, prompts;
    } cases[] = {{21, 0}, {22, 1}, {44, 1}, {45, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.breaks);
        image = image_format(FORMAT_1440K);
        std::vector<uint16_t> chain;
        for (uint16_t i = 0; i <= k.breaks; ++i) chain.push_back(static_cast<uint16_t>(2 + 2 * i));
        image_chain(image, chain);
        select_file(2, static_cast<uint32_t>(chain.size()) * 512);
        std::string keys(k.prompts, 'x');
        EXPECT_EQ(walk(MODE_FILE_REPORT, keys.c_str()), -1);
        EXPECT_EQ(keys_remaining(), 0u);
        EXPECT_EQ(chain_length, chain.size());
        if (k.prompts) {
            EXPECT_TRUE(screen_contains("Total Clusters"));
            keys.pop_back();
            EXPECT_EQ(walk(MODE_FILE_REPORT, keys.c_str()), 3);  // one key short: the run waits for it
            EXPECT_TRUE(screen_contains("Press any key to continue "));
        }
    }
}

// A diskette that mkfs.fat made and mcopy filled: a file written into the gap a deleted
// file left and beyond, so its chain has two runs.
struct RealDiskette : Chain {
    TempDir dir;
    std::string img = dir.file("d.img");
    std::string missing;  // the tool not found

    bool tools() { return have_tools({"mkfs.fat", "mcopy", "mdel", "istat", "fls", "fsck.fat"}, &missing); }
    bool make()
    {
        std::string d = dir.path;
        std::string cmd = "cd '" + d + "' && mkfs.fat -C d.img 1440 >/dev/null && "
                          "head -c 3000 /dev/urandom >a && head -c 1500 /dev/urandom >b && "
                          "head -c 2000 /dev/urandom >c && head -c 9000 /dev/urandom >big && "
                          "mcopy -i d.img a ::A.BIN && mcopy -i d.img b ::B.BIN && mcopy -i d.img c ::C.BIN && "
                          "mdel -i d.img ::B.BIN && mcopy -i d.img big ::BIG.BIN";
        if (std::system(cmd.c_str()) != 0) return false;
        image = image_from_file(img);
        return image.bytes.size() == 2880u * 512;
    }
    // Selects the root entry named name11 as the lookup would leave it.
    bool select_root_entry(const char* name11)
    {
        machine_select_volume(image);
        dir_sector = image_root_sector(image);
        abs_read(0, 1, dir_sector, sector_buf);
        cur_sector = buffered_sector = dir_sector;
        for (int slot = 0; slot < 16; ++slot) {
            if (std::memcmp(sector_buf + 32 * slot, name11, 11) != 0) continue;
            entry_ptr = sector_buf + 32 * slot;
            file_size = static_cast<uint32_t>(entry_ptr[28] | entry_ptr[29] << 8 | entry_ptr[30] << 16 | entry_ptr[31] << 24);
            std::strcpy(sel_name, "BIG");
            std::strcpy(sel_ext, ".BIN");
            return true;
        }
        return false;
    }
};

TEST_F(RealDiskette, ReportedRunsAreTheSectorsTheSleuthKitGives)
{
    if (!tools()) GTEST_SKIP() << "install " << missing << " (packages dosfstools, mtools, sleuthkit)";
    ASSERT_TRUE(make());
    ASSERT_TRUE(select_root_entry("BIG     BIN"));
    EXPECT_EQ(walk(MODE_FILE_REPORT), -1);
    EXPECT_TRUE(screen_contains("File appears intact"));

    std::string screen;
    for (int16_t r = 4; r < 19; ++r) screen += row_text(r) + " ";
    std::regex run_pattern("Cluster \\d+ @ L\\. Sector No (\\d+) To Cluster \\d+ @ L\\.Sector No (\\d+)");
    std::vector<unsigned> ours;
    for (std::sregex_iterator m(screen.begin(), screen.end(), run_pattern), e; m != e; ++m)
        for (unsigned s = std::stoul((*m)[1]); s <= std::stoul((*m)[2]); ++s) ours.push_back(s);

    std::string inode = command_output("fls '" + img + "' | sed -n 's/^r\\/r \\([0-9]*\\):\\tBIG.BIN$/\\1/p'");
    std::string stat = command_output("istat '" + img + "' " + inode);
    std::istringstream sectors(stat.substr(stat.find("Sectors:") + 8));
    std::vector<unsigned> theirs;
    for (unsigned s; sectors >> s;) theirs.push_back(s);
    EXPECT_GT(theirs.size(), 0u);
    EXPECT_EQ(ours, theirs);
    EXPECT_GE(std::count(screen.begin(), screen.end(), '@'), 4);  // at least two runs: fragmented
}

TEST_F(RealDiskette, CopyingFatTwoOverABrokenFatOneSatisfiesFsck)
{
    if (!tools()) GTEST_SKIP() << "install " << missing << " (packages dosfstools, mtools, sleuthkit)";
    ASSERT_TRUE(make());
    // Free the entry of BIG.BIN's second cluster in FAT 1 only.
    ASSERT_TRUE(select_root_entry("BIG     BIN"));
    uint16_t second = image_get_fat(image, static_cast<uint16_t>(entry_ptr[26] | entry_ptr[27] << 8), 1);
    image_set_fat(image, second, 0, 1);
    write_file_bytes(img, image.bytes);
    EXPECT_NE(std::system(("fsck.fat -n '" + img + "' >/dev/null 2>&1").c_str()), 0);

    ASSERT_TRUE(select_root_entry("BIG     BIN"));
    EXPECT_EQ(walk(MODE_FILE_REPORT, "y"), -1);
    EXPECT_TRUE(screen_contains("Copy File Allocation Table 2 to File Allocation Table 1 (y or n)"));
    write_file_bytes(img, machine_drive_bytes());
    EXPECT_EQ(std::system(("fsck.fat -n '" + img + "' >/dev/null 2>&1").c_str()), 0);
}

}  // namespace
