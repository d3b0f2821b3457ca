// The bottom layers point nowhere upwards: every project header a file of platform/ includes
// is in platform/ or drives/, and every one a file of drives/ includes is in drives/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

// "folder/file.h: the including file" for each project include of the files in folder that
// names a folder outside allowed.
std::set<std::string> includes_outside(const std::string& folder, const std::set<std::string>& allowed)
{
    std::set<std::string> found;
    const std::regex include("^\\s*#\\s*include\\s*\"([^\"/]+)/[^\"]+\"");
    for (const auto& entry : std::filesystem::directory_iterator(std::string(KORVALD_SOURCE_DIR) + "/src/" + folder)) {
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (std::regex_search(line, m, include) && !allowed.count(m[1].str()))
                found.insert(line + ": " + entry.path().filename().string());
        }
    }
    return found;
}

}  // namespace

TEST(Layering, PlatformIncludesOnlyPlatformAndDrives)
{
    EXPECT_EQ(includes_outside("platform", {"platform", "drives"}), std::set<std::string>{});
}

TEST(Layering, DrivesIncludeOnlyDrives)
{
    EXPECT_EQ(includes_outside("drives", {"drives"}), std::set<std::string>{});
}
