// Undo in the program, through key scripts: U at the main menu after each kind of write gives
// back the diskette byte for byte; the undo screen; the undo of the undo; an undo refused after
// a later change; a journal that cannot be written; and the question at start-up about a
// write that may not have finished.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "drives/journal.h"
#include "state/globals.h"
#include "support/demo_keys.h"
#include "support/machine.h"

namespace {

// The keys of each kind of write, from the menu with the bar on BOOT SECTOR, ending where the
// menu waits for its next key; the operation and sectors the undo screen names.
struct WriteCase {
    const char* operation;
    std::string keys;
    const char* sectors;
    const char* undo_sectors;  // the undo writes them back newest first
};

const std::string EDIT_AND_WRITE_SECTOR_0 = move_bar(0, 7) + "<Enter>AB<Esc><Down><Enter>y";

std::vector<WriteCase> write_cases()
{
    return {
        {"WRITE SECTOR", EDIT_AND_WRITE_SECTOR_0, "sector 0", "sector 0"},
        {"FAT COPY", select_root_slot(FAT2GOOD) + move_bar(11, 12) + "<Enter>yx", "sectors 1-9", "sectors 1-9"},
        {"FILE LENGTH", select_root_slot(SHORTLEN) + move_bar(11, 12) + "<Enter>yx", "sector 19", "sector 19"},
        {"UNDELETE", select_root_slot(ERASED) + move_bar(11, 15) + "<Enter>yex", "sectors 19, 1, 10",
         "sectors 10, 1, 19"},  // the directory sector, then the FAT sector of each copy that changes
        {"UNDELETE", select_root_slot(MINUTES) + move_bar(11, 15) + "<Enter>y<Enter>x", "sectors 20, 1, 10",
         "sectors 10, 1, 20"},  // with its long name's slots, in the same directory sector
    };
}

struct Undo : ::testing::Test {
    TempDir dir;
    std::string saved_state;
    std::string image = dir.file("a.img");
    void SetUp() override
    {
        saved_state = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
        setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
        image_save(demo_disk_image(), image.c_str());
    }
    void TearDown() override { setenv("XDG_STATE_HOME", saved_state.c_str(), 1); }

    // The whole program on a fresh demonstration diskette in memory; keys follow the drive
    // letter and the key that leaves the system-area report.
    int tour(const std::string& keys)
    {
        machine_fresh();
        machine_mount(demo_disk_image());
        machine_keys(("a<Enter> " + keys).c_str());
        return machine_run_program();
    }
    // The whole program on the image file in A:, keys from start-up on.
    int run_on_file(const std::string& keys)
    {
        machine_fresh();
        EXPECT_EQ(drive_mount_image(0, image.c_str(), false), 1);
        machine_keys(keys.c_str());
        return machine_run_program();
    }
};

std::vector<uint8_t> sector_of(const std::vector<uint8_t>& bytes, uint32_t n)
{
    return std::vector<uint8_t>(bytes.begin() + n * 512, bytes.begin() + (n + 1) * 512);
}

}  // namespace

TEST_F(Undo, EachKindOfWriteIsUndoneByUAndTheDiskIsAsBefore)
{
    const std::vector<uint8_t> pristine = demo_disk_image().bytes;
    for (const WriteCase& c : write_cases()) {
        SCOPED_TRACE(c.operation);
        ASSERT_EQ(tour(c.keys), 3);
        const std::vector<uint8_t> written = machine_drive_bytes();
        ASSERT_NE(written, pristine);

        // The screen: rows 19-24 in the menu's question attribute.
        ASSERT_EQ(tour(c.keys + "U"), 3);
        EXPECT_EQ(row_text(19), "");
        EXPECT_EQ(row_text(20), std::string("Last write: ") + c.operation + ", " + c.sectors);
        EXPECT_TRUE(std::regex_match(row_text(21), std::regex("Written \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d")))
            << row_text(21);
        EXPECT_EQ(row_text(22), "Undo this write (y or n)");
        EXPECT_EQ(attr_at(20, 0), attr_alert);
        EXPECT_EQ(attr_at(22, 0), attr_alert);
        EXPECT_EQ(machine_drive_bytes(), written);

        // Anything but y leaves the disk as written; y restores it and the menu is redrawn.
        ASSERT_EQ(tour(c.keys + "Un"), 3);
        EXPECT_EQ(machine_drive_bytes(), written);
        ASSERT_EQ(tour(c.keys + "Uy"), 3);
        EXPECT_EQ(machine_drive_bytes(), pristine);
        EXPECT_EQ(row_text(19), "  BOOT   1st FAT 2nd FAT  ROOT  1st FILE  GOTO   PRINT    EDIT   SEARCH  CHANGE");
        EXPECT_TRUE(screen_contains(" Move Select Bar. Enter to Select."));

        // The undo is an operation of its own: U again writes the operation back.
        ASSERT_EQ(tour(c.keys + "UyU"), 3);
        EXPECT_EQ(row_text(20), std::string("Last write: UNDO, ") + c.undo_sectors);
        ASSERT_EQ(tour(c.keys + "UyuY"), 3);
        EXPECT_EQ(machine_drive_bytes(), written);
    }
}

TEST_F(Undo, TheViewShowsTheSectorWrittenBackAndFat1InMemoryFollows)
{
    // After the undelete is undone, FAT 1 in memory no longer holds the file's chain, and
    // the view of the root sector shows the entry deleted again.
    ASSERT_EQ(tour(select_root_slot(ERASED) + move_bar(11, 15) + "<Enter>yex" + "Uy"), 3);
    EXPECT_EQ(cur_sector, 19);
    EXPECT_EQ(sector_buf[32 * ERASED], 0xE5);
    ASSERT_NE(fat_table, nullptr);
    const std::vector<uint8_t> pristine = demo_disk_image().bytes;
    EXPECT_EQ(std::vector<uint8_t>(fat_table, fat_table + 9 * 512),
              std::vector<uint8_t>(pristine.begin() + 512, pristine.begin() + 10 * 512));
}

TEST_F(Undo, NothingToUndoSaysSo)
{
    ASSERT_EQ(tour("U"), 3);
    EXPECT_EQ(row_text(20), "No write to undo on this drive. Press any key");
    ASSERT_EQ(tour("Ux"), 3);
    EXPECT_EQ(row_text(19), "  BOOT   1st FAT 2nd FAT  ROOT  1st FILE  GOTO   PRINT    EDIT   SEARCH  CHANGE");
    EXPECT_EQ(machine_drive_bytes(), demo_disk_image().bytes);
}

TEST_F(Undo, AnUndoAfterALaterChangeAsksAgainAndRestoresOnlyOnYes)
{
    const std::vector<uint8_t> pristine = read_file_bytes(image);
    ASSERT_EQ(run_on_file("a<Enter> " + EDIT_AND_WRITE_SECTOR_0), 3);
    // Another program changes sector 0 after the write.
    std::vector<uint8_t> changed = read_file_bytes(image);
    ASSERT_NE(changed, pristine);
    changed[100] ^= 0xFF;
    write_file_bytes(image, changed);

    ASSERT_EQ(run_on_file("a<Enter> Uy"), 3);
    EXPECT_EQ(row_text(22), "Undo this write (y or n)");
    EXPECT_EQ(row_text(23), "Changed since this write: sector 0");
    EXPECT_EQ(row_text(24), "Undo it all the same and lose those changes (y or n)");
    EXPECT_EQ(attr_at(24, 0), attr_alert);
    for (const char* second : {"n", "<F1>", "x"}) {
        SCOPED_TRACE(second);
        ASSERT_EQ(run_on_file(std::string("a<Enter> Uy") + second), 3);
        EXPECT_EQ(read_file_bytes(image), changed);
    }
    ASSERT_EQ(run_on_file("a<Enter> Uyy"), 3);
    EXPECT_EQ(read_file_bytes(image), pristine);
}

TEST_F(Undo, AJournalThatCannotBeWrittenStopsWriteSectorAndKeepsTheEdit)
{
    write_file_bytes(dir.file("plain"), {1});
    setenv("XDG_STATE_HOME", dir.file("plain/state").c_str(), 1);
    const std::vector<uint8_t> pristine = read_file_bytes(image);
    ASSERT_EQ(run_on_file("a<Enter> " + EDIT_AND_WRITE_SECTOR_0), 3);
    EXPECT_EQ(row_text(23), "");
    EXPECT_EQ(row_text(24), "Cannot record undo data. Sector not written. Press any key");
    EXPECT_EQ(attr_at(24, 0), attr_alert);
    EXPECT_EQ(read_file_bytes(image), pristine);
    // The edited buffer is still what the view shows, ready to be written once it can be.
    ASSERT_EQ(run_on_file("a<Enter> " + EDIT_AND_WRITE_SECTOR_0 + "x"), 3);
    EXPECT_EQ(cur_sector, 0);
    EXPECT_EQ(buffered_sector, 0);
    EXPECT_NE(std::vector<uint8_t>(sector_buf, sector_buf + 512), sector_of(pristine, 0));
    EXPECT_EQ(read_file_bytes(image), pristine);

    // The undelete stops at its first write, before any FAT copy.
    ASSERT_EQ(run_on_file("a<Enter> " + select_root_slot(ERASED) + move_bar(11, 15) + "<Enter>ye"), 3);
    EXPECT_TRUE(screen_contains("Cannot record undo data. Sector not written. Press any key"));
    EXPECT_EQ(read_file_bytes(image), pristine);
}

TEST_F(Undo, AWriteThatMayNotHaveFinishedIsOfferedAtStartUp)
{
    const std::vector<uint8_t> pristine = read_file_bytes(image);
    ASSERT_EQ(run_on_file("a<Enter> " + EDIT_AND_WRITE_SECTOR_0), 3);
    const std::vector<uint8_t> written = read_file_bytes(image);
    machine_fresh();
    ASSERT_EQ(drive_mount_image(0, image.c_str(), false), 1);
    std::string journal = journal_read(0).path;
    const std::vector<uint8_t> whole = read_file_bytes(journal);

    // A finished write: the next start goes straight to the title screen.
    ASSERT_EQ(run_on_file(""), 3);
    EXPECT_TRUE(screen_contains("Enter Drive Letter"));

    // Its completion mark lost, the sectors as written: still finished.
    write_file_bytes(journal, std::vector<uint8_t>(whole.begin(), whole.end() - 28));
    ASSERT_EQ(run_on_file(""), 3);
    EXPECT_TRUE(screen_contains("Enter Drive Letter"));

    // The mark lost and the sectors not as written: the write may not have finished.
    for (const std::vector<uint8_t>& on_disk : {pristine, std::vector<uint8_t>()}) {
        std::vector<uint8_t> half = on_disk.empty() ? written : on_disk;
        if (on_disk.empty()) half[300] ^= 0xFF;  // part of the sector written
        write_file_bytes(image, half);
        write_file_bytes(journal, std::vector<uint8_t>(whole.begin(), whole.end() - 28));
        ASSERT_EQ(run_on_file(""), 3);
        EXPECT_EQ(row_text(20), "Last write: WRITE SECTOR, sector 0");
        EXPECT_TRUE(std::regex_match(row_text(21), std::regex("Written .*, may not have finished"))) << row_text(21);
        EXPECT_EQ(row_text(22), "The last write to A: may not have finished. Undo it (y or n)");
        EXPECT_EQ(attr_at(22, 0), attr_alert);
        ASSERT_EQ(run_on_file("y"), 3);
        EXPECT_TRUE(screen_contains("Enter Drive Letter"));
        EXPECT_EQ(read_file_bytes(image), pristine);
    }

    // Answered n: the sectors stay, and the question is not asked again.
    write_file_bytes(image, written);
    write_file_bytes(journal, std::vector<uint8_t>(whole.begin(), whole.end() - 28));
    std::vector<uint8_t> half = written;
    half[300] ^= 0xFF;
    write_file_bytes(image, half);
    ASSERT_EQ(run_on_file("n"), 3);
    EXPECT_TRUE(screen_contains("Enter Drive Letter"));
    EXPECT_EQ(read_file_bytes(image), half);
    ASSERT_EQ(run_on_file(""), 3);
    EXPECT_TRUE(screen_contains("Enter Drive Letter"));

    // A read-only image is not asked about.
    write_file_bytes(journal, std::vector<uint8_t>(whole.begin(), whole.end() - 28));
    machine_fresh();
    ASSERT_EQ(drive_mount_image(0, image.c_str(), true), 1);
    machine_keys("");
    ASSERT_EQ(machine_run_program(), 3);
    EXPECT_TRUE(screen_contains("Enter Drive Letter"));
}
