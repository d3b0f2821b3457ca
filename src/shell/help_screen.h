// The help screen, opened by F1 at the main menu and at the title's drive prompt: the twenty
// selections, the keys of every screen and the command-line options, a page at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// Draws the help over the whole screen and turns its pages with PgUp and PgDn until Esc;
// then every cell, the cursor (both the console's and the visible one, and whether it
// shows) and the attribute are put back as they were.
void show_help_screen();

// One line of a key table as the help screen lists it: the keys, and what they do.
struct KeyHelp {
    const char* keys;
    const char* effect;
};

// Tables that end with {nullptr, nullptr}, each kept beside the code that acts on the keys.
extern const KeyHelp title_key_help[];        // the drive prompt (main_menu.cpp)
extern const KeyHelp menu_key_help[];         // the main menu (main_menu.cpp)
extern const KeyHelp line_editor_key_help[];  // every typed prompt (line_editor.cpp)
extern const KeyHelp cluster_map_key_help[];  // the cluster map (cluster_map.cpp)

// Selection n's label as the label block shows it on its two rows, joined by one blank
// ("1st FAT SECTOR"), into out (size bytes, zero-terminated).
void selection_label(uint16_t selection, char* out, size_t size);
// Selection n's help line, as row 24 of the menu shows it while the bar is on it.
const char* selection_help(uint16_t selection);
