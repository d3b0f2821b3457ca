// The key script the fuzz targets run the whole program with: the volume reader, the FAT
// load, the disk report's walk, the browser's paging, the lookups, the views
// and the cluster map.
#pragma once

inline const char FUZZ_SCRIPT[] =
    "A<Enter><Space>"                                        // drive A:, past the report
    "<Down><Enter><Space><Space><Enter><Space><Space><Space>" // DISK REPORT and its pages
    "<Right><Enter><Down><Down><Enter><PgDn>+++-<Down><Enter><Down><Down><Down><Enter><Esc>"  // DISK DIR
    "<Right><Enter>nn<Space><Space>"                         // FILE REPORT, no repairs
    "<Right><Enter><Space>n"                                 // FILE START
    "<Right><Enter><Space>n<Space>"                          // FILE END
    "<Up>+<Space>-<Space>"                                   // step and switch views
    "<F2><Right><Down><End><Enter>"                          // the cluster map, Enter on a cell
    "<Esc>y";
