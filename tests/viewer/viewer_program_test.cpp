// The sector views, editing and the disk error report inside the whole program, driven by
// key scripts from the drive letter on: what the menu's keys make of the views' reads.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/services.h"
#include "state/globals.h"
#include "support/machine.h"
#include "viewer/viewer.h"
#include "volume/volume.h"

namespace {

constexpr uint16_t A = 0;
// The drive letter, then the key that leaves the system-area report for the menu.
const std::string TO_MENU = "A<Enter>k";
// 1st FILE SECTOR: sector 33 of a 1.44 MB diskette.
const std::string TO_FIRST_FILE_SECTOR = "<Right><Right><Right><Right><Enter>";
const std::string TO_EDIT = "<Right><Right><Right><Right><Right><Right><Right><Enter>";

struct ProgramRun {
    int status;
    uint32_t reads;
};

ProgramRun run_program(const DiskImage& image, const std::string& keys)
{
    machine_fresh();
    machine_mount(image);
    machine_keys(keys.c_str());
    int status = machine_run_program();
    return {status, drive_read_calls(A)};
}

DiskImage test_disk()
{
    DiskImage image = image_format(FORMAT_1440K);
    image_put(image, 1, 0, "SECOND", 6);
    return image;
}

TEST(ViewerProgram, SpaceSwitchesTheViewWithoutReading)
{
    DiskImage image = test_disk();
    ProgramRun plain = run_program(image, TO_MENU);
    ASSERT_EQ(plain.status, 3);
    EXPECT_EQ(row_text(0).rfind("Logical Sector 0 Drive A in Text or Hex", 0), 0u);
    ProgramRun switched = run_program(image, TO_MENU + "<Space>");
    ASSERT_EQ(switched.status, 3);
    EXPECT_EQ(row_text(0).rfind("Logical Sector 0 Drive A in Hex", 0), 0u);
    EXPECT_EQ(screen_text(3, 8, 2), "EB");
    EXPECT_EQ(switched.reads, plain.reads);
}

TEST(ViewerProgram, EditsAreGoneAfterPlusThenMinus)
{
    DiskImage image = test_disk();
    ProgramRun edited = run_program(image, TO_MENU + "+" + TO_EDIT + "ZZ<Esc>");
    ASSERT_EQ(edited.status, 3);
    EXPECT_EQ(row_text(0).rfind("Logical Sector 1 Drive A", 0), 0u);
    EXPECT_EQ(screen_text(3, 8, 6), "Z Z C ");  // the redraw shows the edited buffer

    ProgramRun back = run_program(image, TO_MENU + "+" + TO_EDIT + "ZZ<Esc>-+");
    ASSERT_EQ(back.status, 3);
    EXPECT_EQ(row_text(0).rfind("Logical Sector 1 Drive A", 0), 0u);
    EXPECT_EQ(screen_text(3, 8, 6), "S E C ");
    EXPECT_EQ(back.reads, edited.reads + 2);
    EXPECT_EQ(machine_drive_bytes(A), image.bytes);
}

TEST(ViewerProgram, PlusOntoAnUnreadableSectorReportsItThenShowsSectorZero)
{
    DiskImage image = test_disk();
    machine_fresh();
    machine_mount(image);
    drive_fail_sector(A, 34, ERR_CRC, false);
    machine_keys((TO_MENU + TO_FIRST_FILE_SECTOR + "+").c_str());
    ASSERT_EQ(machine_run_program(), 3);  // waiting at the report
    EXPECT_EQ(row_text(24), "Disk CRC error at sector 34. Press any key");

    machine_fresh();
    machine_mount(image);
    drive_fail_sector(A, 34, ERR_CRC, false);
    machine_keys((TO_MENU + TO_FIRST_FILE_SECTOR + "+k").c_str());
    ASSERT_EQ(machine_run_program(), 3);  // back in the menu
    EXPECT_EQ(row_text(0).rfind("Logical Sector 0 Drive A", 0), 0u);
    EXPECT_EQ(screen_text(3, 8, 2), "EB");
}

}  // namespace
