// The demonstration diskette built into the program: made by the image builder when the
// program is built, so that a start with no image touches none of its 1.44 MB.
#pragma once

#include <cstddef>
#include <cstdint>

// The image's bytes in the program's read-only data, and their count (1,474,560).
const uint8_t* demo_image_bytes(size_t* size);
