// Hex and text editing of the sector buffer: the bytes stored, the echo, the cursor's cell,
// the keys that change nothing, and the refusal on a fixed disk.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/services.h"
#include "state/globals.h"
#include "support/machine.h"
#include "viewer/viewer.h"
#include "volume/volume.h"

namespace {

constexpr uint16_t A = 0;

// The key is repeated as a whole token, so repeat("<Down>", 2) gives "<Down><Down>".
std::string repeat(const char* key, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i) s += key;
    return s;
}

// Each test edits sector_buf through a scripted run of an editor, then compares it with the copy
// in before. SetUp gives a 360K disk; a test that needs another disk or an unedited buffer calls
// start again.
class SectorEdit : public ::testing::Test {
protected:
    uint8_t before[SECTOR_SIZE];
    void SetUp() override { start(FORMAT_360K); }
    void start(const ImageFormat& format)
    {
        machine_fresh();
        DiskImage image = image_format(format);
        // Bytes run 80 to 8F and repeat, so all have the high bit set. A typed ASCII character
        // therefore differs from what it replaces and shows up in changed_bytes.
        for (int k = 0; k < 512; ++k) image_sector(image, 40)[k] = static_cast<uint8_t>(0x80 + k % 16);
        machine_select_volume(image);
        cur_sector = 40;
        display_mode = 0;
        show_sector_view();
        // The copy has to follow show_sector_view, which brings sector 40 into sector_buf.
        std::memcpy(before, sector_buf, SECTOR_SIZE);
        // Starting from a different attribute makes the attr_heading check in edit prove that the
        // editor set it.
        set_attribute(attr_alert);
    }
    // Runs the editor on keys; the script must end the editor with Esc.
    void edit(void (*editor)(), const std::string& keys)
    {
        machine_keys(keys.c_str());
        ASSERT_EQ(machine_run(editor), -1) << keys;
        EXPECT_EQ(keys_remaining(), 0u);
        EXPECT_EQ(current_attribute(), attr_heading);
    }
    int changed_bytes()
    {
        int n = 0;
        // The count runs from the last start, so edits made by several calls of edit add up.
        for (int k = 0; k < 512; ++k) n += sector_buf[k] != before[k];
        return n;
    }
};

TEST_F(SectorEdit, HexDigitsSetNibblesAndEchoInTheViewsColours)
{
    edit(edit_hex, "41a<Esc>");
    EXPECT_EQ(sector_buf[0], 0x41);
    EXPECT_EQ(sector_buf[1], 0xA1);  // high half of byte 1, taken as A
    EXPECT_EQ(changed_bytes(), 2);
    EXPECT_EQ(screen_text(3, 8, 4), "41A1");
    EXPECT_EQ(attr_at(3, 8), attr_normal);
    EXPECT_EQ(attr_at(3, 9), attr_normal);
    EXPECT_EQ(attr_at(3, 10), attr_alt);  // byte 1: an odd position of the row
    EXPECT_EQ(visible_cursor_row(), 3);
    // Each digit takes one column from column 8, so three digits leave the cursor at 8 + 3 = 11.
    EXPECT_EQ(visible_cursor_col(), 11);
    EXPECT_EQ(row_text(20), "\xE2\x86\x91 \xE2\x86\x93 \xE2\x86\x92 \xE2\x86\x90 to move Cursor. Enter Hex Digits 0 - 9 & A - F");
    EXPECT_EQ(row_text(21), "Esc to Exit Sector Edit Mode");
    EXPECT_EQ(attr_at(20, 0), attr_alert);
}

TEST_F(SectorEdit, TypingAtTheEndOfRowFifteenStaysOnRowFifteen)
{
    // A row holds 32 bytes, or 64 digits. Row 15 begins at byte 480, and 63 steps right reach the
    // low half of byte 511: 5 turns 8F into 85. The cursor then wraps to the start of the same
    // row, where C turns 80 into C0.
    edit(edit_hex, repeat("<Down>", 15) + repeat("<Right>", 63) + "5C<Esc>");
    EXPECT_EQ(sector_buf[511], (before[511] & 0xF0) | 0x05);
    EXPECT_EQ(sector_buf[480], (before[480] & 0x0F) | 0xC0);
    EXPECT_EQ(changed_bytes(), 2);
    EXPECT_EQ(visible_cursor_row(), 18);
    EXPECT_EQ(visible_cursor_col(), 9);

    // The text editor starts again at the top left and moves by whole bytes, two columns each.
    // After x in byte 511 it wraps to byte 480, and y leaves the cursor at 8 + 2 = 10.
    edit(edit_text, repeat("<Down>", 15) + repeat("<Right>", 31) + "xy<Esc>");
    EXPECT_EQ(sector_buf[511], 'x');
    EXPECT_EQ(sector_buf[480], 'y');
    EXPECT_EQ(visible_cursor_row(), 18);
    EXPECT_EQ(visible_cursor_col(), 10);
}

TEST_F(SectorEdit, ArrowsStopAtTheEdgesAndOtherKeysChangeNothing)
{
    struct Case {
        void (*editor)();
        std::string keys;
        int16_t row, col;
    } cases[] = {
        {edit_hex, "<Up><Left>", 3, 8},
        {edit_hex, repeat("<Right>", 64), 3, 71},
        {edit_hex, repeat("<Down>", 16), 18, 8},
        {edit_hex, "<Down><Right><Up><Left>", 3, 8},
        {edit_hex, "<Right><F1><F10><Home><End><PgUp><PgDn><Ins><Del>gZ <Enter><Tab><BS><xE5>", 3, 9},
        {edit_text, "<Up><Left>", 3, 8},
        {edit_text, repeat("<Right>", 32), 3, 70},
        {edit_text, repeat("<Down>", 16), 18, 8},
        {edit_text, "<Right><F1><F10><Home><End><PgUp><PgDn><Ins><Del><Enter><Tab><BS><x80><xFF><x7F>", 3, 10},
    };
    for (const Case& k : cases) {
        // A new start for each case keeps one case's edits out of the next one's count.
        start(FORMAT_360K);
        edit(k.editor, k.keys + "<Esc>");
        EXPECT_EQ(changed_bytes(), 0) << k.keys;
        EXPECT_EQ(visible_cursor_row(), k.row) << k.keys;
        EXPECT_EQ(visible_cursor_col(), k.col) << k.keys;
    }
}

TEST_F(SectorEdit, TextIsStoredAndEchoedInTheAlertColour)
{
    edit(edit_text, "<Right>Q <Esc>");
    EXPECT_EQ(sector_buf[1], 'Q');
    EXPECT_EQ(sector_buf[2], 0x20);
    EXPECT_EQ(changed_bytes(), 2);
    // Each character is echoed with a blank after it to fill its byte's two columns; byte 1 begins
    // at 8 + 2 = 10.
    EXPECT_EQ(screen_text(3, 10, 4), "Q   ");
    for (int16_t col = 10; col < 14; ++col) EXPECT_EQ(attr_at(3, col), attr_alert) << col;
    EXPECT_EQ(row_text(20), "\xE2\x86\x91 \xE2\x86\x93 \xE2\x86\x92 \xE2\x86\x90 to move Cursor. Enter Text from Keyboard");

    // The redraw shows the typed bytes as the view renders them, with no read.
    uint32_t reads = drive_read_calls(A);
    display_mode = 1;
    show_sector_view();
    EXPECT_EQ(drive_read_calls(A), reads);
    // Byte 0 still holds 80, which has no plain character here and appears as two hex digits.
    EXPECT_EQ(screen_text(3, 8, 6), "80Q   ");
    EXPECT_EQ(attr_at(3, 10), attr_alt);
}

TEST_F(SectorEdit, FixedDiskRefusesBothEditors)
{
    for (void (*editor)() : {edit_hex, edit_text}) {
        start(FORMAT_FIXED_4M);
        // There is no Esc in this script: the refusal must return after a single key, and edit
        // checks that none is left.
        edit(editor, "<Up>");  // one key, an extended one, answers the message
        EXPECT_EQ(row_text(20), "Sector Editing on Fixed Disk not supported in this version. Press any key");
        EXPECT_EQ(attr_at(20, 0), attr_alert);
        EXPECT_EQ(changed_bytes(), 0);
    }
}

}  // namespace
