// The cluster map screen, opened by F2 at the main menu.
#pragma once

// Draws the whole volume a cell for each cluster (or group) and moves a cursor over it until
// Enter, which leaves cur_sector on the first sector of the cluster under the cursor, or Esc,
// which leaves it as it was. The caller redraws the screen afterwards.
void show_cluster_map();
