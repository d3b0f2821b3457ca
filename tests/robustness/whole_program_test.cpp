// Whole-program runs over every image of the corpus: every selection with plausible answers
// and "n" to every write question must end at the script's end or the exit question, in
// bounded time, and leave the image file byte-identical. A second pass accepts the writes
// and checks that only the sectors the accepted operations name have changed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <set>
#include <string>

#include "robustness/corpus.h"
#include "support/machine.h"

namespace {

// Moves the bar from selection `from` to selection `to`.
std::string move_bar(int from, int to)
{
    std::string keys;
    if ((from >= 10) != (to >= 10)) keys += "<Down>";
    for (int col = from % 10; col != to % 10; col = (col + 1) % 10) keys += "<Right>";
    return keys;
}

// What a user answers to each selection, never a "y". Trailing keys close any message
// left waiting ("Press any key") and, at the menu, an Esc is answered n.
const char* const ANSWERS[20] = {
    "",                                             // BOOT SECTOR
    "",                                             // 1st FAT
    "",                                             // 2nd FAT
    "",                                             // ROOT
    "",                                             // 1st FILE
    "20<Enter>",                                    // GOTO SECTOR
    "",                                             // PRINT SECTOR
    "41<Right>ab<Down>z<Esc>",                      // EDIT SECTOR
    "boot<Enter>nnn",                               // SEARCH TEXT
    "A<Enter><Space>",                              // CHANGE DRIVE
    "<Space><Space><Enter><Space><Space><Space>",   // DISK REPORT
    "<Down><Down><Down><Down><Enter><Down><Down><Enter>+-<Up><Enter><Esc>",  // DISK DIR
    "nn<Space><Space>",                             // FILE REPORT
    "<Space>n",                                     // FILE START
    "<Space>n<Space>",                              // FILE END
    "n<Space>",                                     // FILE UNDEL
    "REC.BIN<Enter>n<Enter>3<Enter>2<Enter>n<Space>", // FILE RECOVER
    "n",                                            // WRITE SECTOR
    "55AA<Enter>nnn",                               // SEARCH HEX
    "12+3=<Right>7*6<Enter><Esc>",                  // HEX CALC
};

std::string script_without_writes()
{
    std::string keys = "A<Enter><Space>";
    int at = 0;
    for (int s = 0; s < 20; ++s) {
        if (s == 9) continue;  // CHANGE DRIVE comes last: it starts a new cycle
        keys += move_bar(at, s) + "<Enter>" + ANSWERS[s] + "<Esc>n+-<Space><Space>";
        at = s;
    }
    keys += move_bar(at, 9) + "<Enter>" + ANSWERS[9] + "<Esc>n";
    return keys;
}

struct ProgramRun {
    int status;
    std::string err;
};

// Runs the program in dir (where a recovered file without a drive lands), with a time
// limit: status 124 means it hung.
ProgramRun run_on(const std::string& image, const std::string& keys, const TempDir& dir)
{
    write_file_bytes(dir.file("keys"), std::vector<uint8_t>(keys.begin(), keys.end()));
    std::string cmd = "cd '" + dir.path + "' && timeout -k 5 120 '" KORVALD_BINARY "' --keys keys --dump dump -p printer '" +
                      image + "' </dev/null >out 2>err";
    int raw = std::system(cmd.c_str());
    ProgramRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    std::vector<uint8_t> err = read_file_bytes(dir.file("err"));
    r.err.assign(err.begin(), err.end());
    return r;
}

// Writes the case's image to dir, runs the script over it and checks that the run ended at
// the script's end, the exit question or (where the case calls for it) the program's own
// fatal end, with no sanitizer report. Returns the image as made, for the caller's checks.
DiskImage run_case(const CorpusCase& c, const std::string& keys, const TempDir& dir)
{
    DiskImage image = c.make();
    write_file_bytes(dir.file("disk.img"), image.bytes);
    ProgramRun r = run_on(dir.file("disk.img"), keys, dir);
    bool ends_well = r.status == 0 || r.status == 3 || (c.may_end_fatally && r.status == 1);
    EXPECT_TRUE(ends_well) << "status " << r.status << "\n" << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    return image;
}

class CorpusRun : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusRun, EverySelectionWithoutWritesChangesNothing)
{
    TempDir dir;
    DiskImage image = run_case(GetParam(), script_without_writes(), dir);
    EXPECT_EQ(read_file_bytes(dir.file("disk.img")), image.bytes) << "the image was written without consent";
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRun, ::testing::ValuesIn(corpus_cases()),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Sector numbers that an accepted write may change on this image: the sector named in
// WRITE SECTOR's question, FAT 1 and FAT 2 (the FAT repair and undelete), the root
// directory and any data sector that holds a directory (a corrected length, an undeleted
// entry). A damaged boot sector may be read as it stands or replaced by the inferred
// format, so the sectors of both geometries are allowed: the boot sector's own fields and
// the format the image was made with.
void add_geometry(std::set<uint32_t>& allowed, const std::vector<uint8_t>& bytes, uint32_t spc, uint32_t reserved,
                  uint32_t fats, uint32_t root_entries, uint32_t spf)
{
    if (spc == 0) spc = 1;
    for (uint32_t s = reserved; s < reserved + 2 * spf; ++s) allowed.insert(s);
    uint32_t root = reserved + fats * spf;
    for (uint32_t s = root; s < root + root_entries / 16; ++s) allowed.insert(s);
    // Directory clusters: data sectors that begin with a "." entry of a directory.
    for (uint32_t s = root + root_entries / 16; (s + 1) * 512 <= bytes.size(); ++s) {
        const uint8_t* p = bytes.data() + s * 512;
        if (p[0] == '.' && (p[11] & 0x10))
            for (uint32_t k = 0; k < spc; ++k) allowed.insert(s + k);
    }
}

std::set<uint32_t> writable_sectors(const DiskImage& img, uint32_t written_sector)
{
    std::set<uint32_t> allowed = {written_sector};
    add_geometry(allowed, img.bytes, img.sectors_per_cluster, img.reserved_sectors, img.fat_count, img.root_entries,
                 img.sectors_per_fat);
    if (img.bytes.size() >= 512) {
        const uint8_t* b = img.bytes.data();
        add_geometry(allowed, img.bytes, b[13], b[14], b[16], static_cast<uint32_t>(b[17] | b[18] << 8),
                     static_cast<uint32_t>(b[22] | b[23] << 8));
    }
    return allowed;
}

std::set<uint32_t> changed_sectors(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after)
{
    std::set<uint32_t> changed;
    size_t n = std::max(before.size(), after.size());
    for (size_t i = 0; i < n; ++i)
        if (i >= before.size() || i >= after.size() || before[i] != after[i]) changed.insert(static_cast<uint32_t>(i / 512));
    return changed;
}

// Accepts every write: an edit of sector 60 written with y, the chain report's repair
// offers on the first file, and undelete of the deleted file (first letter O).
std::string script_with_writes()
{
    return "A<Enter><Space>"
           + move_bar(0, 5) + "<Enter>60<Enter>"                  // GOTO SECTOR 60 (free)
           + move_bar(5, 7) + "<Enter>Q<Esc>"                     // EDIT: Q at byte 0
           + move_bar(7, 17) + "<Enter>y"                         // WRITE SECTOR, y
           + move_bar(17, 11) + "<Enter><Down><Enter><Esc>"       // DISK DIR: select the first file
           + move_bar(11, 12) + "<Enter>yy<Space>y<Space>"        // FILE REPORT: accept the repairs
           + move_bar(12, 11) + "<Enter><Down><Down><Down><Down><Down><Enter><Esc>"  // the deleted file
           + move_bar(11, 15) + "<Enter>yO<Space><Space>"         // FILE UNDEL: y, letter O
           + "<Esc>y";
}

class CorpusWrites : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusWrites, AcceptedWritesTouchOnlyTheSectorsTheyName)
{
    TempDir dir;
    DiskImage image = run_case(GetParam(), script_with_writes(), dir);
    std::set<uint32_t> allowed = writable_sectors(image, 60);
    for (uint32_t s : changed_sectors(image.bytes, read_file_bytes(dir.file("disk.img"))))
        EXPECT_TRUE(allowed.count(s)) << "sector " << s << " changed, which no accepted write names";
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusWrites, ::testing::ValuesIn(corpus_cases()),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Three files that need each accepted write once: REPAIR.TXT's chain broken in FAT 1 but
// whole in FAT 2, LONGCHN.TXT's length two clusters short of its chain, and a deleted
// LOST.TXT whose clusters are free and consecutive.
DiskImage repairable_diskette()
{
    DiskImage img = image_format(FORMAT_1440K);
    uint16_t root = image_root_sector(img);
    image_add_file(img, root, 0, "REPAIR  TXT", std::string(1300, 'r'), {20, 21, 22});
    image_set_fat(img, 21, 0, 1);
    DirEntry longchn = image_add_file(img, root, 1, "LONGCHN TXT", std::string(1536, 'c'), {30, 31, 32});
    longchn.size = 500;
    image_root_entry(img, 1, longchn);
    DirEntry lost;
    lost.name11 = "\xE5" "OST    TXT";
    lost.start_cluster = 40;
    lost.size = 1000;
    image_root_entry(img, 2, lost);
    image_write_clusters(img, {40, 41}, std::string(1000, 'l').data(), 1000);
    return img;
}

uint32_t entry_length(const std::vector<uint8_t>& bytes, uint16_t sector, uint16_t slot)
{
    const uint8_t* e = bytes.data() + sector * 512 + slot * 32;
    return e[28] | e[29] << 8 | e[30] << 16 | static_cast<uint32_t>(e[31]) << 24;
}

TEST(AcceptedWrites, EachRepairWritesWhatItNamesAndNothingElse)
{
    TempDir dir;
    DiskImage before = repairable_diskette();
    std::string path = dir.file("disk.img");
    write_file_bytes(path, before.bytes);
    std::string keys = "A<Enter><Space>"
                       + move_bar(0, 11) + "<Enter><Enter><Esc>"                  // select REPAIR.TXT
                       + move_bar(11, 12) + "<Enter>y<Space>"                     // copy FAT 2 over FAT 1
                       + move_bar(12, 11) + "<Enter><Down><Enter><Esc>"           // select LONGCHN.TXT
                       + move_bar(11, 12) + "<Enter>y<Space>"                     // correct the length
                       + move_bar(12, 11) + "<Enter><Down><Down><Enter><Esc>"     // select the deleted file
                       + move_bar(11, 15) + "<Enter>yL<Space>"                    // undelete as LOST.TXT
                       + "<Esc>y";
    ProgramRun r = run_on(path, keys, dir);
    EXPECT_EQ(r.status, 0) << r.err;

    DiskImage after = before;
    after.bytes = read_file_bytes(path);
    ASSERT_EQ(after.bytes.size(), before.bytes.size());
    uint16_t root = image_root_sector(before);
    for (uint16_t copy = 1; copy <= 2; ++copy) {
        EXPECT_EQ(image_get_fat(after, 21, copy), 22) << "FAT " << copy;
        EXPECT_EQ(image_get_fat(after, 40, copy), 41) << "FAT " << copy;
        EXPECT_EQ(image_get_fat(after, 41, copy), 0xFFF) << "FAT " << copy;
        EXPECT_EQ(image_get_fat(after, 42, copy), 0) << "FAT " << copy;
    }
    EXPECT_EQ(entry_length(after.bytes, root, 1), 1536u);
    EXPECT_EQ(after.bytes[root * 512 + 2 * 32], 'L');
    std::set<uint32_t> expected = {root};
    for (uint16_t s = 1; s <= 18; ++s) expected.insert(s);  // FAT 1 repaired, both copies extended
    for (uint32_t s : changed_sectors(before.bytes, after.bytes))
        EXPECT_TRUE(expected.count(s)) << "sector " << s << " changed";
}

}  // namespace
