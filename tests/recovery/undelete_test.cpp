// Undelete: cluster counts without wrap-around, the FAT12 OR packing, the free test over the
// run, the refusals, the first letter, the FAT copies written and the order the writes stop in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/files.h"
#include "platform/services.h"
#include "recovery/recovery.h"
#include "state/globals.h"
#include "support/machine.h"
#include "volume/fat.h"
#include "volume/volume.h"

namespace {

// FAT12 entry n of a FAT copy held in bytes, decoded independently of the program.
uint16_t fat12_at(const uint8_t* fat, uint16_t n)
{
    uint32_t o = (3u * n) / 2;
    uint16_t pair = static_cast<uint16_t>(fat[o] | (fat[o + 1] << 8));
    return (n & 1) ? static_cast<uint16_t>(pair >> 4) : static_cast<uint16_t>(pair & 0x0FFF);
}

std::vector<uint8_t> sectors_of(const std::vector<uint8_t>& bytes, uint16_t first, uint16_t count)
{
    return std::vector<uint8_t>(bytes.begin() + first * 512, bytes.begin() + (first + count) * 512);
}

// A volume with one deleted file "\xE5ELLO.TXT" at root slot 1 (slot 0 a live file on
// clusters 2-4): its clusters from start on are left free unless a case takes them.
struct DeletedFile {
    DiskImage image;
    uint16_t start;
    uint32_t size;
};

DeletedFile deleted_file(const ImageFormat& format, uint16_t start, uint32_t size, uint16_t clusters)
{
    DeletedFile d{image_format(format), start, size};
    image_add_file(d.image, image_root_sector(d.image), 0, "KEEP    TXT", std::string(3 * 512 * format.sectors_per_cluster, 'k'),
                   {2, 3, 4});
    std::vector<uint16_t> run;
    for (uint16_t i = 0; i < clusters; ++i) run.push_back(static_cast<uint16_t>(start + i));
    std::string data(size < 4096 ? size : 4096, 'd');
    if (!run.empty()) image_write_clusters(d.image, run, data.data(), data.size());
    DirEntry e{"\xE5" "ELLO   TXT"};
    e.start_cluster = start;
    e.size = size;
    image_dir_entry(d.image, image_root_sector(d.image), 1, e);
    return d;
}

void select_deleted(const DiskImage& image)
{
    machine_select_volume(image);
    std::strcpy(sel_name, "\xE5" "ELLO");
    std::strcpy(sel_ext, ".TXT");
}

class Undelete : public ::testing::Test {
protected:
    void SetUp() override { machine_fresh(); }
};

TEST_F(Undelete, ClustersNeededRoundUpWithoutWrapping)
{
    struct Case {
        uint16_t sectors_per_cluster;
        uint32_t size;
        uint32_t clusters;
    } cases[] = {
        {2, 1024, 1},        {2, 1025, 2},         {1, 0, 0},          {1, 1, 1},
        {1, 512, 1},         {1, 513, 2},          {1, 0x02000000, 65536},  // 16 bits would give 0
        {2, 0xFFFFFFFFu, 4194304},
    };
    for (const Case& k : cases) {
        volume.sectors_per_cluster = k.sectors_per_cluster;
        EXPECT_EQ(undelete_clusters_needed(k.size), k.clusters) << k.size << " bytes, " << k.sectors_per_cluster;
    }
}

TEST_F(Undelete, OrPackingKeepsTheNeighbouringNibbles)
{
    // Entry 4 = A03h owns byte 6 and the low nibble of byte 7; entry 8 = 5BCh owns bytes 12
    // and the low nibble of 13. Entries 5, 6 and 7 are 0 and become 6, 7 and FFFh.
    uint8_t fat[16] = {};
    fat[6] = 0x03;
    fat[7] = 0x0A;
    fat[12] = 0xBC;
    fat[13] = 0x05;
    fat_table = fat;
    fat_table_size = sizeof fat;
    fat_or_entry(5, 6);
    fat_or_entry(6, 7);
    fat_or_entry(7, 0xFFF);
    const uint8_t expected[] = {0x6A, 0x00, 0x07, 0xF0, 0xFF};
    EXPECT_EQ(0, std::memcmp(fat + 7, expected, sizeof expected));
    EXPECT_EQ(fat12_at(fat, 4), 0xA03);
    EXPECT_EQ(fat12_at(fat, 8), 0x5BC);
    fat_or_entry(10, 0xFFF);  // bytes 15 and 16: the entry is not wholly inside, nothing stored
    EXPECT_EQ(fat[15], 0);
    fat_table = nullptr;
    fat_table_size = 0;
}

TEST_F(Undelete, RunMustBeFreeAndInsideTheVolume)
{
    // 720 KB: 713 clusters, the highest is 714.
    DiskImage image = image_format(FORMAT_720K);
    image_set_fat(image, 20, 21);
    image_set_fat(image, 30, 0xFF7);
    image_set_fat(image, 40, 0xFFF);
    machine_select_volume(image);
    struct Case {
        uint16_t start;
        uint32_t count;
        int16_t free;
    } cases[] = {
        {5, 3, 1},   {18, 3, 0},  {28, 3, 0},  {40, 1, 0},  {0, 1, 0},  {1, 2, 0},
        {712, 3, 1}, {712, 4, 0}, {2, 4194304, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(undelete_run_free(fat_table, fat_table_size, k.start, k.count), k.free) << k.start << " + " << k.count;
}

TEST_F(Undelete, RefusalsComeInOrderAndWriteNothing)
{
    struct Case {
        const ImageFormat* format;
        const char* name;
        const char* ext;
        int16_t row;
        const char* message;
    } cases[] = {
        {&FORMAT_FIXED_4M, "NO FILE", "", 20, "File Undelete on Fixed Disk not supported in this version. Press any key"},
        {&FORMAT_FIXED_4M, "\xE5" "ELLO", ".TXT", 20, "File Undelete on Fixed Disk not supported"},
        {&FORMAT_1440K, "NO FILE", "", 20, "No File to Undelete. Press any key"},
        {&FORMAT_1440K, "KEEP", ".TXT", 20, "File KEEP.TXT has not been deleted. Press any key"},
        {&FORMAT_1440K, "\xE5" "THER", ".TXT", 23, "Cluster indicated by directory entry is not the start of a File"},
    };
    for (const Case& k : cases) {
        machine_fresh();
        DeletedFile d = deleted_file(*k.format, 10, 100, 1);
        machine_select_volume(d.image);
        std::strcpy(sel_name, k.name);
        std::strcpy(sel_ext, k.ext);
        machine_keys("<Enter>");
        EXPECT_EQ(machine_run(undelete_file), -1) << k.message;
        EXPECT_EQ(row_text(k.row).rfind(k.message, 0), 0u) << row_text(k.row);
        EXPECT_EQ(machine_drive_bytes(), d.image.bytes) << k.message;
        EXPECT_EQ(keys_remaining(), 0u);
    }
}

TEST_F(Undelete, TakenOrTooLongRunIsRefusedAndTheImageStaysIdentical)
{
    struct Case {
        const char* what;
        uint16_t start;
        uint32_t size;
        uint16_t taken;      // cluster given a value, 0 for none
        uint16_t value;
    } cases[] = {
        {"cluster in use", 10, 3 * 512, 11, 12},
        {"bad cluster", 10, 3 * 512, 12, 0xFF7},
        {"end of chain", 10, 3 * 512, 10, 0xFFF},
        {"past the highest cluster", 2846, 5 * 512, 0, 0},  // 1.44 MB: highest cluster 2848
        {"length needing 65536 clusters", 10, 0x02000000, 0, 0},
        {"no start cluster", 0, 100, 0, 0},
    };
    for (const Case& k : cases) {
        machine_fresh();
        DeletedFile d = deleted_file(FORMAT_1440K, k.start, k.size, 0);
        if (k.taken) image_set_fat(d.image, k.taken, k.value);
        select_deleted(d.image);
        machine_keys(k.start == 0 ? "n<Enter>" : "<Enter>");  // no start cluster: the lookup's FAT question first
        EXPECT_EQ(machine_run(undelete_file), -1) << k.what;
        EXPECT_TRUE(screen_contains("Insufficient Contiguous Clusters for Automatic Undelete. Press any key")) << k.what;
        EXPECT_EQ(machine_drive_bytes(), d.image.bytes) << k.what;
        EXPECT_EQ(static_cast<uint8_t>(sel_name[0]), 0xE5) << k.what;
    }
}

TEST_F(Undelete, AnythingButYesAtTheQuestionWritesNothing)
{
    for (const char* keys : {"n", "N", "<Esc>", "<F1>", "<Enter>"}) {
        machine_fresh();
        DeletedFile d = deleted_file(FORMAT_1440K, 10, 700, 2);
        select_deleted(d.image);
        machine_keys(keys);
        EXPECT_EQ(machine_run(undelete_file), -1) << keys;
        EXPECT_EQ(row_text(1), "File Length from Directory 700 Bytes = 2 Clusters");
        EXPECT_TRUE(screen_contains("File may be Undeleted. Continue (y or n) ")) << keys;
        EXPECT_EQ(machine_drive_bytes(), d.image.bytes) << keys;
        EXPECT_EQ(static_cast<uint8_t>(sel_name[0]), 0xE5) << keys;
        EXPECT_EQ(keys_remaining(), 0u) << keys;  // an extended key's scan code is taken with it
    }
}

TEST_F(Undelete, RestoresTheEntryAndLinksTheRunInBothFats)
{
    // Start cluster 5, three clusters: FAT bytes 7-11 as the OR packing gives them.
    DeletedFile d = deleted_file(FORMAT_1440K, 5, 1200, 0);
    // Entry 4 is KEEP's end of chain, FFFh: its nibble in byte 7 is F and must stay.
    select_deleted(d.image);
    machine_keys("ya<Enter>");
    EXPECT_EQ(machine_run(undelete_file), -1);

    std::vector<uint8_t> after = machine_drive_bytes();
    const uint8_t* fat1 = &after[image_fat_sector(d.image, 1) * 512];
    const uint8_t expected[] = {0x6F, 0x00, 0x07, 0xF0, 0xFF};
    EXPECT_EQ(0, std::memcmp(fat1 + 7, expected, sizeof expected));
    EXPECT_EQ(fat12_at(fat1, 4), 0xFFF);
    EXPECT_EQ(sectors_of(after, image_fat_sector(d.image, 2), 9), sectors_of(after, image_fat_sector(d.image, 1), 9));

    // Only the entry's first byte changed in the directory sector; lower-case a became A.
    DiskImage want = d.image;
    image_sector(want, image_root_sector(want))[32] = 'A';
    EXPECT_EQ(sectors_of(after, image_root_sector(d.image), 1), sectors_of(want.bytes, image_root_sector(want), 1));
    EXPECT_STREQ(sel_name, "AELLO");
    EXPECT_EQ(cur_sector, image_root_sector(d.image));
    EXPECT_EQ(screen_text(3, 0, 38), "Enter first letter for file name AELLO");
    EXPECT_TRUE(screen_contains("File AELLO.TXT Undeleted. Press any Key"));
}

TEST_F(Undelete, FirstLetterThatWouldSpoilTheEntryIsAskedAgain)
{
    // F1 (00h, then 3Bh ';'), E5h, '.', a blank and Esc are not stored; z is, as Z.
    DeletedFile d = deleted_file(FORMAT_1440K, 10, 10, 1);
    select_deleted(d.image);
    machine_keys("y<F1><xE5>.<Space><Esc>z<Enter>");
    EXPECT_EQ(machine_run(undelete_file), -1);
    EXPECT_EQ(machine_drive_bytes()[image_root_sector(d.image) * 512 + 32], 'Z');
    EXPECT_EQ(char_at(3, 33), 'Z');
    EXPECT_EQ(keys_remaining(), 0u);
}

TEST_F(Undelete, WritesFat1AndFat2OnlyWhateverTheNumberOfCopies)
{
    for (uint16_t copies : {1, 2, 3}) {
        machine_fresh();
        ImageFormat format = FORMAT_1440K;
        format.fat_count = copies;
        DeletedFile d = deleted_file(format, 10, 2 * 512, 2);
        // A later copy that differs, to see that it is left as it was.
        if (copies == 3) image_set_fat(d.image, 100, 0x123, 3);
        select_deleted(d.image);
        machine_keys("yb<Enter>");
        EXPECT_EQ(machine_run(undelete_file), -1) << copies;

        DiskImage want = d.image;
        image_set_fat(want, 10, 11, 1);
        image_set_fat(want, 11, 0xFFF, 1);
        if (copies >= 2) {
            image_set_fat(want, 10, 11, 2);
            image_set_fat(want, 11, 0xFFF, 2);
        }
        image_sector(want, image_root_sector(want))[32] = 'B';
        EXPECT_EQ(machine_drive_bytes(), want.bytes) << copies << " FAT copies";
    }
}

TEST_F(Undelete, LengthZeroRestoresTheLetterAlone)
{
    // No start cluster: the lookup asks its FAT question first (answered n, then y, which
    // runs the end-of-file finder over the directory sector and comes back to it).
    for (const char* keys : {"nyq<Enter>", "y<Enter>yq<Enter>"}) {
        machine_fresh();
        DeletedFile d = deleted_file(FORMAT_1440K, 0, 0, 0);
        select_deleted(d.image);
        machine_keys(keys);
        EXPECT_EQ(machine_run(undelete_file), -1) << keys;
        EXPECT_TRUE(screen_contains("File Length from Directory 0 Bytes = 0 Clusters")) << keys;
        DiskImage want = d.image;
        image_sector(want, image_root_sector(want))[32] = 'Q';
        EXPECT_EQ(machine_drive_bytes(), want.bytes) << keys;
        EXPECT_FALSE(screen_contains("Updating File Allocation Table")) << keys;
    }
}

TEST_F(Undelete, FailedWritesStopInOrder)
{
    struct Case {
        const char* what;
        uint16_t failing_copy;   // 0: the directory sector
        bool dir_restored, fat1_written, fat2_written;
    } cases[] = {
        {"directory sector", 0, false, false, false},
        {"FAT 1", 1, true, false, false},
        {"FAT 2", 2, true, true, false},
    };
    for (const Case& k : cases) {
        machine_fresh();
        DeletedFile d = deleted_file(FORMAT_1440K, 10, 512, 1);
        select_deleted(d.image);
        uint16_t failing = k.failing_copy ? image_fat_sector(d.image, k.failing_copy) : image_root_sector(d.image);
        drive_fail_sector(0, failing, ERR_WRITE_FAULT, true);
        machine_keys("yc<Enter>");
        EXPECT_EQ(machine_run(undelete_file), -1) << k.what;
        std::string report = "Disk write fault at sector " + std::to_string(failing) + ". Press any key";
        EXPECT_EQ(row_text(24), report) << k.what;

        std::vector<uint8_t> after = machine_drive_bytes();
        EXPECT_EQ(after[image_root_sector(d.image) * 512 + 32], k.dir_restored ? 'C' : 0xE5) << k.what;
        EXPECT_EQ(fat12_at(&after[image_fat_sector(d.image, 1) * 512], 10), k.fat1_written ? 0xFFF : 0) << k.what;
        EXPECT_EQ(fat12_at(&after[image_fat_sector(d.image, 2) * 512], 10), k.fat2_written ? 0xFFF : 0) << k.what;
        EXPECT_FALSE(screen_contains("Undeleted. Press any Key")) << k.what;
    }
}

// FAT 1 damaged where FAT 2 is whole: undelete links the run into each copy's own entries,
// so FAT 2 stays the good copy of the other file's chain.
TEST_F(Undelete, EachCopyGetsTheRunInItsOwnEntries)
{
    DeletedFile d = deleted_file(FORMAT_1440K, 10, 2 * 512, 2);
    image_set_fat(d.image, 3, 0, 1);  // KEEP.TXT's chain broken in FAT 1 only
    select_deleted(d.image);
    machine_keys("yb<Enter>");
    EXPECT_EQ(machine_run(undelete_file), -1);
    DiskImage want = d.image;
    for (uint16_t copy : {1, 2}) {
        image_set_fat(want, 10, 11, copy);
        image_set_fat(want, 11, 0xFFF, copy);
    }
    image_sector(want, image_root_sector(want))[32] = 'B';
    EXPECT_EQ(machine_drive_bytes(), want.bytes);
    EXPECT_EQ(image_get_fat(want, 3, 2), 4) << "FAT 2's good entry kept";
    EXPECT_TRUE(screen_contains("File BELLO.TXT Undeleted. Press any Key"));
}

// FAT 2 does not show the run free: the question comes before anything is written, and
// what was answered is done exactly.
TEST_F(Undelete, Fat2NotShowingTheRunFreeIsAskedAbout)
{
    struct Case {
        const char* keys;
        bool written;
    } cases[] = {{"yyb<Enter>", true}, {"n", false}, {"<Esc>", false}, {"<F1>", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.keys);
        machine_fresh();
        DeletedFile d = deleted_file(FORMAT_1440K, 10, 2 * 512, 2);
        image_set_fat(d.image, 11, 0xFF8, 2);  // the run's second cluster in use in FAT 2
        select_deleted(d.image);
        machine_keys(k.keys);
        EXPECT_EQ(machine_run(undelete_file), -1);
        EXPECT_EQ(keys_remaining(), 0u);
        EXPECT_EQ(row_text(2), "FAT 2 does not show these clusters free. Update FAT 1 only (y or n)");
        DiskImage want = d.image;
        if (k.written) {
            image_set_fat(want, 10, 11, 1);
            image_set_fat(want, 11, 0xFFF, 1);
            image_sector(want, image_root_sector(want))[32] = 'B';
            EXPECT_EQ(row_text(3), "File may be Undeleted. Continue (y or n)");
            EXPECT_TRUE(screen_contains("File BELLO.TXT Undeleted (FAT 1 only updated). Press any Key"));
            EXPECT_EQ(fat_entry(10), 11);  // fat_table holds FAT 1 as written
        } else {
            EXPECT_FALSE(screen_contains("File may be Undeleted"));
            EXPECT_EQ(static_cast<uint8_t>(sel_name[0]), 0xE5);
        }
        EXPECT_EQ(machine_drive_bytes(), want.bytes);
    }
}

// FAT 1 not showing the run free is refused, whatever FAT 2 shows.
TEST_F(Undelete, Fat1NotShowingTheRunFreeIsRefusedWhateverFat2Shows)
{
    DeletedFile d = deleted_file(FORMAT_1440K, 10, 2 * 512, 2);
    image_set_fat(d.image, 11, 0xFF8, 1);
    select_deleted(d.image);
    machine_keys("<Enter>");
    EXPECT_EQ(machine_run(undelete_file), -1);
    EXPECT_EQ(row_text(2), "Insufficient Contiguous Clusters for Automatic Undelete. Press any key");
    EXPECT_EQ(machine_drive_bytes(), d.image.bytes);
}

// The lookup's walk passes a sub-directory whose chain is broken in FAT 1 and leaves FAT 2
// in fat_table; FAT 2 lacks another file's chain. Undelete must still test and link against
// FAT 1 as it stands on the disk, so that file's chain stays in FAT 1.
TEST_F(Undelete, CopyLeftInMemoryByTheWalkIsNeverWrittenAsFat1)
{
    DiskImage image = image_format(FORMAT_1440K);
    uint16_t root = image_root_sector(image);
    image_add_directory(image, root, 0, "SUB        ", {20, 21}, 0);
    image_set_fat(image, 20, 0, 1);                                           // SUB broken in FAT 1
    image_add_file(image, root, 1, "OTHER   TXT", std::string(1024, 'o'), {30, 31});
    image_set_fat(image, 30, 0, 2);                                           // OTHER only in FAT 1
    image_set_fat(image, 31, 0, 2);
    DirEntry e{"\xE5" "ELLO   TXT"};
    e.start_cluster = 40;
    e.size = 1000;
    image_dir_entry(image, root, 2, e);
    select_deleted(image);
    machine_keys("yh<Enter>");
    EXPECT_EQ(machine_run(undelete_file), -1);

    DiskImage want = image;
    for (uint16_t copy : {1, 2}) {
        image_set_fat(want, 40, 41, copy);
        image_set_fat(want, 41, 0xFFF, copy);
    }
    image_sector(want, root)[64] = 'H';
    EXPECT_EQ(machine_drive_bytes(), want.bytes);
    DiskImage after = image;
    after.bytes = machine_drive_bytes();
    EXPECT_EQ(image_get_fat(after, 30, 1), 31) << "OTHER.TXT's chain kept in FAT 1";
    EXPECT_EQ(image_get_fat(after, 20, 2), 21) << "SUB's chain kept in FAT 2";
    EXPECT_TRUE(screen_contains("File HELLO.TXT Undeleted. Press any Key"));
}

// Only the FAT sectors that hold the run's entries are written: one per copy, or two when
// the run's entries straddle two FAT sectors (entry 341 lies across sectors 1 and 2 of FAT 1).
TEST_F(Undelete, OnlyTheFatSectorsHoldingTheRunAreWritten)
{
    struct Case {
        uint16_t start;
        uint16_t clusters;
        uint32_t writes;  // the directory sector, then FAT sectors
    } cases[] = {{10, 2, 3}, {340, 2, 5}, {700, 1, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.start);
        machine_fresh();
        DeletedFile d = deleted_file(FORMAT_1440K, k.start, k.clusters * 512u, k.clusters);
        select_deleted(d.image);
        machine_keys("ym<Enter>");
        EXPECT_EQ(machine_run(undelete_file), -1);
        EXPECT_EQ(drive_write_calls(0), k.writes);
        DiskImage want = d.image;
        for (uint16_t copy : {1, 2}) {
            for (uint16_t i = 0; i + 1 < k.clusters; ++i) image_set_fat(want, k.start + i, k.start + i + 1, copy);
            image_set_fat(want, k.start + k.clusters - 1, 0xFFF, copy);
        }
        image_sector(want, image_root_sector(want))[32] = 'M';
        EXPECT_EQ(machine_drive_bytes(), want.bytes);
    }
}

}  // namespace
