// The fixed-disk refusals on a volume whose boot sector or FAT 1 says F8h, also when a
// damaged boot sector makes its format be inferred as a diskette's: every write of the drive
// cycle is refused, and the next drive cycle decides afresh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/machine.h"
#include "state/globals.h"

namespace {

// From the menu: DISK DIR, Enter on root slot 0 (the file), Esc; the bar stays on DISK DIR.
const std::string select_slot0 = menu_bar_keys(0, 11) + "<Enter><Enter><Esc>";

enum class Mark { boot_sector_inferred, fat1_inferred, fat1_known_boot_sector, none };

// A 1.44 MB diskette holding FILE.TXT in clusters 400-402 (their FAT entries lie in the
// second FAT sector) with a length of 100, so that FILE REPORT offers the length
// correction; with fat1_broken, entry 401 is 0 in FAT 1 only, so that it offers the copy of
// FAT 2 instead. The mark puts F8h where the case says.
DiskImage marked_image(Mark mark, bool fat1_broken = false)
{
    DiskImage image = image_format(FORMAT_1440K);
    DirEntry e = image_add_file(image, image_root_sector(image), 0, "FILE    TXT", std::string(1536, 'f'), {400, 401, 402});
    e.size = fat1_broken ? 1536 : 100;
    image_root_entry(image, 0, e);
    if (fat1_broken) image_set_fat(image, 401, 0, 1);
    switch (mark) {
    case Mark::boot_sector_inferred:
        // F8h in byte 21, but no sectors per cluster: the format is inferred (1.44 MB).
        image_boot_byte(image, 21, 0xF8);
        image_boot_byte(image, 13, 0);
        break;
    case Mark::fat1_inferred:
        // An unknown media byte: inferred from the FAT copies, whose first byte is F8h.
        image_boot_byte(image, 21, 0x00);
        image_set_fat(image, 0, 0xFF8);
        break;
    case Mark::fat1_known_boot_sector:
        image_set_fat(image, 0, 0xFF8);
        break;
    case Mark::none:
        break;
    }
    return image;
}

int run(const DiskImage& image, const std::string& keys, const DiskImage* second = nullptr)
{
    machine_fresh();
    machine_mount(image, 0);
    if (second) machine_mount(*second, 1);
    machine_keys(("a<Enter>x" + keys).c_str());
    return machine_run_program();
}

struct Refusal {
    const char* what;
    bool fat1_broken;
    std::string keys;        // from the menu to the refusal
    int16_t row;             // -1: anywhere on the screen
    const char* message;
};

TEST(FixedDiskMarks, EveryWriteIsRefusedAndTheImageStaysIdentical)
{
    const Refusal refusals[] = {
        {"EDIT", false, menu_bar_keys(0, 7) + "<Enter>", 20,
         "Sector Editing on Fixed Disk not supported in this version. Press any key"},
        {"WRITE SECTOR", false, menu_bar_keys(0, 17) + "<Enter>", 20,
         "Write Sector on Fixed Disk not supported in this version. Press any key"},
        {"FILE UNDEL", false, menu_bar_keys(0, 15) + "<Enter>", 20,
         "File Undelete on Fixed Disk not supported in this version. Press any key"},
        {"length correction", false, select_slot0 + menu_bar_keys(11, 12) + "<Enter>", -1,
         "Clusters Not Correct File Corrupted"},
        {"FAT copy", true, select_slot0 + menu_bar_keys(11, 12) + "<Enter>", -1,
         "File Allocation Table 1 Corrupted. File Allocation Table 2 Appears OK"},
    };
    for (Mark mark : {Mark::boot_sector_inferred, Mark::fat1_inferred, Mark::fat1_known_boot_sector}) {
        for (const Refusal& k : refusals) {
            SCOPED_TRACE(std::string(k.what) + ", mark " + std::to_string(static_cast<int>(mark)));
            DiskImage image = marked_image(mark, k.fat1_broken);
            // The script ends where the refusal waits for its key, then once more with a y.
            EXPECT_EQ(run(image, k.keys), 3);
            if (k.row >= 0)
                EXPECT_EQ(row_text(k.row), k.message);
            else
                EXPECT_TRUE(screen_contains(k.message));
            EXPECT_FALSE(screen_contains("(y or n)"));
            EXPECT_EQ(run(image, k.keys + "y"), 3);
            EXPECT_EQ(machine_drive_bytes(), image.bytes);
            EXPECT_EQ(drive_write_calls(0), 0u);
        }
    }
}

TEST(FixedDiskMarks, AnUnmarkedDisketteIsWrittenAndTheNextCycleDecidesAfresh)
{
    // The same scripts on an unmarked diskette write what they are asked to.
    DiskImage plain = marked_image(Mark::none);
    EXPECT_EQ(run(plain, menu_bar_keys(0, 17) + "<Enter>"), 3);
    EXPECT_EQ(row_text(20), "Write Buffer containing Sector 0 to Disk. Are you sure (y or n)");
    EXPECT_EQ(run(plain, menu_bar_keys(0, 17) + "<Enter>y"), 3);
    EXPECT_EQ(drive_write_calls(0), 1u);
    EXPECT_EQ(run(plain, select_slot0 + menu_bar_keys(11, 12) + "<Enter>y"), 3);
    EXPECT_TRUE(screen_contains("File length corrected to 1536"));

    // A marked A: refuses; after CHANGE DRIVE (the bar starts again on selection 0) the
    // plain B: is written.
    DiskImage marked = marked_image(Mark::fat1_inferred);
    std::string keys = menu_bar_keys(0, 17) + "<Enter>y" + menu_bar_keys(17, 9) + "<Enter>b<Enter>x" + menu_bar_keys(0, 17) + "<Enter>y";
    EXPECT_EQ(run(marked, keys, &plain), 3);
    EXPECT_EQ(machine_drive_bytes(0), marked.bytes);
    EXPECT_EQ(drive_write_calls(1), 1u);
    EXPECT_EQ(fixed_disk_marked, 0);
}

}  // namespace
