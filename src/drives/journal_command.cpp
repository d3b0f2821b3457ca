// The journal from the command line, without a terminal: --undo-list prints the records of
// an image's journal, --undo N writes back records N and later, newest first, each only
// when its sectors still hold what it wrote (no one can be asked), and says what it did.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drives/drives.h"
#include "drives/journal.h"

namespace {

constexpr uint16_t IMAGE_DRIVE = 0;
constexpr size_t LIST_WIDTH = 60;

// ", volume at sector 2048" for a record written to a partition, else nothing.
std::string volume_note(const JournalRecord& r)
{
    if (r.partition_offset == 0) return "";
    char note[48];
    std::snprintf(note, sizeof note, ", volume at sector %llu", static_cast<unsigned long long>(r.partition_offset / 512));
    return note;
}

// "record 3 (UNDELETE, sectors 1-9)"
std::string record_name(const JournalRecord& r)
{
    char number[32];
    std::snprintf(number, sizeof number, "record %lu (", static_cast<unsigned long>(r.number));
    return number + r.operation + ", " + journal_sector_text({&r}, LIST_WIDTH) + volume_note(r) + ")";
}

// The records of the image now in IMAGE_DRIVE, whichever of its volumes they were written
// to, with their sectors counted from the image's start (the command works on the whole
// image). 0, or the exit status after the message that says why there are none.
int image_records(const char* image, std::vector<JournalRecord>& records)
{
    JournalContents journal = journal_read(IMAGE_DRIVE);
    if (journal.state == JournalState::unreadable) {
        std::fprintf(stderr, "korvald: the undo journal of %s cannot be read: %s\n", image, journal.problem.c_str());
        return 1;
    }
    if (journal.records.empty()) {
        std::fprintf(stderr, "korvald: no undo journal for %s\n", image);
        return 1;
    }
    for (JournalRecord& r : journal.records) {
        if (!r.this_image) continue;
        r.first += static_cast<uint32_t>(r.partition_offset / 512);
        records.push_back(std::move(r));
    }
    if (records.empty()) {
        std::fprintf(stderr, "korvald: the undo journal %s holds records of another image (device, inode or size differ)\n",
                     journal.path.c_str());
        return 1;
    }
    if (journal.damaged)
        std::fprintf(stderr, "korvald: %lu damaged or cut-short stretch%s of the undo journal passed over\n",
                     static_cast<unsigned long>(journal.damaged), journal.damaged == 1 ? "" : "es");
    return 0;
}

bool cannot_open(const char* image)
{
    std::fprintf(stderr, "korvald: cannot open %s: %s\n", image, errno ? std::strerror(errno) : "not an image");
    return true;
}

// Restores one record when its sectors hold what it wrote, or already what they held
// before. False, with the reason on standard error, when it was not restored.
bool restore_record(const JournalRecord& r)
{
    SectorCheck check;
    if (uint16_t err = journal_compare(IMAGE_DRIVE, {&r}, false, check)) {
        std::fprintf(stderr, "korvald: %s not restored: sector %lu cannot be read (error %04X)\n", record_name(r).c_str(),
                     static_cast<unsigned long>(check.unreadable_sector), static_cast<unsigned>(err));
        return false;
    }
    if (!check.changed.empty()) {
        std::fprintf(stderr, "korvald: %s not restored: %s changed since it was written\n", record_name(r).c_str(),
                     journal_sector_list(check.changed, LIST_WIDTH).c_str());
        return false;
    }
    if (check.as_before == check.sectors) {
        std::printf("%s: its sectors already hold their old contents\n", record_name(r).c_str());
        return true;
    }
    uint32_t failed = 0;
    if (uint16_t err = journal_restore(IMAGE_DRIVE, {&r}, &failed)) {
        const char* why = err == ERR_NO_UNDO_RECORD ? "the undo journal cannot be written" : "the write failed";
        std::fprintf(stderr, "korvald: %s not restored: %s at sector %lu (error %04X)\n", record_name(r).c_str(), why,
                     static_cast<unsigned long>(failed), static_cast<unsigned>(err));
        return false;
    }
    std::printf("%s: restored\n", record_name(r).c_str());
    return true;
}

}  // namespace

int journal_list_command(const char* image)
{
    errno = 0;
    if (!drive_mount_image(IMAGE_DRIVE, image, true) && cannot_open(image)) return 2;
    std::vector<JournalRecord> records;
    if (int status = image_records(image, records)) return status;
    for (const JournalRecord& r : records)
        std::printf("%4lu  %s  %-12s  %s%s%s\n", static_cast<unsigned long>(r.number), journal_time_text(r.time).c_str(),
                    r.operation.c_str(), journal_sector_text({&r}, LIST_WIDTH).c_str(), volume_note(r).c_str(),
                    r.finished ? "" : "  (may not have finished)");
    return 0;
}

int journal_undo_command(const char* number, const char* image, bool read_only)
{
    char* end = nullptr;
    errno = 0;
    unsigned long wanted = std::strtoul(number, &end, 10);
    if (number[0] < '0' || number[0] > '9' || *end || errno || wanted == 0 || wanted > UINT32_MAX) {
        std::fprintf(stderr, "korvald: --undo needs a record number from 1 on: %s\n", number);
        return 2;
    }
    errno = 0;
    if (!drive_mount_image(IMAGE_DRIVE, image, read_only) && cannot_open(image)) return 2;
    if (drive_read_only(IMAGE_DRIVE)) {
        std::fprintf(stderr, "korvald: %s cannot be written (read-only, or held by another program): nothing restored\n",
                     image);
        return 1;
    }
    std::vector<JournalRecord> records;
    if (int status = image_records(image, records)) return status;
    std::vector<const JournalRecord*> newest_first;
    for (auto r = records.rbegin(); r != records.rend(); ++r)
        if (r->number >= wanted) newest_first.push_back(&*r);
    if (newest_first.empty()) {
        std::fprintf(stderr, "korvald: the undo journal of %s has no record %lu or later (its last is %lu)\n", image,
                     wanted, static_cast<unsigned long>(records.back().number));
        return 1;
    }

    // One operation, so that the program's U can undo the whole undo. A record that is not
    // restored stops the rest: the older ones lie beneath it.
    journal_set_operation("UNDO");
    bool all = true;
    for (const JournalRecord* r : newest_first) {
        if (!all) {
            std::fprintf(stderr, "korvald: %s not restored: a later record was not\n", record_name(*r).c_str());
            continue;
        }
        all = restore_record(*r);
    }
    journal_end_operation();
    return all ? 0 : 1;
}
