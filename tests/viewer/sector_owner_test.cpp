// Row 1 of the sector views names what holds the sector on show, for each kind of sector:
// the system areas, a file by its long name and its place in the chain, a directory, free,
// lost, bad and cross-linked clusters, the sectors past the last cluster; from column 40 at
// the earliest, cut with "..." at column 79, faults in attr_alert and the rest in attr_prompt.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "state/globals.h"
#include "support/machine.h"
#include "viewer/viewer.h"
#include "volume/long_names.h"
#include "volume/volume.h"

namespace {

// A small FAT12 volume of two reserved sectors and two sectors a cluster, whose last sector
// is past the last whole cluster: data from sector 7, 197 clusters.
const ImageFormat SMALL = {402, 0xF0, 2, 2, 2, 16, 2, 18, 2};

// The long-name slots of name, 13 characters a slot, in the root slots from slot on, for the
// 8.3 entry name11 that follows them.
void long_name_slots(DiskImage& image, uint16_t slot, const std::string& name, const char* name11)
{
    static const uint8_t offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    uint8_t sum = lfn_checksum(reinterpret_cast<const uint8_t*>(name11));
    uint16_t count = static_cast<uint16_t>((name.size() + 12) / 13);
    for (uint16_t n = count; n >= 1; --n) {  // the farthest slot first
        uint8_t e[32] = {};
        e[0] = static_cast<uint8_t>(n | (n == count ? 0x40 : 0));
        e[11] = 0x0F;
        e[13] = sum;
        for (size_t k = 0; k < 13; ++k) {
            size_t at = (n - 1) * 13u + k;
            uint16_t c = at < name.size() ? static_cast<uint8_t>(name[at]) : at == name.size() ? 0 : 0xFFFF;
            e[offsets[k]] = static_cast<uint8_t>(c);
            e[offsets[k] + 1] = static_cast<uint8_t>(c >> 8);
        }
        image_put(image, image_root_sector(image), static_cast<uint16_t>(32 * (slot + count - n)), e, 32);
    }
}

class SectorOwner : public ::testing::Test {
protected:
    DiskImage image = image_format(SMALL);
    uint32_t root = image_root_sector(image);

    void SetUp() override
    {
        long_name_slots(image, 0, "Long Name File.txt", "LONGNA~1TXT");
        image_add_file(image, root, 2, "LONGNA~1TXT", std::string(2500, 'l'), {2, 3, 4});
        image_add_directory(image, root, 3, "SUB        ", {5}, 0);
        DirEntry a{"A       TXT", 0x20, 0x6000, 0x5A21, 10, 1024};
        DirEntry b{"B       TXT", 0x20, 0x6000, 0x5A21, 20, 1024};
        image_root_entry(image, 4, a);
        image_root_entry(image, 5, b);
        image_chain(image, {10, 11});
        image_set_fat(image, 20, 11);
        image_chain(image, {30, 31});  // reached by no entry
        image_set_fat(image, 40, 0xFF7);
        long_name_slots(image, 6, "A name too long for the rest of row one.dat", "ANAMET~1DAT");
        image_add_file(image, root, 10, "ANAMET~1DAT", "x", {50});
        machine_fresh();
        machine_select_volume(image);
    }
    void show(uint32_t sector)
    {
        cur_sector = sector;
        buffered_sector = sector + 1;
        show_sector_view();
    }
};

std::string row1(const std::string& heading, const std::string& owner)
{
    return heading + std::string(40 - heading.size(), ' ') + owner;
}

TEST_F(SectorOwner, EachKindOfSector)
{
    auto at = [this](uint32_t c) { return image_cluster_sector(image, static_cast<uint16_t>(c)); };
    struct Case {
        uint32_t sector;
        std::string row1;
        bool fault;
    } cases[] = {
        {0, row1("Selected File NO FILE", "boot sector"), false},
        {1, row1("Selected File NO FILE", "reserved sector"), false},
        {2, row1("Selected File NO FILE", "FAT 1"), false},
        {5, row1("Selected File NO FILE", "FAT 2"), false},
        {6, row1("Selected File NO FILE", "root directory"), false},
        {at(3) + 1, row1("Cluster No 3 Selected File NO FILE", "Long Name File.txt cluster 2 of 3"), false},
        {at(5), row1("Cluster No 5 Selected File NO FILE", "SUB\\ cluster 1 of 1"), false},
        {at(10), row1("Cluster No 10 Selected File NO FILE", "A.TXT cluster 1 of 2"), false},
        {at(11), row1("Cluster No 11 Selected File NO FILE", "cross-linked: A.TXT, B.TXT"), true},
        {at(31), row1("Cluster No 31 Selected File NO FILE", "lost"), true},
        {at(40), row1("Cluster No 40 Selected File NO FILE", "bad cluster"), true},
        {at(60), row1("Cluster No 60 Selected File NO FILE", "free"), false},
        {401, row1("Cluster No 199 Selected File NO FILE", "past the last cluster"), false},
    };
    for (const Case& k : cases) {
        show(k.sector);
        EXPECT_EQ(row_text(1), k.row1) << k.sector;
        EXPECT_EQ(attr_at(1, 40), k.fault ? attr_alert : attr_prompt) << k.sector;
        EXPECT_EQ(attr_at(1, 39), attr_heading) << k.sector;
        // Rows 2-18 are the sector's, as ever.
        EXPECT_EQ(screen_text(2, 0, 10), "        00") << k.sector;
        EXPECT_EQ(screen_text(3, 0, 8), "   0000 ") << k.sector;
    }
}

// A text too long for the row ends in "..." at column 79; a heading that runs past column
// 39 pushes the owner one blank after it.
TEST_F(SectorOwner, LongTextIsCutAndALongHeadingPushesItOn)
{
    show(image_cluster_sector(image, 50));
    std::string row = row_text(1);
    EXPECT_EQ(row, row1("Cluster No 50 Selected File NO FILE", "A name too long for the rest of row o..."));
    EXPECT_EQ(row.size(), 80u);

    std::strcpy(sel_name, "ABCDEFGH");
    std::strcpy(sel_ext, ".TXT");
    show(image_cluster_sector(image, 10));
    EXPECT_EQ(row_text(1), "Cluster No 10 Selected File ABCDEFGH.TXT A.TXT cluster 1 of 2");
    EXPECT_EQ(attr_at(1, 40), attr_heading);  // the blank before the owner
    EXPECT_EQ(attr_at(1, 41), attr_prompt);
}

}  // namespace
