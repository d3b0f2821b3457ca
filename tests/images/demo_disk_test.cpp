// The demonstration diskette: the real FAT tools read what --make-demo writes, and each
// deliberate case (damaged FAT copies, wrong lengths, deleted files, lost and bad clusters)
// is on the disk as README.TXT describes it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "files/long_names.h"
#include "support/machine.h"

namespace {

struct Found {
    bool present = false;
    uint16_t start = 0;
    uint32_t size = 0;
    uint8_t attributes = 0;
};

// The entry named name11 among the entry_count entries from directory sector dir.
Found find_entry(const DiskImage& image, uint16_t dir, uint16_t entry_count, const std::string& name11)
{
    Found f;
    for (uint16_t k = 0; k < entry_count; ++k) {
        const uint8_t* e = image.bytes.data() + static_cast<size_t>(dir) * 512 + 32u * k;
        if (e[0] == 0) break;
        if (std::memcmp(e, name11.data(), 11) != 0) continue;
        f.present = true;
        f.attributes = e[11];
        f.start = static_cast<uint16_t>(e[26] | e[27] << 8);
        f.size = static_cast<uint32_t>(e[28] | e[29] << 8 | e[30] << 16 | static_cast<uint32_t>(e[31]) << 24);
        return f;
    }
    return f;
}

Found root_entry(const DiskImage& image, const std::string& name11)
{
    return find_entry(image, image_root_sector(image), image.root_entries, name11);
}

// The clusters of a chain in FAT copy, until an end mark, a bad mark or a damaged entry;
// *ends_whole tells whether it ended in an end-of-chain mark.
std::vector<uint16_t> chain_of(const DiskImage& image, uint16_t start, uint16_t copy, bool* ends_whole = nullptr)
{
    std::vector<uint16_t> out;
    uint16_t c = start;
    bool whole = false;
    while (c >= 2 && c < 0xFF0 && out.size() < 3000) {
        out.push_back(c);
        uint16_t v = image_get_fat(image, c, copy);
        if (v >= 0xFF8) whole = true;
        if (v < 2 || v >= 0xFF7) break;
        c = v;
    }
    if (ends_whole) *ends_whole = whole;
    return out;
}

bool all_bytes(const DiskImage& image, uint16_t sector, uint16_t from, uint8_t value)
{
    for (uint16_t k = from; k < 512; ++k)
        if (image.bytes[static_cast<size_t>(sector) * 512 + k] != value) return false;
    return true;
}

class DemoDisk : public ::testing::Test {
protected:
    DiskImage image = demo_disk_image();
    uint16_t highest_cluster() const
    {
        return static_cast<uint16_t>(image.total_sectors - image_data_sector(image) + 1);
    }
};

}  // namespace

TEST_F(DemoDisk, BootSectorIsStandardFloppyOf144MB)
{
    ASSERT_EQ(image.bytes.size(), 1474560u);
    const uint8_t* boot = image.bytes.data();
    EXPECT_EQ(boot[0], 0xEB);
    EXPECT_EQ(boot[11] | boot[12] << 8, 512);
    EXPECT_EQ(boot[13], 1);
    EXPECT_EQ(boot[19] | boot[20] << 8, 2880);
    EXPECT_EQ(boot[21], 0xF0);
    EXPECT_EQ(boot[510], 0x55);
    EXPECT_EQ(boot[511], 0xAA);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(boot + 43), 11), "KORVALDDEMO");
    Found label = root_entry(image, "KORVALDDEMO");
    ASSERT_TRUE(label.present);
    EXPECT_EQ(label.attributes, 0x08);
    // FAT entry 0 carries the media byte in both copies.
    EXPECT_EQ(image_get_fat(image, 0, 1), 0xFF0);
    EXPECT_EQ(image_get_fat(image, 0, 2), 0xFF0);
}

TEST_F(DemoDisk, ReadmeNamesEveryRootFileAndFitsItsChain)
{
    Found readme = root_entry(image, "README  TXT");
    ASSERT_TRUE(readme.present);
    bool whole = false;
    std::vector<uint16_t> chain = chain_of(image, readme.start, 1, &whole);
    EXPECT_TRUE(whole);
    EXPECT_EQ(chain.size(), (readme.size + 511) / 512);
    std::string text;
    for (uint16_t c : chain)
        text.append(reinterpret_cast<const char*>(image.bytes.data()) + 512u * image_cluster_sector(image, c), 512);
    text.resize(readme.size);
    for (const char* name : {"LETTER.TXT", "RECIPE.TXT", "DOCS", "ARCHIVE", "OLDNOTES.TXT", "FRAGMENT.TXT",
                             "NEWER.TXT", "RASED.TXT", "EUSED.TXT", "FAT2GOOD.TXT", "SHORTLEN.TXT", "LONGLEN.TXT",
                             "BROKEN.TXT", "EMPTY.TXT", "SHOPPI~1.TXT", "Shopping list for the Walrus.txt",
                             "INUTE~1.TXT", "Minutes of the meeting.txt", "RENAMED.TXT", "oyster notes", "orphan",
                             "lost chain", "bad"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
}

TEST_F(DemoDisk, SubDirectoryHoldsFileAndNestedSubDirectory)
{
    Found docs = root_entry(image, "DOCS       ");
    ASSERT_TRUE(docs.present);
    EXPECT_EQ(docs.attributes, 0x10);  // exactly 10h: the tree walk enters it
    uint16_t docs_sector = image_cluster_sector(image, docs.start);
    EXPECT_TRUE(find_entry(image, docs_sector, 16, "GUIDE   TXT").present);
    Found archive = find_entry(image, docs_sector, 16, "ARCHIVE    ");
    ASSERT_TRUE(archive.present);
    EXPECT_EQ(archive.attributes, 0x10);
    uint16_t archive_sector = image_cluster_sector(image, archive.start);
    Found dotdot = find_entry(image, archive_sector, 16, "..         ");
    ASSERT_TRUE(dotdot.present);
    EXPECT_EQ(dotdot.start, docs.start);
    EXPECT_TRUE(find_entry(image, archive_sector, 16, "OLDNOTESTXT").present);
}

// Each damaged or special file, checked against both FAT copies.
TEST_F(DemoDisk, DeliberateCasesAreOnTheDisk)
{
    // Fragmented: three runs, whole in both copies.
    Found fragment = root_entry(image, "FRAGMENTTXT");
    bool whole = false;
    EXPECT_EQ(chain_of(image, fragment.start, 1, &whole), (std::vector<uint16_t>{24, 25, 27, 28, 30, 31}));
    EXPECT_TRUE(whole);
    EXPECT_EQ((fragment.size + 511) / 512, 6u);

    // Deleted, clusters free and consecutive: undeletable.
    Found erased = root_entry(image, "\xE5RASED  TXT");
    ASSERT_TRUE(erased.present);
    uint32_t needed = (erased.size + 511) / 512;
    ASSERT_GT(needed, 1u);
    for (uint16_t c = erased.start; c < erased.start + needed; ++c)
        for (uint16_t copy : {1, 2}) EXPECT_EQ(image_get_fat(image, c, copy), 0) << c;

    // Deleted, first cluster taken by another file.
    Found reused = root_entry(image, "\xE5" "EUSED  TXT");
    Found newer = root_entry(image, "NEWER   TXT");
    ASSERT_TRUE(reused.present);
    EXPECT_EQ(reused.start, newer.start);
    EXPECT_GE(image_get_fat(image, reused.start, 1), 0xFF8);

    // Broken in FAT 1, whole in FAT 2, and FAT 2 agrees with the length.
    Found fat2good = root_entry(image, "FAT2GOODTXT");
    chain_of(image, fat2good.start, 1, &whole);
    EXPECT_FALSE(whole);
    std::vector<uint16_t> good = chain_of(image, fat2good.start, 2, &whole);
    EXPECT_TRUE(whole);
    EXPECT_EQ(good.size(), (fat2good.size + 511) / 512);

    // Length a cluster or more short of the chain.
    Found shortlen = root_entry(image, "SHORTLENTXT");
    uint32_t short_bytes = static_cast<uint32_t>(chain_of(image, shortlen.start, 1, &whole).size()) * 512;
    EXPECT_TRUE(whole);
    EXPECT_GE(short_bytes - shortlen.size, 512u);

    // Length longer than the chain.
    Found longlen = root_entry(image, "LONGLEN TXT");
    uint32_t long_bytes = static_cast<uint32_t>(chain_of(image, longlen.start, 1, &whole).size()) * 512;
    EXPECT_TRUE(whole);
    EXPECT_GT(longlen.size, long_bytes);

    // Broken in both copies; the data run on in consecutive sectors, then the filler.
    Found broken = root_entry(image, "BROKEN  TXT");
    for (uint16_t copy : {1, 2}) {
        chain_of(image, broken.start, copy, &whole);
        EXPECT_FALSE(whole) << "FAT " << copy;
    }
    uint16_t first = image_cluster_sector(image, broken.start);
    uint16_t last = static_cast<uint16_t>(first + broken.size / 512);
    EXPECT_FALSE(all_bytes(image, last, 0, 0xF6));
    EXPECT_TRUE(all_bytes(image, last, static_cast<uint16_t>((broken.size % 512 + 7) / 8 * 8), 0xF6));
    EXPECT_TRUE(all_bytes(image, static_cast<uint16_t>(last + 1), 0, 0xF6));

    // Zero length, no start cluster.
    Found empty = root_entry(image, "EMPTY   TXT");
    ASSERT_TRUE(empty.present);
    EXPECT_EQ(empty.start, 0);
    EXPECT_EQ(empty.size, 0u);
}

// Clusters by what holds them: one bad cluster, a lost chain of three that no entry
// reaches, no cluster in two chains, and the F6h filler in the free clusters.
TEST_F(DemoDisk, LostBadAndFreeClusters)
{
    std::set<uint16_t> reached;
    auto add_chain = [&](uint16_t start) {
        for (uint16_t c : chain_of(image, start, 2)) EXPECT_TRUE(reached.insert(c).second) << "cluster " << c;
    };
    std::vector<uint32_t> dirs = {image_root_sector(image)};
    for (size_t d = 0; d < dirs.size(); ++d) {
        uint16_t count = d == 0 ? image.root_entries : 16;
        for (uint16_t k = 0; k < count; ++k) {
            const uint8_t* e = image.bytes.data() + static_cast<size_t>(dirs[d]) * 512 + 32u * k;
            if (e[0] == 0) break;
            if (e[0] == 0xE5 || e[0] == '.' || (e[11] & 0x08)) continue;
            uint16_t start = static_cast<uint16_t>(e[26] | e[27] << 8);
            add_chain(start);
            if (e[11] == 0x10) dirs.push_back(image_cluster_sector(image, start));
        }
    }
    EXPECT_EQ(dirs.size(), 3u);  // root, DOCS, ARCHIVE

    uint16_t bad = 0;
    std::vector<uint16_t> unreached;
    for (uint16_t c = 2; c <= highest_cluster(); ++c) {
        uint16_t v = image_get_fat(image, c, 2);
        if (v == 0xFF7) {
            ++bad;
        } else if (v != 0 && !reached.count(c)) {
            unreached.push_back(c);
        }
    }
    EXPECT_EQ(bad, 1);
    EXPECT_EQ(unreached, (std::vector<uint16_t>{52, 53, 54}));
    bool whole = false;
    EXPECT_EQ(chain_of(image, 52, 1, &whole).size(), 3u);
    EXPECT_TRUE(whole);

    // Free clusters hold the filler, except those that still hold deleted or lost-chain data.
    std::set<uint16_t> deliberate = {32, 33, 34, 45, 46, 47, 57, 58, 59};
    for (uint16_t c = 2; c <= highest_cluster(); ++c) {
        if (image_get_fat(image, c, 1) != 0 || image_get_fat(image, c, 2) != 0 || deliberate.count(c)) continue;
        ASSERT_TRUE(all_bytes(image, image_cluster_sector(image, c), 0, 0xF6)) << "cluster " << c;
    }
}

// The long names README.TXT describes, as the decoder pairs them: one across the root's
// first two sectors, a deleted one whose checksum gives its first letter and whose clusters
// are free, and an orphan slot before a renamed file.
TEST_F(DemoDisk, LongNamesAreOnTheDiskAsTheReadmeSays)
{
    uint32_t root = image_root_sector(image);
    const uint8_t* first = image.bytes.data() + 512 * root;
    const uint8_t* second = first + 512;
    LongNameSector decoded;
    lfn_decode_sector(second, first, &decoded);
    EXPECT_EQ(std::string(decoded.names[1].cp437), "Shopping list for the Walrus.txt");
    EXPECT_EQ(decoded.names[1].first_sector, LFN_PREVIOUS_SECTOR);
    EXPECT_EQ(decoded.previous_slots[14].kind, SLOT_LONG_NAME);
    EXPECT_EQ(decoded.previous_slots[15].kind, SLOT_LONG_NAME);

    EXPECT_EQ(std::string(reinterpret_cast<const char*>(second) + 4 * 32, 11), "\xE5INUTE~1TXT");
    EXPECT_EQ(std::string(decoded.names[4].cp437), "Minutes of the meeting.txt");
    EXPECT_EQ(decoded.names[4].first_letter, 'M');
    Found minutes = root_entry(image, "\xE5INUTE~1TXT");
    ASSERT_TRUE(minutes.present);
    for (uint16_t c = minutes.start; c < minutes.start + (minutes.size + 511) / 512; ++c)
        for (uint16_t copy : {1, 2}) EXPECT_EQ(image_get_fat(image, c, copy), 0) << c;

    EXPECT_EQ(decoded.slots[5].kind, SLOT_ORPHAN);
    EXPECT_EQ(decoded.slots[5].orphan_reason, ORPHAN_CHECKSUM);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(second) + 6 * 32, 11), "RENAMED TXT");
    EXPECT_EQ(decoded.names[6].slot_count, 0);
}

TEST(MakeDemo, WritesAnImageTheFatToolsRead)
{
    TempDir dir;
    std::string path = dir.file("demo.img");
    BinaryRun run = run_binary("--make-demo '" + path + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<uint8_t> bytes = read_file_bytes(path);
    ASSERT_EQ(bytes.size(), 1474560u);
    EXPECT_EQ(bytes, demo_disk_image().bytes);

    if (!have_tool("fsck.fat") || !have_tool("mdir")) GTEST_SKIP() << "install dosfstools and mtools";
    // fsck.fat reports the deliberate damage (status 1) but must parse the whole filesystem.
    std::string fsck = "fsck.fat -n '" + path + "' >'" + dir.file("fsck") + "' 2>&1";
    int status = std::system(fsck.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_LE(WEXITSTATUS(status), 1);
    std::vector<uint8_t> report = read_file_bytes(dir.file("fsck"));
    std::string text(report.begin(), report.end());
    EXPECT_NE(text.find("/2847 clusters"), std::string::npos) << text;
    EXPECT_NE(text.find("FATs differ"), std::string::npos) << text;
    EXPECT_NE(text.find("Wrong checksum for long file name \"oyster notes\""), std::string::npos) << text;

    std::string mdir = "MTOOLS_SKIP_CHECK=1 mdir -i '" + path + "' :: >'" + dir.file("mdir") + "' 2>&1";
    ASSERT_EQ(std::system(mdir.c_str()), 0);
    std::vector<uint8_t> listing = read_file_bytes(dir.file("mdir"));
    std::string list(listing.begin(), listing.end());
    for (const char* line : {"KORVALDDEMO", "README   TXT", "FRAGMENT TXT", "DOCS         <DIR>", "EMPTY    TXT         0",
                             "  Shopping list for the Walrus.txt"})
        EXPECT_NE(list.find(line), std::string::npos) << line << "\n" << list;
}

TEST(MakeDemo, UnwritableDestinationFails)
{
    BinaryRun run = run_binary("--make-demo /nonexistent-dir/demo.img");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("/nonexistent-dir/demo.img"), std::string::npos);
}

// The whole program on the diskette it starts with: each damaged file, selected in DISK DIR
// (Down moves to the entry), gives the answer README.TXT promises for it.
TEST(DemoDiskProgram, EachCaseShowsWhatTheReadmeSays)
{
    struct Case {
        const char* file;
        int downs;            // root slot: + for each sector before its own, then Down keys
        const char* action;   // the menu keys after the browser: Esc returns to DISK DIR
        const char* answers;  // keys for the operation's questions
        const char* expected;
    };
    const char* report = "<Right>";
    const char* undel = "<Right><Right><Right><Right>";
    const Case cases[] = {
        {"ERASED.TXT", 7, undel, "ye", "File ERASED.TXT Undeleted. Press any Key"},
        {"REUSED.TXT", 8, undel, "", "Insufficient Contiguous Clusters for Automatic Undelete"},
        {"FAT2GOOD.TXT", 9, report, "", "File Allocation Table 1 Corrupted. File Allocation Table 2 Appears OK"},
        {"SHORTLEN.TXT", 10, report, "", "Clusters Not Correct File Corrupted"},
        {"LONGLEN.TXT", 11, report, "", "Premature End of Cluster Chain File Truncated"},
        {"BROKEN.TXT", 12, report, "y", "Sector 78 appears to be the last sector for file BROKEN.TXT"},
        {"FRAGMENT.TXT", 5, report, "", "Cluster 27 @ L. Sector No 58 To Cluster 28"},
        {"MINUTE~1.TXT", 20, undel, "y<Enter>", "Long Name restored in Sector 20"},
        {"SHOPPI~1.TXT", 17, report, "", "Long Name Shopping list for the Walrus.txt"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string script = "A<Enter>x<Down><Right><Enter>" + std::string(c.downs / 16, '+');
        for (int k = 0; k < c.downs % 16; ++k) script += "<Down>";
        script += std::string("<Enter><Esc>") + c.action + "<Enter>" + c.answers;
        write_file_bytes(dir.file("keys"), std::vector<uint8_t>(script.begin(), script.end()));
        BinaryRun run = run_binary("--keys '" + dir.file("keys") + "' --dump '" + dir.file("dump") + "'");
        EXPECT_EQ(run.status, 3) << c.file << run.err;
        std::vector<uint8_t> dump = read_file_bytes(dir.file("dump"));
        std::string screen(dump.begin(), dump.end());
        EXPECT_NE(screen.find(c.expected), std::string::npos) << c.file << "\n" << screen;
    }
}
