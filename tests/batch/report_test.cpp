// korvald report on images made by mkfs.fat and mtools, its totals checked against
// fsck.fat -n -v; a damaged image among good ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "batch/batch_tools.h"

namespace {

TEST(BatchReport, TotalsAgreeWithFsck)
{
    TempDir dir;
    std::string image = make_tool_image(dir);
    if (image.empty() || !have_tool("fsck.fat")) GTEST_SKIP() << "needs mkfs.fat, mtools and dosfstools";
    BinaryRun run = run_binary("report '" + image + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, unsigned long long> n = report_numbers(run.out);
    unsigned long files = 0, used = 0, total = 0;
    ASSERT_TRUE(fsck_totals(image, &files, &used, &total));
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
    EXPECT_NE(run.err.find("short.img: not a FAT volume"), std::string::npos) << run.err;
    size_t second = run.out.find(image + "\n");
    ASSERT_NE(second, std::string::npos) << run.out;
    std::map<std::string, unsigned long long> lost = report_numbers(run.out.substr(0, second));
    EXPECT_EQ(lost["No of Lost Clusters"], 1u);
    EXPECT_NE(run.out.find("FAT copies differ in 1 sectors, the first at sector 15"), std::string::npos) << run.out;
    EXPECT_EQ(report_numbers(run.out.substr(second))["No of Lost Clusters"], 0u);
}

// The owner map's faults in the report, with the FAT copies agreeing: the big file's chain
// (clusters 5-14) bent into A.TXT's cluster 4, back into itself, and left lost by an entry
// that no longer reaches it; a cluster of its own allocated, and one marked bad. The disk
// report counts a lost chain's clusters but its last; the lost chains' own count has them
// all, as fsck.fat reclaims them.
TEST(BatchReport, OwnerMapFaultsCrossLinksLoopsAndLostChains)
{
    TempDir dir;
    std::string image = make_tool_image(dir);
    if (image.empty()) GTEST_SKIP() << "needs mkfs.fat and mtools";
    struct Case {
        const char* what;
        uint32_t entry, value;
        int status;
        unsigned long cross_links, loops, lost_chains, in_lost_chains, disk_report_lost;
    } cases[] = {
        {"cluster 5 names A.TXT's cluster 4", 5, 0x004, 1, 1, 0, 1, 9, 8},
        {"cluster 14 names cluster 9 of its own chain", 14, 0x009, 1, 0, 1, 0, 0, 0},
        {"cluster 9 ends the chain early", 9, 0xFFF, 1, 0, 0, 1, 5, 4},
        {"a lost cluster of its own", 2000, 0xFFF, 1, 0, 0, 1, 1, 0},
        // Marked bad: the disk report counts it lost too, and it is no fault.
        {"cluster 2000 marked bad", 2000, 0xFF7, 0, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = read_file_bytes(image);
        set_fat12_entry(bytes, c.entry, static_cast<uint16_t>(c.value), true);
        std::string bent = dir.file("bent.img");
        write_file_bytes(bent, bytes);
        BinaryRun run = run_binary("report '" + bent + "'");
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        std::map<std::string, unsigned long long> n = report_numbers(run.out);
        EXPECT_EQ(n["Cross-linked runs"], c.cross_links) << c.what << "\n" << run.out;
        EXPECT_EQ(n["Chains that loop"], c.loops) << c.what;
        EXPECT_EQ(n["Lost chains"], c.lost_chains) << c.what;
        EXPECT_EQ(n["Clusters in lost chains"], c.in_lost_chains) << c.what;
        EXPECT_EQ(n["No of Lost Clusters"], c.disk_report_lost) << c.what;
        EXPECT_NE(run.out.find("FAT copies agree"), std::string::npos) << c.what;
        if (have_tool("fsck.fat") && c.in_lost_chains) {
            std::string fsck = tool_output("fsck.fat -n '" + bent + "' 2>&1");
            EXPECT_NE(fsck.find("Reclaimed " + std::to_string(c.in_lost_chains) + " unused cluster"),
                      std::string::npos) << c.what << "\n" << fsck;
        }
        std::remove(bent.c_str());
    }
}

}  // namespace
