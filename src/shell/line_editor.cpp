// The one-line editor of typed prompts: insert mode only, printable characters only, the
// cursor moved with Left, Right, Home and End, characters removed with Del and Backspace.
// The title's drive prompt uses a variant that also gives up on F1 (help) and Esc.
#include <cstring>

#include "platform/console.h"
#include "shell/help_screen.h"
#include "shell/shell.h"

// The keys of every typed prompt, as the help screen lists them.
const KeyHelp line_editor_key_help[] = {
    {"characters", "Inserted at the cursor (insert mode) up to the field's length"},
    {"Left, Right", "Move the cursor one character"},
    {"Home, End", "Move the cursor to the start / the end of the text"},
    {"Backspace", "Delete the character before the cursor"},
    {"Del", "Delete the character under the cursor"},
    {"Enter", "End the entry; Esc, Tab and the other control keys are ignored"},
    {nullptr, nullptr},
};

// Codes 20h to 7Eh are the only characters that can enter the text.
static bool printable(uint16_t key) { return key >= 0x20 && key <= 0x7E; }

// The editing loop. With leave_keys, F1 and Esc end it too, the text kept as it stands.
static LineExit edit_line(char* buffer, uint16_t max_length, int16_t row, int16_t col, bool leave_keys)
{
    uint16_t length = static_cast<uint16_t>(std::strlen(buffer));
    uint16_t pos = 0;  // the cursor starts on the first character, also over a default
    LineExit exit = LineExit::enter;
    for (;;) {
        // Echo, with one blank after the text to wipe what a deletion left behind.
        cursor_move(row, col);
        con_print("%s ", buffer);
        cursor_move(row, static_cast<int16_t>(col + pos));
        cursor_place();
        uint16_t key = read_key();
        if (key == CHAR_ENTER) break;
        if (leave_keys && key == CHAR_ESC) {
            exit = LineExit::escape;
            break;
        }
        if (key == 0) {
            uint16_t scan = read_key();
            if (leave_keys && scan == SCAN_F1) {
                exit = LineExit::help;
                break;
            }
            switch (scan) {
            case 0x53:  // Del: the character under the cursor goes
                if (pos < length) {
                    std::memmove(buffer + pos, buffer + pos + 1, length - pos);
                    --length;
                }
                break;
            case 0x4B:  // Left
                if (pos > 0) --pos;
                break;
            case 0x4D:  // Right
                if (pos < length) ++pos;
                break;
            case 0x47:  // Home
                pos = 0;
                break;
            case 0x4F:  // End
                pos = length;
                break;
            default:  // any other extended key does nothing, whatever its scan code
                break;
            }
        } else if (key == 0x08) {  // Backspace: the character before the cursor goes
            if (pos > 0) {
                std::memmove(buffer + pos - 1, buffer + pos, length - pos + 1);
                --pos;
                --length;
            }
        } else if (printable(key) && length < max_length) {
            std::memmove(buffer + pos + 1, buffer + pos, length - pos + 1);
            buffer[pos] = static_cast<char>(key);
            ++pos;
            ++length;
        }
    }
    buffer[length] = 0;
    return exit;
}

void input_line(char* buffer, uint16_t max_length, int16_t row, int16_t col)
{
    edit_line(buffer, max_length, row, col, false);
}

LineExit input_line_or_leave(char* buffer, uint16_t max_length, int16_t row, int16_t col)
{
    return edit_line(buffer, max_length, row, col, true);
}
