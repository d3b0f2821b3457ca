// The cluster map (F2 at the main menu): the whole volume on rows 1-21, one cell for each
// cluster, or for a group of clusters when there are more than the 1,680 cells, the system
// area first; each cell shows by character and colour the most serious state among its
// clusters, so a monochrome screen tells the states apart too. Rows 22-23 hold the legend
// and the keys, row 24 names the clusters under the cursor and what holds them. The map is
// read from the owner map; nothing is written.
#include "shell/cluster_map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "shell/help_screen.h"
#include "shell/shell.h"
#include "state/globals.h"
#include "volume/owner_map.h"
#include "volume/volume.h"

// The keys of the cluster map, as the help screen lists them.
const KeyHelp cluster_map_key_help[] = {
    {"arrows", "Move the cursor over the map: a cell, or a row of 80 cells"},
    {"Home, End", "The first / the last cell"},
    {"Enter", "Back to the menu, showing the first sector of the cluster under the cursor"},
    {"Esc", "Back to the menu, on the sector shown before"},
    {nullptr, nullptr},
};

namespace {

constexpr int16_t MAP_TOP = 1;
constexpr int16_t MAP_ROWS = 21;
constexpr uint32_t MAP_CELLS = MAP_ROWS * SCREEN_COLS;
constexpr int16_t LEGEND_ROW = 22;
constexpr int16_t KEYS_ROW = 23;
constexpr int16_t FOOT_ROW = 24;

// The states a cell shows, from the least serious to the most: a cell of several clusters
// shows the highest among them.
enum CellState : uint8_t { CELL_FREE, CELL_SYSTEM, CELL_FILE, CELL_DIRECTORY, CELL_BAD, CELL_LOST, CELL_SHARED };

struct CellLook {
    uint8_t character;  // code page 437
    uint8_t colour;     // attribute on a colour screen
    uint8_t mono;       // attribute on a monochrome one
    const char* legend;
};

const CellLook cell_looks[] = {
    {0xFA, 0x03, 0x07, "free"},          // middle dot
    {'S', 0x07, 0x07, "system area"},
    {0xDB, 0x0A, 0x07, "file"},          // full block
    {'D', 0x0B, 0x07, "directory"},
    {'B', 0x0C, 0x0F, "bad"},
    {'L', 0x0E, 0x0F, "lost"},
    {'X', 0x0D, 0x70, "cross-linked"},
};

// One cell: its state, and the unit that gives it (the sector or cluster Enter shows and the
// foot line names).
struct MapCell {
    uint8_t state;
    uint32_t first;   // first sector (system area) or cluster of the cell
    uint32_t last;    // last one
    uint32_t shown;   // the one that gives the cell its state
    bool system;
};

// The layout: the system area in groups of per_cell clusters' worth of sectors, then the
// clusters in groups of per_cell, as few a cell as fit the map. At file scope, so that a run
// ended while the map waits for a key (a key script running out) leaves nothing unreachable.
struct MapLayout {
    uint32_t per_cell;
    uint32_t system_cells;
    std::vector<MapCell> cells;
};
MapLayout layout;

// Sums in 64 bits: a boot sector may claim clusters up to the top of the 32-bit numbers.
uint64_t cells_for(uint64_t units, uint64_t per_cell) { return (units + per_cell - 1) / per_cell; }

uint8_t cluster_state(uint32_t c)
{
    switch (cluster_kind(c)) {
    case CLUSTER_OWNED: return owner_map.owners[cluster_index(c)].directory ? CELL_DIRECTORY : CELL_FILE;
    case CLUSTER_SHARED: return CELL_SHARED;
    case CLUSTER_BAD: return CELL_BAD;
    case CLUSTER_LOST:
    case CLUSTER_RESERVED: return CELL_LOST;
    default: return CELL_FREE;
    }
}

void lay_out_map()
{
    layout.cells.clear();
    uint32_t spc = volume.sectors_per_cluster ? volume.sectors_per_cluster : 1;
    uint64_t system_units = cells_for(first_data_sector(), spc);
    uint64_t clusters = owner_map.highest_cluster - 1;
    uint64_t per_cell = cells_for(system_units + clusters, MAP_CELLS);
    if (per_cell == 0) per_cell = 1;
    while (cells_for(system_units, per_cell) + cells_for(clusters, per_cell) > MAP_CELLS) ++per_cell;
    layout.per_cell = static_cast<uint32_t>(per_cell);  // at most a 1,680th of 2^32 and the system area

    layout.system_cells = static_cast<uint32_t>(cells_for(system_units, per_cell));
    uint64_t sectors_a_cell = per_cell * spc;
    for (uint32_t i = 0; i < layout.system_cells; ++i) {
        uint64_t first = i * sectors_a_cell;
        uint64_t last = first + sectors_a_cell - 1 < first_data_sector() ? first + sectors_a_cell - 1 : first_data_sector() - 1;
        layout.cells.push_back({CELL_SYSTEM, static_cast<uint32_t>(first), static_cast<uint32_t>(last),
                                static_cast<uint32_t>(first), true});
    }
    // Past the clusters the map holds (those whose FAT 1 entries were read) every cluster is
    // free, the state that never wins a cell: a cell's clusters are looked at up to there.
    uint32_t held = owner_map.cluster_words.empty() ? 1 : static_cast<uint32_t>(owner_map.cluster_words.size() - 1);
    for (uint64_t from = 2; from <= owner_map.highest_cluster; from += per_cell) {
        uint32_t first = static_cast<uint32_t>(from);
        uint32_t last = static_cast<uint32_t>(std::min<uint64_t>(from + per_cell - 1, owner_map.highest_cluster));
        MapCell cell{cluster_state(first), first, last, first, false};
        for (uint64_t c = first + 1ull; c <= last && c <= held; ++c) {
            uint8_t state = cluster_state(static_cast<uint32_t>(c));
            if (state > cell.state) {
                cell.state = state;
                cell.shown = static_cast<uint32_t>(c);
            }
        }
        layout.cells.push_back(cell);
    }
}

uint8_t look_attribute(const CellLook& look) { return screen_kind == 1 ? look.colour : look.mono; }

void draw_cell(uint32_t i, bool cursor)
{
    const CellLook& look = cell_looks[layout.cells[i].state];
    Cell cell = make_cell(look.character, look_attribute(look));
    cell_write(static_cast<int16_t>(MAP_TOP + i / SCREEN_COLS), static_cast<int16_t>(i % SCREEN_COLS),
               cursor ? invert_cell(cell) : cell);
}

void draw_frame()
{
    set_attribute(attr_normal);
    cursor_move(0, 0);
    clear_to_eos();
    set_attribute(attr_heading);
    con_print("CLUSTER MAP  Drive %c  %lu clusters  %lu to a cell", static_cast<char>('A' + volume.drive),
              static_cast<unsigned long>(owner_map.highest_cluster - 1), static_cast<unsigned long>(layout.per_cell));
    for (uint32_t i = 0; i < layout.cells.size(); ++i) draw_cell(i, false);

    cursor_move(LEGEND_ROW, 0);
    for (const CellLook& look : cell_looks) {
        set_attribute(look_attribute(look));
        put_char(look.character);
        set_attribute(attr_normal);
        con_print(" %s  ", look.legend);
    }
    set_attribute(attr_label);
    cursor_move(KEYS_ROW, 0);
    con_print("%c %c %c %c Move  Home End  Enter Show the Sector  Esc Return to the Menu", 0x18, 0x19, 0x1A, 0x1B);
}

// Row 24: the clusters (or sectors) of the cell under the cursor and what holds the one that
// gives it its state, with its directory path; cut with "..." at column 79.
void draw_foot(const MapCell& cell)
{
    char line[256];
    char owner[200];
    const char* unit = cell.system ? "Sector" : "Cluster";
    uint32_t sector = cell.system ? cell.shown : cluster_to_sector(cell.shown);
    bool fault = sector_owner_text(sector, true, owner, sizeof owner);
    if (cell.system && cell.last != cell.first) {
        // A cell of the system area may span several areas: the first and the last named.
        char last[40];
        sector_owner_text(cell.last, true, last, sizeof last);
        if (std::strcmp(last, owner) != 0) std::snprintf(owner + std::strlen(owner), sizeof owner - std::strlen(owner), " to %s", last);
    }
    if (cell.first == cell.last)
        std::snprintf(line, sizeof line, "%s %lu: %s", unit, static_cast<unsigned long>(cell.first), owner);
    else if (cell.shown == cell.first || cell.system)
        std::snprintf(line, sizeof line, "%ss %lu-%lu: %s", unit, static_cast<unsigned long>(cell.first),
                      static_cast<unsigned long>(cell.last), owner);
    else
        std::snprintf(line, sizeof line, "%ss %lu-%lu, %lu: %s", unit, static_cast<unsigned long>(cell.first),
                      static_cast<unsigned long>(cell.last), static_cast<unsigned long>(cell.shown), owner);
    if (std::strlen(line) > SCREEN_COLS - 1) std::memcpy(line + SCREEN_COLS - 4, "...", 4);
    set_attribute(fault ? attr_alert : attr_heading);
    cursor_move(FOOT_ROW, 0);
    clear_to_eol();
    con_print("%s", line);
}

// The cell of the sector on show, to start the cursor on.
uint32_t cell_of_sector(uint32_t sector)
{
    uint32_t spc = volume.sectors_per_cluster ? volume.sectors_per_cluster : 1;
    uint32_t cell;
    if (sector < first_data_sector())
        cell = static_cast<uint32_t>(sector / (static_cast<uint64_t>(layout.per_cell) * spc));
    else
        cell = layout.system_cells + (sector_to_cluster(sector) - 2) / layout.per_cell;
    return cell < layout.cells.size() ? cell : static_cast<uint32_t>(layout.cells.size() - 1);
}

}  // namespace

void show_cluster_map()
{
    if (!owner_map_ready()) {
        if (owner_map.stopped) return;  // Esc during the build: back to the menu
        set_attribute(attr_alert);
        cursor_move(23, 0);
        clear_to_eos();
        con_print("\nNo cluster map: FAT 1 cannot be read on this volume. Press any key");
        read_whole_key();
        return;
    }
    lay_out_map();
    draw_frame();
    uint32_t at = cell_of_sector(cur_sector);
    uint32_t count = static_cast<uint32_t>(layout.cells.size());
    for (;;) {
        draw_cell(at, true);
        draw_foot(layout.cells[at]);
        uint16_t key = read_key();
        bool extended = key == 0;
        if (extended) key = read_key();
        draw_cell(at, false);
        if (!extended) {
            if (key == CHAR_ESC) return;
            if (key == CHAR_ENTER) {
                const MapCell& cell = layout.cells[at];
                cur_sector = cell.system ? cell.shown : cluster_to_sector(cell.shown);
                return;
            }
            continue;
        }
        switch (key) {
        case SCAN_UP: if (at >= SCREEN_COLS) at -= SCREEN_COLS; break;
        case SCAN_DOWN: if (at + SCREEN_COLS < count) at += SCREEN_COLS; break;
        case SCAN_LEFT: if (at > 0) --at; break;
        case SCAN_RIGHT: if (at + 1 < count) ++at; break;
        case SCAN_HOME: at = 0; break;
        case SCAN_END: at = count - 1; break;
        default: break;
        }
    }
}
