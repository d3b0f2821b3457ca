// Key scripts over the demonstration diskette's menu: moving the select bar, selecting a
// file of the root directory, and the root slots of its files.
#pragma once

#include <string>

// Keys that move the select bar from selection from to selection to.
std::string move_bar(int from, int to);

// From the menu with the bar on selection 0: DISK DIR, + to the root sector that holds the
// slot, the bar down to it, Enter to select it, Esc. The bar is left on DISK DIR (11).
std::string select_root_slot(int slot);

// Root slots of the demonstration diskette's files (long-named ones in the second sector).
enum Slot {
    FRAGMENT = 5, ERASED = 7, REUSED = 8, FAT2GOOD = 9, SHORTLEN = 10, LONGLEN = 11, BROKEN = 12,
    SHOPPING = 17, MINUTES = 20, RENAMED = 22
};
