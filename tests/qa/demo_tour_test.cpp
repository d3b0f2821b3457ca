// The whole program on the demonstration diskette, selection by selection, through key
// scripts: what each selection shows, what it writes to the diskette, and how prompts
// take extended keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/demo_keys.h"
#include "support/machine.h"
#include "state/globals.h"

namespace {

constexpr uint16_t SECTOR = 512;
constexpr uint16_t FAT1 = 1;       // first sector of FAT 1 on the 1.44 MB diskette
constexpr uint16_t FAT2 = 10;      // first sector of FAT 2
constexpr uint16_t FAT_SECTORS = 9;
// The root directory follows the boot sector and both FATs: 1 + 2 * 9 = 19.
constexpr uint16_t ROOT = 19;

// Runs the program on a fresh demonstration diskette in A:; keys follow the drive letter
// and the key that leaves the system-area report.
int tour(const std::string& keys)
{
    // Each call mounts a new copy of the diskette, so nothing one tour writes is seen by the next.
    // To look at a tour's result, read the drive before calling tour again.
    machine_fresh();
    machine_mount(demo_disk_image());
    machine_keys(("a<Enter> " + keys).c_str());
    return machine_run_program();
}

// The range is half open: first 1 and count 9 give bytes 512 up to but not including 5120. The
// products are worked out as int, so sectors whose byte offset exceeds 65535 do not wrap.
std::vector<uint8_t> sectors(const std::vector<uint8_t>& image, uint16_t first, uint16_t count)
{
    return std::vector<uint8_t>(image.begin() + first * SECTOR, image.begin() + (first + count) * SECTOR);
}

// Two 12-bit entries share three bytes. Entry 36 starts at byte 54 and is the low 12 bits of the
// little-endian word there; entry 33 starts at byte 49, in the middle of its group, and is the
// high 12 bits.
uint16_t fat12_entry(const std::vector<uint8_t>& image, uint16_t fat_sector, uint16_t n)
{
    const uint8_t* fat = image.data() + fat_sector * SECTOR;
    uint16_t o = static_cast<uint16_t>(3 * n / 2);
    uint16_t w = static_cast<uint16_t>(fat[o] | fat[o + 1] << 8);
    return (n & 1) ? static_cast<uint16_t>(w >> 4) : static_cast<uint16_t>(w & 0xFFF);
}

// The result points into image, so it is good only as long as that vector lives and keeps its
// storage. Slots count from 0 and long name slots count too.
const uint8_t* root_entry(const std::vector<uint8_t>& image, int slot)
{
    return image.data() + ROOT * SECTOR + 32 * slot;
}

uint32_t entry_length(const uint8_t* e)
{
    // The top byte is widened before the shift, since shifting a value of 128 or more by 24 would
    // run into the sign bit of an int.
    return static_cast<uint32_t>(e[28] | e[29] << 8 | e[30] << 16 | static_cast<uint32_t>(e[31]) << 24);
}

// The offset of text in a sector of the pristine diskette, -1 when it is not there.
int offset_in_sector(uint16_t sector, const char* text)
{
    DiskImage demo = demo_disk_image();
    const uint8_t* s = image_sector(demo, sector);
    size_t n = std::strlen(text);
    // The bound keeps the comparison inside the sector, so text that runs on into the next sector
    // is not found. The match is exact, with upper and lower case distinct.
    for (size_t k = 0; k + n <= SECTOR; ++k)
        if (std::memcmp(s + k, text, n) == 0) return static_cast<int>(k);
    return -1;
}

// A row's text; row -1: some row of the screen holds the text.
struct Screen {
    int16_t row;
    const char* text;
};

// The checks do not stop at the first failure, so one run reports every row that differs.
void expect_screen(const std::vector<Screen>& rows)
{
    for (const Screen& s : rows) {
        if (s.row < 0)
            EXPECT_TRUE(screen_contains(s.text)) << s.text;
        else
            EXPECT_EQ(row_text(s.row), s.text) << "row " << s.row;
    }
}

// what is only the label that a failure message carries; keys leaves out the drive letter, which
// tour puts in front.
struct SelectionCase {
    const char* what;
    std::string keys;
    std::vector<Screen> rows;
};

// Every group of selections run end to end: each script stops where the program waits for
// its next key (status 3), and the rows show what the selection did.
TEST(DemoTour, EverySelectionGroupWorksOnTheDemonstrationDiskette)
{
    // The sector numbers follow from the layout: the root's 224 entries of 32 bytes fill 14
    // sectors from 19, so cluster 2 is sector 33 and a cluster's sector is its number plus 31.
    // Sector 75 is therefore cluster 44, and cluster 24 is sector 55. The bar stays on the
    // selection last used, which is why a script that has opened the directory moves on from 11
    // and not from 0.
    const SelectionCase cases[] = {
        {"BOOT SECTOR after another sector", "+<Enter>",
         {{0, "Logical Sector 0 Drive A in Text or Hex    + - To Change Sector"}, {1, "Selected File NO FILE                   boot sector"}}},
        {"1st FAT SECTOR", move_bar(0, 1) + "<Enter>", {{0, "Logical Sector 1 Drive A in Text or Hex    + - To Change Sector"}}},
        {"2nd FAT SECTOR", move_bar(0, 2) + "<Enter>", {{0, "Logical Sector 10 Drive A in Text or Hex    + - To Change Sector"}}},
        {"ROOT SECTOR", move_bar(0, 3) + "<Enter>",
         {{0, "Logical Sector 19 Drive A in Text or Hex    + - To Change Sector"},
          {3, "   0000 K O R V A L D D E M O 080000000000000000000000H CC1E000000000000 0000"}}},
        {"1st FILE SECTOR", move_bar(0, 4) + "<Enter>",
         {{0, "Logical Sector 33 Drive A in Text or Hex    + - To Change Sector"}, {1, "Cluster No 2 Selected File NO FILE      README.TXT cluster 1 of 7"}}},
        {"GOTO SECTOR", move_bar(0, 5) + "<Enter>75<Enter><Space>",
         {{0, "Logical Sector 75 Drive A in Hex            + - To Change Sector"}, {1, "Cluster No 44 Selected File NO FILE     BROKEN.TXT cluster 1 of 1"}}},
        {"GOTO SECTOR beyond the disk", move_bar(0, 5) + "<Enter>2880<Enter>",
         {{23, "There are only 2880 sectors on this disk so unable to read sector 2880"}, {24, "Press any key"}}},
        {"DISK DIR, the root", move_bar(0, 11) + "<Enter>",
         {{0, "DIRECTORY OF A:\\ No Entries 224 Current File NO FILE Dir Sector 19"},
          {7, "  FRAGMENTTXT      2872 10:05 17/06/95  20   24       55"},
          {9, "   RASED  TXT      1200 10:31 19/06/95  20   32       63"},
          {15, "  EMPTY   TXT         0 11:49 25/06/95  20"}}},
        {"DISK DIR, long names across the root's sectors", move_bar(0, 11) + "<Enter><Up>",
         {{16, "  LFN  3 us.txt                         0F"},
          {17, "  LFN  2  for the Walr                  0F"},
          {18, "Long Name Shopping list for the Walrus.txt"}}},
        {"DISK DIR, the deleted long name and the orphan", move_bar(0, 11) + "<Enter>+<Down><Down><Down><Down>",
         {{0, "DIRECTORY OF A:\\ No Entries 224 Current File NO FILE Dir Sector 20"},
          {2, "  LFN  1 Shopping list                  0F"},
          {3, "  SHOPPI~1TXT       847  9:13  1/07/95  20   55       86"},
          {4, "  LFN  2 e meeting.txt                  0F"},
          {6, "   INUTE~1TXT      1400  9:52  4/07/95  20   57       88"},
          {7, "  LFN  1 oyster notes                   0F   Orphan: checksum"},
          {8, "  RENAMED TXT       135 10:18  6/07/95  20   60       91"},
          {18, "Long Name Minutes of the meeting.txt"}}},
        {"FILE REPORT on the long-named file", select_root_slot(SHOPPING) + move_bar(11, 12) + "<Enter>",
         {{0, "Long Name Shopping list for the Walrus.txt"},
          {1, "Start Cluster for File SHOPPI~1.TXT is 55 @ Logical Sector No 86"}}},
        {"DISK DIR, the nested sub-directory", move_bar(0, 11) + "<Enter><Down><Down><Down><Down><Enter><Down><Down><Down><Enter>",
         {{0, "DIRECTORY OF A:\\ No Entries 16 Current File NO FILE Dir Sector 49"},
          {3, "  ..                  0  9:13  4/06/95  10   16       47"},
          {4, "  OLDNOTESTXT       129  9:26  5/06/95  20   19       50"}}},
        {"FILE REPORT on the fragmented file", select_root_slot(FRAGMENT) + move_bar(11, 12) + "<Enter>",
         {{1, "Start Cluster for File FRAGMENT.TXT is 24 @ Logical Sector No 55"},
          {4, "Cluster 24 @ L. Sector No 55 To Cluster 25 @ L.Sector No 56"},
          {5, "Cluster 27 @ L. Sector No 58 To Cluster 28 @ L.Sector No 59"},
          {6, "Cluster 30 @ L. Sector No 61 To Cluster 31 @ L.Sector No 62"},
          {7, "Total Clusters 6 = 3072 Bytes"},
          {10, "File appears intact"},
          {12, "Press any key to continue"}}},
        {"FILE REPORT on the file too long for its chain", select_root_slot(LONGLEN) + move_bar(11, 12) + "<Enter>",
         {{6, "File length from Directory = 3000 Bytes"}, {7, "Premature End of Cluster Chain File Truncated"}}},
        {"FILE START", select_root_slot(FRAGMENT) + move_bar(11, 13) + "<Enter>",
         {{0, "Logical Sector 55 Drive A in Text or Hex    + - To Change Sector"}, {1, "Cluster No 24 Selected File FRAGMENT.TXT FRAGMENT.TXT cluster 1 of 6"}}},
        {"FILE END", select_root_slot(FRAGMENT) + move_bar(11, 14) + "<Enter>",
         {{0, "Logical Sector 62 Drive A in Text or Hex    + - To Change Sector"}, {1, "Cluster No 31 Selected File FRAGMENT.TXT FRAGMENT.TXT cluster 6 of 6"}}},
        {"FILE END on the chain sound in FAT 2", select_root_slot(FAT2GOOD) + move_bar(11, 14) + "<Enter>",
         {{0, "Logical Sector 68 Drive A in Text or Hex    + - To Change Sector"}}},
        {"FILE END finding the end of the broken chain", select_root_slot(BROKEN) + move_bar(11, 14) + "<Enter>y",
         {{0, "Logical Sector 78 Drive A in Text or Hex    + - To Change Sector"},
          {20, "Sector 78 appears to be the last sector for file BROKEN.TXT"}}},
        {"FILE REPORT finding the end of the broken chain", select_root_slot(BROKEN) + move_bar(11, 12) + "<Enter>y",
         {{5, "File Allocation Table 1 Corrupted at 0087 Using FAT 2"},
          {9, "Sector 78 appears to be the last sector for file BROKEN.TXT"},
          {11, "Press any key to continue"}}},
        {"FILE UNDEL refusing the reused file", select_root_slot(REUSED) + move_bar(11, 15) + "<Enter>",
         {{0, "File \xCF\x83" "EUSED.TXT Starts at Cluster 26"},
          {2, "Insufficient Contiguous Clusters for Automatic Undelete. Press any key"}}},
        {"SEARCH TEXT, any case", move_bar(0, 5) + "<Enter>43<Enter>" + move_bar(5, 8) + "<Enter>WALRUS<Enter>",
         {{0, "Logical Sector 43 Drive A in Text or Hex    + - To Change Sector"}, {19, "WALRUS"}}},
        {"SEARCH HEX", move_bar(0, 18) + "<Enter>55aa<Enter>",
         {{0, "Logical Sector 0 Drive A in Hex            + - To Change Sector"},
          {20, "Found at Sector 0 Hex offset 01FE Continue Search (y or n)"}}},
        {"DISK REPORT", move_bar(0, 10) + "<Enter><Enter><Enter>",
         {{-1, "DISK CONTENTS REPORT"}, {-1, "No of Bad Sectors 1"}}},
        {"HEX CALC", move_bar(0, 19) + "<Enter>7/2=",
         {{19, "  BOOT   1st FAT 2\xE2\x95\x94\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90"
               "\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90HEX/DECIMAL CALCULATOR\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90"
               "\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90"
               "\xE2\x95\x97SEARCH  CHANGE"},
          {21, "  DISK    DISK    \xE2\x95\x91 00000003   00000001          +3          +1 \xE2\x95\x91SEARCH   HEX"}}},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Another status means the program did not stop at a prompt, so the rows would mean
        // nothing. The assertion ends the whole test, and the cases after it are not run.
        ASSERT_EQ(tour(c.keys), 3);
        expect_screen(c.rows);
    }
}

TEST(DemoTour, SearchTextStopsOnTheLetterAtTheWordsOwnOffset)
{
    // The offset is looked up in the diskette itself, in lower case, while the script types
    // capitals. The test therefore covers both the matching of either case and the exact place,
    // and needs no fixed number that would go stale when the diskette's text changes.
    int offset = offset_in_sector(43, "walrus");
    // An offset of -1 means the sector lost its word, and the expected line below would be
    // nonsense.
    ASSERT_GE(offset, 0);
    ASSERT_EQ(tour(move_bar(0, 5) + "<Enter>43<Enter>" + move_bar(5, 8) + "<Enter>WALRUS<Enter>"), 3);
    char expected[80];
    std::snprintf(expected, sizeof expected, "Found at Sector 43 Hex offset %04X Continue Search (y or n)", offset);
    EXPECT_EQ(row_text(20), expected);
    EXPECT_EQ(cur_sector, 43);
}

// fsck.fat -n -f -v on the same image: "Reclaimed 4 unused clusters (2048 bytes) in 2 chains".
TEST(DemoTour, DiskReportCountsTheDeliberateDamage)
{
    // The first Enter chooses the report and the other two answer its prompts, which leaves the
    // contents table on the screen.
    ASSERT_EQ(tour(move_bar(0, 10) + "<Enter><Enter><Enter>"), 3);
    // The system area is the boot sector, two FATs of 9 sectors and a root of 14: 33 sectors, or
    // 33 * 512 = 16896 bytes.
    for (const char* line : {"No of Bad Clusters 1", "No of Lost Clusters 4", "No of Sub Directories 2",
                             "No of Files Not Allocated Disk Space 1", "No of Deleted Files 3",
                             "No of Bytes Used By System Area 16896",
                             // what was found wrong: the lost chain and FAT2GOOD.TXT's cluster
                             // after its break; the breaks; the one entry where FAT 2 differs
                             "4 lost clusters in 2 chains", "Chain of FAT2GOOD.TXT runs into free cluster 36",
                             "Chain of BROKEN.TXT runs into free cluster 45",
                             "FAT 2 differs from FAT 1 in 1 entry, first at cluster 36"})
        EXPECT_TRUE(screen_contains(line)) << line;
}

// The disk report leaves the view where its walk left it: the first sector of the last file
// whose chain it traced to the end (RENAMED.TXT, the root's last file), not back on the
// sector the user was on.
TEST(DemoTour, DiskReportLeavesTheViewWhereTheWalkEnded)
{
    DiskImage demo = demo_disk_image();
    uint16_t root = image_root_sector(demo);
    uint16_t renamed_start = 0;
    // The 32 slots are the first two sectors of the root, at 16 entries each. The start cluster is
    // read from the entry, so the test follows the file if the diskette is laid out anew.
    for (uint16_t slot = 0; slot < 32; ++slot) {
        const uint8_t* e = demo.bytes.data() + root * 512 + slot * 32;
        // The name field is 8 characters padded with blanks and then 3 of extension, without a
        // dot. Bytes 26 and 27 hold the start cluster, low byte first.
        if (std::memcmp(e, "RENAMED TXT", 11) == 0) renamed_start = static_cast<uint16_t>(e[26] | e[27] << 8);
    }
    // Data clusters are numbered from 2, so 0 can only mean that the entry was not found.
    ASSERT_NE(renamed_start, 0);
    ASSERT_EQ(tour(move_bar(0, 10) + "<Enter><Enter><Enter>"), 3);
    EXPECT_EQ(cur_sector, image_cluster_sector(demo, renamed_start));
}

TEST(DemoTour, CopyingFat2OverTheBrokenFat1MakesBothCopiesEqual)
{
    std::vector<uint8_t> before = demo_disk_image().bytes;
    // If the two copies were equal from the start, the comparison after the copying would pass
    // without anything having been written.
    ASSERT_NE(sectors(before, FAT1, FAT_SECTORS), sectors(before, FAT2, FAT_SECTORS));
    ASSERT_EQ(tour(select_root_slot(FAT2GOOD) + move_bar(11, 12) + "<Enter>y"), 3);
    EXPECT_EQ(row_text(11), "File Allocation Table 1 Corrupted. File Allocation Table 2 Appears OK");
    std::vector<uint8_t> after = machine_drive_bytes();
    // The first FAT must take the second one's old contents, and the second must be unchanged;
    // checking only that they are equal would also accept a copy in the wrong direction.
    EXPECT_EQ(sectors(after, FAT1, FAT_SECTORS), sectors(before, FAT2, FAT_SECTORS));
    EXPECT_EQ(sectors(after, FAT2, FAT_SECTORS), sectors(before, FAT2, FAT_SECTORS));
    // Cluster 36 is where the chain of FAT2GOOD.TXT broke off in FAT 1, so its link to 37 shows
    // the chain is joined again.
    EXPECT_EQ(fat12_entry(after, FAT1, 36), 37);
}

TEST(DemoTour, LengthCorrectionWritesTheChainsBytesIntoTheEntryOnly)
{
    std::vector<uint8_t> before = demo_disk_image().bytes;
    ASSERT_EQ(tour(select_root_slot(SHORTLEN) + move_bar(11, 12) + "<Enter>y"), 3);
    EXPECT_EQ(row_text(9), "File length corrected to 2048");
    std::vector<uint8_t> after = machine_drive_bytes();
    // The chain has four clusters of 512 bytes, and the corrected length is all of them, 2048,
    // since the directory cannot tell how much of the last one was in use.
    EXPECT_EQ(entry_length(root_entry(after, SHORTLEN)), 2048u);
    std::vector<uint8_t> expected = before;
    // Only the four length bytes are carried over from the result. Comparing whole images then
    // proves that no other byte of the entry, the FATs or the data was touched.
    std::memcpy(expected.data() + ROOT * SECTOR + 32 * SHORTLEN + 28, root_entry(after, SHORTLEN) + 28, 4);
    EXPECT_EQ(after, expected);

    // Answering n leaves the diskette as it was.
    ASSERT_EQ(tour(select_root_slot(SHORTLEN) + move_bar(11, 12) + "<Enter>n"), 3);
    EXPECT_EQ(machine_drive_bytes(), before);
}

TEST(DemoTour, UndeleteRestoresTheErasedFileAndItsChain)
{
    // The y agrees to the undelete and the e supplies the lost first letter, which is stored as a
    // capital.
    ASSERT_EQ(tour(select_root_slot(ERASED) + move_bar(11, 15) + "<Enter>ye"), 3);
    EXPECT_EQ(row_text(5), "File ERASED.TXT Undeleted. Press any Key");
    std::vector<uint8_t> after = machine_drive_bytes();
    EXPECT_EQ(root_entry(after, ERASED)[0], 'E');
    // The file is 1200 bytes long, which takes three clusters, 32 to 34, and the last one carries
    // the end mark. Both copies must get the same links.
    for (uint16_t fat : {FAT1, FAT2}) {
        EXPECT_EQ(fat12_entry(after, fat, 32), 33);
        EXPECT_EQ(fat12_entry(after, fat, 33), 34);
        EXPECT_EQ(fat12_entry(after, fat, 34), 0xFFF);
    }
    // FAT 2 still knows FAT2GOOD.TXT's whole chain.
    EXPECT_EQ(fat12_entry(after, FAT2, 36), 37);

    // The file whose first cluster was reused is refused, and nothing is written.
    ASSERT_EQ(tour(select_root_slot(REUSED) + move_bar(11, 15) + "<Enter>"), 3);
    EXPECT_EQ(machine_drive_bytes(), demo_disk_image().bytes);
}

// The deleted long-named file comes back under its long name: Enter takes the letter M the
// slots' checksum gives, the slots get their numbers back, and the run is linked in both FATs.
TEST(DemoTour, UndeleteRestoresTheLongNamedFileWithItsSlots)
{
    ASSERT_EQ(tour(select_root_slot(MINUTES) + move_bar(11, 15) + "<Enter>y<Enter>"), 3);
    EXPECT_EQ(row_text(2), "Long Name Minutes of the meeting.txt");
    EXPECT_EQ(row_text(4), "Enter first letter for file name MINUTE~1");
    EXPECT_EQ(row_text(5), "Enter takes M, found from the long name Minutes of the meeting.txt");
    EXPECT_EQ(row_text(6), "Long Name restored in Sector 20");
    EXPECT_EQ(row_text(8), "File MINUTE~1.TXT Undeleted. Press any Key");
    std::vector<uint8_t> after = machine_drive_bytes();
    // Long name slots stand before their entry in reverse order, so the slot two places up is
    // number 2. It is also the last part of the name, which adds 0x40 to its number and gives
    // 0x42; the slot next to the entry is number 1.
    EXPECT_EQ(root_entry(after, MINUTES - 2)[0], 0x42);
    EXPECT_EQ(root_entry(after, MINUTES - 1)[0], 0x01);
    EXPECT_EQ(root_entry(after, MINUTES)[0], 'M');
    // 1400 bytes need three clusters, 57 to 59, with the end mark in the last.
    for (uint16_t fat : {FAT1, FAT2}) {
        EXPECT_EQ(fat12_entry(after, fat, 57), 58);
        EXPECT_EQ(fat12_entry(after, fat, 58), 59);
        EXPECT_EQ(fat12_entry(after, fat, 59), 0xFFF);
    }
}

TEST(DemoTour, RecoverCopiesTheBrokenFilesSectorsIntoANewFile)
{
    TempDir dir;
    machine_fresh();
    machine_mount(demo_disk_image());
    // Drive 1 is B:, here a directory of the host, so the recovered file can be read back as an
    // ordinary file.
    ASSERT_TRUE(drive_mount_directory(1, dir.path.c_str()));
    // After the file name the script gives 75 as the first sector and 4 as the number of sectors,
    // which the comparison at the end repeats.
    std::string keys = "a<Enter> " + move_bar(0, 16) + "<Enter>B:BROKEN.DAT<Enter>x<Del>75<Enter>4<Enter><Enter>0<Enter>";
    machine_keys(keys.c_str());
    ASSERT_EQ(machine_run_program(), 3);
    // The view stands on the sector after the last one copied: 75 + 4 = 79.
    EXPECT_EQ(row_text(0), "Logical Sector 79 Drive A in Text or Hex    + - To Change Sector");
    // The new file holds whole sectors, 4 * 512 = 2048 bytes, with no cut at the length in the
    // directory.
    EXPECT_EQ(read_file_bytes(dir.file("BROKEN.DAT")), sectors(demo_disk_image().bytes, 75, 4));
}

TEST(DemoTour, EditedSectorReachesTheDiskOnlyThroughWriteSector)
{
    // Both runs share the same edit of sector 100 up to the question of WRITE SECTOR, so the
    // answer is the only difference between them.
    std::string edit = move_bar(0, 5) + "<Enter>100<Enter>" + move_bar(5, 7) + "<Enter>HELLO<Esc>" + move_bar(7, 17) + "<Enter>";
    ASSERT_EQ(tour(edit + "n"), 3);
    // After n the typed letters have been in the program's copy of the sector only, and the whole
    // diskette must be unchanged.
    EXPECT_EQ(machine_drive_bytes(), demo_disk_image().bytes);
    ASSERT_EQ(tour(edit + "y"), 3);
    std::vector<uint8_t> after = machine_drive_bytes();
    // Six bytes are compared although five were typed: the sixth shows that the edit did not run
    // past the O.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.data() + 100 * SECTOR), 6), "HELLO\xF6");
}

// An extended key at a prompt is one key: its scan code must not answer the prompt that
// follows (the lookup's key after the chain report, the contents table after the walk).
TEST(DemoTour, ExtendedKeyAnswersOnePromptOnly)
{
    // Each script ends with an extended key at the first of two prompts in a row. Had its scan
    // code been left over, it would have answered the second prompt too, and the rows expected
    // here would already have given way to the menu.
    const SelectionCase cases[] = {
        {"the broken chain's question", select_root_slot(BROKEN) + move_bar(11, 12) + "<Enter><F1>",
         {{7, "File Allocation Table Corrupted. Attempt to find End of File (y or n)"}, {8, "Press any key to continue"}}},
        {"the disk report's prompt after the walk", move_bar(0, 10) + "<Enter><Enter><Up>",
         {{-1, "DISK CONTENTS REPORT"}, {-1, "No of Bad Sectors 1"}}},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // One more key returns to the menu; without it the program waits where the rows say.
        ASSERT_EQ(tour(c.keys), 3);
        expect_screen(c.rows);
        // The same script with one plain key more must reach the menu, which shows that exactly
        // one prompt was still open.
        ASSERT_EQ(tour(c.keys + "k"), 3);
        // This is a row of the selection menu, seen only once the report has been left.
        EXPECT_EQ(row_text(22), " REPORT   DIR    REPORT   START   END    UNDEL  RECOVER  SECTOR   HEX     CALC");
    }
}

}  // namespace
