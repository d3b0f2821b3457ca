// Partition tables: the CRC-32, the disk reader's bounds, hand-built tables with named damage
// (entries past the image's end, an EBR chain that loops, runs away or breaks, a damaged
// primary GPT header or entry array, both copies damaged, an empty table, a disk whose
// sector 0 is a boot sector), and disks that sfdisk and mkfs.fat made, read as sfdisk reads
// them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drives/crc32.h"
#include "drives/partition_table.h"
#include "images/image_build.h"
#include "support/machine.h"
#include "support/search_tools.h"

namespace {

void put32(uint8_t* b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t le32(const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24; }

void put64(uint8_t* b, uint64_t v)
{
    put32(b, static_cast<uint32_t>(v));
    put32(b + 4, static_cast<uint32_t>(v >> 32));
}

// A disk of zeroed sectors held in memory.
struct MemoryDisk {
    std::vector<uint8_t> bytes;
    explicit MemoryDisk(uint64_t sectors) : bytes(sectors * 512, 0) {}
    uint8_t* sector(uint64_t n) { return bytes.data() + n * 512; }
    uint64_t last() const { return bytes.size() / 512 - 1; }
    DiskReader reader() const { return DiskReader{-1, bytes.data(), bytes.size()}; }
    void sign(uint64_t n) { sector(n)[510] = 0x55, sector(n)[511] = 0xAA; }
    // Slot 0-3 of the MBR or EBR at sector n; the sector gets its 55AAh.
    void entry(uint64_t n, int slot, uint8_t type, uint32_t first, uint32_t count, uint8_t boot_flag = 0)
    {
        uint8_t* e = sector(n) + 446 + 16 * slot;
        e[0] = boot_flag;
        e[4] = type;
        put32(e + 8, first);
        put32(e + 12, count);
        sign(n);
    }
    // The boot sector of a formatted 1.44 MB diskette at sector n: a FAT12 volume starts there.
    void fat_volume(uint64_t n)
    {
        DiskImage volume = image_format(FORMAT_1440K);
        std::memcpy(sector(n), volume.bytes.data(), 512);
    }
};

PartitionTable read_table(const MemoryDisk& disk)
{
    PartitionTable table;
    partition_table_read(disk.reader(), &table);
    return table;
}

std::string problem_text(const TableProblem& problem)
{
    char text[120];
    table_problem_text(problem, text, sizeof text);
    return text;
}

std::string summary(const PartitionTable& table)
{
    char text[200];
    partition_table_summary(table, text, sizeof text);
    return text;
}

// Number, first sector, count: what a listing of the table shows.
struct Seen {
    uint32_t number;
    uint64_t first, count;
    bool operator==(const Seen&) const = default;
};
std::vector<Seen> seen(const PartitionTable& table)
{
    std::vector<Seen> out;
    for (const Partition& p : table.partitions) out.push_back({p.number, p.first_sector, p.sector_count});
    return out;
}

std::string guid_string(const uint8_t guid[16])
{
    char text[37];
    guid_text(guid, text);
    return text;
}

// The 16 stored bytes of a GUID given as text (the first three groups little-endian).
void guid_bytes(const char* text, uint8_t* out)
{
    unsigned a, b, c, d[8];
    std::sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5],
                &d[6], &d[7]);
    put32(out, a);
    out[4] = static_cast<uint8_t>(b), out[5] = static_cast<uint8_t>(b >> 8);
    out[6] = static_cast<uint8_t>(c), out[7] = static_cast<uint8_t>(c >> 8);
    for (int i = 0; i < 8; ++i) out[8 + i] = static_cast<uint8_t>(d[i]);
}

const char* const EFI_SYSTEM = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
const char* const LINUX_FILESYSTEM = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";

struct GptEntry {
    int index;
    const char* type;
    uint64_t first, last;
};

// One copy of a GUID partition table: 128 entries of 128 bytes at entries_sector (32
// sectors) and its header at header_sector, both CRCs as a partitioning tool writes them.
void gpt_copy(MemoryDisk& disk, uint64_t header_sector, uint64_t alternate, uint64_t entries_sector,
              const std::vector<GptEntry>& entries)
{
    uint8_t* array = disk.sector(entries_sector);
    std::memset(array, 0, 128 * 128);
    for (const GptEntry& e : entries) {
        uint8_t* p = array + 128 * e.index;
        guid_bytes(e.type, p);
        p[16] = static_cast<uint8_t>(e.index + 1);  // a partition GUID of its own
        put64(p + 32, e.first);
        put64(p + 40, e.last);
    }
    uint8_t* h = disk.sector(header_sector);
    std::memset(h, 0, 512);
    std::memcpy(h, "EFI PART", 8);
    put32(h + 8, 0x00010000);
    put32(h + 12, 92);
    put64(h + 24, header_sector);
    put64(h + 32, alternate);
    put64(h + 40, 34);
    put64(h + 48, disk.last() - 33);
    put64(h + 72, entries_sector);
    put32(h + 80, 128);
    put32(h + 84, 128);
    put32(h + 88, crc32(array, 128 * 128));
    put32(h + 16, crc32(h, 92));
}

// A GPT disk of 4096 sectors: protective MBR, primary at 1 and 2-33, backup entries before
// the backup header at the last sector.
MemoryDisk gpt_disk(const std::vector<GptEntry>& entries, uint64_t sectors = 4096)
{
    MemoryDisk disk(sectors);
    disk.entry(0, 0, 0xEE, 1, 0xFFFFFFFF);  // a protective entry larger than the disk, as tools allow
    gpt_copy(disk, 1, disk.last(), 2, entries);
    gpt_copy(disk, disk.last(), 1, disk.last() - 32, entries);
    return disk;
}

const std::vector<GptEntry> TWO_GPT_PARTITIONS = {{0, EFI_SYSTEM, 64, 2111}, {3, LINUX_FILESYSTEM, 2112, 4000}};

MemoryDisk two_gpt_partitions()
{
    MemoryDisk disk = gpt_disk(TWO_GPT_PARTITIONS);
    disk.fat_volume(64);
    return disk;
}

void expect_two_gpt_partitions(const PartitionTable& table)
{
    EXPECT_EQ(table.kind, TableKind::gpt);
    ASSERT_EQ(seen(table), (std::vector<Seen>{{1, 64, 2048}, {4, 2112, 1889}}));
    EXPECT_EQ(guid_string(table.partitions[0].type_guid), EFI_SYSTEM);
    EXPECT_EQ(table.partitions[0].fat_type, FatType::fat12);
    EXPECT_EQ(table.partitions[0].bpb.cluster_count, 2847u);
    EXPECT_EQ(guid_string(table.partitions[1].type_guid), LINUX_FILESYSTEM);
    EXPECT_EQ(table.partitions[1].fat_type, FatType::none);
    EXPECT_EQ(table.partitions[0].type_byte, 0);
}

}  // namespace

TEST(Crc32, KnownVectors)
{
    EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(crc32(nullptr, 0), 0u);
    EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>("a"), 1), 0xE8B7BE43u);
}

TEST(DiskReader, ReadsWholeSectorsInsideTheDiskOnly)
{
    // 3.5 sectors, sector n filled with n + 1: the half sector at the end cannot be read.
    std::vector<uint8_t> bytes(3 * 512 + 256);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / 512 + 1);
    TempDir dir;
    write_file_bytes(dir.file("disk.img"), bytes);
    int fd = open(dir.file("disk.img").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const DiskReader readers[] = {{-1, bytes.data(), bytes.size()}, {fd, nullptr, bytes.size()}};
    for (const DiskReader& disk : readers) {
        const char* kind = disk.memory ? "memory" : "file";
        EXPECT_EQ(disk_reader_sectors(disk), 3u) << kind;
        uint8_t buf[2 * 512];
        ASSERT_TRUE(disk_reader_read(disk, 1, 2, buf)) << kind;
        EXPECT_EQ(buf[0], 2) << kind;
        EXPECT_EQ(buf[1023], 3) << kind;
        EXPECT_FALSE(disk_reader_read(disk, 3, 1, buf)) << kind << ": the half sector";
        EXPECT_FALSE(disk_reader_read(disk, 2, 2, buf)) << kind << ": partly past the end";
        EXPECT_FALSE(disk_reader_read(disk, UINT64_MAX, 1, buf)) << kind << ": sector 2^64 - 1";
        EXPECT_FALSE(disk_reader_read(disk, 1, UINT32_MAX, buf)) << kind << ": a count past the end";
    }
    // A size larger than the file: the read comes up short and fails.
    DiskReader longer = {fd, nullptr, 8 * 512};
    uint8_t buf[512];
    EXPECT_FALSE(disk_reader_read(longer, 5, 1, buf));
    close(fd);
}

TEST(PartitionTable, SectorZeroABootSectorIsTheVolumeItself)
{
    // A diskette image carries 55AAh too; its sane parameter block says it is a volume.
    DiskImage diskette = image_format(FORMAT_1440K);
    ASSERT_EQ(diskette.bytes[510], 0x55);
    PartitionTable table;
    EXPECT_FALSE(partition_table_read(DiskReader{-1, diskette.bytes.data(), diskette.bytes.size()}, &table));
    EXPECT_EQ(table.kind, TableKind::fat_volume);
    EXPECT_TRUE(table.partitions.empty());
    EXPECT_TRUE(table.problems.empty());
}

TEST(PartitionTable, NoTableAndUnreadableDisks)
{
    MemoryDisk blank(100);  // a blanked boot sector: no 55AAh
    EXPECT_EQ(read_table(blank).kind, TableKind::no_table);

    MemoryDisk code(100);  // boot code where the entries would be, with 55AAh
    std::memset(code.sector(0) + 446, 0x33, 64);
    code.sign(0);
    PartitionTable table = read_table(code);
    EXPECT_EQ(table.kind, TableKind::no_table);
    EXPECT_TRUE(table.partitions.empty());

    std::vector<uint8_t> short_disk(511);
    EXPECT_FALSE(partition_table_read(DiskReader{-1, short_disk.data(), short_disk.size()}, &table));
    EXPECT_EQ(table.kind, TableKind::unreadable);
}

TEST(PartitionTable, EmptyTable)
{
    MemoryDisk disk(100);
    disk.sign(0);
    PartitionTable table;
    EXPECT_TRUE(partition_table_read(disk.reader(), &table));
    EXPECT_EQ(table.kind, TableKind::mbr);
    EXPECT_TRUE(table.partitions.empty());
    EXPECT_TRUE(table.problems.empty());
    EXPECT_EQ(summary(table), "no FAT partition (found none)");
}

// The type is only a hint: a FAT volume in a slot typed 83h is found, a slot typed 06h with
// no volume is not; each slot keeps its number.
TEST(PartitionTable, PrimarySlotsFoundByTheirBootSectors)
{
    MemoryDisk disk(10000);
    disk.entry(0, 0, 0x06, 100, 3000, 0x80);
    disk.entry(0, 2, 0x83, 4000, 3000);
    disk.entry(0, 3, 0x07, 7000, 3000);
    disk.fat_volume(4000);
    PartitionTable table;
    ASSERT_TRUE(partition_table_read(disk.reader(), &table));
    EXPECT_EQ(table.kind, TableKind::mbr);
    ASSERT_EQ(seen(table), (std::vector<Seen>{{1, 100, 3000}, {3, 4000, 3000}, {4, 7000, 3000}}));
    EXPECT_EQ(table.partitions[0].fat_type, FatType::none);
    EXPECT_EQ(table.partitions[0].bpb.total_sectors, 0u);
    EXPECT_EQ(table.partitions[1].fat_type, FatType::fat12);
    EXPECT_EQ(table.partitions[1].type_byte, 0x83);
    EXPECT_EQ(table.partitions[1].bpb.total_sectors, 2880u);
    EXPECT_FALSE(table.partitions[1].logical);
    EXPECT_TRUE(table.problems.empty());
}

// Entries whose start, or only whose end, lies past the last sector are skipped and named;
// one ending on the last sector is kept.
TEST(PartitionTable, EntriesPastTheImageEndAreSkipped)
{
    MemoryDisk disk(1000);
    disk.entry(0, 0, 0x83, 1, 999);    // ends on the last sector
    disk.entry(0, 1, 0x06, 500, 501);  // one sector past the end
    disk.entry(0, 2, 0x07, 1000, 1);   // starts past the end
    disk.entry(0, 3, 0x0F, 0xFFFFFF00, 0x1000);  // an extended partition far past the end
    PartitionTable table = read_table(disk);
    EXPECT_EQ(seen(table), (std::vector<Seen>{{1, 1, 999}}));
    ASSERT_EQ(table.problems.size(), 3u);
    EXPECT_EQ(problem_text(table.problems[0]), "partition 2 lies outside the image");
    EXPECT_EQ(problem_text(table.problems[1]), "partition 3 lies outside the image");
    EXPECT_EQ(problem_text(table.problems[2]), "partition 4 lies outside the image");
    EXPECT_EQ(summary(table), "no FAT partition (found 83h)");
}

// Each EBR's logical entry counts from that EBR, each link from the outermost extended
// partition; the second EBR links back to the first, and the chain is cut there.
TEST(PartitionTable, ExtendedChainThatLoops)
{
    MemoryDisk disk(20000);
    disk.entry(0, 0, 0x0C, 63, 937);
    disk.entry(0, 1, 0x05, 1000, 19000);
    disk.entry(1000, 0, 0x06, 63, 4000);        // logical 5 at 1063
    disk.entry(1000, 1, 0x05, 5000, 5000);      // next EBR at 1000 + 5000
    disk.entry(6000, 0, 0x83, 100, 2000);       // logical 6 at 6100
    disk.entry(6000, 1, 0x05, 0, 5000);         // back to the first EBR
    disk.fat_volume(1063);
    PartitionTable table = read_table(disk);
    ASSERT_EQ(seen(table), (std::vector<Seen>{{1, 63, 937}, {5, 1063, 4000}, {6, 6100, 2000}}));
    EXPECT_TRUE(table.partitions[1].logical);
    EXPECT_EQ(table.partitions[1].fat_type, FatType::fat12);
    EXPECT_EQ(table.partitions[2].type_byte, 0x83);
    ASSERT_EQ(table.problems.size(), 1u);
    EXPECT_EQ(table.problems[0].kind, TableProblemKind::chain_loops);
    EXPECT_EQ(problem_text(table.problems[0]), "extended partition chain loops back to sector 1000");
}

TEST(PartitionTable, ExtendedChainThatRunsAway)
{
    // 300 EBRs, one a sector, each linking to the next: cut after MAX_EBR_LINKS.
    MemoryDisk disk(400);
    disk.entry(0, 0, 0x85, 10, 390);
    for (uint32_t i = 0; i < 300; ++i) {
        disk.entry(10 + i, 0, 0x83, 0, 1);  // a logical partition of one sector: the EBR itself
        disk.entry(10 + i, 1, 0x05, i + 1, 1);
    }
    PartitionTable table = read_table(disk);
    ASSERT_EQ(table.partitions.size(), MAX_EBR_LINKS);
    EXPECT_EQ(table.partitions.back().number, 4 + MAX_EBR_LINKS);
    EXPECT_EQ(table.partitions.back().first_sector, 10 + MAX_EBR_LINKS - 1);
    ASSERT_EQ(table.problems.size(), 1u);
    EXPECT_EQ(table.problems[0].kind, TableProblemKind::chain_too_long);
    EXPECT_EQ(table.problems[0].sector, 10u + MAX_EBR_LINKS);
    EXPECT_EQ(problem_text(table.problems[0]), "extended partition chain cut after 256 links");
}

TEST(PartitionTable, ExtendedChainBrokenOrLeavingTheImage)
{
    struct Case {
        const char* what;
        uint32_t link;
        bool signed_ebr;
        uint64_t broken_at;
    };
    const Case cases[] = {
        {"a link past the end", 5000, true, 6000},
        {"an EBR without 55AAh", 500, false, 1500},
    };
    for (const Case& c : cases) {
        MemoryDisk disk(2000);
        disk.entry(0, 3, 0x0F, 1000, 1000);
        disk.entry(1000, 0, 0x83, 1, 100);
        disk.entry(1000, 1, 0x05, c.link, 100);
        if (c.signed_ebr) disk.entry(1500, 0, 0x83, 1, 100);
        PartitionTable table = read_table(disk);
        EXPECT_EQ(seen(table), (std::vector<Seen>{{5, 1001, 100}})) << c.what;
        ASSERT_EQ(table.problems.size(), 1u) << c.what;
        EXPECT_EQ(table.problems[0].kind, TableProblemKind::chain_broken) << c.what;
        EXPECT_EQ(table.problems[0].sector, c.broken_at) << c.what;
    }
    // A second entry that is no extended link ends the chain, as an empty one does.
    MemoryDisk ended(2000);
    ended.entry(0, 0, 0x05, 1000, 1000);
    ended.entry(1000, 0, 0x07, 10, 100);
    ended.entry(1000, 1, 0x83, 500, 100);
    ended.entry(1500, 0, 0x83, 10, 100);
    PartitionTable one = read_table(ended);
    EXPECT_EQ(seen(one), (std::vector<Seen>{{5, 1010, 100}}));
    EXPECT_TRUE(one.problems.empty());

    MemoryDisk disk(2000);
    disk.entry(0, 0, 0x05, 1000, 1000);
    disk.entry(1000, 0, 0x07, 10, 5000);  // a logical partition running past the end
    PartitionTable table = read_table(disk);
    EXPECT_TRUE(table.partitions.empty());
    ASSERT_EQ(table.problems.size(), 1u);
    EXPECT_EQ(problem_text(table.problems[0]), "partition 5 lies outside the image");
}

TEST(PartitionTable, SummaryListsEachTypeOnceInTableOrder)
{
    MemoryDisk disk(10000);
    disk.entry(0, 0, 0x83, 100, 1000);
    disk.entry(0, 1, 0x07, 2000, 1000);
    disk.entry(0, 2, 0x83, 4000, 1000);
    disk.entry(0, 3, 0x82, 6000, 1000);
    EXPECT_EQ(summary(read_table(disk)), "no FAT partition (found 83h, 07h, 82h)");
    // Cut to the buffer, always ended.
    char text[12];
    partition_table_summary(read_table(disk), text, sizeof text);
    EXPECT_STREQ(text, "no FAT part");

    MemoryDisk gpt = gpt_disk({{0, LINUX_FILESYSTEM, 64, 99}, {1, "01234567-89AB-CDEF-0123-456789ABCDEF", 100, 199}});
    EXPECT_EQ(summary(read_table(gpt)), "no FAT partition (found Linux filesystem, "
                                        "01234567-89AB-CDEF-0123-456789ABCDEF)");
}

TEST(PartitionTable, ProblemTexts)
{
    struct Case {
        TableProblem problem;
        const char* text;
    };
    const Case cases[] = {
        {{TableProblemKind::outside_image, 2, 0}, "partition 2 lies outside the image"},
        {{TableProblemKind::ends_before_start, 7, 0}, "partition 7 ends before it starts"},
        {{TableProblemKind::chain_broken, 0, 6000}, "extended partition chain broken at sector 6000"},
        {{TableProblemKind::chain_loops, 0, 4294967296}, "extended partition chain loops back to sector 4294967296"},
        {{TableProblemKind::chain_too_long, 0, 300}, "extended partition chain cut after 256 links"},
        {{TableProblemKind::gpt_primary_damaged, 0, 4095}, "GUID partition table damaged, using the backup at sector 4095"},
        {{TableProblemKind::gpt_damaged, 0, 1}, "GUID partition table and its backup damaged"},
    };
    for (const Case& c : cases) EXPECT_EQ(problem_text(c.problem), c.text);
}

TEST(PartitionTable, GptNumbersEntriesByIndex)
{
    PartitionTable table;
    EXPECT_TRUE(partition_table_read(two_gpt_partitions().reader(), &table));
    expect_two_gpt_partitions(table);
    EXPECT_TRUE(table.problems.empty());
}

// A damaged primary header or entry array: the backup's own header says where its entries
// are. Each damage is one byte changed.
TEST(PartitionTable, DamagedPrimaryGptFallsBackToTheBackup)
{
    struct Case {
        const char* damage;
        uint64_t sector;
        uint16_t offset;
    };
    const Case cases[] = {
        {"header CRC field", 1, 16},
        {"header's own sector number", 1, 24},
        {"signature", 1, 0},
        {"entry count under the CRC", 1, 80},
        {"an entry's first sector", 2, 32},
        {"an unused entry", 33, 100},
    };
    for (const Case& c : cases) {
        MemoryDisk disk = two_gpt_partitions();
        disk.sector(c.sector)[c.offset] ^= 0x01;
        PartitionTable table = read_table(disk);
        SCOPED_TRACE(c.damage);
        expect_two_gpt_partitions(table);
        ASSERT_EQ(table.problems.size(), 1u);
        EXPECT_EQ(table.problems[0].kind, TableProblemKind::gpt_primary_damaged);
        EXPECT_EQ(table.problems[0].sector, 4095u);
    }
}

// Primary headers whose CRCs, of header and of the entries it names, are sound but whose
// fields cannot be used. The disk is 8192 sectors, so that an entry array of 2 MiB fits.
TEST(PartitionTable, UnusablePrimaryGptHeaderFallsBackToTheBackup)
{
    struct Case {
        const char* damage;
        uint16_t offset;
        uint32_t value;
    };
    const Case cases[] = {
        {"names the last sector as its own", 24, 4095},
        {"header of 91 bytes", 12, 91},
        {"entries of 64 bytes", 84, 64},
        {"entries of 192 bytes", 84, 192},
        {"an entry array of 2 MiB", 80, 16384},
        {"entries past the end", 72, 8190},
    };
    for (const Case& c : cases) {
        MemoryDisk disk = gpt_disk(TWO_GPT_PARTITIONS, 8192);
        disk.fat_volume(64);
        uint8_t* h = disk.sector(1);
        put32(h + c.offset, c.value);
        uint64_t array_bytes = static_cast<uint64_t>(le32(h + 80)) * le32(h + 84);
        if (le32(h + 72) * 512ull + array_bytes <= disk.bytes.size())
            put32(h + 88, crc32(disk.sector(le32(h + 72)), array_bytes));
        put32(h + 16, 0);
        put32(h + 16, crc32(h, le32(h + 12)));
        PartitionTable table = read_table(disk);
        SCOPED_TRACE(c.damage);
        expect_two_gpt_partitions(table);
        ASSERT_EQ(table.problems.size(), 1u);
        EXPECT_EQ(table.problems[0].kind, TableProblemKind::gpt_primary_damaged);
        EXPECT_EQ(table.problems[0].sector, 8191u);
    }
}

// The disk grew after it was partitioned: the backup is not at the last sector, and the
// primary header, sound with damaged entries, says where it is.
TEST(PartitionTable, BackupWhereTheSoundPrimaryHeaderPoints)
{
    MemoryDisk disk(5000);
    disk.entry(0, 0, 0xEE, 1, 4095);
    gpt_copy(disk, 1, 4095, 2, TWO_GPT_PARTITIONS);
    gpt_copy(disk, 4095, 1, 4095 - 32, TWO_GPT_PARTITIONS);
    disk.fat_volume(64);
    disk.sector(3)[0] ^= 0xFF;
    PartitionTable table = read_table(disk);
    expect_two_gpt_partitions(table);
    ASSERT_EQ(table.problems.size(), 1u);
    EXPECT_EQ(table.problems[0].sector, 4095u);
}

TEST(PartitionTable, BothGptCopiesDamaged)
{
    MemoryDisk disk = two_gpt_partitions();
    disk.sector(1)[40] ^= 1;
    disk.sector(disk.last())[40] ^= 1;
    PartitionTable table;
    EXPECT_TRUE(partition_table_read(disk.reader(), &table));
    EXPECT_EQ(table.kind, TableKind::gpt);
    EXPECT_TRUE(table.partitions.empty());
    ASSERT_EQ(table.problems.size(), 1u);
    EXPECT_EQ(table.problems[0].kind, TableProblemKind::gpt_damaged);
    EXPECT_EQ(summary(table), "no FAT partition (found none)");
}

TEST(PartitionTable, GptEntriesPastTheEndOrReversed)
{
    MemoryDisk disk = gpt_disk({{0, EFI_SYSTEM, 64, 4095},   // ends on the last sector
                                {1, LINUX_FILESYSTEM, 100, 4096},
                                {2, LINUX_FILESYSTEM, 5000, 6000},
                                {3, LINUX_FILESYSTEM, 0, UINT64_MAX},
                                {4, LINUX_FILESYSTEM, 300, 299}});
    PartitionTable table = read_table(disk);
    EXPECT_EQ(seen(table), (std::vector<Seen>{{1, 64, 4032}}));
    ASSERT_EQ(table.problems.size(), 4u);
    EXPECT_EQ(problem_text(table.problems[0]), "partition 2 lies outside the image");
    EXPECT_EQ(problem_text(table.problems[1]), "partition 3 lies outside the image");
    EXPECT_EQ(problem_text(table.problems[2]), "partition 4 lies outside the image");
    EXPECT_EQ(problem_text(table.problems[3]), "partition 5 ends before it starts");
}

// ---- disks made by sfdisk and formatted inside by mkfs.fat --offset ----

namespace {

struct SfdiskEntry {
    uint32_t number;
    uint64_t start, size;
    std::string type;  // "83", "6", or a type GUID
};

// The partitions as sfdisk --dump lists them: "IMG5 : start= 20480, size= 16384, type=83".
std::vector<SfdiskEntry> sfdisk_entries(const std::string& image)
{
    std::vector<SfdiskEntry> out;
    std::string dump = command_output("sfdisk --dump '" + image + "' 2>/dev/null");
    size_t line = 0;
    while (line < dump.size()) {
        size_t end = dump.find('\n', line);
        if (end == std::string::npos) end = dump.size();
        std::string text = dump.substr(line, end - line);
        line = end + 1;
        size_t colon = text.find(" : start=");
        if (colon == std::string::npos || text.compare(0, image.size(), image) != 0) continue;
        SfdiskEntry e;
        e.number = static_cast<uint32_t>(std::strtoul(text.c_str() + image.size(), nullptr, 10));
        unsigned long long start, size;
        char type[64];
        if (std::sscanf(text.c_str() + colon, " : start= %llu, size= %llu, type=%63[^,]", &start, &size, type) != 3)
            continue;
        e.start = start, e.size = size, e.type = type;
        out.push_back(e);
    }
    return out;
}

struct ToolDisk : ::testing::Test {
    TempDir dir;
    std::string image = dir.file("disk.img");

    void SetUp() override
    {
        std::string missing;
        if (!have_tools({"sfdisk", "mkfs.fat", "truncate"}, &missing))
            GTEST_SKIP() << missing << " is missing: install fdisk, dosfstools and coreutils";
    }
    // A sparse image of size partitioned by the sfdisk script.
    void partition(const char* size, const char* script)
    {
        write_file_bytes(dir.file("layout"), std::vector<uint8_t>(script, script + std::strlen(script)));
        std::string cmd = "truncate -s " + std::string(size) + " '" + image + "' && sfdisk -q '" + image + "' <'" +
                          dir.file("layout") + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << script;
    }
    // A FAT volume of kib KiB at sector first of the image.
    void format(const char* options, uint64_t first, uint64_t kib)
    {
        std::string cmd = "mkfs.fat " + std::string(options) + " --offset " + std::to_string(first) + " '" + image +
                          "' " + std::to_string(kib) + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    PartitionTable read_image()
    {
        PartitionTable table;
        int fd = open(image.c_str(), O_RDONLY);
        struct stat st;
        EXPECT_EQ(fstat(fd, &st), 0);
        partition_table_read(DiskReader{fd, nullptr, static_cast<uint64_t>(st.st_size)}, &table);
        close(fd);
        return table;
    }
    // Every partition sfdisk lists but the extended containers, as the table lists it.
    void expect_as_sfdisk_lists(const PartitionTable& table)
    {
        std::vector<Seen> expected;
        std::vector<std::string> types;
        for (const SfdiskEntry& e : sfdisk_entries(image)) {
            if (e.type == "5" || e.type == "f" || e.type == "85") continue;
            expected.push_back({e.number, e.start, e.size});
            types.push_back(e.type);
        }
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(seen(table), expected);
        for (size_t i = 0; i < types.size(); ++i) {
            char text[40];
            if (table.kind == TableKind::gpt) guid_text(table.partitions[i].type_guid, text);
            else std::snprintf(text, sizeof text, "%x", table.partitions[i].type_byte);
            EXPECT_EQ(text, types[i]) << "partition " << expected[i].number;
        }
    }
};

}  // namespace

// A Linux partition first, a FAT16 volume second.
TEST_F(ToolDisk, MbrWithLinuxFirstAndFat16Second)
{
    partition("64M", "label: dos\nstart=2048, size=16M, type=83\nstart=34816, type=6\n");
    format("-F 16", 34816, (131072 - 34816) / 2);
    PartitionTable table = read_image();
    EXPECT_EQ(table.kind, TableKind::mbr);
    expect_as_sfdisk_lists(table);
    ASSERT_EQ(table.partitions.size(), 2u);
    EXPECT_EQ(table.partitions[0].fat_type, FatType::none);
    EXPECT_EQ(table.partitions[1].fat_type, FatType::fat16);
    EXPECT_EQ(table.partitions[1].bpb.total_sectors, 96256u);
    EXPECT_TRUE(table.problems.empty());
}

// An extended partition with two logical ones, the second FAT16; a FAT32 primary beside it.
TEST_F(ToolDisk, ExtendedPartitionWithTwoLogicalOnes)
{
    partition("1G", "label: dos\nstart=2048, size=600M, type=c\nstart=1230848, type=5\n"
                    "start=1232896, size=8M, type=83\nstart=1251328, size=64M, type=6\n");
    format("-F 32 -s 1", 2048, 600 * 1024);
    format("-F 16", 1251328, 64 * 1024);
    PartitionTable table = read_image();
    expect_as_sfdisk_lists(table);
    ASSERT_EQ(table.partitions.size(), 3u);
    EXPECT_EQ(table.partitions[0].fat_type, FatType::fat32);
    EXPECT_TRUE(table.partitions[1].logical);
    EXPECT_EQ(table.partitions[1].fat_type, FatType::none);
    EXPECT_EQ(table.partitions[2].number, 6u);
    EXPECT_TRUE(table.partitions[2].logical);
    EXPECT_EQ(table.partitions[2].fat_type, FatType::fat16);
    EXPECT_TRUE(table.problems.empty());
}

// A GPT disk with an EFI system partition (FAT12, media F8h) and a Linux one; then the
// primary header damaged, and read from the backup sfdisk wrote.
TEST_F(ToolDisk, GptWithEfiSystemPartition)
{
    partition("32M", "label: gpt\nstart=2048, size=8M, type=U\nstart=18432, type=L\n");
    format("-F 12 -M 0xF8", 2048, 8192);
    PartitionTable table = read_image();
    EXPECT_EQ(table.kind, TableKind::gpt);
    expect_as_sfdisk_lists(table);
    ASSERT_EQ(table.partitions.size(), 2u);
    EXPECT_EQ(table.partitions[0].fat_type, FatType::fat12);
    EXPECT_EQ(table.partitions[0].bpb.media_byte, 0xF8);
    EXPECT_EQ(table.partitions[1].fat_type, FatType::none);
    EXPECT_TRUE(table.problems.empty());

    std::vector<SfdiskEntry> before = sfdisk_entries(image);
    int fd = open(image.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "XXXX", 4, 512 + 24), 4);  // the header's own sector number
    close(fd);
    table = read_image();
    ASSERT_EQ(table.partitions.size(), 2u);
    EXPECT_EQ(table.partitions[1].first_sector, before[1].start);
    EXPECT_EQ(table.partitions[1].sector_count, before[1].size);
    EXPECT_EQ(table.partitions[0].fat_type, FatType::fat12);
    ASSERT_EQ(table.problems.size(), 1u);
    EXPECT_EQ(table.problems[0].kind, TableProblemKind::gpt_primary_damaged);
    EXPECT_EQ(table.problems[0].sector, 65535u);
}

// A sparse 3 TiB disk: a FAT16 volume beyond the 2^32nd sector.
TEST_F(ToolDisk, GptPartitionPastTwoTebibytes)
{
    partition("3T", "label: gpt\nstart=2048, size=8M, type=L\nstart=4294969344, size=64M, type=U\n");
    format("-F 16", 4294969344, 64 * 1024);
    PartitionTable table = read_image();
    expect_as_sfdisk_lists(table);
    ASSERT_EQ(table.partitions.size(), 2u);
    EXPECT_EQ(table.partitions[1].first_sector, 4294969344u);
    EXPECT_EQ(table.partitions[1].fat_type, FatType::fat16);
}
