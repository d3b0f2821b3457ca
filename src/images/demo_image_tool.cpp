// Build-time tool: writes the demonstration diskette, as the image builder makes it, to the
// file its one argument names, for the program to carry it built in (demo_image.cpp).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "images/image_build.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    if (image_save(demo_disk_image(), argv[1])) return 0;
    std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], argv[1], std::strerror(errno));
    return 1;
}
