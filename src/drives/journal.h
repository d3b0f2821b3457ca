// The write journal: before any sector of an image is written, abs_write appends the
// sectors' old contents to the image's journal and flushes it, so that every write can be
// undone. This header is what the writers and the undo screens see of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// abs_write's error word when the journal could not take the record: nothing was written.
// (BIOS status BBh, "undefined error", which no disk transfer reports.)
constexpr uint16_t ERR_NO_UNDO_RECORD = 0xBB0A;

// ---- what the writers say ----
// Names the writes that follow ("WRITE SECTOR", "FAT COPY", "UNDELETE", ...) and makes them
// one operation, undone together, until the next name or journal_end_operation.
void journal_set_operation(const char* name);
// From here on each write is an operation of its own, named "WRITE".
void journal_end_operation();

// ---- where the journals are ----
// --journal FILE: every image's records go to FILE; null gives back the default place,
// $XDG_STATE_HOME/korvald/ (or ~/.local/state/korvald/), one file per image.
void journal_use_file(const char* path);

// ---- reading a journal back ----
// One write record: the sectors of one abs_write as they were before it.
struct JournalRecord {
    uint32_t number = 0;           // 1 for the first write record of the journal file
    uint64_t offset = 0;           // where the record starts in the journal
    uint64_t group = 0;            // offset of the first record of its operation
    int64_t time = 0;              // seconds since 1970, UTC
    std::string operation;         // "WRITE SECTOR", "UNDO", ...
    std::string drive_path;        // the image as it was named when written
    uint64_t device = 0, inode = 0, image_size = 0;  // the image's identity then
    uint64_t partition_offset = 0; // bytes from the image's start to the volume's sector 0
    uint32_t first = 0, count = 0; // the volume's sectors written
    std::vector<uint32_t> new_crc; // CRC-32 of each sector as the write left it
    std::vector<uint8_t> old_contents;  // count x 512 bytes as they were before
    uint32_t record_crc = 0;       // the record's own checksum, named by its completion mark
    bool finished = false;         // the volume write was seen to complete
    bool this_image = false;       // the record is of the drive's image as it is now
    bool this_drive = false;       // ... and of the drive's volume in it
};

enum class JournalState { none, unreadable, read };

struct JournalContents {
    JournalState state = JournalState::none;  // none: no journal yet; unreadable: see problem
    std::string path;                         // the journal file ("" for a memory drive's)
    std::string problem;                      // why it could not be read, for messages
    std::vector<JournalRecord> records;       // every intact write record, in journal order
    uint32_t damaged = 0;                     // stretches of bytes that were no intact entry
};

// The journal of drive's image (0 = A:), creating nothing.
JournalContents journal_read(uint16_t drive);
// The records of the last operation of the drive's volume, newest first; empty when none.
std::vector<const JournalRecord*> journal_last_operation(const JournalContents& journal);

// What the sectors of some records hold now, each sector counted in as_written when it holds
// what its record wrote, in as_before when it holds what it held before (both when the write
// changed nothing in it), and listed in changed when it holds neither.
struct SectorCheck {
    uint32_t sectors = 0;
    uint32_t as_written = 0;
    uint32_t as_before = 0;
    std::vector<uint32_t> changed;
    uint32_t unreadable_sector = 0;  // the sector whose read failed
};
// Compares the drive's sectors with what the records wrote, newest first, each record as its
// sectors would stand once the newer ones were restored. With skip_newest, the newest
// record's sectors are not looked at (a write that may not have finished). 0, or the error
// word of a sector that could not be read (reading stops there).
uint16_t journal_compare(uint16_t drive, const std::vector<const JournalRecord*>& newest_first, bool skip_newest,
                         SectorCheck& check);
// Writes the old contents of the records back, newest first; each write is journaled under
// the operation the caller named ("UNDO"). 0, or the error word of the write that failed
// (nothing is written after it).
uint16_t journal_restore(uint16_t drive, const std::vector<const JournalRecord*>& newest_first,
                         uint32_t* failed_sector);
// Notes in the journal that the user kept the sectors of an unfinished record as they are,
// so that no later start asks about it again. 0 or ERR_NO_UNDO_RECORD.
uint16_t journal_mark_kept(uint16_t drive, const JournalRecord& record);

// ---- texts ----
// "sector 17", "sectors 1-9", "sectors 19, 1-9, 10-18": the sectors of the records in the
// order given, cut with "..." to at most width characters.
std::string journal_sector_text(const std::vector<const JournalRecord*>& records, size_t width);
// "sector 5" or "sectors 3, 5-7" for a list of sector numbers, cut likewise.
std::string journal_sector_list(const std::vector<uint32_t>& sectors, size_t width);
// The record's time in local time, "2025-03-04 10:22:33".
std::string journal_time_text(int64_t time);

// ---- the command line ----
// korvald --undo-list IMAGE: prints the journal of IMAGE; 0, or 1 when there is none.
int journal_list_command(const char* image);
// korvald --undo N IMAGE: restores records N and later of IMAGE, newest first; 0 only when
// every one was restored, 1 otherwise (read_only: nothing can be), 2 for an N that is no
// record number.
int journal_undo_command(const char* number, const char* image, bool read_only);
