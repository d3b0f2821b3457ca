// Archival diskette images: containers told by their content; a hand-made ImageDisk file with
// every kind of sector record and the error word each gives (and the same marks through
// libdsk's TeleDisk copy of it); the formats dsktrans writes, made from a diskette that
// mkfs.fat and mcopy made, read sector for sector like the raw dump and give the same
// browser, FILE REPORT, DISK REPORT and search screens; writes refused; the sector view's
// marks and a CRC-error sector shown as recorded; the format inference through a container;
// damaged containers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "drives/archive_image.h"
#include "platform/services.h"
#include "state/globals.h"
#include "support/files_real_image.h"
#include "support/imd_build.h"
#include "support/machine.h"
#include "support/search_tools.h"

namespace {


std::vector<uint8_t> sector_of(const std::vector<uint8_t>& image, uint32_t n)
{
    return std::vector<uint8_t>(image.begin() + n * 512, image.begin() + (n + 1) * 512);
}

// A 360 KB diskette (9 sectors a track, 2 heads) whose data sectors are told apart: sector n
// holds (n + k) mod 256 at byte k, except the sectors recorded with a fill byte, which
// hold one byte throughout.
DiskImage numbered_360k()
{
    DiskImage image = image_format(FORMAT_360K);
    for (uint16_t n = 12; n < image.total_sectors; ++n) {
        uint8_t* s = image_sector(image, n);
        for (int k = 0; k < 512; ++k) s[k] = static_cast<uint8_t>(n + k);
    }
    for (uint16_t n : {21, 23, 25, 27}) image_fill(image, n, static_cast<uint8_t>(0x40 + n));
    return image;
}

// What each sector of the hand-made ImageDisk file is recorded as, and what a read of it gives.
struct RecordCase {
    uint32_t sector;
    ImdType type;
    uint16_t error_word;
    uint8_t mark;
};
const RecordCase record_cases[] = {
    {20, IMD_DATA, 0, 0},
    {21, IMD_FILL, 0, 0},
    {22, IMD_DELETED, 0, SECTOR_MARK_DELETED},
    {23, IMD_DELETED_FILL, 0, SECTOR_MARK_DELETED},
    {24, IMD_ERROR, ERR_CRC, SECTOR_MARK_CRC_ERROR},
    {25, IMD_ERROR_FILL, ERR_CRC, SECTOR_MARK_CRC_ERROR},
    {26, IMD_DELETED_ERROR, ERR_CRC, SECTOR_MARK_CRC_ERROR | SECTOR_MARK_DELETED},
    {27, IMD_DELETED_ERROR_FILL, ERR_CRC, SECTOR_MARK_CRC_ERROR | SECTOR_MARK_DELETED},
    {28, IMD_NO_DATA, ERR_SECTOR_NOT_FOUND, SECTOR_MARK_MISSING},
    {29, IMD_ABSENT, ERR_SECTOR_NOT_FOUND, SECTOR_MARK_MISSING},
};
// Track 4 (sectors 36-44) is recorded with 1024-byte sectors, track 5 (45-53) with only 7 of
// its 9 sectors, track 6 (54-62) with a cylinder map and a head map.
const std::map<uint32_t, ImdTrack> odd_tracks = {{4, {3, -1, false}}, {5, {2, 7, false}}, {6, {2, -1, true}}};

// The expected error word and mark of every sector of that file.
void expected_record(uint32_t n, uint16_t* word, uint8_t* mark)
{
    *word = 0;
    *mark = 0;
    for (const RecordCase& c : record_cases)
        if (c.sector == n) *word = c.error_word, *mark = c.mark;
    if ((n >= 36 && n <= 44) || n == 52 || n == 53) *word = ERR_SECTOR_NOT_FOUND, *mark = SECTOR_MARK_MISSING;
}

std::vector<uint8_t> hand_made_imd(const DiskImage& raw)
{
    std::map<uint32_t, ImdType> types;
    for (const RecordCase& c : record_cases) types[c.sector] = c.type;
    return imd_from_raw(raw.bytes, 9, 2, types, odd_tracks);
}

// Every sector of drive 0 against the raw dump and the expected records.
void expect_records(const DiskImage& raw, const char* what)
{
    for (uint32_t n = 0; n < raw.total_sectors; ++n) {
        uint16_t word;
        uint8_t mark;
        expected_record(n, &word, &mark);
        std::vector<uint8_t> buf(512, 0xAB);
        EXPECT_EQ(abs_read(0, 1, n, buf.data()), word) << what << " sector " << n;
        EXPECT_EQ(drive_sector_mark(0, n), mark) << what << " sector " << n;
        if (word == 0) {
            EXPECT_EQ(buf, sector_of(raw.bytes, n)) << what << " sector " << n;
        } else {
            EXPECT_EQ(buf, std::vector<uint8_t>(512, 0xAB)) << "a failed read leaves the buffer: " << n;
        }
        // The data as recorded is kept for a CRC error, and for nothing else.
        std::vector<uint8_t> recorded(512, 0xCD);
        EXPECT_EQ(drive_recorded_sector(0, n, recorded.data()), (mark & SECTOR_MARK_CRC_ERROR) ? 1 : 0) << n;
        if (mark & SECTOR_MARK_CRC_ERROR) {
            EXPECT_EQ(recorded, sector_of(raw.bytes, n)) << what << " sector " << n;
        }
    }
    uint8_t buf[512];
    EXPECT_EQ(abs_read(0, 1, raw.total_sectors, buf), ERR_SECTOR_NOT_FOUND) << "past the end";
}

struct HandMade : ::testing::Test {
    TempDir dir;
    DiskImage raw = numbered_360k();
    std::string imd = dir.file("damaged.imd");
    void SetUp() override
    {
        if (!HAVE_LIBDSK) GTEST_SKIP() << INSTALL_LIBDSK;
        machine_fresh();
        write_file_bytes(imd, hand_made_imd(raw));
    }
};

// The whole program on the image at path in A:; keys follow the drive letter and the key
// that leaves the system-area report (or the drive letter alone, without past_report).
int run_program_on(const std::string& path, const std::string& keys, bool past_report = true)
{
    machine_fresh();
    if (!drive_mount_image(0, path.c_str(), true)) return -100;
    uint16_t count;
    set_current_drive(1, &count);
    machine_keys(("a<Enter>" + std::string(past_report ? " " : "") + keys).c_str());
    return machine_run_program();
}

// Keys that move the select bar from selection from to selection to.
std::string move_bar(int from, int to)
{
    std::string keys;
    if ((from >= 10) != (to >= 10)) keys += "<Down>";
    for (int col = from % 10; col != to % 10; col = (col + 1) % 10) keys += "<Right>";
    return keys;
}

std::vector<Cell> whole_screen()
{
    std::vector<Cell> cells;
    for (int16_t r = 0; r < SCREEN_ROWS; ++r)
        for (int16_t c = 0; c < SCREEN_COLS; ++c) cells.push_back(cell_read(r, c));
    return cells;
}

std::string screen_as_text()
{
    std::string text;
    for (int16_t r = 0; r < SCREEN_ROWS; ++r) text += row_text(r) + "\n";
    return text;
}

}  // namespace

TEST(ArchiveContainer, ToldByTheContentNotTheName)
{
    struct Case {
        std::string head;
        const char* format;
    };
    DiskImage raw = image_format(FORMAT_1440K);
    const Case cases[] = {
        {"IMD 1.18: 01/01/1995 12:00:00\r\n\x1a", "ImageDisk"},
        {std::string("TD\0\xc6\x15", 5), "TeleDisk"},
        {std::string("td\0\xc6\x15", 5), "TeleDisk (advanced compression)"},
        {"CQ\x14\x02\x00", "CopyQM"},
        {std::string("ACT Apricot disk image\x1a\x04\0\0", 26), "ApriDisk"},
        {"MV - CPCEMU Disk-File\r\nDisk-Info\r\n", "CPCEMU DSK"},
        {"EXTENDED CPC DSK File\r\nDisk-Info\r\n", "Extended CPCEMU DSK"},
        {std::string("LBS\x01" "DSK\x02\0\0", 10), "LDBS"},
        {std::string("QRST\0\0\x80\x3f", 8), "Compaq QRST"},
        {"\x81SYSTEME D'ARCHIVAGE PUKALL S.A.P.", "SAP"},
        {"\x76\xff\x12\x34", "squeezed"},
        // Raw dumps stay raw, whatever their name would say.
        {std::string(reinterpret_cast<const char*>(raw.bytes.data()), 512), nullptr},
        {std::string(512, '\0'), nullptr},
        {std::string(512, '\xF6'), nullptr},
        {"IMD", nullptr},             // too short to be the signature
        {"LBS\x01" "XYZ\x02", nullptr},  // a block store of something else
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const char* got = archive_container_format(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size());
        if (c.format)
            EXPECT_STREQ(got, c.format) << c.head.substr(0, 8);
        else
            EXPECT_EQ(got, nullptr) << c.head.substr(0, 8);
    }
}

TEST_F(HandMade, EverySectorRecordGivesItsErrorWord)
{
    ASSERT_TRUE(drive_mount_image(0, imd.c_str(), true));
    expect_records(raw, "ImageDisk");

    ArchiveFacts facts;
    ASSERT_TRUE(drive_archive_facts(0, &facts));
    EXPECT_STREQ(facts.format, "ImageDisk");
    EXPECT_TRUE(facts.geometry_from_boot_sector);
    EXPECT_EQ(facts.sectors_per_track, 9);
    EXPECT_EQ(facts.heads, 2);
    EXPECT_EQ(facts.cylinders, 40);
    EXPECT_EQ(facts.first_sector, 1);
    EXPECT_EQ(facts.sector_count, 720u);
    EXPECT_EQ(facts.crc_errors, 4u);
    EXPECT_EQ(facts.deleted, 4u);
    EXPECT_EQ(facts.missing, 2u + 9u + 2u);
    EXPECT_EQ(facts.unreadable, 0u);
    EXPECT_EQ(facts.damaged_from_track, -1);
    char text[200];
    archive_facts_text(facts, text, sizeof text);
    EXPECT_STREQ(text, "ImageDisk, 720 sectors (40 cylinders, 2 heads, 9 sectors a track): CRC errors 4, missing 13, "
                       "deleted-data marks 4");
    facts.damaged_from_track = 12;
    facts.unreadable = 9;
    archive_facts_text(facts, text, sizeof text);
    EXPECT_NE(std::string(text).find("deleted-data marks 4, unreadable 9 from track 12"), std::string::npos) << text;
    EXPECT_FALSE(drive_archive_facts(1, &facts));
}

// --list: the drive's row, and under it the container's format, geometry and counts; a
// partition of an archival image is no volume.
TEST_F(HandMade, TheListingShowsTheContainerAndItsCounts)
{
    BinaryRun run = run_binary("--list '" + imd + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    std::string row = run.out.substr(run.out.find("\nA:") + 1);
    row = row.substr(0, row.find('\n'));
    EXPECT_NE(row.find(imd), std::string::npos) << run.out;
    EXPECT_NE(row.find(" 720 "), std::string::npos) << run.out;
    EXPECT_EQ(row.substr(row.size() - 9), "read-only") << run.out;
    EXPECT_NE(run.out.find("\n" + row + "\n    ImageDisk, 720 sectors (40 cylinders, 2 heads, 9 sectors a track): "
                                         "CRC errors 4, missing 13, deleted-data marks 4\n"),
              std::string::npos)
        << run.out;

    run = run_binary("--list '" + imd + "#1'");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "korvald: " + imd + "#1: an archival image is one diskette, without partitions\n");
}

// A transfer of several sectors gives the word of its first failing sector, and nothing of
// its data.
TEST_F(HandMade, SeveralSectorsFailWholeAtTheFirstBadOne)
{
    ASSERT_TRUE(drive_mount_image(0, imd.c_str(), true));
    struct Case {
        uint16_t count, first, word;
    };
    const Case cases[] = {
        {4, 18, 0},                        // 18-21: data and fill
        {4, 21, ERR_CRC},                  // reaches 24
        {10, 20, ERR_CRC},                 // 24 comes before the missing 28
        {2, 28, ERR_SECTOR_NOT_FOUND},
        {9, 45, ERR_SECTOR_NOT_FOUND},     // a track short of two sectors
        {9, 54, 0},                        // the track with cylinder and head maps
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buf(c.count * 512u, 0xAB);
        EXPECT_EQ(abs_read(0, c.count, c.first, buf.data()), c.word) << c.first << "+" << c.count;
        if (c.word)
            EXPECT_EQ(buf, std::vector<uint8_t>(c.count * 512u, 0xAB));
        else
            EXPECT_TRUE(std::equal(buf.begin(), buf.end(), raw.bytes.begin() + c.first * 512));
    }
}

// libdsk's TeleDisk copy of the same file keeps its CRC errors, deleted marks and missing
// sectors: the same error words through another container.
TEST_F(HandMade, TheSameRecordsThroughTeleDisk)
{
    std::string td0 = dir.file("damaged.td0");
    ASSERT_TRUE(libdsk_convert(imd, td0, "tele"));
    ASSERT_TRUE(drive_mount_image(0, td0.c_str(), true));
    expect_records(raw, "TeleDisk");
    ArchiveFacts facts;
    ASSERT_TRUE(drive_archive_facts(0, &facts));
    EXPECT_STREQ(facts.format, "TeleDisk");
}

TEST_F(HandMade, WritesAreRefusedWhateverThePermissions)
{
    ASSERT_EQ(chmod(imd.c_str(), 0666), 0);
    std::vector<uint8_t> before = read_file_bytes(imd);
    ASSERT_TRUE(drive_mount_image(0, imd.c_str(), false));  // asked for read-write
    EXPECT_TRUE(drive_read_only(0));
    char described[256];
    drive_describe(0, described, sizeof described);
    EXPECT_NE(std::string(described).find("(read-only)"), std::string::npos);
    std::vector<uint8_t> buf(2 * 512, 0x55);
    for (uint16_t first : {0, 20, 24, 29, 719}) EXPECT_EQ(abs_write(0, 1, first, buf.data()), ERR_WRITE_PROTECTED) << first;
    EXPECT_EQ(abs_write(0, 2, 20, buf.data()), ERR_WRITE_PROTECTED);
    EXPECT_EQ(read_file_bytes(imd), before);
    EXPECT_EQ(abs_read(0, 1, 20, buf.data()), 0);
    EXPECT_EQ(sector_of(buf, 0), sector_of(raw.bytes, 20));  // nothing changed in memory either
    // Nor can FILE RECOVER's file creation reach the container: it is a mounted image.
    bool existed = false;
    EXPECT_EQ(file_create(imd.c_str(), &existed), nullptr);

    // WRITE SECTOR through the whole program: the report of a write-protected disk.
    ASSERT_EQ(run_program_on(imd, move_bar(0, 17) + "<Enter>y"), 3);
    EXPECT_EQ(row_text(24), "Disk write protected at sector 0. Press any key");
    EXPECT_EQ(last_error, ERR_WRITE_PROTECTED);
    EXPECT_EQ(read_file_bytes(imd), before);
}

// The sector view: a deleted-data mark and a CRC error right-aligned on row 0 in the
// heading's attribute, everything else as on the raw dump; a CRC-error sector is shown as
// recorded after its report; a missing one sends the user to sector 0 as ever.
TEST_F(HandMade, TheViewMarksWhatTheContainerRecorded)
{
    std::string img = dir.file("raw.img");
    write_file_bytes(img, raw.bytes);
    auto view_of = [&](const std::string& path, uint32_t sector, const std::string& after) {
        EXPECT_EQ(run_program_on(path, move_bar(0, 5) + "<Enter>" + std::to_string(sector) + "<Enter>" + after), 3);
        return whole_screen();
    };
    struct Case {
        uint32_t sector;
        const char* keys_after;  // the report's key, where there is one
        const char* mark;
        uint32_t shown;          // the sector the view shows at the end
    };
    const Case cases[] = {
        {20, "", nullptr, 20},
        {22, "", "Deleted Data", 22},
        {24, "x", "CRC Error", 24},
        {26, "x", "Deleted+CRC", 26},
        {29, "x", nullptr, 0},
    };
    for (const Case& c : cases) {
        if (*c.keys_after) {
            // The report first, waiting for its key.
            view_of(imd, c.sector, "");
            std::string report = std::string("Disk ") + (c.mark ? "CRC error" : "sector not found") + " at sector " +
                                 std::to_string(c.sector) + ". Press any key";
            EXPECT_EQ(row_text(24), report) << c.sector;
        }
        std::vector<Cell> on_raw = view_of(img, c.shown, "");
        std::vector<Cell> on_imd = view_of(imd, c.sector, c.keys_after);
        std::string heading = row_text(0);
        int16_t mark_col = c.mark ? static_cast<int16_t>(SCREEN_COLS - std::strlen(c.mark)) : SCREEN_COLS;
        for (int16_t col = 0; col < SCREEN_COLS; ++col) {
            if (col >= mark_col) {
                EXPECT_EQ(char_at(0, col), static_cast<uint8_t>(c.mark[col - mark_col])) << c.sector << " col " << col;
                EXPECT_EQ(attr_at(0, col), attr_heading) << c.sector;
            } else {
                EXPECT_EQ(on_imd[col], on_raw[col]) << c.sector << " row 0 col " << col << ": " << heading;
            }
        }
        // Rows 1-18 are the raw dump's view of the sector shown: the data as recorded.
        EXPECT_TRUE(std::equal(on_imd.begin() + SCREEN_COLS, on_imd.begin() + 19 * SCREEN_COLS,
                               on_raw.begin() + SCREEN_COLS))
            << c.sector << "\n" << screen_as_text();
    }
}

// A boot sector that gives no geometry: logical sectors follow the container's own, and the
// format inference reads through it to the 720 KB diskette.
TEST_F(HandMade, TheFormatInferenceReadsThroughTheContainersGeometry)
{
    DiskImage blank = image_format(FORMAT_720K);
    std::memset(image_sector(blank, 0), 0, 512);
    std::string path = dir.file("blank.imd");
    write_file_bytes(path, imd_from_raw(blank.bytes, 9, 2));
    ASSERT_TRUE(drive_mount_image(0, path.c_str(), true));
    ArchiveFacts facts;
    ASSERT_TRUE(drive_archive_facts(0, &facts));
    EXPECT_FALSE(facts.geometry_from_boot_sector);
    EXPECT_EQ(facts.sectors_per_track, 9);
    EXPECT_EQ(facts.heads, 2);
    EXPECT_EQ(facts.sector_count, 1440u);
    ASSERT_EQ(run_program_on(path, "", false), 3);
    EXPECT_TRUE(screen_contains("BOOT SECTOR NOT RECOGNISED")) << screen_as_text();
    EXPECT_TRUE(screen_contains("Total Sectors 1440 ")) << screen_as_text();
    EXPECT_TRUE(screen_contains("3.5 2 sided 9 sector 720 Kb DOS 3.2 Upwards")) << screen_as_text();
}

// The formats dsktrans writes, made from a diskette that mkfs.fat and mcopy made: every
// sector reads back as in the raw dump, and nothing is marked.
TEST(ArchiveFormats, DsktransImagesReadLikeTheirRawDumps)
{
    if (std::string missing = archive_tools_missing(true); !missing.empty()) GTEST_SKIP() << missing;
    TempDir dir;
    std::string raw_path;
    DiskImage raw = make_real_image(dir, &raw_path);
    ASSERT_EQ(raw.bytes.size(), 1474560u);
    struct Case {
        const char* type;
        const char* extra;  // more dsktrans options
        const char* format;
    };
    const Case cases[] = {
        {"imd", "", "ImageDisk"},
        {"tele", "", "TeleDisk"},
        {"qm", "", "CopyQM"},
        {"dsk", "", "CPCEMU DSK"},
        {"edsk", "", "Extended CPCEMU DSK"},
        {"ldbs", "", "LDBS"},
        {"qrst", "", "Compaq QRST"},
        {"imd", "-ocomp sq", "ImageDisk, squeezed"},
    };
    for (const Case& c : cases) {
        std::string out = dir.file(std::string("disk.") + c.type + (*c.extra ? ".sq" : ""));
        ASSERT_TRUE(dsktrans(raw_path, "raw", c.type, out, c.extra)) << c.format;
        machine_fresh();
        ASSERT_TRUE(drive_mount_image(0, out.c_str(), true)) << c.format;
        ArchiveFacts facts;
        ASSERT_TRUE(drive_archive_facts(0, &facts)) << c.format;
        EXPECT_STREQ(facts.format, c.format);
        EXPECT_EQ(facts.sector_count, 2880u) << c.format;
        EXPECT_EQ(facts.crc_errors + facts.missing + facts.deleted + facts.unreadable, 0u) << c.format;
        std::vector<uint8_t> all(2880 * 512u);
        ASSERT_EQ(abs_read(0, 2880, 0, all.data()), 0) << c.format;
        EXPECT_TRUE(all == raw.bytes) << c.format;
    }
}

// The browser, FILE REPORT, DISK REPORT and the text search give the same screens, cell for
// cell, on the raw dump and on its ImageDisk and TeleDisk containers.
TEST(ArchiveFormats, TheProgramShowsTheSameScreensAsOnTheRawDump)
{
    if (std::string missing = archive_tools_missing(true); !missing.empty()) GTEST_SKIP() << missing;
    TempDir dir;
    std::string raw_path;
    make_real_image(dir, &raw_path);
    std::vector<std::string> containers;
    for (const char* type : {"imd", "tele"}) {
        containers.push_back(dir.file(std::string("disk.") + type));
        ASSERT_TRUE(dsktrans(raw_path, "raw", type, containers.back())) << type;
    }
    const std::string scripts[] = {
        move_bar(0, 11) + "<Enter>",                                             // DISK DIR
        move_bar(0, 11) + "<Enter><Down><Down><Down><Down><Enter>",              // into a slot
        move_bar(0, 11) + "<Enter><Down><Down><Down><Enter><Esc>" + move_bar(11, 12) + "<Enter>",  // FILE REPORT
        move_bar(0, 11) + "<Enter><Down><Down><Down><Down><Down><Enter><Esc>" + move_bar(11, 14) + "<Enter>",
        move_bar(0, 10) + "<Enter>",                                             // DISK REPORT
        move_bar(0, 10) + "<Enter><Space><Space>",
        move_bar(0, 8) + "<Enter>ffff<Enter>",                                   // SEARCH TEXT
        move_bar(0, 8) + "<Enter>ffff<Enter>y",
        move_bar(0, 18) + "<Enter>66 66 66<Enter>",                              // SEARCH HEX
    };
    for (const std::string& keys : scripts) {
        int raw_status = run_program_on(raw_path, keys);
        std::vector<Cell> raw_screen = whole_screen();
        std::string raw_text = screen_as_text();
        for (const std::string& container : containers) {
            EXPECT_EQ(run_program_on(container, keys), raw_status) << keys;
            EXPECT_TRUE(whole_screen() == raw_screen) << container << " " << keys << "\n"
                                                      << screen_as_text() << "--- raw:\n" << raw_text;
        }
    }
}

// Damaged and impossible containers: a message naming the damage, or sectors reported
// unreadable, never a crash (libdsk itself overruns a buffer on some of them: it runs in a
// child process that may die).
// A TeleDisk file the archival fuzz target found (cut to its first 634 bytes): a mutation of
// a diskette's container on which libdsk's TeleDisk driver writes past a buffer of its own
// while it opens the file. The decoder's child process ends on it; the program must not.
static std::vector<uint8_t> td0_past_libdsks_buffer()
{
    static const char HEX[] =
        "544400C6150004800002C26CDFDB20007E0B16099F0B179133560000792068616E6420666F72206B6F7276616C642773"
        "20746573747312000068000001020020450002001BEB3C904B4F5256414C4420000201010002E000400BF00900120002"
        "010500000019002956524F4B4E4F204E414D4520202020464154313220202001E00000000255AA00000202007F1B0002"
        "0011F0FFFF03F0FFFF6F00078000FFFFFFFF0F01F7000000010000000302000005000100010000000004020000050001"
        "000100000000050200000500010001000000000602000005000100010000000007020000050001000100000000080200"
        "00050001000100000000090200000500010001000000000A0200000500010001000000000B02007F1B00020011F0FFFF"
        "03F0FFFF6F00078000FFFFFFFF0F01F7000000010000000C0200000500010001000000000D0200000500010001000000"
        "000E0200000500010001000000000F020000050001000100000000100200000500010001000000001102000005000100"
        "0100000000120200000500010001000011000143000101020000050001494D4420312E31383A2030312F30312F313939"
        "352031323A30303A30300D0A6D616465200001000000010202007BAB0002000C44414D41474544202020200801050000"
        "00160060215A000000000000524541444D452020545854200105000000160060215A0200BC0200004E4F544553202020"
        "545854200105000000160060215A04001B000000444154412020202042494E2001050000000D0060215A0500D0070000"
        "535542010420200001100105000000160060215A090000000000E54F4E4520202020545854200105000000080060215A"
        "0B00E80362792068616E";
    std::vector<uint8_t> bytes;
    for (size_t i = 0; HEX[i] && HEX[i + 1]; i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(HEX + i, 2), nullptr, 16)));
    return bytes;
}

TEST(ArchiveDamage, DamagedContainersAreRefusedOrReadAsUnreadable)
{
    if (std::string missing = archive_tools_missing(false); !missing.empty()) GTEST_SKIP() << missing;
    TempDir dir;
    DiskImage raw = image_format(FORMAT_1440K);
    std::string raw_path = dir.file("disk.img");
    write_file_bytes(raw_path, raw.bytes);
    std::string td0_path = dir.file("good.td0");
    ASSERT_TRUE(dsktrans(raw_path, "raw", "tele", td0_path));
    std::vector<uint8_t> td0 = read_file_bytes(td0_path);
    std::vector<uint8_t> imd = imd_from_raw(raw.bytes, 18, 2);
    ASSERT_EQ(td0[7] & 0x80, 0) << "the first track header follows the 12-byte header";

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* format;
        // The same reason in every process: not where libdsk's writing past its buffer
        // falls differently from one process's heap to another's (the decoder's child may
        // end on it or find the records damaged).
        bool same_reason = true;
    };
    std::vector<Case> cases;
    cases.push_back({"imd cut in half", std::vector<uint8_t>(imd.begin(), imd.begin() + imd.size() / 2), "ImageDisk"});
    cases.push_back({"imd header only", std::vector<uint8_t>(imd.begin(), imd.begin() + 64), "ImageDisk"});
    size_t first_track = static_cast<size_t>(std::find(imd.begin(), imd.end(), 0x1A) - imd.begin()) + 1;
    std::vector<uint8_t> imd_count = imd;
    imd_count[first_track + 3] = 0xFF;  // the first track claims 255 sectors
    cases.push_back({"imd impossible sector count", imd_count, "ImageDisk"});
    std::vector<uint8_t> imd_size = imd;
    imd_size[first_track + 4] = 0xFF;  // and an impossible size code
    cases.push_back({"imd impossible size code", imd_size, "ImageDisk"});
    cases.push_back({"td0 cut short", std::vector<uint8_t>(td0.begin(), td0.begin() + td0.size() / 3), "TeleDisk"});
    std::vector<uint8_t> td0_size = td0;
    td0_size[12 + 4 + 3] = 7;  // the first sector header: 16384-byte sectors
    cases.push_back({"td0 sector of 16 KB", td0_size, "TeleDisk"});
    std::vector<uint8_t> td0_count = td0;
    td0_count[12] = 0xFF;  // the first track header: 255 sectors
    cases.push_back({"td0 impossible sector count", td0_count, "TeleDisk"});
    cases.push_back({"td0 that libdsk writes past its buffer on", td0_past_libdsks_buffer(), "TeleDisk", false});

    for (const Case& c : cases) {
        std::string path = dir.file("case.bin");
        write_file_bytes(path, c.bytes);
        machine_fresh();
        char problem[256];
        bool mounted = drive_mount_image(0, path.c_str(), true);
        if (mounted) {
            // Opened: every sector reads or gives an error word.
            EXPECT_FALSE(drive_mount_problem(path.c_str(), problem, sizeof problem));
            ArchiveFacts facts;
            ASSERT_TRUE(drive_archive_facts(0, &facts)) << c.name;
            std::vector<uint8_t> buf(512);
            for (uint32_t n = 0; n < facts.sector_count; ++n) {
                uint16_t word = abs_read(0, 1, n, buf.data());
                EXPECT_TRUE(word == 0 || word == ERR_CRC || word == ERR_SECTOR_NOT_FOUND) << c.name << " " << n;
            }
        } else {
            ASSERT_TRUE(drive_mount_problem(path.c_str(), problem, sizeof problem)) << c.name;
            EXPECT_EQ(std::string(problem).rfind(std::string("damaged ") + c.format + " data: ", 0), 0u)
                << c.name << ": " << problem;
            char other[256];
            EXPECT_FALSE(drive_mount_problem(raw_path.c_str(), other, sizeof other));
        }
        // The program itself: the file named with its damage in one line and no volume left
        // (status 2), or it runs to the end of its keys.
        BinaryRun run = run_binary("--keys /dev/null '" + path + "'", 60);
        if (!mounted) {
            EXPECT_EQ(run.status, 2) << c.name << ": " << run.err;
            if (c.same_reason)
                EXPECT_EQ(run.err, "korvald: " + path + ": " + problem + "\n") << c.name;
            else
                EXPECT_EQ(run.err.rfind("korvald: " + path + ": damaged " + c.format + " data: ", 0), 0u) << c.name << ": " << run.err;
        } else {
            EXPECT_EQ(run.status, 3) << c.name << ": " << run.err;
        }
    }
}

#if !KORVALD_HAVE_LIBDSK
// Built without libdsk: an archival container is refused with the reason, a raw dump is
// read as ever.
TEST(ArchiveWithoutLibdsk, ContainersAreRefusedRawDumpsRead)
{
    TempDir dir;
    std::string imd = dir.file("disk.imd");
    DiskImage raw = image_format(FORMAT_360K);
    write_file_bytes(imd, imd_from_raw(raw.bytes, 9, 2));
    machine_fresh();
    EXPECT_FALSE(drive_mount_image(0, imd.c_str(), true));
    char problem[256];
    ASSERT_TRUE(drive_mount_problem(imd.c_str(), problem, sizeof problem));
    EXPECT_NE(std::string(problem).find("without libdsk"), std::string::npos) << problem;
    std::string img = dir.file("disk.img");
    write_file_bytes(img, raw.bytes);
    EXPECT_TRUE(drive_mount_image(0, img.c_str(), true));
}
#endif
