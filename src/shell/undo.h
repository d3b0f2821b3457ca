// Undo in the program: the U key of the main menu, and the question at start-up about a
// write that a kill or a power loss may have cut short.
#pragma once

// U at the main menu: shows the last operation written to the drive examined, asks, checks
// that its sectors still hold what it wrote, and writes their old contents back (journaled
// as "UNDO", so that the undo can be undone). Leaves rows 19-24 for the menu to redraw.
void undo_last_write();

// At start-up, for every image that can be written: when its journal ends in a write that
// may not have finished, asks whether to undo it.
void offer_undo_of_unfinished_writes();
