// The corpus of damaged images. Each function makes a 1.44 MB diskette with a few files in
// the root and one sub-directory, then applies exactly the damage its name says.
#include "robustness/corpus.h"

#include <cstdio>
#include <cstring>

namespace {

// Root slots 0-5: a label, three files, a sub-directory holding one file, a deleted file.
// Clusters: README 2-3, NOTES 4, DATA 5-8, SUB 9 (with INNER.TXT at 10), deleted 11-12.
DiskImage ordinary()
{
    DiskImage img = image_format(FORMAT_1440K);
    uint16_t root = image_root_sector(img);
    DirEntry label;
    label.name11 = "DAMAGED    ";
    label.attributes = 0x08;
    image_root_entry(img, 0, label);
    // Data lengths must fit the cluster lists at 512 bytes a cluster: 700 bytes take two, and
    // DATA's 2000 take four (2048).
    image_add_file(img, root, 1, "README  TXT", std::string(700, 'r'), {2, 3});
    image_add_file(img, root, 2, "NOTES   TXT", "boot notes: the Boot sector", {4});
    image_add_file(img, root, 3, "DATA    BIN", std::string(2000, '\x55'), {5, 6, 7, 8});
    uint16_t sub = image_add_directory(img, root, 4, "SUB        ", {9}, 0);
    // Slots 0 and 1 of a sub-directory are its dot entries, so its first file goes in slot 2.
    image_add_file(img, sub, 2, "INNER   TXT", "inside the sub-directory", {10});
    DirEntry gone;
    gone.name11 = "\xE5" "ONE    TXT";
    gone.start_cluster = 11;
    gone.size = 1000;
    // Slot 5 is the last one filled here. Cases below add their own root entries from slot 6, so
    // another entry here would be overwritten by theirs.
    image_root_entry(img, 5, gone);
    // A deleted entry keeps its start and size, so its 1000 bytes are put in clusters 11 and 12
    // (512 + 488) for a recovery to find.
    image_write_clusters(img, {11, 12}, std::string(1000, 'g').data(), 1000);
    return img;
}

uint16_t root_slot_sector(const DiskImage& img) { return image_root_sector(img); }

DiskImage chain_loops_on_itself()
{
    DiskImage img = ordinary();
    // Cluster 5 becomes its own successor: DATA's chain never gets to 6 or to an end mark.
    image_set_fat(img, 5, 5);
    return img;
}

DiskImage chain_loops_through_two_clusters()
{
    DiskImage img = ordinary();
    // 5 leads to 6 and 6 back to 5, so comparing a cluster with the one just before it does not
    // catch this loop.
    image_set_fat(img, 5, 6);
    image_set_fat(img, 6, 5);
    return img;
}

DiskImage two_files_cross_linked()
{
    DiskImage img = ordinary();
    // A second file whose chain joins DATA's at cluster 6.
    image_add_file(img, root_slot_sector(img), 6, "CROSS   BIN", std::string(1024, 'x'), {20, 6});
    // CROSS was added with clusters 20 and 6 alone. Chaining again runs it on through 7 and 8, so
    // DATA keeps its tail and the two files share 6 to 8. CROSS's 1024 bytes need two clusters,
    // but its chain now has four.
    image_chain(img, {20, 6, 7, 8});
    return img;
}

DiskImage subdir_entry_points_at_itself()
{
    DiskImage img = ordinary();
    DirEntry loop;
    loop.name11 = "LOOP       ";
    loop.attributes = 0x10;
    loop.start_cluster = 9;  // SUB's own cluster
    image_dir_entry(img, image_cluster_sector(img, 9), 3, loop);
    return img;
}

DiskImage subdir_entry_points_at_parent()
{
    DiskImage img = ordinary();
    uint16_t nested = image_add_directory(img, image_cluster_sector(img, 9), 4, "NESTED     ", {13}, 9);
    DirEntry back;
    back.name11 = "BACK       ";
    back.attributes = 0x10;
    back.start_cluster = 9;  // the parent, SUB
    image_dir_entry(img, nested, 2, back);
    return img;
}

DiskImage dot_entries_point_elsewhere()
{
    DiskImage img = ordinary();
    uint16_t sub = image_cluster_sector(img, 9);
    DirEntry dot;
    dot.name11 = ".          ";
    dot.attributes = 0x10;
    // Cluster 4 holds the text of NOTES, so following this entry reads file data as a directory.
    // The 3000 given to the other one below is past the diskette's last cluster, 2848.
    dot.start_cluster = 4;
    image_dir_entry(img, sub, 0, dot);
    DirEntry dotdot = dot;
    dotdot.name11 = "..         ";
    dotdot.start_cluster = 3000;
    image_dir_entry(img, sub, 1, dotdot);
    return img;
}

// Files whose start clusters are the given values; slots from 6 on.
DiskImage with_start_clusters(std::initializer_list<uint16_t> starts)
{
    DiskImage img = ordinary();
    uint16_t slot = 6;
    for (uint16_t start : starts) {
        DirEntry e;
        char name[12];
        // Four hex digits hold any 16-bit start, so the name is always 11 characters and fills the
        // buffer with its end zero: 0xFF0 gives "ST0FF0  BIN".
        std::snprintf(name, sizeof name, "ST%04X  BIN", start);
        e.name11 = name;
        e.start_cluster = start;
        // Three clusters' worth, so a reader going by the size has to look beyond the bad start.
        e.size = 1536;
        image_root_entry(img, slot++, e);
    }
    return img;
}

DiskImage start_cluster_1() { return with_start_clusters({1}); }
DiskImage start_clusters_reserved() { return with_start_clusters({0xFF0, 0xFF1, 0xFF2, 0xFF3, 0xFF4, 0xFF5, 0xFF6}); }
DiskImage start_cluster_bad() { return with_start_clusters({0xFF7}); }
// Clusters run from 2 to 2848, so 2849 is the first one outside. 0xFEF is the highest ordinary
// FAT12 cluster number, and 0xFFFF does not fit in 12 bits at all.
DiskImage start_clusters_beyond_volume() { return with_start_clusters({2849, 3000, 0xFEF, 0xFFFF}); }

DiskImage next_cluster_beyond_fat_table()
{
    // One sector per FAT holds 341 entries; the chain points far past them.
    ImageFormat f = FORMAT_1440K;
    f.sectors_per_fat = 1;
    f.total_sectors = 400;
    DiskImage img = image_format(f);
    uint16_t root = image_root_sector(img);
    image_add_file(img, root, 0, "FAR     BIN", std::string(1500, 'f'), {2, 3, 4});
    // Set after the file is added, in place of the link from 3 to 4. A FAT12 entry takes a byte
    // and a half, so entry 0xF00 (3840) would lie at byte 5760 of a 512-byte table.
    image_set_fat(img, 3, 0xF00);
    // Entry 340 is the last whole one in the sector, at bytes 510 and 511. No file's chain reaches
    // it; it is there for code that goes through the table itself.
    image_set_fat(img, 340, 0xEEE);
    return img;
}

DiskImage with_boot_word(uint16_t offset, uint16_t value, bool byte)
{
    DiskImage img = ordinary();
    // The width matters: a word of 0 written at offset 13 would also clear byte 14, the low half
    // of the reserved sector count. A byte value must be 255 or less, or the cast cuts it.
    if (byte)
        image_boot_byte(img, offset, static_cast<uint8_t>(value));
    else
        image_boot_word(img, offset, value);
    return img;
}

DiskImage boot_sectors_per_cluster_0() { return with_boot_word(13, 0, true); }
DiskImage boot_fat_count_0() { return with_boot_word(16, 0, true); }
DiskImage boot_sectors_per_fat_0() { return with_boot_word(22, 0, false); }
DiskImage boot_root_entries_0() { return with_boot_word(17, 0, false); }
DiskImage boot_total_sectors_0() { return with_boot_word(19, 0, false); }
DiskImage boot_reserved_sectors_255() { return with_boot_word(14, 255, true); }
// A FAT that fits one block but not the image: its read runs past the end of the image.
DiskImage boot_sectors_per_fat_too_large_for_image()
{
    DiskImage img = with_boot_word(22, 127, false);
    // The image and its sector count are both cut to 100, so they agree with each other and only
    // the FAT, 127 sectors long, is too big.
    img.bytes.resize(100 * 512);
    image_boot_word(img, 19, 100);
    return img;
}
DiskImage boot_sectors_per_fat_beyond_one_block() { return with_boot_word(22, 200, false); }
// The boot sector alone, claiming 1,087,206,628 sectors of one cluster each (FAT32 by the
// count) with one FAT of one sector, sector 0 itself: whatever counts, maps or follows the
// clusters goes no further than the 128 entries that sector holds.
DiskImage boot_claims_a_billion_fat32_clusters()
{
    DiskImage img = ordinary();
    img.bytes.resize(512);
    image_boot_byte(img, 14, 0);  // no reserved sectors
    image_boot_byte(img, 15, 0);
    image_boot_byte(img, 16, 1);  // one FAT
    image_boot_word(img, 19, 0);  // the 32-bit count instead
    image_boot_word(img, 22, 1);
    // The low word comes first: 0x40CD * 65,536 + 0x74E4 = 1,087,206,628.
    image_boot_word(img, 32, 0x74E4);
    image_boot_word(img, 34, 0x40CD);
    return img;
}

DiskImage image_shorter_than_boot_sector_says()
{
    DiskImage img = ordinary();
    // Data starts at sector 33, so the 40 sectors left end with cluster 8. The root and its three
    // files are whole; SUB at cluster 9 is the first thing missing.
    img.bytes.resize(40 * 512);
    return img;
}

DiskImage image_of_0_bytes()
{
    DiskImage img;
    return img;
}

DiskImage image_of_511_bytes()
{
    DiskImage img = ordinary();
    img.bytes.resize(511);
    return img;
}

DiskImage fat16_media_on_diskette()
{
    DiskImage img = ordinary();
    image_boot_byte(img, 21, 0xF8);
    return img;
}

DiskImage deleted_entries_near_4_gib()
{
    DiskImage img = ordinary();
    // Sizes that upset 32-bit sums: 0xFFFFFFFF + 511, rounding up to clusters, wraps to 510 and
    // gives none. 0xFFFFFE00 is the largest exact multiple of 512, and 0x80000000 is negative if
    // taken as signed.
    const uint32_t sizes[] = {0xFFFFFFFFu, 0xFFFFFE00u, 0xFFFF0001u, 0x80000000u};
    uint16_t slot = 6;
    for (uint32_t size : sizes) {
        DirEntry e;
        e.name11 = "\xE5" "IG     BIN";
        // Slots 6 to 9 give G to J, so the four names differ after the deleted mark.
        e.name11[1] = static_cast<char>('A' + slot);
        e.start_cluster = 30;
        e.size = size;
        image_root_entry(img, slot++, e);
    }
    return img;
}

DiskImage names_with_control_bytes()
{
    DiskImage img = ordinary();
    // Each name is exactly 11 bytes. Some literals are split because a hex escape takes in every
    // hex digit after it: the D of "DE" or the B of "BIN" would become part of the number.
    const char* names[] = {"A\x01\x07\x08\x09\x0A\x0DZTXT", "B\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
                           "C\xE5\xE5" "DE   \xE5X\x1B", "\x05" "KANJI  TXT", "D\x00\x00\x00\x00\x00\x00\x00" "BIN"};
    uint16_t slot = 6;
    for (const char* n : names) {
        DirEntry e;
        // The length is given because the last name holds zero bytes; a plain assignment would
        // stop after its D.
        e.name11.assign(n, 11);
        e.start_cluster = 4;
        e.size = 27;
        e.attributes = slot == 7 ? 0xFF : 0x20;
        image_root_entry(img, slot++, e);
    }
    return img;
}

DiskImage directory_sectors_all_ff()
{
    DiskImage img = ordinary();
    image_fill(img, image_root_sector(img), 0xFF);
    image_fill(img, image_cluster_sector(img, 9), 0xFF);
    // SUB's entry is gone with the first root sector; put one in the second root sector.
    DirEntry sub;
    sub.name11 = "SUB2       ";
    sub.attributes = 0x10;
    sub.start_cluster = 9;
    // A sector holds 16 entries of 32 bytes, so slot 16 is the first of the second sector. A
    // reader gets there because FF is neither the end mark 00 nor the deleted mark E5.
    image_root_entry(img, 16, sub);
    return img;
}

DiskImage root_never_ends_in_00()
{
    DiskImage img = ordinary();
    // Slots 0 to 5 are already in use, so filling the rest leaves no end mark, and a reader must
    // stop at the root's entry count.
    for (uint16_t slot = 6; slot < img.root_entries; ++slot) {
        DirEntry e;
        char name[12];
        std::snprintf(name, sizeof name, "F%06u TXT", slot);
        e.name11 = name;
        // Odd slots all share NOTES' cluster and its 27 bytes; even slots are empty files, which
        // have start 0 and size 0.
        e.start_cluster = static_cast<uint16_t>(slot % 2 ? 4 : 0);
        e.size = slot % 2 ? 27 : 0;
        image_root_entry(img, slot, e);
    }
    return img;
}

DiskImage demonstration_diskette() { return demo_disk_image(); }

}  // namespace

const std::vector<CorpusCase>& corpus_cases()
{
    // Built at the first call, so it is ready even for a caller that runs before main. The names
    // become test names: they must be unique and hold only letters, digits and underscores.
    static const std::vector<CorpusCase> cases = {
        {"demonstration_diskette", demonstration_diskette, false},
        {"ordinary", ordinary, false},
        {"chain_loops_on_itself", chain_loops_on_itself, false},
        {"chain_loops_through_two_clusters", chain_loops_through_two_clusters, false},
        {"two_files_cross_linked", two_files_cross_linked, false},
        {"subdir_entry_points_at_itself", subdir_entry_points_at_itself, false},
        {"subdir_entry_points_at_parent", subdir_entry_points_at_parent, false},
        {"dot_entries_point_elsewhere", dot_entries_point_elsewhere, false},
        {"start_cluster_1", start_cluster_1, false},
        {"start_clusters_reserved", start_clusters_reserved, false},
        {"start_cluster_bad", start_cluster_bad, false},
        {"start_clusters_beyond_volume", start_clusters_beyond_volume, false},
        {"next_cluster_beyond_fat_table", next_cluster_beyond_fat_table, false},
        {"boot_sectors_per_cluster_0", boot_sectors_per_cluster_0, false},
        {"boot_fat_count_0", boot_fat_count_0, false},
        {"boot_sectors_per_fat_0", boot_sectors_per_fat_0, false},
        {"boot_root_entries_0", boot_root_entries_0, false},
        {"boot_total_sectors_0", boot_total_sectors_0, false},
        {"boot_reserved_sectors_255", boot_reserved_sectors_255, false},
        {"boot_sectors_per_fat_too_large_for_image", boot_sectors_per_fat_too_large_for_image, false},
        {"boot_sectors_per_fat_beyond_one_block", boot_sectors_per_fat_beyond_one_block, true},
        {"boot_claims_a_billion_fat32_clusters", boot_claims_a_billion_fat32_clusters, true},
        {"image_shorter_than_boot_sector_says", image_shorter_than_boot_sector_says, false},
        {"image_of_0_bytes", image_of_0_bytes, false},
        {"image_of_511_bytes", image_of_511_bytes, false},
        {"fat16_media_on_diskette", fat16_media_on_diskette, false},
        {"deleted_entries_near_4_gib", deleted_entries_near_4_gib, false},
        {"names_with_control_bytes", names_with_control_bytes, false},
        {"directory_sectors_all_ff", directory_sectors_all_ff, false},
        {"root_never_ends_in_00", root_never_ends_in_00, false},
    };
    return cases;
}
