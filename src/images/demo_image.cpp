// The demonstration diskette's bytes, taken into the read-only data by the assembler from the
// image the build made (KORVALD_DEMO_IMAGE names it): pages of it are read from the program
// file only when a sector of A: is read, and a write to A: copies them first.
#include "images/demo_image.h"

#ifndef KORVALD_DEMO_IMAGE
#error "KORVALD_DEMO_IMAGE names the image the build made"
#endif

asm(".pushsection .rodata.korvald_demo, \"a\", @progbits\n"
    ".balign 4096\n"
    ".globl korvald_demo_image_start\n"
    ".hidden korvald_demo_image_start\n"
    "korvald_demo_image_start:\n"
    ".incbin \"" KORVALD_DEMO_IMAGE "\"\n"
    ".globl korvald_demo_image_end\n"
    ".hidden korvald_demo_image_end\n"
    "korvald_demo_image_end:\n"
    ".popsection\n");

extern "C" {
extern const uint8_t korvald_demo_image_start[] __attribute__((visibility("hidden")));
extern const uint8_t korvald_demo_image_end[] __attribute__((visibility("hidden")));
}

const uint8_t* demo_image_bytes(size_t* size)
{
    *size = static_cast<size_t>(korvald_demo_image_end - korvald_demo_image_start);
    return korvald_demo_image_start;
}
