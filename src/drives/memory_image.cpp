// Images held in memory: the demonstration diskette and the images the tests make. Sector n
// is at byte 512 x n of the copy; nothing reaches past its end.
#include <cstring>

#include "drives/drive_record.h"
#include "drives/drives.h"

uint16_t memory_image_read(const Drive& d, uint64_t from, uint64_t length, void* buffer)
{
    if (from + length > d.memory.size()) return ERR_SECTOR_NOT_FOUND;
    std::memcpy(buffer, d.memory.data() + from, length);
    return 0;
}

uint16_t memory_image_write(Drive& d, uint64_t from, uint64_t length, const void* buffer)
{
    if (from + length > d.memory.size()) return ERR_SECTOR_NOT_FOUND;
    std::memcpy(d.memory.data() + from, buffer, length);
    return 0;
}
