// The two sector views cell by cell, their reads of the disk, and printing the sector screen.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/services.h"
#include "state/globals.h"
#include "support/machine.h"
#include "viewer/viewer.h"
#include "volume/volume.h"

namespace {

constexpr uint16_t A = 0;

std::string hex2(unsigned v)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", v);
    return text;
}

class SectorView : public ::testing::Test {
protected:
    DiskImage image;
    void SetUp() override
    {
        machine_fresh();
        image = image_format(FORMAT_360K);
        uint8_t* s = image_sector(image, 30);
        for (int k = 0; k < 512; ++k) s[k] = static_cast<uint8_t>(k);  // every value, twice
        machine_select_volume(image);
    }
    void show(uint16_t sector, bool text_or_hex)
    {
        cur_sector = sector;
        display_mode = text_or_hex ? 1 : 0;
        show_sector_view();
    }
};

TEST_F(SectorView, EveryByteValueInBothViews)
{
    for (bool text_or_hex : {true, false}) {
        fill_box(make_cell('#', 0x01), 0, 0, 24, 79);
        buffered_sector = 0;
        show(30, text_or_hex);
        SCOPED_TRACE(text_or_hex ? "text-or-hex view" : "hex view");
        for (int k = 0; k < 512; ++k) {
            uint8_t b = static_cast<uint8_t>(k);
            int16_t row = static_cast<int16_t>(3 + k / 32);
            int16_t col = static_cast<int16_t>(8 + 2 * (k % 32));
            std::string cells = screen_text(row, col, 2);
            if (text_or_hex && b >= 0x20 && b <= 0x7E) {
                EXPECT_EQ(cells, std::string(1, static_cast<char>(b)) + " ") << k;
                EXPECT_EQ(attr_at(row, col), attr_alt) << k;
                EXPECT_EQ(attr_at(row, col + 1), attr_alt) << k;
            } else {
                EXPECT_EQ(cells, hex2(b)) << k;
                uint8_t expected = (text_or_hex || k % 2 == 0) ? attr_normal : attr_alt;
                EXPECT_EQ(attr_at(row, col), expected) << k;
                EXPECT_EQ(attr_at(row, col + 1), expected) << k;
            }
        }
        EXPECT_EQ(row_text(0), std::string("Logical Sector 30 Drive A in ") +
                                   (text_or_hex ? "Text or Hex    " : "Hex            ") + "+ - To Change Sector");
        for (int16_t col : {0, 40, 79}) EXPECT_EQ(attr_at(0, col), attr_heading);
        // Column numbers, alternating attributes, after eight blanks.
        EXPECT_EQ(screen_text(2, 0, 8), "        ");
        EXPECT_EQ(attr_at(2, 7), attr_heading);
        for (unsigned n = 0; n < 32; ++n) {
            int16_t col = static_cast<int16_t>(8 + 2 * n);
            EXPECT_EQ(screen_text(2, col, 2), hex2(n));
            EXPECT_EQ(attr_at(2, col + 1), n % 2 == 0 ? attr_warning : attr_prompt) << n;
        }
        EXPECT_EQ(screen_text(2, 72, 8), "        ");
        EXPECT_EQ(attr_at(2, 79), attr_heading);
        // Offsets on both sides, and the blank cells around them.
        for (int16_t r = 0; r < 16; ++r) {
            std::string offset = hex2((32u * r) >> 8) + hex2((32u * r) & 0xFF);
            EXPECT_EQ(screen_text(3 + r, 0, 8), "   " + offset + " ");
            EXPECT_EQ(screen_text(3 + r, 72, 8), " " + offset + "   ");
            for (int16_t col : {0, 3, 6, 7, 72, 73, 76}) EXPECT_EQ(attr_at(3 + r, col), attr_label) << r << "," << col;
            for (int16_t col : {77, 79}) EXPECT_EQ(attr_at(3 + r, col), attr_heading) << r << "," << col;
        }
        EXPECT_EQ(char_at(19, 0), '#');  // rows 19-24 untouched
        EXPECT_EQ(cursor_row(), 19);
        EXPECT_EQ(cursor_col(), 0);
        EXPECT_EQ(current_attribute(), attr_label);
    }
}

// Row 1: the cluster number in the data area, the selected file, and from column 40 what
// holds the sector (this volume is empty: its clusters are free). The heading's text has
// utf8_extra more bytes than the cells it fills.
std::string row1(const std::string& heading, const std::string& owner, size_t utf8_extra = 0)
{
    return heading + std::string(40 + utf8_extra - heading.size(), ' ') + owner;
}

TEST_F(SectorView, ClusterNumberOnlyFromTheDataArea)
{
    uint16_t data = first_data_sector();  // 360 KB: 2 sectors a cluster
    struct Case {
        uint16_t sector;
        const char* name;
        const char* ext;
        std::string row1;
    } cases[] = {
        {0, "NO FILE", "", row1("Selected File NO FILE", "boot sector")},
        {static_cast<uint16_t>(data - 1), "NO FILE", "", row1("Selected File NO FILE", "root directory")},
        {data, "NO FILE", "", row1("Cluster No 2 Selected File NO FILE", "free")},
        {static_cast<uint16_t>(data + 5), "README", ".TXT", row1("Cluster No 4 Selected File README.TXT", "free")},
        {static_cast<uint16_t>(data + 1), "\xE5" "EAD", ".  A",
         row1("Cluster No 2 Selected File \xCF\x83" "EAD.  A", "free", 1)},
        // A name byte that is a control code stays in its cell; the line does not break.
        {data, "A\nB", ".C", row1("Cluster No 2 Selected File A\xE2\x97\x99" "B.C", "free", 2)},
    };
    for (const Case& k : cases) {
        std::strcpy(sel_name, k.name);
        std::strcpy(sel_ext, k.ext);
        show(k.sector, true);
        EXPECT_EQ(row_text(1), k.row1) << k.sector;
        EXPECT_EQ(row_text(2).substr(0, 10), "        00") << k.sector;
    }
    // A large fixed disk of one sector a cluster: cluster numbers above 32767 stay positive.
    volume.sectors_per_cluster = 1;
    volume.media_byte = 0xF8;
    volume.total_sectors = 65535;
    cur_sector = buffered_sector = static_cast<uint16_t>(first_data_sector() + 40000);
    show_sector_view();
    EXPECT_EQ(row_text(1).rfind("Cluster No 40002 ", 0), 0u);
}

TEST_F(SectorView, ReadsOnlyWhenTheBufferHoldsAnotherSector)
{
    show(30, true);
    uint32_t reads = drive_read_calls(A);
    show(30, false);  // Space: the other view of the same sector
    show(30, true);
    EXPECT_EQ(drive_read_calls(A), reads);

    sector_buf[0] = 'E';  // an edit is shown by the redraw, with no read
    show(30, true);
    EXPECT_EQ(drive_read_calls(A), reads);
    EXPECT_EQ(screen_text(3, 8, 2), "E ");

    show(31, true);  // + then -: the sector as stored, the edit gone
    show(30, true);
    EXPECT_EQ(drive_read_calls(A), reads + 2);
    EXPECT_EQ(sector_buf[0], 0x00);
    EXPECT_EQ(screen_text(3, 8, 2), "00");

    buffered_sector = 1;  // stale also when cur_sector is 0
    show(0, true);
    EXPECT_EQ(drive_read_calls(A), reads + 3);
}

TEST_F(SectorView, PrintSendsNineteenLinesOfEightyThenAFormFeed)
{
    TempDir dir;
    std::string printer = dir.file("out.prn");
    printer_set_destination(printer.c_str());
    show(30, true);
    uint8_t controls[] = {0x00, 0x07, 0x0A, 0x0D, 0x1B, 0x1F, 0x7F};
    for (int16_t i = 0; i < 7; ++i) cell_write(18, i, make_cell(controls[i], 0x07));
    cell_write(18, 7, make_cell(0xE5, 0x07));
    cell_write(18, 79, make_cell('Z', 0x07));
    fill_box(make_cell('Q', 0x07), 19, 0, 24, 79);  // rows below the view are not printed
    EXPECT_EQ(machine_run(print_sector_screen), -1);
    EXPECT_EQ(machine_run(print_sector_screen), -1);  // a second print is appended

    std::vector<uint8_t> out = read_file_bytes(printer);
    ASSERT_EQ(out.size(), 2u * 1559);
    for (size_t print = 0; print < 2; ++print) {
        const uint8_t* p = out.data() + print * 1559;
        for (int16_t row = 0; row < 19; ++row) {
            const uint8_t* line = p + row * 82;
            for (int16_t col = 0; col < 80; ++col) {
                uint8_t c = cell_char(cell_read(row, col));
                uint8_t expected = (c < 0x20 || c == 0x7F) ? 0x20 : c;
                ASSERT_EQ(line[col], expected) << row << "," << col;
            }
            EXPECT_EQ(line[80], '\r');
            EXPECT_EQ(line[81], '\n');
        }
        EXPECT_EQ(p[1558], 0x0C);
    }
    const uint8_t* row18 = out.data() + 18 * 82;
    EXPECT_EQ(std::string(row18, row18 + 8), std::string(7, ' ') + "\xE5");
    EXPECT_EQ(row18[79], 'Z');
    EXPECT_EQ(std::string(out.data(), out.data() + 17), "Logical Sector 30");
}

}  // namespace
