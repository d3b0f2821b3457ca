// A FAT32 volume whose FAT is too large to hold whole (mkfs.fat -F 32 -s 1 on a sparse
// 2,200 MiB file: more than 32,768 FAT sectors), read through the FAT sector cache. WIDE.BIN's
// chain is rewritten to visit 70 clusters 16,411 apart, one in each of more blocks than the
// cache holds: FILE REPORT and DISK REPORT against istat, fls and fsck.fat; FAT 1 damaged with
// FAT 2 good and copied over FAT 1; an undelete.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/services.h"
#include "state/globals.h"
#include "support/image_files.h"
#include "support/machine.h"
#include "support/search_tools.h"
#include "volume/fat.h"
#include "volume/volume.h"

namespace {

#define MENU "a<Enter>x"
#define FILE_REPORT "<Right><Enter>"
#define FILE_UNDEL "<Right><Right><Right><Right><Enter>"

constexpr uint32_t WIDE_CLUSTERS = 70;
constexpr uint32_t STRIDE = 16411;  // more than the 16,384 entries of a cache block

uint32_t long_at(const std::vector<uint8_t>& bytes, uint64_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

std::vector<uint8_t> read_bytes(const std::string& path, uint64_t offset, uint32_t count)
{
    std::vector<uint8_t> bytes(count);
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || pread(fd, bytes.data(), count, static_cast<off_t>(offset)) != static_cast<ssize_t>(count)) bytes.clear();
    if (fd >= 0) close(fd);
    return bytes;
}

void poke32(const std::string& path, uint64_t offset, uint32_t v)
{
    uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes, 4, static_cast<off_t>(offset)), 4);
    close(fd);
}

class Fat32LargeFat : public ::testing::Test {
protected:
    static std::unique_ptr<TempDir> made_dir;
    static std::string made;
    static uint32_t wide_start;
    TempDir dir;
    std::string img = dir.file("v.img");
    std::string missing;
    std::string saved_state;

    static void TearDownTestSuite() { made_dir.reset(); }
    void SetUp() override
    {
        saved_state = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
        setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    }
    void TearDown() override { setenv("XDG_STATE_HOME", saved_state.c_str(), 1); }

    bool tools() { return have_tools({"mkfs.fat", "mcopy", "mmd", "mdel", "fls", "istat", "fsck.fat"}, &missing); }

    // Entry n of FAT copy (0 or 1) of the image at path set to v.
    static void set_entry(const std::string& path, uint32_t copy, uint32_t n, uint32_t v)
    {
        std::vector<uint8_t> boot = read_bytes(path, 0, 512);
        uint32_t fat = (boot[14] | boot[15] << 8) + copy * long_at(boot, 36);
        poke32(path, fat * 512ull + 4ull * n, v);
    }

    // The suite's image, made once; WIDE.BIN's chain rewritten in both copies: cluster i of
    // it at start + i x STRIDE, the clusters mcopy gave it after the first made free.
    bool image()
    {
        if (made.empty()) {
            made_dir = std::make_unique<TempDir>();
            std::string q = "'" + made_dir->file("made.img") + "'";
            std::string script =
                "set -e; export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1; cd '" + made_dir->path + "'; truncate -s 2200M " +
                q + "; mkfs.fat -F 32 -s 1 -n BIG " + q + " >/dev/null; head -c " +
                std::to_string(WIDE_CLUSTERS * 512) + " /dev/urandom >wide; head -c 1300 /dev/urandom >frag;"
                " echo gone >gone; echo deep >deep; mcopy -i " + q + " wide ::WIDE.BIN; mcopy -i " + q +
                " frag ::FRAG.BIN; mmd -i " + q + " ::SUB; mcopy -i " + q + " deep ::SUB/DEEP.TXT; mcopy -i " + q +
                " gone ::GONE.BIN; mdel -i " + q + " ::GONE.BIN";
            if (std::system(script.c_str()) != 0) return false;
            std::string path = made_dir->file("made.img");
            int slot = root_slot(path, geometry_of(path), "WIDE    BIN");
            if (slot < 0) return false;
            std::vector<uint8_t> entry = read_bytes(path, geometry_of(path).root_sector * 512ull + 32 * slot, 32);
            wide_start = (entry[20] | entry[21] << 8) << 16 | entry[26] | entry[27] << 8;
            for (uint32_t copy = 0; copy < 2; ++copy) {
                for (uint32_t i = 1; i < WIDE_CLUSTERS; ++i) set_entry(path, copy, wide_start + i, 0);
                for (uint32_t i = 0; i < WIDE_CLUSTERS; ++i)
                    set_entry(path, copy, wide_start + i * STRIDE,
                              i + 1 < WIDE_CLUSTERS ? wide_start + (i + 1) * STRIDE : 0x0FFFFFFF);
            }
            made = path;
        }
        return std::system(("cp --sparse=always '" + made + "' '" + img + "'").c_str()) == 0;
    }
    int run(const std::string& keys, bool fixed_writes = false, const std::string& b_directory = "")
    {
        return run_on_image_file(img, keys, fixed_writes, b_directory);
    }
    int slot(const char* name11) { return root_slot(img, geometry_of(img), name11); }
    bool same_as_made() { return std::system(("cmp -s '" + img + "' '" + made + "'").c_str()) == 0; }
};

std::unique_ptr<TempDir> Fat32LargeFat::made_dir;
std::string Fat32LargeFat::made;
uint32_t Fat32LargeFat::wide_start;

#define SKIP_WITHOUT_TOOLS() \
    if (!tools() || !image()) GTEST_SKIP() << "install " << missing << " (packages dosfstools, mtools, sleuthkit)"

TEST_F(Fat32LargeFat, OpensWithTheFatReadThroughTheCache)
{
    SKIP_WITHOUT_TOOLS();
    ASSERT_GT(geometry_of(img).sectors_per_fat, FAT32_BUFFER_SECTORS);
    EXPECT_EQ(run("a<Enter>"), 3);
    EXPECT_TRUE(screen_contains("FAT of " + std::to_string(geometry_of(img).sectors_per_fat) +
                                " sectors read through a cache of 8192"));
    EXPECT_TRUE(fat_through_cache());
    EXPECT_EQ(fat_table, nullptr);
    EXPECT_EQ(std::system(("fsck.fat -n '" + img + "' >/dev/null 2>&1").c_str()), 0);
}

// The chain over 70 blocks of the FAT, and a small file's runs as istat gives them.
TEST_F(Fat32LargeFat, FileReportFollowsChainsAcrossTheWholeFat)
{
    SKIP_WITHOUT_TOOLS();
    int wide = slot("WIDE    BIN");
    ASSERT_GE(wide, 0);
    std::string pages;
    for (int k = 0; k < 3; ++k) pages += "x";
    EXPECT_EQ(run(MENU + keys_selecting_root_slot(wide) + FILE_REPORT + pages), 3);
    EXPECT_TRUE(screen_contains("Total Clusters 70 = 35840 Bytes"));
    EXPECT_TRUE(screen_contains("File appears intact"));
    uint32_t last = wide_start + (WIDE_CLUSTERS - 1) * STRIDE;
    EXPECT_TRUE(screen_contains("To Cluster " + std::to_string(last) + " @ L.Sector No " +
                                std::to_string(cluster_to_sector(last))));
    int frag = slot("FRAG    BIN");
    ASSERT_GE(frag, 0);
    EXPECT_EQ(run(MENU + keys_selecting_root_slot(frag) + FILE_REPORT), 3);
    EXPECT_TRUE(screen_contains("File appears intact"));
    EXPECT_EQ(report_run_sectors(), istat_sectors(img, "FRAG.BIN"));
}

TEST_F(Fat32LargeFat, DiskReportAgreesWithFlsAndFsck)
{
    SKIP_WITHOUT_TOOLS();
    EXPECT_EQ(run(MENU "<Down><Enter>xx"), 3);
    ASSERT_TRUE(screen_contains("DISK CONTENTS REPORT"));
    std::string listing = command_output("fls -r '" + img + "'");
    auto count = [](const std::string& text, const std::regex& line) {
        return std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator());
    };
    long dirs = count(listing, std::regex("d/d \\d+:"));
    long files = count(listing, std::regex("r/r \\d+:\\t[^\\n]*\\.")) + dirs;
    std::smatch used;
    std::string fsck = command_output("fsck.fat -n -v '" + img + "'");
    ASSERT_TRUE(std::regex_search(fsck, used, std::regex("(\\d+)/(\\d+) clusters")));
    uint64_t free_bytes = (std::stoull(used[2]) - std::stoull(used[1])) * 512;
    EXPECT_TRUE(screen_contains("No of Lost Clusters 0"));
    EXPECT_TRUE(screen_contains("No of Sub Directories " + std::to_string(dirs)));
    EXPECT_TRUE(screen_contains("No of Files Allocated Disk Space " + std::to_string(files)));
    EXPECT_TRUE(screen_contains("No of Bytes Free " + std::to_string(free_bytes)));
}

// FAT 1's entry of WIDE.BIN's 31st cluster cleared: DISK REPORT names FAT 2's difference,
// WIDE.BIN's chain into a free cluster and the 39 clusters after it, lost. FILE REPORT goes
// on in FAT 2, finds the file intact and copies FAT 2 over FAT 1 a block at a time: only the
// damaged sector is written, fsck.fat finds the volume clean, and U gives the damage back.
TEST_F(Fat32LargeFat, DamagedFat1IsReadThroughFat2AndCopiedOver)
{
    SKIP_WITHOUT_TOOLS();
    uint32_t at = wide_start + 30 * STRIDE;
    set_entry(img, 0, at, 0);
    std::string damaged = dir.file("damaged.img");
    ASSERT_EQ(std::system(("cp --sparse=always '" + img + "' '" + damaged + "'").c_str()), 0);

    EXPECT_EQ(run(MENU "<Down><Enter>xx"), 3);
    EXPECT_TRUE(screen_contains("FAT 2 differs from FAT 1 in 1 entry, first at cluster " + std::to_string(at)));
    EXPECT_TRUE(screen_contains("Chain of WIDE.BIN runs into free cluster " + std::to_string(at)));
    EXPECT_TRUE(screen_contains("39 lost clusters in 1 chain"));

    int wide = slot("WIDE    BIN");
    ASSERT_GE(wide, 0);
    EXPECT_EQ(run(MENU + keys_selecting_root_slot(wide) + FILE_REPORT "xxxy", true), 3);
    EXPECT_TRUE(screen_contains("File appears intact"));
    EXPECT_TRUE(screen_contains("File Allocation Table 1 Corrupted. File Allocation Table 2 Appears OK"));
    uint32_t fat1 = read_bytes(img, 14, 1)[0] | read_bytes(img, 15, 1)[0] << 8;
    uint32_t damaged_sector = fat1 + at / 128;
    EXPECT_TRUE(same_outside(img, damaged, damaged_sector, 1));
    EXPECT_EQ(std::system(("fsck.fat -n '" + img + "' >/dev/null 2>&1").c_str()), 0);
    EXPECT_TRUE(same_as_made());
    EXPECT_EQ(run("a<Enter> Uy", true), 3);
    EXPECT_EQ(std::system(("cmp -s '" + img + "' '" + damaged + "'").c_str()), 0);
}

// FAT 2 against FAT 1 block by block: an entry whose top four bits alone differ (WIDE.BIN's
// first) is the same entry; one difference in the first block of the cache and one in block 40 are both counted,
// and the first is named.
TEST_F(Fat32LargeFat, FatCopiesAreComparedOverEveryBlock)
{
    SKIP_WITHOUT_TOOLS();
    uint32_t far = 40 * 16384 + 7;
    std::vector<uint8_t> boot = read_bytes(img, 0, 512);
    uint32_t fat1 = boot[14] | boot[15] << 8;
    set_entry(img, 1, wide_start, long_at(read_bytes(img, fat1 * 512ull + 4ull * wide_start, 4), 0) | 0xF0000000);
    set_entry(img, 1, 5000, 0x0FFFFFF7);
    set_entry(img, 1, far, 0x0FFFFFF7);
    EXPECT_EQ(run(MENU "<Down><Enter>xx"), 3);
    EXPECT_TRUE(screen_contains("FAT 2 differs from FAT 1 in 2 entries, first at cluster 5000"));
}

// Undelete reads and writes only the FAT sectors that hold the run's entries: it works on a FAT
// read through the cache, fsck.fat finds the volume clean, mtype gives the file back, and U
// undoes it byte for byte.
TEST_F(Fat32LargeFat, UndeleteLinksTheRunWithoutTheWholeFat)
{
    SKIP_WITHOUT_TOOLS();
    int gone = slot("\xE5ONE    BIN");
    ASSERT_GE(gone, 0);
    EXPECT_EQ(run(MENU + keys_selecting_root_slot(gone) + FILE_UNDEL "yG", true), 3);
    EXPECT_TRUE(screen_contains("File GONE.BIN Undeleted. Press any Key"));
    EXPECT_EQ(std::system(("fsck.fat -n '" + img + "' >/dev/null 2>&1").c_str()), 0);
    std::string back = command_output("cd '" + made_dir->path + "' && MTOOLS_SKIP_CHECK=1 mtype -i '" + img +
                                      "' ::GONE.BIN | cmp - gone && echo same");
    EXPECT_EQ(back, "same\n");
    EXPECT_EQ(run("a<Enter> Uy", true), 3);
    EXPECT_TRUE(same_as_made());
}

}  // namespace
