// korvald ls on images made by mkfs.fat and mtools, checked against The Sleuth Kit's fls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch_tools.h"

namespace {

struct Listed {
    bool deleted;
    char kind;
    unsigned long size;
    std::string path;
};

// korvald ls lines: deleted mark, kind, attributes, size, date, time, cluster, sector, short
// name, then the path to the line's end.
std::vector<Listed> parse_ls(const std::string& out)
{
    std::vector<Listed> rows;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        Listed r{line[0] == '*', line[2], 0, ""};
        std::istringstream fields(line.substr(4));
        std::string attrs, date, time, cluster, sector, short_name;
        fields >> attrs >> r.size >> date >> time >> cluster >> sector >> short_name;
        std::getline(fields >> std::ws, r.path);
        rows.push_back(r);
    }
    return rows;
}

// fls -r -p lines: "r/r * 5:\tPATH"; with -l the size is the 6th tab field after the name.
std::vector<Listed> parse_fls(const std::string& paths, const std::string& long_lines)
{
    std::vector<Listed> rows;
    std::istringstream p(paths), l(long_lines);
    std::string pl, ll;
    while (std::getline(p, pl) && std::getline(l, ll)) {
        size_t tab = pl.find('\t');
        std::string path = pl.substr(tab + 1);
        if (path[0] == '$') continue;  // $MBR, $FAT1, $FAT2, $OrphanFiles: not entries
        Listed r{pl.find(" * ") != std::string::npos, pl[0], 0, "/" + path};
        std::vector<std::string> cells;
        std::istringstream c(ll);
        std::string cell;
        while (std::getline(c, cell, '\t')) cells.push_back(cell);
        r.size = std::stoul(cells[cells.size() - 3]);
        rows.push_back(r);
    }
    return rows;
}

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
        ASSERT_EQ(ours.size(), theirs.size()) << run.out;
        std::map<std::string, Listed> by_path;
        for (const Listed& r : ours) by_path[r.path] = r;
        for (const Listed& t : theirs) {
            ASSERT_TRUE(by_path.count(t.path)) << t.path << " missing from\n" << run.out;
            const Listed& o = by_path[t.path];
            EXPECT_EQ(o.deleted, t.deleted) << t.path;
            EXPECT_EQ(o.kind, t.kind) << t.path;
            if (t.kind == 'r') {
                EXPECT_EQ(o.size, t.size) << t.path;
            }
        }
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
