// korvald ls on images made by mkfs.fat and mtools, checked against The Sleuth Kit's fls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "batch/batch_tools.h"

namespace {

// The tool image; a copy where a tree of two directories was removed by mdeltree: fls walks
// a deleted directory's first cluster, and so does ls -r; and a copy of that where a new
// directory has taken the deleted one's cluster, which neither walks then.
TEST(BatchLs, RecursiveListingHasTheEntriesFlsFinds)
{
    TempDir dir;
    std::string image = make_tool_image(dir);
    if (image.empty() || !have_tool("fls")) GTEST_SKIP() << "needs mkfs.fat, mtools and sleuthkit (fls)";
    std::string removed = make_removed_tree_image(dir, image);
    ASSERT_FALSE(removed.empty());
    // OLD's cluster 15 is the first free one: SUB/NEW takes it, its X.TXT the next.
    std::string taken = dir.file("taken.img");
    std::string script = "cp '" + removed + "' '" + taken + "' && export MTOOLS_SKIP_CHECK=1 && mmd -i '" + taken +
                         "' ::/SUB/NEW && mcopy -i '" + taken + "' '" + dir.file("a.txt") + "' ::/SUB/NEW/X.TXT";
    ASSERT_EQ(std::system(script.c_str()), 0);
    for (const std::string& listed : {image, removed, taken}) {
        BinaryRun run = run_binary("ls -r '" + listed + "'");
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<Listed> ours = parse_ls(run.out);
        std::vector<Listed> theirs =
            parse_fls(tool_output("fls -r -p '" + listed + "'"), tool_output("fls -r -l '" + listed + "'"));
        EXPECT_EQ(listing_differences(ours, theirs), "") << run.out;
        std::map<std::string, Listed> by_path;
        for (const Listed& r : ours) by_path[r.path] = r;
        if (listed == removed) {
            EXPECT_TRUE(by_path.count("/_LD/_NNER/Deep letter.txt")) << run.out;
        }
        if (listed == taken) {
            EXPECT_TRUE(by_path.count("/_LD") && by_path.count("/SUB/NEW/X.TXT")) << run.out;
            EXPECT_FALSE(by_path.count("/_LD/X.TXT")) << run.out;
        }
    }
}

TEST(BatchLs, DeletedOnlyAndOneDirectory)
{
    TempDir dir;
    std::string image = make_tool_image(dir);
    if (image.empty()) GTEST_SKIP() << "needs mkfs.fat and mtools";
    std::vector<Listed> deleted = parse_ls(run_binary("ls -r -d '" + image + "'").out);
    ASSERT_EQ(deleted.size(), 2u);
    EXPECT_EQ(deleted[0].path, "/SUB/Deep dir/My letter.txt");
    EXPECT_EQ(deleted[1].path, "/_ETTER.TXT");
    // Without -r only the directory named; names match in any case, long or short.
    std::vector<Listed> sub = parse_ls(run_binary("ls '" + image + "' sub").out);
    ASSERT_EQ(sub.size(), 2u);
    EXPECT_EQ(sub[0].path, "/SUB/Deep dir");
    EXPECT_EQ(sub[1].path, "/SUB/Big binary file.bin");
    std::vector<Listed> one = parse_ls(run_binary("ls '" + image + "' /SUB/BIGBIN~1.BIN").out);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].size, 5000u);
}

}  // namespace
