// The owner map over images the tests' builder makes with named damage: what holds each
// cluster and its place in the chain, shared runs, loops of one and two clusters, chains that
// leave the volume or run into free, bad and reserved clusters, lost clusters and their
// chains, FAT copies that differ, the marks of FAT 1 and the boot sector, directories that
// contain themselves, ten thousand levels of directories, a FAT of garbage; and that building
// it writes and disturbs nothing and that a write makes it new.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/services.h"
#include "state/globals.h"
#include "support/machine.h"
#include "volume/owner_map.h"
#include "volume/volume.h"

namespace {

class OwnerMapBuild : public ::testing::Test {
protected:
    DiskImage image = image_format(FORMAT_1440K);
    uint32_t root = image_root_sector(image);

    void build()
    {
        machine_fresh();
        machine_select_volume(image);
        ASSERT_TRUE(owner_map_ready());
    }
    // What the heading says of a cluster's first sector, with the directory path.
    static std::string text(uint32_t c)
    {
        char t[256];
        sector_owner_text(cluster_to_sector(c), true, t, sizeof t);
        return t;
    }
    // SUB in clusters 2 and 3, FIRST.TXT in its first sector, SECOND.TXT in the first of
    // cluster 3; the sectors of SUB.
    uint32_t sub_of_two_clusters(uint32_t* second)
    {
        uint32_t sub = image_add_directory(image, root, 0, "SUB        ", {2, 3}, 0);
        image_add_file(image, sub, 2, "FIRST   TXT", "1", {4});
        *second = image_cluster_sector(image, 3);
        image_dir_entry(image, *second, 0, {"SECOND  TXT", 0x20, 0x6000, 0x5A21, 5, 1});
        image_chain(image, {5});
        return sub;
    }
    static std::vector<MapFault> faults_of(uint8_t kind)
    {
        std::vector<MapFault> found;
        for (const MapFault& f : owner_map.faults)
            if (f.kind == kind) found.push_back(f);
        return found;
    }
    static uint32_t owner_called(const char* name)
    {
        for (uint32_t o = 0; o < owner_map.owners.size(); ++o) {
            char n[256];
            owner_name(o, false, n, sizeof n);
            if (std::strcmp(n, name) == 0) return o;
        }
        return NO_OWNER;
    }
    // A root file of one cluster per entry of clusters, its FAT entries set by hand afterwards.
    void file(uint16_t slot, const char* name11, uint16_t start)
    {
        DirEntry e;
        e.name11 = name11;
        e.start_cluster = start;
        e.size = 512;
        image_root_entry(image, slot, e);
    }
};

TEST_F(OwnerMapBuild, FilesAndDirectoriesHoldTheirClustersInChainOrder)
{
    image_add_file(image, root, 0, "A       TXT", std::string(1500, 'a'), {5, 6, 9});
    uint32_t sub = image_add_directory(image, root, 1, "SUB        ", {2}, 0);
    image_add_file(image, sub, 2, "INNER   TXT", std::string(1000, 'i'), {3, 4});
    build();
    EXPECT_EQ(text(5), "A.TXT cluster 1 of 3");
    EXPECT_EQ(text(6), "A.TXT cluster 2 of 3");
    EXPECT_EQ(text(9), "A.TXT cluster 3 of 3");
    EXPECT_EQ(text(2), "SUB\\ cluster 1 of 1");
    EXPECT_EQ(text(4), "SUB\\INNER.TXT cluster 2 of 2");
    EXPECT_EQ(text(7), "free");
    EXPECT_EQ(cluster_kind(3), CLUSTER_OWNED);
    EXPECT_TRUE(owner_map.owners[cluster_index(2)].directory);
    EXPECT_EQ(owner_map.lost_clusters, 0u);
    EXPECT_TRUE(owner_map.faults.empty());
    // Without the path, the name alone.
    char t[64];
    sector_owner_text(cluster_to_sector(4), false, t, sizeof t);
    EXPECT_STREQ(t, "INNER.TXT cluster 2 of 2");
    // The entry that names each owner.
    EXPECT_EQ(owner_of_entry(sub, 2), owner_called("INNER.TXT"));
    EXPECT_EQ(owner_of_entry(sub, 3), NO_OWNER);
}

TEST_F(OwnerMapBuild, SystemSectorsAreNamedByArea)
{
    DiskImage fixed = image_format_compact(FORMAT_FAT16_64M);  // 4 reserved sectors, FATs of 128
    machine_fresh();
    machine_select_volume(fixed);
    struct Case {
        uint32_t sector;
        const char* text;
    } cases[] = {{0, "boot sector"},   {1, "reserved sector"}, {3, "reserved sector"}, {4, "FAT 1"},
                 {131, "FAT 1"},       {132, "FAT 2"},         {259, "FAT 2"},          {260, "root directory"},
                 {291, "root directory"}, {292, "free"}};
    for (const Case& k : cases) {
        char t[64];
        EXPECT_FALSE(sector_owner_text(k.sector, true, t, sizeof t));
        EXPECT_STREQ(t, k.text) << k.sector;
    }
}

// B's chain joins A's at cluster 11, C's at 12: from 11 on the clusters are shared, named by
// every chain that holds them, each chain counting them as its own.
TEST_F(OwnerMapBuild, CrossLinkedChainsShareTheRunAfterTheJoin)
{
    file(0, "A       TXT", 10);
    file(1, "B       TXT", 20);
    file(2, "C       TXT", 30);
    image_chain(image, {10, 11, 12, 13});
    image_set_fat(image, 20, 11);
    image_set_fat(image, 30, 12);
    build();
    ASSERT_EQ(owner_map.shared_runs.size(), 1u);
    const SharedRun& run = owner_map.shared_runs[0];
    EXPECT_EQ(run.first_cluster, 11u);
    EXPECT_EQ(run.cluster_count, 3u);
    EXPECT_EQ(run.owners, (std::vector<uint32_t>{owner_called("A.TXT"), owner_called("B.TXT"), owner_called("C.TXT")}));
    EXPECT_EQ(text(10), "A.TXT cluster 1 of 4");
    EXPECT_EQ(text(20), "B.TXT cluster 1 of 4");
    EXPECT_EQ(text(30), "C.TXT cluster 1 of 3");
    EXPECT_EQ(text(13), "cross-linked: A.TXT, B.TXT, C.TXT");
    char t[64];
    EXPECT_TRUE(sector_owner_text(cluster_to_sector(11), false, t, sizeof t));
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) EXPECT_TRUE(owner_map.owners[owner_called(name)].cross_linked);
    EXPECT_EQ(faults_of(FAULT_SHARED).size(), 1u);
    EXPECT_EQ(owner_map.lost_clusters, 0u);
}

TEST_F(OwnerMapBuild, ChainsThatLoopEndAtTheLoop)
{
    struct Case {
        const char* what;
        std::vector<uint16_t> links;  // cluster, its entry; ...
        uint32_t closes_at, back_to, count;
    } cases[] = {
        {"loop of one", {10, 10}, 10, 10, 1},
        {"loop of two", {10, 11, 11, 10}, 11, 10, 2},
        {"back into the middle", {10, 11, 11, 12, 12, 11}, 12, 11, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        image = image_format(FORMAT_1440K);
        file(0, "LOOP    TXT", 10);
        for (size_t i = 0; i < k.links.size(); i += 2) image_set_fat(image, k.links[i], k.links[i + 1]);
        build();
        std::vector<MapFault> loops = faults_of(FAULT_LOOP);
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_EQ(loops[0].at, k.closes_at);
        EXPECT_EQ(loops[0].value, k.back_to);
        EXPECT_EQ(owner_map.owners[loops[0].owner].cluster_count, k.count);
        EXPECT_EQ(owner_map.faults.size(), 1u);
        EXPECT_EQ(owner_map.lost_clusters, 0u);
    }
}

TEST_F(OwnerMapBuild, BrokenChainsEndWithTheirFault)
{
    struct Case {
        const char* what;
        uint16_t start;
        std::vector<uint16_t> links;  // cluster, its entry; ...
        uint8_t kind;
        uint32_t at, value, count;
    } cases[] = {
        {"past the volume", 10, {10, 0xF00}, FAULT_PAST_VOLUME, 10, 0xF00, 1},
        {"entry 1", 10, {10, 11, 11, 1}, FAULT_PAST_VOLUME, 11, 1, 2},
        {"starts past the volume", 3000, {}, FAULT_PAST_VOLUME, 0, 3000, 0},
        {"into a free cluster", 10, {10, 11}, FAULT_INTO_FREE, 11, 0, 1},
        {"starts at a free cluster", 10, {}, FAULT_INTO_FREE, 10, 0, 0},
        {"into a bad cluster", 10, {10, 11, 11, 0xFF7}, FAULT_INTO_BAD, 11, 0, 1},
        {"reserved value", 10, {10, 11, 11, 0xFF3}, FAULT_RESERVED_VALUE, 11, 0xFF3, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        image = image_format(FORMAT_1440K);
        file(0, "BROKEN  TXT", k.start);
        for (size_t i = 0; i < k.links.size(); i += 2) image_set_fat(image, k.links[i], k.links[i + 1]);
        build();
        ASSERT_EQ(owner_map.faults.size(), 1u);
        const MapFault& f = owner_map.faults[0];
        EXPECT_EQ(f.kind, k.kind);
        EXPECT_EQ(f.at, k.at);
        if (k.kind == FAULT_PAST_VOLUME || k.kind == FAULT_RESERVED_VALUE) {
            EXPECT_EQ(f.value, k.value);
        }
        EXPECT_EQ(owner_map.owners[f.owner].cluster_count, k.count);
        EXPECT_EQ(owner_map.lost_clusters, 0u);
    }
}

// Three clusters linked and reached by no entry, beside a bad one: three lost clusters in one
// chain, the bad one not among them; a loop no entry reaches is one more chain; a cluster
// holding a reserved value is lost too, a chain of its own.
TEST_F(OwnerMapBuild, LostClustersAndTheirChains)
{
    image_chain(image, {20, 21, 22});
    image_set_fat(image, 23, 0xFF7);
    build();
    EXPECT_EQ(owner_map.lost_clusters, 3u);
    EXPECT_EQ(owner_map.lost_chains, 1u);
    EXPECT_EQ(text(21), "lost");
    EXPECT_EQ(text(23), "bad cluster");

    image_set_fat(image, 40, 41);
    image_set_fat(image, 41, 40);
    image_set_fat(image, 50, 0xFF3);
    image_chain(image, {60, 61});
    image_set_fat(image, 62, 61);  // a second start into the same tail
    build();
    EXPECT_EQ(owner_map.lost_clusters, 3u + 2 + 1 + 3);
    EXPECT_EQ(owner_map.lost_chains, 1u + 1 + 1 + 2);
    EXPECT_EQ(text(50), "lost, reserved value FF3h");
    EXPECT_EQ(cluster_kind(50), CLUSTER_RESERVED);
    EXPECT_TRUE(owner_map.faults.empty());
}

TEST_F(OwnerMapBuild, FatCopiesMediaByteAndDirtyFlag)
{
    image_set_fat(image, 15, 0x123, 2);
    image_set_fat(image, 700, 0x456, 2);
    image_set_fat(image, 0, 0xFF8, 1);  // entry 0 of FAT 1 against media byte F0h
    image_boot_byte(image, 37, 0x01);
    build();
    ASSERT_EQ(owner_map.faults.size(), 3u);
    std::vector<MapFault> copies = faults_of(FAULT_COPY_DIFFERS);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].at, 2u);
    EXPECT_EQ(copies[0].value, 3u);  // entries 0, 15 and 700
    EXPECT_EQ(copies[0].first, 0u);
    ASSERT_EQ(faults_of(FAULT_MEDIA).size(), 1u);
    EXPECT_EQ(faults_of(FAULT_MEDIA)[0].value, 0xFF8u);
    EXPECT_EQ(faults_of(FAULT_MEDIA)[0].first, 0xFF0u);
    EXPECT_EQ(faults_of(FAULT_DIRTY).size(), 1u);

    // Byte 37 is boot code, not a flag, without the extended signature 29h at byte 38.
    image = image_format(FORMAT_1440K);
    image_boot_byte(image, 37, 0x01);
    image_boot_byte(image, 38, 0x00);
    build();
    EXPECT_TRUE(owner_map.faults.empty());
}

TEST_F(OwnerMapBuild, Fat16CleanShutdownAndHardErrorBits)
{
    struct Case {
        uint16_t entry1;
        bool not_clean, hard_error;
    } cases[] = {{0xFFFF, false, false}, {0x7FFF, true, false}, {0xBFFF, false, true}, {0x3FFF, true, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.entry1);
        image = image_format(FORMAT_FIXED_4M);
        image_set_fat(image, 1, k.entry1);
        build();
        EXPECT_EQ(volume.fat_type, 16);
        EXPECT_EQ(faults_of(FAULT_NOT_CLEAN).size(), k.not_clean ? 1u : 0u);
        EXPECT_EQ(faults_of(FAULT_HARD_ERROR).size(), k.hard_error ? 1u : 0u);
        EXPECT_EQ(owner_map.faults.size(), (k.not_clean ? 1u : 0u) + (k.hard_error ? 1u : 0u));
    }
}

// SUB\SELF names SUB's own cluster and SUB\CHILD\BACK names SUB's: each is a chain that joins
// one already held, reported, and no directory is read twice.
TEST_F(OwnerMapBuild, DirectoriesThatContainThemselvesEndInAFiniteMap)
{
    uint32_t sub = image_add_directory(image, root, 0, "SUB        ", {2}, 0);
    uint32_t child = image_add_directory(image, sub, 2, "CHILD      ", {3}, 2);
    image_dir_entry(image, sub, 3, {"SELF       ", 0x10, 0x6000, 0x5A21, 2, 0});
    image_dir_entry(image, child, 2, {"BACK       ", 0x10, 0x6000, 0x5A21, 2, 0});
    build();
    EXPECT_EQ(owner_map.owners.size(), 4u);  // SUB, CHILD, SELF, BACK: each entry once
    ASSERT_EQ(owner_map.shared_runs.size(), 1u);
    EXPECT_EQ(owner_map.shared_runs[0].first_cluster, 2u);
    EXPECT_EQ(text(2), "cross-linked: SUB\\, SUB\\SELF\\, SUB\\CHILD\\BACK\\");
    EXPECT_EQ(text(3), "SUB\\CHILD\\ cluster 1 of 1");
}

// Directories nested ten thousand deep: the walk keeps a queue, not a stack.
TEST_F(OwnerMapBuild, TenThousandNestedDirectories)
{
    constexpr uint16_t LEVELS = 10000;
    image = image_format_compact(FORMAT_FAT16_64M);
    uint32_t parent_sector = image_root_sector(image);
    uint16_t parent_cluster = 0;
    for (uint16_t level = 0; level < LEVELS; ++level) {
        char name[12];
        std::snprintf(name, sizeof name, "D%-10u", static_cast<unsigned>(level));
        uint16_t c = static_cast<uint16_t>(2 + level);
        parent_sector = image_add_directory(image, parent_sector, parent_cluster ? 2 : 0, name, {c}, parent_cluster);
        parent_cluster = c;
    }
    build();
    EXPECT_EQ(owner_map.owners.size(), LEVELS);
    EXPECT_EQ(owner_called("D9999\\"), LEVELS - 1u);
    char t[80];
    sector_owner_text(cluster_to_sector(2 + LEVELS - 1), false, t, sizeof t);
    EXPECT_STREQ(t, "D9999\\ cluster 1 of 1");
    sector_owner_text(cluster_to_sector(2 + LEVELS - 1), true, t, sizeof t);
    EXPECT_EQ(std::string(t).rfind("D0\\D1\\D2\\", 0), 0u);  // the path from the root, cut
    EXPECT_EQ(std::strlen(t), sizeof t - 1);
}

// Every FAT entry and every root entry random: a map all the same, each cluster counted once.
TEST_F(OwnerMapBuild, AFatOfGarbageStillGivesAMap)
{
    std::mt19937 random(1234);
    for (uint32_t s = image_fat_sector(image, 1); s < root + 14; ++s) {
        uint8_t* bytes = image_sector(image, s);
        for (int k = 0; k < 512; ++k) bytes[k] = static_cast<uint8_t>(random());
    }
    build();
    uint32_t counts[6] = {};
    for (uint32_t c = 2; c <= owner_map.highest_cluster; ++c) {
        ASSERT_LE(cluster_kind(c), CLUSTER_RESERVED);
        ++counts[cluster_kind(c)];
    }
    EXPECT_EQ(owner_map.lost_clusters, counts[CLUSTER_LOST] + counts[CLUSTER_RESERVED]);
    EXPECT_LE(owner_map.lost_chains, owner_map.lost_clusters);
    EXPECT_GT(owner_map.faults.size(), 0u);
    for (uint32_t c = 2; c <= owner_map.highest_cluster; ++c) {
        char t[256];
        sector_owner_text(cluster_to_sector(c), true, t, sizeof t);
        for (const char* p = t; *p; ++p) ASSERT_GE(static_cast<uint8_t>(*p), 0x20) << c;
    }
}

// With no file to claim a cluster, every cluster is what its own FAT 1 entry makes it: free,
// bad, lost with a reserved value, or lost. Random entries of FAT12 volumes whose highest
// cluster is even (1.44 MB) and odd (720 KB), of FAT16, each entry as the image holds it.
TEST_F(OwnerMapBuild, EveryClusterIsClassifiedByItsOwnEntry)
{
    std::mt19937 random(99);
    for (const ImageFormat* format : {&FORMAT_1440K, &FORMAT_720K, &FORMAT_FIXED_4M}) {
        image = image_format(*format);
        uint16_t bad = image_fat_type(image) == 16 ? 0xFFF7 : 0xFF7;
        machine_fresh();
        machine_select_volume(image);
        uint32_t highest = total_clusters() + 1;
        for (uint32_t c = 2; c <= highest; ++c) {
            uint16_t picks[] = {0, bad, static_cast<uint16_t>(bad - 1 - random() % 7), static_cast<uint16_t>(bad + 1),
                                static_cast<uint16_t>(2 + random() % (highest - 1))};
            image_set_fat(image, static_cast<uint16_t>(c), picks[random() % 5], 1);
        }
        build();
        ASSERT_EQ(owner_map.highest_cluster, highest);
        for (uint32_t c = 2; c <= highest; ++c) {
            uint16_t v = image_get_fat(image, static_cast<uint16_t>(c));
            uint8_t kind = v == 0 ? CLUSTER_FREE : v == bad ? CLUSTER_BAD : v >= bad - 7 && v < bad ? CLUSTER_RESERVED : CLUSTER_LOST;
            ASSERT_EQ(cluster_kind(c), kind) << "cluster " << c << " entry " << v;
            if (kind == CLUSTER_RESERVED) {
                ASSERT_EQ(cluster_index(c), v) << "cluster " << c;
            }
        }
    }
}

// A FAT of one sector on a diskette of over 2,800 clusters holds the entries of clusters up to
// 340: the map holds those, and every cluster past them reads free, whatever a chain or an
// entry names, as a chain walk over the same FAT finds it.
TEST_F(OwnerMapBuild, AFatShorterThanTheVolumeEndsTheMapAtItsLastEntry)
{
    ImageFormat one_sector_fat = FORMAT_1440K;
    one_sector_fat.sectors_per_fat = 1;
    image = image_format_compact(one_sector_fat);
    root = image_root_sector(image);
    file(0, "EDGE    TXT", 338);
    image_chain(image, {338, 339, 340});
    image_set_fat(image, 340, 341);  // the entry of 341 is past the sector
    file(1, "FAR     TXT", 2000);
    image_set_fat(image, 300, 0xFFF);  // lost
    image_set_fat(image, 100, 0x123, 2);
    build();
    ASSERT_GT(owner_map.highest_cluster, 2000u);
    EXPECT_EQ(owner_map.cluster_words.size(), 341u);
    EXPECT_EQ(text(340), "EDGE.TXT cluster 3 of 3");
    EXPECT_EQ(text(341), "free");
    EXPECT_EQ(text(owner_map.highest_cluster), "free");
    EXPECT_EQ(cluster_kind(2000), CLUSTER_FREE);
    std::vector<MapFault> into_free = faults_of(FAULT_INTO_FREE);
    ASSERT_EQ(into_free.size(), 2u);
    EXPECT_EQ(into_free[0].at, 341u);
    EXPECT_EQ(into_free[1].at, 2000u);
    EXPECT_EQ(owner_map.lost_clusters, 1u);
    EXPECT_EQ(owner_map.lost_chains, 1u);
    std::vector<MapFault> copies = faults_of(FAULT_COPY_DIFFERS);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].value, 1u);
    EXPECT_EQ(copies[0].first, 100u);
}

// A boot sector alone that claims over a billion FAT32 clusters with a FAT of one sector
// (found by fuzzing; the map's arrays were sized by the claim, 4 GiB of them): the map holds
// the 128 entries that sector has, and the clusters past them read free.
TEST_F(OwnerMapBuild, ABillionClustersClaimedAreBoundByTheFatsSectors)
{
    machine_select_claimed_fat32(0x40CD74E4);
    ASSERT_EQ(total_clusters(), MOST_CLUSTERS);  // the claim, taken at the most a FAT can number
    ASSERT_TRUE(owner_map_ready());
    EXPECT_EQ(owner_map.cluster_words.size(), 128u);
    EXPECT_EQ(owner_map.chain_positions.size(), 128u);
    EXPECT_EQ(cluster_kind(owner_map.highest_cluster), CLUSTER_FREE);
    EXPECT_EQ(text(1000), "free");
}

// Failed reads are faults of the map, never a disk error report: an unreadable directory
// sector leaves the rest of its directory out, an unreadable FAT 2 is named, and without
// FAT 1 there is no map of the clusters, only the system areas.
TEST_F(OwnerMapBuild, UnreadableSectorsAreFaultsOfTheMap)
{
    uint32_t second;
    uint32_t sub = sub_of_two_clusters(&second);
    machine_fresh();
    machine_select_volume(image);
    drive_fail_sector(0, sub, ERR_CRC, false);
    drive_fail_sector(0, image_fat_sector(image, 2) + 3, ERR_CRC, false);
    ASSERT_TRUE(owner_map_ready());
    EXPECT_EQ(keys_remaining(), 0u);  // no report waited for a key
    std::vector<MapFault> unreadable = faults_of(FAULT_UNREADABLE);
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_EQ(unreadable[0].at, sub);
    EXPECT_EQ(unreadable[0].owner, owner_called("SUB\\"));
    EXPECT_EQ(text(4), "lost");                        // FIRST.TXT's entry was not read
    EXPECT_EQ(text(5), "SUB\\SECOND.TXT cluster 1 of 1");  // the next sector was
    ASSERT_EQ(faults_of(FAULT_COPY_UNREADABLE).size(), 1u);
    EXPECT_EQ(faults_of(FAULT_COPY_UNREADABLE)[0].at, 2u);

    machine_fresh();
    machine_select_volume(image);
    drive_fail_sector(0, image_fat_sector(image, 1) + 8, ERR_CRC, false);
    EXPECT_FALSE(owner_map_ready());
    char t[64];
    EXPECT_FALSE(sector_owner_text(cluster_to_sector(2), true, t, sizeof t));
    EXPECT_STREQ(t, "");
    sector_owner_text(image_fat_sector(image, 2), true, t, sizeof t);
    EXPECT_STREQ(t, "FAT 2");
}

// The clusters of a directory that follow each other on the disk are read in one transfer;
// when a later sector of them cannot be read, the entries before it are still recorded and
// the fault names that sector alone.
TEST_F(OwnerMapBuild, AnUnreadableSectorAmongConsecutiveDirectoryClustersIsTheOnlyFault)
{
    uint32_t second;
    uint32_t sub = sub_of_two_clusters(&second);
    for (uint16_t slot = 3; slot < 16; ++slot) image_dir_entry(image, sub, slot, {"\xE5" "ELETED TXT"});
    machine_fresh();
    machine_select_volume(image);
    drive_fail_sector(0, second, ERR_CRC, false);
    ASSERT_TRUE(owner_map_ready());
    std::vector<MapFault> unreadable = faults_of(FAULT_UNREADABLE);
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_EQ(unreadable[0].at, second);
    EXPECT_EQ(text(4), "SUB\\FIRST.TXT cluster 1 of 1");
    EXPECT_EQ(text(5), "lost");  // SECOND.TXT's entry was not read
    EXPECT_EQ(text(3), "SUB\\ cluster 2 of 2");
}

// Building reads into buffers of its own: the disk, the sector buffer and its numbers and
// fat_table are as they were; asking again reads nothing; a write makes the map new.
TEST_F(OwnerMapBuild, BuildingWritesNothingAndAWriteMakesItNew)
{
    image_chain(image, {20, 21});
    machine_fresh();
    machine_select_volume(image);
    cur_sector = 77;
    buffered_sector = 5;
    std::memset(sector_buf, 0x5A, sizeof sector_buf);
    std::vector<uint8_t> fat(fat_table, fat_table + fat_table_size);
    std::vector<uint8_t> disk = machine_drive_bytes();

    ASSERT_TRUE(owner_map_ready());
    EXPECT_EQ(machine_drive_bytes(), disk);
    EXPECT_EQ(drive_write_calls(0), 0u);
    EXPECT_EQ(cur_sector, 77u);
    EXPECT_EQ(buffered_sector, 5u);
    for (uint8_t b : sector_buf) ASSERT_EQ(b, 0x5A);
    EXPECT_EQ(std::vector<uint8_t>(fat_table, fat_table + fat_table_size), fat);
    EXPECT_EQ(text(20), "lost");

    uint32_t reads = drive_read_calls(0);
    ASSERT_TRUE(owner_map_ready());
    EXPECT_EQ(drive_read_calls(0), reads);

    // WRITE SECTOR over the root's first sector gives the lost chain an entry.
    cur_sector = root;
    buffered_sector = root;
    std::memset(sector_buf, 0, sizeof sector_buf);
    std::memcpy(sector_buf, "FOUND   TXT", 11);
    sector_buf[11] = 0x20;
    sector_buf[26] = 20;
    sector_buf[28] = 0x00;
    sector_buf[29] = 0x04;  // 1024 bytes
    EXPECT_EQ(machine_run([] { write_sector(0); }), -1);
    ASSERT_TRUE(owner_map_ready());
    EXPECT_EQ(text(20), "FOUND.TXT cluster 1 of 2");
    EXPECT_EQ(owner_map.lost_clusters, 0u);
}

}  // namespace
