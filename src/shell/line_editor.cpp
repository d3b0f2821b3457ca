// The one-line editor of typed prompts: insert mode only, printable characters only, the
// cursor moved with Left, Right, Home and End, characters removed with Del and Backspace.
#include <cstring>

#include "platform/console.h"
#include "shell/shell.h"

// Codes 20h to 7Eh are the only characters that can enter the text.
static bool printable(uint16_t key) { return key >= 0x20 && key <= 0x7E; }

void input_line(char* buffer, uint16_t max_length, int16_t row, int16_t col)
{
    uint16_t length = static_cast<uint16_t>(std::strlen(buffer));
    uint16_t pos = 0;  // the cursor starts on the first character, also over a default
    for (;;) {
        // Echo, with one blank after the text to wipe what a deletion left behind.
        cursor_move(row, col);
        con_print("%s ", buffer);
        cursor_move(row, static_cast<int16_t>(col + pos));
        cursor_place();
        uint16_t key = read_key();
        if (key == 0x0D) break;
        if (key == 0) {
            switch (read_key()) {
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
}
