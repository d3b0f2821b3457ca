// Two entries of the same name: the file selected in DISK DIR is the one FILE REPORT,
// FILE START, FILE END and FILE UNDEL act on, wherever the walk meets the other one first;
// without a selection made in the browser the first entry of the name in walk order is taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/machine.h"
#include "state/globals.h"

namespace {

std::string downs(int n)
{
    std::string keys;
    for (int i = 0; i < n; ++i) keys += "<Down>";
    return keys;
}

// 1.44 MB (data from sector 33). Root: slot 0 A.TXT (clusters 11-12), slot 1 SUB (cluster 2)
// holding its own A.TXT at slot 2 (cluster 10), slot 2 a deleted DEL.TXT of 1000 bytes from
// cluster 20, slot 3 SUB2 (cluster 3) holding a deleted DEL.TXT of 100 bytes from cluster 30.
// SUB comes after the root's A.TXT, SUB2 after the root's DEL.TXT: the root's entries are
// the ones the walk meets first.
DiskImage twin_names()
{
    DiskImage image = image_format(FORMAT_1440K);
    uint16_t root = image_root_sector(image);
    image_add_file(image, root, 0, "A       TXT", std::string(1000, 'r'), {11, 12});
    uint16_t sub = image_add_directory(image, root, 1, "SUB        ", {2}, 0);
    image_add_file(image, sub, 2, "A       TXT", "sub", {10});
    DirEntry del{"\xE5" "EL     TXT"};
    del.start_cluster = 20;
    del.size = 1000;
    image_dir_entry(image, root, 2, del);
    uint16_t sub2 = image_add_directory(image, root, 3, "SUB2       ", {3}, 0);
    DirEntry del2 = del;
    del2.start_cluster = 30;
    del2.size = 100;
    image_dir_entry(image, sub2, 2, del2);
    return image;
}

// From the menu: DISK DIR, the root's slot (entering sub_slot's directory first when not
// -1), Enter, Esc; the bar stays on DISK DIR.
std::string select_entry(int root_slot, int sub_slot = -1)
{
    std::string keys = menu_bar_keys(0, 11) + "<Enter>" + downs(root_slot) + "<Enter>";
    if (sub_slot >= 0) keys += downs(sub_slot) + "<Enter>";
    return keys + "<Esc>";
}

int run(const DiskImage& image, const std::string& keys)
{
    machine_fresh();
    machine_mount(image, 0);
    machine_keys(("a<Enter>x" + keys).c_str());
    return machine_run_program();
}

struct Case {
    const char* what;
    std::string keys;
    int16_t row;
    const char* text;
};

TEST(SelectedPosition, TheSelectedEntryIsTheOneActedOn)
{
    const Case cases[] = {
        {"FILE REPORT, the root's A.TXT", select_entry(0) + menu_bar_keys(11, 12) + "<Enter>", 1,
         "Start Cluster for File A.TXT is 11 @ Logical Sector No 42"},
        {"FILE REPORT, SUB's A.TXT", select_entry(1, 2) + menu_bar_keys(11, 12) + "<Enter>", 1,
         "Start Cluster for File A.TXT is 10 @ Logical Sector No 41"},
        {"FILE START, SUB's A.TXT", select_entry(1, 2) + menu_bar_keys(11, 13) + "<Enter>", 0,
         "Logical Sector 41 Drive A in Text or Hex    + - To Change Sector"},
        {"FILE END, SUB's A.TXT", select_entry(1, 2) + menu_bar_keys(11, 14) + "<Enter>", 0,
         "Logical Sector 41 Drive A in Text or Hex    + - To Change Sector"},
        {"FILE END, the root's A.TXT", select_entry(0) + menu_bar_keys(11, 14) + "<Enter>", 0,
         "Logical Sector 43 Drive A in Text or Hex    + - To Change Sector"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(run(twin_names(), k.keys), 3);
        EXPECT_EQ(row_text(k.row), k.text);
    }
}

TEST(SelectedPosition, UndeleteRestoresTheSelectedEntryAndNoOther)
{
    struct Undel {
        const char* what;
        std::string keys;
        uint16_t dir_sector;  // where the restored entry stands
        uint16_t slot;
        std::vector<uint16_t> run;
    } cases[] = {
        {"SUB2's DEL.TXT", select_entry(3, 2), 34, 2, {30}},
        {"the root's DEL.TXT", select_entry(2), 19, 2, {20, 21}},
    };
    for (const Undel& k : cases) {
        SCOPED_TRACE(k.what);
        DiskImage image = twin_names();
        EXPECT_EQ(run(image, k.keys + menu_bar_keys(11, 15) + "<Enter>yd"), 3);
        EXPECT_TRUE(screen_contains("File DEL.TXT Undeleted. Press any Key"));
        DiskImage want = image;
        image_sector(want, k.dir_sector)[32 * k.slot] = 'D';
        for (size_t i = 0; i < k.run.size(); ++i)
            image_set_fat(want, k.run[i], i + 1 < k.run.size() ? k.run[i + 1] : 0xFFF);
        EXPECT_EQ(machine_drive_bytes(), want.bytes);
    }
}

}  // namespace
