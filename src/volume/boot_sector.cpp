// The boot-sector reader: fills volume from the boot sector's parameter block when that
// block is sane (or, not sane, carries a media byte the system trusts) or, otherwise, infers
// the diskette format from where FAT 2 begins (the first sector after sector 1 that repeats
// it) checked against the image's size; then prints the system-area report.
#include <cstring>

#include "drives/boot_check.h"
#include "platform/console.h"
#include "platform/services.h"
#include "volume/fat_cache.h"
#include "volume/volume.h"

// A diskette format recognised by where its FAT 2 begins.
struct InferredFormat {
    uint16_t fat2_sector;  // first sector after sector 1 whose bytes repeat sector 1
    uint16_t reserved_sectors;
    uint16_t sectors_per_cluster;
    uint16_t fat_count;
    uint16_t root_entries;
    uint16_t total_sectors;
    uint16_t sectors_per_fat;
    uint16_t media_byte;
    uint16_t sectors_per_track;
    uint16_t heads;
};

// Where two rows share a FAT position, the media byte in FAT 1's first byte tells them
// apart, and then the image's size; the four rows a position alone named come first.
static const InferredFormat inferred_formats[] = {
    {3, 1, 2, 2, 112, 720, 2, 0xFD, 9, 2},     // 5.25-inch 360 KB
    {4, 1, 2, 2, 112, 1440, 3, 0xF9, 9, 2},    // 3.5-inch 720 KB
    {8, 1, 1, 2, 224, 2400, 7, 0xF9, 15, 2},   // 5.25-inch 1.2 MB
    {10, 1, 1, 2, 224, 2880, 9, 0xF0, 18, 2},  // 3.5-inch 1.44 MB
    {2, 1, 1, 2, 64, 320, 1, 0xFE, 8, 1},      // 5.25-inch single-sided 160 KB
    {3, 1, 1, 2, 64, 360, 2, 0xFC, 9, 1},      // 5.25-inch single-sided 180 KB
    {2, 1, 2, 2, 112, 640, 1, 0xFF, 8, 2},     // 5.25-inch 320 KB
    {10, 1, 2, 2, 240, 5760, 9, 0xF0, 36, 2},  // 3.5-inch 2.88 MB
    {4, 1, 4, 2, 16, 3360, 3, 0xF0, 21, 2},    // 3.5-inch DMF 1.68 MB
};

// The row of the inferred formats for FAT 2 at sector fat2_sector, FAT 1 beginning with
// fat_media, on an image of image_sectors sectors (0: its size is not known); null when
// no row fits. The rows of that FAT position are narrowed to those of FAT 1's media byte
// when any is. A row is then taken whose total is the image's size; or, on an image shorter
// than a row's total (imaged in part), that row when it is the only one of its FAT position,
// so that a partial image is never given a geometry another format shares. Without a size,
// the first row left: the position alone, as the inference always took it.
static const InferredFormat* inferred_format_for(uint32_t fat2_sector, uint8_t fat_media, uint32_t image_sectors)
{
    const InferredFormat* fits[sizeof inferred_formats / sizeof inferred_formats[0]];
    size_t count = 0;
    size_t at_position = 0;
    bool media_matches = false;
    for (const InferredFormat& f : inferred_formats) {
        if (f.fat2_sector != fat2_sector) continue;
        ++at_position;
        if (f.media_byte == fat_media) media_matches = true;
    }
    for (const InferredFormat& f : inferred_formats)
        if (f.fat2_sector == fat2_sector && (!media_matches || f.media_byte == fat_media)) fits[count++] = &f;
    if (count == 0) return nullptr;
    if (image_sectors == 0) return fits[0];
    for (size_t k = 0; k < count; ++k)
        if (fits[k]->total_sectors == image_sectors) return fits[k];
    if (at_position == 1 && image_sectors < fits[0]->total_sectors) return fits[0];
    return nullptr;
}

// The last FAT 2 position of the rows above, and their largest total.
constexpr uint32_t LAST_INFERRED_FAT2_SECTOR = 10;
constexpr uint32_t LARGEST_INFERRED_TOTAL = 5760;
// The error word of a volume whose format cannot be named: BIOS status 0Ch, media type
// not recognised (DOS's unknown media, 07h).
constexpr uint16_t ERR_MEDIA_UNKNOWN = 0x0C07;

// What the report shows beside the volume fields; not kept after it.
struct BootReport {
    char oem_name[9];  // the formatting system's name, up to its first zero byte
    uint16_t bytes_per_sector;
    uint16_t sectors_per_track;
    uint16_t heads;
    uint32_t hidden_sectors;
};

static uint16_t boot_word(uint16_t offset)
{
    return static_cast<uint16_t>(sector_buf[offset] | (sector_buf[offset + 1] << 8));
}

static uint32_t boot_long(uint16_t offset)
{
    return boot_word(offset) | (static_cast<uint32_t>(boot_word(static_cast<uint16_t>(offset + 2))) << 16);
}

// The media bytes whose boot sectors are trusted: F0h, F8h, F9h and FDh.
static bool media_known(uint16_t media)
{
    return media == 0xF0 || media == 0xF8 || media == 0xF9 || media == 0xFD;
}

// Takes the parameter block of the boot sector in sector_buf into volume and report: from
// its checked fields when it is sane, otherwise as the fields stand (byte 14 alone for the
// reserved sectors, so that a damaged byte 15 does not move FAT 1).
static void take_boot_fields(const BpbFacts& facts, bool sane, BootReport* report)
{
    std::memcpy(report->oem_name, sector_buf + 3, 8);
    report->oem_name[8] = 0;
    report->bytes_per_sector = facts.bytes_per_sector;
    volume.sectors_per_cluster = facts.sectors_per_cluster;
    volume.fat_count = facts.fat_count;
    volume.root_entries = facts.root_entries;
    // A volume of more than 65,535 sectors keeps its size in the 32-bit total at 32.
    volume.total_sectors = facts.total_sectors;
    volume.reserved_sectors = sane ? facts.reserved_sectors : sector_buf[14];
    volume.media_byte = facts.media_byte;
    volume.sectors_per_fat = sane ? facts.sectors_per_fat : boot_word(22);
    report->sectors_per_track = boot_word(24);
    report->heads = boot_word(26);
    report->hidden_sectors = boot_long(28);
}

// Finds the first sector after sector 1 that repeats it and takes the format it marks.
// 0 after a failed read (the disk error report has been shown). Ends the program when the
// repeat marks no known format.
static int16_t infer_format(BootReport* report)
{
    set_attribute(attr_warning);  // the whole inferred report stays in this attribute
    con_print("\nBOOT SECTOR NOT RECOGNISED\n\nReading System Areas");
    if (!read_sector(1, sector_buf)) return 0;
    // On a partition, or a disk larger than every row's total, the search ends past the
    // last FAT position a row names: such a volume is no diskette, and reading on through
    // millions of sectors (a FAT32 card's, whose boot sector and backup are both damaged)
    // would find none.
    uint32_t size = drive_sector_count(volume.drive);
    bool partition = drive_is_partition(volume.drive) || size > LARGEST_INFERRED_TOTAL;
    for (cur_sector = 2; cur_sector != 0; ++cur_sector) {
        if (partition && cur_sector > LAST_INFERRED_FAT2_SECTOR) break;
        if (!read_sector(cur_sector, compare_buf)) return 0;
        if (std::memcmp(sector_buf, compare_buf, SECTOR_SIZE) == 0) break;
    }
    const InferredFormat* found = inferred_format_for(cur_sector, sector_buf[0], size);
    if (!found && partition) {
        // A partition or disk whose boot sector cannot be used ends nothing but this drive cycle:
        // the disk error report, then the title screen again.
        last_error = ERR_MEDIA_UNKNOWN;
        show_disk_error(0);
        return 0;
    }
    if (!found) {
        con_print("\nDisk Size Not Recognised. Press any key to exit");
        read_whole_key();
        cursor_show();
        program_fatal(volume.drive, "Disk Size Not Recognised");
    }
    volume.reserved_sectors = found->reserved_sectors;
    volume.sectors_per_cluster = found->sectors_per_cluster;
    volume.fat_count = found->fat_count;
    volume.root_entries = found->root_entries;
    volume.total_sectors = found->total_sectors;
    volume.sectors_per_fat = found->sectors_per_fat;
    volume.media_byte = found->media_byte;
    std::memcpy(report->oem_name, "????????", 9);
    report->bytes_per_sector = 512;
    report->sectors_per_track = found->sectors_per_track;
    report->heads = found->heads;
    report->hidden_sectors = 0;
    return 1;
}

// The description line of the media byte and sectors per track, or nothing.
static void print_description(uint16_t sectors_per_track, const char* oem_bytes)
{
    switch (volume.media_byte) {
    case 0xF0:
        if (sectors_per_track == 36)
            con_print("\n3.5 2 sided 36 sector 2.88 Mb");
        else if (sectors_per_track == 21 && volume.total_sectors == 3360)
            con_print("\n3.5 2 sided 21 sector 1.68 Mb DMF");
        else if (sectors_per_track == 21)
            break;  // 1.72 MB and other 21-sector formats have no line of their own
        else
            con_print("\n3.5 2 sided 18 sector 1.4 Mb DOS 3.3");
        break;
    case 0xF8:
        con_print("\nFixed Disk  %c%c%c%c%c%c%c%c", oem_bytes[0], oem_bytes[1], oem_bytes[2], oem_bytes[3],
                  oem_bytes[4], oem_bytes[5], oem_bytes[6], oem_bytes[7]);
        break;
    case 0xF9:
        if (sectors_per_track == 15) con_print("\n5.25 2 sided 15 sector 1.2 Mb DOS 3.0 Upwards");
        if (sectors_per_track == 9) con_print("\n3.5 2 sided 9 sector 720 Kb DOS 3.2 Upwards");
        break;
    case 0xFC:
        if (sectors_per_track == 9) con_print("\n5.25 1 sided 9 sector 180 Kb DOS 2.0 Upwards");
        break;
    case 0xFD:
        con_print("\n5.25 2 sided 9 sector 360 Kb DOS 2.0 Upwards");
        break;
    case 0xFE:
        if (sectors_per_track == 8) con_print("\n5.25 1 sided 8 sector 160 Kb DOS 1.0 Upwards");
        break;
    case 0xFF:
        if (sectors_per_track == 8) con_print("\n5.25 2 sided 8 sector 320 Kb DOS 1.1 Upwards");
        break;
    default:
        break;
    }
}

// The sector a FAT32 volume keeps its backup boot sector in when sector 0 cannot say.
constexpr uint32_t USUAL_BACKUP_BOOT_SECTOR = 6;

uint32_t take_backup_boot_sector(uint16_t drive, uint8_t* boot)
{
    uint32_t named = static_cast<uint32_t>(boot[50] | boot[51] << 8);
    const uint32_t tries[2] = {named, USUAL_BACKUP_BOOT_SECTOR};
    uint8_t backup_bytes[SECTOR_SIZE];
    for (uint32_t backup : tries) {
        if (backup == 0 || backup == 0xFFFF || backup >= 32) continue;  // within any reserved area
        if (abs_read(drive, 1, backup, backup_bytes) != 0) continue;
        BpbFacts facts;
        if (!bpb_read(backup_bytes, &facts) || facts.fat_type != FatType::fat32) continue;
        std::memcpy(boot, backup_bytes, SECTOR_SIZE);
        return backup;
    }
    return 0;
}

static uint32_t long_at(const uint8_t* bytes, uint16_t offset)
{
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// A fault of the FAT32 fields, in the alert attribute, the report's own after it.
static void print_alert(const char* text)
{
    set_attribute(attr_alert);
    con_print("%s", text);
    set_attribute(attr_heading);
}

// The FAT32 lines of the system-area report: the root cluster, the FSInfo sector with its
// counts (shown, never used: every count the program gives is made from the FAT itself),
// the backup boot sector against sector 0, and what is wrong with any of them. backup_used
// is the backup sector the fields were taken from, 0 when sector 0 was sane.
static void print_fat32_fields(uint32_t backup_used)
{
    uint8_t sector0[SECTOR_SIZE];
    std::memcpy(sector0, sector_buf, SECTOR_SIZE);
    con_print("\nRoot Directory Start Cluster %lu ", static_cast<unsigned long>(volume.root_cluster));
    if (!root_cluster_valid()) print_alert("lies outside the volume");
    con_print("\nFSInfo Sector %lu ", static_cast<unsigned long>(volume.fsinfo_sector));
    uint32_t fs = volume.fsinfo_sector;
    if (fs == 0 || fs == 0xFFFF || fs >= volume.reserved_sectors) {
        con_print("none in the reserved sectors");
    } else if (abs_read(volume.drive, 1, fs, compare_buf) != 0) {
        con_print("cannot be read");
    } else if (long_at(compare_buf, 0) != 0x41615252 || long_at(compare_buf, 484) != 0x61417272) {
        print_alert("signature wrong, its counts not shown");
    } else {
        uint32_t free_count = long_at(compare_buf, 488), next_free = long_at(compare_buf, 492);
        if (free_count == 0xFFFFFFFF)
            con_print("Free Clusters unknown");
        else
            con_print("Free Clusters %lu", static_cast<unsigned long>(free_count));
        if (next_free == 0xFFFFFFFF)
            con_print(" Next Free unknown");
        else
            con_print(" Next Free %lu", static_cast<unsigned long>(next_free));
        con_print(" (not used)");
    }
    if (backup_used != 0) {
        set_attribute(attr_alert);
        con_print("\nBoot Sector 0 damaged: Backup Boot Sector %lu used", static_cast<unsigned long>(backup_used));
        set_attribute(attr_heading);
        return;
    }
    con_print("\nBackup Boot Sector %lu ", static_cast<unsigned long>(volume.backup_boot_sector));
    uint32_t backup = volume.backup_boot_sector;
    if (backup == 0 || backup == 0xFFFF || backup >= volume.reserved_sectors) {
        con_print("none in the reserved sectors");
    } else if (abs_read(volume.drive, 1, backup, compare_buf) != 0) {
        con_print("cannot be read");
    } else if (std::memcmp(compare_buf, sector0, SECTOR_SIZE) != 0) {
        print_alert("differs from sector 0");
    } else {
        con_print("same as sector 0");
    }
}

void take_fat32_fields(const uint8_t boot[512])
{
    bool fat32 = volume.fat_type == 32;
    auto word = [boot](int at) { return static_cast<uint16_t>(boot[at] | boot[at + 1] << 8); };
    volume.root_cluster = fat32 ? word(44) | static_cast<uint32_t>(word(46)) << 16 : 0;
    volume.fsinfo_sector = fat32 ? word(48) : 0;
    volume.backup_boot_sector = fat32 ? word(50) : 0;
}

int16_t read_volume()
{
    BootReport report;
    char oem_bytes[8];  // offsets 3-10 of the boot sector as read, for the fixed-disk line

    set_attribute(attr_heading);
    last_error = abs_read(volume.drive, read_count, 0, sector_buf);
    if (last_error != 0) {
        con_print("\n\nUNABLE TO READ DISK. Press any key");
        read_whole_key();
        return 0;
    }
    std::memcpy(oem_bytes, sector_buf + 3, 8);
    boot_media_byte = sector_buf[21];
    BpbFacts facts;
    bool sane = bpb_read(sector_buf, &facts);
    uint32_t backup_used = sane ? 0 : take_backup_boot_sector(volume.drive, sector_buf);
    if (backup_used != 0) sane = bpb_read(sector_buf, &facts);
    take_boot_fields(facts, sane, &report);

    // A sane parameter block is taken whatever its media byte. One that is not is taken
    // only with a media byte the system trusts, and then only when it claims sectors per
    // cluster and per FAT (clusters would divide by zero, no FAT could be loaded); any
    // other boot sector is damaged, and its format is inferred from the FAT copies.
    bool usable = volume.sectors_per_cluster != 0 && volume.sectors_per_fat != 0;
    if (!sane && (!media_known(volume.media_byte) || !usable)) {
        if (!infer_format(&report)) return 0;
    }
    cur_sector = 0;
    volume.fat_type = fat_type_of(total_clusters());
    take_fat32_fields(sector_buf);
    bool fat32 = volume.fat_type == 32;

    con_print("\n\nFormat by %s", report.oem_name);
    con_print("\nReserved Sectors Including Boot Sector %i ", static_cast<int>(static_cast<int16_t>(volume.reserved_sectors)));
    con_print("\nBytes per Sector %i", static_cast<int>(static_cast<int16_t>(report.bytes_per_sector)));
    con_print("\nSectors per Cluster %d ", static_cast<int>(static_cast<int16_t>(volume.sectors_per_cluster)));
    con_print("\nSpace for %d Root Directory Entries", static_cast<int>(static_cast<int16_t>(volume.root_entries)));
    con_print("\nNo. of copies of File Allocation Table %d", static_cast<int>(static_cast<int16_t>(volume.fat_count)));
    if (fat32)
        con_print("\nNo of Sectors per File Allocation Table %lu", static_cast<unsigned long>(volume.sectors_per_fat));
    else
        con_print("\nNo of Sectors per File Allocation Table %d",
                  static_cast<int>(static_cast<int16_t>(volume.sectors_per_fat)));
    con_print("\nTotal Sectors %lu ", static_cast<unsigned long>(volume.total_sectors));
    con_print("\nTotal Clusters %lu ", static_cast<unsigned long>(total_clusters()));
    con_print("\nSectors per Track %i", static_cast<int>(static_cast<int16_t>(report.sectors_per_track)));
    con_print("\nNo. of Heads %i", static_cast<int>(static_cast<int16_t>(report.heads)));
    con_print("\nNo. of hidden sectors %i", static_cast<int>(static_cast<int16_t>(report.hidden_sectors & 0xFFFF)));
    print_description(report.sectors_per_track, oem_bytes);
    if (fat32) print_fat32_fields(backup_used);

    // A FAT32 FAT larger than the buffer is read through the FAT sector cache.
    if (fat32 && volume.sectors_per_fat > FAT32_BUFFER_SECTORS)
        con_print("\nFAT of %lu sectors read through a cache of %lu", static_cast<unsigned long>(volume.sectors_per_fat),
                  static_cast<unsigned long>(FAT_CACHE_BLOCKS * FAT_CACHE_BLOCK_SECTORS));

    con_print("\nPress any key to continue ");
    cursor_place();
    read_whole_key();
    return 1;
}
