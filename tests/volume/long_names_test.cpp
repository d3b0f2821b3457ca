// Long-name decoding as pure functions: the short-name checksum, pairing of slots with their
// entries, orphans, deleted names and their first letter, over slots mtools wrote and fixed ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "volume/long_names.h"
#include "support/machine.h"
#include "support/search_tools.h"

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t* name11(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// The first five slots of a root directory written by mcopy: "a long file name.txt" (two
// slots, then ALONGF~1.TXT) and "café menü.txt" (one slot, then CAFÉME~1.TXT, É as 90h).
const char* const MCOPY_ROOT[] = {
    "4261006d0065002e0074000f0002780074000000ffffffffffff0000ffffffff",
    "01610020006c006f006e000f000267002000660069006c006500000020006e00",
    "414c4f4e47467e31545854200000bc35965d965d0000bc35965d020003000000",
    "41630061006600e90020000f00b56d0065006e00fc002e007400000078007400",
    "434146904d457e31545854200000bc35965d965d0000bc35965d030002000000",
};

Bytes mcopy_root_sector()
{
    Bytes sector(512, 0);
    size_t at = 0;
    for (const char* line : MCOPY_ROOT)
        for (size_t i = 0; i < 64; i += 2)
            sector[at++] = static_cast<uint8_t>(std::stoul(std::string(line + i, 2), nullptr, 16));
    return sector;
}

LongNameSector decode(const Bytes& sector, const Bytes* previous = nullptr)
{
    LongNameSector out;
    lfn_decode_sector(sector.data(), previous ? previous->data() : nullptr, &out);
    return out;
}

std::string characters_of(const LongNameSlot& s)
{
    return std::string(reinterpret_cast<const char*>(s.characters), 13);
}

// A slot of a two-sector window (0-15 the previous sector, 16-31 this one).
uint8_t* window_slot(Bytes& previous, Bytes& sector, int at)
{
    return at < 16 ? previous.data() + 32 * at : sector.data() + 32 * (at - 16);
}

void put_entry(uint8_t* slot, const char* short11)
{
    std::memset(slot, 0, 32);
    std::memcpy(slot, short11, 11);
    slot[11] = 0x20;
}

// A long-name slot: first byte, checksum, and 13 characters.
void put_slot(uint8_t* slot, uint8_t first_byte, uint8_t checksum, const uint16_t units[13])
{
    static const int offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::memset(slot, 0, 32);
    slot[0] = first_byte;
    slot[11] = 0x0F;
    slot[13] = checksum;
    for (int k = 0; k < 13; ++k) {
        slot[offsets[k]] = static_cast<uint8_t>(units[k]);
        slot[offsets[k] + 1] = static_cast<uint8_t>(units[k] >> 8);
    }
}

// The slots of a long name as a writer lays them out (the name, one 0000h when there is room,
// FFFFh after it), ending just before the entry at window slot entry_at, and the entry.
// Returns the number of slots.
int put_long_name(Bytes& previous, Bytes& sector, int entry_at, const std::u16string& name, const char* short11)
{
    int count = static_cast<int>((name.size() + 12) / 13);
    uint8_t sum = lfn_checksum(name11(short11));
    for (int i = 0; i < count; ++i) {
        uint16_t units[13];
        for (int k = 0; k < 13; ++k) {
            size_t at = static_cast<size_t>(13 * i + k);
            units[k] = at < name.size() ? name[at] : at == name.size() ? 0x0000 : 0xFFFF;
        }
        uint8_t first = static_cast<uint8_t>((i + 1) | (i + 1 == count ? 0x40 : 0));
        put_slot(window_slot(previous, sector, entry_at - 1 - i), first, sum, units);
    }
    put_entry(window_slot(previous, sector, entry_at), short11);
    return count;
}

// a, b, c ... z, a, b ... for length characters.
std::string letters(size_t length)
{
    std::string s;
    for (size_t i = 0; i < length; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}
std::u16string to_u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

TEST(LongNameChecksum, MatchesWhatMcopyWroteForItsShortNames)
{
    struct Case {
        const char* short11;
        uint8_t checksum;
    } cases[] = {{"ALONGF~1TXT", 0x02}, {"CAF\x90ME~1TXT", 0xB5}, {"ANAMEO~1TXT", 0xF1},
                 {"EURURO~1TXT", 0x3A}};
    for (const Case& c : cases) EXPECT_EQ(lfn_checksum(name11(c.short11)), c.checksum) << c.short11;
}

TEST(LongNamePairing, McopySlotsPairWithTheirEntriesAndShowTheirCharacters)
{
    LongNameSector d = decode(mcopy_root_sector());
    const uint8_t kinds[16] = {SLOT_LONG_NAME, SLOT_LONG_NAME, SLOT_ENTRY, SLOT_LONG_NAME, SLOT_ENTRY,
                               SLOT_FREE, SLOT_FREE, SLOT_FREE, SLOT_FREE, SLOT_FREE, SLOT_FREE,
                               SLOT_FREE, SLOT_FREE, SLOT_FREE, SLOT_FREE, SLOT_FREE};
    for (int s = 0; s < 16; ++s) EXPECT_EQ(d.slots[s].kind, kinds[s]) << "slot " << s;

    // The farthest slot first: sequence 2, flagged last, the name's end then blanks.
    EXPECT_EQ(d.slots[0].sequence, 2);
    EXPECT_TRUE(d.slots[0].last);
    EXPECT_EQ(d.slots[0].entry_slot, 2);
    EXPECT_EQ(characters_of(d.slots[0]), "ame.txt      ");
    EXPECT_EQ(d.slots[0].character_count, 7);
    EXPECT_EQ(d.slots[1].sequence, 1);
    EXPECT_FALSE(d.slots[1].last);
    EXPECT_EQ(characters_of(d.slots[1]), "a long file n");
    EXPECT_EQ(d.slots[1].character_count, 13);
    EXPECT_EQ(characters_of(d.slots[3]), "caf\x82 men\x81.txt");
    EXPECT_EQ(d.slots[3].entry_slot, 4);

    const LongName& a = d.names[2];
    EXPECT_EQ(a.slot_count, 2);
    EXPECT_EQ(a.first_sector, LFN_THIS_SECTOR);
    EXPECT_EQ(a.first_slot, 0);
    EXPECT_EQ(a.length, 20);
    EXPECT_STREQ(a.cp437, "a long file name.txt");
    EXPECT_STREQ(a.utf8, "a long file name.txt");
    EXPECT_EQ(a.first_letter, 0);
    const LongName& cafe = d.names[4];
    EXPECT_EQ(cafe.slot_count, 1);
    EXPECT_EQ(cafe.first_slot, 3);
    EXPECT_STREQ(cafe.cp437, "caf\x82 men\x81.txt");
    EXPECT_STREQ(cafe.utf8, "café menü.txt");
    for (int s : {0, 1, 3}) EXPECT_EQ(d.names[s].slot_count, 0) << "a slot has no name of its own";
}

TEST(LongNamePairing, SlotsThatDoNotPairAreOrphansAndTheEntryKeepsOnlyItsShortName)
{
    struct Case {
        const char* what;
        int slot;        // slot changed (-1: none)
        int offset;      // byte changed in it
        uint8_t value;
        uint8_t reason0, reason1;  // reasons of slots 0 (sequence 2) and 1 (sequence 1)
    } cases[] = {
        {"checksum of the nearest slot", 1, 13, 0x03, ORPHAN_SEQUENCE, ORPHAN_CHECKSUM},
        {"checksum of the farthest slot", 0, 13, 0x03, ORPHAN_CHECKSUM, ORPHAN_SEQUENCE},
        {"short name changed under its slots", 2, 1, 'X', ORPHAN_CHECKSUM, ORPHAN_CHECKSUM},
        {"40h flag missing", 0, 0, 0x02, ORPHAN_SEQUENCE, ORPHAN_SEQUENCE},
        {"sequence out of order", 0, 0, 0x43, ORPHAN_SEQUENCE, ORPHAN_SEQUENCE},
        {"sequence 21", 0, 0, 0x55, ORPHAN_SEQUENCE, ORPHAN_SEQUENCE},
        {"sequence 0", 0, 0, 0x40, ORPHAN_SEQUENCE, ORPHAN_SEQUENCE},
        {"sequence byte with bit 80h", 1, 0, 0x81, ORPHAN_SEQUENCE, ORPHAN_SEQUENCE},
        {"nearest slot deleted under a live entry", 1, 0, 0xE5, ORPHAN_SEQUENCE, ORPHAN_SEQUENCE},
        {"entry gone (free slot)", 2, 0, 0x00, ORPHAN_NO_ENTRY, ORPHAN_NO_ENTRY},
    };
    for (const Case& c : cases) {
        Bytes sector = mcopy_root_sector();
        sector[32 * c.slot + c.offset] = c.value;
        LongNameSector d = decode(sector);
        EXPECT_EQ(d.slots[0].kind, SLOT_ORPHAN) << c.what;
        EXPECT_EQ(d.slots[1].kind, SLOT_ORPHAN) << c.what;
        EXPECT_EQ(d.slots[0].orphan_reason, c.reason0) << c.what;
        EXPECT_EQ(d.slots[1].orphan_reason, c.reason1) << c.what;
        EXPECT_EQ(d.names[2].slot_count, 0) << c.what;
        EXPECT_STREQ(d.names[2].utf8, "") << c.what;
        EXPECT_STREQ(d.names[4].utf8, "café menü.txt") << c.what << ": the next name still pairs";
        // An orphan still shows its characters, so the user can see what it held.
        EXPECT_EQ(characters_of(d.slots[1]), "a long file n") << c.what;
    }
}

TEST(LongNamePairing, FortyHexOnTheNearerSlotEndsTheChainThereAndOrphansTheFartherOne)
{
    Bytes sector = mcopy_root_sector();
    sector[32] = 0x41;
    LongNameSector d = decode(sector);
    EXPECT_EQ(d.slots[1].kind, SLOT_LONG_NAME);
    EXPECT_EQ(d.slots[0].kind, SLOT_ORPHAN);
    EXPECT_EQ(d.slots[0].orphan_reason, ORPHAN_SEQUENCE);
    EXPECT_STREQ(d.names[2].utf8, "a long file n");
}

TEST(LongNamePairing, SlotsBeforeTheirEntryInThePreviousSectorPairOnlyWhenThatSectorIsGiven)
{
    // 13 UCS-2 characters and more: two slots, at the end of the previous sector (14, 15) and
    // the first of this one, the entry in slot 1 of this sector.
    Bytes previous(512, 0), sector(512, 0);
    ASSERT_EQ(put_long_name(previous, sector, 17, u"straddling two sectors.txt", "STRADD~1TXT"), 2);

    LongNameSector d = decode(sector, &previous);
    EXPECT_STREQ(d.names[1].utf8, "straddling two sectors.txt");
    EXPECT_EQ(d.names[1].first_sector, LFN_PREVIOUS_SECTOR);
    EXPECT_EQ(d.names[1].first_slot, 15);
    EXPECT_EQ(d.slots[0].kind, SLOT_LONG_NAME);
    EXPECT_EQ(d.slots[0].sequence, 1);
    EXPECT_EQ(d.previous_slots[15].kind, SLOT_LONG_NAME);
    EXPECT_EQ(d.previous_slots[15].sequence, 2);
    EXPECT_TRUE(d.previous_slots[15].last);
    EXPECT_EQ(d.previous_slots[15].entry_slot, 1);
    EXPECT_EQ(d.previous_slots[14].kind, SLOT_NOT_DESCRIBED);

    // Without the previous sector the chain cannot be seen whole: no name, never a part of one.
    Bytes alone = sector;
    LongNameSector cut = decode(alone);
    EXPECT_EQ(cut.names[1].slot_count, 0);
    EXPECT_EQ(cut.slots[0].kind, SLOT_ORPHAN);
    EXPECT_EQ(cut.slots[0].orphan_reason, ORPHAN_SEQUENCE);

    // The previous sector seen on its own: its last slot waits for an entry it does not hold.
    LongNameSector before = decode(previous);
    EXPECT_EQ(before.slots[15].kind, SLOT_ORPHAN);
    EXPECT_EQ(before.slots[15].orphan_reason, ORPHAN_NO_ENTRY);

    // This sector beginning free: the previous sector's slots lead to nothing here.
    Bytes free_start = sector;
    std::memset(free_start.data(), 0, 32);
    LongNameSector none = decode(free_start, &previous);
    EXPECT_EQ(none.previous_slots[15].kind, SLOT_NOT_DESCRIBED);
    EXPECT_EQ(none.slots[0].kind, SLOT_FREE);
}

TEST(LongNamePairing, TwentySlotsHoldAtMost255Characters)
{
    struct Case {
        size_t length;
        bool pairs;
    } cases[] = {{255, true}, {256, false}, {260, false}};
    for (const Case& c : cases) {
        // Entry at slot 4: its 20 slots fill the previous sector and slots 0-3 of this one.
        Bytes previous(512, 0), sector(512, 0);
        ASSERT_EQ(put_long_name(previous, sector, 20, to_u16(letters(c.length)), "AAAAAA~1TXT"), 20);
        LongNameSector d = decode(sector, &previous);
        EXPECT_EQ(d.names[4].slot_count, c.pairs ? 20 : 0) << c.length;
        EXPECT_EQ(d.names[4].length, c.pairs ? c.length : 0) << c.length;
        EXPECT_EQ(d.slots[0].kind, c.pairs ? SLOT_LONG_NAME : SLOT_ORPHAN) << c.length;
        EXPECT_EQ(d.previous_slots[0].kind, c.pairs ? SLOT_LONG_NAME : SLOT_ORPHAN) << c.length;
        EXPECT_EQ(d.previous_slots[0].orphan_reason, c.pairs ? ORPHAN_NONE : ORPHAN_LENGTH) << c.length;
        if (c.pairs) {
            EXPECT_EQ(d.names[4].first_sector, LFN_PREVIOUS_SECTOR);
            EXPECT_EQ(d.names[4].first_slot, 0);
            EXPECT_EQ(d.previous_slots[0].sequence, 20);
            EXPECT_EQ(d.names[4].utf8, letters(255));
        }
    }

    // A 21st slot numbered 21 (55h) before 20 good ones: the whole chain is orphaned.
    Bytes previous(512, 0), sector(512, 0);
    put_long_name(previous, sector, 21, to_u16(letters(260)), "AAAAAA~1TXT");
    uint8_t* twentieth = window_slot(previous, sector, 1);
    twentieth[0] = 20;  // no longer the farthest
    uint16_t units[13];
    for (uint16_t& u : units) u = 'z';
    put_slot(window_slot(previous, sector, 0), 0x55, lfn_checksum(name11("AAAAAA~1TXT")), units);
    LongNameSector d = decode(sector, &previous);
    EXPECT_EQ(d.names[5].slot_count, 0);
    EXPECT_EQ(d.previous_slots[0].orphan_reason, ORPHAN_SEQUENCE);
    EXPECT_EQ(d.slots[4].orphan_reason, ORPHAN_SEQUENCE);

    // An empty name (the end at its first character) is no name either.
    Bytes empty(512, 0);
    uint16_t ended[13];
    for (uint16_t& u : ended) u = 0xFFFF;
    ended[0] = 0x0000;
    put_slot(empty.data(), 0x41, lfn_checksum(name11("EMPTY   TXT")), ended);
    put_entry(empty.data() + 32, "EMPTY   TXT");
    LongNameSector e = decode(empty);
    EXPECT_EQ(e.slots[0].orphan_reason, ORPHAN_LENGTH);
    EXPECT_EQ(e.names[1].slot_count, 0);
}

TEST(LongNameCharacters, ScreenBytesAreCodePage437WithQueryAndListingsGetUtf8)
{
    // é, €, a surrogate pair (U+1F600), a lone low surrogate, ESC, U+0085 (a C1 control), x.
    const std::u16string name = {0x00E9, 0x20AC, 0xD83D, 0xDE00, 0xDC00, 0x001B, 0x0085, 'x'};
    Bytes sector(512, 0), unused(512, 0);
    put_long_name(unused, sector, 17, name, "ODD     TXT");
    LongNameSector d = decode(sector);
    EXPECT_EQ(d.names[1].length, 8);
    EXPECT_STREQ(d.names[1].cp437, "\x82??????x");
    EXPECT_STREQ(d.names[1].utf8, "é€\xF0\x9F\x98\x80\xEF\xBF\xBD??x");
    EXPECT_EQ(characters_of(d.slots[0]), "\x82??????x     ");
}

TEST(LongNameFirstLetter, TheOneByteThatGivesTheChecksumWhenAShortNameMayBeginWithIt)
{
    // Every byte of the 256 gives its own checksum, so one checksum never fits two letters;
    // the letter comes back when it is allowed first in a short name, 0 when it is not.
    auto allowed = [](int c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c >= 0x80 && c != 0xE5) ||
               std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
    };
    for (const char* rest : {"\xE5LONGF~1TXT", "\xE5" "AF\x90ME~1TXT", "\xE5          "}) {
        uint8_t name[11];
        std::memcpy(name, rest, 11);
        int seen[256] = {};
        for (int c = 1; c < 256; ++c) {
            name[0] = static_cast<uint8_t>(c);
            uint8_t sum = lfn_checksum(name);
            EXPECT_EQ(++seen[sum], 1) << "two first bytes give checksum " << int(sum);
            EXPECT_EQ(lfn_first_letter(name11(rest), sum), allowed(c) ? c : 0) << "byte " << c;
        }
    }
    EXPECT_EQ(lfn_first_letter(name11("\xE5LONGF~1TXT"), 0x02), 'A');
}

TEST(LongNameDeleted, DeletedSlotsPairByOrderAndChecksumAndGiveTheFirstLetter)
{
    Bytes original = mcopy_root_sector();
    Bytes sector = original;
    for (int s : {0, 1, 2}) sector[32 * s] = 0xE5;  // as a delete leaves them
    LongNameSector d = decode(sector);
    EXPECT_EQ(d.slots[0].kind, SLOT_LONG_NAME);
    EXPECT_EQ(d.slots[1].kind, SLOT_LONG_NAME);
    EXPECT_EQ(d.slots[0].sequence, 2);
    EXPECT_TRUE(d.slots[0].last);
    EXPECT_EQ(d.names[2].first_letter, 'A');
    EXPECT_STREQ(d.names[2].utf8, "a long file name.txt");

    LongNameRestore plan[LFN_MAX_SLOTS];
    ASSERT_EQ(lfn_restore_slots(&d.names[2], plan), 2);
    for (const LongNameRestore& r : {plan[0], plan[1]}) {
        EXPECT_EQ(r.sector, LFN_THIS_SECTOR);
        sector[32 * r.slot] = r.sequence_byte;
    }
    sector[64] = d.names[2].first_letter;
    EXPECT_EQ(sector, original) << "the restored slots and letter are what was written";
}

TEST(LongNameDeleted, DeletedSlotsThatCannotBeJustifiedAreOrphans)
{
    struct Case {
        const char* what;
        uint8_t first0, first1, checksum;  // first bytes of slots 0 and 1, and both checksums
        uint8_t reason0, reason1;
    } cases[] = {
        // The checksum would need a lower-case first letter.
        {"checksum fits no allowed letter", 0xE5, 0xE5, lfn_checksum(name11("aLONGF~1TXT")), ORPHAN_CHECKSUM,
         ORPHAN_CHECKSUM},
        {"live slots before a deleted entry", 0x42, 0x01, 0x02, ORPHAN_CHECKSUM, ORPHAN_CHECKSUM},
    };
    for (const Case& c : cases) {
        Bytes sector = mcopy_root_sector();
        sector[0] = c.first0;
        sector[32] = c.first1;
        sector[13] = sector[32 + 13] = c.checksum;
        sector[64] = 0xE5;
        LongNameSector d = decode(sector);
        EXPECT_EQ(d.slots[0].orphan_reason, c.reason0) << c.what;
        EXPECT_EQ(d.slots[1].orphan_reason, c.reason1) << c.what;
        EXPECT_EQ(d.names[2].slot_count, 0) << c.what;
        EXPECT_EQ(d.names[2].first_letter, 0) << c.what;
    }

    // Deleted slots with one checksum, each holding a name's end: only the nearest belongs to
    // the entry; the farther one is an older name's slot.
    Bytes sector(512, 0), unused(512, 0);
    put_long_name(unused, sector, 17, u"older.txt", "OLDER   TXT");
    put_long_name(unused, sector, 18, u"newer.txt", "NEWER   TXT");
    sector[13] = lfn_checksum(name11("NEWER   TXT"));
    for (int s : {0, 1, 2}) sector[32 * s] = 0xE5;
    LongNameSector d = decode(sector);
    EXPECT_EQ(d.slots[0].kind, SLOT_ORPHAN);
    EXPECT_EQ(d.slots[0].orphan_reason, ORPHAN_SEQUENCE);
    EXPECT_EQ(d.slots[1].kind, SLOT_LONG_NAME);
    EXPECT_STREQ(d.names[2].utf8, "newer.txt");
    EXPECT_EQ(d.names[2].first_letter, 'N');
}

// ---- against slots mtools writes ----

namespace {

int sh(const std::string& command)
{
    return std::system(("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 " + command + " >/dev/null 2>&1").c_str());
}

// A 1.44 MB diskette made by mkfs.fat with each file copied in by mcopy, in order. Returns
// the image's path, or an empty text when a tool failed.
std::string mtools_image(const TempDir& dir, const std::vector<std::string>& files)
{
    std::string img = dir.file("lfn.img");
    if (sh("mkfs.fat -C '" + img + "' 1440") != 0) return "";
    for (const std::string& f : files) {
        write_file_bytes(dir.file(f), Bytes(10, 'x'));
        if (sh("mcopy -i '" + img + "' '" + dir.file(f) + "' ::") != 0) return "";
    }
    return img;
}

// The image's first two root directory sectors.
void root_sectors(const std::string& img, Bytes* root0, Bytes* root1)
{
    DiskImage image = image_from_file(img);
    size_t root = 512u * image_root_sector(image);
    root0->assign(image.bytes.begin() + root, image.bytes.begin() + root + 512);
    root1->assign(image.bytes.begin() + root + 512, image.bytes.begin() + root + 1024);
}

std::vector<std::string> plain_files(int count)
{
    std::vector<std::string> files;
    for (int i = 1; i <= count; ++i) files.push_back("F" + std::to_string(100 + i) + ".TXT");
    return files;
}

}  // namespace

TEST(LongNamesMtools, NamesMcopyWritesPairWithTheirEntries)
{
    std::string missing;
    if (!have_tools({"mkfs.fat", "mcopy"}, &missing))
        GTEST_SKIP() << missing << " missing: install dosfstools and mtools";
    const std::vector<std::string> files = {"a long file name.txt", "café menü.txt",
                                            "a name of twenty-seven chars.txt", "€uro 日本.txt"};
    TempDir dir;
    std::string img = mtools_image(dir, files);
    ASSERT_NE(img, "");
    Bytes root0, root1;
    root_sectors(img, &root0, &root1);
    LongNameSector d = decode(root0);
    struct Expect {
        int entry_slot, slot_count;
        const char* cp437;
    } expect[] = {{2, 2, "a long file name.txt"}, {4, 1, "caf\x82 men\x81.txt"},
                  {8, 3, "a name of twenty-seven chars.txt"}, {10, 1, "?uro ??.txt"}};
    for (size_t i = 0; i < files.size(); ++i) {
        const LongName& n = d.names[expect[i].entry_slot];
        EXPECT_EQ(d.slots[expect[i].entry_slot].kind, SLOT_ENTRY) << files[i];
        EXPECT_EQ(n.slot_count, expect[i].slot_count) << files[i];
        EXPECT_EQ(n.utf8, files[i]);
        EXPECT_STREQ(n.cp437, expect[i].cp437);
    }
    for (int s = 0; s < 11; ++s) EXPECT_NE(d.slots[s].kind, SLOT_ORPHAN) << "slot " << s;
}

TEST(LongNamesMtools, NamesAcrossTheRootsFirstTwoSectorsPairAndComeBackAfterMdel)
{
    std::string missing;
    if (!have_tools({"mkfs.fat", "mcopy", "mdel"}, &missing))
        GTEST_SKIP() << missing << " missing: install dosfstools and mtools";
    // 14 short names before it: both slots end the first sector, the entry opens the second;
    // 15: the slots straddle the two sectors, the entry in slot 1 of the second.
    for (int plain : {14, 15}) {
        std::vector<std::string> files = plain_files(plain);
        files.push_back("a long file name.txt");
        TempDir dir;
        std::string img = mtools_image(dir, files);
        ASSERT_NE(img, "");
        Bytes root0, root1, deleted0, deleted1;
        root_sectors(img, &root0, &root1);
        int entry_slot = plain - 14;

        LongNameSector d = decode(root1, &root0);
        const LongName& n = d.names[entry_slot];
        EXPECT_STREQ(n.utf8, "a long file name.txt") << plain;
        EXPECT_EQ(n.first_sector, LFN_PREVIOUS_SECTOR) << plain;
        EXPECT_EQ(n.first_slot, plain) << plain;
        EXPECT_EQ(d.previous_slots[plain].kind, SLOT_LONG_NAME) << plain;
        EXPECT_EQ(d.previous_slots[plain].sequence, 2) << plain;
        EXPECT_EQ(decode(root0).slots[15].orphan_reason, ORPHAN_NO_ENTRY) << plain;

        // The same name deleted: paired by order and checksum, and restored to what mcopy wrote.
        ASSERT_EQ(sh("mdel -i '" + img + "' '::a long file name.txt'"), 0);
        root_sectors(img, &deleted0, &deleted1);
        LongNameSector g = decode(deleted1, &deleted0);
        const LongName& gone = g.names[entry_slot];
        EXPECT_STREQ(gone.utf8, "a long file name.txt") << plain;
        EXPECT_EQ(gone.first_letter, 'A') << plain;
        LongNameRestore plan[LFN_MAX_SLOTS];
        ASSERT_EQ(lfn_restore_slots(&gone, plan), 2) << plain;
        EXPECT_EQ(plan[0].sector, LFN_PREVIOUS_SECTOR) << plain;
        EXPECT_EQ(plan[1].sector, plain == 14 ? LFN_PREVIOUS_SECTOR : LFN_THIS_SECTOR) << plain;
        for (int i = 0; i < 2; ++i) {
            Bytes& s = plan[i].sector == LFN_PREVIOUS_SECTOR ? deleted0 : deleted1;
            s[32 * plan[i].slot] = plan[i].sequence_byte;
        }
        deleted1[32 * entry_slot] = gone.first_letter;
        // Only the first bytes differ after mdel (it frees clusters, not entry fields).
        EXPECT_EQ(deleted0, root0) << plain;
        EXPECT_EQ(deleted1, root1) << plain;
    }
}
