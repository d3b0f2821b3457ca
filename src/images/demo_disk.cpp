// The demonstration diskette: a 1.44 MB FAT12 volume, built cluster by cluster with the image
// builder, whose files each show one selection at work, damaged FAT copies and lengths included.
// The layout is fixed (the same clusters every time), so README.TXT and the tests can name them.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "images/image_build.h"

namespace {

// A small boot program: prints that this is not a system disk, waits for a key and reboots.
// It sits after the extended parameter block (offset 62), where the jump at offset 0 leads.
const uint8_t BOOT_CODE[] = {
    0xFA,              // cli
    0x31, 0xC0,        // xor ax, ax
    0x8E, 0xD8,        // mov ds, ax
    0x8E, 0xD0,        // mov ss, ax
    0xBC, 0x00, 0x7C,  // mov sp, 7C00h
    0xFB,              // sti
    0xBE, 0x60, 0x7C,  // mov si, 7C60h (the message at offset 96)
    0xAC,              // next: lodsb
    0x08, 0xC0,        // or al, al
    0x74, 0x09,        // jz done
    0xB4, 0x0E,        // mov ah, 0Eh
    0xBB, 0x07, 0x00,  // mov bx, 0007h
    0xCD, 0x10,        // int 10h
    0xEB, 0xF2,        // jmp next
    0x31, 0xC0,        // done: xor ax, ax
    0xCD, 0x16,        // int 16h (wait for a key)
    0xCD, 0x19,        // int 19h (restart)
};
const char BOOT_MESSAGE[] = "\r\nKORVALD demonstration diskette: not a system disk.\r\n"
                            "Remove it and press any key to restart.\r\n";

const char VOLUME_LABEL[] = "KORVALDDEMO";

// Text files keep DOS line ends.
std::string dos_text(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') out += '\r';
        out += *p;
    }
    return out;
}

// length bytes of readable text: the line repeated, numbered, so each sector shows its place.
std::string filler_text(const char* line, size_t length)
{
    std::string out;
    for (unsigned n = 1; out.size() < length; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "%04u ", n);
        out += number;
        out += line;
        out += "\r\n";
    }
    out.resize(length);
    return out;
}

// The clusters first, first + 1, ... that length bytes fill (at least one).
std::vector<uint16_t> run_of(uint16_t first, size_t length)
{
    size_t count = length == 0 ? 1 : (length + 511) / 512;
    std::vector<uint16_t> clusters;
    for (size_t k = 0; k < count; ++k) clusters.push_back(static_cast<uint16_t>(first + k));
    return clusters;
}

// A file whose entry says size, whatever its clusters hold; the chain in every FAT copy.
void put_file(DiskImage& image, uint16_t dir_sector, uint16_t slot, const std::string& name11,
              const std::string& data, const std::vector<uint16_t>& clusters, uint32_t size)
{
    DirEntry entry = image_add_file(image, dir_sector, slot, name11, data, clusters);
    entry.size = size;
    image_dir_entry(image, dir_sector, slot, entry);
}

const char README[] =
    "KORVALD DEMONSTRATION DISKETTE\n"
    "==============================\n"
    "\n"
    "A 1.44 MB FAT12 diskette (one 512-byte sector a cluster, data from\n"
    "sector 33) made to show every selection at work. Some of its files\n"
    "are damaged on purpose. Select a file with DISK DIR, then try\n"
    "FILE REPORT, FILE START, FILE END, FILE UNDEL and FILE RECOVER.\n"
    "Writes go to this diskette in memory only, unless it was written to\n"
    "a file with --make-demo and opened from there.\n"
    "\n"
    "Root directory\n"
    "  README.TXT    this text.\n"
    "  LETTER.TXT    a short letter: plain text to view and SEARCH TEXT\n"
    "                for (try the word WALRUS).\n"
    "  RECIPE.TXT    another text file, two sectors long.\n"
    "  DOCS          a sub-directory: GUIDE.TXT and the nested\n"
    "                sub-directory ARCHIVE, which holds OLDNOTES.TXT.\n"
    "  FRAGMENT.TXT  a fragmented file: clusters 24-25, 27-28 and 30-31.\n"
    "                FILE REPORT lists the three runs.\n"
    "  NEWER.TXT     a file in cluster 26, between two fragments.\n"
    "                Cluster 29 is marked bad (FF7h) in both FAT copies.\n"
    "  ?RASED.TXT    a deleted file whose clusters (32-34) are free and\n"
    "                consecutive: FILE UNDEL can bring it back (type E).\n"
    "  ?EUSED.TXT    a deleted file whose first cluster (26) now belongs\n"
    "                to NEWER.TXT: FILE UNDEL refuses it.\n"
    "  FAT2GOOD.TXT  its chain breaks in FAT 1 (the entry of cluster 36\n"
    "                is 0) but is whole in FAT 2. FILE REPORT switches to\n"
    "                FAT 2 and offers to copy FAT 2 over FAT 1.\n"
    "  SHORTLEN.TXT  its directory length (700 bytes) is two clusters or\n"
    "                more short of its chain of four: FILE REPORT offers\n"
    "                to correct the length.\n"
    "  LONGLEN.TXT   its directory length (3000 bytes) is longer than its\n"
    "                chain of two clusters: the file is truncated.\n"
    "  BROKEN.TXT    its chain breaks in both FAT copies after two\n"
    "                clusters (44-45); its data go on in 46-47 and free\n"
    "                sectors (F6h) follow. FILE REPORT offers to find the\n"
    "                end of the file; FILE RECOVER can copy sectors 75-78\n"
    "                into a new file.\n"
    "  EMPTY.TXT     a zero-length file without a start cluster.\n"
    "  SHOPPI~1.TXT  \"Shopping list for the Walrus.txt\": a long file\n"
    "                name. Its three long-name slots end the root's first\n"
    "                sector and go on in the second; DISK DIR shows them\n"
    "                as LFN rows, and the long name above the help.\n"
    "  ?INUTE~1.TXT  \"Minutes of the meeting.txt\": deleted with its long\n"
    "                name, its clusters (57-59) free. FILE UNDEL offers\n"
    "                the first letter M that the slots' checksum gives;\n"
    "                Enter takes it, and the long name comes back too.\n"
    "  RENAMED.TXT   renamed by a program that knows only 8.3 names: the\n"
    "                slot of its old long name \"oyster notes\" is left\n"
    "                before it, an orphan, since its checksum no longer\n"
    "                fits. DISK DIR says so on the slot's row.\n"
    "  (? stands for the deletion mark E5h, which DISK DIR shows as a\n"
    "  blank.)\n"
    "\n"
    "Elsewhere\n"
    "  Clusters 52-54 are a lost chain: linked in the FAT, but no entry\n"
    "  reaches them. DISK REPORT counts them and the bad cluster.\n"
    "  Free sectors hold the format filler F6h.\n"
    "\n"
    "Undelete links the restored chain into FAT 1 and into FAT 2's own\n"
    "entries, so FAT 2 stays the good copy for FAT2GOOD.TXT.\n";

const char LETTER[] =
    "Dear Mr Carpenter,\n"
    "\n"
    "Thank you for the oysters. The walrus asks me to say that he\n"
    "enjoyed the walk along the beach, and that the time has come to\n"
    "talk of many things: of shoes, and ships, and sealing wax, of\n"
    "cabbages and kings.\n"
    "\n"
    "Yours, the Walrus\n";

const char GUIDE[] =
    "GUIDE.TXT lives in the sub-directory DOCS.\n"
    "DISK DIR enters a sub-directory with Enter; the entry '..' leads\n"
    "back to the parent.\n";

const char OLDNOTES[] =
    "OLDNOTES.TXT lives in DOCS\\ARCHIVE, a sub-directory two levels\n"
    "down. FILE REPORT finds it by walking the whole directory tree.\n";

const char SHOPPING[] =
    "Shopping list for the Walrus\n"
    "\n"
    "Oysters, a dozen dozen\n"
    "A loaf of bread\n"
    "Pepper and vinegar\n"
    "Shoes, ships and sealing wax\n"
    "A cabbage for the king\n";

const char RENAMED[] =
    "RENAMED.TXT was once called \"oyster notes\". A program that knows\n"
    "only 8.3 names renamed it and left the old long name's slot behind.\n";

const char NEWER[] =
    "NEWER.TXT was written after REUSED.TXT was deleted, into the\n"
    "first free cluster, which had been REUSED.TXT's first cluster.\n";

// Gives the entries of a directory sector dates and times of an old diskette: day by day
// from 12 June 1995, a few minutes apart, so that the listing's columns show something.
void stamp_entries(DiskImage& image, uint16_t dir_sector, uint16_t first_day)
{
    for (uint16_t slot = 0; slot < 16; ++slot) {
        uint8_t* e = image_sector(image, dir_sector) + 32u * slot;
        if (e[0] == 0) break;
        if (e[11] == 0x0F) continue;  // a long-name slot: those bytes are characters
        uint16_t day = static_cast<uint16_t>(first_day + slot);
        uint16_t date = static_cast<uint16_t>((1995 - 1980) << 9 | (6 + day / 28) << 5 | (1 + day % 28));
        uint16_t minutes = static_cast<uint16_t>(9 * 60 + slot * 13);
        uint16_t time = static_cast<uint16_t>((minutes / 60) << 11 | (minutes % 60) << 5);
        e[22] = static_cast<uint8_t>(time);
        e[23] = static_cast<uint8_t>(time >> 8);
        e[24] = static_cast<uint8_t>(date);
        e[25] = static_cast<uint8_t>(date >> 8);
    }
}

}  // namespace

DiskImage demo_disk_image()
{
    DiskImage image = image_format(FORMAT_1440K);

    // Boot sector: the label, the boot program and its message.
    image_put(image, 0, 43, VOLUME_LABEL, 11);
    image_put(image, 0, 62, BOOT_CODE, sizeof BOOT_CODE);
    image_put(image, 0, 96, BOOT_MESSAGE, sizeof BOOT_MESSAGE);

    const uint16_t root = image_root_sector(image);
    uint16_t slot = 0;
    DirEntry label;
    label.name11 = VOLUME_LABEL;
    label.attributes = 0x08;
    image_root_entry(image, slot++, label);

    // Plain files: README.TXT from cluster 2, then LETTER.TXT and RECIPE.TXT.
    std::string readme = dos_text(README);
    std::vector<uint16_t> readme_run = run_of(2, readme.size());  // clusters 2-7
    image_add_file(image, root, slot++, "README  TXT", readme, readme_run);
    image_add_file(image, root, slot++, "LETTER  TXT", dos_text(LETTER), run_of(12, 1));
    std::string recipe = filler_text("Stir the porridge slowly and add a pinch of salt.", 900);
    image_add_file(image, root, slot++, "RECIPE  TXT", recipe, run_of(13, recipe.size()));  // 13-14

    // DOCS (cluster 16) holds GUIDE.TXT (17) and ARCHIVE (18), which holds OLDNOTES.TXT (19).
    uint16_t docs = image_add_directory(image, root, slot++, "DOCS       ", {16}, 0);
    image_add_file(image, docs, 2, "GUIDE   TXT", dos_text(GUIDE), {17});
    uint16_t archive = image_add_directory(image, docs, 3, "ARCHIVE    ", {18}, 16);
    image_add_file(image, archive, 2, "OLDNOTESTXT", dos_text(OLDNOTES), {19});

    // FRAGMENT.TXT in three runs around NEWER.TXT (26) and the bad cluster (29).
    std::string fragment = filler_text("This line belongs to FRAGMENT.TXT.", 6 * 512 - 200);
    image_add_file(image, root, slot++, "FRAGMENTTXT", fragment, {24, 25, 27, 28, 30, 31});
    image_add_file(image, root, slot++, "NEWER   TXT", dos_text(NEWER), {26});
    image_set_fat(image, 29, 0xFF7);

    // ERASED.TXT: deleted, its clusters 32-34 free and still holding its data.
    std::string erased = filler_text("ERASED.TXT can be undeleted: its clusters are free.", 1200);
    image_write_clusters(image, run_of(32, erased.size()), erased.data(), erased.size());
    DirEntry deleted;
    deleted.name11 = "\xE5RASED  TXT";
    deleted.start_cluster = 32;
    deleted.size = static_cast<uint32_t>(erased.size());
    image_root_entry(image, slot++, deleted);

    // REUSED.TXT: deleted; its first cluster, 26, was taken by NEWER.TXT.
    deleted.name11 = "\xE5" "EUSED  TXT";
    deleted.start_cluster = 26;
    deleted.size = 900;
    image_root_entry(image, slot++, deleted);

    // FAT2GOOD.TXT: clusters 35-37; FAT 1 loses the link from 36 to 37.
    std::string fat2good = filler_text("FAT 2 still knows every cluster of FAT2GOOD.TXT.", 1300);
    image_add_file(image, root, slot++, "FAT2GOODTXT", fat2good, run_of(35, fat2good.size()));
    image_set_fat(image, 36, 0, 1);

    // SHORTLEN.TXT: four clusters (38-41) of data, a length of 700.
    std::string shortlen = filler_text("SHORTLEN.TXT holds more than its length says.", 4 * 512);
    put_file(image, root, slot++, "SHORTLENTXT", shortlen, run_of(38, shortlen.size()), 700);

    // LONGLEN.TXT: two clusters (42-43), a length of 3000.
    std::string longlen = filler_text("LONGLEN.TXT lost the end of its chain.", 1000);
    put_file(image, root, slot++, "LONGLEN TXT", longlen, run_of(42, longlen.size()), 3000);

    // BROKEN.TXT: data in 44-47, the chain 44 -> 45 -> free in both FAT copies; 46-51 free.
    std::string broken = filler_text("BROKEN.TXT ends where the F6h filler begins.", 1800);
    image_write_clusters(image, run_of(44, broken.size()), broken.data(), broken.size());
    image_set_fat(image, 44, 45);
    DirEntry broken_entry;
    broken_entry.name11 = "BROKEN  TXT";
    broken_entry.start_cluster = 44;
    broken_entry.size = static_cast<uint32_t>(broken.size());
    image_root_entry(image, slot++, broken_entry);

    // EMPTY.TXT: no data, no start cluster.
    DirEntry empty;
    empty.name11 = "EMPTY   TXT";
    image_root_entry(image, slot++, empty);

    // SHOPPI~1.TXT (clusters 55-56) under a long name whose three slots, root slots 14-16,
    // run across the end of the root's first sector; the entry is slot 17.
    const std::string shopping = dos_text(SHOPPING);
    slot = static_cast<uint16_t>(slot + image_long_name(image, root, slot, u"Shopping list for the Walrus.txt",
                                                        "SHOPPI~1TXT"));
    image_add_file(image, static_cast<uint16_t>(root + slot / 16), slot % 16, "SHOPPI~1TXT",
                   filler_text("Oysters, bread, pepper and vinegar for the Walrus.", 700) + shopping,
                   run_of(55, 700 + shopping.size()));
    ++slot;

    // MINUTE~1.TXT: deleted with its two long-name slots (root slots 18-20); its clusters,
    // 57-59, are free and still hold its data.
    std::string minutes = filler_text("Minutes of the meeting on the beach: the oysters agreed.", 1400);
    image_write_clusters(image, run_of(57, minutes.size()), minutes.data(), minutes.size());
    uint16_t minutes_slots = image_long_name(image, root, slot, u"Minutes of the meeting.txt", "MINUTE~1TXT");
    for (uint16_t k = 0; k < minutes_slots; ++k)
        image_sector(image, root + (slot + k) / 16u)[32 * ((slot + k) % 16)] = 0xE5;
    slot = static_cast<uint16_t>(slot + minutes_slots);
    deleted.name11 = "\xE5INUTE~1TXT";
    deleted.start_cluster = 57;
    deleted.size = static_cast<uint32_t>(minutes.size());
    image_root_entry(image, slot++, deleted);

    // RENAMED.TXT (cluster 60), with the slot of its old long name before it: an orphan,
    // whose checksum is that of the old short name.
    slot = static_cast<uint16_t>(slot + image_long_name(image, root, slot, u"oyster notes", "OYSTER~1   "));
    image_add_file(image, static_cast<uint16_t>(root + slot / 16), slot % 16, "RENAMED TXT", dos_text(RENAMED),
                   run_of(60, 1));
    ++slot;

    // A lost chain of three clusters, 52-54: allocated, reached by no entry.
    std::string lost = filler_text("Nobody points at this chain any more.", 3 * 512);
    image_write_clusters(image, run_of(52, lost.size()), lost.data(), lost.size());
    image_chain(image, run_of(52, lost.size()));

    stamp_entries(image, root, 11);
    stamp_entries(image, static_cast<uint16_t>(root + 1), 27);
    stamp_entries(image, docs, 0);
    stamp_entries(image, archive, 2);
    return image;
}
