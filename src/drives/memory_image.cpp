// Images held in memory: the demonstration diskette and the images the tests make, as a copy
// or borrowed by reference (the fuzzer's input). Sector n is at byte 512 x n; nothing reaches
// past the end. A borrowed image is read in place, and its first write makes the copy.
#include <cstring>

#include "drives/drive_record.h"
#include "drives/drives.h"

const uint8_t* memory_image_bytes(const Drive& d, uint64_t* size)
{
    if (d.borrowed) {
        *size = d.borrowed_size;
        return d.borrowed;
    }
    *size = d.memory.size();
    return d.memory.data();
}

uint16_t memory_image_read(const Drive& d, uint64_t from, uint64_t length, void* buffer)
{
    uint64_t size;
    const uint8_t* bytes = memory_image_bytes(d, &size);
    if (from + length > size) return ERR_SECTOR_NOT_FOUND;
    if (length) std::memcpy(buffer, bytes + from, length);
    return 0;
}

uint16_t memory_image_write(Drive& d, uint64_t from, uint64_t length, const void* buffer)
{
    uint64_t size;
    memory_image_bytes(d, &size);
    if (from + length > size) return ERR_SECTOR_NOT_FOUND;
    if (d.borrowed) {
        d.memory.assign(d.borrowed, d.borrowed + d.borrowed_size);
        d.borrowed = nullptr;
        d.borrowed_size = 0;
    }
    if (length) std::memcpy(d.memory.data() + from, buffer, length);
    return 0;
}
