// Showing the raw name bytes of directory entries, and long names cut to the cells a line has.
#include "files/dir_entry.h"

#include "platform/console.h"

void print_entry_bytes(const uint8_t* bytes, uint16_t count) { write_cells(bytes, count); }

void print_cut_to_width(const uint8_t* text, uint16_t count, uint16_t width)
{
    if (count <= width) {
        print_entry_bytes(text, count);
        return;
    }
    uint16_t kept = width > 3 ? static_cast<uint16_t>(width - 3) : 0;
    print_entry_bytes(text, kept);
    print_entry_bytes(reinterpret_cast<const uint8_t*>("..."), static_cast<uint16_t>(width - kept));
}
