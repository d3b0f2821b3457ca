// The write journal: what a record holds, how writes group into operations, where the journal
// file lives, entries cut short or damaged, journals that cannot be written (and the write
// they stop), records of another image, and the comparison and restore that undo builds on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "drives/crc32.h"
#include "drives/journal.h"
#include "platform/services.h"
#include "support/machine.h"

namespace {

// A small image of sectors, sector n filled with n.
DiskImage numbered_image(uint16_t sectors)
{
    // The fill value is the sector number cut to a byte, so sector 256 would look like sector 0.
    // The ten-sector images used below stay well inside that, and each sector can be told from its
    // neighbours by one byte.
    DiskImage image;
    for (uint16_t n = 0; n < sectors; ++n) image_fill(image, n, static_cast<uint8_t>(n));
    return image;
}

std::vector<uint8_t> filled(uint16_t sectors, uint8_t value) { return std::vector<uint8_t>(sectors * 512u, value); }

// An environment variable set for one test and put back afterwards.
struct ScopedEnv {
    std::string name;
    // Tells a variable that was unset from one set to an empty string, so that the destructor can
    // put back either state.
    bool had;
    std::string old;
    ScopedEnv(const char* n, const char* value) : name(n)
    {
        const char* v = std::getenv(n);
        had = v != nullptr;
        // The value is copied because the pointer from getenv may no longer hold it once setenv or
        // unsetenv has run.
        if (had) old = v;
        // A null value removes the variable for the test, while an empty string sets it to
        // nothing; the tests of the state directory need both.
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~ScopedEnv()
    {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

struct Journal : ::testing::Test {
    // Must stay ahead of the two members below: members are initialised in order of declaration,
    // and both call dir.file.
    TempDir dir;
    // Puts the default journal directory inside the test's own directory, so that a journaled
    // write leaves nothing in the user's real state directory.
    ScopedEnv state{"XDG_STATE_HOME", dir.file("state").c_str()};
    std::string image = dir.file("disk.img");
    void SetUp() override
    {
        machine_fresh();
        write_file_bytes(image, numbered_image(10).bytes);
    }
    // A failed ASSERT in here returns from this helper alone; the test that called it runs on with
    // the failure recorded.
    void mount_file() { ASSERT_EQ(drive_mount_image(0, image.c_str(), false), 1); }
    std::vector<const JournalRecord*> all_of(const JournalContents& j)
    {
        std::vector<const JournalRecord*> out;
        for (const JournalRecord& r : j.records) out.push_back(&r);
        return out;
    }
};

// Keeps the order of the records given, so a test can check the order of writes as well as which
// sectors they began at.
std::vector<uint32_t> firsts(const std::vector<const JournalRecord*>& records)
{
    std::vector<uint32_t> out;
    for (const JournalRecord* r : records) out.push_back(r->first);
    return out;
}

}  // namespace

TEST_F(Journal, RecordHoldsTheOldSectorsAndAChecksumOfEachNewOne)
{
    machine_mount(numbered_image(10));
    std::vector<uint8_t> fresh = filled(2, 0xAA);
    // Makes the two new sectors differ, so that checksums stored in the wrong order, or one
    // checksum stored twice, would show.
    fresh[512] = 0xBB;
    // Taken before the write: the record's time has to fall between this and the time at the
    // check, which holds however slowly the test runs.
    int64_t before = std::time(nullptr);
    journal_set_operation("WRITE SECTOR");
    ASSERT_EQ(abs_write(0, 2, 3, fresh.data()), 0);

    JournalContents j = journal_read(0);
    ASSERT_EQ(j.state, JournalState::read);
    ASSERT_EQ(j.records.size(), 1u);
    const JournalRecord& r = j.records[0];
    EXPECT_EQ(r.number, 1u);
    EXPECT_EQ(r.operation, "WRITE SECTOR");
    EXPECT_EQ(r.first, 3u);
    EXPECT_EQ(r.count, 2u);
    // Sector 3 held 512 bytes of 3 and sector 4 held 512 bytes of 4. The resize fills just the
    // added half with 4, which gives both old sectors in disk order.
    std::vector<uint8_t> old = filled(1, 3);
    old.resize(1024, 4);
    EXPECT_EQ(r.old_contents, old);
    ASSERT_EQ(r.new_crc.size(), 2u);
    EXPECT_EQ(r.new_crc[0], crc32(fresh.data(), 512));
    EXPECT_EQ(r.new_crc[1], crc32(fresh.data() + 512, 512));
    EXPECT_EQ(r.drive_path, "demonstration diskette");
    EXPECT_EQ(r.partition_offset, 0u);
    EXPECT_EQ(r.image_size, 10u * 512);
    EXPECT_GE(r.time, before);
    EXPECT_LE(r.time, std::time(nullptr));
    EXPECT_TRUE(r.finished);
    EXPECT_TRUE(r.this_drive);
    EXPECT_EQ(j.damaged, 0u);
}

TEST_F(Journal, WritesNamedTogetherAreOneOperationAndUnnamedOnesEachTheirOwn)
{
    machine_mount(numbered_image(10));
    std::vector<uint8_t> fresh = filled(1, 0xEE);
    journal_set_operation("UNDELETE");
    // Three separate transfers under one name give three records, but one operation. The order 5,
    // 1, 2 is neither rising nor falling, so sorting anywhere along the way would be noticed.
    for (uint16_t s : {5, 1, 2}) ASSERT_EQ(abs_write(0, 1, s, fresh.data()), 0);
    JournalContents j = journal_read(0);
    std::vector<const JournalRecord*> last = journal_last_operation(j);
    EXPECT_EQ(firsts(last), (std::vector<uint32_t>{2, 1, 5}));  // newest first
    // The records come newest first, so the reversed range puts them back in the order of writing.
    // The text keeps that order, unlike journal_sector_list, which sorts.
    EXPECT_EQ(journal_sector_text({last.rbegin(), last.rend()}, 80), "sectors 5, 1, 2");

    // From here the writes have no name. Each becomes an operation of its own, called WRITE, so
    // the last operation holds sector 8 and not sector 7 as well.
    journal_end_operation();
    ASSERT_EQ(abs_write(0, 1, 7, fresh.data()), 0);
    ASSERT_EQ(abs_write(0, 1, 8, fresh.data()), 0);
    j = journal_read(0);
    // Taken again from the new contents, since the pointers it held came from the earlier reading.
    last = journal_last_operation(j);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0]->first, 8u);
    EXPECT_EQ(last[0]->operation, "WRITE");

    journal_set_operation("FAT COPY");  // a new name is a new operation
    ASSERT_EQ(abs_write(0, 2, 1, filled(2, 1).data()), 0);
    j = journal_read(0);
    last = journal_last_operation(j);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0]->operation, "FAT COPY");
    // Three records of UNDELETE, two unnamed ones and one of FAT COPY: the write of two sectors
    // makes a single record.
    EXPECT_EQ(j.records.size(), 6u);
}

TEST_F(Journal, NothingIsRecordedForAWriteThatIsRefusedOrMovesNothing)
{
    machine_mount(numbered_image(10));
    std::vector<uint8_t> fresh = filled(2, 0xEE);
    // A count of 0 succeeds and still leaves no record, so an empty transfer cannot become the
    // last operation.
    EXPECT_EQ(abs_write(0, 0, 3, fresh.data()), 0);
    // Sectors 9 and 10 on an image that ends at sector 9: the whole transfer is refused, so sector
    // 9 may not appear in the journal either.
    EXPECT_EQ(abs_write(0, 2, 9, fresh.data()), ERR_SECTOR_NOT_FOUND);
    drive_fail_sector(0, 4, ERR_WRITE_FAULT, true);
    EXPECT_EQ(abs_write(0, 1, 4, fresh.data()), ERR_WRITE_FAULT);
    // Comes last because the drive takes no more writes after it, and the cases above need their
    // own error words.
    drive_set_read_only(0);
    EXPECT_EQ(abs_write(0, 1, 2, fresh.data()), ERR_WRITE_PROTECTED);
    JournalContents j = journal_read(0);
    // An empty journal counts as read, not as a failure to read it.
    EXPECT_EQ(j.state, JournalState::read);
    EXPECT_TRUE(j.records.empty());
    EXPECT_EQ(machine_drive_bytes(), numbered_image(10).bytes);
}

TEST_F(Journal, AnImagesJournalIsAPrivateFileNamedByItsDeviceInodeAndPath)
{
    mount_file();
    ASSERT_EQ(abs_write(0, 1, 2, filled(1, 0xEE).data()), 0);
    struct stat img, st;
    ASSERT_EQ(stat(image.c_str(), &img), 0);
    char head[64];
    // The device number goes in as hexadecimal and the inode as decimal: device 801h and inode
    // 1234 give "801-1234-". Two 64-bit numbers need at most 39 bytes with the dashes and the
    // final zero.
    std::snprintf(head, sizeof head, "%llx-%llu-", static_cast<unsigned long long>(img.st_dev),
                  static_cast<unsigned long long>(img.st_ino));
    // The leading slash is dropped and the others become underscores, so /tmp/a/disk.img turns
    // into tmp_a_disk.img. This counts on the directory's path being absolute.
    std::string cleaned = dir.path.substr(1) + "_disk.img";
    for (char& c : cleaned)
        if (c == '/') c = '_';
    std::string journal = dir.file("state") + "/korvald/" + head + cleaned + ".journal";
    ASSERT_EQ(stat(journal.c_str(), &st), 0) << journal;
    // The mask leaves out the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir.file("state") + "/korvald").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    JournalContents j = journal_read(0);
    EXPECT_EQ(j.path, journal);
    ASSERT_EQ(j.records.size(), 1u);
    EXPECT_EQ(j.records[0].device, static_cast<uint64_t>(img.st_dev));
    EXPECT_EQ(j.records[0].inode, static_cast<uint64_t>(img.st_ino));
    EXPECT_EQ(j.records[0].drive_path, image);
    EXPECT_TRUE(j.records[0].this_drive);
}

TEST_F(Journal, WithoutAnAbsoluteStateHomeTheJournalGoesUnderHome)
{
    // The cast is needed for the list to have one element type: a bare nullptr beside string
    // literals would not let the compiler deduce it.
    for (const char* state_home : {static_cast<const char*>(nullptr), "", "relative/state"}) {
        SCOPED_TRACE(state_home ? state_home : "(unset)");
        TempDir home;
        // Hides the fixture's setting for one pass; its destructor puts that setting back before
        // the next pass begins.
        ScopedEnv state_env("XDG_STATE_HOME", state_home);
        ScopedEnv home_env("HOME", home.path.c_str());
        machine_fresh();
        mount_file();
        ASSERT_EQ(abs_write(0, 1, 2, filled(1, 0xEE).data()), 0);
        JournalContents j = journal_read(0);
        // With a start position of 0, rfind can match nowhere but at the beginning, so this asks
        // whether the path starts with the given directory.
        EXPECT_EQ(j.path.rfind(home.path + "/.local/state/korvald/", 0), 0u) << j.path;
        EXPECT_EQ(j.records.size(), 1u);
    }
}

TEST_F(Journal, EntriesCutShortOrDamagedArePassedOverAndLaterOnesStillRead)
{
    std::string file = dir.file("j");
    // Starts from a new image and no journal, then makes three one-sector records. EXPECT is used
    // because ASSERT returns without a value, which a lambda returning the contents cannot do.
    auto three_writes = [&] {
        machine_fresh();
        write_file_bytes(image, numbered_image(10).bytes);
        unlink(file.c_str());
        journal_use_file(file.c_str());
        mount_file();
        for (uint16_t s : {1, 2, 3}) EXPECT_EQ(abs_write(0, 1, s, filled(1, 0xE0 + s).data()), 0);
        return journal_read(0);
    };
    JournalContents whole = three_writes();
    ASSERT_EQ(whole.records.size(), 3u);
    uint64_t third = whole.records[2].offset;
    // The first byte after the third record, which is where its completion mark begins. With an
    // image path of 20 characters the record takes 88 + 20 + 516 + 4 = 628 bytes.
    uint64_t third_end = third + 88 + whole.records[2].drive_path.size() + 516 + 4;
    std::vector<uint8_t> bytes = read_file_bytes(file);

    struct Case {
        const char* what;
        size_t keep;          // bytes of the journal kept
        long flip;            // a byte changed, -1 for none
        std::vector<uint32_t> firsts;
        uint32_t damaged;
        bool last_finished;   // the last intact record has its completion mark
    };
    // The boundary lies at third_end: one byte less and the third record is lost and counted as
    // damaged, while exactly that much keeps it, undamaged but unfinished. A changed byte in the
    // second record costs that record alone, so 1 and 3 remain.
    const Case cases[] = {
        {"cut in the middle of the third record", static_cast<size_t>(third + 300), -1, {1, 2}, 1, true},
        {"cut inside the third record's header", static_cast<size_t>(third + 5), -1, {1, 2}, 1, true},
        {"cut one byte short of the third record's end", static_cast<size_t>(third_end - 1), -1, {1, 2}, 1, true},
        {"cut between the third record and its mark", static_cast<size_t>(third_end), -1, {1, 2, 3}, 0, false},
        {"a byte of the second record's old contents changed", bytes.size(),
         static_cast<long>(whole.records[1].offset + 200), {1, 3}, 1, true},
        {"cut to five bytes", 5, -1, {}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the image back as it was. The journal it writes is then replaced by the damaged
        // copy of the bytes saved from the first run, for which the offsets above hold.
        three_writes();
        std::vector<uint8_t> damaged(bytes.begin(), bytes.begin() + static_cast<long>(std::min(c.keep, bytes.size())));
        if (c.flip >= 0) damaged[static_cast<size_t>(c.flip)] ^= 0x01;
        write_file_bytes(file, damaged);
        machine_fresh();
        journal_use_file(file.c_str());
        mount_file();
        JournalContents j = journal_read(0);
        std::vector<uint32_t> got;
        for (const JournalRecord& r : j.records) got.push_back(r.first);
        EXPECT_EQ(got, c.firsts);
        EXPECT_EQ(j.damaged, c.damaged);
        // back() on an empty vector is undefined, and the cut to five bytes leaves no records.
        if (!j.records.empty()) {
            EXPECT_EQ(j.records.back().finished, c.last_finished);
        }
        // A record appended after the damage is read like any other.
        ASSERT_EQ(abs_write(0, 1, 6, filled(1, 0x66).data()), 0);
        j = journal_read(0);
        ASSERT_FALSE(j.records.empty());
        EXPECT_EQ(j.records.back().first, 6u);
        // Numbers go on from the intact records: 1 and 3 left from three give the new one number
        // 3, and a journal with none left starts again at 1.
        EXPECT_EQ(j.records.back().number, c.firsts.size() + 1);
        EXPECT_TRUE(j.records.back().finished);
        // Appending neither repairs the damaged entry nor counts it a second time.
        EXPECT_EQ(j.damaged, c.damaged);
    }
}

// Every journal that cannot take the record stops the write: the image stays as it was.
TEST_F(Journal, AJournalThatCannotBeWrittenStopsTheWrite)
{
    // A regular file standing where the first case needs a directory, so nothing can be created
    // below it.
    write_file_bytes(dir.file("plain"), {1, 2, 3});
    write_file_bytes(dir.file("notes.txt"), {'h', 'i', '\n'});
    write_file_bytes(dir.file("victim"), {7, 7, 7});
    // The link's target has known contents, so a write that went through the link would show in
    // the checks below.
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    struct Case {
        const char* what;
        std::string state_home;  // XDG_STATE_HOME
        std::string file;        // --journal FILE, "" for none
    };
    const Case cases[] = {
        {"state directory under a regular file", dir.file("plain") + "/state", ""},
        {"--journal names a symbolic link", dir.file("state"), dir.file("link")},
        {"--journal names a FIFO", dir.file("state"), dir.file("fifo")},
        {"--journal names a directory", dir.file("state"), dir.file("folder")},
        {"--journal names the image itself", dir.file("state"), image},
        {"--journal in a directory that does not exist", dir.file("state"), dir.file("none/j")},
        {"--journal names a file that is no journal", dir.file("state"), dir.file("notes.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv env("XDG_STATE_HOME", c.state_home.c_str());
        machine_fresh();
        if (!c.file.empty()) journal_use_file(c.file.c_str());
        mount_file();
        // The write has its own error word for this, so a caller can tell a missing undo record
        // from a fault of the drive.
        EXPECT_EQ(abs_write(0, 1, 2, filled(1, 0xEE).data()), ERR_NO_UNDO_RECORD);
        EXPECT_EQ(read_file_bytes(image), numbered_image(10).bytes);
        EXPECT_EQ(read_file_bytes(dir.file("victim")), (std::vector<uint8_t>{7, 7, 7}));
        EXPECT_EQ(read_file_bytes(dir.file("plain")), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(read_file_bytes(dir.file("notes.txt")), (std::vector<uint8_t>{'h', 'i', '\n'}));
    }
}

TEST_F(Journal, AReadOnlyJournalDirectoryStopsTheWrite)
{
    if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only directory; the path-under-a-file case covers this";
    ASSERT_EQ(mkdir(dir.file("state").c_str(), 0700), 0);
    // Mode 0500 lets the directory be read and entered, but no file can be created in it.
    ASSERT_EQ(mkdir(dir.file("state/korvald").c_str(), 0500), 0);
    mount_file();
    EXPECT_EQ(abs_write(0, 1, 2, filled(1, 0xEE).data()), ERR_NO_UNDO_RECORD);
    EXPECT_EQ(read_file_bytes(image), numbered_image(10).bytes);
    chmod(dir.file("state/korvald").c_str(), 0700);
}

TEST_F(Journal, TheJournalFileReplacedByALinkIsNotFollowed)
{
    mount_file();
    ASSERT_EQ(abs_write(0, 1, 2, filled(1, 0xEE).data()), 0);
    // The path is taken from the journal itself, so the link is sure to stand exactly where the
    // next write looks.
    std::string journal = journal_read(0).path;
    write_file_bytes(dir.file("victim"), {7, 7, 7});
    ASSERT_EQ(unlink(journal.c_str()), 0);
    ASSERT_EQ(symlink(dir.file("victim").c_str(), journal.c_str()), 0);
    machine_fresh();
    mount_file();
    EXPECT_EQ(abs_write(0, 1, 3, filled(1, 0xEE).data()), ERR_NO_UNDO_RECORD);
    EXPECT_EQ(read_file_bytes(dir.file("victim")), (std::vector<uint8_t>{7, 7, 7}));
    // Sector 2 was changed by the first, journaled write; sector 3 must still hold its old
    // contents.
    EXPECT_EQ(read_file_bytes(image)[3 * 512], 3);
    JournalContents j = journal_read(0);
    EXPECT_EQ(j.state, JournalState::unreadable);
    EXPECT_NE(j.problem.find("symbolic link"), std::string::npos) << j.problem;
}

TEST_F(Journal, RecordsOfAnotherImageOrAnotherSizeAreNotThisDrives)
{
    std::string file = dir.file("j");
    journal_use_file(file.c_str());
    mount_file();
    ASSERT_EQ(abs_write(0, 1, 2, filled(1, 0xEE).data()), 0);

    std::string other = dir.file("other.img");
    // The same bytes as the first image, so contents and size cannot tell the two apart.
    write_file_bytes(other, numbered_image(10).bytes);
    ASSERT_EQ(drive_mount_image(1, other.c_str(), false), 1);
    // Both drives share the one journal file, so the record made through drive 0 is listed here
    // too, but marked as belonging to another image.
    JournalContents j = journal_read(1);
    ASSERT_EQ(j.records.size(), 1u);
    EXPECT_FALSE(j.records[0].this_image);
    EXPECT_TRUE(journal_last_operation(j).empty());

    // The same image grown by a sector since.
    std::vector<uint8_t> grown = read_file_bytes(image);
    // The record holds an image size of 5120 bytes and the file now has 5632, so its old sectors
    // are no longer taken as belonging to this image.
    grown.resize(grown.size() + 512);
    write_file_bytes(image, grown);
    j = journal_read(0);
    ASSERT_EQ(j.records.size(), 1u);
    EXPECT_FALSE(j.records[0].this_image);
}

TEST_F(Journal, ComparisonFollowsTheRecordsNewestFirstAndRestoreWritesTheOldSectorsBack)
{
    machine_mount(numbered_image(10));
    journal_set_operation("TEST");
    ASSERT_EQ(abs_write(0, 2, 3, filled(2, 0x11).data()), 0);  // sectors 3-4
    ASSERT_EQ(abs_write(0, 1, 4, filled(1, 0x22).data()), 0);  // sector 4 again
    JournalContents j = journal_read(0);
    std::vector<const JournalRecord*> op = journal_last_operation(j);
    ASSERT_EQ(op.size(), 2u);

    SectorCheck check;
    ASSERT_EQ(journal_compare(0, op, false, check), 0);
    // Sectors are counted per record: one in the newer and two in the older, with sector 4 counted
    // twice.
    EXPECT_EQ(check.sectors, 3u);
    EXPECT_EQ(check.as_written, 3u);  // sector 4 as the older record left it, once the newer is undone
    EXPECT_TRUE(check.changed.empty());

    // Without this the next write would still belong to TEST instead of being a later change from
    // outside the operation.
    journal_end_operation();
    ASSERT_EQ(abs_write(0, 1, 3, filled(1, 0x33).data()), 0);  // a later change of sector 3
    check = SectorCheck{};
    ASSERT_EQ(journal_compare(0, op, false, check), 0);
    // Sector 3 holds 33h, which is neither the 11h that was written nor the 3 that was there
    // before.
    EXPECT_EQ(check.changed, (std::vector<uint32_t>{3}));
    EXPECT_EQ(journal_sector_list(check.changed, 80), "sector 3");

    // Named before restoring, so that the writes that put the sectors back form one operation.
    journal_set_operation("UNDO");
    uint32_t failed = 99;
    // The order matters: the newer record puts 11h back into sector 4, then the older one puts 3
    // and 4 into sectors 3 and 4. The other way round, sector 4 would end as 11h. The later 33h in
    // sector 3 is overwritten too, as restoring does not compare first.
    ASSERT_EQ(journal_restore(0, op, &failed), 0);
    EXPECT_EQ(machine_drive_bytes(), numbered_image(10).bytes);
    check = SectorCheck{};
    ASSERT_EQ(journal_compare(0, {op.back()}, false, check), 0);  // the older record: sectors 3-4
    EXPECT_EQ(check.sectors, 2u);
    EXPECT_EQ(check.as_before, 2u);

    // The restore is itself journaled, as one operation.
    JournalContents after = journal_read(0);
    std::vector<const JournalRecord*> undo = journal_last_operation(after);
    ASSERT_EQ(undo.size(), 2u);
    EXPECT_EQ(undo[0]->operation, "UNDO");
    EXPECT_EQ(firsts(undo), (std::vector<uint32_t>{3, 4}));

    // A sector that cannot be read stops the comparison, and a failed write the restore.
    drive_fail_sector(0, 4, ERR_CRC, false);
    check = SectorCheck{};
    EXPECT_EQ(journal_compare(0, op, false, check), ERR_CRC);
    EXPECT_EQ(check.unreadable_sector, 4u);
    // With the read failure gone, the failing write alone decides the next result.
    drive_clear_failures();
    drive_fail_sector(0, 3, ERR_WRITE_FAULT, true);
    EXPECT_EQ(journal_restore(0, op, &failed), ERR_WRITE_FAULT);
    // The newer record, sector 4, is written back first and succeeds; the older one, which begins
    // at sector 3, is where the restore stops.
    EXPECT_EQ(failed, 3u);
}

TEST(JournalTexts, SectorListsAreRangesCutToTheirWidth)
{
    EXPECT_EQ(journal_sector_list({5}, 80), "sector 5");
    // The numbers are sorted, the repeated 5 is dropped and neighbours join: 5, 6 and 7 become 5-7
    // while 3 stands alone.
    EXPECT_EQ(journal_sector_list({7, 3, 5, 6, 5}, 80), "sectors 3, 5-7");
    std::vector<uint32_t> many;
    // A hundred even numbers have no neighbours to join into ranges, so the list is far too long
    // for 40 characters and has to be cut.
    for (uint32_t s = 0; s < 200; s += 2) many.push_back(s);
    std::string cut = journal_sector_list(many, 40);
    EXPECT_LE(cut.size(), 40u);
    EXPECT_EQ(cut.substr(cut.size() - 5), ", ...");
    EXPECT_EQ(cut.rfind("sectors 0, 2, 4", 0), 0u);
    EXPECT_EQ(journal_time_text(0).size(), 19u);
}
