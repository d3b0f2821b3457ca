// The screenless subcommands over every image of the damaged-image corpus: each ends in
// bounded time with status 0 or 1, says what stopped it in lines of its own on standard
// error, prints JSON that reads back, never writes the image, and creates nothing outside
// recover-deleted's OUTDIR.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "robustness/corpus.h"
#include "support/machine.h"
#include "support/search_tools.h"

namespace {

class CorpusSubcommands : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusSubcommands, EndWithAStatusAndLeaveTheImageAsItWas)
{
    const CorpusCase& c = GetParam();
    TempDir dir;
    DiskImage image = c.make();
    std::string path = dir.file("disk.img");
    write_file_bytes(path, image.bytes);
    std::string q = "'" + path + "'";
    const std::string commands[] = {
        "ls -r " + q,
        "ls -r -d --json " + q,
        "report " + q,
        "report --json " + q,
        "recover-deleted --guess " + q + " '" + dir.file("out") + "'",
        "extract " + q + " /README.TXT",
    };
    for (const std::string& command : commands) {
        BinaryRun run = run_binary(command, 60, "cd '" + dir.path + "' &&");
        EXPECT_TRUE(run.status == 0 || run.status == 1) << command << ": status " << run.status << "\n" << run.err;
        EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << command << "\n" << run.err;
        EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << command << "\n" << run.err;
        std::istringstream lines(run.err);
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.rfind("korvald: ", 0), 0u) << command << ": " << line;
        if (command.find("--json") != std::string::npos && have_tool("python3")) {
            write_file_bytes(dir.file("doc.json"), std::vector<uint8_t>(run.out.begin(), run.out.end()));
            std::string check = "python3 -c 'import json,sys\nfor line in open(sys.argv[1]): json.loads(line)' '" +
                                dir.file("doc.json") + "'";
            EXPECT_EQ(std::system(check.c_str()), 0) << command << "\n" << run.out;
        }
    }
    EXPECT_TRUE(read_file_bytes(path) == image.bytes);
    EXPECT_EQ(command_output("ls -A '" + dir.path + "'"), "disk.img\ndoc.json\nout\n");
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusSubcommands, ::testing::ValuesIn(corpus_cases()),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) { return std::string(info.param.name); });

}  // namespace
