// Test support for the search and the disk report: images made by the real FAT tools.
#include "support/search_tools.h"

#include <cstdio>
#include <cstdlib>

#include "support/machine.h"

// The geometry is read from fixed offsets of the boot sector. A missing file or one under 512
// bytes comes back with the bytes it has and the geometry of a default DiskImage.
DiskImage image_from_file(const std::string& path)
{
    DiskImage image;
    image.bytes = read_file_bytes(path);
    if (image.bytes.size() < 512) return image;
    const uint8_t* b = image.bytes.data();
    // Little-endian: bytes 0x40 0x0B give 0x0B40, which is 2880.
    auto word = [b](int at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); };
    image.sectors_per_cluster = b[13];
    image.reserved_sectors = word(14);
    image.fat_count = b[16];
    image.root_entries = word(17);
    // A zero 16-bit count means the total is in the 32-bit field at 32; words 0 and 1 there give
    // 65536 sectors.
    image.total_sectors = word(19) ? word(19) : (word(32) | static_cast<uint32_t>(word(34)) << 16);
    image.media_byte = b[21];
    image.sectors_per_fat = word(22);
    return image;
}

std::string command_output(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    // Output is dropped when the command fails, so partial text is never compared; callers cannot
    // tell failure from no output.
    if (pclose(pipe) != 0) out.clear();
    return out;
}

bool have_tools(std::initializer_list<const char*> tools, std::string* missing)
{
    for (const char* t : tools)
        if (!have_tool(t)) {
            *missing = t;
            // Stops at the first tool not found; *missing is left untouched when all are present.
            return false;
        }
    return true;
}

std::string archive_tools_missing(bool real_tools)
{
    // Without libdsk built in, the search for dsktrans is skipped.
    if (!HAVE_LIBDSK || !have_tool("dsktrans")) return INSTALL_LIBDSK;
    std::string missing;
    if (real_tools && !have_tools({"mkfs.fat", "mcopy", "mdel", "mmd"}, &missing)) return "install " + missing;
    return "";
}

bool dsktrans(const std::string& from, const char* itype, const char* otype, const std::string& to,
              const std::string& options)
{
    // Paths are quoted as single words, while options is left bare so that it can hold several.
    std::string cmd = std::string("dsktrans -itype ") + itype + " '" + from + "' -otype " + otype + " " + options +
                      " '" + to + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}
