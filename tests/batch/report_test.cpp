// korvald report on images made by mkfs.fat and mtools, its totals checked against
// fsck.fat -n -v; a damaged image among good ones.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "batch/batch_tools.h"

namespace {

// The "Words N" lines of one image's text report, by their words.
std::map<std::string, unsigned long long> report_numbers(const std::string& text)
{
    std::map<std::string, unsigned long long> numbers;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t space = line.find_last_of(' ');
        if (space == std::string::npos || line.find_first_not_of("0123456789", space + 1) != std::string::npos ||
            space + 1 == line.size())
            continue;
        numbers[line.substr(0, space)] = std::stoull(line.substr(space + 1));
    }
    return numbers;
}

// "f.img: 4 files, 13/2847 clusters" from fsck.fat -n -v.
void fsck_totals(const std::string& image, unsigned long* files, unsigned long* used, unsigned long* total)
{
    std::string out = tool_output("fsck.fat -n -v '" + image + "' 2>&1");
    size_t at = out.rfind(": ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, ": %lu files, %lu/%lu clusters", files, used, total), 3) << out;
}

TEST(BatchReport, TotalsAgreeWithFsck)
{
    TempDir dir;
    std::string image = make_tool_image(dir);
    if (image.empty() || !have_tool("fsck.fat")) GTEST_SKIP() << "needs mkfs.fat, mtools and dosfstools";
    BinaryRun run = run_binary("report '" + image + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, unsigned long long> n = report_numbers(run.out);
    unsigned long files = 0, used = 0, total = 0;
    fsck_totals(image, &files, &used, &total);
    EXPECT_EQ(n["Total Clusters"], total);
    EXPECT_EQ(n["Total Clusters"] - n["Free Clusters"], used);
    EXPECT_EQ(n["No of Files Allocated Disk Space"] + n["No of Files Not Allocated Disk Space"], files);
    EXPECT_EQ(n["No of Sub Directories"], 2u);
    EXPECT_EQ(n["No of Deleted Files"], 2u);
    EXPECT_EQ(n["No of Lost Clusters"], 0u);
    EXPECT_EQ(n["No of Bytes Used By System Area"], 33u * 512);
    EXPECT_EQ(n["No of Bytes Free"], n["Free Clusters"] * 512);
}

TEST(BatchReport, ADamagedImageGetsItsStatusAndTheOthersGoOn)
{
    TempDir dir;
    std::string image = make_tool_image(dir);
    if (image.empty()) GTEST_SKIP() << "needs mkfs.fat and mtools";
    // A copy whose FAT 1 says cluster 3000 is in a chain no file reaches: a lost cluster,
    // and FAT 2 no longer agrees.
    std::vector<uint8_t> bytes = read_file_bytes(image);
    bytes[512 + 2000 * 3 / 2] = 0xFF;
    write_file_bytes(dir.file("lost.img"), bytes);
    write_file_bytes(dir.file("short.img"), std::vector<uint8_t>(100, 0));
    BinaryRun run = run_binary("report '" + dir.file("lost.img") + "' '" + dir.file("short.img") + "' '" + image + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("short.img: not a FAT12 or FAT16 volume"), std::string::npos) << run.err;
    size_t second = run.out.find(image + "\n");
    ASSERT_NE(second, std::string::npos) << run.out;
    std::map<std::string, unsigned long long> lost = report_numbers(run.out.substr(0, second));
    EXPECT_EQ(lost["No of Lost Clusters"], 1u);
    EXPECT_NE(run.out.find("FAT copies differ in 1 sectors, the first at sector 15"), std::string::npos) << run.out;
    EXPECT_EQ(report_numbers(run.out.substr(second))["No of Lost Clusters"], 0u);
}

}  // namespace
