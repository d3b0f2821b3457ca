// The help screen over key scripts: F1 at the menu and at the title's drive prompt, the
// selections under their labels, the pages turned with PgUp and PgDn, the screen put back
// cell for cell by Esc; Esc at the drive prompt ends the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/services.h"
#include "shell/help_screen.h"
#include "shell/shell.h"
#include "state/globals.h"
#include "support/machine.h"

namespace {

constexpr uint16_t HOME = 3;  // C:, the current drive before the program starts

// Keys that bring the menu up on A: ("a", Enter, and a key for the system-area report).
#define MENU "a<Enter>x"

// A fresh machine with a 1.44 MB diskette as A:, C: current; the program over keys.
int run_program(const char* keys)
{
    machine_fresh();
    machine_mount(image_format(FORMAT_1440K), 0);
    uint16_t count;
    set_current_drive(HOME, &count);
    machine_keys(keys);
    return machine_run_program();
}

uint16_t current_drive()
{
    uint16_t d = 0;
    get_current_drive(&d);
    return d;
}

// Every cell, and the visible cursor, as the screen stands.
struct ScreenState {
    std::vector<Cell> cells;
    int16_t shown_row, shown_col;
    bool shown;
};

ScreenState screen_state()
{
    ScreenState s;
    for (int16_t r = 0; r < SCREEN_ROWS; ++r)
        for (int16_t c = 0; c < SCREEN_COLS; ++c) s.cells.push_back(cell_read(r, c));
    s.shown_row = visible_cursor_row();
    s.shown_col = visible_cursor_col();
    s.shown = cursor_visible();
    return s;
}

void expect_same_screen(const ScreenState& before, const ScreenState& after, const std::string& what)
{
    for (size_t i = 0; i < before.cells.size(); ++i)
        ASSERT_EQ(after.cells[i], before.cells[i]) << what << ": row " << i / SCREEN_COLS << " col " << i % SCREEN_COLS;
    EXPECT_EQ(after.shown_row, before.shown_row) << what;
    EXPECT_EQ(after.shown_col, before.shown_col) << what;
    EXPECT_EQ(after.shown, before.shown) << what;
}

// "Page N of M" at the end of row 0: N, and M in *pages.
int page_shown(int* pages)
{
    std::string heading = row_text(0);
    size_t at = heading.find("Page ");
    if (heading.rfind("KORVALD HELP", 0) != 0 || at == std::string::npos) return -1;
    int page = 0;
    *pages = 0;
    if (std::sscanf(heading.c_str() + at, "Page %d of %d", &page, pages) != 2) return -1;
    return page;
}

std::string page_keys(int downs)
{
    std::string keys;
    for (int i = 0; i < downs; ++i) keys += "<PgDn>";
    return keys;
}

TEST(HelpScreen, LabelsAreTheLabelBlocksTwoRowsJoined)
{
    struct Case {
        uint16_t selection;
        size_t size;
        const char* label;
    } cases[] = {
        {0, 32, "BOOT SECTOR"},  {1, 32, "1st FAT SECTOR"}, {4, 32, "1st FILE SECTOR"},
        {9, 32, "CHANGE DRIVE"}, {10, 32, "DISK REPORT"},   {11, 32, "DISK DIR"},
        {19, 32, "HEX CALC"},    {0, 5, "BOOT"},            {1, 6, "1st F"},  // cut to the room given
    };
    for (const Case& c : cases) {
        char label[32] = "unchanged";
        selection_label(c.selection, label, c.size);
        EXPECT_STREQ(label, c.label) << c.selection;
    }
}

TEST(HelpScreen, F1AtTheMenuListsTheSelectionsUnderTheirLabels)
{
    const char* const expected[20] = {
        "BOOT SECTOR     Displays Sector 0 the Boot Sector",
        "1st FAT SECTOR  Displays the First Sector of the File Allocation Table",
        "2nd FAT SECTOR  Displays the First Sector of the 2nd Copy of the FAT",
        "ROOT SECTOR     Displays the First Sector of the Root Directory",
        "1st FILE SECTOR Displays the First Sector of the Files Section",
        "GOTO SECTOR     Allows you to Enter the Sector No of the Sector to be Displayed",
        "PRINT SECTOR    Sends the Contents of the Sector Being Displayed to the Printer",
        "EDIT SECTOR     Allows Editing of the Sector Being Displayed",
        "SEARCH TEXT     Searches for a String of Characters Starting at Current Sector",
        "CHANGE DRIVE    Allows the Disk or Drive to be Changed",
        "DISK REPORT     Produces a Report on the State & Contents of the Disk",
        "DISK DIR        Displays the Root Directory & Allows File or Sub Dir Selection",
        "FILE REPORT     Reports the Clusters Used by Selected File & Any Defects",
        "FILE START      Displays the First Sector of Selected File",
        "FILE END        Displays the Last Sector of Selected File",
        "FILE UNDEL      Will Attempt to Undelete Selected File",
        "FILE RECOVER    Allows File Recovery by Writing Selected Sectors to a File",
        "WRITE SECTOR    Will Write Selected Sector to Disk. Must be used after Editing",
        "SEARCH HEX      Searches for a Group of Hex Bytes Starting at Current Sector",
        "HEX CALC        Provides a Hexadecimal & Decimal Calculator & Converter",
    };
    EXPECT_EQ(run_program(MENU "<F1>"), 3);
    int pages = 0;
    EXPECT_EQ(page_shown(&pages), 1);
    EXPECT_GE(pages, 2);
    EXPECT_EQ(row_text(2).rfind("THE MAIN MENU'S SELECTIONS", 0), 0u) << row_text(2);
    for (int16_t s = 0; s < 20; ++s) EXPECT_EQ(row_text(static_cast<int16_t>(3 + s)), expected[s]) << s;
    EXPECT_EQ(row_text(24), "PgUp PgDn to Turn the Page. Esc to Return");
    EXPECT_EQ(attr_at(0, 0), attr_heading);
    EXPECT_EQ(attr_at(2, 0), attr_prompt);
    EXPECT_EQ(attr_at(3, 0), attr_normal);
    EXPECT_EQ(attr_at(24, 79), attr_alert);
    EXPECT_FALSE(cursor_visible());
}

TEST(HelpScreen, PgUpAndPgDnTurnThePagesWithinTheDocument)
{
    EXPECT_EQ(run_program(MENU "<F1>"), 3);
    int pages = 0;
    ASSERT_EQ(page_shown(&pages), 1);
    struct Case {
        std::string keys;
        int page;
    } cases[] = {
        {"<PgDn>", 2},
        {"<PgDn><PgUp>", 1},
        {"<PgUp>", 1},                             // not before the first
        {page_keys(pages + 2), pages},             // nor past the last
        {page_keys(pages) + "<PgUp>", pages - 1},
        {"<Down><Right><End>q<Enter><F1><Space>", 1},  // other keys do nothing
    };
    for (const Case& c : cases) {
        std::string keys = MENU "<F1>" + c.keys;
        EXPECT_EQ(run_program(keys.c_str()), 3) << c.keys;
        int of = 0;
        EXPECT_EQ(page_shown(&of), c.page) << c.keys;
        EXPECT_EQ(of, pages) << c.keys;
    }
}

TEST(HelpScreen, EveryScreensKeysAndTheOptionsAreOnItsPages)
{
    EXPECT_EQ(run_program(MENU "<F1>"), 3);
    int pages = 0;
    ASSERT_EQ(page_shown(&pages), 1);
    std::string all;
    for (int p = 0; p < pages; ++p) {
        EXPECT_EQ(run_program((MENU "<F1>" + page_keys(p)).c_str()), 3);
        for (int16_t r = 1; r < SCREEN_ROWS; ++r) {
            std::string line = row_text(r);
            EXPECT_LE(line.size(), 79u) << "page " << p + 1 << " row " << r;  // the last column stays blank
            if (r == 1 || r == 23) {
                EXPECT_EQ(line, "") << "page " << p + 1 << " row " << r;
            }
            all += line + "\n";
        }
    }
    const char* const wanted[] = {
        "THE MAIN MENU'S KEYS", "THE TITLE SCREEN'S DRIVE PROMPT", "TYPED PROMPTS", "EDIT SECTOR:",
        "DISK DIR:", "HEX CALC:", "THE COMMAND LINE", "QUESTIONS AND MESSAGES",
        "\nUp, Down        Move the select bar", "\nSpace           Switch between the text-or-hex view",
        "\nF1              This help", "\nEsc             End the program", "\nBackspace ", "\nDel ",
        "\n0-9, A-F        Hex editor", "\n+ - * /", "\nCtrl-C ", "--mono", "--read-only", "--printer DEST",
        "--keys FILE", "--dump FILE", "--make-demo FILE", "--help", "--version", "NO_COLOR", "man korvald",
    };
    for (const char* w : wanted) EXPECT_NE(all.find(w), std::string::npos) << w;
}

// Esc gives back what the help covered: every cell, both cursors, whether the cursor
// shows, and the attribute, from any page.
TEST(HelpScreen, EscPutsBackEveryCellTheCursorAndTheAttribute)
{
    for (bool hidden : {false, true}) {
        machine_fresh();
        for (int16_t r = 0; r < SCREEN_ROWS; ++r)
            for (int16_t c = 0; c < SCREEN_COLS; ++c)
                cell_write(r, c, make_cell(static_cast<uint8_t>(r * 80 + c), static_cast<uint8_t>(r * 11 + c)));
        cursor_move(5, 6);
        cursor_place();
        cursor_move(9, 40);
        set_attribute(0x4E);
        if (hidden) cursor_hide();
        ScreenState before = screen_state();
        machine_keys("<PgDn><PgDn><PgUp><Esc>");
        EXPECT_EQ(machine_run(show_help_screen), -1);
        expect_same_screen(before, screen_state(), hidden ? "hidden" : "shown");
        EXPECT_EQ(cursor_row(), 9);
        EXPECT_EQ(cursor_col(), 40);
        EXPECT_EQ(current_attribute(), 0x4E);
        EXPECT_EQ(keys_remaining(), 0u);
    }
}

TEST(HelpScreen, EscAtTheMenuBringsTheMenuBackCellForCell)
{
    EXPECT_EQ(run_program(MENU "<Right><Right><Down>+"), 3);
    ScreenState menu = screen_state();
    EXPECT_EQ(run_program(MENU "<Right><Right><Down>+<F1><PgDn><Esc>"), 3);
    expect_same_screen(menu, screen_state(), "after the help");
    EXPECT_EQ(cur_sector, 1);
    // The menu goes on where it was: the bar on FILE REPORT, + steps on from sector 1.
    EXPECT_EQ(run_program(MENU "<Right><Right><Down>+<F1><Esc>+"), 3);
    EXPECT_EQ(cur_sector, 2);
    EXPECT_EQ(row_text(24), "This Selection Reports the Clusters Used by Selected File & Any Defects");
}

TEST(HelpScreen, F1AtTheDrivePromptAndBack)
{
    EXPECT_EQ(run_program("<F1>"), 3);
    int pages = 0;
    EXPECT_EQ(page_shown(&pages), 1);
    EXPECT_FALSE(cursor_visible());

    EXPECT_EQ(run_program(""), 3);
    ScreenState title = screen_state();
    EXPECT_EQ(run_program("<F1><PgDn><Esc>"), 3);
    expect_same_screen(title, screen_state(), "after the help");
    EXPECT_TRUE(cursor_visible());
    EXPECT_EQ(visible_cursor_row(), 16);
    EXPECT_EQ(visible_cursor_col(), 47);

    // A letter typed before F1 is still there afterwards; Enter takes it.
    DiskImage b = image_format(FORMAT_720K);
    machine_fresh();
    machine_mount(image_format(FORMAT_1440K), 0);
    machine_mount(b, 1);
    machine_keys("b<F1><Esc><Enter>x");
    EXPECT_EQ(machine_run_program(), 3);
    EXPECT_EQ(volume.drive, 1);
    EXPECT_EQ(volume.total_sectors, 1440);
    EXPECT_EQ(row_text(23).rfind("↑↓→←", 0), 0u);  // the menu
}

TEST(HelpScreen, EscAtTheDrivePromptEndsTheProgram)
{
    const char* const scripts[] = {
        "<Esc>",
        "a<Esc>",                 // a letter typed and not yet taken
        "<F1><PgDn><Esc><Esc>",   // after the help
        MENU "<Left><Enter><Esc>",  // the title again after CHANGE DRIVE
    };
    for (const char* keys : scripts) {
        EXPECT_EQ(run_program(keys), 0) << keys;
        for (int16_t r = 0; r < SCREEN_ROWS; ++r)
            for (int16_t c = 0; c < SCREEN_COLS; ++c) ASSERT_EQ(cell_read(r, c), make_cell(' ', 0x07)) << keys;
        EXPECT_TRUE(cursor_visible()) << keys;
        EXPECT_EQ(visible_cursor_row(), 0);
        EXPECT_EQ(visible_cursor_col(), 0);
        EXPECT_EQ(fat_table, nullptr);
        EXPECT_EQ(current_drive(), HOME) << keys;
    }
}

// The program binary with a key script: Esc at the title ends it with status 0, and the
// dump shows the cleared screen.
TEST(HelpScreen, ProgramEndsWithStatusZeroOnEscAtTheTitle)
{
    TempDir dir;
    write_file_bytes(dir.file("keys"), {'<', 'E', 's', 'c', '>'});
    BinaryRun run = run_binary("--keys '" + dir.file("keys") + "' --dump '" + dir.file("dump") + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<uint8_t> dump = read_file_bytes(dir.file("dump"));
    EXPECT_EQ(std::string(dump.begin(), dump.end()), std::string(25, '\n') + "cursor 0 0 shown\n");
}

}  // namespace
