// Drive names and the volumes they give: the grammar PATH[@SECTOR|#N][,map=MAPFILE], the
// choice between a whole image and its partitions, and the drives made for each volume, each
// a window on the image (an offset and a limit) that no transfer leaves.
#include "drives/drive_spec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "drives/archive_image.h"
#include "drives/boot_check.h"
#include "drives/drive_record.h"
#include "drives/drives.h"
#include "drives/partition_table.h"

namespace {

bool path_exists(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// The decimal number of digits, at most limit; false for anything else.
bool decimal_number(const std::string& digits, uint64_t limit, uint64_t* value)
{
    if (digits.empty()) return false;
    uint64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        unsigned d = static_cast<unsigned>(c - '0');
        if (v > (limit - d) / 10) return false;
        v = v * 10 + d;
    }
    *value = v;
    return true;
}

// The MBR types of FAT12, FAT16 and FAT32 partitions, hidden ones included, and the GPT type of
// the EFI system partition (C12A7328-F81F-11D2-BA4B-00A0C93EC93B, as stored): a partition
// of one of these types is a FAT volume even when its boot sector is damaged.
bool fat_partition_type(const Partition& p)
{
    static const uint8_t efi_system[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                           0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
    switch (p.type_byte) {
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:
    case 0x11: case 0x14: case 0x16: case 0x1B: case 0x1C: case 0x1E: return true;
    default: break;
    }
    return std::memcmp(p.type_guid, efi_system, 16) == 0;
}

// A sector 0 that begins with a jump and carries a media byte is a FAT boot sector whose
// parameter block is damaged, not a master boot record, even when the bytes where an MBR
// keeps its entries happen to read as a table: the whole image is the volume, and its
// format is inferred as for any damaged diskette.
bool damaged_boot_sector(const uint8_t* sector0)
{
    bool jump = (sector0[0] == 0xEB && sector0[2] == 0x90) || sector0[0] == 0xE9;
    return jump && sector0[21] >= 0xF0;
}

// The first letter from `from` on that taken[] leaves free, or -1.
int free_letter(const bool taken[26], int from)
{
    for (int l = from; l < 26; ++l)
        if (!taken[l]) return l;
    return -1;
}

// Installs a drive for the bytes from offset (limit bytes of them; 0: to the image's end)
// of the image open in image, on its own duplicate of the descriptor, so that every volume
// of one image shares its writer lock; the volume takes the drive name's map path and map.
// False when no descriptor is left.
bool install_volume(const Drive& image, uint16_t letter, uint64_t offset, uint64_t limit, uint32_t partition,
                    const std::string& name, const DriveSpec& spec)
{
    Drive d;
    d.kind = DriveKind::image_file;
    d.path = image.path;
    d.name = name;
    d.fd = fcntl(image.fd, F_DUPFD_CLOEXEC, 0);
    d.read_only = image.read_only;
    d.offset = offset;
    d.limit = limit;
    d.partition = partition;
    d.map_path = spec.map_path;
    d.rescue_map = spec.map;
    if (d.fd < 0) return false;
    return drive_install(letter, std::move(d));
}

// The name of partition n of the named image: "disk.img#2" (the map suffix kept).
std::string partition_name(const DriveSpec& spec, uint32_t n)
{
    std::string name = spec.path + "#" + std::to_string(n);
    if (!spec.map_path.empty()) name += ",map=" + spec.map_path;
    return name;
}

// Mounting one name: the image it opened, the letters already taken, and what has been
// mounted and said so far.
struct Mounter {
    const DriveSpec& spec;
    const Drive& image;  // open on the name's path; each volume gets a duplicate of its descriptor
    bool* taken;
    SpecMount result;
    int next_letter;     // where the next volume's letter is looked for

    void say(const std::string& who, const std::string& what) { result.messages.push_back(who + ": " + what); }

    // A volume: the first at the letter the name was given, any more on the next free ones.
    void mount(uint64_t offset, uint64_t limit, uint32_t partition, const std::string& name)
    {
        int letter = result.letters.empty() ? next_letter : free_letter(taken, next_letter);
        if (letter < 0 ||
            !install_volume(image, static_cast<uint16_t>(letter), offset, limit, partition, name, spec)) {
            say(name, "no drive letter left for it");
            return;
        }
        taken[letter] = true;
        result.letters.push_back(static_cast<uint16_t>(letter));
        next_letter = letter + 1;
    }

    // The table of the disk into *table: true when sector 0 holds one (and is no damaged
    // FAT boot sector); *sector0 receives sector 0, zeros when it cannot be read.
    static bool read_table(const DiskReader& disk, uint8_t* sector0, PartitionTable* table)
    {
        bool readable = disk_reader_read(disk, 0, 1, sector0);
        if (!readable) std::memset(sector0, 0, DISK_SECTOR_BYTES);
        return readable && partition_table_read(disk, table) && !damaged_boot_sector(sector0);
    }

    void say_problem(const std::string& who, const TableProblem& problem)
    {
        char text[160];
        table_problem_text(problem, text, sizeof text);
        say(who, text);
    }

    // PATH@SECTOR: the volume from that sector to the image's end.
    void mount_at_sector(const DiskReader& disk)
    {
        if (spec.sector >= disk_reader_sectors(disk))
            say(spec.text, "sector " + std::to_string(spec.sector) + " lies past the end of the image");
        else
            mount(spec.sector * DISK_SECTOR_BYTES, 0, 0, spec.text);
    }

    // PATH#N: partition N of the table, alone.
    void mount_numbered_partition(const DiskReader& disk)
    {
        uint8_t sector0[DISK_SECTOR_BYTES];
        PartitionTable table;
        if (!read_table(disk, sector0, &table)) {
            say(spec.text, "no partition table on the image");
            return;
        }
        bool outside = false;  // the entry was skipped, and the problem says why
        for (const TableProblem& problem : table.problems)
            if (problem.number == spec.partition) {
                say_problem(spec.path, problem);
                outside = true;
            }
        const Partition* found = nullptr;
        for (const Partition& p : table.partitions)
            if (p.number == spec.partition) found = &p;
        if (!found) {
            if (!outside) say(spec.text, "no partition " + std::to_string(spec.partition) + " in its table");
        } else if (!mount_partition(*found, spec.text)) {
            char type[16];
            std::snprintf(type, sizeof type, "%02Xh", found->type_byte);
            say(spec.text, std::string("not a FAT partition (type ") +
                               (found->type_byte ? type : "GPT, no FAT boot sector") + ")");
        }
    }

    // A bare PATH: the whole image when it holds no partition table, else every FAT12,
    // FAT16 or FAT32 partition of the table, in its order.
    void mount_disk(const DiskReader& disk)
    {
        uint8_t sector0[DISK_SECTOR_BYTES];
        PartitionTable table;
        if (!read_table(disk, sector0, &table)) {
            mount(0, 0, 0, spec.text);
            return;
        }
        for (const TableProblem& problem : table.problems) say_problem(spec.text, problem);
        bool any_fat = false;
        for (const Partition& p : table.partitions)
            if (mount_partition(p, partition_name(spec, p.number))) any_fat = true;
        if (!any_fat) {
            char summary[256];
            partition_table_summary(table, summary, sizeof summary);
            say(spec.text, summary);
        }
    }

    // Partition p, when it holds a FAT12, FAT16 or FAT32 volume; true when it was one.
    bool mount_partition(const Partition& p, const std::string& name)
    {
        if (p.fat_type == FatType::none && !fat_partition_type(p)) return false;
        mount(p.first_sector * DISK_SECTOR_BYTES, p.sector_count * DISK_SECTOR_BYTES, p.number, name);
        return true;
    }
};

// An archival image is one diskette, decoded whole: it is the one volume, at the letter given.
SpecMount mount_archive(const DriveSpec& spec, Drive& image, uint16_t letter, bool taken[26])
{
    SpecMount result;
    if (spec.at_sector || spec.partition) {
        result.messages.push_back(spec.text + ": an archival image is one diskette, without partitions");
        close(image.fd);
        return result;
    }
    // A ddrescue map gives places in a raw dump; the container records its own bad sectors.
    if (!spec.map_path.empty()) {
        result.messages.push_back(spec.text +
                                  ": an archival image records its own unreadable sectors; a ddrescue map goes "
                                  "with a raw image (export-raw writes one, and its map)");
        close(image.fd);
        return result;
    }
    image.name = spec.text;
    if (!drive_install(letter, std::move(image))) return result;
    taken[letter] = true;
    result.letters.push_back(letter);
    return result;
}

}  // namespace

bool drive_spec_parse(const char* text, DriveSpec* out, std::string* problem)
{
    *out = DriveSpec{};
    out->text = text;
    std::string rest = text;
    if (path_exists(rest)) {
        out->path = rest;
        return true;
    }
    size_t map_at = rest.rfind(",map=");
    if (map_at != std::string::npos) {
        out->map_path = rest.substr(map_at + 5);
        if (out->map_path.empty()) {
            *problem = std::string("no map file named after ,map= in ") + text;
            return false;
        }
        rest.erase(map_at);
    }
    size_t mark = rest.find_last_of("@#");
    if (!path_exists(rest) && mark != std::string::npos && mark > 0 && path_exists(rest.substr(0, mark))) {
        std::string number = rest.substr(mark + 1);
        uint64_t value = 0;
        if (rest[mark] == '@') {
            if (!decimal_number(number, UINT64_MAX / DISK_SECTOR_BYTES, &value)) {
                *problem = std::string("not a sector number after @ in ") + text;
                return false;
            }
            out->at_sector = true;
            out->sector = value;
        } else {
            if (!decimal_number(number, UINT32_MAX, &value) || value == 0) {
                *problem = std::string("not a partition number (1, 2, ...) after # in ") + text;
                return false;
            }
            out->partition = static_cast<uint32_t>(value);
        }
        rest.erase(mark);
    }
    out->path = rest;
    return true;
}

SpecMount drive_mount_spec(const DriveSpec& spec, uint16_t letter, bool read_only, bool taken[26])
{
    Drive image;
    if (!image_open_for_letter(image, spec.path.c_str(), read_only, letter)) {
        SpecMount unopened;
        // An archival container that cannot be decoded says why; anything else is a path
        // that cannot be opened at all.
        char problem[256];
        if (drive_mount_problem(spec.path.c_str(), problem, sizeof problem))
            unopened.messages.push_back(spec.path + ": " + problem);
        else
            unopened.unopened = true;
        return unopened;
    }
    if (image.kind == DriveKind::image_archive) return mount_archive(spec, image, letter, taken);
    Mounter m{spec, image, taken, {}, letter};
    DiskReader disk{image.fd, nullptr, file_image_size(image)};
    if (spec.at_sector)
        m.mount_at_sector(disk);
    else if (spec.partition != 0)
        m.mount_numbered_partition(disk);
    else
        m.mount_disk(disk);
    close(image.fd);  // every volume holds a duplicate; the lock stays while any is open
    return m.result;
}

// ---- the --list table ----

namespace {

// The label entry of the root directory (attribute 08h, not a long-name slot, not deleted)
// into *label; false when the directory has none or cannot be read.
bool root_label_entry(uint16_t letter, const BpbFacts& facts, std::string* label)
{
    uint32_t root = facts.reserved_sectors + static_cast<uint32_t>(facts.fat_count) * facts.sectors_per_fat;
    uint32_t root_sectors = (static_cast<uint32_t>(facts.root_entries) * 32 + 511) / 512;
    uint8_t dir[DISK_SECTOR_BYTES];
    for (uint32_t s = 0; s < root_sectors; ++s) {
        if (abs_read(letter, 1, root + s, dir) != 0) return false;
        for (int k = 0; k < 16; ++k) {
            const uint8_t* e = dir + 32 * k;
            if (e[0] == 0) return false;
            if (e[0] != 0xE5 && (e[11] & 0x08) && e[11] != 0x0F) {
                label->assign(reinterpret_cast<const char*>(e), 11);
                return true;
            }
        }
    }
    return false;
}

// The volume label: the root directory's label entry, else the boot sector's own when its
// extended signature is there; "" for none.
std::string volume_label(uint16_t letter, const uint8_t* boot, const BpbFacts& facts)
{
    std::string label;
    if (facts.fat_type == FatType::fat32) {
        // Its root directory is a chain: the boot sector's label, at 71 after the signature at 66.
        if (boot[66] == 0x29) label.assign(reinterpret_cast<const char*>(boot + 71), 11);
    } else if (!root_label_entry(letter, facts, &label) && boot[38] == 0x29) {
        label.assign(reinterpret_cast<const char*>(boot + 43), 11);
    }
    if (label == "NO NAME    ") label.clear();
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label;
}

}  // namespace

std::string drive_list_text()
{
    struct Row {
        std::string cells[8];
        std::string note;  // a line of its own under the row: an archival image's facts
    };
    std::vector<Row> rows = {{{"DRIVE", "PATH", "PART", "FIRST SECTOR", "SECTORS", "TYPE", "LABEL", "ACCESS"}, ""}};
    for (uint16_t letter = 0; letter < 26; ++letter) {
        const Drive* d = drive_record(letter);
        if (!d || d->kind == DriveKind::none) continue;
        Row r;
        r.cells[0] = std::string(1, static_cast<char>('A' + letter)) + ":";
        r.cells[1] = d->path;
        if (d->kind == DriveKind::directory) {
            r.cells[2] = r.cells[3] = r.cells[4] = r.cells[6] = "-";
            r.cells[5] = "directory";
            r.cells[7] = "read-write";
        } else {
            r.cells[2] = d->partition ? std::to_string(d->partition) : "-";
            r.cells[3] = std::to_string(d->offset / DISK_SECTOR_BYTES);
            r.cells[4] = std::to_string(drive_sector_count(letter));
            uint8_t boot[DISK_SECTOR_BYTES];
            BpbFacts facts;
            bool sane = abs_read(letter, 1, 0, boot) == 0 && bpb_read(boot, &facts);
            r.cells[5] = sane ? fat_type_name(facts.fat_type) : "unknown";
            std::string label = sane ? volume_label(letter, boot, facts) : "";
            r.cells[6] = label.empty() ? "-" : label;
            r.cells[7] = d->read_only ? "read-only" : "read-write";
            ArchiveFacts archive;
            if (drive_archive_facts(letter, &archive)) {
                char note[256];
                archive_facts_text(archive, note, sizeof note);
                r.note = note;
            }
        }
        rows.push_back(r);
    }
    size_t width[8] = {};
    for (const Row& r : rows)
        for (int c = 0; c < 8; ++c) width[c] = std::max(width[c], r.cells[c].size());
    std::string text;
    for (const Row& r : rows) {
        std::string line;
        for (int c = 0; c < 8; ++c) {
            // Numbers stand right-aligned, words left-aligned; the last column unpadded.
            bool number = c == 2 || c == 3 || c == 4;
            std::string cell = r.cells[c];
            std::string pad(width[c] - cell.size(), ' ');
            line += c == 7 ? cell : number ? pad + cell : cell + pad;
            if (c != 7) line += "  ";
        }
        text += line + "\n";
        if (!r.note.empty()) text += "    " + r.note + "\n";
    }
    return text;
}
