// The cluster map cell by cell on a small volume of one cell a cluster: the system area,
// file, directory, bad, lost, cross-linked and free clusters by character and colour, the
// legend, the cursor and its foot line, Enter and Esc; groups of clusters on a diskette; the
// monochrome characters; and F2 from the main menu.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "shell/cluster_map.h"
#include "state/globals.h"
#include "support/machine.h"
#include "volume/volume.h"

namespace {

// 200 sectors of one a cluster, data from sector 4: 4 system cells and 196 cluster cells.
const ImageFormat TINY = {200, 0xF0, 1, 1, 2, 16, 1, 18, 2};

class ClusterMap : public ::testing::Test {
protected:
    DiskImage image = image_format(TINY);

    void SetUp() override
    {
        uint32_t root = image_root_sector(image);
        image_add_file(image, root, 0, "A       TXT", std::string(1500, 'a'), {2, 3, 4});
        image_add_directory(image, root, 1, "SUB        ", {5}, 0);
        image_set_fat(image, 6, 0xFF7);
        image_chain(image, {7, 8});
        image_root_entry(image, 2, {"B       TXT", 0x20, 0x6000, 0x5A21, 20, 1024});
        image_set_fat(image, 20, 3);  // B joins A's chain at cluster 3
    }
    int run(const char* keys, bool colour = true)
    {
        machine_fresh(colour);
        machine_select_volume(image);
        machine_keys(keys);
        return machine_run(show_cluster_map);
    }
    static uint8_t ch(uint32_t cell) { return char_at(static_cast<int16_t>(1 + cell / 80), static_cast<int16_t>(cell % 80)); }
    static uint8_t at(uint32_t cell) { return attr_at(static_cast<int16_t>(1 + cell / 80), static_cast<int16_t>(cell % 80)); }
};

TEST_F(ClusterMap, EveryCellShowsItsCluster)
{
    EXPECT_EQ(run("<Esc>"), -1);
    EXPECT_EQ(row_text(0), "CLUSTER MAP  Drive A  196 clusters  1 to a cell");
    struct Expect {
        uint32_t first_cell, last_cell;
        uint8_t character, attribute;
    } expected[] = {
        {0, 3, 'S', 0x07},      // boot sector, FAT 1, FAT 2, root directory
        {4, 4, 0xDB, 0x0A},     // cluster 2: A.TXT
        {5, 6, 'X', 0x0D},      // clusters 3, 4: A.TXT and B.TXT
        {7, 7, 'D', 0x0B},      // cluster 5: SUB
        {8, 8, 'B', 0x0C},      // cluster 6: bad
        {9, 10, 'L', 0x0E},     // clusters 7, 8: lost
        {11, 21, 0xFA, 0x03},   // free
        {22, 22, 0xDB, 0x0A},   // cluster 20: B.TXT
        {23, 199, 0xFA, 0x03},  // free to cluster 197
    };
    for (const Expect& e : expected)
        for (uint32_t cell = e.first_cell; cell <= e.last_cell; ++cell) {
            EXPECT_EQ(ch(cell), e.character) << cell;
            EXPECT_EQ(at(cell), e.attribute) << cell;
        }
    for (uint32_t cell = 200; cell < 21 * 80; ++cell) ASSERT_EQ(ch(cell), ' ') << cell;
    EXPECT_EQ(row_text(22), "\xC2\xB7 free  S system area  \xE2\x96\x88 file  D directory  B bad  L lost  X cross-linked");
    EXPECT_EQ(attr_at(22, 0), 0x03);
    EXPECT_EQ(attr_at(22, 2), attr_normal);
    EXPECT_EQ(row_text(23), "\xE2\x86\x91 \xE2\x86\x93 \xE2\x86\x92 \xE2\x86\x90 Move  Home End  Enter Show the Sector  Esc Return to the Menu");
}

TEST_F(ClusterMap, CursorAndFootLine)
{
    struct Case {
        const char* keys;
        uint32_t cell;
        const char* foot;
        bool fault;
    } cases[] = {
        {"", 0, "Sector 0: boot sector", false},
        {"<Right><Right><Right>", 3, "Sector 3: root directory", false},
        {"<Right><Right><Right><Right>", 4, "Cluster 2: A.TXT cluster 1 of 3", false},
        {"<End><Left><Left><Left><Left><Left><Left><Up><Up>", 33, "Cluster 31: free", false},
        {"<Home><Right><Right><Right><Right><Right>", 5, "Cluster 3: cross-linked: A.TXT, B.TXT", true},
        {"<Home><Down><Up><Up><Right><Right><Right><Right><Right><Right><Right>", 7, "Cluster 5: SUB\\ cluster 1 of 1", false},
        {"<Down><Down><Down>", 160, "Cluster 158: free", false},      // no row below the last
        {"<End><Right>", 199, "Cluster 197: free", false},
        {"<Left><Up>", 0, "Sector 0: boot sector", false},
        {"<Down><Down><Down><Down><Down><Down><Down><Down><Down><Down><Down><Down><Up><Up><Up><Up><Up><Up><Up><Up><Up><Up><Up>"
         "<End><Home><Right><Right><Right><Right><Right><Right><Right><Right><Right><Right>",
         10, "Cluster 8: lost", true},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(run(k.keys), 3) << k.keys;  // the script ends with the map waiting for a key
        EXPECT_EQ(row_text(24), k.foot) << k.keys;
        EXPECT_EQ(attr_at(24, 0), k.fault ? attr_alert : attr_heading) << k.keys;
        for (uint32_t cell = 0; cell < 200; ++cell) {
            bool inverted = at(cell) & 0xF0;
            ASSERT_EQ(inverted, cell == k.cell) << k.keys << " cell " << cell;
        }
    }
}

TEST_F(ClusterMap, EnterShowsTheClusterEscKeepsTheSector)
{
    EXPECT_EQ(run("<Right><Right><Right><Right><Right><Right><Right><Enter>"), -1);
    EXPECT_EQ(cur_sector, image_cluster_sector(image, 5));

    machine_fresh();
    machine_select_volume(image);
    cur_sector = 150;
    machine_keys("<Right><Esc>");
    EXPECT_EQ(machine_run(show_cluster_map), -1);
    EXPECT_EQ(cur_sector, 150u);
    // The cursor started on the cell of the sector on show: cluster 148.
    machine_fresh();
    machine_select_volume(image);
    cur_sector = 150;
    machine_keys("");
    EXPECT_EQ(machine_run(show_cluster_map), 3);
    EXPECT_EQ(row_text(24), "Cluster 148: free");
}

// A diskette of 2,880 units: two to a cell; a cell shows its most serious cluster, which the
// foot line names and Enter shows.
TEST(ClusterMapGroups, TwoClustersACellOnADiskette)
{
    DiskImage image = image_format(FORMAT_1440K);
    image_add_file(image, image_root_sector(image), 0, "A       TXT", "a", {2});
    image_chain(image, {101});  // lost, beside free 100
    machine_fresh();
    machine_select_volume(image);
    std::string to_cell_66 = "<Down>";  // cell 80, then back 14
    for (int i = 0; i < 14; ++i) to_cell_66 += "<Left>";
    machine_keys(to_cell_66.c_str());
    EXPECT_EQ(machine_run(show_cluster_map), 3);
    EXPECT_EQ(row_text(0), "CLUSTER MAP  Drive A  2847 clusters  2 to a cell");
    // 33 system sectors in 17 cells of two, then clusters 2-3 in cell 17.
    EXPECT_EQ(char_at(1, 16), 'S');
    EXPECT_EQ(char_at(1, 17), 0xDB);
    EXPECT_EQ(char_at(1, 66), 'L');  // cell 66: clusters 100-101
    EXPECT_EQ(char_at(1, 67), 0xFA);
    EXPECT_EQ(row_text(24), "Clusters 100-101, 101: lost");
    EXPECT_EQ(char_at(19, 0), 0xFA);  // the last cell, 1440: cluster 2848 alone
    EXPECT_EQ(char_at(19, 1), ' ');

    // A cell of the system area names the areas it spans.
    for (const auto& [keys, foot] : {std::pair<const char*, const char*>{"", "Sectors 0-1: boot sector to FAT 1"},
                                     {"<Right>", "Sectors 2-3: FAT 1"},
                                     {"<End><Home><Right><Right><Right><Right><Right><Right><Right><Right><Right>",
                                      "Sectors 18-19: FAT 2 to root directory"}}) {
        machine_fresh();
        machine_select_volume(image);
        machine_keys(keys);
        EXPECT_EQ(machine_run(show_cluster_map), 3);
        EXPECT_EQ(row_text(24), foot);
    }

    machine_fresh();
    machine_select_volume(image);
    machine_keys((to_cell_66 + "<Enter>").c_str());
    EXPECT_EQ(machine_run(show_cluster_map), -1);
    EXPECT_EQ(cur_sector, image_cluster_sector(image, 101));
}

// A boot sector alone that claims over a billion FAT32 clusters with a FAT of one sector
// (found by fuzzing: the layout looked at every claimed cluster, minutes of it), or clusters
// up to the top of the 32-bit numbers (found by fuzzing: the cells' cluster numbers wrapped
// and the layout grew without end): the map's cells past the 128 clusters that sector
// describes are free, and the map is drawn at once.
TEST(ClusterMapGroups, ABillionClustersClaimedAreFreePastTheFatsSector)
{
    for (uint32_t total : {0x40CD74E4u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(total);
        machine_select_claimed_fat32(total);
        machine_keys("<End>");
        EXPECT_EQ(machine_run(show_cluster_map), 3);
        EXPECT_EQ(char_at(19, 78), 0xFA);  // the last cell: free
    }
}

// Monochrome: every state by its own character, the faults bright or reversed.
TEST_F(ClusterMap, MonochromeStatesHaveTheirOwnCharacters)
{
    EXPECT_EQ(run("<Esc>", false), -1);
    std::set<uint8_t> characters;
    for (uint32_t cell : {0u, 4u, 5u, 7u, 8u, 9u, 11u}) characters.insert(ch(cell));
    EXPECT_EQ(characters.size(), 7u);
    EXPECT_EQ(at(0), 0x07);
    EXPECT_EQ(at(4), 0x07);
    EXPECT_EQ(at(5), 0x70);
    EXPECT_EQ(at(8), 0x0F);
    EXPECT_EQ(at(9), 0x0F);
}

// F2 at the menu opens the map; Enter comes back showing the cluster's first sector, Esc on
// the sector shown before, the menu redrawn.
TEST_F(ClusterMap, FromTheMainMenu)
{
    machine_fresh();
    machine_mount(image);
    machine_keys("A<Enter>x<F2>");
    EXPECT_EQ(machine_run_program(), 3);
    EXPECT_EQ(row_text(0), "CLUSTER MAP  Drive A  196 clusters  1 to a cell");

    machine_fresh();
    machine_mount(image);
    machine_keys("A<Enter>x+<F2><Right><Right><Right><Right><Right><Right><Enter>");
    EXPECT_EQ(machine_run_program(), 3);
    EXPECT_EQ(row_text(0), "Logical Sector 7 Drive A in Text or Hex    + - To Change Sector");
    EXPECT_EQ(row_text(1), "Cluster No 5 Selected File NO FILE      SUB\\ cluster 1 of 1");
    EXPECT_EQ(row_text(19), "  BOOT   1st FAT 2nd FAT  ROOT  1st FILE  GOTO   PRINT    EDIT   SEARCH  CHANGE");

    machine_fresh();
    machine_mount(image);
    machine_keys("A<Enter>x+<F2><Right><Esc>");
    EXPECT_EQ(machine_run_program(), 3);
    EXPECT_EQ(row_text(0), "Logical Sector 1 Drive A in Text or Hex    + - To Change Sector");
    EXPECT_EQ(row_text(24), "This Selection Displays Sector 0 the Boot Sector");
}

}  // namespace
