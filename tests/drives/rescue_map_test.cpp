// ddrescue map files beside an image: the error word of every kind of area (rescued, bad,
// non-trimmed, non-scraped, non-tried, partly rescued, left out of the map) through
// abs_read and on the screen, writes that make a sector good and undos that give its state
// back, the disk report over a bad directory sector, the map file left as it was,
// maps of a whole disk over a partition's offset, malformed maps as usage errors, and maps
// that GNU ddrescue itself made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "drives/journal.h"
#include "drives/rescue_map.h"
#include "platform/services.h"
#include "shell/shell.h"
#include "shell/undo.h"
#include "support/image_files.h"
#include "support/machine.h"
#include "support/search_tools.h"

namespace {

constexpr uint64_t S = 512;  // bytes of a sector

// A data line as ddrescue writes it.
std::string area(uint64_t pos, uint64_t size, char status)
{
    char line[80];
    std::snprintf(line, sizeof line, "0x%08llX  0x%08llX  %c\n", (unsigned long long)pos, (unsigned long long)size,
                  status);
    return line;
}

const std::string HEADER = "# Mapfile. Created by GNU ddrescue version 1.27\n"
                           "# current_pos  current_status  current_pass\n"
                           "0x00000000     +               1\n"
                           "#      pos        size  status\n";

// A 1.44 MB diskette's map with every kind of area in the data sectors: sectors 40-42 bad,
// non-trimmed and non-scraped, 43 never tried, 44 half rescued and half bad, 45 rescued for
// its first 100 bytes only, 47 part bad and part never tried, 1000-1009 in no line at all.
std::string mixed_map()
{
    return HEADER + area(0, 40 * S, '+') + area(40 * S, S, '-') + area(41 * S, S, '*') + area(42 * S, S, '/') +
           area(43 * S, S, '?') + area(44 * S, 256, '+') + area(44 * S + 256, 256, '-') + area(45 * S, 100, '+') +
           area(45 * S + 100, S - 100, '?') + area(46 * S, S, '+') + area(47 * S, 300, '-') +
           area(47 * S + 300, S - 300, '?') + area(48 * S, 952 * S, '+') + area(1010 * S, 1870 * S, '+');
}

// What the mixed map makes of sector s.
uint16_t mixed_word(uint32_t s)
{
    if (s == 40 || s == 41 || s == 42 || s == 44) return ERR_CRC;
    if (s == 43 || s == 45 || s == 47 || (s >= 1000 && s <= 1009)) return ERR_SECTOR_NOT_FOUND;
    return 0;
}

// A diskette whose every data sector holds its own number in its first bytes.
DiskImage numbered_diskette()
{
    DiskImage image = image_format(FORMAT_1440K);
    for (uint32_t s = 33; s < 2880; ++s) {
        char text[16];
        int n = std::snprintf(text, sizeof text, "sector %u", s);
        image_put(image, s, 0, text, static_cast<size_t>(n));
    }
    return image;
}

void write_text(const std::string& path, const std::string& text)
{
    write_file_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

struct RescueImage : ::testing::Test {
    TempDir dir;
    std::string img = dir.file("disk.img");
    std::string map = dir.file("disk.map");
    DiskImage image = numbered_diskette();
    void SetUp() override
    {
        ASSERT_EQ(image_save(image, img.c_str()), 1);
        write_text(map, mixed_map());
    }
    // The whole program on args, the keys typed; its status.
    int run(const std::vector<std::string>& args, const std::string& keys) { return run_on_command_line(args, keys); }
};

// Keys from the title screen to GOTO SECTOR n.
std::string goto_keys(uint32_t n) { return "a<Enter>x<Right><Right><Right><Right><Right><Enter>" + std::to_string(n) + "<Enter>"; }

}  // namespace

// Every sector of the diskette, and reads of several sectors across the areas: a read
// reports the word of its first sector that is not rescued, and a sector is only as good
// as the worst of its bytes.
TEST_F(RescueImage, EverySectorReadsAsTheMapSays)
{
    ASSERT_EQ(run({img + ",map=" + map}, ""), 3);
    uint8_t buf[8 * 512];
    for (uint32_t s = 0; s < 2880; ++s) {
        uint16_t word = abs_read(0, 1, s, buf);
        ASSERT_EQ(word, mixed_word(s)) << "sector " << s;
        if (word == 0) {
            ASSERT_EQ(std::memcmp(buf, image_sector(image, s), 512), 0) << "sector " << s;
        }
    }
    struct Case {
        uint32_t first, count;
        uint16_t word;
    } cases[] = {
        {36, 4, 0},                        // rescued up to the first bad sector
        {36, 8, ERR_CRC},                  // 40 is the first that is not
        {43, 2, ERR_SECTOR_NOT_FOUND},     // 43 never tried comes before 44's CRC error
        {44, 2, ERR_CRC},                  // 44 comes before 45
        {46, 2, ERR_SECTOR_NOT_FOUND},     // 46 good, 47 partly never tried
        {995, 8, ERR_SECTOR_NOT_FOUND},    // into the sectors no line covers
        {1010, 8, 0},
        {2878, 2, 0},                      // the map's last line ends with the image
    };
    for (const Case& c : cases)
        EXPECT_EQ(abs_read(0, c.count, c.first, buf), c.word) << c.first << " x" << c.count;
}

// GOTO SECTOR onto each kind of area: the disk error report names the error the map gives,
// and the user is back on sector 0; a rescued sector shows its bytes.
TEST_F(RescueImage, TheSectorViewReportsEachUnreadableSector)
{
    struct Case {
        uint32_t sector;
        const char* report;
    } cases[] = {
        {40, "Disk CRC error at sector 40. Press any key"},
        {41, "Disk CRC error at sector 41. Press any key"},
        {42, "Disk CRC error at sector 42. Press any key"},
        {43, "Disk sector not found at sector 43. Press any key"},
        {44, "Disk CRC error at sector 44. Press any key"},
        {45, "Disk sector not found at sector 45. Press any key"},
        {47, "Disk sector not found at sector 47. Press any key"},
        {1005, "Disk sector not found at sector 1005. Press any key"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run({img + ",map=" + map}, goto_keys(c.sector)), 3);
        EXPECT_EQ(row_text(24), c.report);
    }
    EXPECT_EQ(run({img + ",map=" + map}, goto_keys(46)), 3);
    EXPECT_EQ(row_text(0).rfind("Logical Sector 46 Drive A", 0), 0u) << row_text(0);
    EXPECT_TRUE(screen_contains("s e c t o r   4 6"));
    // --map gives the first image the same map.
    EXPECT_EQ(run({"--map", map, img}, goto_keys(43)), 3);
    EXPECT_EQ(row_text(24), "Disk sector not found at sector 43. Press any key");
}

// The map goes with the image it is named with: after X=PATH, and --map with the first
// image named, whether it is named with a letter or in order; the other images have none.
TEST_F(RescueImage, TheMapGoesWithTheImageItIsNamedWith)
{
    std::string other = dir.file("other.img");
    ASSERT_EQ(image_save(image, other.c_str()), 1);
    struct Case {
        std::vector<std::string> args;
        uint16_t mapped, plain;  // drives
    } cases[] = {
        {{"B=" + img + ",map=" + map, other}, 1, 0},
        {{other, "B:=" + img + ",map=" + map}, 1, 0},
        {{"--map", map, "B=" + img, other}, 1, 0},
        {{"--map", map, other, "B=" + img}, 0, 1},
        {{other, img + ",map=" + map}, 1, 0},
    };
    uint8_t buf[512];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ASSERT_EQ(run(c.args, ""), 3);
        EXPECT_EQ(abs_read(c.mapped, 1, 43, buf), ERR_SECTOR_NOT_FOUND);
        EXPECT_EQ(abs_read(c.mapped, 1, 40, buf), ERR_CRC);
        EXPECT_EQ(abs_read(c.plain, 1, 43, buf), 0);
    }
}

// The text search asks about every unreadable sector on its way instead of scanning its
// zeros, and finds the text in the first rescued sector after them.
TEST_F(RescueImage, TheSearchStopsAtEveryUnreadableSector)
{
    image_put(image, 48, 100, "Needle", 6);
    ASSERT_EQ(image_save(image, img.c_str()), 1);
    // From the root directory's sector 19: sectors 40 to 45 and 47 are asked about.
    std::string keys = "a<Enter>x<Right><Right><Right><Enter><Right><Right><Right><Right><Right><Enter>needle<Enter>";
    EXPECT_EQ(run({img + ",map=" + map}, keys), 3);
    EXPECT_EQ(row_text(21), "Unable to read Sector 40 Continue with search (y or n)");
    EXPECT_EQ(run({img + ",map=" + map}, keys + "yyyyyy"), 3);
    EXPECT_EQ(row_text(21), "Unable to read Sector 47 Continue with search (y or n)");
    EXPECT_EQ(run({img + ",map=" + map}, keys + "yyyyyyy"), 3);
    EXPECT_EQ(row_text(0).rfind("Logical Sector 48 Drive A", 0), 0u) << row_text(0);
}

// A write to sectors the map gives as unreadable writes the image; they read back as
// written for the rest of the run, their neighbours keep their words, and the map file on
// the host is the same byte for byte.
TEST_F(RescueImage, AWriteMakesASectorGoodAndLeavesTheMapFile)
{
    std::vector<uint8_t> map_before = read_file_bytes(map);
    struct stat st_before;
    ASSERT_EQ(stat(map.c_str(), &st_before), 0);
    ASSERT_EQ(run({img + ",map=" + map}, ""), 3);

    std::vector<uint8_t> one(512, 0x5A);
    EXPECT_EQ(abs_write(0, 1, 40, one.data()), 0);
    std::vector<uint8_t> three(3 * 512, 0xC3);
    EXPECT_EQ(abs_write(0, 3, 43, three.data()), 0);  // 43 to 45: never tried, bad, partly
    std::vector<uint8_t> back(3 * 512);
    EXPECT_EQ(abs_read(0, 1, 40, back.data()), 0);
    EXPECT_TRUE(std::equal(one.begin(), one.end(), back.begin()));
    EXPECT_EQ(abs_read(0, 3, 43, back.data()), 0);
    EXPECT_EQ(back, three);
    for (uint32_t s : {39u, 41u, 42u, 46u, 47u, 48u}) EXPECT_EQ(abs_read(0, 1, s, back.data()), mixed_word(s)) << s;
    std::vector<uint8_t> on_disk = read_file_bytes(img);
    EXPECT_TRUE(std::equal(one.begin(), one.end(), on_disk.begin() + 40 * 512));
    EXPECT_TRUE(std::equal(three.begin(), three.end(), on_disk.begin() + 43 * 512));

    // A whole run that views, searches and reports over the unreadable sectors.
    std::string keys = goto_keys(41) + "x" + menu_bar_keys(5, 8) + "<Enter>needle<Enter>" + std::string(17, 'y') + "x" +
                       menu_bar_keys(8, 10) + "<Enter>xx";
    EXPECT_EQ(run({img + ",map=" + map}, keys), 3);
    EXPECT_TRUE(screen_contains("DISK CONTENTS REPORT"));
    EXPECT_EQ(read_file_bytes(map), map_before);
    struct stat st_after;
    ASSERT_EQ(stat(map.c_str(), &st_after), 0);
    EXPECT_EQ(st_after.st_mtim.tv_sec, st_before.st_mtim.tv_sec);
    EXPECT_EQ(st_after.st_mtim.tv_nsec, st_before.st_mtim.tv_nsec);
}

// U after a write over unreadable sectors writes their old bytes back, and they read as the
// map gives them again: the bytes ddrescue never got are not shown as data. An undo of that
// undo cannot compare them with what it wrote: it reports the first unreadable sector and
// writes nothing; a plain write makes them good again.
TEST_F(RescueImage, AnUndoMakesTheSectorsUnreadableAgain)
{
    ASSERT_EQ(run({img + ",map=" + map}, ""), 3);
    std::vector<uint8_t> three(3 * 512, 0xC3);
    ASSERT_EQ(abs_write(0, 3, 43, three.data()), 0);  // 43 to 45: never tried, bad, partly
    journal_end_operation();
    uint8_t buf[3 * 512];
    ASSERT_EQ(abs_read(0, 3, 43, buf), 0);

    machine_keys("y");
    machine_run(undo_last_write);
    EXPECT_EQ(read_file_bytes(img), image.bytes);
    for (uint32_t s = 42; s <= 47; ++s) EXPECT_EQ(abs_read(0, 1, s, buf), mixed_word(s)) << s;

    machine_keys("yx");
    machine_run(undo_last_write);
    EXPECT_TRUE(screen_contains("Disk sector not found at sector 43. Press any key"));
    EXPECT_EQ(read_file_bytes(img), image.bytes);
    ASSERT_EQ(abs_write(0, 3, 43, three.data()), 0);
    EXPECT_EQ(abs_read(0, 3, 43, buf), 0);
    EXPECT_EQ(std::memcmp(buf, three.data(), three.size()), 0);
}

// DISK REPORT over a diskette whose sub-directory's sector the map gives as bad: the walk
// reports the CRC error there as a drive's would, the totals follow, and the owner map's
// list names the directory sector it could not read and why its files' clusters may be lost.
TEST(RescueMapReports, TheDiskReportNamesTheDirectorySectorTheMapGivesAsBad)
{
    TempDir dir;
    DiskImage image = image_format(FORMAT_1440K);
    uint32_t root = image_root_sector(image);
    image_add_file(image, root, 0, "FILE1   TXT", std::string(1000, 'a'), {2, 3});
    uint32_t sub = image_add_directory(image, root, 1, "SUB        ", {4}, 0);
    ASSERT_EQ(sub, 35u);
    image_add_file(image, sub, 2, "INNER   TXT", std::string(100, 'i'), {5});
    ASSERT_EQ(image_save(image, dir.file("d.img").c_str()), 1);
    write_text(dir.file("d.map"), HEADER + area(0, 34 * S, '+') + area(34 * S, S, '?') + area(35 * S, S, '-') +
                                      area(36 * S, (2880 - 36) * S, '+'));
    std::vector<std::string> args = {dir.file("d.img") + ",map=" + dir.file("d.map")};
    const std::string report = "a<Enter>x" + menu_bar_keys(0, 10) + "<Enter>x";

    EXPECT_EQ(run_on_command_line(args, report), 3);
    EXPECT_EQ(row_text(24), "Disk CRC error at sector 35. Press any key");
    EXPECT_TRUE(screen_contains("Searching SUB"));
    EXPECT_EQ(run_on_command_line(args, report + "xx"), 3);
    EXPECT_TRUE(screen_contains("DISK CONTENTS REPORT"));
    EXPECT_TRUE(screen_contains("No of Files Allocated Disk Space 2"));
    EXPECT_TRUE(screen_contains("Directory SUB\\: sector 35 cannot be read"));
    // INNER.TXT's cluster, under the sector that cannot be read, is not called lost outright.
    EXPECT_TRUE(screen_contains("1 lost cluster in 1 chain, or held by a directory that cannot be read"));
    // FILE1.TXT's never-tried second sector is no directory's: nothing says it cannot be read.
    EXPECT_FALSE(screen_contains("sector 34"));
}

// The map is of the whole file: a volume at a sector of it, or a partition of its table,
// reads the map at its own byte offset.
TEST_F(RescueImage, AVolumeInsideTheImageReadsTheMapAtItsOffset)
{
    // 64 sectors before the diskette: a master boot record with one FAT12 partition there.
    std::vector<uint8_t> disk(64 * S + image.bytes.size(), 0);
    disk[446 + 4] = 0x01;
    disk[446 + 8] = 64;                   // first sector
    disk[446 + 12] = 2880 & 0xFF;         // sectors
    disk[446 + 13] = 2880 >> 8;
    disk[510] = 0x55;
    disk[511] = 0xAA;
    std::copy(image.bytes.begin(), image.bytes.end(), disk.begin() + 64 * S);
    std::string whole = dir.file("whole.img");
    write_file_bytes(whole, disk);
    // The diskette's sectors 40 bad and 43 never tried, counted from the file's start.
    write_text(map, HEADER + area(0, (64 + 40) * S, '+') + area((64 + 40) * S, S, '-') +
                        area((64 + 41) * S, 2 * S, '+') + area((64 + 44) * S, (2880 - 44) * S, '+'));
    for (const std::string& name : {whole + "@64", whole + "#1", whole}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(run({name + ",map=" + map}, ""), 3);
        ASSERT_TRUE(drive_is_partition(0));
        uint8_t buf[512];
        EXPECT_EQ(abs_read(0, 1, 0, buf), 0);
        EXPECT_EQ(std::memcmp(buf, image_sector(image, 0), 512), 0);
        EXPECT_EQ(abs_read(0, 1, 39, buf), 0);
        EXPECT_EQ(abs_read(0, 1, 40, buf), ERR_CRC);
        EXPECT_EQ(abs_read(0, 1, 42, buf), 0);
        EXPECT_EQ(abs_read(0, 1, 43, buf), ERR_SECTOR_NOT_FOUND);
        EXPECT_EQ(abs_read(0, 1, 2879, buf), 0);
        // A write clears the sector at its place in the whole file.
        EXPECT_EQ(abs_write(0, 1, 43, buf), 0);
        EXPECT_EQ(abs_read(0, 1, 43, buf), 0);
        EXPECT_EQ(abs_read(0, 1, 40, buf), ERR_CRC);
    }
}

// Each malformed map, and each way of naming a map wrongly, through the real program: status
// 2 and one line that names the file and the line, before any image is opened.
TEST_F(RescueImage, MalformedMapsAreUsageErrors)
{
    const std::string m = dir.file("bad.map");
    const std::string keys = dir.file("keys");
    write_text(keys, "");
    struct Case {
        std::string text;  // the map file's bytes
        std::string first;
    } cases[] = {
        {"", m + ": not a ddrescue map file (no current position line)"},
        {"# Mapfile\n\n   \n# nothing more\n", m + ": not a ddrescue map file (no current position line)"},
        {"0x00000000\n", m + ": line 1: expected the current position line POS STATUS [PASS], found 1 field"},
        {"0x0 + 1 2\n", m + ": line 1: expected the current position line POS STATUS [PASS], found 4 fields"},
        {"0x0 Q 1\n", m + ": line 1: not a current status (one of ? * / - F G +): Q"},
        {"0x0 + one\n", m + ": line 1: not a pass number: one"},
        {"# c\n0x0 + 1\n0x0 0x200\n", m + ": line 3: expected POS SIZE STATUS, found 2 fields"},
        {"0x0 + 1\n0x0 0x200 + more\n", m + ": line 2: expected POS SIZE STATUS, found 4 fields"},
        {"0x0 + 1\n0x0 0x200 x\n", m + ": line 2: not a status (one of + - * / ?): x"},
        {"0x0 + 1\n0x0 0x200 ++\n", m + ": line 2: not a status (one of + - * / ?): ++"},
        {"0x0 + 1\n0xZZ 0x200 +\n", m + ": line 2: not a position: 0xZZ"},
        {"0x0 + 1\n0 -5 +\n", m + ": line 2: not a size: -5"},
        {"0x0 + 1\n0 09 +\n", m + ": line 2: not a size: 09"},  // octal has no 9
        {"0x0 + 1\n99999999999999999999 0x200 +\n", m + ": line 2: not a position: 99999999999999999999"},
        {"0x0 + 1\n0x200 0 +\n", m + ": line 2: an area of size 0"},
        {"0x0 + 1\n0xFFFFFFFFFFFFFF00 0x200 +\n", m + ": line 2: an area that ends past 2^64 bytes"},
        {"# a\n# b\n0x0 + 1\n\n0 1024 +\n512 512 -\n", m + ": line 6: overlaps the area on line 5"},
        {"0x0 + 1\n1024 512 +\n0 2048 -\n", m + ": line 3: overlaps the area on line 2"},
        {"0x0 + 1\n0 512 +\n" + std::string(1200, ' ') + "\n", m + ": line 3: longer than 1000 characters"},
        {"0x0 + 1\n\x01\x02 512 +\n", m + ": line 2: not a position: ??"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        write_text(m, c.text);
        BinaryRun run = run_binary("--keys '" + keys + "' '" + img + ",map=" + m + "'");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(first_line(run.err), "korvald: " + c.first) << run.err;
        EXPECT_EQ(run.err, "korvald: " + c.first + "\nTry 'korvald --help'\n");
    }

    struct NamedCase {
        std::string args;
        std::string first;
    } named[] = {
        {"'" + img + ",map=" + dir.file("none.map") + "'", "cannot open " + dir.file("none.map") + ": No such file or directory"},
        {"'" + img + ",map=" + dir.path + "'", "cannot read " + dir.path + ": Is a directory"},
        {"'" + img + ",map=/dev/zero'", "/dev/zero: line 1: longer than 1000 characters"},
        {"--map '" + map + "' '" + img + ",map=" + map + "'", "two maps for one image: --map and " + img + ",map=" + map},
        {"--map '" + map + "'", "--map names the map of an image, and no image is named"},
        {"--map '" + map + "' C='" + dir.path + "'", "--map names the map of an image, and no image is named"},
        {"--map", "option needs a file: --map"},
    };
    for (const NamedCase& c : named) {
        SCOPED_TRACE(c.args);
        BinaryRun run = run_binary("--keys '" + keys + "' " + c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "korvald: " + c.first + "\nTry 'korvald --help'\n");
    }

    // Maps ddrescue would read: line ends CR LF, decimal, octal and hexadecimal numbers,
    // areas out of order, the current position line without its pass.
    write_text(m, "# x\r\n0 ?\r\n1536 1024 -\r\n0 01000 +\r\n0x200 1024 +\r\n");
    EXPECT_EQ(run_binary("--keys '" + keys + "' '" + img + ",map=" + m + "'").status, 3);
}

// A malformed map of a later image stops the start before any image is opened: the first
// image is not mounted, and so not opened for writing either.
TEST_F(RescueImage, NoImageIsOpenedBeforeEveryMapIsRead)
{
    std::string bad = dir.file("bad.map");
    write_text(bad, "0x0 + 1\n0 x +\n");
    std::string other = dir.file("other.img");
    ASSERT_EQ(image_save(image, other.c_str()), 1);
    EXPECT_EQ(run({img, other + ",map=" + bad}, ""), 2);
    EXPECT_EQ(drive_path(0), nullptr);
    EXPECT_EQ(drive_path(1), nullptr);
}

// The map's areas after writes that cut into them: the parts outside the write keep their
// state, whatever the write's alignment to the areas.
TEST(RescueMapAreas, WritesCutAreasAndKeepTheirOutsides)
{
    RescueMap map;
    std::string problem;
    ASSERT_TRUE(rescue_map_parse("0 + 1\n0 2048 -\n4096 2048 *\n", "m", &map, &problem)) << problem;
    std::vector<uint8_t> old(64 * S, 0);
    rescue_map_mark_rescued(map, 512, 512, old.data());    // inside the first area
    rescue_map_mark_rescued(map, 3072, 2048, old.data());  // the gap's end and the second area's start
    struct Case {
        uint64_t sector;
        uint16_t word;
    } cases[] = {{0, ERR_CRC}, {1, 0}, {2, ERR_CRC}, {3, ERR_CRC}, {4, ERR_SECTOR_NOT_FOUND}, {5, ERR_SECTOR_NOT_FOUND},
                 {6, 0},       {7, 0}, {8, 0},       {9, 0},       {10, ERR_CRC},              {11, ERR_CRC},
                 {12, ERR_SECTOR_NOT_FOUND}};
    for (const Case& c : cases) EXPECT_EQ(rescue_map_read_error(map, c.sector * S, S), c.word) << c.sector;
    ASSERT_EQ(map.areas.size(), 5u);
    for (size_t i = 1; i < map.areas.size(); ++i)
        EXPECT_LE(map.areas[i - 1].pos + map.areas[i - 1].size, map.areas[i].pos);
    // Over everything at once: all rescued, in one area.
    rescue_map_mark_rescued(map, 0, 64 * S, old.data());
    ASSERT_EQ(map.areas.size(), 1u);
    EXPECT_EQ(rescue_map_read_error(map, 0, 64 * S), 0);
    EXPECT_EQ(rescue_map_read_error(map, 64 * S, S), ERR_SECTOR_NOT_FOUND);
    // No map: every sector reads.
    RescueMap none;
    EXPECT_EQ(rescue_map_read_error(none, 0, 64 * S), 0);
    rescue_map_mark_rescued(none, 0, S, old.data());
    EXPECT_TRUE(none.areas.empty());
}

// An undo that writes back the bytes a sector held before the write that made it good gives
// it back its areas; other bytes (those of a later write undone) leave it good.
TEST(RescueMapAreas, AnUndoGivesASectorBackWhatTheMapSaid)
{
    RescueMap map;
    std::string problem;
    // Sector 0 rescued, 1 half rescued and half bad, 2 never tried, 3 in no line.
    ASSERT_TRUE(rescue_map_parse("0 + 1\n0 768 +\n768 256 -\n1024 512 ?\n", "m", &map, &problem)) << problem;
    const std::vector<RescueArea> as_read = map.areas;
    std::vector<uint8_t> before(4 * S), first_write(4 * S, 0x11), later_write(4 * S, 0x22);
    for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<uint8_t>(i * 7);

    rescue_map_mark_rescued(map, 0, 4 * S, before.data());
    EXPECT_EQ(rescue_map_read_error(map, 0, 4 * S), 0);
    rescue_map_mark_rescued(map, S, S, first_write.data() + S);  // good already: nothing kept
    // The later write undone: sector 1 holds the first write's bytes again, and stays good.
    rescue_map_undo_write(map, S, S, first_write.data() + S);
    EXPECT_EQ(rescue_map_read_error(map, S, S), 0);
    // The first write undone, but sector 2 came back changed: it alone stays good.
    std::vector<uint8_t> restored = before;
    restored[2 * S + 9] ^= 1;
    rescue_map_undo_write(map, 0, 4 * S, restored.data());
    EXPECT_EQ(rescue_map_read_error(map, 0, S), 0);
    EXPECT_EQ(rescue_map_read_error(map, S, S), ERR_CRC);
    EXPECT_EQ(rescue_map_read_error(map, 2 * S, S), 0);
    EXPECT_EQ(rescue_map_read_error(map, 3 * S, S), ERR_SECTOR_NOT_FOUND);
    // Then sector 2's own bytes: every area as the file gave it, sector 3's bytes in none.
    rescue_map_undo_write(map, 2 * S, S, before.data() + 2 * S);
    EXPECT_EQ(rescue_map_read_error(map, 2 * S, S), ERR_SECTOR_NOT_FOUND);
    std::vector<std::pair<uint64_t, char>> status_at, status_as_read;
    for (uint64_t b = 0; b < 4 * S; b += 256) {
        auto state = [b](const std::vector<RescueArea>& areas) {
            for (const RescueArea& a : areas)
                if (a.pos <= b && b < a.pos + a.size) return a.status;
            return '?';
        };
        EXPECT_EQ(state(map.areas), state(as_read)) << "byte " << b;
    }
    EXPECT_TRUE(map.made_good.empty());
}

namespace {

// What a map's text says of sector s, read independently of the program: '?' for any byte
// in no line or a non-tried one, '-' for any in a failed one, '+' when all were rescued.
char sector_state(const std::string& text, uint64_t s)
{
    std::istringstream lines(text);
    std::string line;
    bool position_line = true;
    std::vector<std::pair<uint64_t, uint64_t>> covered;
    char state = '+';
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (position_line) {
            position_line = false;
            continue;
        }
        unsigned long long pos, size;
        char status;
        if (std::sscanf(line.c_str(), "%lli %lli %c", &pos, &size, &status) != 3) continue;
        uint64_t from = std::max<uint64_t>(pos, s * S), to = std::min<uint64_t>(pos + size, (s + 1) * S);
        if (from >= to) continue;
        covered.push_back({from, to});
        if (status == '?') state = '?';
        else if (status != '+' && state == '+') state = '-';
    }
    uint64_t bytes = 0;
    for (auto& c : covered) bytes += c.second - c.first;
    return bytes < S ? '?' : state;
}

}  // namespace

// Maps GNU ddrescue made of a diskette image, its test mode giving the bad blocks of a
// failing drive: a copy with every sector rescued; every pass (bad sectors alone are left);
// no trimming (non-trimmed areas) and no scraping (non-scraped ones); a copy that stopped
// short inside a sector (partly rescued, then never tried). Every sector reads as the map
// says, a sector that reads gives the bytes of the original, and GOTO SECTOR onto a bad one
// reports its CRC error.
TEST(RescueMapOfDdrescue, EverySectorReadsAsDdrescuesMapSays)
{
    std::string missing;
    if (!have_tools({"ddrescue"}, &missing)) GTEST_SKIP() << missing << " is missing: install gddrescue";
    TempDir dir;
    DiskImage original = numbered_diskette();
    ASSERT_EQ(image_save(original, dir.file("disk.img").c_str()), 1);
    // The failing drive: sectors 32 and 33, and 162, cannot be read.
    write_text(dir.file("drive.map"), HEADER + area(0, 32 * S, '+') + area(32 * S, 2 * S, '-') +
                                           area(34 * S, 128 * S, '+') + area(162 * S, S, '-') +
                                           area(163 * S, (2880 - 163) * S, '+'));
    struct Case {
        const char* options;
        std::vector<uint32_t> bad;  // sectors that must read as CRC errors whatever the passes did
        bool all_good;
    } cases[] = {
        {"", {}, true},
        {"-H drive.map", {32, 33, 162}, false},
        {"-N -H drive.map", {32, 33, 162}, false},
        {"-n -H drive.map", {32, 33, 162}, false},
        {"-s 100000", {}, false},
    };
    int views_checked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::string run = "cd '" + dir.path + "' && rm -f out.img out.map && ddrescue -q " + c.options +
                          " disk.img out.img out.map >/dev/null 2>&1 && echo done";
        ASSERT_EQ(command_output(run), "done\n");
        std::vector<uint8_t> bytes = read_file_bytes(dir.file("out.map"));
        std::string text(bytes.begin(), bytes.end());
        ASSERT_EQ(run_on_command_line({dir.file("out.img") + ",map=" + dir.file("out.map")}, ""), 3);
        int unreadable = 0;
        uint8_t buf[512];
        for (uint32_t s = 0; s < 2880; ++s) {
            char state = sector_state(text, s);
            uint16_t word = abs_read(0, 1, s, buf);
            ASSERT_EQ(word, state == '+' ? 0 : state == '-' ? ERR_CRC : ERR_SECTOR_NOT_FOUND) << "sector " << s << "\n"
                                                                                              << text;
            if (word == 0) {
                ASSERT_EQ(std::memcmp(buf, image_sector(original, s), 512), 0) << "sector " << s;
            } else {
                ++unreadable;
            }
        }
        for (uint32_t s : c.bad) EXPECT_EQ(abs_read(0, 1, s, buf), ERR_CRC) << s;
        if (c.all_good) EXPECT_EQ(unreadable, 0);
        else EXPECT_GT(unreadable, 0);
        if (!c.bad.empty() && abs_read(0, 1, 0, buf) == 0) {
            // The sector view, as the user meets it (when ddrescue left no area that takes in
            // the boot sector untrimmed).
            EXPECT_EQ(run_on_command_line({dir.file("out.img") + ",map=" + dir.file("out.map")}, goto_keys(162)), 3);
            EXPECT_EQ(row_text(24), "Disk CRC error at sector 162. Press any key");
            ++views_checked;
        }
        EXPECT_EQ(read_file_bytes(dir.file("out.map")), bytes);
    }
    EXPECT_GT(views_checked, 0);
    // The copy that stopped at byte 100,000: sector 195 holds its first 160 bytes only.
    uint8_t buf[512];
    EXPECT_EQ(abs_read(0, 1, 194, buf), 0);
    EXPECT_EQ(abs_read(0, 1, 195, buf), ERR_SECTOR_NOT_FOUND);
}
