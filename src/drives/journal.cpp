// The write journal of each image: an append-only file of entries, each checked by its own
// CRC-32, written and flushed before the volume write it describes, so that a record is on
// stable storage before any sector it can restore is overwritten. A record that a kill or a
// power loss cut short fails its check and is passed over; a record without its completion
// mark is a write that may not have finished.
//
// Entry layout, little-endian: "KVJL", version 1 (16 bits), kind (16 bits: 1 write record,
// 2 completion mark), length of the whole entry (32 bits), the body, and the CRC-32 of every
// byte before it. A write record's body: group (64: offset of its operation's first record),
// time (64, seconds), operation name (16 bytes), the image's device, inode and size and the
// volume's offset in it (64 each), first sector and count (32 each), the path's length (16)
// and 16 reserved bits, the path, a CRC-32 of each sector's new contents, then the sectors'
// old contents. A completion mark's body: the record's offset (64) and its CRC-32 (32).
#include "drives/journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "drives/crc32.h"
#include "drives/drive_record.h"
#include "drives/drives.h"
#include "drives/failure_point.h"

namespace {

constexpr uint16_t DRIVE_COUNT = 26;
constexpr char MAGIC[4] = {'K', 'V', 'J', 'L'};
constexpr uint16_t VERSION = 1;
constexpr uint16_t KIND_WRITE = 1;
constexpr uint16_t KIND_FINISHED = 2;
constexpr size_t HEADER_BYTES = 12;
constexpr size_t WRITE_FIXED_BYTES = 88;  // header and write body up to the path
constexpr size_t FINISHED_BYTES = 28;
constexpr size_t OPERATION_BYTES = 16;
// An entry's length is 32 bits: a write of more sectors than fit cannot be recorded.
constexpr uint64_t LONGEST_ENTRY = UINT32_MAX;
// How long an append waits for another program's lock on the journal before giving up.
constexpr int LOCK_TRIES = 200;
constexpr useconds_t LOCK_PAUSE_US = 10000;

struct JournalIdentity {
    uint64_t device = 0, inode = 0, size = 0;
};

// What the journal keeps of each drive.
struct DriveJournal {
    int fd = -1;                   // the journal file, open for appending
    std::string path;
    std::vector<uint8_t> memory;   // a memory drive's journal
    bool group_open = false;       // the current operation has a record in this journal
    uint64_t group = 0;
    bool pending = false;          // a record waits for its completion mark
    uint64_t pending_offset = 0;
    uint32_t pending_crc = 0;
};

DriveJournal journals[DRIVE_COUNT];
std::string chosen_file;           // --journal FILE, or empty
std::string operation_name = "WRITE";
bool operation_named = false;      // false: each write is an operation of its own

// ---- little-endian fields ----

void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void set64(std::vector<uint8_t>& out, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint64_t get64(const uint8_t* p) { return get32(p) | static_cast<uint64_t>(get32(p + 4)) << 32; }

void put_header(std::vector<uint8_t>& out, uint16_t kind)
{
    out.insert(out.end(), MAGIC, MAGIC + 4);
    put16(out, VERSION);
    put16(out, kind);
    put32(out, 0);  // the length, set when the entry is complete
}

// Sets the length and appends the CRC-32 of everything before it.
void seal_entry(std::vector<uint8_t>& entry)
{
    uint32_t length = static_cast<uint32_t>(entry.size() + 4);
    for (int i = 0; i < 4; ++i) entry[8 + i] = static_cast<uint8_t>(length >> (8 * i));
    put32(entry, crc32(entry.data(), entry.size()));
}

// ---- the image behind a drive ----

// The image as the drive table tells images apart (a loop device counts as its backing
// file, another block device by its device number), and its size now.
bool journal_identity(const Drive& d, JournalIdentity& id)
{
    if (d.kind == DriveKind::image_memory) {
        uint64_t size;
        memory_image_bytes(d, &size);  // a borrowed image has no copy before its first write
        id = {0, 0, size};
        return true;
    }
    struct stat st;
    if (d.kind != DriveKind::image_file || fstat(d.fd, &st) != 0) return false;
    ImageIdentity host = image_identity(st);
    off_t end = S_ISBLK(st.st_mode) ? lseek(d.fd, 0, SEEK_END) : st.st_size;
    id = {static_cast<uint64_t>(host.dev), static_cast<uint64_t>(host.ino), end < 0 ? 0 : static_cast<uint64_t>(end)};
    return true;
}

uint16_t read_image_bytes(Drive& d, uint64_t from, uint64_t length, void* buffer)
{
    if (d.kind == DriveKind::image_memory) return memory_image_read(d, from, length, buffer);
    return file_image_read(d, from, length, buffer);
}

// ---- where a journal lives ----

// The default directory: $XDG_STATE_HOME/korvald, else ~/.local/state/korvald. An
// XDG_STATE_HOME that is not an absolute path is ignored, as the convention says.
std::string default_directory()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/korvald";
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) {
        const struct passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || !home[0]) return "";
    return std::string(home) + "/.local/state/korvald";
}

// The journal's file name in the default directory: the image's device and inode, then its
// path with every character but letters, digits, '.', '-' and '_' made '_', cut to its end.
std::string default_file_name(const Drive& d, const JournalIdentity& id)
{
    char resolved[PATH_MAX];
    std::string path = realpath(d.path.c_str(), resolved) ? resolved : d.path;
    std::string clean;
    for (char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        clean += plain ? c : '_';
    }
    while (!clean.empty() && clean[0] == '_') clean.erase(0, 1);
    if (clean.size() > 96) clean.erase(0, clean.size() - 96);
    char head[48];
    std::snprintf(head, sizeof head, "%llx-%llu-", static_cast<unsigned long long>(id.device),
                  static_cast<unsigned long long>(id.inode));
    return head + clean + ".journal";
}

// mkdir -p, each directory made 0700.
bool make_directories(const std::string& dir, std::string& problem)
{
    for (size_t at = 1; at <= dir.size(); ++at) {
        if (at < dir.size() && dir[at] != '/') continue;
        std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            problem = part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// The journal file of d: its directory and name. False when there is no place for it.
bool journal_place(const Drive& d, const JournalIdentity& id, std::string& dir, std::string& name, std::string& problem)
{
    if (!chosen_file.empty()) {
        size_t slash = chosen_file.rfind('/');
        dir = slash == std::string::npos ? "." : slash == 0 ? "/" : chosen_file.substr(0, slash);
        name = slash == std::string::npos ? chosen_file : chosen_file.substr(slash + 1);
        if (name.empty()) {
            problem = chosen_file + ": not a file name";
            return false;
        }
        return true;
    }
    dir = default_directory();
    if (dir.empty()) {
        problem = "no home directory for the journal";
        return false;
    }
    name = default_file_name(d, id);
    return true;
}

// A journal file, once open, must be a regular file that is no mounted image, that no other
// program holds a lock on, and that is empty or begins as a journal does: a file of the
// user's named by mistake is never appended to.
bool journal_file_acceptable(int fd, const std::string& path, std::string& problem)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = path + ": not a regular file";
        return false;
    }
    char head[4];
    if (st.st_size > 0 && (pread(fd, head, 4, 0) != 4 || std::memcmp(head, MAGIC, 4) != 0)) {
        problem = path + ": not an undo journal";
        return false;
    }
    if (is_mounted_image(st)) {
        problem = path + ": is a mounted image";
        return false;
    }
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
        problem = path + ": held locked by another program";
        return false;
    }
    return true;
}

// Opens the journal inside dir without following a symbolic link, either for appending
// (created 0600 when missing, the directory made 0700 and flushed) or for reading. -1 with
// problem set when it cannot be; -1 with problem empty when reading finds no journal.
int open_journal(const std::string& dir, const std::string& name, bool for_append, std::string& path,
                 std::string& problem)
{
    path = dir + "/" + name;
    problem.clear();
    bool own_directory = chosen_file.empty();
    if (for_append && own_directory && !make_directories(dir, problem)) return -1;
    int dir_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (own_directory ? O_NOFOLLOW : 0);
    int dfd = open(dir.c_str(), dir_flags);
    if (dfd < 0) {
        if (!for_append && errno == ENOENT) return -1;
        problem = dir + ": " + std::strerror(errno);
        return -1;
    }
    // The type is looked at before anything is opened: a FIFO or a device is never opened.
    struct stat st;
    bool exists = fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        problem = path + (S_ISLNK(st.st_mode) ? ": is a symbolic link" : ": not a regular file");
        close(dfd);
        return -1;
    }
    if (!exists && !for_append) {
        close(dfd);
        return -1;
    }
    int flags = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    flags |= for_append ? O_RDWR | O_APPEND | (exists ? 0 : O_CREAT | O_EXCL) : O_RDONLY;
    int fd = openat(dfd, name.c_str(), flags, 0600);
    if (fd < 0) {
        problem = path + ": " + std::strerror(errno);
    } else if (!journal_file_acceptable(fd, path, problem)) {
        close(fd);
        fd = -1;
    } else if (!exists && fsync(dfd) != 0) {
        problem = dir + ": " + std::strerror(errno);  // the new file's name is not yet safe
        close(fd);
        fd = -1;
    }
    close(dfd);
    return fd;
}

bool read_whole(int fd, std::vector<uint8_t>& out)
{
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    out.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;  // cut short while being read
        done += static_cast<size_t>(n);
    }
    out.resize(done);
    return true;
}

// The lock that keeps appends of two programs to one journal apart; waits a little for one
// that another program holds. False when it stays held.
bool lock_journal(int fd)
{
    for (int i = 0; i < LOCK_TRIES; ++i) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        usleep(LOCK_PAUSE_US);
    }
    return false;
}

// ---- appending ----

// Opens the journal of drive for appending when it is not open yet.
bool journal_ready(uint16_t drive, const Drive& d, const JournalIdentity& id)
{
    DriveJournal& j = journals[drive];
    if (d.kind == DriveKind::image_memory || j.fd >= 0) return true;
    std::string dir, name, problem;
    if (!journal_place(d, id, dir, name, problem)) return false;
    j.fd = open_journal(dir, name, true, j.path, problem);
    return j.fd >= 0;
}

// Appends entry (sealed here). A write record's group field is filled in first, as the
// offset the entry lands at when it starts an operation. *offset and *crc tell where it went
// and what it was sealed with. flush: on stable storage before returning. False when it could
// not be appended whole; nothing of it stays in the journal then.
bool append_entry(DriveJournal& j, std::vector<uint8_t>& entry, bool starts_group, bool flush, uint64_t* offset,
                  uint32_t* crc)
{
    if (j.fd < 0) {
        *offset = j.memory.size();
        if (starts_group) set64(entry, HEADER_BYTES, *offset);
        seal_entry(entry);
        *crc = get32(entry.data() + entry.size() - 4);
        j.memory.insert(j.memory.end(), entry.begin(), entry.end());
        return true;
    }
    if (!lock_journal(j.fd)) return false;
    struct stat st;
    bool ok = fstat(j.fd, &st) == 0;
    *offset = ok ? static_cast<uint64_t>(st.st_size) : 0;
    if (ok) {
        if (starts_group) set64(entry, HEADER_BYTES, *offset);
        seal_entry(entry);
        *crc = get32(entry.data() + entry.size() - 4);
        ok = full_write(j.fd, entry.data(), entry.size()) && (!flush || fdatasync(j.fd) == 0);
        // A record that did not reach the disk whole is taken back, so that no record
        // stands for a write that was never made.
        if (!ok && ftruncate(j.fd, static_cast<off_t>(*offset)) == 0 && flush) fdatasync(j.fd);
    }
    flock(j.fd, LOCK_UN);
    return ok;
}

uint16_t append_finished(DriveJournal& j, uint64_t record_offset, uint32_t record_crc)
{
    std::vector<uint8_t> mark;
    put_header(mark, KIND_FINISHED);
    put64(mark, record_offset);
    put32(mark, record_crc);
    uint64_t offset;
    uint32_t crc;
    // Not flushed: when the mark is lost, the next start finds the sectors as written.
    return append_entry(j, mark, false, false, &offset, &crc) ? 0 : ERR_NO_UNDO_RECORD;
}

// ---- reading back ----

// The entry at p (size bytes left) when it is whole and intact: its length, else 0.
size_t intact_entry(const uint8_t* p, size_t size)
{
    if (size < HEADER_BYTES + 4 || std::memcmp(p, MAGIC, 4) != 0 || get16(p + 4) != VERSION) return 0;
    uint16_t kind = get16(p + 6);
    uint64_t length = get32(p + 8);
    if (length > size) return 0;
    if (kind == KIND_FINISHED && length != FINISHED_BYTES) return 0;
    if (kind == KIND_WRITE) {
        if (length < WRITE_FIXED_BYTES + 4) return 0;
        uint64_t count = get32(p + 80);
        uint64_t path_length = get16(p + 84);
        if (count == 0 || length != WRITE_FIXED_BYTES + path_length + count * (4 + SECTOR_BYTES) + 4) return 0;
    } else if (kind != KIND_FINISHED) {
        return 0;
    }
    if (crc32(p, length - 4) != get32(p + length - 4)) return 0;
    return static_cast<size_t>(length);
}

JournalRecord decode_record(const uint8_t* p, size_t length, uint64_t offset)
{
    JournalRecord r;
    r.offset = offset;
    r.group = get64(p + 12);
    r.time = static_cast<int64_t>(get64(p + 20));
    const char* name = reinterpret_cast<const char*>(p + 28);
    r.operation.assign(name, strnlen(name, OPERATION_BYTES));
    r.device = get64(p + 44);
    r.inode = get64(p + 52);
    r.image_size = get64(p + 60);
    r.partition_offset = get64(p + 68);
    r.first = get32(p + 76);
    r.count = get32(p + 80);
    uint16_t path_length = get16(p + 84);
    r.drive_path.assign(reinterpret_cast<const char*>(p + WRITE_FIXED_BYTES), path_length);
    const uint8_t* crcs = p + WRITE_FIXED_BYTES + path_length;
    for (uint32_t i = 0; i < r.count; ++i) r.new_crc.push_back(get32(crcs + 4 * i));
    const uint8_t* old = crcs + 4ull * r.count;
    r.old_contents.assign(old, old + static_cast<size_t>(r.count) * SECTOR_BYTES);
    r.record_crc = get32(p + length - 4);
    return r;
}

// Every intact entry of bytes: write records in order, completion marks set on theirs.
// Bytes that are no intact entry (a record cut short, damage) are passed over up to the
// next intact entry, and counted.
void parse_journal(const std::vector<uint8_t>& bytes, JournalContents& out)
{
    std::map<uint64_t, size_t> by_offset;
    size_t at = 0;
    bool in_damage = false;
    while (at < bytes.size()) {
        size_t length = intact_entry(bytes.data() + at, bytes.size() - at);
        if (length == 0) {
            if (!in_damage) ++out.damaged;
            in_damage = true;
            ++at;
            continue;
        }
        in_damage = false;
        const uint8_t* p = bytes.data() + at;
        if (get16(p + 6) == KIND_WRITE) {
            JournalRecord r = decode_record(p, length, at);
            r.number = static_cast<uint32_t>(out.records.size() + 1);
            by_offset[at] = out.records.size();
            out.records.push_back(std::move(r));
        } else {
            auto found = by_offset.find(get64(p + 12));
            if (found != by_offset.end() && out.records[found->second].record_crc == get32(p + 20))
                out.records[found->second].finished = true;
        }
        at += length;
    }
}

}  // namespace

// ---- what the writers say ----

void journal_set_operation(const char* name)
{
    operation_name.assign(name, strnlen(name, OPERATION_BYTES));
    operation_named = true;
    for (DriveJournal& j : journals) j.group_open = false;
}

void journal_end_operation()
{
    operation_name = "WRITE";
    operation_named = false;
    for (DriveJournal& j : journals) j.group_open = false;
}

void journal_use_file(const char* path) { chosen_file = path ? path : ""; }

// ---- for the drive table ----

uint16_t journal_before_write(uint16_t drive, Drive& d, uint32_t first, uint32_t count, const void* buffer)
{
    if (drive >= DRIVE_COUNT) return ERR_NO_UNDO_RECORD;
    DriveJournal& j = journals[drive];
    j.pending = false;
    if (count == 0) return 0;  // nothing is overwritten
    if (WRITE_FIXED_BYTES + 4096 + static_cast<uint64_t>(count) * (4 + SECTOR_BYTES) + 4 > LONGEST_ENTRY)
        return ERR_NO_UNDO_RECORD;
    uint64_t from = d.offset + static_cast<uint64_t>(first) * SECTOR_BYTES;
    uint64_t length = static_cast<uint64_t>(count) * SECTOR_BYTES;
    std::vector<uint8_t> old(static_cast<size_t>(length));
    if (uint16_t err = read_image_bytes(d, from, length, old.data()))
        return err == ERR_SECTOR_NOT_FOUND ? err : ERR_NO_UNDO_RECORD;  // past the end: as before
    JournalIdentity id;
    if (!journal_identity(d, id) || !journal_ready(drive, d, id)) return ERR_NO_UNDO_RECORD;

    std::vector<uint8_t> entry;
    entry.reserve(WRITE_FIXED_BYTES + d.path.size() + count * (4 + SECTOR_BYTES) + 4);
    put_header(entry, KIND_WRITE);
    put64(entry, j.group);
    put64(entry, static_cast<uint64_t>(std::time(nullptr)));
    char name[OPERATION_BYTES] = {};
    std::memcpy(name, operation_name.data(), operation_name.size());
    entry.insert(entry.end(), name, name + OPERATION_BYTES);
    put64(entry, id.device);
    put64(entry, id.inode);
    put64(entry, id.size);
    put64(entry, d.offset);
    put32(entry, first);
    put32(entry, count);
    uint16_t path_length = static_cast<uint16_t>(d.path.size() < 4096 ? d.path.size() : 4096);
    put16(entry, path_length);
    put16(entry, 0);
    entry.insert(entry.end(), d.path.begin(), d.path.begin() + path_length);
    const uint8_t* fresh = static_cast<const uint8_t*>(buffer);
    for (uint32_t i = 0; i < count; ++i) put32(entry, crc32(fresh + static_cast<size_t>(i) * SECTOR_BYTES, SECTOR_BYTES));
    entry.insert(entry.end(), old.begin(), old.end());

    bool starts_group = !j.group_open;
    uint64_t offset;
    uint32_t crc;
    if (!append_entry(j, entry, starts_group, true, &offset, &crc)) return ERR_NO_UNDO_RECORD;
    if (starts_group) {
        j.group = offset;
        j.group_open = operation_named;
    }
    failure_point("after-journal-flush");
    j.pending = true;
    j.pending_offset = offset;
    j.pending_crc = crc;
    return 0;
}

void journal_after_write(uint16_t drive)
{
    if (drive >= DRIVE_COUNT || !journals[drive].pending) return;
    DriveJournal& j = journals[drive];
    j.pending = false;
    append_finished(j, j.pending_offset, j.pending_crc);
}

void journal_forget(uint16_t drive)
{
    if (drive >= DRIVE_COUNT) return;
    if (journals[drive].fd >= 0) close(journals[drive].fd);
    journals[drive] = DriveJournal{};
}

void journal_reset()
{
    // A journal never used is as journal_forget leaves it already.
    for (uint16_t drive = 0; drive < DRIVE_COUNT; ++drive) {
        const DriveJournal& j = journals[drive];
        if (j.fd >= 0 || !j.path.empty() || !j.memory.empty() || j.group != 0 || j.group_open || j.pending)
            journal_forget(drive);
    }
    chosen_file.clear();
    journal_end_operation();
}

// ---- reading back ----

JournalContents journal_read(uint16_t drive)
{
    JournalContents out;
    const Drive* d = drive_record(drive);
    JournalIdentity id;
    if (!d || !journal_identity(*d, id)) return out;
    std::vector<uint8_t> bytes;
    if (d->kind == DriveKind::image_memory) {
        bytes = journals[drive].memory;
    } else {
        std::string dir, name;
        if (!journal_place(*d, id, dir, name, out.problem)) {
            out.state = JournalState::unreadable;
            return out;
        }
        int fd = open_journal(dir, name, false, out.path, out.problem);
        if (fd < 0) {
            out.state = out.problem.empty() ? JournalState::none : JournalState::unreadable;
            return out;
        }
        bool ok = read_whole(fd, bytes);
        close(fd);
        if (!ok) {
            out.problem = out.path + ": " + std::strerror(errno);
            out.state = JournalState::unreadable;
            return out;
        }
    }
    out.state = JournalState::read;
    parse_journal(bytes, out);
    uint64_t offset = d->offset;
    for (JournalRecord& r : out.records) {
        r.this_image = r.device == id.device && r.inode == id.inode && r.image_size == id.size;
        r.this_drive = r.this_image && r.partition_offset == offset;
    }
    return out;
}

std::vector<const JournalRecord*> journal_last_operation(const JournalContents& journal)
{
    std::vector<const JournalRecord*> newest_first;
    const JournalRecord* last = nullptr;
    for (const JournalRecord& r : journal.records)
        if (r.this_drive) last = &r;
    if (!last) return newest_first;
    for (auto r = journal.records.rbegin(); r != journal.records.rend(); ++r)
        if (r->this_drive && r->group == last->group) newest_first.push_back(&*r);
    return newest_first;
}

uint16_t journal_compare(uint16_t drive, const std::vector<const JournalRecord*>& newest_first, bool skip_newest,
                         SectorCheck& check)
{
    // The sectors as they would stand once the newer records were restored.
    std::map<uint32_t, std::vector<uint8_t>> restored;
    std::vector<uint8_t> now(SECTOR_BYTES);
    for (const JournalRecord* r : newest_first) {
        for (uint32_t i = 0; i < r->count && !(skip_newest && r == newest_first.front()); ++i) {
            uint32_t sector = r->first + i;
            const uint8_t* old = r->old_contents.data() + static_cast<size_t>(i) * SECTOR_BYTES;
            auto found = restored.find(sector);
            if (found != restored.end()) {
                now = found->second;
            } else if (uint16_t err = abs_read(drive, 1, sector, now.data())) {
                check.unreadable_sector = sector;
                return err;
            }
            bool written = crc32(now.data(), SECTOR_BYTES) == r->new_crc[i];
            bool before = std::memcmp(now.data(), old, SECTOR_BYTES) == 0;
            ++check.sectors;
            if (written) ++check.as_written;
            if (before) ++check.as_before;
            if (!written && !before) check.changed.push_back(sector);
        }
        for (uint32_t i = 0; i < r->count; ++i) {
            const uint8_t* old = r->old_contents.data() + static_cast<size_t>(i) * SECTOR_BYTES;
            restored[r->first + i].assign(old, old + SECTOR_BYTES);
        }
    }
    return 0;
}

uint16_t journal_restore(uint16_t drive, const std::vector<const JournalRecord*>& newest_first,
                         uint32_t* failed_sector)
{
    for (const JournalRecord* r : newest_first) {
        uint16_t err = abs_write(drive, r->count, r->first, r->old_contents.data());
        if (err) {
            *failed_sector = r->first;
            return err;
        }
        drive_undo_written(drive, r->count, r->first, r->old_contents.data());
    }
    return 0;
}

uint16_t journal_mark_kept(uint16_t drive, const JournalRecord& record)
{
    const Drive* d = drive_record(drive);
    JournalIdentity id;
    if (!d || !journal_identity(*d, id) || !journal_ready(drive, *d, id)) return ERR_NO_UNDO_RECORD;
    return append_finished(journals[drive], record.offset, record.record_crc);
}

// ---- texts ----

namespace {

// Appends piece to text with a separator, or "..." when it would pass width.
bool add_piece(std::string& text, const std::string& piece, size_t width)
{
    std::string next = text.empty() ? piece : text + ", " + piece;
    if (next.size() + 5 > width) {  // room kept for ", ..."
        text += text.empty() ? "..." : ", ...";
        return false;
    }
    text = next;
    return true;
}

std::string range_text(uint32_t first, uint32_t last)
{
    char piece[32];
    if (first == last)
        std::snprintf(piece, sizeof piece, "%lu", static_cast<unsigned long>(first));
    else
        std::snprintf(piece, sizeof piece, "%lu-%lu", static_cast<unsigned long>(first), static_cast<unsigned long>(last));
    return piece;
}

}  // namespace

std::string journal_sector_text(const std::vector<const JournalRecord*>& records, size_t width)
{
    bool several = records.size() > 1 || (records.size() == 1 && records[0]->count > 1);
    std::string text;
    size_t room = width > 8 ? width - 8 : 0;
    for (const JournalRecord* r : records)
        if (!add_piece(text, range_text(r->first, r->first + r->count - 1), room)) break;
    return (several ? "sectors " : "sector ") + text;
}

std::string journal_sector_list(const std::vector<uint32_t>& listed, size_t width)
{
    std::vector<uint32_t> sectors = listed;
    std::sort(sectors.begin(), sectors.end());
    sectors.erase(std::unique(sectors.begin(), sectors.end()), sectors.end());
    std::string text;
    size_t room = width > 8 ? width - 8 : 0;
    for (size_t i = 0; i < sectors.size();) {
        size_t j = i;
        while (j + 1 < sectors.size() && sectors[j + 1] == sectors[j] + 1) ++j;
        if (!add_piece(text, range_text(sectors[i], sectors[j]), room)) break;
        i = j + 1;
    }
    return (sectors.size() > 1 ? "sectors " : "sector ") + text;
}

std::string journal_time_text(int64_t time)
{
    time_t t = static_cast<time_t>(time);
    struct tm local;
    char text[32];
    if (!localtime_r(&t, &local) || !std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local)) return "?";
    return text;
}
