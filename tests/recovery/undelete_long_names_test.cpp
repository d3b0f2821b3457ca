// Undelete with long names: the first letter the deleted slots' checksum gives is offered and
// Enter takes it (another letter still wins, and then the 8.3 entry alone comes back, as the
// screen says); the slots get their sequence numbers back, 40h on the farthest, also when the
// first of them lie in the sector before the entry's, each of the two writes checked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/long_names.h"
#include "recovery/recovery.h"
#include "state/globals.h"
#include "support/machine.h"
#include "volume/volume.h"

namespace {

std::u16string utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

constexpr uint32_t ROOT = 19;  // 1.44 MB: root from sector 19, data from 33

// A 1.44 MB diskette whose root holds `before` live one-cluster files, then the deleted file
// "a long file name.txt" (ALONGF~1.TXT, two slots, 1500 bytes in free clusters 40-42).
// Returns the image; *entry_slot is the root slot of its 8.3 entry.
DiskImage deleted_long_named(uint16_t before, uint16_t* entry_slot)
{
    DiskImage img = image_format(FORMAT_1440K);
    for (uint16_t slot = 0; slot < before; ++slot)
        image_add_file(img, ROOT, slot, "FILE" + std::to_string(10 + slot) + "  TXT", "f",
                       {static_cast<uint16_t>(2 + slot)});
    uint16_t count = image_long_name(img, ROOT, before, utf16("a long file name.txt"), "ALONGF~1TXT");
    *entry_slot = static_cast<uint16_t>(before + count);
    std::string data(1500, 'L');
    image_write_clusters(img, {40, 41, 42}, data.data(), data.size());
    DirEntry e;
    e.name11 = "\xE5LONGF~1TXT";
    e.start_cluster = 40;
    e.size = 1500;
    image_root_entry(img, *entry_slot, e);
    for (uint16_t slot = before; slot < *entry_slot; ++slot) image_sector(img, ROOT + slot / 16)[32 * (slot % 16)] = 0xE5;
    return img;
}

const uint8_t* root_slot(const std::vector<uint8_t>& bytes, uint16_t slot)
{
    return bytes.data() + 512 * (ROOT + slot / 16) + 32 * (slot % 16);
}

int undelete(const DiskImage& img, const char* keys)
{
    machine_fresh();
    machine_select_volume(img);
    std::strcpy(sel_name, "\xE5LONGF~1");
    std::strcpy(sel_ext, ".TXT");
    machine_keys(keys);
    return machine_run(undelete_file);
}

// The long name decoded from the root sector holding slot, with the sector before it.
std::string decoded_long_name(const std::vector<uint8_t>& bytes, uint16_t slot)
{
    LongNameSector out;
    const uint8_t* sector = bytes.data() + 512 * (ROOT + slot / 16);
    lfn_decode_sector(sector, slot >= 16 ? sector - 512 : nullptr, &out);
    return out.names[slot % 16].cp437;
}

}  // namespace

TEST(UndeleteLongNames, EnterTakesTheLetterTheChecksumGivesAndTheSlotsComeBack)
{
    uint16_t entry = 0;
    DiskImage img = deleted_long_named(0, &entry);
    ASSERT_EQ(entry, 2);
    EXPECT_EQ(undelete(img, "y<Enter>"), 3);  // the script runs out at the closing key
    EXPECT_EQ(row_text(0), "File \xCF\x83LONGF~1.TXT Starts at Cluster 40");
    EXPECT_EQ(row_text(2), "Long Name a long file name.txt");
    EXPECT_EQ(row_text(3), "File may be Undeleted. Continue (y or n)");
    EXPECT_EQ(row_text(4), "Enter first letter for file name ALONGF~1");
    EXPECT_EQ(row_text(5), "Enter takes A, found from the long name a long file name.txt");
    EXPECT_EQ(row_text(6), "Long Name restored in Sector 19");
    EXPECT_EQ(row_text(7), "Updating File Allocation Table");
    EXPECT_EQ(row_text(8), "File ALONGF~1.TXT Undeleted. Press any Key");

    std::vector<uint8_t> after = machine_drive_bytes();
    EXPECT_EQ(root_slot(after, 0)[0], 0x42);  // the farthest: 2 with 40h
    EXPECT_EQ(root_slot(after, 1)[0], 0x01);
    EXPECT_EQ(root_slot(after, 2)[0], 'A');
    EXPECT_EQ(decoded_long_name(after, 2), "a long file name.txt");
    // Nothing else of the directory sector changed.
    std::vector<uint8_t> expected(img.bytes.begin() + 512 * ROOT, img.bytes.begin() + 512 * (ROOT + 1));
    expected[0] = 0x42;
    expected[32] = 0x01;
    expected[64] = 'A';
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 512 * ROOT, after.begin() + 512 * (ROOT + 1)), expected);
}

TEST(UndeleteLongNames, TypingTheSameLetterRestoresTheSlotsTooAndAnotherLetterOnlyTheEntry)
{
    struct Case {
        const char* keys;
        uint8_t first_byte;
        bool slots_back;
    } cases[] = {{"ya", 'A', true}, {"yb", 'B', false}, {"y<Down>x", 'X', false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        uint16_t entry = 0;
        DiskImage img = deleted_long_named(0, &entry);
        EXPECT_EQ(undelete(img, c.keys), 3);
        std::vector<uint8_t> after = machine_drive_bytes();
        EXPECT_EQ(root_slot(after, entry)[0], c.first_byte);
        EXPECT_EQ(root_slot(after, 0)[0], c.slots_back ? 0x42 : 0xE5);
        EXPECT_EQ(root_slot(after, 1)[0], c.slots_back ? 0x01 : 0xE5);
        EXPECT_EQ(screen_contains("The long name's slots do not fit this name: the 8.3 entry only is restored"),
                  !c.slots_back);
        EXPECT_EQ(screen_contains("Long Name restored in Sector 19"), c.slots_back);
        EXPECT_TRUE(screen_contains("Undeleted. Press any Key"));
    }
}

TEST(UndeleteLongNames, SlotsInTheSectorBeforeAreNamedInTheQuestionAndWrittenThere)
{
    uint16_t entry = 0;
    DiskImage img = deleted_long_named(15, &entry);  // slots 15 and 16, the entry at 17
    ASSERT_EQ(entry, 17);
    std::string keys = "y<Enter>";
    EXPECT_EQ(undelete(img, keys.c_str()), 3);
    EXPECT_EQ(row_text(3), "File may be Undeleted, its long name in Sectors 19 and 20. Continue (y or n)");
    EXPECT_EQ(row_text(6), "Long Name restored in Sectors 19 and 20");
    std::vector<uint8_t> after = machine_drive_bytes();
    EXPECT_EQ(root_slot(after, 15)[0], 0x42);
    EXPECT_EQ(root_slot(after, 16)[0], 0x01);
    EXPECT_EQ(root_slot(after, 17)[0], 'A');
    EXPECT_EQ(decoded_long_name(after, 17), "a long file name.txt");
    // Sector 19 changed in that one byte only.
    std::vector<uint8_t> expected(img.bytes.begin() + 512 * ROOT, img.bytes.begin() + 512 * (ROOT + 1));
    expected[32 * 15] = 0x42;
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 512 * ROOT, after.begin() + 512 * (ROOT + 1)), expected);
}

// The writes go entry sector, sector before, FAT 1, FAT 2 and stop at the first failure.
TEST(UndeleteLongNames, AFailedWriteOfEitherDirectorySectorStopsThere)
{
    struct Case {
        uint32_t failing;
        uint8_t entry_byte;  // on the disk afterwards
        uint8_t far_slot_byte;
    } cases[] = {{20, 0xE5, 0xE5}, {19, 'A', 0xE5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        uint16_t entry = 0;
        DiskImage img = deleted_long_named(15, &entry);
        machine_fresh();
        machine_select_volume(img);
        drive_fail_sector(0, c.failing, 0x0A00, true);
        std::strcpy(sel_name, "\xE5LONGF~1");
        std::strcpy(sel_ext, ".TXT");
        machine_keys("y<Enter>x");
        machine_run(undelete_file);
        drive_clear_failures();
        std::vector<uint8_t> after = machine_drive_bytes();
        EXPECT_EQ(root_slot(after, 17)[0], c.entry_byte);
        EXPECT_EQ(root_slot(after, 15)[0], c.far_slot_byte);
        // FAT 1 untouched: cluster 40 still free.
        EXPECT_EQ(std::vector<uint8_t>(after.begin() + 512, after.begin() + 512 * 19),
                  std::vector<uint8_t>(img.bytes.begin() + 512, img.bytes.begin() + 512 * 19));
    }
}

// Slots whose checksum fits no allowed first letter (here a blank) do not pair: no letter is
// offered, Enter is no letter, and the slots stay deleted.
TEST(UndeleteLongNames, NoLetterIsOfferedWhenTheSlotsDoNotFit)
{
    uint16_t entry = 0;
    DiskImage img = deleted_long_named(0, &entry);
    uint8_t blank_first = lfn_checksum(reinterpret_cast<const uint8_t*>(" LONGF~1TXT"));
    for (uint16_t slot = 0; slot < entry; ++slot) image_sector(img, ROOT)[32 * slot + 13] = blank_first;
    EXPECT_EQ(undelete(img, "y<Enter>q"), 3);
    EXPECT_FALSE(screen_contains("Long Name"));
    EXPECT_EQ(row_text(3), "Enter first letter for file name QLONGF~1");  // q echoed where the blank stood
    std::vector<uint8_t> after = machine_drive_bytes();
    EXPECT_EQ(root_slot(after, entry)[0], 'Q');
    EXPECT_EQ(root_slot(after, 0)[0], 0xE5);
}
