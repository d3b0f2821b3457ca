// The disk report: above the file lookup, whose tree walk it runs, and the owner map, whose
// faults it lists.
#pragma once

// DISK REPORT: the system-area report again, the walk of the whole tree with its listing,
// the twelve totals, and what was found wrong.
void disk_report();
