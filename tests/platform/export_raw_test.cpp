// export-raw: the raw dump of archival images that dsktrans made, byte for byte what
// `dsktrans -otype raw` gives; the ddrescue map of a hand-made ImageDisk file with recorded
// errors; output never over an existing file or through a link; damaged input, raw input and
// usage errors with their statuses; the subcommand only as the first argument.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "drives/archive_image.h"
#include "platform/export_raw.h"
#include "platform/services.h"
#include "support/files_real_image.h"
#include "support/image_files.h"
#include "support/imd_build.h"
#include "support/machine.h"
#include "support/search_tools.h"

namespace {


// Nothing inside the text is escaped, so the path must hold no single quote of its own.
std::string shell_quoted(const std::string& s) { return "'" + s + "'"; }

bool file_exists(const std::string& path)
{
    // lstat looks at the name itself and does not follow links, so a link that leads nowhere still
    // counts as existing.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A 360 KB diskette whose sectors from 12 on hold (n + k) mod 256 at byte k, and its
// ImageDisk file: 22 deleted, 24 with a CRC error, 25 with a CRC error recorded as a fill
// byte, 28 without data, 29 left out, track 4 (36-44) recorded with 1024-byte sectors.
struct HandMadeImage {
    // raw is both the source of imd and the reference for the dumps. The constructor finishes
    // every change to it before building imd, because a later change would make the two disagree.
    DiskImage raw = image_format(FORMAT_360K);
    std::vector<uint8_t> imd;
    HandMadeImage()
    {
        // Sectors 0 to 11 keep what image_format put there. Only the sectors after them get the
        // test pattern.
        for (uint16_t n = 12; n < raw.total_sectors; ++n) {
            uint8_t* s = image_sector(raw, n);
            // The sum is cut to a byte: sector 24 starts 18h, 19h, 1Ah and sector 25 would start
            // 19h. Neighbouring sectors therefore differ, and data landing one sector off is
            // noticed. Sectors 256 apart, such as 24 and 280, hold the same bytes.
            for (int k = 0; k < 512; ++k) s[k] = static_cast<uint8_t>(n + k);
        }
        // A sector recorded as a fill byte can only hold one value throughout, so sector 25 gives
        // up its pattern before imd is built. Otherwise the dump could not give back the bytes in
        // raw.
        image_fill(raw, 25, 0x77);
        // With 9 sectors a track, the track numbered 4 starts at sector 4 * 9 = 36 and ends at 44.
        // Its size does not fit the 512-byte layout, so the tests below count all nine sectors as
        // missing, beside 28 and 29.
        imd = imd_from_raw(raw.bytes, 9, 2,
                           {{22, IMD_DELETED}, {24, IMD_ERROR}, {25, IMD_ERROR_FILL}, {28, IMD_NO_DATA}, {29, IMD_ABSENT}},
                           {{4, {3, -1, false}}});
    }
};

}  // namespace

// Each case joins the fixed header, the deleted-mark comments, the position block and the status
// lines, and compares the whole text, so a change of spacing or order in the map fails here too.
TEST(DdrescueMap, RunsOfOneStatusAndTheDeletedMarksInComments)
{
    const std::string head = "# Mapfile. Created by korvald export-raw from in.imd\n"
                             "# A sector recorded with a CRC error (or unreadable in the container) is '-', a sector\n"
                             "# missing from the record '?'.\n";
    const std::string position = "# current_pos  current_status  current_pass\n"
                                 "0x00000000     +               1\n"
                                 "#      pos        size  status\n";
    // The marks are bits that can be joined, as C | D in the table shows. A zero mark is a sector
    // read without trouble.
    const uint8_t D = SECTOR_MARK_DELETED, C = SECTOR_MARK_CRC_ERROR, M = SECTOR_MARK_MISSING,
                  U = SECTOR_MARK_UNREADABLE;
    struct Case {
        const char* what;
        std::vector<uint8_t> marks;
        std::string deleted;
        std::string lines;
    };
    std::vector<uint8_t> many(30, 0);
    // Every even sector from 0 to 28 is marked, fifteen in all, which gives one full comment line
    // of twelve and a second line of three.
    for (size_t n = 0; n < many.size(); n += 2) many[n] = D;
    // Positions and sizes are in bytes, 512 to a sector: 2880 sectors make 0x168000. In "each
    // status", sectors 2 and 3 form one '-' run at 0x400 although 3 is also deleted, because the
    // deleted bit does not split a run. Sector 5, unreadable, is '-' as well, but the missing
    // sector 4 stands between, so it gets its own line at 0xA00.
    const Case cases[] = {
        {"no sectors", {}, "", ""},
        {"all rescued", std::vector<uint8_t>(2880, 0), "", "0x00000000  0x00168000  +\n"},
        {"each status",
         {0, 0, C, C | D, M, U, 0, M},
         "# deleted-data marks (no ddrescue status): sectors 3\n",
         "0x00000000  0x00000400  +\n0x00000400  0x00000400  -\n0x00000800  0x00000200  ?\n"
         "0x00000A00  0x00000200  -\n0x00000C00  0x00000200  +\n0x00000E00  0x00000200  ?\n"},
        {"a deleted mark is rescued data", {D, D, 0}, "# deleted-data marks (no ddrescue status): sectors 0, 1\n",
         "0x00000000  0x00000600  +\n"},
        {"twelve sectors a comment line", many,
         "# deleted-data marks (no ddrescue status): sectors 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22\n"
         "# deleted-data marks (no ddrescue status): sectors 24, 26, 28\n",
         "0x00000000  0x00003C00  +\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(ddrescue_map(c.marks, "in.imd"), head + c.deleted + position + c.lines) << c.what;
}

// The raw dump of images dsktrans made from a diskette of mkfs.fat and mcopy is what
// `dsktrans -otype raw` gives; the map says every sector was rescued.
TEST(ExportRaw, TheDumpIsWhatDsktransGives)
{
    // The text returned names what is lacking and becomes the reason for the skip. An empty text
    // lets the test run.
    if (std::string missing = archive_tools_missing(true); !missing.empty()) GTEST_SKIP() << missing;
    TempDir dir;
    std::string raw_path;
    make_real_image(dir, &raw_path);
    for (const char* type : {"imd", "tele", "qm", "edsk"}) {
        std::string container = dir.file(std::string("disk.") + type);
        std::string theirs = dir.file(std::string("theirs.") + type);
        std::string ours = dir.file(std::string("ours.") + type);
        std::string map = dir.file(std::string("ours.map.") + type);
        // dsktrans first packs the diskette into the container, then unpacks that same container
        // into the reference file, so both programs start from identical input.
        ASSERT_TRUE(dsktrans(raw_path, "raw", type, container)) << type;
        ASSERT_TRUE(dsktrans(container, type, "raw", theirs)) << type;
        BinaryRun run = run_binary("export-raw " + shell_quoted(container) + " " + shell_quoted(ours) + " --map " + shell_quoted(map));
        ASSERT_EQ(run.status, 0) << type << ": " << run.err;
        EXPECT_EQ(run.err, "") << type;
        EXPECT_TRUE(read_file_bytes(ours) == read_file_bytes(theirs)) << type;
        // Agreement with dsktrans alone would not show a loss in the container that both programs
        // share. The comparison with the original diskette does.
        EXPECT_TRUE(read_file_bytes(ours) == read_file_bytes(raw_path)) << type;
        std::vector<uint8_t> text = read_file_bytes(map);
        // The map carries the container's path just as it was given on the command line, so the
        // expected text is built with the full path.
        EXPECT_EQ(std::string(text.begin(), text.end()), ddrescue_map(std::vector<uint8_t>(2880, 0), container)) << type;
    }
}

// A hand-made image with recorded errors: the dump holds the data as recorded for the CRC
// errors and zeros for what is missing; the map marks them '-' and '?'.
TEST(ExportRaw, RecordedErrorsGoToTheMap)
{
    // Reading an archival image needs a build with libdsk, so without it there is nothing to test
    // here.
    if (!HAVE_LIBDSK) GTEST_SKIP() << INSTALL_LIBDSK;
    TempDir dir;
    HandMadeImage image;
    std::string in = dir.file("archive.imd"), out = dir.file("raw.img"), map = dir.file("raw.map");
    write_file_bytes(in, image.imd);
    // The map is given as --map=MAP here and as two separate words in the other tests, so both
    // forms are covered.
    BinaryRun run = run_binary("export-raw " + shell_quoted(in) + " " + shell_quoted(out) + " --map=" + shell_quoted(map));
    ASSERT_EQ(run.status, 0) << run.err;
    // The two CRC errors are 24 and 25; the eleven missing are 28, 29 and 36 to 44; the deleted
    // one is 22. Recorded errors are reported but do not fail the export, so the status stays 0.
    EXPECT_EQ(run.err, "korvald: " + in + ": sectors with CRC errors: 2, missing: 11; marked in " + map +
                           "\nkorvald: " + in +
                           ": sectors with deleted-data marks: 1, which a ddrescue map cannot hold (its comments name "
                           "them)\n");

    std::vector<uint8_t> dump = read_file_bytes(out);
    ASSERT_EQ(dump.size(), image.raw.bytes.size());
    std::vector<uint8_t> expected = image.raw.bytes;
    // Only the missing sectors are zeroed. Sectors 24 and 25 stay as they are in raw, because data
    // recorded with a CRC error is still exported.
    for (uint32_t n : {28, 29, 36, 37, 38, 39, 40, 41, 42, 43, 44}) std::fill_n(expected.begin() + n * 512, 512, 0);
    EXPECT_TRUE(dump == expected);

    std::vector<uint8_t> text = read_file_bytes(map);
    std::vector<uint8_t> marks(720, 0);
    marks[22] = SECTOR_MARK_DELETED;
    marks[24] = marks[25] = SECTOR_MARK_CRC_ERROR;
    for (uint32_t n : {28, 29, 36, 37, 38, 39, 40, 41, 42, 43, 44}) marks[n] = SECTOR_MARK_MISSING;
    std::string want = ddrescue_map(marks, in);
    EXPECT_EQ(std::string(text.begin(), text.end()), want);
    // want comes from ddrescue_map itself, so these literal lines check the positions
    // independently. Sector 24 * 512 = 0x3000 starts the CRC run, 28 gives 0x3800, 36 gives
    // 0x4800, and the last run, 45 to 719, is 675 sectors or 0x54600 bytes.
    EXPECT_NE(want.find("0x00003000  0x00000400  -\n0x00003400  0x00000400  +\n0x00003800  0x00000400  ?\n"
                        "0x00003C00  0x00000C00  +\n0x00004800  0x00001200  ?\n0x00005A00  0x00054600  +\n"),
              std::string::npos)
        << want;

    // Without --map the errors are still said, with where to keep them.
    std::string bare = dir.file("bare.img");
    // This run needs an output name of its own, since the first output now exists and would be
    // refused.
    run = run_binary("export-raw " + shell_quoted(in) + " " + shell_quoted(bare));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("missing: 11 (give --map MAP to keep where they are)"), std::string::npos) << run.err;
    EXPECT_TRUE(read_file_bytes(bare) == expected);
}

// The raw copy opened with its map reads as the container did: every sector gives the error
// word it gave in the archival image (CRC error for a recorded CRC error, sector not found
// for a missing one), and the good ones the same bytes. The container itself with a map is
// refused in one line, whichever way the map is given.
TEST(ExportRaw, TheRawCopyWithItsMapReadsAsTheArchiveDid)
{
    if (!HAVE_LIBDSK) GTEST_SKIP() << INSTALL_LIBDSK;
    TempDir dir;
    HandMadeImage image;
    std::string in = dir.file("archive.imd"), out = dir.file("raw.img"), map = dir.file("raw.map");
    write_file_bytes(in, image.imd);
    ASSERT_EQ(run_binary("export-raw " + shell_quoted(in) + " " + shell_quoted(out) + " --map " + shell_quoted(map)).status, 0);

    machine_fresh();
    ASSERT_TRUE(drive_mount_image(0, in.c_str(), true));
    std::vector<uint16_t> words(720);
    std::vector<std::vector<uint8_t>> data(720, std::vector<uint8_t>(512));
    // The container's answers are all collected before the raw copy takes over drive 0. Reading
    // one sector a call gives each its own error word, so a bad sector cannot hide the result of a
    // good neighbour.
    for (uint32_t n = 0; n < 720; ++n) words[n] = abs_read(0, 1, n, data[n].data());
    // These two checks keep the comparison from being empty: if the container reported no errors,
    // a raw copy that had lost them would match it as well.
    ASSERT_EQ(words[24], ERR_CRC);
    ASSERT_EQ(words[29], ERR_SECTOR_NOT_FOUND);

    // The reads below rely on this run leaving the raw copy, with its map, mounted as drive 0 in
    // the test's own process.
    ASSERT_EQ(run_on_command_line({out + ",map=" + map}, ""), 3);
    std::vector<uint8_t> buf(512);
    for (uint32_t n = 0; n < 720; ++n) {
        ASSERT_EQ(abs_read(0, 1, n, buf.data()), words[n]) << "sector " << n;
        // Bytes are compared only where the read succeeded. After an error word the buffer's
        // contents are not part of the promise.
        if (words[n] == 0) {
            ASSERT_EQ(buf, data[n]) << "sector " << n;
        }
    }

    for (const std::string& args : {shell_quoted(in + ",map=" + map), "--map " + shell_quoted(map) + " " + shell_quoted(in)}) {
        BinaryRun run = run_binary("--keys /dev/null " + args);
        EXPECT_EQ(run.status, 2) << args;
        // The message repeats the image argument as typed, with ",map=" when it was part of it.
        // The first character tells the two forms apart: '-' for the option, a quote for the
        // suffix.
        std::string named = args[0] == '-' ? in : in + ",map=" + map;
        EXPECT_EQ(run.err, "korvald: " + named +
                               ": an archival image records its own unreadable sectors; a ddrescue map goes with a raw "
                               "image (export-raw writes one, and its map)\n")
            << args;
    }
}

// Every refusal must leave the input and the kept file byte for byte as they were, and must not
// leave a partial result behind.
TEST(ExportRaw, NeverOverAnExistingFileNorThroughALink)
{
    if (!HAVE_LIBDSK) GTEST_SKIP() << INSTALL_LIBDSK;
    TempDir dir;
    HandMadeImage image;
    std::string in = dir.file("archive.imd"), kept = dir.file("kept.txt");
    write_file_bytes(in, image.imd);
    write_file_bytes(kept, {'k', 'e', 'p', 't'});
    ASSERT_EQ(symlink(kept.c_str(), dir.file("link.img").c_str()), 0);
    // Opening this link for writing in the ordinary way would create the file "nowhere", which is
    // how following the link would show.
    ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dir.file("dangling.img").c_str()), 0);
    struct Case {
        const char* what;
        std::string args;
        std::string err_start;
        const char* not_created;  // a file the refused run must not leave
    };
    // When MAP is refused, an OUT created for the same run must be gone too, hence "new.img". With
    // one name for both, the second use finds the name taken, and again no file may remain. For
    // the links only the name is checked, not the reason after it.
    const Case cases[] = {
        {"OUT exists", shell_quoted(in) + " " + shell_quoted(kept), "korvald: " + kept + ": exists", nullptr},
        {"OUT is a link", shell_quoted(in) + " " + shell_quoted(dir.file("link.img")), "korvald: " + dir.file("link.img") + ": ",
         nullptr},
        {"OUT is a dangling link", shell_quoted(in) + " " + shell_quoted(dir.file("dangling.img")),
         "korvald: " + dir.file("dangling.img") + ": ", "nowhere"},
        {"MAP exists", shell_quoted(in) + " " + shell_quoted(dir.file("new.img")) + " --map " + shell_quoted(kept),
         "korvald: " + kept + ": exists", "new.img"},
        {"OUT and MAP the same", shell_quoted(in) + " " + shell_quoted(dir.file("same")) + " --map " + shell_quoted(dir.file("same")),
         "korvald: " + dir.file("same") + ": exists", "same"},
        {"IN over itself", shell_quoted(in) + " " + shell_quoted(in), "korvald: " + in + ": exists", nullptr},
    };
    for (const Case& c : cases) {
        BinaryRun run = run_binary("export-raw " + c.args);
        EXPECT_EQ(run.status, 2) << c.what;
        // rfind with position 0 can match only at the very start, so this is a prefix test and the
        // rest of the message is left open.
        EXPECT_EQ(run.err.rfind(c.err_start, 0), 0u) << c.what << ": " << run.err;
        if (c.not_created) {
            EXPECT_FALSE(file_exists(dir.file(c.not_created))) << c.what;
        }
        EXPECT_EQ(read_file_bytes(kept), (std::vector<uint8_t>{'k', 'e', 'p', 't'})) << c.what;
        EXPECT_EQ(read_file_bytes(in), image.imd) << c.what;
    }
}

// Status 1 is for a container that turns out damaged while it is read; a wrong argument or
// unsuitable input gives 2. In no case may the output file exist afterwards.
TEST(ExportRaw, DamagedRawAndMissingInputAndUsageErrors)
{
    TempDir dir;
    HandMadeImage image;
    std::string damaged = dir.file("cut.imd"), raw = dir.file("raw.img"), out = dir.file("out.img");
    // Cutting the file in half leaves a valid beginning, so it is still recognised as ImageDisk
    // and the damage is met further in.
    write_file_bytes(damaged, std::vector<uint8_t>(image.imd.begin(), image.imd.begin() + image.imd.size() / 2));
    write_file_bytes(raw, image.raw.bytes);
    struct Case {
        const char* what;
        std::string args;
        int status;
        std::string err_start;
        bool needs_libdsk;
    };
    const Case cases[] = {
        {"damaged container", shell_quoted(damaged) + " " + shell_quoted(out), 1,
         "korvald: " + damaged + ": damaged ImageDisk data: ", true},
        {"a raw dump", shell_quoted(raw) + " " + shell_quoted(out), 2, "korvald: " + raw + ": not an archival image", false},
        {"no such image", shell_quoted(dir.file("none.imd")) + " " + shell_quoted(out), 2,
         "korvald: " + dir.file("none.imd") + ": No such file or directory", false},
        {"a directory", shell_quoted(dir.path) + " " + shell_quoted(out), 2, "korvald: " + dir.path + ": not a disk image file",
         false},
        {"nothing", "", 2, "korvald: export-raw: needs an image and an output file", false},
        {"no output", shell_quoted(raw), 2, "korvald: export-raw: needs an image and an output file", false},
        {"two outputs", shell_quoted(raw) + " a b", 2, "korvald: export-raw: more than one output: b", false},
        {"unknown option", "-x " + shell_quoted(raw) + " " + shell_quoted(out), 2, "korvald: export-raw: unknown option: -x", false},
        {"map without its file", shell_quoted(raw) + " " + shell_quoted(out) + " --map", 2,
         "korvald: export-raw: option needs a file: --map", false},
        {"empty map name", shell_quoted(raw) + " " + shell_quoted(out) + " --map=", 2,
         "korvald: export-raw: option needs a file: --map", false},
    };
    for (const Case& c : cases) {
        // Only the damaged container needs libdsk, so the other cases still run in a build without
        // it.
        if (c.needs_libdsk && !HAVE_LIBDSK) continue;
        BinaryRun run = run_binary("export-raw " + c.args);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        EXPECT_EQ(run.err.rfind(c.err_start, 0), 0u) << c.what << ": " << run.err;
        EXPECT_FALSE(file_exists(out)) << c.what;
    }
    BinaryRun help = run_binary("export-raw --help");
    EXPECT_EQ(help.status, 0);
    // Help goes to standard output, unlike the errors, and only its first line is fixed here.
    EXPECT_EQ(help.out.rfind("usage: korvald export-raw IN OUT [--map MAP]\n", 0), 0u) << help.out;

    // Only the first argument is a subcommand: anywhere else it is an image's name.
    BinaryRun later = run_binary("--keys /dev/null export-raw " + shell_quoted(raw) + " " + shell_quoted(out));
    // All three words are taken as images here, and the run fails with a message holding
    // "export-raw". The missing output file shows that no export took place.
    EXPECT_EQ(later.status, 2);
    EXPECT_NE(later.err.find("export-raw"), std::string::npos) << later.err;
    EXPECT_FALSE(file_exists(out));
}
