// The help screen: a document of sections (a heading in attr_prompt, then one line for each
// key or selection) laid out in pages of 21 rows under a heading row, turned with PgUp and
// PgDn. It draws over the whole screen and puts back every cell it covered when Esc closes
// it, so the menu and the title go on as if nothing had happened.
#include "shell/help_screen.h"

#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "state/globals.h"

namespace {

// The keys of the two sector editors (edit_hex, edit_text).
const KeyHelp editor_key_help[] = {
    {"arrows", "Move the cursor over the sector's bytes"},
    {"0-9, A-F", "Hex editor: change the half byte under the cursor"},
    {"characters", "Text editor: put the character into the byte under the cursor"},
    {"Esc", "Leave the editor; WRITE SECTOR and y write the changed sector"},
    {nullptr, nullptr},
};

// The keys of the directory browser (browse_directory).
const KeyHelp browser_key_help[] = {
    {"Up, Down", "Move the bar over the sixteen entries of the directory sector"},
    {"+  -", "Show the next / the previous sector of the directory"},
    {"Enter", "On a directory, list it (.. the parent); on a file, select it"},
    {"Esc", "Back to the menu"},
    {nullptr, nullptr},
};

// The keys of the calculator window (run_calculator).
const KeyHelp calculator_key_help[] = {
    {"0-9, A-F", "Digits: 0-9 and A-F in the hex field, 0-9 in the decimal field"},
    {"+ - * /", "The operation; the number typed next is its second operand"},
    {"Enter, =", "Carry out the operation"},
    {"Left, Right", "Switch between the hex and the decimal field"},
    {"Space", "Clear"},
    {"Esc", "Close the window; what it covered comes back"},
    {nullptr, nullptr},
};

// Keys that the views, the questions and the messages share.
const KeyHelp question_key_help[] = {
    {"y", "Confirms a question ending in (y or n); any other key says no"},
    {"n", "Stops the search at its questions; any other key goes on"},
    {"any key", "Goes on after a message that ends in Press any key"},
    {"number, Enter", "GOTO SECTOR: decimal, hex after 0x, octal after a leading 0"},
    {"Ctrl-C", "Ends the program at once, anywhere (status 130)"},
    {nullptr, nullptr},
};

// The command line, in short; korvald --help and the manual page say it in full.
const KeyHelp option_help[] = {
    {"IMAGE ...", "Images or devices: the first is drive A:, the next B: ..."},
    {"X=PATH", "Mount PATH as drive X: (a directory holds recovered files)"},
    {"IMAGE#N, IMAGE@S", "Partition N of a disk alone; the volume that starts at sector S"},
    {"IMAGE,map=MAPFILE", "IMAGE with its ddrescue map: sectors it lacks read as disk errors"},
    {"-m, --mono", "Monochrome colours (so does NO_COLOR in the environment)"},
    {"-r, --read-only", "Every image read-only: each write fails as write-protected"},
    {"-p, --printer DEST", "Where PRINT SECTOR goes: a file (./korvald.prn) or |COMMAND"},
    {"--keys FILE", "Take the keys from FILE instead of the terminal"},
    {"--dump FILE", "Write the screen to FILE when the program ends"},
    {"--make-demo FILE", "Write the demonstration diskette to FILE and exit"},
    {"--list", "Print the drives the command line gives, and exit"},
    {"--map MAPFILE", "The ddrescue map of the first image (as IMAGE,map=MAPFILE)"},
    {"--journal FILE", "Keep the undo journal of the images in FILE"},
    {"--undo-list IMAGE", "Print the undo journal of IMAGE and exit"},
    {"--undo N IMAGE", "Write back records N and later of IMAGE's journal, and exit"},
    {"--fixed-writes", "Allow editing, writing and the repairs on fixed disks (F8h, FAT32)"},
    {"ls, report ...", "Subcommands without a screen (also extract, recover-deleted)"},
    {"-h, -V", "--help: the usage; --version: the version"},
    {"(no image)", "Drive A: is the built-in demonstration diskette"},
    {nullptr, nullptr},
};

constexpr int16_t PAGE_TOP = 2;     // rows 2 to 22 hold a page
constexpr int16_t PAGE_ROWS = 21;
constexpr int16_t LINE_WIDTH = 79;  // the last column stays blank
constexpr int16_t KEY_WIDTH = 16;   // keys in columns 0-15, what they do from column 16
constexpr int16_t OPTION_WIDTH = 19;
constexpr uint16_t MAX_LINES = 160;
constexpr uint16_t MAX_PAGES = 16;

struct HelpLine {
    char text[LINE_WIDTH + 1];
    uint8_t attr;
};

// The document laid out: its lines, and the first line of each page.
struct HelpDocument {
    HelpLine lines[MAX_LINES];
    uint16_t line_count;
    uint16_t page_start[MAX_PAGES];
    uint16_t page_count;
};

HelpDocument doc;

HelpLine* add_line(uint8_t attr)
{
    if (doc.line_count >= MAX_LINES) return nullptr;
    HelpLine* line = &doc.lines[doc.line_count++];
    line->text[0] = 0;
    line->attr = attr;
    return line;
}

uint16_t lines_on_last_page() { return static_cast<uint16_t>(doc.line_count - doc.page_start[doc.page_count - 1]); }

void start_page(uint16_t first_line)
{
    if (doc.page_count < MAX_PAGES) doc.page_start[doc.page_count++] = first_line;
}

// A blank line after the section before, then the heading; on a full page the heading
// starts the next. Returns the heading's line number.
uint16_t begin_section(const char* heading)
{
    if (lines_on_last_page() >= PAGE_ROWS)
        start_page(doc.line_count);
    else if (lines_on_last_page() > 0)
        add_line(attr_normal);
    uint16_t first = doc.line_count;
    if (HelpLine* line = add_line(attr_prompt)) std::snprintf(line->text, sizeof line->text, "%s", heading);
    return first;
}

// A section that does not fit under the one before starts a page of its own, when it fits
// on one; a longer one is cut into pages.
void end_section(uint16_t first)
{
    if (lines_on_last_page() > PAGE_ROWS && doc.line_count - first <= PAGE_ROWS &&
        doc.page_start[doc.page_count - 1] < first)
        start_page(first);
    while (lines_on_last_page() > PAGE_ROWS)
        start_page(static_cast<uint16_t>(doc.page_start[doc.page_count - 1] + PAGE_ROWS));
}

// keys in a column of key_width, then effect from there, cut at blanks into lines of at
// most LINE_WIDTH columns, each further line indented to the same column.
void add_entry(const char* keys, const char* effect, int16_t key_width)
{
    int16_t room = static_cast<int16_t>(LINE_WIDTH - key_width);
    size_t left = std::strlen(effect);
    bool first = true;
    do {
        size_t take = left;
        if (take > static_cast<size_t>(room)) {
            take = static_cast<size_t>(room);
            while (take > 0 && effect[take] != ' ') --take;
            if (take == 0) take = static_cast<size_t>(room);
        }
        HelpLine* line = add_line(attr_normal);
        if (!line) return;
        std::snprintf(line->text, sizeof line->text, "%-*.*s%.*s", key_width, key_width - 1,
                      first ? keys : "", static_cast<int>(take), effect);
        first = false;
        effect += take;
        left -= take;
        while (left > 0 && *effect == ' ') {
            ++effect;
            --left;
        }
    } while (left > 0);
}

void add_table(const char* heading, const KeyHelp* table, int16_t key_width = KEY_WIDTH)
{
    uint16_t first = begin_section(heading);
    for (const KeyHelp* k = table; k->keys; ++k) add_entry(k->keys, k->effect, key_width);
    end_section(first);
}

// The twenty selections under their labels, with the menu's help line for each, less its
// opening "This Selection ".
void add_selections()
{
    static const char OPENING[] = "This Selection ";
    uint16_t first = begin_section("THE MAIN MENU'S SELECTIONS: move the bar onto one, Enter runs it");
    for (uint16_t s = 0; s < 20; ++s) {
        char label[KEY_WIDTH + 1];
        char effect[LINE_WIDTH + 1];
        selection_label(s, label, sizeof label);
        const char* help = selection_help(s);
        if (std::strncmp(help, OPENING, sizeof OPENING - 1) == 0) help += sizeof OPENING - 1;
        std::snprintf(effect, sizeof effect, "%s", help);
        if (effect[0] >= 'a' && effect[0] <= 'z') effect[0] = static_cast<char>(effect[0] - 'a' + 'A');
        add_entry(label, effect, KEY_WIDTH);
    }
    end_section(first);
}

void build_document()
{
    doc.line_count = 0;
    doc.page_count = 0;
    start_page(0);
    add_selections();
    add_table("THE MAIN MENU'S KEYS, which also step and switch the sector view above it", menu_key_help);
    add_table("THE TITLE SCREEN'S DRIVE PROMPT", title_key_help);
    add_table("TYPED PROMPTS: drive letter, search text, hex bytes, file name, sector numbers",
              line_editor_key_help);
    add_table("QUESTIONS AND MESSAGES", question_key_help);
    add_table("EDIT SECTOR: the hex editor in the hex view, the text editor in the text view",
              editor_key_help);
    add_table("DISK DIR: the directory browser", browser_key_help);
    add_table("F2 CLUSTER MAP: every cluster of the volume, a cell each or a group a cell", cluster_map_key_help);
    add_table("HEX CALC: the hexadecimal and decimal calculator", calculator_key_help);
    add_table("THE COMMAND LINE: korvald [OPTIONS] [IMAGE ...]   (more in: man korvald)", option_help, OPTION_WIDTH);
}

void draw_page(uint16_t page)
{
    set_attribute(attr_normal);
    cursor_move(0, 0);
    clear_to_eos();
    set_attribute(attr_heading);
    con_print("KORVALD HELP");
    char number[24];
    std::snprintf(number, sizeof number, "Page %u of %u", static_cast<unsigned>(page + 1),
                  static_cast<unsigned>(doc.page_count));
    cursor_move(0, static_cast<int16_t>(LINE_WIDTH - static_cast<int16_t>(std::strlen(number))));
    con_print("%s", number);
    uint16_t first = doc.page_start[page];
    uint16_t end = page + 1 < doc.page_count ? doc.page_start[page + 1] : doc.line_count;
    for (uint16_t i = first; i < end; ++i) {
        set_attribute(doc.lines[i].attr);
        cursor_move(static_cast<int16_t>(PAGE_TOP + i - first), 0);
        con_print("%s", doc.lines[i].text);
    }
    set_attribute(attr_alert);
    cursor_move(24, 0);
    clear_to_eol();
    con_print("PgUp PgDn to Turn the Page. Esc to Return");
}

}  // namespace

void show_help_screen()
{
    static Cell saved[SCREEN_ROWS * SCREEN_COLS];
    save_rect(saved, 0, 0, SCREEN_ROWS - 1, SCREEN_COLS - 1);
    int16_t row = cursor_row();
    int16_t col = cursor_col();
    int16_t shown_row = visible_cursor_row();
    int16_t shown_col = visible_cursor_col();
    uint8_t attr = current_attribute();
    cursor_hide();

    build_document();
    uint16_t page = 0;
    for (;;) {
        draw_page(page);
        uint16_t key = read_key();
        if (key == CHAR_ESC) break;
        if (key != 0) continue;
        uint16_t scan = read_key();
        if (scan == SCAN_PGUP && page > 0) --page;
        if (scan == SCAN_PGDN && page + 1 < doc.page_count) ++page;
    }

    restore_rect(saved, 0, 0, SCREEN_ROWS - 1, SCREEN_COLS - 1);
    cursor_move(shown_row, shown_col);
    cursor_place();
    cursor_move(row, col);
    set_attribute(attr);
    cursor_show();
}
