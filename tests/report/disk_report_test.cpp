// The disk report: its twelve totals on images with named damage (a volume label, a
// sub-directory, an unreached chain, a bad cluster, a chain broken in FAT 1), the walk's
// pager, the selection kept, FAT 1 fresh afterwards, and agreement with the real FAT tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/services.h"
#include "report/report.h"
#include "state/globals.h"
#include "support/machine.h"
#include "support/search_tools.h"
#include "volume/volume.h"

namespace {

const char* const TOTALS[] = {
    "No of Bad Sectors ",
    "No of Bad Clusters ",
    "No of Lost Clusters ",
    "No of Sub Directories ",
    "No of Files Allocated Disk Space ",
    "No of Files Not Allocated Disk Space ",
    "No of Deleted Files ",
    "No of Bytes Used By System Area ",
    "No of Bytes Used By Sub Directories ",
    "No of bytes Used by Bad Clusters ",
    "No of Bytes Used By Files ",
    "No of Bytes Free ",
};

// The rows of the report's closing lines: from the first total's row, the rows below it
// up to the closing prompt (which stands on the last row the report wrote).
std::vector<std::string> closing_rows()
{
    std::vector<std::string> rows;
    int16_t r = 0;
    while (r < SCREEN_ROWS && row_text(r).rfind(TOTALS[0], 0) != 0) ++r;
    for (; r < SCREEN_ROWS; ++r) {
        rows.push_back(row_text(r));
        if (rows.back() == "Press any key to continue") break;
    }
    return rows;
}

// The value after each total's label on the screen, by label; missing labels are absent.
// The table's rows must stand in order, one a row, with what was found wrong below them,
// then the closing prompt.
std::map<std::string, long> report_totals()
{
    std::map<std::string, long> totals;
    int16_t first_row = -1;
    for (int16_t r = 0; r < SCREEN_ROWS; ++r) {
        std::string row = row_text(r);
        for (size_t i = 0; i < std::size(TOTALS); ++i)
            if (row.rfind(TOTALS[i], 0) == 0) {
                totals[TOTALS[i]] = std::strtol(row.c_str() + std::strlen(TOTALS[i]), nullptr, 10);
                if (i == 0) first_row = r;
                EXPECT_EQ(r, first_row + static_cast<int16_t>(i)) << TOTALS[i];
            }
    }
    EXPECT_EQ(row_text(static_cast<int16_t>(first_row - 2)), "           DISK CONTENTS REPORT");
    EXPECT_GT(closing_rows().size(), 13u);
    EXPECT_EQ(closing_rows().back(), "Press any key to continue");
    return totals;
}

// What the report found wrong: the lines between the twelve totals and the closing prompt.
std::vector<std::string> report_faults()
{
    std::vector<std::string> rows = closing_rows();
    if (rows.size() < 13) return {};
    return std::vector<std::string>(rows.begin() + 12, rows.end() - 1);
}

// Runs the whole report: a key for the system-area report, one after the walk, one after
// the table. Returns the status of the run.
int run_report(const DiskImage& image, const char* name = "NO FILE", const char* ext = "")
{
    machine_fresh();
    machine_select_volume(image);
    std::strcpy(sel_name, name);
    std::strcpy(sel_ext, ext);
    machine_keys("xxx");
    return machine_run(disk_report);
}

void expect_totals(const std::map<std::string, long>& expected)
{
    std::map<std::string, long> shown = report_totals();
    for (const auto& [label, value] : expected) {
        ASSERT_TRUE(shown.count(label)) << label << "missing";
        EXPECT_EQ(shown[label], value) << label;
    }
}

TEST(DiskReport, EmptyDisketteMadeByMkfs)
{
    std::string missing;
    if (!have_tools({"mkfs.fat"}, &missing)) GTEST_SKIP() << missing << " is missing: install dosfstools";
    TempDir dir;
    std::string img = dir.file("empty.img");
    ASSERT_EQ(std::system(("mkfs.fat -n EMPTYDISK -C '" + img + "' 1440 >/dev/null").c_str()), 0);
    EXPECT_EQ(run_report(image_from_file(img)), -1);
    expect_totals({{"No of Bad Sectors ", 0}, {"No of Bad Clusters ", 0}, {"No of Lost Clusters ", 0},
                   {"No of Sub Directories ", 0}, {"No of Files Allocated Disk Space ", 0},
                   {"No of Files Not Allocated Disk Space ", 0}, {"No of Deleted Files ", 0},
                   {"No of Bytes Used By System Area ", 33 * 512}, {"No of Bytes Used By Sub Directories ", 0},
                   {"No of bytes Used by Bad Clusters ", 0}, {"No of Bytes Used By Files ", 0},
                   {"No of Bytes Free ", (2880 - 33) * 512}});
    EXPECT_EQ(report_faults(), std::vector<std::string>{"Nothing wrong found in the FATs and the directory tree"});
}

class DiskReportFixture : public ::testing::Test {
protected:
    DiskImage image = image_format(FORMAT_1440K);
    void SetUp() override
    {
        uint16_t root = image_root_sector(image);
        image_root_entry(image, 0, {"MYDISK     ", 0x08, 0x6000, 0x5A21, 0, 0});
        uint16_t sub = image_add_directory(image, root, 1, "SUB        ", {2}, 0);
        image_add_file(image, sub, 2, "INNER   TXT", std::string(100, 'i'), {3});
        image_add_file(image, root, 2, "FILE1   TXT", std::string(700, 'f'), {4, 5});
        image_root_entry(image, 3, {"EMPTY   TXT", 0x20, 0x6000, 0x5A21, 0, 0});
        image_root_entry(image, 4, {"\xE5" "DELETEDTXT", 0x20, 0x6000, 0x5A21, 10, 300});
        image_add_file(image, root, 5, "BROKEN  TXT", std::string(1500, 'b'), {40, 41, 42});
        image_set_fat(image, 40, 0, 1);  // FAT 1 breaks the chain at its first cluster
        image_chain(image, {20, 21, 22});  // no entry reaches it
        image_set_fat(image, 30, 0xFF7);   // bad
    }
};

TEST_F(DiskReportFixture, TotalsOfNamedDamage)
{
    EXPECT_EQ(run_report(image, "FILE1", ".TXT"), -1);
    expect_totals({
        {"No of Bad Sectors ", 1},
        {"No of Bad Clusters ", 1},
        {"No of Lost Clusters ", 3 + 2},  // the unreached chain, BROKEN after its break; not the bad one
        {"No of Sub Directories ", 1},
        {"No of Files Allocated Disk Space ", 4},  // SUB, INNER, FILE1, BROKEN; the label nowhere
        {"No of Files Not Allocated Disk Space ", 1},
        {"No of Deleted Files ", 1},
        {"No of Bytes Used By System Area ", 33 * 512},
        {"No of Bytes Used By Sub Directories ", 512},
        {"No of bytes Used by Bad Clusters ", 512},
        {"No of Bytes Used By Files ", 512 + 1024 + 1536},  // SUB's cluster only under the sub-directories
        {"No of Bytes Free ", (2847 - 10) * 512},
    });
    EXPECT_EQ(report_faults(), (std::vector<std::string>{
                                   "5 lost clusters in 2 chains",
                                   "Chain of BROKEN.TXT starts at free cluster 40",
                                   "FAT 2 differs from FAT 1 in 1 entry, first at cluster 40",
                               }));
    // The selection is back, and fat_table holds FAT 1 as on the disk, without marks.
    EXPECT_STREQ(sel_name, "FILE1");
    EXPECT_STREQ(sel_ext, ".TXT");
    ASSERT_NE(fat_table, nullptr);
    EXPECT_EQ(std::memcmp(fat_table, image.bytes.data() + 512 * image_fat_sector(image, 1), 9 * 512), 0);
}

TEST_F(DiskReportFixture, WalkListsTheBrokenFile)
{
    machine_fresh();
    machine_select_volume(image);
    machine_keys("x");  // the run ends at the key after the walk
    EXPECT_EQ(machine_run(disk_report), 3);
    EXPECT_TRUE(screen_contains("File BROKEN  TXT FAT Corrupted"));
    EXPECT_TRUE(screen_contains("File FILE1   TXT Size 1024"));
    EXPECT_TRUE(screen_contains("Press any key to continue"));
}

// A root file of one cluster's length whose chain starts at start; its FAT entries are the
// case's to set.
void root_file(DiskImage& image, uint16_t slot, const char* name11, uint16_t start)
{
    DirEntry e;
    e.name11 = name11;
    e.start_cluster = start;
    e.size = 512;
    image_root_entry(image, slot, e);
}

// Each damage named by its line after the totals, and nothing else said.
TEST(DiskReport, NamesEachDamage)
{
    struct Case {
        const char* what;
        const ImageFormat* format;
        void (*damage)(DiskImage&);
        std::vector<std::string> lines;
    } cases[] = {
        {"cross-link", &FORMAT_1440K,
         [](DiskImage& i) {
             root_file(i, 0, "A       TXT", 10);
             root_file(i, 1, "B       TXT", 20);
             image_chain(i, {10, 11, 12});
             image_set_fat(i, 20, 11);
         },
         {"Cross-linked: 2 clusters from 11 shared by A.TXT, B.TXT"}},
        {"loop of one cluster", &FORMAT_1440K,
         [](DiskImage& i) {
             root_file(i, 0, "LOOP    TXT", 10);
             image_set_fat(i, 10, 10);
         },
         {"Chain of LOOP.TXT loops: cluster 10 leads back to 10"}},
        {"loop of two clusters", &FORMAT_1440K,
         [](DiskImage& i) {
             root_file(i, 0, "LOOP    TXT", 10);
             image_set_fat(i, 10, 11);
             image_set_fat(i, 11, 10);
         },
         {"Chain of LOOP.TXT loops: cluster 11 leads back to 10"}},
        {"FAT copies differing in one entry", &FORMAT_1440K, [](DiskImage& i) { image_set_fat(i, 300, 0xFFF, 2); },
         {"FAT 2 differs from FAT 1 in 1 entry, first at cluster 300"}},
        {"clean bit cleared", &FORMAT_FIXED_4M, [](DiskImage& i) { image_set_fat(i, 1, 0x7FFF); },
         {"FAT 1 entry 1 bit 15 clear: the volume was not cleanly unmounted"}},
        {"hard error bit cleared", &FORMAT_FIXED_4M, [](DiskImage& i) { image_set_fat(i, 1, 0xBFFF); },
         {"FAT 1 entry 1 bit 14 clear: a hard error was met"}},
        {"dirty flag", &FORMAT_FIXED_4M, [](DiskImage& i) { image_boot_byte(i, 37, 0x01); },
         {"Boot sector byte 37 bit 0 set: the volume is marked dirty"}},
        {"lost chain of three next to a bad cluster", &FORMAT_1440K,
         [](DiskImage& i) {
             image_chain(i, {20, 21, 22});
             image_set_fat(i, 23, 0xFF7);
         },
         {"3 lost clusters in 1 chain"}},
        {"chain past the volume", &FORMAT_1440K,
         [](DiskImage& i) {
             root_file(i, 0, "P       TXT", 10);
             image_set_fat(i, 10, 0xF00);
         },
         {"Chain of P.TXT runs past the volume: cluster 10 leads to 3840"}},
        {"chain into a free cluster", &FORMAT_1440K,
         [](DiskImage& i) {
             root_file(i, 0, "F       TXT", 10);
             image_set_fat(i, 10, 11);
         },
         {"Chain of F.TXT runs into free cluster 11"}},
        {"chain into a bad cluster", &FORMAT_1440K,
         [](DiskImage& i) {
             root_file(i, 0, "B       TXT", 10);
             image_set_fat(i, 10, 11);
             image_set_fat(i, 11, 0xFF7);
         },
         {"Chain of B.TXT runs into bad cluster 11"}},
        {"chain through a reserved value", &FORMAT_1440K,
         [](DiskImage& i) {
             root_file(i, 0, "R       TXT", 10);
             image_set_fat(i, 10, 0xFF3);
         },
         {"Chain of R.TXT ends in reserved value FF3h at cluster 10"}},
        {"media byte", &FORMAT_1440K, [](DiskImage& i) { image_set_fat(i, 0, 0xFF8); },
         {"FAT 1 entry 0 is FF8h, not FF0h as media byte F0h gives"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DiskImage image = image_format_compact(*k.format);
        k.damage(image);
        EXPECT_EQ(run_report(image), -1);
        EXPECT_EQ(report_faults(), k.lines);
    }
}

// Without FAT 1 nothing of the clusters can be checked, and the report says so.
TEST(DiskReport, UnreadableFatOneIsSaid)
{
    DiskImage image = image_format(FORMAT_1440K);
    machine_fresh();
    machine_select_volume(image);
    drive_fail_sector(0, 1, ERR_CRC, false);
    machine_keys("xxxxx");  // the system-area report, two disk error reports, the walk, the table
    EXPECT_EQ(machine_run(disk_report), -1);
    EXPECT_EQ(row_text(23), "FAT 1 cannot be read: the clusters were not checked");
    EXPECT_EQ(row_text(24), "Press any key to continue");
}

// Twenty fault lines to a page: Esc at the pause ends the list, and the report closes.
TEST(DiskReport, LongFaultListPausesAndEscEndsIt)
{
    DiskImage image = image_format(FORMAT_1440K);
    for (uint16_t i = 0; i < 25; ++i) {
        char name[12];
        std::snprintf(name, sizeof name, "F%02u     TXT", static_cast<unsigned>(i));
        root_file(image, i, name, static_cast<uint16_t>(100 + i));  // each starts at a free cluster
    }
    machine_fresh();
    machine_select_volume(image);
    machine_keys("xx<Esc>x");
    EXPECT_EQ(machine_run(disk_report), -1);
    EXPECT_TRUE(screen_contains("Chain of F19.TXT starts at free cluster 119"));
    EXPECT_TRUE(screen_contains("Press any key for more. Esc to end the list"));
    EXPECT_FALSE(screen_contains("Chain of F20.TXT"));
    EXPECT_EQ(row_text(24), "Press any key to continue");

    machine_fresh();
    machine_select_volume(image);
    machine_keys("xxxx");
    EXPECT_EQ(machine_run(disk_report), -1);
    EXPECT_EQ(row_text(23), "Chain of F24.TXT starts at free cluster 124");
    EXPECT_EQ(row_text(24), "Press any key to continue");
}

// A root of 50 one-cluster files: the pager follows the 44th file line; Enter there leaves
// only the status lines for the rest of the walk.
TEST(DiskReport, PagerAfterTheFortyFourthFileLine)
{
    DiskImage image = image_format(FORMAT_1440K);
    uint16_t root = image_root_sector(image);
    for (uint16_t i = 0; i < 50; ++i) {
        char name[12];
        std::snprintf(name, sizeof name, "F%02u     TXT", static_cast<unsigned>(i));
        image_add_file(image, static_cast<uint16_t>(root + i / 16), i % 16, name, "x",
                       {static_cast<uint16_t>(2 + i)});
    }
    auto file_lines = [] {
        int n = 0;
        for (int16_t r = 0; r < SCREEN_ROWS; ++r) {
            std::string row = screen_text(r, 0, SCREEN_COLS);
            for (size_t at = row.find("File F"); at != std::string::npos; at = row.find("File F", at + 1)) ++n;
        }
        return n;
    };
    machine_fresh();
    machine_select_volume(image);
    machine_keys("x");
    EXPECT_EQ(machine_run(disk_report), 3);
    EXPECT_TRUE(screen_contains("Press Enter to continue. Any other key to halt after next screenfull"));
    EXPECT_EQ(file_lines(), 44);
    EXPECT_TRUE(screen_contains("File F43     TXT Size 512"));

    machine_fresh();
    machine_select_volume(image);
    machine_keys("x<Enter>");
    EXPECT_EQ(machine_run(disk_report), 3);  // at the key after the walk
    EXPECT_EQ(file_lines(), 0);
    EXPECT_FALSE(screen_contains("Press Enter to continue."));
}

// mkfs.fat makes the diskette, mmd and mcopy fill it, mdel deletes; the report's counts agree
// with The Sleuth Kit's fls and with mdir's free space.
TEST(DiskReport, AgreesWithTheRealTools)
{
    std::string missing;
    if (!have_tools({"mkfs.fat", "mcopy", "mmd", "mdel", "mdir", "fls"}, &missing))
        GTEST_SKIP() << missing << " is missing: install dosfstools, mtools and sleuthkit";
    TempDir dir;
    std::string img = dir.file("tools.img");
    std::string q = "'" + img + "'";
    write_file_bytes(dir.file("small"), std::vector<uint8_t>(300, 's'));
    write_file_bytes(dir.file("large"), std::vector<uint8_t>(5000, 'l'));
    std::string s = "'" + dir.file("small") + "'", l = "'" + dir.file("large") + "'";
    std::string build = "mkfs.fat -C " + q + " 1440 >/dev/null && mmd -i " + q + " ::DOCS ::DOCS/OLD ::GAMES && " +
                        "mcopy -i " + q + " " + s + " ::A.TXT && mcopy -i " + q + " " + l + " ::B.DAT && " +
                        "mcopy -i " + q + " " + s + " ::DOCS/C.TXT && mcopy -i " + q + " " + l + " ::DOCS/OLD/D.TXT && " +
                        "mcopy -i " + q + " " + s + " ::GAMES/E.EXE && mcopy -i " + q + " " + l + " ::GAMES/F.EXE && " +
                        "mdel -i " + q + " ::B.DAT ::GAMES/E.EXE";
    ASSERT_EQ(std::system(build.c_str()), 0);

    // fls -r -p: "d/d N: PATH" for directories, "r/r N: PATH" for files, "*" for deleted.
    std::string fls = command_output("fls -r -p -f fat " + q);
    ASSERT_FALSE(fls.empty());
    long dirs = 0, files = 0, deleted = 0;
    for (size_t at = 0; at < fls.size();) {
        size_t end = fls.find('\n', at);
        std::string line = fls.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? fls.size() : end + 1;
        if (line.find('$') != std::string::npos || line.find("Volume Label") != std::string::npos) continue;
        bool gone = line.find(" * ") != std::string::npos;
        if (line.rfind("d/d", 0) == 0 && !gone) ++dirs;
        if (line.rfind("r/r", 0) == 0) ++(gone ? deleted : files);
    }
    // mdir's last line: "   N bytes free", digits grouped by blanks.
    std::string mdir = command_output("mdir -i " + q + " ::");
    size_t free_at = mdir.rfind("bytes free");
    ASSERT_NE(free_at, std::string::npos);
    size_t line_start = mdir.rfind('\n', free_at);
    long free_bytes = 0;
    for (size_t i = line_start + 1; i < free_at; ++i)
        if (mdir[i] >= '0' && mdir[i] <= '9') free_bytes = free_bytes * 10 + (mdir[i] - '0');

    EXPECT_EQ(run_report(image_from_file(img)), -1);
    std::map<std::string, long> shown = report_totals();
    // Each cluster counted once: system area, sub-directories, files and free fill the disk.
    EXPECT_EQ(shown["No of Bytes Used By System Area "] + shown["No of Bytes Used By Sub Directories "] +
                  shown["No of Bytes Used By Files "] + shown["No of Bytes Free "],
              2880 * 512);
    EXPECT_EQ(dirs, 3);  // what the tools were asked to make, as the tools report it
    EXPECT_EQ(files, 4);
    EXPECT_EQ(deleted, 2);
    expect_totals({
        {"No of Sub Directories ", dirs},
        {"No of Files Allocated Disk Space ", dirs + files},  // every file here has data
        {"No of Deleted Files ", deleted},
        {"No of Bytes Free ", free_bytes},
        {"No of Lost Clusters ", 0},
    });
    EXPECT_EQ(report_faults(), std::vector<std::string>{"Nothing wrong found in the FATs and the directory tree"});
}

}  // namespace
