// Until sector I/O and FAT access are built, undelete and recovery cannot run whole: the
// tests that run them call this first and are skipped, saying what they wait for.
#pragma once

#include <gtest/gtest.h>

#include "state/globals.h"
#include "support/machine.h"
#include "volume/fat.h"
#include "volume/volume.h"

// True when a sector of a formatted image can be read and FAT entry 0 decoded. Leaves a
// fresh machine behind: call it before the test sets up its own.
inline bool recovery_collaborators_built()
{
    machine_fresh();
    machine_select_volume(image_format(FORMAT_1440K));
    uint8_t probe[SECTOR_SIZE];
    bool built = read_sector(0, probe) == 1 && fat_entry(0) != 0;
    machine_fresh();
    return built;
}

#define SKIP_UNTIL_COLLABORATORS_BUILT()                                                          \
    if (!recovery_collaborators_built())                                                          \
    GTEST_SKIP() << "needs sector I/O, FAT access, the file lookup, the sector views and the line " \
                    "editor (merge main)"
