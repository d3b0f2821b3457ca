// Loop devices and what an image really is: a loop device reads and writes the file behind
// it, so a loop device and its backing file are one image, however each is named. The
// backing file is the one sysfs names for the device.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "drives/drive_record.h"
#include "drives/drives.h"

namespace {

std::string sysfs_root = "/sys";

// The first line of a sysfs attribute file into out; false when there is none.
bool read_attribute(const std::string& path, char* out, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "re");
    if (!f) return false;
    bool got = std::fgets(out, static_cast<int>(size), f) != nullptr;
    std::fclose(f);
    if (!got) return false;
    out[std::strcspn(out, "\n")] = 0;
    return out[0] != 0;
}

}  // namespace

void loop_set_sysfs_root(const char* root) { sysfs_root = root && root[0] ? root : "/sys"; }

bool loop_backing_file(dev_t rdev, char* path, size_t size)
{
    if (size == 0) return false;
    path[0] = 0;
    char number[32];
    std::snprintf(number, sizeof number, "%u:%u", major(rdev), minor(rdev));
    std::string device = sysfs_root + "/dev/block/" + number;
    // A partition of a loop device (loop0p1) reaches the same file: its parent says which.
    return read_attribute(device + "/loop/backing_file", path, size) ||
           read_attribute(device + "/../loop/backing_file", path, size);
}

bool backs_a_loop_device(const struct stat& st)
{
    // Only a regular file or a block device can be behind a loop device: a character device
    // such as /dev/null needs no look through sysfs.
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return false;
    std::string block = sysfs_root + "/block";
    DIR* dir = opendir(block.c_str());
    if (!dir) return false;
    bool backs = false;
    while (dirent* e = readdir(dir)) {
        if (std::strncmp(e->d_name, "loop", 4) != 0) continue;
        char backing[4096];
        struct stat file;
        if (read_attribute(block + "/" + e->d_name + "/loop/backing_file", backing, sizeof backing) &&
            stat(backing, &file) == 0 && file.st_dev == st.st_dev && file.st_ino == st.st_ino) {
            backs = true;
            break;
        }
    }
    closedir(dir);
    return backs;
}

ImageIdentity image_identity(const struct stat& st)
{
    if (S_ISBLK(st.st_mode)) {
        char backing[4096];
        struct stat file;
        if (loop_backing_file(st.st_rdev, backing, sizeof backing) && stat(backing, &file) == 0 &&
            S_ISREG(file.st_mode))
            return {false, file.st_dev, file.st_ino};
        return {true, st.st_rdev, 0};
    }
    return {false, st.st_dev, st.st_ino};
}

bool same_identity(const ImageIdentity& a, const ImageIdentity& b)
{
    return a.device == b.device && a.dev == b.dev && a.ino == b.ino;
}
