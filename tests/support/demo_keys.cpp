// Key scripts over the demonstration diskette's menu.
#include "support/demo_keys.h"

// Builds key scripts as strings; select_root_slot reaches DISK DIR through move_bar, then pages
// and steps to the slot.
std::string move_bar(int from, int to)
{
    std::string keys;
    if ((from >= 10) != (to >= 10)) keys += "<Down>";
    // Right wraps after column 9: 8 to 1 takes three keys.
    for (int col = from % 10; col != to % 10; col = (col + 1) % 10) keys += "<Right>";
    return keys;
}

std::string select_root_slot(int slot)
{
    std::string keys = move_bar(0, 11) + "<Enter>" + std::string(slot / 16, '+');
    for (int i = 0; i < slot % 16; ++i) keys += "<Down>";
    return keys + "<Enter><Esc>";
}
