// The CRC-32 of GUID partition tables (and of zip, PNG and Ethernet): the reflected
// polynomial EDB88320h, starting from FFFFFFFFh and inverted at the end.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of length bytes at data; crc32("123456789", 9) is CBF43926h.
uint32_t crc32(const uint8_t* data, size_t length);
