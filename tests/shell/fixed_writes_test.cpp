// --fixed-writes: on a FAT16 volume with media byte F8h, sector editing and WRITE SECTOR, the
// FAT copy, the length correction and undelete write (FAT16 entries by the FAT16 rule), and
// U gives back the image byte for byte; without the option each is refused as before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "state/globals.h"
#include "support/demo_keys.h"
#include "support/machine.h"

namespace {

// Root slots of the fixed disk's files.
enum FixedSlot { SHORT_LENGTH = 0, FAT1_BROKEN = 1, DELETED = 2 };

// A 4 MiB volume of 8,095 one-sector clusters (FAT16 by its count), media F8h: a file whose
// length is clusters short of its chain, a file whose chain is broken in FAT 1 and whole in
// FAT 2, and a deleted file whose two clusters are free.
DiskImage fixed_disk()
{
    DiskImage image = image_format(FORMAT_FIXED_4M);
    uint32_t root = image_root_sector(image);
    DirEntry shortened = image_add_file(image, root, SHORT_LENGTH, "SHORT   TXT", std::string(3 * 512, 's'), {10, 11, 12});
    shortened.size = 100;
    image_dir_entry(image, root, SHORT_LENGTH, shortened);
    image_add_file(image, root, FAT1_BROKEN, "BROKEN  TXT", std::string(3 * 512, 'b'), {20, 21, 22});
    image_set_fat(image, 21, 0, 1);
    DirEntry deleted{"\xE5" "ELETED TXT"};
    deleted.start_cluster = 30;
    deleted.size = 1000;
    image_write_clusters(image, {30, 31}, std::string(1000, 'd').data(), 1000);
    image_dir_entry(image, root, DELETED, deleted);
    return image;
}

struct FixedWriteCase {
    const char* operation;
    std::string keys;  // from the menu with the bar on BOOT SECTOR
};

std::vector<FixedWriteCase> cases()
{
    return {
        {"WRITE SECTOR", move_bar(0, 7) + "<Enter>AB<Esc><Down><Enter>y"},  // after EDIT SECTOR
        {"FAT COPY", select_root_slot(FAT1_BROKEN) + move_bar(11, 12) + "<Enter>yx"},
        {"FILE LENGTH", select_root_slot(SHORT_LENGTH) + move_bar(11, 12) + "<Enter>yx"},
        {"UNDELETE", select_root_slot(DELETED) + move_bar(11, 15) + "<Enter>yex"},
    };
}

struct FixedWrites : ::testing::Test {
    TempDir dir;
    std::string saved_state;
    std::string image = dir.file("fixed.img");
    void SetUp() override
    {
        saved_state = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
        setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    }
    void TearDown() override { setenv("XDG_STATE_HOME", saved_state.c_str(), 1); }
    int run_on_file(const std::string& keys, bool fixed_writes)
    {
        machine_fresh();
        EXPECT_EQ(drive_mount_image(0, image.c_str(), false), 1);
        fixed_writes_allowed = fixed_writes ? 1 : 0;
        machine_keys(("a<Enter> " + keys).c_str());
        int status = machine_run_program();
        fixed_writes_allowed = 0;
        return status;
    }
};

uint16_t fat16_entry(const std::vector<uint8_t>& bytes, uint32_t fat_sector, uint32_t n)
{
    const uint8_t* e = bytes.data() + fat_sector * 512 + 2 * n;
    return static_cast<uint16_t>(e[0] | e[1] << 8);
}

}  // namespace

TEST_F(FixedWrites, EachWriteIsMadeWithTheOptionAndUndoneByU)
{
    DiskImage fixed = fixed_disk();
    ASSERT_EQ(image_fat_type(fixed), 16);
    ASSERT_EQ(image_save(fixed, image.c_str()), 1);
    const std::vector<uint8_t> pristine = read_file_bytes(image);
    for (const FixedWriteCase& c : cases()) {
        SCOPED_TRACE(c.operation);
        write_file_bytes(image, pristine);
        // The same keys without the option: refused, nothing written.
        ASSERT_EQ(run_on_file(c.keys, false), 3);
        EXPECT_EQ(read_file_bytes(image), pristine);

        ASSERT_EQ(run_on_file(c.keys, true), 3);
        EXPECT_NE(read_file_bytes(image), pristine);
        ASSERT_EQ(run_on_file("U", true), 3);
        EXPECT_EQ(row_text(20).rfind(std::string("Last write: ") + c.operation + ", ", 0), 0u) << row_text(20);
        EXPECT_EQ(row_text(22), "Undo this write (y or n)");
        ASSERT_EQ(run_on_file("Uy", true), 3);
        EXPECT_EQ(read_file_bytes(image), pristine);
    }
}

TEST_F(FixedWrites, UndeleteLinksTheRunByTheFat16RuleInBothCopies)
{
    DiskImage fixed = fixed_disk();
    ASSERT_EQ(image_save(fixed, image.c_str()), 1);
    ASSERT_EQ(run_on_file(select_root_slot(DELETED) + move_bar(11, 15) + "<Enter>ye", true), 3);
    EXPECT_TRUE(screen_contains("File EELETED.TXT Undeleted. Press any Key"));
    std::vector<uint8_t> after = read_file_bytes(image);
    for (uint16_t copy : {1, 2}) {
        uint32_t fat = image_fat_sector(fixed, copy);
        EXPECT_EQ(fat16_entry(after, fat, 30), 31) << copy;
        EXPECT_EQ(fat16_entry(after, fat, 31), 0xFFFF) << copy;
        EXPECT_EQ(fat16_entry(after, fat, 32), 0) << copy;
        EXPECT_EQ(fat16_entry(after, fat, 22), 0xFFFF) << copy;  // BROKEN.TXT's end stays
    }
    EXPECT_EQ(after[image_root_sector(fixed) * 512 + 32 * DELETED], 'E');
}

TEST_F(FixedWrites, TheOptionReachesTheProgramFromTheCommandLine)
{
    ASSERT_EQ(image_save(fixed_disk(), image.c_str()), 1);
    const std::vector<uint8_t> pristine = read_file_bytes(image);
    std::string keys = "a<Enter> " + move_bar(0, 7) + "<Enter>AB<Esc><Down><Enter>y";
    write_file_bytes(dir.file("keys"), std::vector<uint8_t>(keys.begin(), keys.end()));
    std::string args = "--keys '" + dir.file("keys") + "' --dump '" + dir.file("screen") + "' '" + image + "'";

    EXPECT_EQ(run_binary(args).status, 3);
    EXPECT_EQ(read_file_bytes(image), pristine);
    EXPECT_EQ(run_binary("--fixed-writes " + args).status, 3);
    std::vector<uint8_t> written = read_file_bytes(image);
    EXPECT_NE(written, pristine);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 2), "AB");

    BinaryRun undo = run_binary("--undo 1 '" + image + "'");
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.out, "record 1 (WRITE SECTOR, sector 0): restored\n");
    EXPECT_EQ(read_file_bytes(image), pristine);
}
