// The boot-sector reader: fills volume from the boot sector's parameter block or, when the
// boot sector is not one it knows, infers the diskette format from where FAT 2 begins (the
// first sector after sector 1 that repeats it); then prints the system-area report.
#include <cstring>

#include "platform/console.h"
#include "platform/services.h"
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
};

static const InferredFormat inferred_formats[] = {
    {3, 1, 2, 2, 112, 720, 2, 0xFD, 9},     // 5.25-inch 360 KB
    {4, 1, 2, 2, 112, 1440, 3, 0xF9, 9},    // 3.5-inch 720 KB
    {8, 1, 1, 2, 224, 2400, 7, 0xF9, 15},   // 5.25-inch 1.2 MB
    {10, 1, 1, 2, 224, 2880, 9, 0xF0, 18},  // 3.5-inch 1.44 MB
};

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

// True when the parameter block in sector_buf describes a volume that can be laid out: 512
// bytes a sector, a power of two sectors a cluster, one or two FATs, and the reserved
// sectors, the FATs and the root directory inside the total.
static bool parameter_block_sane(uint32_t total)
{
    uint16_t spc = sector_buf[13];
    uint16_t fats = sector_buf[16];
    uint32_t system = boot_word(14) + static_cast<uint32_t>(fats) * boot_word(22) + (boot_word(17) + 15u) / 16;
    return boot_word(11) == 512 && spc != 0 && (spc & (spc - 1)) == 0 && fats >= 1 && fats <= 2 &&
           boot_word(14) >= 1 && boot_word(22) != 0 && system < total;
}

// Takes the parameter block of the boot sector in sector_buf into volume and report.
static void take_boot_fields(BootReport* report)
{
    std::memcpy(report->oem_name, sector_buf + 3, 8);
    report->oem_name[8] = 0;
    report->bytes_per_sector = boot_word(11);
    volume.sectors_per_cluster = sector_buf[13];
    volume.fat_count = sector_buf[16];
    volume.root_entries = boot_word(17);
    // A volume of more than 65,535 sectors keeps its size in the 32-bit total at 32.
    volume.total_sectors = boot_word(19) != 0 ? boot_word(19) : boot_long(32);
    // The reserved sectors are a word; a damaged block's byte 15 is not trusted.
    volume.reserved_sectors = parameter_block_sane(volume.total_sectors) ? boot_word(14) : sector_buf[14];
    volume.media_byte = sector_buf[21];
    volume.sectors_per_fat = boot_word(22);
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
    const InferredFormat* found = nullptr;
    for (cur_sector = 2; cur_sector != 0; ++cur_sector) {
        if (!read_sector(cur_sector, compare_buf)) return 0;
        if (std::memcmp(sector_buf, compare_buf, SECTOR_SIZE) == 0) break;
    }
    for (const InferredFormat& f : inferred_formats)
        if (cur_sector != 0 && f.fat2_sector == cur_sector) found = &f;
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
    report->heads = 2;
    report->hidden_sectors = 0;
    return 1;
}

// The description line of the media byte and sectors per track, or nothing.
static void print_description(uint16_t sectors_per_track, const char* oem_bytes)
{
    switch (volume.media_byte) {
    case 0xF0:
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
    case 0xFD:
        con_print("\n5.25 2 sided 9 sector 360 Kb DOS 2.0 Upwards");
        break;
    default:
        break;
    }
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
    take_boot_fields(&report);

    // A boot sector that claims no sectors per cluster or no sectors per FAT cannot be
    // used (clusters would divide by zero, no FAT could be loaded): it is a damaged boot
    // sector, and its format is inferred from the FAT copies like an unknown one.
    bool usable = volume.sectors_per_cluster != 0 && volume.sectors_per_fat != 0;
    if (!media_known(volume.media_byte) || !usable) {
        if (!infer_format(&report)) return 0;
    }
    cur_sector = 0;

    con_print("\n\nFormat by %s", report.oem_name);
    con_print("\nReserved Sectors Including Boot Sector %i ", static_cast<int>(static_cast<int16_t>(volume.reserved_sectors)));
    con_print("\nBytes per Sector %i", static_cast<int>(static_cast<int16_t>(report.bytes_per_sector)));
    con_print("\nSectors per Cluster %d ", static_cast<int>(static_cast<int16_t>(volume.sectors_per_cluster)));
    con_print("\nSpace for %d Root Directory Entries", static_cast<int>(static_cast<int16_t>(volume.root_entries)));
    con_print("\nNo. of copies of File Allocation Table %d", static_cast<int>(static_cast<int16_t>(volume.fat_count)));
    con_print("\nNo of Sectors per File Allocation Table %d",
              static_cast<int>(static_cast<int16_t>(volume.sectors_per_fat)));
    con_print("\nTotal Sectors %lu ", static_cast<unsigned long>(volume.total_sectors));
    con_print("\nTotal Clusters %lu ", static_cast<unsigned long>(total_clusters()));
    con_print("\nSectors per Track %i", static_cast<int>(static_cast<int16_t>(report.sectors_per_track)));
    con_print("\nNo. of Heads %i", static_cast<int>(static_cast<int16_t>(report.heads)));
    con_print("\nNo. of hidden sectors %i", static_cast<int>(static_cast<int16_t>(report.hidden_sectors & 0xFFFF)));
    print_description(report.sectors_per_track, oem_bytes);

    volume.fat_type = fat_type_of(total_clusters());
    if (volume.fat_type == 32) {
        con_print("\nFAT32 volume, not supported yet. Press any key");
        read_whole_key();
        return 0;
    }

    con_print("\nPress any key to continue ");
    cursor_place();
    read_whole_key();
    return 1;
}
