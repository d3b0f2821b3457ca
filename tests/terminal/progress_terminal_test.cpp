// The progress of the disk report's walk in a real terminal (a tmux pane): a walk that takes
// seconds shows how far it has got on row 24 once half a second has passed, and Esc typed
// while it runs stops it cleanly, back to the menu with the terminal whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/machine.h"
#include "support/search_tools.h"
#include "terminal/tmux_session.h"

namespace {

void put_word(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

std::vector<uint8_t> dir_entry(const char* name11, uint8_t attr, uint16_t cluster)
{
    std::vector<uint8_t> e(32, 0);
    std::copy(name11, name11 + 11, e.begin());
    e[11] = attr;
    put_word(e, 26, cluster);
    return e;
}

// A FAT16 volume of 32 KB clusters (made by mkfs.fat) whose tree is damaged so that the
// walk takes seconds: the root holds directory D, 64 clusters of 65,534 sub-directory
// entries that all start at the same cluster E, itself a directory of 1,024 deleted
// entries. The walk enters E once for every entry of D: millions of sector reads.
bool make_long_walk_image(const std::string& path)
{
    std::string cmd = "mkfs.fat -F 16 -s 64 -C '" + path + "' 140000 >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) return false;
    uint8_t boot[512];
    bool ok = pread(fd, boot, 512, 0) == 512;
    uint32_t spc = boot[13], reserved = boot[14] | boot[15] << 8, fats = boot[16];
    uint32_t root_entries = boot[17] | boot[18] << 8, spf = boot[22] | boot[23] << 8;
    uint32_t root = reserved + fats * spf, data = root + root_entries / 16;
    auto at = [&](uint32_t sector) { return static_cast<off_t>(sector) * 512; };
    auto cluster_sector = [&](uint32_t c) { return data + (c - 2) * spc; };

    std::vector<uint8_t> fat(spf * 512);
    ok = ok && pread(fd, fat.data(), fat.size(), at(reserved)) == static_cast<ssize_t>(fat.size());
    for (uint16_t c = 2; c < 65; ++c) put_word(fat, 2 * c, static_cast<uint16_t>(c + 1));
    put_word(fat, 2 * 65, 0xFFFF);  // D: clusters 2-65
    put_word(fat, 2 * 66, 0xFFFF);  // E: cluster 66
    for (uint32_t k = 0; k < fats; ++k)
        ok = ok && pwrite(fd, fat.data(), fat.size(), at(reserved + k * spf)) == static_cast<ssize_t>(fat.size());

    std::vector<uint8_t> d = dir_entry("D          ", 0x10, 2);
    ok = ok && pwrite(fd, d.data(), d.size(), at(root)) == 32;
    std::vector<uint8_t> dir = dir_entry(".          ", 0x10, 2);
    std::vector<uint8_t> dotdot = dir_entry("..         ", 0x10, 0);
    dir.insert(dir.end(), dotdot.begin(), dotdot.end());
    for (int i = 0; i < 65534; ++i) {
        char name[12];
        std::snprintf(name, sizeof name, "S%07d   ", i);
        std::vector<uint8_t> e = dir_entry(name, 0x10, 66);
        dir.insert(dir.end(), e.begin(), e.end());
    }
    ok = ok && pwrite(fd, dir.data(), dir.size(), at(cluster_sector(2))) == static_cast<ssize_t>(dir.size());
    std::vector<uint8_t> deleted;
    for (int i = 0; i < 1024; ++i) {
        std::vector<uint8_t> e = dir_entry("\xE5" "DELETEDTXT", 0x20, 0);
        deleted.insert(deleted.end(), e.begin(), e.end());
    }
    ok = ok && pwrite(fd, deleted.data(), deleted.size(), at(cluster_sector(66))) == static_cast<ssize_t>(deleted.size());
    return close(fd) == 0 && ok;
}

}  // namespace

TEST(ProgressTerminal, TheDiskReportsLongWalkShowsHowFarItHasGotAndEscStopsIt)
{
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
    std::string missing;
    if (!have_tools({"mkfs.fat"}, &missing)) GTEST_SKIP() << missing << " is missing: install dosfstools";
    TempDir dir;
    ASSERT_TRUE(make_long_walk_image(dir.file("long.img")));
    TmuxSession tmux;
    std::string command = "cd " + shell_quote(dir.path) + "; stty -a > before; " + shell_quote(KORVALD_BINARY) +
                          " long.img; echo $? > status; stty -a > after";
    ASSERT_TRUE(tmux.start("progress", command));
    ASSERT_TRUE(tmux.wait_for("Enter Drive Letter")) << tmux.screen();
    tmux.type("A");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Press any key to continue")) << tmux.screen();
    tmux.keys("Space");
    ASSERT_TRUE(tmux.wait_for("Move Select Bar.")) << tmux.screen();
    tmux.keys("Down Enter");  // DISK REPORT
    ASSERT_TRUE(tmux.wait_for("DISK REPORT")) << tmux.screen();
    tmux.keys("Space");  // after the system-area report
    // The first screenful of file lines ends at the page prompt, which no progress covers;
    // Enter there lets the walk run on to its end without stopping.
    ASSERT_TRUE(tmux.wait_for("Press Enter to continue. Any other key to halt after next screenfull")) << tmux.screen();
    EXPECT_EQ(tmux.row(24).find("Esc to stop"), std::string::npos) << tmux.screen();
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Esc to stop", 10000)) << tmux.screen();
    std::regex progress_line(" +Clusters walked [0-9]+ of 65\\. Esc to stop");
    EXPECT_TRUE(std::regex_match(tmux.row(24), progress_line)) << tmux.screen();

    tmux.keys("Escape");
    ASSERT_TRUE(tmux.wait_for("Disk Report stopped. Press any key")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("Esc to stop"), std::string::npos) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("DISK CONTENTS REPORT"), std::string::npos) << tmux.screen();
    tmux.keys("Space");
    ASSERT_TRUE(tmux.wait_for("This Selection Produces a Report on the State & Contents of the Disk")) << tmux.screen();
    tmux.keys("Escape");
    ASSERT_TRUE(tmux.wait_for("Exit Yes or No (y or n)")) << tmux.screen();
    tmux.type("y");
    ASSERT_GE(tmux.wait_exit(), 0) << tmux.screen();
    EXPECT_EQ(std::atoi(read_text_file(dir.file("status")).c_str()), 0);
    EXPECT_EQ(read_text_file(dir.file("after")), read_text_file(dir.file("before")));
}
