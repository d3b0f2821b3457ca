// The screenless subcommands: their command lines, the listing, the extraction of a file by
// its chain, the report of totals and faults, and the copying out of deleted files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "files/dir_entry.h"
#include "platform/host_files.h"
#include "recovery/recovery.h"
#include "state/globals.h"
#include "volume/fat.h"
#include "volume/volume.h"

namespace {

// Turns a command line into output along one path: parse_args sorts the arguments, open_one mounts
// the image and opens its single volume as drive 0, and batch_find or batch_tree supplies the
// entries to print or copy. After open_one has returned true, the command owes a batch_unmount on
// each way out. Extraction and recovery get their cluster lists differently, from batch_chain or
// from deleted_file_clusters, and share copy_clusters for moving the bytes. In the listing and the
// recovery a damaged flag, which the tree walk can also set, decides the exit status, so either
// can finish its output and still return BATCH_DAMAGED.
int usage(const char* command, const char* problem)
{
    std::fprintf(stderr, "korvald %s: %s\nTry 'korvald --help'\n", command, problem);
    return BATCH_USAGE;
}

// A command line's options and operands: single-letter options bundled ("-rd"), long ones
// whole, "--" ends the options. False on an option not in letters/longs.
struct Args {
    std::string letters;              // the letters given
    std::vector<std::string> longs;   // the long options given, without "--"
    // Pointers into argv itself, in the order given, so they last as long as argv does.
    std::vector<const char*> operands;
    // Set when parse_args returns false, worded to be handed straight to usage.
    std::string problem;
};

// Starts at argv[1], since argv[0] is the subcommand's own name. Options and operands may be
// mixed, so "IMAGE -r" parses like "-r IMAGE". Checking how many operands there are is left to the
// caller.
bool parse_args(int argc, char** argv, const char* letters, const std::vector<std::string>& longs, Args* out)
{
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // A lone "-" and an empty argument count as operands. After "--" a name that begins with a
        // dash gets through here too.
        if (options_end || a[0] != '-' || a[1] == 0) {
            out->operands.push_back(a);
        } else if (std::strcmp(a, "--") == 0) {
            // This test has to come before the one for long options, which would take "--" for an
            // unknown option with an empty name.
            options_end = true;
        } else if (a[1] == '-') {
            bool known = false;
            for (const std::string& l : longs) known = known || l == a + 2;
            if (!known) {
                out->problem = std::string("unknown option: ") + a;
                return false;
            }
            out->longs.push_back(a + 2);
        } else {
            // "-rd" is taken letter by letter and adds "rd". The loop stops at the terminating
            // zero, so strchr is never asked for 0, which it would find at the end of any string.
            for (const char* p = a + 1; *p; ++p) {
                if (!std::strchr(letters, *p)) {
                    out->problem = std::string("unknown option: -") + *p;
                    return false;
                }
                out->letters += *p;
            }
        }
    }
    return true;
}

bool has_letter(const Args& a, char c) { return a.letters.find(c) != std::string::npos; }
bool has_long(const Args& a, const char* name)
{
    for (const std::string& l : a.longs)
        if (l == name) return true;
    return false;
}

// Mounts and opens the one volume an image name gives; false with *status set otherwise.
bool open_one(const char* command, const char* name, BatchVolume* vol, uint16_t* mounted, int* status)
{
    *status = batch_mount(name, mounted);
    if (*status != BATCH_OK) return false;
    // A name that gives several volumes is refused as a usage error, and the drives just mounted
    // are released first, because the caller does not unmount after false.
    if (*mounted > 1) {
        batch_unmount(*mounted);
        *status = usage(command, (std::string(name) + ": holds several volumes; name one with #N").c_str());
        return false;
    }
    *status = batch_open_volume(0, name, vol);
    // On true the mount stays in place and the caller has to undo it with *mounted.
    if (*status == BATCH_OK) return true;
    batch_unmount(*mounted);
    return false;
}

// "2026-12-22 08:30:04" from the entry's date (bytes 24-25) and time (22-23) words.
std::string entry_date_time(const uint8_t* e)
{
    // Both words are little-endian. Bytes C2h 43h give 43C2h, which is hour 8, minute 30 and 2
    // two-second units; bytes 96h 5Dh give 5D96h, which is 46 years after 1980, month 12, day 22.
    // Nothing is checked for range: two zero words print as "1980-00-00 00:00:00".
    unsigned time = e[22] | (e[23] << 8);
    unsigned date = e[24] | (e[25] << 8);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9), (date >> 5) & 15,
                  date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
    return text;
}

// "RHSVDA" letters of the attribute byte, "-" for each bit clear.
std::string attribute_letters(uint8_t a)
{
    const char letters[] = "RHSVDA";
    std::string out;
    // Bit 0 comes first, so 21h gives "R----A" and 10h gives "----D-". Bits 6 and 7 are not shown.
    for (int bit = 0; bit < 6; ++bit) out += (a >> bit) & 1 ? letters[bit] : '-';
    return out;
}

// The label test comes first, so an entry that passes both tests is shown as a label.
char entry_kind(const BatchEntry& e)
{
    return batch_is_label(e) ? 'v' : batch_is_directory(e) ? 'd' : 'r';
}

// Returns 0 when the start cluster lies outside 2..highest, as for an empty file with start
// cluster 0. The callers read 0 as "no sector": the text listing prints "-" and the JSON null.
uint32_t first_sector_of(const BatchVolume& vol, const BatchEntry& e)
{
    return e.start_cluster >= 2 && e.start_cluster <= vol.highest ? batch_cluster_sector(vol, e.start_cluster) : 0;
}

void print_ls_line(const BatchVolume& vol, const BatchEntry& e)
{
    uint32_t sector = first_sector_of(vol, e);
    std::string sector_text = sector ? std::to_string(sector) : "-";
    // The path stands last because it has no fixed width and may hold spaces, which would shift
    // any column after it.
    std::printf("%c %c %s %10lu %s %6lu %8s %-12s %s\n", e.deleted ? '*' : ' ', entry_kind(e),
                attribute_letters(e.attributes).c_str(), static_cast<unsigned long>(e.size),
                entry_date_time(e.raw).c_str(), static_cast<unsigned long>(e.start_cluster), sector_text.c_str(),
                e.short_name.c_str(), e.path.c_str());
}

// Writes the clusters of chain to fd, size bytes in all (the last cluster cut), stopping at
// the first unreadable sector (*bad set, false back) or a failed write (*write_failed).
bool copy_clusters(const BatchVolume& vol, const std::vector<uint32_t>& chain, uint32_t size, int fd, uint64_t* copied,
                   uint32_t* bad, bool* write_failed)
{
    *copied = 0;
    *write_failed = false;
    // The cluster size is taken from the program-wide volume, not from vol, so that has to
    // describe the same volume when this is called.
    std::vector<uint8_t> buffer(static_cast<size_t>(volume.sectors_per_cluster) * SECTOR_SIZE);
    for (uint32_t c : chain) {
        // No more than left is ever written, so *copied cannot pass size and this subtraction
        // cannot wrap. A chain longer than the size needs is cut off by the break below.
        uint64_t left = size - *copied;
        if (left == 0) break;
        if (!batch_read(vol, batch_cluster_sector(vol, c), volume.sectors_per_cluster, buffer.data(), bad)) {
            // The sectors before the unreadable one still go out.
            uint64_t good = static_cast<uint64_t>(*bad - batch_cluster_sector(vol, c)) * SECTOR_SIZE;
            // An unreadable sector may lie beyond the end of the file in its last cluster, so the
            // good part is cut to the bytes still wanted.
            if (good > left) good = left;
            // With the third sector of the cluster unreadable, the two before it are written and
            // counted. False comes back in either case, so callers have to look at *write_failed
            // before they blame the sector in *bad.
            if (good && !host_write_all(fd, buffer.data(), good, false)) *write_failed = true;
            else *copied += good;
            return false;
        }
        // With clusters of 4096 bytes and a size of 5000, the first pass writes 4096 bytes and the
        // second 904.
        uint64_t n = buffer.size() < left ? buffer.size() : left;
        if (!host_write_all(fd, buffer.data(), n, false)) {
            *write_failed = true;
            return false;
        }
        *copied += n;
    }
    // True means that nothing failed, not that the file is complete: a chain that is too short
    // ends here as well, and callers compare *copied with the size.
    return true;
}

// A name from the image as a host file name: "/" and 00h become "_", and "." and ".." are
// not names.
std::string host_name(const std::string& name)
{
    // Names come from the image and may hold anything. A "/" left in would split the name into two
    // components, a 00h would end it early at c_str(), and ".." would lead out of the output
    // directory; ".." becomes "_.." and an empty name "_".
    std::string out;
    for (char c : name) out += c == '/' || c == 0 ? '_' : c;
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out;
}

// The directory beneath base that the image's directory path names ("/SUB/Deep dir"), made
// where it is missing, each component opened with no link followed; -1 when refused.
int mirror_directory(int base, const std::string& path)
{
    // The loop closes each directory as it leaves it, so it works on a duplicate and the caller's
    // base stays open. The caller closes the descriptor returned.
    int at = fcntl(base, F_DUPFD_CLOEXEC, 0);
    size_t start = 1;
    // Starting at 1 skips the leading "/". An empty path, which stands for the root, never enters
    // the loop and gives the duplicate of base.
    while (at >= 0 && start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = host_name(path.substr(start, end - start));
        start = end + 1;
        // An existing name is no error here. Whether it is a real directory is settled by the
        // openat below, which fails for a file or a link.
        if (mkdirat(at, part.c_str(), 0755) != 0 && errno != EEXIST) {
            close(at);
            return -1;
        }
        int next = openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The parent can be closed only after openat, which resolves the name relative to it. If
        // openat failed, at becomes -1, the loop ends and -1 is returned.
        close(at);
        at = next;
    }
    return at;
}

// name with "~k" before its extension: "LETTER~2.TXT"; a name without a dot (or only a
// leading one) gets it at its end.
std::string numbered_name(const std::string& name, unsigned k)
{
    // Only the last dot counts: "A.TAR.GZ" with k = 3 becomes "A.TAR~3.GZ", while ".profile" with
    // k = 2 becomes ".profile~2".
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return name + "~" + std::to_string(k);
    return name.substr(0, dot) + "~" + std::to_string(k) + name.substr(dot);
}

// Creates a new file in dir under name, or the first numbered name not taken; never an
// existing file. -1 when none can be made; *used gets the name taken.
int create_unique(int dir, const std::string& name, std::string* used)
{
    // k = 1 tries the plain name, so the first numbered candidate carries "~2" and the last
    // "~9999".
    for (unsigned k = 1; k < 10000; ++k) {
        std::string candidate = k == 1 ? name : numbered_name(name, k);
        struct stat st;
        // The check does not follow links, so a link that points nowhere also counts as a taken
        // name.
        if (fstatat(dir, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (errno != ENOENT) return -1;
        int fd = host_file_create(dir, candidate.c_str(), nullptr);
        if (fd >= 0) {
            *used = candidate;
            return fd;
        }
        // Creation failed although the name was free a moment ago. If it exists now, something
        // else took it in between and the next number is tried; if it still does not exist, other
        // numbers would fail the same way.
        if (fstatat(dir, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;  // not a race: refused
    }
    return -1;
}

// The clusters a deleted file is taken from: its start cluster and the clusters its length
// needs after it, when they are all free in FAT 1 (the undelete test); with guess, when
// only the start cluster is free, it and the free clusters after it. Empty with *why set
// when nothing can be taken.
std::vector<uint32_t> deleted_file_clusters(const BatchVolume& vol, const BatchEntry& e, bool guess, std::string* why)
{
    // Three outcomes for start 10 and 3 clusters needed: with 10 to 12 free, those are returned;
    // with 12 in use, nothing is returned unless guess is set, and then 10, 11 and 13 if 13 is
    // free; with 10 itself in use, nothing is returned even with guess.
    std::vector<uint32_t> clusters;
    uint32_t needed = undelete_clusters_needed(e.size);
    uint32_t c = e.start_cluster;
    if (c < 2 || c > vol.highest) {
        *why = "no start cluster";
        return clusters;
    }
    // The first cluster of the run that is not free, or the first past the volume.
    uint64_t end = static_cast<uint64_t>(c) + needed;
    // Counted in 64 bits, like end, because the size in a damaged entry can put the end of the run
    // past what 32 bits hold.
    uint64_t taken = c;
    while (taken < end && taken <= vol.highest && batch_fat(vol, 0, static_cast<uint32_t>(taken)) == 0) ++taken;
    // The whole run is free, so it is taken as it stands, and guess makes no difference.
    if (taken == end) {
        for (uint32_t k = 0; k < needed; ++k) clusters.push_back(c + k);
        return clusters;
    }
    // The scan stopped at the start cluster itself, so the file's first bytes belong to something
    // else now and guessing is not tried.
    if (taken == c) {
        *why = "start cluster " + std::to_string(c) + " in use";
        return clusters;
    }
    if (!guess) {
        *why = taken > vol.highest ? std::string("the volume ends before its length")
                                   : "cluster " + std::to_string(taken) + " in use";
        *why += " (--guess takes the free clusters after the start)";
        return clusters;
    }
    // Clusters in use are stepped over. The list may end up shorter than needed when the volume
    // runs out; the caller then reports the file as partly recovered.
    for (uint32_t n = c; n <= vol.highest && clusters.size() < needed; ++n)
        if (batch_fat(vol, 0, n) == 0) clusters.push_back(n);
    return clusters;
}

// One entry as a JSON object (the schema of the manual page).
std::string ls_json(const BatchVolume& vol, const BatchEntry& e)
{
    // A sector of 0 becomes null in the object, and the attribute byte is written as a decimal
    // number, so 21h appears as 33.
    uint32_t sector = first_sector_of(vol, e);
    const char* kind = batch_is_label(e) ? "label" : batch_is_directory(e) ? "directory" : "file";
    return "{\"path\":" + json_string(e.path) + ",\"name\":" + json_string(e.name) +
           ",\"short_name\":" + json_string(e.short_name) + ",\"deleted\":" + (e.deleted ? "true" : "false") +
           ",\"type\":\"" + kind + "\",\"attributes\":" + std::to_string(e.attributes) +
           ",\"size\":" + std::to_string(e.size) + ",\"modified\":" + json_string(entry_date_time(e.raw)) +
           ",\"start_cluster\":" + std::to_string(e.start_cluster) +
           ",\"first_sector\":" + (sector ? std::to_string(sector) : "null") +
           ",\"entry_sector\":" + std::to_string(e.entry_sector) + ",\"entry_slot\":" + std::to_string(e.entry_slot) + "}";
}

}  // namespace

int batch_command(int argc, char** argv)
{
    // -1 lies outside the exit statuses 0 to 2, so the caller can tell "no such subcommand" from a
    // command that ran.
    if (argc < 2) return -1;
    const char* name = argv[1];
    // Moving argv on by one makes the subcommand's name argv[0], which is where parse_args expects
    // it.
    if (std::strcmp(name, "ls") == 0) return batch_ls(argc - 1, argv + 1);
    if (std::strcmp(name, "extract") == 0) return batch_extract(argc - 1, argv + 1);
    if (std::strcmp(name, "report") == 0) return batch_report(argc - 1, argv + 1);
    if (std::strcmp(name, "recover-deleted") == 0) return batch_recover_deleted(argc - 1, argv + 1);
    return -1;
}

// ---- ls ----

int batch_ls(int argc, char** argv)
{
    Args args;
    if (!parse_args(argc, argv, "rd", {"json"}, &args)) return usage("ls", args.problem.c_str());
    if (args.operands.empty() || args.operands.size() > 2) return usage("ls", "give IMAGE and at most one PATH");
    const char* image = args.operands[0];
    std::string path = args.operands.size() > 1 ? args.operands[1] : "/";
    BatchVolume vol;
    uint16_t mounted = 0;
    int status = 0;
    if (!open_one("ls", image, &vol, &mounted, &status)) return status;
    bool damaged = false;
    BatchEntry where;
    if (!batch_find(vol, path, &where, &damaged)) {
        std::fprintf(stderr, "korvald: %s: %s: no such file or directory\n", image, path.c_str());
        batch_unmount(mounted);
        return BATCH_DAMAGED;
    }
    std::vector<BatchEntry> entries;
    // A directory is listed by its contents, while a path to a file lists that one entry.
    if (batch_is_directory(where))
        entries = batch_tree(vol, where.start_cluster, where.path,
                             has_letter(args, 'r') ? TreeWalk::with_deleted : TreeWalk::one_level, &damaged);
    else
        entries.push_back(where);
    bool json = has_long(args, "json");
    // JSON objects are gathered here and printed after the loop as one document, whereas text
    // lines go out as they are met.
    std::string listed;
    for (const BatchEntry& e : entries) {
        if (has_letter(args, 'd') && !e.deleted) continue;
        if (json) listed += (listed.empty() ? "" : ",") + ls_json(vol, e);
        else print_ls_line(vol, e);
    }
    // One document: {"image": ..., "path": ..., "entries": [...]}.
    if (json)
        std::printf("{\"image\":%s,\"path\":%s,\"entries\":[%s]}\n", json_string(image).c_str(),
                    json_string(where.path).c_str(), listed.c_str());
    batch_unmount(mounted);
    // Problems met on the walk do not stop the listing; they show in the exit status.
    return damaged ? BATCH_DAMAGED : BATCH_OK;
}

// ---- extract ----

int batch_extract(int argc, char** argv)
{
    Args args;
    if (!parse_args(argc, argv, "", {}, &args)) return usage("extract", args.problem.c_str());
    if (args.operands.size() < 2 || args.operands.size() > 3) return usage("extract", "give IMAGE, PATH and at most OUT");
    const char* image = args.operands[0];
    std::string path = args.operands[1];
    const char* out_path = args.operands.size() > 2 ? args.operands[2] : nullptr;
    BatchVolume vol;
    uint16_t mounted = 0;
    int status = 0;
    if (!open_one("extract", image, &vol, &mounted, &status)) return status;
    bool damaged = false;
    BatchEntry file;
    // batch_find also succeeds for directories and labels, which have no file contents to extract,
    // so they are turned away here.
    if (!batch_find(vol, path, &file, &damaged) || batch_is_directory(file) || batch_is_label(file)) {
        std::fprintf(stderr, "korvald: %s: %s: %s\n", image, path.c_str(),
                     file.path.empty() || damaged ? "no such file" : "not a file");
        batch_unmount(mounted);
        return BATCH_DAMAGED;
    }
    int fd = STDOUT_FILENO;
    if (out_path) {
        // The output file is created only after the entry has been found, so a mistyped path
        // leaves no empty file behind.
        fd = host_file_create(AT_FDCWD, out_path, nullptr);
        if (fd < 0) {
            batch_unmount(mounted);
            std::fprintf(stderr, "korvald: %s: cannot create it (it exists, is a link or cannot be written)\n", out_path);
            return BATCH_USAGE;
        }
    }
    uint32_t broke_at = 0;
    std::vector<uint32_t> chain = batch_chain(vol, file.start_cluster, file.size, &broke_at);
    uint64_t copied = 0;
    uint32_t bad = 0;
    bool write_failed = false;
    bool read_all = copy_clusters(vol, chain, file.size, fd, &copied, &bad, &write_failed);
    // Standard output was not opened here and stays open.
    if (out_path) close(fd);
    batch_unmount(mounted);
    // copy_clusters returns false for failed writes and for unreadable sectors alike. Testing the
    // write first keeps a full disk from being reported as a bad sector.
    if (write_failed) {
        std::fprintf(stderr, "korvald: %s: %s: writing %s failed\n", image, file.path.c_str(), out_path ? out_path : "standard output");
        return BATCH_DAMAGED;
    }
    if (!read_all) {
        std::fprintf(stderr, "korvald: %s: %s: sector %lu unreadable; %llu of %lu bytes extracted\n", image,
                     file.path.c_str(), static_cast<unsigned long>(bad), static_cast<unsigned long long>(copied),
                     static_cast<unsigned long>(file.size));
        return BATCH_DAMAGED;
    }
    // Reading and writing went well but the chain was too short. With clusters of 4096 bytes, a
    // size of 10000 and a break after two clusters, 8192 bytes were extracted.
    if (copied < file.size) {
        uint32_t sector = broke_at >= 2 && broke_at <= vol.highest ? batch_cluster_sector(vol, broke_at) : 0;
        std::fprintf(stderr, "korvald: %s: %s: chain broken at cluster %lu (sector %lu) in both FAT copies; %llu of %lu bytes extracted\n",
                     image, file.path.c_str(), static_cast<unsigned long>(broke_at), static_cast<unsigned long>(sector),
                     static_cast<unsigned long long>(copied), static_cast<unsigned long>(file.size));
        return BATCH_DAMAGED;
    }
    return BATCH_OK;
}

// ---- recover-deleted ----

int batch_recover_deleted(int argc, char** argv)
{
    Args args;
    if (!parse_args(argc, argv, "", {"guess"}, &args)) return usage("recover-deleted", args.problem.c_str());
    if (args.operands.size() != 2) return usage("recover-deleted", "give IMAGE and OUTDIR");
    // "guess" is the one long option parse_args lets through here, so any long option present
    // means it was given.
    bool guess = !args.longs.empty();
    const char* image = args.operands[0];
    const char* outdir = args.operands[1];
    std::string shown_outdir = outdir;  // for the summary lines, without a trailing "/"
    while (shown_outdir.size() > 1 && shown_outdir.back() == '/') shown_outdir.pop_back();
    // An existing directory is accepted. Something else under that name also gives EEXIST and is
    // caught by O_DIRECTORY in the open that follows.
    if (mkdir(outdir, 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "korvald: %s: cannot make it: %s\n", outdir, std::strerror(errno));
        return BATCH_USAGE;
    }
    int base = open(outdir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) {
        std::fprintf(stderr, "korvald: %s: not a directory that can be opened: %s\n", outdir, std::strerror(errno));
        return BATCH_USAGE;
    }
    BatchVolume vol;
    uint16_t mounted = 0;
    int status = 0;
    if (!open_one("recover-deleted", image, &vol, &mounted, &status)) {
        close(base);
        return status;
    }
    bool damaged = false;
    unsigned recovered = 0, partly = 0, impossible = 0;
    for (const BatchEntry& e : batch_tree(vol, 0, "/", TreeWalk::with_deleted, &damaged)) {
        // Deleted directories are not copied as such. The walk lists the files in them as entries
        // of their own, and mirror_directory makes the directories those files need.
        if (!e.deleted || batch_is_directory(e) || batch_is_label(e)) continue;
        std::string why;
        std::vector<uint32_t> clusters = deleted_file_clusters(vol, e, guess, &why);
        // A file of length 0 needs no clusters, so an empty list does not stop it: it is created
        // empty and counted as recovered.
        if (clusters.empty() && e.size > 0) {
            std::printf("not possible %s: %s\n", e.path.c_str(), why.c_str());
            ++impossible;
            continue;
        }
        // "/SUB/A.TXT" gives "/SUB", and "/A.TXT" gives an empty path, which mirror_directory
        // takes as the output directory itself.
        std::string dir_path = e.path.substr(0, e.path.find_last_of('/'));
        std::string name = host_name(e.has_long_name ? e.name : e.restored_name);
        int dir = mirror_directory(base, dir_path);
        std::string used;
        int fd = dir >= 0 ? create_unique(dir, name, &used) : -1;
        if (dir >= 0) close(dir);
        if (fd < 0) {
            std::printf("not possible %s: cannot create it in %s%s\n", e.path.c_str(), shown_outdir.c_str(),
                        dir_path.c_str());
            ++impossible;
            damaged = true;
            continue;
        }
        uint64_t copied = 0;
        uint32_t bad = 0;
        bool write_failed = false;
        bool read_all = copy_clusters(vol, clusters, e.size, fd, &copied, &bad, &write_failed);
        close(fd);
        std::string out_name = shown_outdir + dir_path + "/" + used;
        if (read_all && copied == e.size) {
            // An unbroken run has its last cluster at first + count - 1. Clusters 10, 11 and 13
            // end at 13 instead of 12, so the line says they were guessed; a file found in one run
            // is not marked, even with --guess.
            bool guessed = !clusters.empty() && clusters.back() != clusters.front() + clusters.size() - 1;
            std::printf("recovered %s -> %s (%lu bytes%s)\n", e.path.c_str(), out_name.c_str(),
                        static_cast<unsigned long>(e.size), guessed ? ", clusters guessed" : "");
            ++recovered;
            continue;
        }
        std::string reason = write_failed          ? "writing failed"
                             : !read_all           ? "sector " + std::to_string(bad) + " unreadable"
                                                   : "not enough free clusters after the start";
        // Too few free clusters is an expected outcome for a deleted file and leaves the exit
        // status alone, as does a file whose clusters are in use. Failed reads, writes and file
        // creation do change it.
        if (write_failed || !read_all) damaged = true;
        std::printf("partly %s -> %s (%llu of %lu bytes): %s\n", e.path.c_str(), out_name.c_str(),
                    static_cast<unsigned long long>(copied), static_cast<unsigned long>(e.size), reason.c_str());
        ++partly;
    }
    std::printf("%u recovered, %u partly, %u not possible\n", recovered, partly, impossible);
    close(base);
    batch_unmount(mounted);
    return damaged ? BATCH_DAMAGED : BATCH_OK;
}
