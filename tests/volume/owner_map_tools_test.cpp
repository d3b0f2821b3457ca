// The owner map against the real FAT tools: a diskette made by mkfs.fat and filled by mcopy
// (long names, a sub-directory, a file fragmented round another), damaged by a few byte edits; its lost
// clusters and their chains are what fsck.fat -n -v and -n -f -v reclaim, and every file's
// clusters, in chain order, are the sectors istat gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "state/globals.h"
#include "support/machine.h"
#include "support/search_tools.h"
#include "volume/owner_map.h"
#include "volume/volume.h"

namespace {

// Each test gets its own diskette: SetUp makes it with the real tools and loads it into image.
// Tests then edit image in memory and pass it through save_and_map, so the external tools and the
// map judge the same bytes.
struct RealTools : ::testing::Test {
    TempDir dir;
    // The initializer calls dir.file, so dir has to stay declared before made: members are
    // initialized in order of declaration.
    std::string made = dir.file("made.img");
    std::string missing;
    DiskImage image;

    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so image is never
        // used unfilled.
        if (!have_tools({"mkfs.fat", "mcopy", "mmd", "mdel", "fsck.fat", "fls", "istat"}, &missing))
            GTEST_SKIP() << missing << " is missing: install dosfstools, mtools and sleuthkit";
        // At 512 bytes a cluster, 700 bytes take two clusters and 5000 take ten (nine hold only
        // 4608). The expected counts in the tests rest on these sizes.
        write_file_bytes(dir.file("small"), std::vector<uint8_t>(700, 's'));
        write_file_bytes(dir.file("large"), std::vector<uint8_t>(5000, 'l'));
        std::string q = "'" + made + "'";
        std::string s = "'" + dir.file("small") + "'", l = "'" + dir.file("large") + "'";
        // The order of the steps makes the fragmentation: GONE.BIN is written between A.TXT and
        // C.TXT and then deleted, leaving a gap of two clusters that cannot hold the ten of the
        // long-named file. With set -e the first failing tool ends the script with a nonzero
        // status, which the assertion below catches.
        std::string script = "set -e; export MTOOLS_SKIP_CHECK=1; mkfs.fat -C " + q + " 1440 >/dev/null;" +
                             " mcopy -i " + q + " " + s + " ::A.TXT; mcopy -i " + q + " " + s + " ::GONE.BIN;" +
                             " mcopy -i " + q + " " + s + " ::C.TXT; mdel -i " + q + " ::GONE.BIN;" +
                             " mcopy -i " + q + " " + l + " '::Long File Name.bin';" + " mmd -i " + q + " ::DOCS;" +
                             " mcopy -i " + q + " " + s + " ::DOCS/NOTE.TXT; mcopy -i " + q + " " + l +
                             " '::DOCS/Second long name.dat'";
        ASSERT_EQ(std::system(("sh -c \"" + script + "\"").c_str()), 0);
        image = image_from_file(made);
    }
    // The damaged image as a file, and the map of it.
    std::string save_and_map(const char* name)
    {
        std::string path = dir.file(name);
        // EXPECT and not ASSERT here and below, because gtest's ASSERT macros return without a
        // value and this function returns a string.
        EXPECT_EQ(image_save(image, path.c_str()), 1);
        machine_fresh();
        machine_select_volume(image);
        EXPECT_TRUE(owner_map_ready());
        return path;
    }
    // The 8.3 entry of name11 in the directory sector: its slot, or -1.
    int slot_of(uint32_t sector, const char* name11)
    {
        // Looks at one sector only, 512 / 32 = 16 entries. name11 is the name as stored: padded
        // with spaces to 11 characters, without the dot.
        for (int slot = 0; slot < 16; ++slot)
            if (std::memcmp(image_sector(image, sector) + 32 * slot, name11, 11) == 0) return slot;
        return -1;
    }
    // Slot must not be -1, which would point 32 bytes before the sector; callers assert the slot
    // first. The start cluster is stored low byte first: bytes 2Ch 01h give 012Ch, cluster 300.
    uint16_t start_of(uint32_t sector, int slot)
    {
        const uint8_t* e = image_sector(image, sector) + 32 * slot;
        return static_cast<uint16_t>(e[26] | e[27] << 8);
    }
};

// "Reclaimed N unused clusters (B bytes)" (and " in M chains" with -f); 0 when not said.
unsigned long reclaimed(const std::string& path, bool chains)
{
    // With -n fsck.fat changes nothing, so one file can be examined twice. It exits nonzero when
    // it finds errors; the closing true hides that status from the shell's result.
    std::string out = command_output("fsck.fat -n -v " + std::string(chains ? "-f " : "") + "'" + path + "' 2>&1; true");
    std::smatch m;
    if (chains) {
        if (std::regex_search(out, m, std::regex("Reclaimed \\d+ unused clusters? \\(\\d+ bytes\\) in (\\d+) chains?")))
            return std::stoul(m[1]);
    } else if (std::regex_search(out, m, std::regex("Reclaimed (\\d+) unused clusters?"))) {
        return std::stoul(m[1]);
    }
    return 0;
}

TEST_F(RealTools, LostClustersAndChainsAreWhatFsckReclaims)
{
    // These positions are taken from the undamaged diskette and handed to every case, which holds
    // because each case starts again from that image.
    uint32_t root = image_root_sector(image);
    int docs = slot_of(root, "DOCS       ");
    ASSERT_GE(docs, 0);
    uint32_t docs_sector = image_cluster_sector(image, start_of(root, docs));
    int c_slot = slot_of(root, "C       TXT");
    int note = slot_of(docs_sector, "NOTE    TXT");
    ASSERT_GE(c_slot, 0);
    ASSERT_GE(note, 0);
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas that capture nothing, so all that a case
        // needs comes in as parameters.
        void (*damage)(RealTools&, uint32_t root, int docs, int c_slot, uint32_t docs_sector, int note);
        // Counted by hand from the file sizes. Deleting DOCS loses its own cluster, the 2 of
        // NOTE.TXT and the 10 of the second long name, 13 in three chains, since only DOCS led to
        // those files.
        unsigned long lost, chains;
    } cases[] = {
        {"as made", [](RealTools&, uint32_t, int, int, uint32_t, int) {}, 0, 0},
        {"a chain of three linked by hand, beside a bad cluster",
         [](RealTools& t, uint32_t, int, int, uint32_t, int) {
             image_chain(t.image, {500, 501, 502});
             image_set_fat(t.image, 503, 0xFF7);
         },
         3, 1},
        {"C.TXT's entry deleted, its chain kept",
         [](RealTools& t, uint32_t root, int, int c_slot, uint32_t, int) { image_sector(t.image, root)[32 * c_slot] = 0xE5; },
         2, 1},
        {"DOCS deleted with its files",
         [](RealTools& t, uint32_t root, int docs, int, uint32_t, int) { image_sector(t.image, root)[32 * docs] = 0xE5; },
         1 + 2 + 10, 3},
        {"NOTE.TXT starting at its second cluster",
         [](RealTools& t, uint32_t, int, int, uint32_t docs_sector, int note) {
             // The first cluster still links to the second, but no entry names it any more: one
             // lost cluster, a chain of its own that runs into a held one. The size is cut as
             // well, as 700 bytes would need two clusters where one is left.
             uint8_t* e = image_sector(t.image, docs_sector) + 32 * note;
             uint16_t second = image_get_fat(t.image, static_cast<uint16_t>(e[26] | e[27] << 8));
             e[26] = static_cast<uint8_t>(second);
             e[27] = static_cast<uint8_t>(second >> 8);
             e[28] = 188;  // 700 - 512: the length of what is left
             e[29] = 0;
         },
         1, 1},
        {"a free cluster holding a reserved value",
         [](RealTools& t, uint32_t, int, int, uint32_t, int) { image_set_fat(t.image, 600, 0xFF2); }, 1, 1},
    };
    DiskImage made_image = image;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The damage is done in place, so without this copy each case would add to the one before.
        image = made_image;
        k.damage(*this, root, docs, c_slot, docs_sector, note);
        std::string path = save_and_map("damaged.img");
        EXPECT_EQ(owner_map.lost_clusters, k.lost);
        // reclaimed also gives 0 when its pattern finds nothing, so the hand count above keeps a
        // silent fsck.fat from passing as agreement.
        EXPECT_EQ(owner_map.lost_clusters, reclaimed(path, false));
        EXPECT_EQ(owner_map.lost_chains, k.chains);
        EXPECT_EQ(owner_map.lost_chains, reclaimed(path, true));
    }
}

// The demonstration diskette's deliberate damage: fsck.fat reclaims what the map calls lost.
TEST_F(RealTools, TheDemonstrationDisketteAgreesWithFsck)
{
    // Replaces the diskette SetUp made; from here on only the file demo.img is compared.
    image = demo_disk_image();
    std::string path = save_and_map("demo.img");
    EXPECT_EQ(owner_map.lost_clusters, 4u);
    EXPECT_EQ(owner_map.lost_clusters, reclaimed(path, false));
    EXPECT_EQ(owner_map.lost_chains, reclaimed(path, true));
}

// Every file and directory fls lists holds, in the map and in chain order, the clusters of
// the sectors istat gives; long names are the names.
TEST_F(RealTools, EveryFileHoldsTheSectorsIstatGives)
{
    // Writes over the file that made names, so fls and istat below read the very image the map was
    // built from.
    save_and_map("made.img");
    std::istringstream fls(command_output("fls -r -p -f fat '" + made + "'"));
    int checked = 0;
    for (std::string line; std::getline(fls, line);) {
        std::smatch m;
        // Deleted entries have an asterisk before their number and fail the pattern, which leaves
        // GONE.BIN out. Names with a dollar sign are entries the tool adds itself.
        if (!std::regex_match(line, m, std::regex("([rd])/[rd] (\\d+):\\t(.+)")) || line.find('$') != std::string::npos)
            continue;
        std::string path = m[3];
        // Brought to the form owner_name gives: DOCS/NOTE.TXT becomes DOCS\NOTE.TXT, and the
        // directory DOCS becomes DOCS\.
        for (char& c : path)
            if (c == '/') c = '\\';
        if (m[1] == "d") path += '\\';
        uint32_t found = NO_OWNER;
        for (uint32_t o = 0; o < owner_map.owners.size(); ++o) {
            char name[256];
            owner_name(o, true, name, sizeof name);
            if (path == name) found = o;
        }
        ASSERT_NE(found, NO_OWNER) << path;
        // The loop meets clusters by number, not in chain order, so each is placed by its chain
        // position, which counts from 1: at one sector a cluster, position 3 fills element 2. A
        // position never met leaves a 0 that fails the comparison, and at() throws on one past the
        // count.
        std::vector<unsigned long> ours(owner_map.owners[found].cluster_count * volume.sectors_per_cluster);
        for (uint32_t c = 2; c <= owner_map.highest_cluster; ++c)
            if (cluster_kind(c) == CLUSTER_OWNED && cluster_index(c) == found)
                for (uint32_t k = 0; k < volume.sectors_per_cluster; ++k)
                    ours.at((owner_map.chain_positions[c] - 1) * volume.sectors_per_cluster + k) = cluster_to_sector(c) + k;
        std::string stat = command_output("istat -f fat '" + made + "' " + std::string(m[2]));
        // The 8 skips the word "Sectors:" itself; reading then stops at the first thing that is
        // not a number.
        std::istringstream sectors(stat.substr(stat.find("Sectors:") + 8));
        std::vector<unsigned long> theirs;
        for (unsigned long s; sectors >> s;) theirs.push_back(s);
        EXPECT_EQ(ours, theirs) << path;
        if (path == "Long File Name.bin") {
            // Ten sectors in one run would differ by 9 from first to last; another difference
            // shows that the chain order was tested on a file in pieces.
            ASSERT_EQ(theirs.size(), 10u);
            EXPECT_NE(theirs.back() - theirs.front(), 9u) << "fragmented round C.TXT";
        }
        ++checked;
    }
    // Without this count, a listing in which no line matched would pass with nothing compared.
    EXPECT_EQ(checked, 6);  // A.TXT, C.TXT, the long name, DOCS, and the two inside it
    char t[80];
    for (uint32_t o = 0; o < owner_map.owners.size(); ++o) {
        owner_name(o, true, t, sizeof t);
        if (std::strcmp(t, "DOCS\\Second long name.dat") == 0) {
            // The name has been compared by now, so t can be used again for the heading, here
            // without the directory path.
            sector_owner_text(cluster_to_sector(owner_map.owners[o].first_cluster), false, t, sizeof t);
            EXPECT_STREQ(t, "Second long name.dat cluster 1 of 10");
        }
    }
}

}  // namespace
