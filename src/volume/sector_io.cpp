// The sector transfer convention, the disk error report and the write-back of sector_buf.
// The report's retry of an unreadable sector 0 is a loop here, never a call back through the
// views, so that any number of failed retries runs at constant stack depth. A write that
// follows a question first reads back the sectors it would overwrite: when another program
// has changed them since the question was based on them, nothing is written.
#include <cstdint>
#include <cstring>

#include "drives/archive_image.h"
#include "drives/journal.h"
#include "platform/console.h"
#include "platform/services.h"
#include "viewer/viewer.h"
#include "volume/volume.h"

int16_t read_sector(uint32_t sector, uint8_t* buffer)
{
    last_error = abs_read(volume.drive, read_count, sector, buffer);
    if (last_error != 0) {
        show_disk_error(sector);
        return 0;
    }
    if (buffer == sector_buf) note_sector_buf_read(sector);
    return 1;
}

void note_sector_buf_read(uint32_t sector)
{
    std::memcpy(sector_buf_as_read, sector_buf, SECTOR_SIZE);
    sector_buf_read_from = sector;
    sector_buf_read_valid = 1;
}

int16_t sectors_unchanged(uint32_t first, uint32_t count, const uint8_t* basis)
{
    uint8_t on_disk[SECTOR_SIZE];
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t sector = first + i;
        if (!read_sector(sector, on_disk)) return 0;
        if (std::memcmp(on_disk, basis + static_cast<size_t>(i) * SECTOR_SIZE, SECTOR_SIZE) == 0) continue;
        con_print("\nSector %lu has changed on the disk since it was read. Nothing written.\nPress any key",
                  static_cast<unsigned long>(sector));
        read_whole_key();
        return 0;
    }
    return 1;
}

// The report's line on row 24 for a failure at sector, then a key.
static void report_disk_error(uint16_t error_word, uint32_t sector)
{
    set_attribute(attr_alert);
    cursor_move(23, 0);
    clear_to_eos();
    con_print("\nDisk ");
    con_print("%s", disk_error_phrase(error_word));
    con_print(" at sector %lu. Press any key", static_cast<unsigned long>(sector));
    read_whole_key();
}

int16_t read_view_sector()
{
    last_error = abs_read(volume.drive, read_count, cur_sector, sector_buf);
    if (last_error == 0) {
        note_sector_buf_read(cur_sector);
        return 1;
    }
    // An archival image keeps what the drive read of a sector with a CRC error: after the
    // report the view shows that, marked on row 0, where a drive would leave sector 0. It
    // is not what the disk gives a read, so nothing is noted as read.
    if (static_cast<uint8_t>(last_error >> 8) == 0x10 && drive_recorded_sector(volume.drive, cur_sector, sector_buf)) {
        report_disk_error(last_error, cur_sector);
        buffered_sector = cur_sector;
        sector_buf_read_valid = 0;
        return 1;
    }
    show_disk_error(cur_sector);
    return 0;
}

const char* disk_error_phrase(uint16_t error_word)
{
    switch (static_cast<uint8_t>(error_word >> 8)) {
    case 0x03: return "write protected";
    case 0x04: return "sector not found";
    case 0x0A: return "bad sector";
    case 0x0B: return "bad track";
    case 0x0C: return "Media type not recognised";
    case 0x10: return "CRC error";
    case 0x80: return "Drive not ready";
    case 0xCC: return "write fault";
    default: return "Read Error";
    }
}

void show_disk_error(uint32_t sector)
{
    if (last_error == ERR_NO_UNDO_RECORD) {
        // No disk error: the journal could not take the sectors' old contents, so nothing
        // was written. The view and the buffer stay as they are, so the write can be tried
        // again once the journal can be written.
        set_attribute(attr_alert);
        cursor_move(23, 0);
        clear_to_eos();
        con_print("\nCannot record undo data. Sector not written. Press any key");
        read_whole_key();
        return;
    }
    uint16_t reported = last_error;
    for (;;) {
        report_disk_error(reported, sector);

        cur_sector = 0;
        buffered_sector = 1;
        // The view's own read of sector 0, done here so that a failure comes back to this
        // loop instead of calling the report again from inside the view.
        uint16_t error_word = abs_read(volume.drive, read_count, 0, sector_buf);
        if (error_word == 0) {
            note_sector_buf_read(0);
            break;
        }
        last_error = reported = error_word;
        sector = 0;
    }
    // last_error keeps the word of the failure reported last: the operation that called
    // the report has failed, whatever the read of sector 0 gave.
    buffered_sector = 0;
    show_sector_view();
}

void decide_fixed_disk()
{
    bool fat1_says_fixed = fat_table && fat_table_size > 0 && fat_table[0] == 0xF8;
    fixed_disk_marked = boot_media_byte == 0xF8 || fat1_says_fixed ? 1 : 0;
}

int16_t sector_buf_unchanged_on_disk()
{
    // The buffer was read from this sector (and edited since): the disk must still hold
    // what was read, or another program's write would be overwritten unseen.
    if (!sector_buf_read_valid || sector_buf_read_from != cur_sector) return 1;
    return sectors_unchanged(cur_sector, 1, sector_buf_as_read);
}

int16_t write_sector(int16_t ask)
{
    if (writes_refused_fixed_disk()) {
        cursor_move(19, 0);
        clear_to_eos();
        con_print("\nWrite Sector on Fixed Disk not supported in this version. Press any key");
        read_whole_key();
        return 0;
    }
    if (ask != 0) {
        cursor_move(19, 0);
        clear_to_eos();
        con_print("\nWrite Buffer containing Sector %lu to Disk. Are you sure (y or n)",
                  static_cast<unsigned long>(cur_sector));
        uint16_t key = read_whole_key();
        if (key != 'Y' && key != 'y') return 0;
    }
    if (!sector_buf_unchanged_on_disk()) return 0;
    last_error = abs_write(volume.drive, read_count, cur_sector, sector_buf);
    if (last_error != 0) {
        show_disk_error(cur_sector);
        return 0;
    }
    note_sector_buf_read(cur_sector);
    return 1;
}
