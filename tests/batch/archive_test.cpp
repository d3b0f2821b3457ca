// The screenless commands on an archival image: the tool-made diskette as an ImageDisk file
// lists, reports, extracts and recovers as its raw dump does; a sector recorded with a CRC
// error or left out of the record is an unreadable sector, named on standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch_tools.h"
#include "support/imd_build.h"
#include "support/search_tools.h"

namespace {

std::string in_quotes(const std::string& s) { return "'" + s + "'"; }

// The report's text with its volume's name line left out.
std::string without_first_line(const std::string& text) { return text.substr(text.find('\n') + 1); }

TEST(BatchArchive, AnImageDiskFileGivesWhatItsRawDumpGives)
{
    if (!HAVE_LIBDSK) GTEST_SKIP() << INSTALL_LIBDSK;
    TempDir dir;
    std::string raw = make_tool_image(dir);
    if (raw.empty()) GTEST_SKIP() << "needs mkfs.fat and mtools";
    std::string imd = dir.file("f.imd");
    write_file_bytes(imd, imd_from_raw(read_file_bytes(raw), 18, 2));
    std::vector<uint8_t> before = read_file_bytes(imd);

    for (const char* command : {"ls -r", "ls -r --json", "report", "extract"}) {
        std::string tail = std::string(command) == "extract" ? " '/SUB/Big binary file.bin'" : "";
        BinaryRun ours = run_binary(std::string(command) + " " + in_quotes(imd) + tail);
        BinaryRun theirs = run_binary(std::string(command) + " " + in_quotes(raw) + tail);
        EXPECT_EQ(ours.status, 0) << command << ": " << ours.err;
        EXPECT_EQ(ours.err, "") << command;
        if (std::string(command) == "report") {
            EXPECT_EQ(without_first_line(ours.out), without_first_line(theirs.out));
        } else if (std::string(command) == "ls -r --json") {
            // {"image": NAME, ...}: the rest is the raw dump's.
            EXPECT_EQ(ours.out.substr(ours.out.find(",\"path\"")), theirs.out.substr(theirs.out.find(",\"path\"")));
        } else {
            EXPECT_EQ(ours.out, theirs.out) << command;
        }
    }
    BinaryRun recovered = run_binary("recover-deleted " + in_quotes(imd) + " " + in_quotes(dir.file("out")));
    EXPECT_EQ(recovered.status, 0) << recovered.err;
    EXPECT_TRUE(read_file_bytes(dir.file("out/SUB/Deep dir/My letter.txt")) == read_file_bytes(dir.file("frag.bin")));
    EXPECT_TRUE(read_file_bytes(dir.file("out/_ETTER.TXT")) == read_file_bytes(dir.file("letter.txt")));

    // One diskette: no volume at a sector, no partition.
    BinaryRun at = run_binary("ls " + in_quotes(imd + "@0"));
    EXPECT_EQ(at.status, 1);
    EXPECT_EQ(at.err, "korvald: " + imd + "@0: an archival image is one diskette, without partitions\n");
    EXPECT_TRUE(read_file_bytes(imd) == before);
}

// Sector 38 (the big file's fourth cluster) recorded with a CRC error, sector 34 ("Deep
// dir"'s only cluster) left out of its track.
TEST(BatchArchive, RecordedErrorsAreUnreadableSectors)
{
    if (!HAVE_LIBDSK) GTEST_SKIP() << INSTALL_LIBDSK;
    TempDir dir;
    std::string raw = make_tool_image(dir);
    if (raw.empty()) GTEST_SKIP() << "needs mkfs.fat and mtools";
    std::string imd = dir.file("damaged.imd");
    write_file_bytes(imd, imd_from_raw(read_file_bytes(raw), 18, 2, {{38, IMD_ERROR}, {34, IMD_ABSENT}}));

    BinaryRun extract = run_binary("extract " + in_quotes(imd) + " '/SUB/Big binary file.bin'");
    EXPECT_EQ(extract.status, 1);
    EXPECT_EQ(extract.err, "korvald: " + imd + ": /SUB/Big binary file.bin: sector 38 unreadable; 1024 of 5000 bytes extracted\n");
    std::vector<uint8_t> big = read_file_bytes(dir.file("big.bin"));
    EXPECT_TRUE(std::vector<uint8_t>(extract.out.begin(), extract.out.end()) ==
                std::vector<uint8_t>(big.begin(), big.begin() + 1024));

    // The listing goes on past the directory it cannot read.
    BinaryRun ls = run_binary("ls -r " + in_quotes(imd));
    EXPECT_EQ(ls.status, 1);
    EXPECT_EQ(ls.err, "korvald: " + imd + ": /SUB/Deep dir: directory sector unreadable at sector 34\n");
    EXPECT_NE(ls.out.find("/SUB/Big binary file.bin\n"), std::string::npos) << ls.out;
    EXPECT_NE(ls.out.find("/A.TXT\n"), std::string::npos) << ls.out;
    EXPECT_EQ(ls.out.find("My letter.txt"), std::string::npos) << ls.out;

    BinaryRun report = run_binary("report " + in_quotes(imd));
    EXPECT_EQ(report.status, 1);
    EXPECT_EQ(report.err, ls.err);
}

}  // namespace
