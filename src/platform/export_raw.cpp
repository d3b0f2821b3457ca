// export-raw: an archival diskette image (ImageDisk, TeleDisk ...) becomes a raw sector dump
// that any tool reads, with a GNU ddrescue map beside it that keeps where the container
// recorded a CRC error ('-') or lacks a sector ('?'), so that the dump and its map open
// together with each error word as it was. Output files are always new: O_EXCL, no link.
#include "platform/export_raw.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "drives/archive_image.h"
#include "drives/drive_record.h"
#include "drives/drives.h"

namespace {

// Mounts the input image in one drive slot, reads its marks and sectors through the drive layer,
// and writes them to files created by the same run. The command parses its arguments, mounts, asks
// for the archive facts, and creates its outputs before it reads the sectors. Marks and dump are
// then held in memory, so the drive is released before the first output byte is written. The map
// is built purely from the marks, with sector n standing at byte 512 x n as in the dump. Failures
// after creation remove the outputs; recorded errors are only reported.
const char EXPORT_USAGE[] =
    "usage: korvald export-raw IN OUT [--map MAP]\n"
    "\n"
    "  IN          an archival diskette image (ImageDisk, TeleDisk, CopyQM, ApriDisk, CPCEMU ...)\n"
    "  OUT         the raw sector dump to write (a new file)\n"
    "  --map MAP   also write the GNU ddrescue map of OUT (a new file): a sector recorded with\n"
    "              a CRC error is '-', a missing one '?'\n";

// The image occupies this slot for the length of the command: each return after a successful mount
// must be preceded by drive_unmount.
constexpr uint16_t EXPORT_DRIVE = 0;

// Returns 2 so that the parser can report and leave in one statement. A null detail drops the
// colon as well: "unknown option" with "-x" prints "unknown option: -x".
int usage_error(const char* message, const char* detail)
{
    std::fprintf(stderr, "korvald: export-raw: %s%s%s\n%s", message, detail ? ": " : "", detail ? detail : "",
                 EXPORT_USAGE);
    return 2;
}

// The order decides when several bits are set: a sector marked both CRC error and missing gives
// '-'. The deleted-data bit is not looked at, so a sector with that mark alone is '+'.
char ddrescue_status(uint8_t mark)
{
    if (mark & (SECTOR_MARK_CRC_ERROR | SECTOR_MARK_UNREADABLE)) return '-';
    if (mark & SECTOR_MARK_MISSING) return '?';
    return '+';
}

// A new regular file at path, never one that exists (nor a link to one): the descriptor, or
// -1 with errno.
int create_new_file(const char* path)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    struct stat st;
    // errno is set after close, which could change it; the caller prints its text.
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Writes bytes whole and makes them durable; false with errno otherwise.
bool write_durably(int fd, const void* bytes, size_t length)
{
    return full_write(fd, static_cast<const uint8_t*>(bytes), length) && fdatasync(fd) == 0;
}

// The raw dump of the mounted archival image: each sector as read, a CRC-error sector as the
// container recorded it, a missing or unreadable one as zeros.
std::vector<uint8_t> raw_dump(uint32_t sector_count)
{
    // Zeros are the starting content, and the widening to size_t comes before the multiplication,
    // so the byte count is not computed in 32 bits.
    std::vector<uint8_t> dump(static_cast<size_t>(sector_count) * 512, 0);
    for (uint32_t n = 0; n < sector_count; ++n) {
        uint8_t* sector = dump.data() + static_cast<size_t>(n) * 512;
        if (abs_read(EXPORT_DRIVE, 1, n, sector) != 0)
            drive_recorded_sector(EXPORT_DRIVE, n, sector);
    }
    return dump;
}

}  // namespace

std::string ddrescue_map(const std::vector<uint8_t>& marks, const std::string& source)
{
    std::string map = "# Mapfile. Created by korvald export-raw from " + source + "\n";
    map += "# A sector recorded with a CRC error (or unreadable in the container) is '-', a sector\n";
    map += "# missing from the record '?'.\n";
    std::string deleted;
    // Counts the numbers on the current comment line. After the twelfth the line is closed and the
    // count returns to 0, so a thirteenth sector starts a new line with the prefix again.
    size_t on_line = 0;
    for (size_t n = 0; n < marks.size(); ++n) {
        if (!(marks[n] & SECTOR_MARK_DELETED)) continue;
        deleted += on_line == 0 ? "# deleted-data marks (no ddrescue status): sectors " : ", ";
        deleted += std::to_string(n);
        if (++on_line == 12) {
            deleted += "\n";
            on_line = 0;
        }
    }
    if (on_line) deleted += "\n";
    map += deleted;
    map += "# current_pos  current_status  current_pass\n";
    map += "0x00000000     +               1\n";
    map += "#      pos        size  status\n";
    char line[64];
    // Neighbouring sectors of equal status become one line. Statuses + - - + give position 0 size
    // 0x200 '+', position 0x200 size 0x400 '-', then position 0x600 size 0x200 '+'. The runs touch
    // and cover the whole dump; empty marks give no lines.
    for (size_t n = 0; n < marks.size();) {
        char status = ddrescue_status(marks[n]);
        size_t end = n + 1;
        while (end < marks.size() && ddrescue_status(marks[end]) == status) ++end;
        std::snprintf(line, sizeof line, "0x%08llX  0x%08llX  %c\n", static_cast<unsigned long long>(n) * 512,
                      static_cast<unsigned long long>(end - n) * 512, status);
        map += line;
        n = end;
    }
    return map;
}

int export_raw_command(int argc, char** argv)
{
    const char* paths[2] = {nullptr, nullptr};
    const char* map_path = nullptr;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
            std::fputs(EXPORT_USAGE, stdout);
            return 0;
        }
        // The next argument is taken as the file name even if it starts with '-'. A repeated
        // option replaces the earlier name.
        if (!std::strcmp(a, "--map")) {
            if (i + 1 >= argc) return usage_error("option needs a file", a);
            map_path = argv[++i];
        } else if (!std::strncmp(a, "--map=", 6)) {
            // A lone "-" fails this test and counts as a positional name.
            map_path = a + 6;
        } else if (a[0] == '-' && a[1] != 0) {
            return usage_error("unknown option", a);
        } else if (positional < 2) {
            paths[positional++] = a;
        } else {
            return usage_error("more than one output", a);
        }
    }
    if (positional < 2) return usage_error("needs an image and an output file", nullptr);
    const char* in = paths[0];
    const char* out = paths[1];
    // Catches "--map=" with nothing after it, which leaves a pointer to an empty string rather
    // than null.
    if (map_path && !*map_path) return usage_error("option needs a file", "--map");

    char problem[256];
    if (!drive_mount_image(EXPORT_DRIVE, in, true)) {
        // A problem the drive layer can describe exits with 1; otherwise the reason comes from
        // stat and the exit status is 2.
        if (drive_mount_problem(in, problem, sizeof problem)) {
            std::fprintf(stderr, "korvald: %s: %s\n", in, problem);
            return 1;
        }
        struct stat st;
        const char* reason = stat(in, &st) != 0                          ? std::strerror(errno)
                             : !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) ? "not a disk image file"
                                                                            : "cannot open";
        std::fprintf(stderr, "korvald: %s: %s\n", in, reason);
        return 2;
    }
    ArchiveFacts facts;
    // Asked before any output is created, so a refused image leaves no file behind.
    if (!drive_archive_facts(EXPORT_DRIVE, &facts)) {
        drive_unmount(EXPORT_DRIVE);
        std::fprintf(stderr, "korvald: %s: not an archival image: it is a raw sector dump already\n", in);
        return 2;
    }

    int out_fd = create_new_file(out);
    if (out_fd < 0) {
        // Saved first, because unmounting may change errno.
        int err = errno;
        drive_unmount(EXPORT_DRIVE);
        std::fprintf(stderr, "korvald: %s: %s\n", out,
                     err == EEXIST ? "exists: export-raw writes only new files" : std::strerror(err));
        return 2;
    }
    int map_fd = -1;
    // Both outputs are created before any sector is read, so a bad MAP name is found early. The
    // OUT removed here is the empty one just created. Naming the same file for both ends here too,
    // with EEXIST.
    if (map_path && (map_fd = create_new_file(map_path)) < 0) {
        int err = errno;
        close(out_fd);
        unlink(out);
        drive_unmount(EXPORT_DRIVE);
        std::fprintf(stderr, "korvald: %s: %s\n", map_path,
                     err == EEXIST ? "exists: export-raw writes only new files" : std::strerror(err));
        return 2;
    }

    std::vector<uint8_t> marks(facts.sector_count);
    for (uint32_t n = 0; n < facts.sector_count; ++n) marks[n] = drive_sector_mark(EXPORT_DRIVE, n);
    std::vector<uint8_t> dump = raw_dump(facts.sector_count);
    drive_unmount(EXPORT_DRIVE);

    std::string map = map_path ? ddrescue_map(marks, in) : std::string();
    bool written = write_durably(out_fd, dump.data(), dump.size());
    // Once OUT is written, only the map can still fail, so the name to report is settled here.
    // Without --map it is null, but then it is never printed.
    const char* failed = written ? map_path : out;
    if (written && map_path) written = write_durably(map_fd, map.data(), map.size());
    // Taken before the closes, which could overwrite the reason for a failed write.
    int err = errno;
    close(out_fd);
    if (map_fd >= 0) close(map_fd);
    if (!written) {
        // Nothing half-written is left behind: both files are this run's own.
        unlink(out);
        if (map_path) unlink(map_path);
        std::fprintf(stderr, "korvald: %s: cannot write: %s\n", failed, std::strerror(err));
        return 1;
    }

    // Unreadable sectors are added to the CRC errors because the map gives both '-'. These counts
    // alone leave the exit status at 0.
    uint32_t bad = facts.crc_errors + facts.unreadable;
    if (bad || facts.missing) {
        std::fprintf(stderr, "korvald: %s: sectors with CRC errors: %lu, missing: %lu%s%s\n", in,
                     static_cast<unsigned long>(bad), static_cast<unsigned long>(facts.missing),
                     map_path ? "; marked in " : " (give --map MAP to keep where they are)", map_path ? map_path : "");
    }
    if (facts.deleted)
        std::fprintf(stderr, "korvald: %s: sectors with deleted-data marks: %lu, which a ddrescue map cannot hold%s\n",
                     in, static_cast<unsigned long>(facts.deleted), map_path ? " (its comments name them)" : "");
    // A negative track means no damage was found. With damage the status is 1, yet the finished
    // dump and map are kept.
    if (facts.damaged_from_track >= 0) {
        std::fprintf(stderr, "korvald: %s: damaged %s data at track %ld: the sectors it cannot give are zeros\n",
                     in, facts.format, static_cast<long>(facts.damaged_from_track));
        return 1;
    }
    return 0;
}
