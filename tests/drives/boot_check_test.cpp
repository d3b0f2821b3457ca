// The parameter-block check: every standard diskette format sane with its cluster count, the
// FAT type at the cluster-count boundaries, insane blocks refused (among them sums that would
// wrap in 32 bits), what is not demanded, and agreement with fsstat on volumes mkfs.fat made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "drives/boot_check.h"
#include "support/machine.h"
#include "support/search_tools.h"

namespace {

// The fields of a parameter block as a formatter writes them.
struct Block {
    uint16_t bytes_per_sector = 512;
    uint8_t sectors_per_cluster = 1;
    uint16_t reserved = 1;
    uint8_t fats = 2;
    uint16_t root_entries = 224;
    uint16_t total16 = 2880;
    uint8_t media = 0xF0;
    uint16_t fat16 = 9;
    uint32_t total32 = 0;
    uint32_t fat32 = 0;
    uint32_t root_cluster = 0;
};

void put16(uint8_t* b, int at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* b, int at, uint32_t v)
{
    put16(b, at, static_cast<uint16_t>(v));
    put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// A boot sector holding the block, with a jump, an OEM name and 55AAh as formatters leave them.
void boot_sector(const Block& k, uint8_t* b)
{
    std::memset(b, 0, 512);
    b[0] = 0xEB, b[1] = 0x3C, b[2] = 0x90;
    std::memcpy(b + 3, "TESTFMT ", 8);
    put16(b, 11, k.bytes_per_sector);
    b[13] = k.sectors_per_cluster;
    put16(b, 14, k.reserved);
    b[16] = k.fats;
    put16(b, 17, k.root_entries);
    put16(b, 19, k.total16);
    b[21] = k.media;
    put16(b, 22, k.fat16);
    put32(b, 32, k.total32);
    if (k.fat16 == 0) {
        put32(b, 36, k.fat32);
        put32(b, 44, k.root_cluster);
    } else {
        b[36] = 0x80, b[38] = 0x29;  // drive number and extended signature of FAT12/FAT16
    }
    b[510] = 0x55, b[511] = 0xAA;
}

bool check(const Block& k, BpbFacts* facts)
{
    uint8_t b[512];
    boot_sector(k, b);
    return bpb_read(b, facts);
}

Block diskette(uint8_t spc, uint16_t root, uint16_t total, uint8_t media, uint16_t fat)
{
    Block k;
    k.sectors_per_cluster = spc;
    k.root_entries = root;
    k.total16 = total;
    k.media = media;
    k.fat16 = fat;
    return k;
}

// The first sector of an image file, without reading the rest of a large sparse one.
bool first_sector(const std::string& path, uint8_t* b)
{
    std::ifstream in(path, std::ios::binary);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(b), 512));
}

}  // namespace

TEST(BootCheck, StandardDisketteFormatsAreSane)
{
    struct Case {
        const char* format;
        Block block;
        uint32_t first_data, clusters;
    };
    const Case cases[] = {
        {"160 KB", diskette(1, 64, 320, 0xFE, 1), 7, 313},
        {"180 KB", diskette(1, 64, 360, 0xFC, 2), 9, 351},
        {"320 KB", diskette(2, 112, 640, 0xFF, 1), 10, 315},
        {"360 KB", diskette(2, 112, 720, 0xFD, 2), 12, 354},
        {"720 KB", diskette(2, 112, 1440, 0xF9, 3), 14, 713},
        {"1.2 MB", diskette(1, 224, 2400, 0xF9, 7), 29, 2371},
        {"1.44 MB", diskette(1, 224, 2880, 0xF0, 9), 33, 2847},
        {"2.88 MB", diskette(2, 240, 5760, 0xF0, 9), 34, 2863},
        {"DMF 1.68 MB", diskette(4, 16, 3360, 0xF0, 3), 8, 838},
    };
    for (const Case& c : cases) {
        BpbFacts f;
        ASSERT_TRUE(check(c.block, &f)) << c.format;
        EXPECT_EQ(f.first_data_sector, c.first_data) << c.format;
        EXPECT_EQ(f.cluster_count, c.clusters) << c.format;
        EXPECT_EQ(f.fat_type, FatType::fat12) << c.format;
        EXPECT_EQ(f.total_sectors, c.block.total16) << c.format;
        EXPECT_EQ(f.sectors_per_fat, c.block.fat16) << c.format;
        EXPECT_EQ(f.media_byte, c.block.media) << c.format;
        EXPECT_EQ(f.root_cluster, 0u) << c.format;
    }
}

TEST(BootCheck, FatTypeByClusterCountAtTheBoundaries)
{
    // 1 reserved + 2 x 256 FAT sectors + 32 root sectors: cluster 2 at sector 545.
    struct Case {
        uint32_t clusters;
        bool fat32_layout;
        bool sane;
        FatType type;
    };
    const Case cases[] = {
        {1, false, true, FatType::fat12},
        {4084, false, true, FatType::fat12},
        {4085, false, true, FatType::fat16},
        {65524, false, true, FatType::fat16},
        {65525, false, false, FatType::none},  // FAT32 by its count, but a FAT16 root and FAT size
        {65524, true, false, FatType::none},   // a FAT32 layout with a FAT16 count
        {65525, true, true, FatType::fat32},
    };
    for (const Case& c : cases) {
        Block k;
        k.media = 0xF8;
        k.total16 = 0;
        if (c.fat32_layout) {
            k.root_entries = 0;
            k.fat16 = 0;
            k.fat32 = 256;
            k.root_cluster = 2;
            k.total32 = 1 + 512 + c.clusters;
        } else {
            k.root_entries = 512;
            k.fat16 = 256;
            k.total32 = 545 + c.clusters;
        }
        BpbFacts f;
        EXPECT_EQ(check(k, &f), c.sane) << c.clusters << (c.fat32_layout ? " FAT32 layout" : "");
        EXPECT_EQ(f.fat_type, c.type) << c.clusters;
        if (c.sane) {
            EXPECT_EQ(f.cluster_count, c.clusters);
            EXPECT_EQ(f.total_sectors, k.total32);
            EXPECT_EQ(f.root_cluster, c.fat32_layout ? 2u : 0u);
        }
    }
}

TEST(BootCheck, InsaneBlocksAreRefused)
{
    struct Case {
        const char* damage;
        Block block;
    };
    auto with = [](auto change) {
        Block k;
        change(k);
        return k;
    };
    const Case cases[] = {
        {"0 sectors per cluster", with([](Block& k) { k.sectors_per_cluster = 0; })},
        {"3 sectors per cluster", with([](Block& k) { k.sectors_per_cluster = 3; })},
        {"255 sectors per cluster", with([](Block& k) { k.sectors_per_cluster = 255; })},
        {"3 FATs", with([](Block& k) { k.fats = 3; })},
        {"0 FATs", with([](Block& k) { k.fats = 0; })},
        {"FATs larger than the total", with([](Block& k) { k.fat16 = 1440; })},
        {"root directory past the total", with([](Block& k) { k.root_entries = 65535; })},
        {"no room for one cluster", with([](Block& k) { k.total16 = 33; })},
        {"a cluster only partly inside", with([](Block& k) { k.sectors_per_cluster = 2, k.total16 = 34; })},
        {"1024 bytes per sector", with([](Block& k) { k.bytes_per_sector = 1024; })},
        {"0 bytes per sector", with([](Block& k) { k.bytes_per_sector = 0; })},
        {"0 reserved sectors", with([](Block& k) { k.reserved = 0; })},
        {"both totals 0", with([](Block& k) { k.total16 = 0; })},
        {"FAT size 0 in both fields", with([](Block& k) { k.fat16 = 0, k.root_entries = 0, k.total16 = 200; })},
        // 2 x 80000000h sectors of FAT are 2^32: a 32-bit sum would wrap to 1 + 0 and pass.
        {"FAT copies summing past 32 bits", with([](Block& k) {
             k.root_entries = 0, k.total16 = 0, k.total32 = 0xFFFFFFFF, k.fat16 = 0, k.fat32 = 0x80000000;
         })},
        {"largest fields everywhere", with([](Block& k) {
             k.sectors_per_cluster = 128, k.reserved = 0xFFFF, k.root_entries = 0xFFFF;
             k.total16 = 0, k.total32 = 0xFFFFFFFF, k.fat16 = 0, k.fat32 = 0xFFFFFFFF;
         })},
    };
    for (const Case& c : cases) {
        BpbFacts f;
        EXPECT_FALSE(check(c.block, &f)) << c.damage;
        EXPECT_EQ(f.fat_type, FatType::none) << c.damage;
        EXPECT_EQ(f.cluster_count, 0u) << c.damage;
    }
    // A zeroed sector, and one of FFh bytes.
    uint8_t b[512];
    BpbFacts f;
    std::memset(b, 0, sizeof b);
    EXPECT_FALSE(bpb_read(b, &f));
    std::memset(b, 0xFF, sizeof b);
    EXPECT_FALSE(bpb_read(b, &f));
}

TEST(BootCheck, DemandsNoSignatureJumpOrKnownMedia)
{
    uint8_t b[512];
    boot_sector(Block{}, b);
    b[510] = b[511] = 0;       // no 55AAh, as on many diskettes
    b[0] = b[1] = b[2] = 0;    // no jump
    std::memset(b + 3, 0, 8);  // no OEM name
    b[21] = 0x00;              // a media byte no table knows
    BpbFacts f;
    ASSERT_TRUE(bpb_read(b, &f));
    EXPECT_EQ(f.cluster_count, 2847u);
    EXPECT_EQ(f.media_byte, 0x00);
    // Sectors per cluster up to 128, reserved sectors read as a whole word.
    Block k = diskette(128, 512, 0, 0xF8, 256);
    k.reserved = 300;
    k.total32 = 4194304;
    ASSERT_TRUE(check(k, &f));
    EXPECT_EQ(f.reserved_sectors, 300);
    EXPECT_EQ(f.first_data_sector, 300u + 512 + 32);
    EXPECT_EQ(f.cluster_count, (4194304u - 844) / 128);
    EXPECT_EQ(f.fat_type, FatType::fat16);
}

TEST(BootCheck, RootDirectoryRoundedUpToWholeSectors)
{
    Block k;
    k.root_entries = 17;  // 544 bytes: two sectors
    BpbFacts f;
    ASSERT_TRUE(check(k, &f));
    EXPECT_EQ(f.first_data_sector, 1u + 18 + 2);
}

TEST(BootCheck, FatTypeNames)
{
    EXPECT_STREQ(fat_type_name(FatType::fat12), "FAT12");
    EXPECT_STREQ(fat_type_name(FatType::fat16), "FAT16");
    EXPECT_STREQ(fat_type_name(FatType::fat32), "FAT32");
    EXPECT_STREQ(fat_type_name(FatType::none), "none");
}

// Volumes that mkfs.fat makes, from a diskette to a 2 GiB FAT16 and a FAT32, against
// fsstat's FAT type and cluster range.
TEST(BootCheck, AgreesWithFsstatOnVolumesMkfsMade)
{
    std::string missing;
    if (!have_tools({"mkfs.fat", "fsstat", "truncate"}, &missing))
        GTEST_SKIP() << missing << " is missing: install dosfstools, sleuthkit and coreutils";
    struct Case {
        const char* size;
        const char* options;
        FatType type;
    };
    const Case cases[] = {
        {"1440K", "", FatType::fat12},
        {"8M", "-F 12 -M 0xF8", FatType::fat12},
        {"64M", "-F 16", FatType::fat16},
        {"512M", "-F 16", FatType::fat16},
        {"2G", "-F 16", FatType::fat16},
        {"512M", "-F 32", FatType::fat32},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string what = std::string(c.size) + " " + c.options;
        std::string img = dir.file("volume.img");
        std::remove(img.c_str());
        std::string make = "truncate -s " + std::string(c.size) + " '" + img + "' && mkfs.fat " + c.options + " '" +
                           img + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(make.c_str()), 0) << what;
        uint8_t b[512];
        ASSERT_TRUE(first_sector(img, b)) << what;
        BpbFacts f;
        ASSERT_TRUE(bpb_read(b, &f)) << what;
        EXPECT_EQ(f.fat_type, c.type) << what;

        std::string stat = command_output("fsstat '" + img + "'");
        EXPECT_NE(stat.find(std::string("File System Type: ") + fat_type_name(c.type)), std::string::npos) << what;
        // "Total Cluster Range: 2 - N": clusters 2 to N, so N - 1 of them.
        size_t at = stat.find("Total Cluster Range: 2 - ");
        ASSERT_NE(at, std::string::npos) << what;
        unsigned long last = std::strtoul(stat.c_str() + at + 25, nullptr, 10);
        EXPECT_EQ(f.cluster_count, last - 1) << what;
    }
}
