// The end-of-file finder: when a file's chain cannot be followed, the sectors from cur_sector
// on are taken as the file's, and the first one that still shows the format filler (F6h in an
// 8-byte group at a multiple of 8) marks where its data end. The scan never runs past the
// volume's last sector, and a key pressed between two groups stops it.
#include <cstdint>
#include <cstring>

#include "files/files.h"
#include "platform/console.h"
#include "viewer/viewer.h"
#include "volume/volume.h"

// Eight filler bytes F6h, as one 64-bit word: a group is tested with one compare.
constexpr uint64_t FILLER_GROUP = 0xF6F6F6F6F6F6F6F6ull;

static bool is_filler_group(const uint8_t* bytes)
{
    uint64_t group;
    std::memcpy(&group, bytes, sizeof group);
    return group == FILLER_GROUP;
}

// View mode's picture of the current sector, read afresh when the buffer holds another.
static void show_current_sector()
{
    set_attribute(attr_heading);
    cursor_move(0, 0);
    clear_to_eos();
    if (display_mode == 1)
        show_text_view();
    else
        show_hex_view();
}

// The offset of the first 8-byte filler group of sector_buf, or -1 when there is none;
// -2 when a key stopped the test (the key has been taken, an extended key whole).
static int16_t find_filler_group()
{
    for (int16_t k = 0; k <= SECTOR_SIZE - 16; k = static_cast<int16_t>(k + 8)) {
        if (is_filler_group(sector_buf + k)) return k;
        if (key_waiting()) {
            read_whole_key();
            return -2;
        }
    }
    return -1;
}

void find_end_of_file(int16_t mode)
{
    bool report = mode == MODE_FILE_REPORT;
    // The whole sectors of the length, plus one; never past the volume's last sector.
    uint64_t last = static_cast<uint64_t>(cur_sector) + (file_size >> 9);
    if (volume.total_sectors > 0 && last > volume.total_sectors - 1u) last = volume.total_sectors - 1u;
    if (last < cur_sector) last = cur_sector;
    uint32_t last_candidate = static_cast<uint32_t>(last);
    // The row below the cursor; on the last row the newline scrolls the screen up one row.
    if (report) con_print("\n");

    for (;;) {
        if (!read_sector(cur_sector, sector_buf)) return;
        buffered_sector = cur_sector;
        if (report) {
            cursor_move(cursor_row(), 0);
            con_print("Checking Sector No %lu", static_cast<unsigned long>(cur_sector));
        } else {
            show_current_sector();
        }
        int16_t k = find_filler_group();
        if (k == -2) return;
        if (k == 0) {
            // Nothing of the file in this sector: its data ended in the one before.
            --cur_sector;
            if (!report) show_current_sector();
            break;
        }
        if (k > 0) break;
        if (cur_sector >= last_candidate) {
            // The scan ran out: the last sector tested is reported.
            if (!report) show_current_sector();
            break;
        }
        ++cur_sector;
    }

    con_print("\nSector %lu appears to be the last sector for file %s%s\n", static_cast<unsigned long>(cur_sector),
              sel_name, sel_ext);
    if (!report) {
        con_print("Press any key to continue");
        read_whole_key();
    }
    chain_cluster = sector_to_cluster(cur_sector);
}
