// The undo screens over the write journal. Both show the operation on rows 19-24 in the
// menu's question attribute: what was written and when, then the question; the sectors
// are compared with what the operation wrote before anything is restored.
#include <string>
#include <vector>

#include "drives/journal.h"
#include "platform/console.h"
#include "platform/services.h"
#include "shell/undo.h"
#include "volume/fat.h"
#include "volume/volume.h"

namespace {

// Room for a sector list on one row after its words.
constexpr size_t LIST_WIDTH = 56;

// What the screens hold while they wait for a key, kept here rather than on the stack: the
// end of the program (program_exit) may come from inside a key read, past every frame.
JournalContents journal;
std::vector<const JournalRecord*> operation;
SectorCheck check;

// Rows 19 to 21: what the operation wrote and when; the question follows on row 22.
void show_operation(const std::vector<const JournalRecord*>& newest_first)
{
    const JournalRecord& last = *newest_first.front();
    std::vector<const JournalRecord*> in_order(newest_first.rbegin(), newest_first.rend());
    cursor_move(19, 0);
    clear_to_eos();
    con_print("\nLast write: %s, %s", last.operation.c_str(), journal_sector_text(in_order, LIST_WIDTH).c_str());
    con_print("\nWritten %s%s", journal_time_text(last.time).c_str(), last.finished ? "" : ", may not have finished");
}

// A message that ends the undo, on the row below what is shown.
void undo_message(const char* text)
{
    con_print("\n%s", text);
    read_whole_key();
}

// The sectors compared with what the operation wrote: true when the undo may go on, after
// the second question when any of them changed since. skip_newest: the newest record may
// not have finished, and its sectors are not looked at.
bool sectors_may_be_restored(const std::vector<const JournalRecord*>& newest_first, bool skip_newest)
{
    check = SectorCheck{};
    last_error = journal_compare(volume.drive, newest_first, skip_newest, check);
    if (last_error) {
        show_disk_error(check.unreadable_sector);
        return false;
    }
    if (!skip_newest && check.as_before == check.sectors) {
        undo_message("The sectors already hold what they held before. Nothing written. Press any key");
        return false;
    }
    if (check.changed.empty()) return true;
    con_print("\nChanged since this write: %s", journal_sector_list(check.changed, LIST_WIDTH).c_str());
    con_print("\nUndo it all the same and lose those changes (y or n)");
    return read_answer() == 'Y';
}

// Writes the old contents back as the operation "UNDO"; 1 when all were written.
int16_t restore_operation(uint16_t drive, const std::vector<const JournalRecord*>& newest_first)
{
    uint32_t failed = 0;
    journal_set_operation("UNDO");
    last_error = journal_restore(drive, newest_first, &failed);
    journal_end_operation();
    if (last_error) {
        show_disk_error(failed);
        return 0;
    }
    return 1;
}

bool restored_sector(const std::vector<const JournalRecord*>& records, uint32_t sector)
{
    for (const JournalRecord* r : records)
        if (sector >= r->first && sector - r->first < r->count) return true;
    return false;
}

}  // namespace

void undo_last_write()
{
    journal = journal_read(volume.drive);
    operation = journal_last_operation(journal);
    if (operation.empty()) {
        cursor_move(19, 0);
        clear_to_eos();
        if (journal.state == JournalState::unreadable) {
            con_print("\n%.79s", journal.problem.c_str());
            undo_message("The undo journal cannot be read. Nothing restored. Press any key");
        } else if (!journal.records.empty()) {
            con_print("\nThe undo journal's records are of another image (device, inode or size differ)");
            undo_message("Nothing restored. Press any key");
        } else {
            undo_message("No write to undo on this drive. Press any key");
        }
        return;
    }
    show_operation(operation);
    con_print("\nUndo this write (y or n)");
    if (read_answer() != 'Y') return;
    if (!sectors_may_be_restored(operation, false)) return;
    if (!restore_operation(volume.drive, operation)) return;
    last_error = 0;

    // What the menu holds of the disk follows the sectors written back: FAT 1 in memory,
    // and the view when it shows one of them.
    if (fat_through_cache()) {
        if (!load_fat_copy(1)) return;
    } else if (fat_table) {
        last_error = abs_read(volume.drive, volume.sectors_per_fat, volume.reserved_sectors, fat_table);
        if (last_error) {
            show_disk_error(volume.reserved_sectors);
            return;
        }
    }
    if (restored_sector(operation, cur_sector)) buffered_sector = cur_sector + 1;
}

void offer_undo_of_unfinished_writes()
{
    for (uint16_t drive = 0; drive < 26; ++drive) {
        if (drive_read_only(drive)) continue;
        journal = journal_read(drive);
        operation = journal_last_operation(journal);
        if (operation.empty() || operation.front()->finished) continue;
        // The completion mark is not flushed: a write that did finish may have lost it.
        check = SectorCheck{};
        if (journal_compare(drive, {operation.front()}, false, check) == 0 && check.as_written == check.sectors)
            continue;

        uint16_t examined = volume.drive;
        volume.drive = drive;  // the disk error report and the comparison work on it
        set_attribute(attr_normal);
        cursor_move(0, 0);
        clear_to_eos();
        set_attribute(attr_alert);
        show_operation(operation);
        con_print("\nThe last write to %c: may not have finished. Undo it (y or n)", 'A' + drive);
        if (read_answer() != 'Y') {
            journal_mark_kept(drive, *operation.front());  // asked once: the sectors stay as they are
        } else if (sectors_may_be_restored(operation, true)) {
            restore_operation(drive, operation);
        }
        volume.drive = examined;
        set_attribute(attr_normal);
        cursor_move(0, 0);
        clear_to_eos();
    }
}
