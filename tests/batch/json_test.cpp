// The --json output: strings escaped, and the documents of ls and report read back by
// python3's json module, report's totals checked against fsck.fat -n -v.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "batch/batch.h"
#include "batch/batch_tools.h"

namespace {

TEST(BatchJson, StringsEscapeQuotesBackslashesAndControlCharacters)
{
    struct Case {
        std::string text, json;
    } cases[] = {
        {"plain.txt", "\"plain.txt\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"line\nfeed\ttab\r", "\"line\\nfeed\\ttab\\r\""},
        {std::string("nul\0one\x01\x1f\x7f", 10), "\"nul\\u0000one\\u0001\\u001f\\u007f\""},
        {"Caf\xc3\xa9 \xe2\x82\xac", "\"Caf\xc3\xa9 \xe2\x82\xac\""},  // UTF-8 as it is
    };
    for (const Case& c : cases) EXPECT_EQ(json_string(c.text), c.json);
}

TEST(BatchJson, ReportTotalsReadBackAgreeWithFsck)
{
    TempDir dir;
    std::string image = make_tool_image(dir);
    if (image.empty() || !have_tool("fsck.fat") || !have_tool("python3"))
        GTEST_SKIP() << "needs mkfs.fat, mtools, dosfstools and python3";
    // The reader takes one JSON document per line, one for each image. A document whose volumes
    // list is empty prints the image's name, its status and "none", so the totals are looked up
    // only where a volume exists.
    std::string reader =
        "python3 -c 'import json,sys\n"
        "for line in sys.stdin:\n"
        "  d = json.loads(line); v = d[\"volumes\"]\n"
        "  if not v: print(d[\"image\"], d[\"status\"], \"none\"); continue\n"
        "  t = v[0][\"totals\"]\n"
        "  print(d[\"status\"], t[\"files_allocated\"] + t[\"files_not_allocated\"], "
        "t[\"data_clusters\"] - t[\"free_clusters\"], t[\"data_clusters\"], v[0][\"fat_type\"])'";
    // 100 bytes are less than one sector, so no volume can be found in it: this is the input for
    // the reader's "none" branch.
    write_file_bytes(dir.file("short.img"), std::vector<uint8_t>(100, 0));
    int status = -1;
    std::string read = tool_output("'" + std::string(KORVALD_BINARY) + "' report --json '" + image + "' '" +
                                       dir.file("short.img") + "' 2>/dev/null | " + reader,
                                   &status);
    // A pipeline's status is that of its last command, so this is python3's: 0 means that every
    // line parsed and had the keys asked for. The report's own exit status is not seen here.
    ASSERT_EQ(status, 0) << read;
    std::string fsck = tool_output("fsck.fat -n -v '" + image + "' 2>&1");
    unsigned long files = 0, used = 0, total = 0;
    // The last ": " of fsck's output stands before its totals, so the scan starts there and passes
    // over the image's path and the lines above.
    ASSERT_EQ(std::sscanf(fsck.c_str() + fsck.rfind(": "), ": %lu files, %lu/%lu clusters", &files, &used, &total), 3);
    EXPECT_EQ(read, "0 " + std::to_string(files) + " " + std::to_string(used) + " " + std::to_string(total) +
                        " FAT12\n" + dir.file("short.img") + " 1 none\n");
}

TEST(BatchJson, LsDocumentReadsBack)
{
    TempDir dir;
    std::string image = make_tool_image(dir);
    if (image.empty() || !have_tool("python3")) GTEST_SKIP() << "needs mkfs.fat, mtools and python3";
    std::string reader =
        "python3 -c 'import json,sys\n"
        "d = json.load(sys.stdin)\n"
        "for e in d[\"entries\"]: print(e[\"path\"], e[\"deleted\"], e[\"type\"], e[\"size\"], e[\"first_sector\"])'";
    int status = -1;
    // Clusters 16 and 15: sectors 33 + 14 and 33 + 13.
    std::string read = tool_output("'" + std::string(KORVALD_BINARY) + "' ls -r -d --json '" + image + "' | " + reader, &status);
    ASSERT_EQ(status, 0);
    // Python prints JSON's true as True. Data clusters count from 2 and are one sector long here,
    // so cluster 16 lies at sector 33 + 16 - 2 = 47.
    EXPECT_EQ(read, "/SUB/Deep dir/My letter.txt True file 3000 47\n/_ETTER.TXT True file 12 46\n");
}

}  // namespace
