// The screenless commands on FAT32 volumes made by mkfs.fat -F 32 and filled by mtools,
// whole and inside an MBR partition of type 0Ch and a GPT: ls -r against fls -r, extract
// against mtype, recover-deleted byte for byte with what mdel deleted (the start cluster's
// high word, and a deleted entry's only where it is plausible), report --json against
// fsck.fat -n -v; a FAT too large to hold whole read through the FAT sector caches; a
// damaged sector 0 read by its backup.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_tools.h"
#include "support/image_files.h"

namespace {

bool same_files(const std::string& a, const std::string& b)
{
    return std::system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
}

// An image and the offset fls and mtools are given for its volume.
struct Where {
    std::string image;
    unsigned long sector;  // the volume's first sector
};

class BatchFat32 : public ::testing::Test {
protected:
    static std::unique_ptr<TempDir> made_dir;
    static std::vector<Where> made;  // the volume whole, in an MBR partition, in a GPT
    TempDir dir;

    static void TearDownTestSuite() { made_dir.reset(); }

    // The suite's images, made once; false when a tool is missing.
    static bool images()
    {
        if (!made.empty()) return true;
        if (!have_tool("fls") || !have_tool("mtype") || !have_tool("fsck.fat") || !have_tool("python3") ||
            !have_tool("sfdisk"))
            return false;
        made_dir = std::make_unique<TempDir>();
        std::string volume = make_fat32_tool_image(*made_dir, "f32.img", "256M");
        if (volume.empty()) return false;
        std::string mbr = make_partitioned_copy(*made_dir, "mbr.img", "dos", volume);
        std::string gpt = make_partitioned_copy(*made_dir, "gpt.img", "gpt", volume);
        if (mbr.empty() || gpt.empty()) return false;
        made = {{volume, 0}, {mbr, 2048}, {gpt, 2048}};
        return true;
    }
    static std::string original(const char* name) { return made_dir->file(name); }
    // A copy of the whole volume in the test's own directory, to damage.
    std::string copy_of_volume(const std::string& name)
    {
        std::string to = dir.file(name);
        EXPECT_EQ(std::system(("cp --sparse=always '" + made[0].image + "' '" + to + "'").c_str()), 0);
        return to;
    }
};

std::unique_ptr<TempDir> BatchFat32::made_dir;
std::vector<Where> BatchFat32::made;

#define SKIP_WITHOUT_TOOLS() \
    if (!images()) GTEST_SKIP() << "needs dosfstools, mtools, sleuthkit (fls), fdisk (sfdisk) and python3"

std::string fls(const Where& w, const char* options)
{
    return tool_output("fls " + std::string(options) + " -o " + std::to_string(w.sector) + " '" + w.image + "'");
}

TEST_F(BatchFat32, RecursiveListingHasTheEntriesFlsFinds)
{
    SKIP_WITHOUT_TOOLS();
    for (const Where& w : made) {
        BinaryRun run = run_binary("ls -r '" + w.image + "'");
        ASSERT_EQ(run.status, 0) << w.image << "\n" << run.err;
        std::vector<Listed> ours = parse_ls(run.out);
        EXPECT_EQ(listing_differences(ours, parse_fls(fls(w, "-r -p"), fls(w, "-r -l"))), "") << run.out;
        // The root's second cluster, and the deleted file of a sub-directory.
        EXPECT_NE(run.out.find(" /F20.TXT\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("* r -----A       3000 "), std::string::npos) << run.out;
    }
}

TEST_F(BatchFat32, ExtractGivesWhatMtypeGives)
{
    SKIP_WITHOUT_TOOLS();
    for (const Where& w : made) {
        std::string at = w.sector ? "@@" + std::to_string(w.sector * 512) : "";
        for (std::string path : {"/A.TXT", "/SUB/Big binary file.bin", "/F20.TXT"}) {
            BinaryRun run = run_binary("extract '" + w.image + "' '" + path + "'");
            EXPECT_EQ(run.status, 0) << w.image << " " << path << "\n" << run.err;
            std::string theirs = tool_output("MTOOLS_SKIP_CHECK=1 mtype -i '" + w.image + at + "' '::" + path + "'");
            EXPECT_FALSE(theirs.empty()) << path;
            EXPECT_EQ(run.out, theirs) << w.image << " " << path;
        }
    }
    BinaryRun big = run_binary("extract '" + made[1].image + "' '/sub/bigbin~1.bin' '" + dir.file("big") + "'");
    EXPECT_EQ(big.status, 0) << big.err;
    EXPECT_TRUE(same_files(dir.file("big"), original("big.bin")));
}

// Every start cluster lies past 65,535: without the high word no file would come back.
TEST_F(BatchFat32, RecoverDeletedCopiesWhatMdelDeletedByteForByte)
{
    SKIP_WITHOUT_TOOLS();
    FileGeometry g = geometry_of(made[0].image);
    std::vector<uint8_t> system_area = file_sectors(made[0].image, 0, g.root_sector + 2);
    for (const Where& w : made) {
        std::string out = dir.file("out" + std::to_string(&w - made.data()));
        BinaryRun run = run_binary("recover-deleted '" + w.image + "' '" + out + "'");
        ASSERT_EQ(run.status, 0) << w.image << "\n" << run.err;
        EXPECT_NE(run.out.find("2 recovered, 0 partly, 0 not possible\n"), std::string::npos) << run.out;
        EXPECT_TRUE(same_files(out + "/_ETTER.TXT", original("letter.txt"))) << w.image;
        EXPECT_TRUE(same_files(out + "/SUB/Deep dir/My letter.txt", original("frag.bin"))) << w.image;
    }
    EXPECT_EQ(file_sectors(made[0].image, 0, g.root_sector + 2), system_area);  // nothing written
}

// A deleted entry's high word cleared (as many systems clear it) or past the volume: the low
// word's cluster is taken, as FILE UNDEL offers it; here that cluster is FILLER.BIN's.
TEST_F(BatchFat32, ADeletedEntrysHighWordIsTakenOnlyWherePlausible)
{
    SKIP_WITHOUT_TOOLS();
    std::string image = copy_of_volume("high.img");
    FileGeometry g = geometry_of(image);
    int slot = root_slot(image, g, "\xE5" "ETTER  TXT");
    ASSERT_GE(slot, 0);
    uint64_t entry = g.root_sector * 512ull + 32 * slot;
    std::vector<uint8_t> bytes = file_sectors(image, g.root_sector, 1);
    uint32_t low = bytes[32 * slot + 26] | bytes[32 * slot + 27] << 8;
    uint32_t high = bytes[32 * slot + 20] | bytes[32 * slot + 21] << 8;
    ASSERT_NE(high, 0u);
    for (uint8_t high_byte : {0x00, 0x0F}) {
        ASSERT_TRUE(patch_file(image, entry + 20, {high_byte == 0 ? uint8_t(0) : uint8_t(0xFF), high_byte}));
        BinaryRun listed = run_binary("ls -d '" + image + "'");
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_NE(listed.out.find(" " + std::to_string(low) + " "), std::string::npos) << listed.out;
        BinaryRun run = run_binary("recover-deleted '" + image + "' '" + dir.file("out") + "'");
        EXPECT_NE(run.out.find("not possible /_ETTER.TXT: start cluster " + std::to_string(low) + " in use"),
                  std::string::npos) << run.out;
    }
}

// The totals read back from --json, against fsck.fat; the root's two clusters counted with
// the system area, none of them lost. The partitioned copies give the same totals.
TEST_F(BatchFat32, ReportTotalsAgreeWithFsck)
{
    SKIP_WITHOUT_TOOLS();
    std::string reader =
        "python3 -c 'import json,sys\n"
        "for line in sys.stdin:\n"
        "  d = json.loads(line); v = d[\"volumes\"][0]; t = v[\"totals\"]\n"
        "  print(d[\"status\"], v[\"fat_type\"], v[\"root_cluster\"], t[\"files_allocated\"] + t[\"files_not_allocated\"],"
        " t[\"data_clusters\"] - t[\"free_clusters\"], t[\"data_clusters\"], t[\"lost_clusters\"], t[\"deleted_files\"],"
        " t[\"bytes_system_area\"], v[\"faults\"][\"lost_chains\"], v[\"faults\"][\"fat_sectors_differing\"])'";
    unsigned long files = 0, used = 0, total = 0;
    ASSERT_TRUE(fsck_totals(made[0].image, &files, &used, &total));
    FileGeometry g = geometry_of(made[0].image);
    std::string expected = "0 FAT32 2 " + std::to_string(files) + " " + std::to_string(used) + " " +
                           std::to_string(total) + " 0 2 " + std::to_string((g.root_sector + 2) * 512ull) + " 0 0\n";
    for (const Where& w : made) {
        int status = -1;
        std::string read = tool_output("'" + std::string(KORVALD_BINARY) + "' report --json '" + w.image + "' | " + reader,
                                       &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(read, expected) << w.image;
    }
    BinaryRun text = run_binary("report '" + made[0].image + "'");
    EXPECT_EQ(text.status, 0) << text.err;
    std::map<std::string, unsigned long long> n = report_numbers(text.out);
    EXPECT_EQ(n["Root Directory Start Cluster"], 2u);
    EXPECT_EQ(n["Backup Boot Sector"], 6u);
    EXPECT_EQ(n["No of Sub Directories"], 2u);
    EXPECT_NE(text.out.find("FAT type FAT32, media byte F8h\n"), std::string::npos) << text.out;
}

// Sector 0 zeroed: the backup boot sector is read (and said), whole and in the 0Ch partition,
// which mounts by its type though its first sector is no boot sector.
TEST_F(BatchFat32, ADamagedSectorZeroIsReadByItsBackup)
{
    SKIP_WITHOUT_TOOLS();
    std::string expected = run_binary("ls -r '" + made[0].image + "'").out;
    std::string image = copy_of_volume("zero.img");
    ASSERT_TRUE(patch_file(image, 0, std::vector<uint8_t>(512, 0)));
    std::string mbr = make_partitioned_copy(dir, "mbr.img", "dos", image);
    ASSERT_FALSE(mbr.empty());
    for (const std::string& name : {image, mbr + "#1"}) {
        BinaryRun run = run_binary("ls -r '" + name + "'");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "korvald: " + name + ": boot sector 0 damaged: backup boot sector 6 used\n");
        EXPECT_EQ(run.out, expected);
        BinaryRun report = run_binary("report '" + name + "'");
        EXPECT_EQ(report.status, 1);
        EXPECT_NE(report.out.find("Boot Sector 0 damaged: Backup Boot Sector 6 used\n"), std::string::npos)
            << report.out;
        EXPECT_NE(report.out.find("Format by mkfs.fat\n"), std::string::npos) << report.out;
    }
}

// More than 32,768 sectors of FAT (a 2,200 MiB volume of one-sector clusters): both copies
// through the FAT sector caches. Then an entry near FAT 2's end made to differ.
TEST_F(BatchFat32, AFatTooLargeToHoldIsReadThroughTheCaches)
{
    SKIP_WITHOUT_TOOLS();
    std::string image = make_fat32_tool_image(dir, "large.img", "2200M");
    ASSERT_FALSE(image.empty());
    FileGeometry g = geometry_of(image);
    ASSERT_GT(g.sectors_per_fat, 32768u);
    BinaryRun listed = run_binary("ls -r '" + image + "'");
    ASSERT_EQ(listed.status, 0) << listed.err;
    // The entries of the small volume, which the test before checks against fls (fls takes
    // seconds over a FAT this large).
    EXPECT_EQ(listing_differences(parse_ls(listed.out), parse_ls(run_binary("ls -r '" + made[0].image + "'").out)), "");
    BinaryRun big = run_binary("extract '" + image + "' '/SUB/Big binary file.bin' '" + dir.file("big") + "'");
    EXPECT_EQ(big.status, 0) << big.err;
    EXPECT_TRUE(same_files(dir.file("big"), dir.file("big.bin")));
    BinaryRun recovered = run_binary("recover-deleted '" + image + "' '" + dir.file("out") + "'");
    EXPECT_EQ(recovered.status, 0) << recovered.err;
    EXPECT_TRUE(same_files(dir.file("out/SUB/Deep dir/My letter.txt"), dir.file("frag.bin")));

    unsigned long files = 0, used = 0, total = 0;
    ASSERT_TRUE(fsck_totals(image, &files, &used, &total));
    BinaryRun report = run_binary("report '" + image + "'");
    EXPECT_EQ(report.status, 0) << report.err;
    std::map<std::string, unsigned long long> n = report_numbers(report.out);
    EXPECT_EQ(n["Total Clusters"], total);
    EXPECT_EQ(n["Total Clusters"] - n["Free Clusters"], used);
    EXPECT_EQ(n["No of Files Allocated Disk Space"] + n["No of Files Not Allocated Disk Space"], files);
    EXPECT_EQ(n["No of Lost Clusters"], 0u);
    EXPECT_NE(report.out.find("FAT copies agree\n"), std::string::npos);

    // Entry 4,000,000 of FAT 2 (its sector 31,250) marked bad: FAT 1 still says free.
    std::vector<uint8_t> boot = file_sectors(image, 0, 1);
    uint32_t fat2 = (boot[14] | boot[15] << 8) + g.sectors_per_fat;
    ASSERT_TRUE(patch_file(image, fat2 * 512ull + 4ull * 4000000, {0xF7, 0xFF, 0xFF, 0x0F}));
    BinaryRun differs = run_binary("report '" + image + "'");
    EXPECT_EQ(differs.status, 1);
    EXPECT_NE(differs.out.find("FAT copies differ in 1 sectors, the first at sector " + std::to_string(fat2 + 31250) +
                               "\n"),
              std::string::npos) << differs.out;
    EXPECT_EQ(report_numbers(differs.out)["Free Clusters"], n["Free Clusters"]);
}

}  // namespace
