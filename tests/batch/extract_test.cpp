// korvald extract on images made by mkfs.fat and mtools: the bytes mtype gives, the fall
// back to FAT 2 where FAT 1 breaks, and what a chain broken in both copies still gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch_tools.h"

namespace {

TEST(BatchExtract, GivesWhatMtypeGives)
{
    TempDir dir;
    std::string image = make_tool_image(dir);
    if (image.empty() || !have_tool("mtype")) GTEST_SKIP() << "needs mkfs.fat and mtools";
    for (std::string path : {"/A.TXT", "/SUB/Big binary file.bin"}) {
        BinaryRun run = run_binary("extract '" + image + "' '" + path + "'");
        EXPECT_EQ(run.status, 0) << run.err;
        std::string theirs = tool_output("MTOOLS_SKIP_CHECK=1 mtype -i '" + image + "' '::" + path + "'");
        EXPECT_EQ(run.out, theirs) << path;
    }
    // To a new file; an existing one is never replaced.
    BinaryRun to_file = run_binary("extract '" + image + "' /sub/bigbin~1.bin '" + dir.file("out.bin") + "'");
    EXPECT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(read_file_bytes(dir.file("out.bin")), read_file_bytes(dir.file("big.bin")));
    BinaryRun again = run_binary("extract '" + image + "' /A.TXT '" + dir.file("out.bin") + "'");
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(read_file_bytes(dir.file("out.bin")), read_file_bytes(dir.file("big.bin")));
}

TEST(BatchExtract, BrokenChainsFallBackToFat2ThenStop)
{
    TempDir dir;
    std::string image = make_tool_image(dir);
    if (image.empty()) GTEST_SKIP() << "needs mkfs.fat and mtools";
    std::vector<uint8_t> original = read_file_bytes(dir.file("big.bin"));
    std::vector<uint8_t> bytes = read_file_bytes(image);
    // The big file's chain runs from cluster 5 through 14; cluster 7's entry freed in FAT 1.
    set_fat12_entry(bytes, 7, 0, false);
    write_file_bytes(image, bytes);
    BinaryRun fallback = run_binary("extract '" + image + "' '/SUB/Big binary file.bin'");
    EXPECT_EQ(fallback.status, 0) << fallback.err;
    EXPECT_EQ(fallback.out, std::string(original.begin(), original.end()));

    // Past the damaged entry the walk stays with FAT 2: FAT 1's cluster 9 naming A.TXT's
    // cluster 4 is not followed.
    set_fat12_entry(bytes, 9, 4, false);
    write_file_bytes(image, bytes);
    BinaryRun stays = run_binary("extract '" + image + "' '/SUB/Big binary file.bin'");
    EXPECT_EQ(stays.status, 0) << stays.err;
    EXPECT_EQ(stays.out, std::string(original.begin(), original.end()));

    set_fat12_entry(bytes, 7, 0, true);
    write_file_bytes(image, bytes);
    BinaryRun broken = run_binary("extract '" + image + "' '/SUB/Big binary file.bin'");
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, std::string(original.begin(), original.begin() + 3 * 512));
    EXPECT_NE(broken.err.find("chain broken at cluster 7 (sector 38)"), std::string::npos) << broken.err;
}

// A ddrescue map named with the image: the sector it gives as failed (38, the big file's
// fourth cluster) is unreadable, the image's bytes there notwithstanding.
TEST(BatchExtract, ASectorTheRescueMapGivesAsFailedIsUnreadable)
{
    TempDir dir;
    std::string image = make_tool_image(dir);
    if (image.empty()) GTEST_SKIP() << "needs mkfs.fat and mtools";
    std::string map = dir.file("f.map");
    std::string text = "# Mapfile\n0x00000000  +  1\n0x00000000  0x00004C00  +\n0x00004C00  0x00000200  -\n"
                       "0x00004E00  0x00160200  +\n";
    write_file_bytes(map, std::vector<uint8_t>(text.begin(), text.end()));
    BinaryRun run = run_binary("extract '" + image + ",map=" + map + "' '/SUB/Big binary file.bin'");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "korvald: " + image + ",map=" + map +
                           ": /SUB/Big binary file.bin: sector 38 unreadable; 1024 of 5000 bytes extracted\n");
    std::vector<uint8_t> original = read_file_bytes(dir.file("big.bin"));
    EXPECT_EQ(run.out, std::string(original.begin(), original.begin() + 1024));
    EXPECT_EQ(run_binary("extract '" + image + ",map=" + map + "' /A.TXT").out, "hello world\n");
}

}  // namespace
