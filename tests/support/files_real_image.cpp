// The diskette made by the real FAT tools, and the parsing of what mdir prints.
#include "support/files_real_image.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "support/search_tools.h"


// Builds a diskette with mkfs.fat and mtools from small host files, and turns mdir's listing into
// entries to compare with. make_real_image first calls write_text for each file, which fills it
// with one letter and gives it a fixed timestamp, then runs one shell script over them and loads
// the image. mdir_entries works apart from that, on an image's path.
static void write_text(const std::string& path, size_t length, char fill, const char* stamp)
{
    write_file_bytes(path, std::vector<uint8_t>(length, static_cast<uint8_t>(fill)));
    std::string cmd = "touch -d '" + std::string(stamp) + "' '" + path + "'";
    if (std::system(cmd.c_str()) != 0) std::perror("touch");
}

DiskImage make_real_image(const TempDir& dir, std::string* path)
{
    *path = dir.file("real.img");
    write_text(dir.file("README.TXT"), 12, 'r', "1990-03-15 14:05:00");
    write_text(dir.file("A.TXT"), 500, 'a', "2000-01-01 09:07:00");
    write_text(dir.file("B.TXT"), 1500, 'b', "2001-12-31 23:59:00");
    write_text(dir.file("C.TXT"), 500, 'c', "1980-01-01 00:00:00");
    write_text(dir.file("FRAG.TXT"), 4000, 'f', "2010-06-20 12:30:00");
    write_text(dir.file("DEEP.BIN"), 100, 'd', "1999-09-09 08:08:00");
    std::string img = "'" + *path + "'";
    // Leaves its single quote open; the file name added after it closes it.
    std::string d = "'" + dir.path + "/";
    // B.TXT must be deleted before FRAG.TXT is copied: at 512 bytes a cluster its 1500 bytes free
    // three clusters, while FRAG's 4000 need eight, so the file splits. mcopy's -m keeps the times
    // touch set.
    std::string script = "set -e; export MTOOLS_NO_VFAT=1 MTOOLS_SKIP_CHECK=1; mkfs.fat -C " + img + " 1440 >/dev/null;" +
                         " mcopy -m -i " + img + " " + d + "README.TXT' " + d + "A.TXT' " + d + "B.TXT' " + d +
                         "C.TXT' ::/;" + " mdel -i " + img + " ::/B.TXT;" + " mcopy -m -i " + img + " " + d +
                         "FRAG.TXT' ::/;" + " mmd -i " + img + " ::/SUB ::/SUB/DEEP;" + " mcopy -m -i " + img +
                         " " + d + "DEEP.BIN' ::/SUB/DEEP/";
    std::string cmd = "sh -c \"" + script + "\"";
    if (std::system(cmd.c_str()) != 0) std::perror("mtools");

    return image_from_file(*path);
}

std::vector<MdirEntry> mdir_entries(const std::string& image_path, const std::string& directory)
{
    std::vector<MdirEntry> entries;
    std::istringstream lines(
        command_output("MTOOLS_NO_VFAT=1 mdir -a -i '" + image_path + "' '::" + directory + "' 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < 40 || line[0] == ' ' || line.rfind("Directory", 0) == 0) continue;
        MdirEntry e;
        // The name stands in columns 0-7 and the extension in 9-11; the blank between them is
        // dropped, giving the 8+3 form of a directory entry.
        e.name11 = line.substr(0, 8) + line.substr(9, 3);
        std::istringstream rest(line.substr(12));
        std::string size, date, time;
        rest >> size >> date >> time;
        e.size = size == "<DIR>" ? 0 : std::stoul(size);
        if (std::sscanf(date.c_str(), "%d-%d-%d", &e.year, &e.month, &e.day) != 3) continue;
        if (std::sscanf(time.c_str(), "%d:%d", &e.hour, &e.minute) != 2) continue;
        entries.push_back(e);
    }
    return entries;
}
