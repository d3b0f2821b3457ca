// Copying chosen sectors into a new file: batches of a start sector and a count, each
// sector read, shown in the current view and appended as its 512-byte image. A sector that
// cannot be read ends its batch, so the file never receives another sector in its place.
// An existing file is replaced only when the user says so.
#include <cstdint>
#include <cstdio>

#include "platform/console.h"
#include "platform/services.h"
#include "recovery/recovery.h"
#include "shell/shell.h"
#include "state/globals.h"
#include "viewer/viewer.h"
#include "volume/volume.h"

// The digits of a typed number as decimal_value reads them, held modulo 2^64 (so that the
// low 16 or 32 bits are those of the number typed), negated when a minus sign led them.
static uint64_t typed_decimal(const char* text)
{
    const char* p = text;
    while (*p == ' ' || (*p >= 0x09 && *p <= 0x0D)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + static_cast<uint64_t>(*p - '0');
    return negative ? 0 - value : value;
}

int16_t decimal_value(const char* text) { return static_cast<int16_t>(static_cast<uint16_t>(typed_decimal(text))); }

uint32_t decimal_value_long(const char* text) { return static_cast<uint32_t>(typed_decimal(text)); }

// Repeats the prompt for the disk that belongs in the drive until Enter is pressed: the
// destination disk (after the swap notice, before the first batch) or the source disk.
static void wait_for_disk(int16_t dest_drive, bool destination, bool swap_notice)
{
    do {
        cursor_move(19, 0);
        clear_to_eos();
        if (swap_notice) con_print("You will be prompted to swap disks as each sector is read & then written\n");
        if (destination)
            con_print("Place destination disk in drive %c: Press Enter when ready", dest_drive + 0x41);
        else
            con_print("Place source disk in drive %c: Press Enter when ready", dest_drive + 0x41);
    } while (read_whole_key() != 0x0D);
}

// Reads cur_sector into sector_buf unless it is already there; 0 after the disk error report.
static int16_t load_current_sector()
{
    if (buffered_sector == cur_sector) return 1;
    if (!read_sector(cur_sector, sector_buf)) return 0;
    buffered_sector = cur_sector;
    return 1;
}

// Asks before an existing file is replaced; true on y. Nothing has been written to it yet.
static bool replace_agreed(const char* dest_name)
{
    cursor_move(19, 0);
    clear_to_eos();
    con_print("File %s exists. Replace it (y or n)", dest_name);
    cursor_place();
    return read_answer() == 'Y';
}

// Appends sector_buf to the file and hands it to the host at once, so that a full disk shows
// at this sector and the bytes are on the destination disk before the next swap prompt.
static int16_t append_sector(FILE* file)
{
    if (file_write(sector_buf, SECTOR_SIZE, 1, file) != 1) return 0;
    return std::fflush(file) == 0 ? 1 : 0;
}

void recover_to_file()
{
    char dest_name[30] = "";
    char number_text[12];
    // A name without a drive is created in the current directory: that is its drive.
    int16_t dest_drive = static_cast<int16_t>(drive_of_current_directory());

    cursor_move(19, 0);
    set_attribute(attr_label);
    clear_to_eos();
    cursor_show();
    con_print("Enter Name of File to Write Sectors to [drv][path]NAME.EXT\n");
    cursor_place();
    input_line(dest_name, 29, 20, 0);
    if (dest_name[1] == ':') {
        char letter = dest_name[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        dest_drive = static_cast<int16_t>(letter - 0x41);
    }
    cursor_hide();

    bool same_drive = dest_drive == static_cast<int16_t>(volume.drive);
    if (same_drive) {
        wait_for_disk(dest_drive, true, true);
    } else {
        cursor_move(19, 0);
        clear_to_eos();
        if (volume.drive < 2)
            con_print("Make sure disk you wish to copy sectors from is in drive %c\n", volume.drive + 0x41);
        if (dest_drive >= 0 && dest_drive < 2)
            con_print("Make sure disk you wish to write file to is in drive %c\n", dest_drive + 0x41);
        con_print("Press any key when ready");
        read_whole_key();
    }

    // file_create refuses a mounted image rather than empty the disk being examined, and
    // opens an existing file untouched until the user agrees to replace it.
    bool existed = false;
    FILE* file = file_create(dest_name, &existed);
    if (existed && !replace_agreed(dest_name)) {
        file_close(file);
        return;
    }
    if (!file || (existed && !file_empty(file))) {
        if (file) file_close(file);
        cursor_move(19, 0);
        clear_to_eos();
        con_print("\nUnable to open file. Press any key");
        cursor_place();
        read_whole_key();
        return;
    }

    for (;;) {
        while (key_waiting()) read_key();

        std::snprintf(number_text, sizeof number_text, "%lu", static_cast<unsigned long>(cur_sector));
        cursor_move(21, 0);
        clear_to_eos();
        cursor_show();
        con_print("Enter Start Sector No %-6s or just press Enter to accept default", number_text);
        cursor_move(cursor_row(), 22);
        cursor_place();
        input_line(number_text, 8, cursor_row(), 22);
        uint32_t start = decimal_value_long(number_text);
        if (start != 0) cur_sector = start;

        con_print("\nEnter Number of sectors to write or 0 to finish ");
        cursor_place();
        number_text[0] = 0;
        input_line(number_text, 8, cursor_row(), cursor_col());
        int16_t sectors_left = decimal_value(number_text);
        cursor_hide();

        if (sectors_left <= 0) {
            file_close(file);
            return;
        }

        while (sectors_left > 0) {
            if (same_drive) wait_for_disk(dest_drive, false, false);
            uint32_t wanted = cur_sector;
            if (!load_current_sector()) {
                // The report has moved the view to sector 0; the batch ends and the next
                // start prompt offers the unreadable sector again.
                cur_sector = wanted;
                buffered_sector = wanted + 1;
                break;
            }
            show_sector_view();
            if (same_drive) wait_for_disk(dest_drive, true, false);
            if (!append_sector(file)) {
                cursor_move(19, 0);
                clear_to_eos();
                con_print("Write Error Writing File %s Press any key", dest_name);
                read_whole_key();
                file_close(file);
                return;
            }
            ++cur_sector;
            --sectors_left;
        }
    }
}
