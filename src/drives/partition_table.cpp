// Reading a disk's partition table: the MBR's four slots, the EBR chain of each extended
// slot, and the GUID partition table with its backup. Every entry is checked against the
// disk's size before its first sector is read, and a bad entry is recorded and skipped, so
// that no partition handed upwards reaches past the image.
#include "drives/partition_table.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "drives/crc32.h"

namespace {

constexpr uint32_t MBR_ENTRIES_AT = 446;
constexpr uint32_t MBR_ENTRY_BYTES = 16;
constexpr uint8_t TYPE_GPT_PROTECTIVE = 0xEE;

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t le64(const uint8_t* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

bool has_signature(const uint8_t* sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

bool is_extended_type(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// One 16-byte MBR or EBR entry.
struct MbrEntry {
    uint8_t boot_flag;
    uint8_t type;
    uint32_t first;  // relative to the entry's base
    uint32_t count;
};

MbrEntry mbr_entry(const uint8_t* sector, int slot)
{
    const uint8_t* e = sector + MBR_ENTRIES_AT + slot * MBR_ENTRY_BYTES;
    return MbrEntry{e[0], e[4], le32(e + 8), le32(e + 12)};
}

// An MBR or EBR slot that describes nothing: no type, or no sectors.
bool entry_empty(const MbrEntry& e) { return e.type == 0 || e.count == 0; }

void add_problem(PartitionTable* table, TableProblemKind kind, uint32_t number, uint64_t sector)
{
    table->problems.push_back(TableProblem{kind, number, sector});
}

// True when first .. first + count - 1 lies on the disk; count is at least 1.
bool inside_disk(const DiskReader& disk, uint64_t first, uint64_t count)
{
    uint64_t sectors = disk_reader_sectors(disk);
    return first < sectors && count <= sectors - first;
}

// Records the partition, with the FAT volume its first sector holds; or, when it does not
// lie wholly on the disk, the problem instead.
void add_partition(const DiskReader& disk, PartitionTable* table, Partition p)
{
    if (!inside_disk(disk, p.first_sector, p.sector_count)) {
        add_problem(table, TableProblemKind::outside_image, p.number, 0);
        return;
    }
    uint8_t boot[DISK_SECTOR_BYTES];
    if (disk_reader_read(disk, p.first_sector, 1, boot) && bpb_read(boot, &p.bpb)) p.fat_type = p.bpb.fat_type;
    else p.bpb = BpbFacts{};
    table->partitions.push_back(p);
}

// ---- master boot record and extended chains ----

// The logical partitions of the extended partition at ext_first (its slot entry already
// checked against the disk), numbered from *next_number on.
void read_extended_chain(const DiskReader& disk, uint64_t ext_first, uint32_t* next_number, PartitionTable* table)
{
    uint64_t visited[MAX_EBR_LINKS];
    uint32_t links = 0;
    uint64_t ebr_sector = ext_first;
    for (;;) {
        for (uint32_t i = 0; i < links; ++i)
            if (visited[i] == ebr_sector) {
                add_problem(table, TableProblemKind::chain_loops, 0, ebr_sector);
                return;
            }
        if (links == MAX_EBR_LINKS) {
            add_problem(table, TableProblemKind::chain_too_long, 0, ebr_sector);
            return;
        }
        visited[links++] = ebr_sector;

        uint8_t ebr[DISK_SECTOR_BYTES];
        if (!disk_reader_read(disk, ebr_sector, 1, ebr) || !has_signature(ebr)) {
            add_problem(table, TableProblemKind::chain_broken, 0, ebr_sector);
            return;
        }
        // First entry: the logical partition, counted from this EBR.
        MbrEntry logical = mbr_entry(ebr, 0);
        if (!entry_empty(logical) && !is_extended_type(logical.type)) {
            Partition p;
            p.number = (*next_number)++;
            p.first_sector = ebr_sector + logical.first;
            p.sector_count = logical.count;
            p.type_byte = logical.type;
            p.logical = true;
            add_partition(disk, table, p);
        }
        // Second entry: the link to the next EBR, counted from the outermost extended partition.
        MbrEntry link = mbr_entry(ebr, 1);
        if (entry_empty(link) || !is_extended_type(link.type)) return;
        ebr_sector = ext_first + link.first;
    }
}

void read_mbr(const DiskReader& disk, const uint8_t* mbr, PartitionTable* table)
{
    table->kind = TableKind::mbr;
    for (int slot = 0; slot < 4; ++slot) {
        MbrEntry e = mbr_entry(mbr, slot);
        if (entry_empty(e) || is_extended_type(e.type)) continue;
        Partition p;
        p.number = static_cast<uint32_t>(slot + 1);
        p.first_sector = e.first;
        p.sector_count = e.count;
        p.type_byte = e.type;
        add_partition(disk, table, p);
    }
    // Logical partitions are numbered 5 on, after the primary slots, across every extended slot.
    uint32_t next_logical = 5;
    for (int slot = 0; slot < 4; ++slot) {
        MbrEntry e = mbr_entry(mbr, slot);
        if (entry_empty(e) || !is_extended_type(e.type)) continue;
        if (!inside_disk(disk, e.first, e.count)) {
            add_problem(table, TableProblemKind::outside_image, static_cast<uint32_t>(slot + 1), 0);
            continue;
        }
        read_extended_chain(disk, e.first, &next_logical, table);
    }
}

// ---- GUID partition table ----

struct GptHeader {
    uint64_t my_sector;
    uint64_t alternate_sector;
    uint64_t entries_sector;
    uint32_t entry_count;
    uint32_t entry_bytes;
    uint32_t entries_crc;
};

// Reads and checks the GPT header at sector: signature, header CRC, its own sector number,
// an entry size of 128 x 2^n bytes and an entry array of at most MAX_GPT_ARRAY_BYTES.
bool read_gpt_header(const DiskReader& disk, uint64_t sector, GptHeader* out)
{
    uint8_t h[DISK_SECTOR_BYTES];
    if (!disk_reader_read(disk, sector, 1, h) || std::memcmp(h, "EFI PART", 8) != 0) return false;
    uint32_t header_bytes = le32(h + 12);
    if (header_bytes < 92 || header_bytes > DISK_SECTOR_BYTES) return false;
    uint32_t stored_crc = le32(h + 16);
    std::memset(h + 16, 0, 4);  // the header CRC is taken with its own field zero
    if (crc32(h, header_bytes) != stored_crc) return false;
    out->my_sector = le64(h + 24);
    out->alternate_sector = le64(h + 32);
    out->entries_sector = le64(h + 72);
    out->entry_count = le32(h + 80);
    out->entry_bytes = le32(h + 84);
    out->entries_crc = le32(h + 88);
    if (out->my_sector != sector) return false;
    if (out->entry_bytes < 128 || (out->entry_bytes & (out->entry_bytes - 1)) != 0) return false;
    return static_cast<uint64_t>(out->entry_count) * out->entry_bytes <= MAX_GPT_ARRAY_BYTES;
}

// Reads the entry array the header points at into *array and checks its CRC.
bool read_gpt_entries(const DiskReader& disk, const GptHeader& header, std::vector<uint8_t>* array)
{
    uint32_t bytes = header.entry_count * header.entry_bytes;
    uint32_t sectors = (bytes + DISK_SECTOR_BYTES - 1) / DISK_SECTOR_BYTES;
    array->assign(static_cast<size_t>(sectors) * DISK_SECTOR_BYTES, 0);
    if (sectors && !disk_reader_read(disk, header.entries_sector, sectors, array->data())) return false;
    return crc32(array->data(), bytes) == header.entries_crc;
}

// The primary header and entries at sector 1, or the backup's when they fail: the backup
// header at the disk's last sector, or where the primary header (sound, with damaged entries)
// says it is. Its entries are where its own header points.
bool read_gpt_copy(const DiskReader& disk, PartitionTable* table, GptHeader* header, std::vector<uint8_t>* array)
{
    GptHeader primary;
    bool primary_sound = read_gpt_header(disk, 1, &primary);
    if (primary_sound && read_gpt_entries(disk, primary, array)) {
        *header = primary;
        return true;
    }
    uint64_t last = disk_reader_sectors(disk) - 1;
    uint64_t backups[2] = {last, last};
    int tries = 1;
    if (primary_sound && primary.alternate_sector != last) backups[tries++] = primary.alternate_sector;
    for (int i = 0; i < tries; ++i) {
        if (backups[i] <= 1) continue;
        if (read_gpt_header(disk, backups[i], header) && read_gpt_entries(disk, *header, array)) {
            add_problem(table, TableProblemKind::gpt_primary_damaged, 0, backups[i]);
            return true;
        }
    }
    add_problem(table, TableProblemKind::gpt_damaged, 0, 1);
    return false;
}

void read_gpt(const DiskReader& disk, PartitionTable* table)
{
    table->kind = TableKind::gpt;
    GptHeader header;
    std::vector<uint8_t> array;
    if (!read_gpt_copy(disk, table, &header, &array)) return;
    static const uint8_t unused[16] = {};
    for (uint32_t i = 0; i < header.entry_count; ++i) {
        const uint8_t* e = array.data() + static_cast<size_t>(i) * header.entry_bytes;
        if (std::memcmp(e, unused, 16) == 0) continue;
        uint64_t first = le64(e + 32), last = le64(e + 40);
        if (last < first) {
            add_problem(table, TableProblemKind::ends_before_start, i + 1, 0);
            continue;
        }
        if (last >= disk_reader_sectors(disk)) {
            add_problem(table, TableProblemKind::outside_image, i + 1, 0);
            continue;
        }
        Partition p;
        p.number = i + 1;
        p.first_sector = first;
        p.sector_count = last - first + 1;  // GPT entries give the last sector itself
        std::memcpy(p.type_guid, e, 16);
        add_partition(disk, table, p);
    }
}

// A readable name for the GPT types a user is likely to meet; null for the rest.
const char* gpt_type_name(const char* guid)
{
    static const struct {
        const char* guid;
        const char* name;
    } names[] = {
        {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI System"},
        {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft basic data"},
        {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
        {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
        {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
        {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
    };
    for (const auto& n : names)
        if (std::strcmp(n.guid, guid) == 0) return n.name;
    return nullptr;
}

// The partition's type as the summary shows it: "83h", or the GPT type's name or GUID.
std::string type_text(const Partition& p, TableKind kind)
{
    char text[40];
    if (kind == TableKind::gpt) {
        guid_text(p.type_guid, text);
        const char* name = gpt_type_name(text);
        return name ? name : text;
    }
    std::snprintf(text, sizeof text, "%02Xh", p.type_byte);
    return text;
}

void copy_cut(const std::string& text, char* buffer, size_t size)
{
    if (size == 0) return;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

}  // namespace

uint64_t disk_reader_sectors(const DiskReader& disk) { return disk.size_bytes / DISK_SECTOR_BYTES; }

bool disk_reader_read(const DiskReader& disk, uint64_t first, uint32_t count, uint8_t* buffer)
{
    uint64_t sectors = disk_reader_sectors(disk);
    if (first > sectors || count > sectors - first) return false;
    uint64_t at = first * DISK_SECTOR_BYTES;
    size_t length = static_cast<size_t>(count) * DISK_SECTOR_BYTES;
    if (disk.memory) {
        std::memcpy(buffer, disk.memory + at, length);
        return true;
    }
    while (length) {
        ssize_t n = pread(disk.fd, buffer, length, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer += n;
        length -= static_cast<size_t>(n);
        at += static_cast<uint64_t>(n);
    }
    return true;
}

bool partition_table_read(const DiskReader& disk, PartitionTable* out)
{
    *out = PartitionTable{};
    uint8_t mbr[DISK_SECTOR_BYTES];
    if (!disk_reader_read(disk, 0, 1, mbr)) return false;
    BpbFacts facts;
    if (bpb_read(mbr, &facts)) {
        out->kind = TableKind::fat_volume;
        return false;
    }
    out->kind = TableKind::no_table;
    if (!has_signature(mbr)) return false;
    bool protective = false;
    for (int slot = 0; slot < 4; ++slot) {
        MbrEntry e = mbr_entry(mbr, slot);
        // Boot code where the entries would be: not a partition table.
        if (e.boot_flag != 0x00 && e.boot_flag != 0x80) return false;
        if (e.type == TYPE_GPT_PROTECTIVE) protective = true;
    }
    if (protective) read_gpt(disk, out);
    else read_mbr(disk, mbr, out);
    return true;
}

void table_problem_text(const TableProblem& problem, char* buffer, size_t size)
{
    const unsigned long number = problem.number;
    const unsigned long long sector = problem.sector;
    switch (problem.kind) {
    case TableProblemKind::outside_image:
        std::snprintf(buffer, size, "partition %lu lies outside the image", number);
        return;
    case TableProblemKind::ends_before_start:
        std::snprintf(buffer, size, "partition %lu ends before it starts", number);
        return;
    case TableProblemKind::chain_broken:
        std::snprintf(buffer, size, "extended partition chain broken at sector %llu", sector);
        return;
    case TableProblemKind::chain_loops:
        std::snprintf(buffer, size, "extended partition chain loops back to sector %llu", sector);
        return;
    case TableProblemKind::chain_too_long:
        std::snprintf(buffer, size, "extended partition chain cut after %lu links", (unsigned long)MAX_EBR_LINKS);
        return;
    case TableProblemKind::gpt_primary_damaged:
        std::snprintf(buffer, size, "GUID partition table damaged, using the backup at sector %llu", sector);
        return;
    case TableProblemKind::gpt_damaged:
        std::snprintf(buffer, size, "GUID partition table and its backup damaged");
        return;
    }
}

void partition_table_summary(const PartitionTable& table, char* buffer, size_t size)
{
    std::string found;
    std::vector<std::string> seen;
    for (const Partition& p : table.partitions) {
        std::string t = type_text(p, table.kind);
        bool again = false;
        for (const std::string& s : seen) again = again || s == t;
        if (again) continue;
        seen.push_back(t);
        found += (found.empty() ? "" : ", ") + t;
    }
    copy_cut("no FAT partition (found " + (found.empty() ? std::string("none") : found) + ")", buffer, size);
}

void guid_text(const uint8_t guid[16], char* buffer)
{
    std::snprintf(buffer, 37, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", (unsigned long)le32(guid),
                  guid[4] | guid[5] << 8, guid[6] | guid[7] << 8, guid[8], guid[9], guid[10], guid[11], guid[12],
                  guid[13], guid[14], guid[15]);
}
