// Undo from the command line, without a terminal: --undo-list and --undo over a journal of
// several writes, a record changed since, no journal, bad record numbers, --journal FILE;
// and the program killed between the journal's flush and the volume write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "drives/drive_spec.h"
#include "support/demo_keys.h"
#include "support/machine.h"

namespace {

// EDIT SECTOR typing text over the sector's first bytes, then WRITE SECTOR answered y.
std::string edit_and_write(const char* text) { return move_bar(0, 7) + "<Enter>" + text + "<Esc><Down><Enter>y"; }

// Members are built in the order they are declared, so dir must stay above image and keys, which
// take their paths from it. After three_writes, states[n] is the image after n writes: states[0]
// is untouched, states[1] holds AB in sector 0, states[2] adds CD in sector 1 and states[3] has EF
// over the AB.
struct UndoCommand : ::testing::Test {
    TempDir dir;
    std::string saved_state;
    std::string image = dir.file("a.img");
    std::string keys = dir.file("keys");
    std::vector<std::vector<uint8_t>> states;  // the image before the writes, then after each
    void SetUp() override
    {
        // A std::string must not be built from a null pointer, so the unset case is tested first.
        saved_state = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
        // The journal's default place is looked for under this directory, so pointing it into dir
        // keeps the runs away from the user's own journals and gives each test an empty start.
        setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
        image_save(demo_disk_image(), image.c_str());
        states.push_back(read_file_bytes(image));
    }
    void TearDown() override { setenv("XDG_STATE_HOME", saved_state.c_str(), 1); }

    BinaryRun run(const std::string& args) { return run_binary(args); }
    // One run of the program that ends where the menu waits for its next key.
    BinaryRun run_keys(const std::string& script, const std::string& options = "")
    {
        // The script file is rewritten for each run, so a run sees only its own keys.
        write_file_bytes(keys, std::vector<uint8_t>(script.begin(), script.end()));
        return run(options + " --keys '" + keys + "' '" + image + "'");
    }
    // WRITE SECTOR on sector 0, on sector 1, on sector 0 again, each in a run of its own.
    void three_writes(const std::string& options = "")
    {
        // A leading + in the text is the key that steps from sector 0 to sector 1 before editing,
        // not text to type: "+CD" becomes the key + followed by the edit of "CD". The other two
        // stay on sector 0.
        for (const char* write : {"AB", "+CD", "EF"}) {
            std::string step = write[0] == '+' ? "+" + edit_and_write(write + 1) : edit_and_write(write);
            // Status 3 means the script ran out while the program waited for a key. A fatal
            // assertion in a helper leaves only the helper, so a test goes on after a failure here
            // with fewer states than it expects.
            ASSERT_EQ(run_keys("a<Enter> " + step, options).status, 3);
            states.push_back(read_file_bytes(image));
            // A write that changed nothing would make two neighbouring states equal, and the later
            // comparisons could not tell a restored image from an untouched one.
            ASSERT_NE(states.back(), states[states.size() - 2]);
        }
    }
    std::string q(const std::string& path) { return "'" + path + "'"; }
};

std::string text_of(const std::string& path)
{
    std::vector<uint8_t> bytes = read_file_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// One string serves twice: snprintf fills in the % fields and passes the \d groups through, and
// the result is then used as a regular expression. The operation is padded to 12 places, which
// WRITE SECTOR fills exactly and UNDO fills with eight blanks.
const char* const LISTED = "   %d  \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  %-12s  %s\n";

// The sectors text ends up inside the expression, so a caller must escape characters such as
// parentheses that are special there.
std::string listed(int number, const char* operation, const char* sectors)
{
    char line[256];
    std::snprintf(line, sizeof line, LISTED, number, operation, sectors);
    return line;
}

}  // namespace

TEST_F(UndoCommand, ListAndUndoOverSeveralWrites)
{
    three_writes();
    BinaryRun list = run("--undo-list " + q(image));
    EXPECT_EQ(list.status, 0) << list.err;
    // regex_match has to cover the whole output, so a fourth line or a heading would fail the
    // test.
    EXPECT_TRUE(std::regex_match(list.out, std::regex(listed(1, "WRITE SECTOR", "sector 0") + listed(2, "WRITE SECTOR", "sector 1") +
                                                       listed(3, "WRITE SECTOR", "sector 0"))))
        << list.out;
    EXPECT_EQ(list.err, "");

    // Undoing record 2 means undoing everything from the newest record back to 2. Record 3 goes
    // first, then record 2, which leaves the image with the first write alone.
    BinaryRun undo = run("--undo 2 " + q(image));
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.out, "record 3 (WRITE SECTOR, sector 0): restored\nrecord 2 (WRITE SECTOR, sector 1): restored\n");
    EXPECT_EQ(read_file_bytes(image), states[1]);

    // The undo is journaled: undoing everything from record 1 on gives back the image as it
    // was before the first write.
    list = run("--undo-list " + q(image));
    // The undo of record 3 ran first, so its sector 0 is record 4 and sector 1 is record 5. The
    // search is tied to the end of the list because the three older lines still stand before them.
    EXPECT_TRUE(std::regex_search(list.out, std::regex(listed(4, "UNDO", "sector 0") + listed(5, "UNDO", "sector 1") + "$")))
        << list.out;
    // The walk now runs from 5 down to 1. Records 5 and 4 are undone first, which brings CD and EF
    // back, and then 3, 2 and 1 take all three writes out again.
    undo = run("--undo 1 " + q(image));
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.out.find("record 5 (UNDO, sector 1): restored\nrecord 4 (UNDO, sector 0): restored\nrecord 3"), 0u)
        << undo.out;
    EXPECT_EQ(read_file_bytes(image), states[0]);
}

TEST_F(UndoCommand, ARecordChangedSinceIsNotRestoredNorAnythingOlder)
{
    three_writes();
    std::vector<uint8_t> changed = states[3];
    // Byte 7 lies past the two letters that were typed, so the change is noticed only if more of
    // the sector than the typed bytes is compared. The exclusive or guarantees a different value.
    changed[512 + 7] ^= 0xFF;  // sector 1, written by record 2, changed by another program
    write_file_bytes(image, changed);

    BinaryRun undo = run("--undo 1 " + q(image));
    // A partly finished undo counts as a failure, although record 3 was restored and stays
    // restored.
    EXPECT_EQ(undo.status, 1);
    EXPECT_EQ(undo.out, "record 3 (WRITE SECTOR, sector 0): restored\n");
    EXPECT_EQ(undo.err,
              "korvald: record 2 (WRITE SECTOR, sector 1) not restored: sector 1 changed since it was written\n"
              "korvald: record 1 (WRITE SECTOR, sector 0) not restored: a later record was not\n");
    // Only sector 0 goes back, to the AB of the first write. Sector 1 keeps the other program's
    // change, and record 1 is not tried since it is older than the refused one.
    std::vector<uint8_t> expected = changed;
    std::copy(states[2].begin(), states[2].begin() + 512, expected.begin());  // sector 0 as record 3 found it
    EXPECT_EQ(read_file_bytes(image), expected);
}

TEST_F(UndoCommand, WithoutAJournalOrARecordNothingIsWritten)
{
    BinaryRun list = run("--undo-list " + q(image));
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.err, "korvald: no undo journal for " + image + "\n");
    BinaryRun undo = run("--undo 1 " + q(image));
    EXPECT_EQ(undo.status, 1);
    EXPECT_EQ(undo.err, "korvald: no undo journal for " + image + "\n");

    three_writes();
    struct Case {
        std::string args;
        int status;
        std::string err;
    };
    // Status 1 is for a proper request that cannot be carried out, 2 for a command line that is
    // wrong in itself. An empty err stands for the message about taking one image, which the loop
    // looks for as a part of the output.
    const Case cases[] = {
        {"--undo 4 " + q(image), 1, "korvald: the undo journal of " + image + " has no record 4 or later (its last is 3)\n"},
        {"--undo 0 " + q(image), 2, "korvald: --undo needs a record number from 1 on: 0\n"},
        {"--undo -1 " + q(image), 2, "korvald: --undo needs a record number from 1 on: -1\n"},
        {"--undo 2x " + q(image), 2, "korvald: --undo needs a record number from 1 on: 2x\n"},
        {"-r --undo 1 " + q(image), 1,
         "korvald: " + image + " cannot be written (read-only, or held by another program): nothing restored\n"},
        {"--undo 1 " + q(image) + " " + q(image), 2, ""},
        {"--undo-list --undo 1 " + q(image), 2, ""},
        {"--undo-list", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        BinaryRun r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        } else {
            EXPECT_NE(r.err.find("--undo-list and --undo take one image"), std::string::npos) << r.err;
        }
        EXPECT_EQ(r.out, "");
        // Whatever the reason for the refusal, the image must still hold all three writes.
        EXPECT_EQ(read_file_bytes(image), states[3]);
    }
}

TEST_F(UndoCommand, AJournalNamedByJournalServesOnlyItsImage)
{
    std::string journal = dir.file("undo.journal");
    three_writes("--journal " + q(journal));
    EXPECT_EQ(run("--undo-list " + q(image)).status, 1);  // nothing in the default place
    BinaryRun list = run("--journal " + q(journal) + " --undo-list " + q(image));
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 3);

    // The second image has the same contents as the first had before its writes, so contents alone
    // would not show that the journal belongs elsewhere.
    std::string other = dir.file("b.img");
    image_save(demo_disk_image(), other.c_str());
    BinaryRun wrong = run("--journal " + q(journal) + " --undo 1 " + q(other));
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "korvald: the undo journal " + journal +
                             " holds records of another image (device, inode or size differ)\n");
    EXPECT_EQ(read_file_bytes(other), states[0]);

    // Cut in the middle of its last record, the journal lists the two before it.
    std::vector<uint8_t> bytes = read_file_bytes(journal);
    // The last 200 bytes belong to record 3, so records 1 and 2 stay whole. The listing still ends
    // with status 0 and reports the damage on the error output only.
    bytes.resize(bytes.size() - 200);
    write_file_bytes(journal, bytes);
    list = run("--journal " + q(journal) + " --undo-list " + q(image));
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 2);
    EXPECT_EQ(list.err, "korvald: 1 damaged or cut-short stretch of the undo journal passed over\n");
}

TEST_F(UndoCommand, KilledBetweenTheJournalFlushAndTheWriteTheNextStartOffersTheUndo)
{
    // With an empty key file the program stops at its very first prompt, which is how the later
    // runs capture the opening screen.
    write_file_bytes(keys, std::vector<uint8_t>());
    std::string script = "a<Enter> " + edit_and_write("AB");
    write_file_bytes(dir.file("write"), std::vector<uint8_t>(script.begin(), script.end()));
    std::string write_run = "--keys " + q(dir.file("write")) + " " + q(image);

    // The installed program has no failure point: the variable does nothing there.
    setenv("KORVALD_FAILURE_POINT", "after-journal-flush", 1);
    std::string copy = dir.file("copy.img");
    image_save(demo_disk_image(), copy.c_str());
    // This run is the control: the variable is set, yet the ordinary program completes the write.
    // It works on a copy so that image stays as it was for the run that gets killed.
    EXPECT_EQ(run("--keys " + q(dir.file("write")) + " " + q(copy)).status, 3);
    EXPECT_NE(read_file_bytes(copy), states[0]);

    BinaryRun killed = run_program(KORVALD_FAILURE_POINTS_BINARY, write_run);
    // The variable is cleared before the later runs, which must not depend on it.
    unsetenv("KORVALD_FAILURE_POINT");
    EXPECT_EQ(killed.status, 128 + 9);  // SIGKILL
    // The journal already has the record while the image has not been touched, which is the state
    // the next start has to recognise.
    EXPECT_EQ(read_file_bytes(image), states[0]);
    BinaryRun list = run("--undo-list " + q(image));
    // The parentheses are escaped because the text becomes part of a regular expression.
    EXPECT_TRUE(std::regex_match(list.out, std::regex(listed(1, "WRITE SECTOR", "sector 0  \\(may not have finished\\)"))))
        << list.out;

    std::string dump = dir.file("screen");
    EXPECT_EQ(run("--keys " + q(keys) + " --dump " + q(dump) + " " + q(image)).status, 3);
    std::string screen = text_of(dump);
    EXPECT_NE(screen.find("\nLast write: WRITE SECTOR, sector 0\nWritten "), std::string::npos) << screen;
    EXPECT_NE(screen.find(", may not have finished\nThe last write to A: may not have finished. Undo it (y or n)\n"),
              std::string::npos)
        << screen;

    // Restoring sector 0 writes the bytes it already holds, so the image does not change. The undo
    // shows in the journal instead, as record 2.
    BinaryRun answered = run_keys("y", "--dump " + q(dump));
    EXPECT_EQ(answered.status, 3);
    screen = text_of(dump);
    EXPECT_NE(screen.find("Enter Drive Letter"), std::string::npos) << screen;
    EXPECT_EQ(read_file_bytes(image), states[0]);
    list = run("--undo-list " + q(image));
    EXPECT_TRUE(std::regex_search(list.out, std::regex(listed(2, "UNDO", "sector 0") + "$"))) << list.out;

    // Asked and answered: the next start goes straight to the title screen.
    EXPECT_EQ(run("--keys " + q(keys) + " --dump " + q(dump) + " " + q(image)).status, 3);
    screen = text_of(dump);
    EXPECT_EQ(screen.find("may not have finished"), std::string::npos) << screen;
}

TEST_F(UndoCommand, AWriteToAPartitionIsUndoneOnItsVolumeAndFromTheCommandLine)
{
    // The demonstration diskette as a volume at sector 2048 of a larger image.
    std::vector<uint8_t> disk(2048 * 512, 0);
    // The volume starts at byte 2048 * 512 = 1048576, after sectors of zeros.
    std::vector<uint8_t> volume = demo_disk_image().bytes;
    disk.insert(disk.end(), volume.begin(), volume.end());
    write_file_bytes(image, disk);
    // The program runs inside the test process here, on a fresh machine each time, with the volume
    // mounted by its start sector. The checks are EXPECT because ASSERT returns without a value,
    // which a lambda returning a status cannot do.
    auto run_on_volume = [&](const std::string& script) {
        machine_fresh();
        DriveSpec spec;
        std::string problem;
        EXPECT_TRUE(drive_spec_parse((image + "@2048").c_str(), &spec, &problem)) << problem;
        bool taken[26] = {};
        EXPECT_EQ(drive_mount_spec(spec, 0, false, taken).letters.size(), 1u);
        machine_keys(script.c_str());
        return machine_run_program();
    };
    ASSERT_EQ(run_on_volume("a<Enter> " + edit_and_write("AB")), 3);
    std::vector<uint8_t> written = read_file_bytes(image);
    EXPECT_EQ(std::string(written.begin() + 2048 * 512, written.begin() + 2048 * 512 + 2), "AB");

    // U without an answer only shows the last write and waits. The next run starts over and
    // answers y, and that one restores the volume.
    ASSERT_EQ(run_on_volume("a<Enter> U"), 3);
    EXPECT_EQ(row_text(20), "Last write: WRITE SECTOR, sector 0");
    ASSERT_EQ(run_on_volume("a<Enter> Uy"), 3);
    EXPECT_EQ(read_file_bytes(image), disk);

    // The command line works on the whole image: its sector numbers, and the volume's place.
    ASSERT_EQ(run_on_volume("a<Enter> " + edit_and_write("CD")), 3);
    machine_fresh();  // the image's writer lock goes with the drives
    BinaryRun list = run("--undo-list " + q(image));
    EXPECT_TRUE(std::regex_search(list.out, std::regex(listed(3, "WRITE SECTOR", "sector 2048, volume at sector 2048") + "$")))
        << list.out;
    BinaryRun undo = run("--undo 3 " + q(image));
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.out, "record 3 (WRITE SECTOR, sector 2048, volume at sector 2048): restored\n");
    // Equality with the whole image also shows that nothing in front of the volume was written.
    EXPECT_EQ(read_file_bytes(image), disk);
}
