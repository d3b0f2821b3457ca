// The host file rule and its bounded writes: the recovery file, the printer (file, device or
// command) and the screen dump are opened, checked and written here.
#include "platform/host_files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "drives/drives.h"
#include "platform/console.h"

namespace {

int64_t now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Keys typed while the program waits on the host are dropped; reading them lets Ctrl-C
// (and a signal that asks the program to end) end it as at any prompt.
void drop_typed_keys()
{
    while (key_waiting()) read_key();
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Takes an exclusive flock on the file open as fd, and looks for a POSIX record lock that
// another open file holds on any part of it. False when another process (another copy of
// this program among them) holds either kind: the file is theirs.
bool take_lock(int fd)
{
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    struct flock record = {};
    record.l_type = F_WRLCK;
    record.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_GETLK, &record) == 0 && record.l_type == F_UNLCK;
}

// The directory beneath dir_fd that path names, opened without following a link in any
// component; "." and empty components are skipped, ".." is refused. -1 when refused.
int open_beneath(int dir_fd, const std::string& path)
{
    int at = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    size_t start = 0;
    while (at >= 0 && start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        int next = -1;
        struct stat st;
        if (part != "..") next = openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next >= 0 && (fstat(next, &st) != 0 || !S_ISDIR(st.st_mode))) {
            close(next);
            next = -1;
        }
        close(at);
        at = next;
    }
    return at;
}

// The last component name in parent: created exclusively, or (existed given) the regular
// file with one link that stands there, unchanged; never through a link.
int open_last(int parent, const std::string& name, bool* existed)
{
    const int flags = O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    struct stat before;
    if (fstatat(parent, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return -1;
        // Exclusive: a file that appeared since the look is refused, not emptied.
        int fd = openat(parent, name.c_str(), flags | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return -1;
        if (!take_lock(fd)) {
            close(fd);
            return -1;
        }
        if (existed) *existed = false;
        return fd;
    }
    // The type is known before anything is opened: a FIFO's reader or a device never sees us.
    if (!existed || !S_ISREG(before.st_mode) || before.st_nlink != 1) return -1;
    int fd = openat(parent, name.c_str(), flags | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !same_file(st, before) || st.st_nlink != 1 ||
        is_mounted_image(st) || !take_lock(fd) || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return -1;
    }
    *existed = true;
    return fd;
}

// ---- the dump's target ----

enum class DumpWay { none, rename, descriptor };

struct DumpTarget {
    DumpWay way = DumpWay::none;
    int fd = -1;          // descriptor: where the bytes go
    bool own_fd = false;  // opened for the dump (closed after it), not standard output or error
    std::string target;   // rename: the file the finished dump replaces (links resolved)
    mode_t mode = 0;      // rename: the permissions the file keeps, or a new file's
};

DumpTarget prepared_dump;
std::string prepared_path;

const char DUMP_CANNOT[] = "cannot write the screen dump";

bool directory_writable(const std::string& file)
{
    size_t slash = file.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK | X_OK) == 0;
}

mode_t new_file_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Where and how the dump of path goes; null, or the reason it cannot. Only a character
// device or FIFO is opened (without blocking); nothing is created.
const char* examine_dump_path(const char* path, DumpTarget& t)
{
    t = DumpTarget{};
    struct stat st;
    if (stat(path, &st) != 0) {
        struct stat link;
        if (errno != ENOENT || lstat(path, &link) == 0) return DUMP_CANNOT;  // a link to nothing
        t.way = DumpWay::rename;
        t.target = path;
        t.mode = new_file_mode();
        return directory_writable(t.target) ? nullptr : DUMP_CANNOT;
    }
    if (S_ISDIR(st.st_mode)) return "the screen dump is a directory";
    if (is_mounted_image(st)) return "the screen dump is a mounted image";
    if (S_ISREG(st.st_mode)) {
        // The program's own standard output or error (/dev/stdout redirected to a file): the
        // dump follows the shell's redirection, appended where it stands.
        for (int own : {STDOUT_FILENO, STDERR_FILENO}) {
            struct stat out;
            if (fstat(own, &out) == 0 && same_file(out, st)) {
                t.way = DumpWay::descriptor;
                t.fd = own;
                return nullptr;
            }
        }
        int look = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        bool free_to_replace = look >= 0 && take_lock(look);
        if (look >= 0) close(look);
        if (!free_to_replace) return "the screen dump is locked by another process";
        char* real = realpath(path, nullptr);
        if (!real) return DUMP_CANNOT;
        t.way = DumpWay::rename;
        t.target = real;
        std::free(real);
        t.mode = st.st_mode & 07777;
        return directory_writable(t.target) ? nullptr : DUMP_CANNOT;
    }
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
        int fd = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return errno == ENXIO && S_ISFIFO(st.st_mode) ? "the screen dump FIFO has no reader" : DUMP_CANNOT;
        struct stat opened;
        if (fstat(fd, &opened) != 0 || !same_file(opened, st)) {
            close(fd);
            return DUMP_CANNOT;
        }
        t.way = DumpWay::descriptor;
        t.fd = fd;
        t.own_fd = true;
        return nullptr;
    }
    return "the screen dump is not a file, character device or FIFO";
}

void forget_dump_target(DumpTarget& t)
{
    if (t.own_fd && t.fd >= 0) close(t.fd);
    t = DumpTarget{};
}

// The finished dump in a temporary file beside the target, renamed over it: whoever reads
// the target sees the old screen or the new one whole, never a part.
int16_t replace_by_rename(const DumpTarget& t, const char* bytes, size_t length)
{
    size_t slash = t.target.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : t.target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? t.target : t.target.substr(slash + 1);
    std::string temp = dir + "." + base + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return 0;
    bool ok = host_write_all(fd, bytes, length, false) && fchmod(fd, t.mode) == 0 && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), t.target.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok ? 1 : 0;
}

}  // namespace

// ---- the recovery file ----

int host_file_create(int dir_fd, const char* path, bool* existed)
{
    std::string whole = path;
    size_t slash = whole.find_last_of('/');
    std::string name = slash == std::string::npos ? whole : whole.substr(slash + 1);
    std::string parent_path = slash == std::string::npos ? "" : whole.substr(0, slash);
    if (name.empty() || name == "." || name == "..") return -1;
    int parent;
    if (dir_fd == AT_FDCWD) {
        const char* from = slash == std::string::npos ? "." : slash == 0 ? "/" : parent_path.c_str();
        parent = open(from, O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else {
        parent = open_beneath(dir_fd, parent_path);
    }
    if (parent < 0) return -1;
    int fd = open_last(parent, name, existed);
    close(parent);
    return fd;
}

// ---- the printer ----

int host_file_append(const char* path)
{
    const int flags = O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    struct stat before;
    bool exists = stat(path, &before) == 0;
    if (!exists && errno != ENOENT) return -1;
    if (exists && !S_ISREG(before.st_mode) && !S_ISCHR(before.st_mode)) return -1;
    int fd = open(path, exists ? flags : flags | O_CREAT, 0666);
    if (fd < 0) return -1;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && (!exists || same_file(st, before));
    if (ok && S_ISREG(st.st_mode))
        ok = !is_mounted_image(st) && take_lock(fd);
    else if (ok)
        ok = S_ISCHR(st.st_mode);
    if (!ok) {
        close(fd);
        return -1;
    }
    return fd;
}

int host_command_start(const char* command, pid_t* pid)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    // What the command says never reaches the screen it would paint over.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that it and what it starts can be ended together; the signals
    // this program ignores (SIGPIPE among them) have their default action in the command.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    char sh[] = "sh", dash_c[] = "-c";
    std::string text = command;
    char* argv[] = {sh, dash_c, text.data(), nullptr};
    int failed = posix_spawn(pid, "/bin/sh", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[0]);
    if (failed || fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0) {
        close(ends[1]);
        if (!failed) host_command_finish(*pid, false, false);
        return -1;
    }
    return ends[1];
}

int16_t host_command_finish(pid_t pid, bool patient, bool watch_keys)
{
    int status = 0;
    int64_t deadline = now_ms() + (patient ? HOST_WAIT_MS : 0);
    for (;;) {
        pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
        if (ended < 0 && errno != EINTR) return 0;
        if (now_ms() >= deadline) break;
        poll(nullptr, 0, 10);
        if (watch_keys) drop_typed_keys();
    }
    // Not ended in time: asked to end, then made to.
    kill(-pid, SIGTERM);
    for (int waited = 0; waited < 500; waited += 10) {
        if (waitpid(pid, &status, WNOHANG) == pid) return 0;
        poll(nullptr, 0, 10);
    }
    kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}

int16_t host_write_all(int fd, const void* bytes, size_t length, bool watch_keys)
{
    const char* p = static_cast<const char*>(bytes);
    int64_t last_progress = now_ms();
    while (length > 0) {
        ssize_t n = write(fd, p, length);
        if (n > 0) {
            p += n;
            length -= static_cast<size_t>(n);
            last_progress = now_ms();
            continue;
        }
        if (n < 0 && errno != EINTR && errno != EAGAIN) return 0;  // EPIPE, ENOSPC, EIO ...
        if (n == 0 || now_ms() - last_progress >= HOST_WAIT_MS) return 0;
        if (n < 0 && errno == EAGAIN) {
            pollfd ready = {fd, POLLOUT, 0};
            poll(&ready, 1, 20);
        }
        if (watch_keys) drop_typed_keys();
    }
    return 1;
}

// ---- the screen dump ----

const char* dump_path_problem(const char* path)
{
    dump_reset();
    DumpTarget t;
    if (const char* problem = examine_dump_path(path, t)) return problem;
    // Only a descriptor is kept from now on; a file is looked at afresh when it is written.
    if (t.way == DumpWay::descriptor) {
        prepared_dump = t;
        prepared_path = path;
    }
    return nullptr;
}

int16_t dump_write(const char* path, const char* bytes, size_t length)
{
    DumpTarget t;
    if (prepared_dump.way != DumpWay::none && prepared_path == path) {
        t = prepared_dump;
        prepared_dump = DumpTarget{};
        prepared_path.clear();
    } else if (examine_dump_path(path, t)) {
        return 0;
    }
    int16_t ok;
    if (t.way == DumpWay::descriptor) {
        std::fflush(nullptr);  // the program's own output first, when the dump follows it
        ok = host_write_all(t.fd, bytes, length, false);
        if (t.own_fd && close(t.fd) != 0) ok = 0;
        t.own_fd = false;
    } else {
        ok = replace_by_rename(t, bytes, length);
    }
    forget_dump_target(t);
    return ok;
}

void dump_reset()
{
    forget_dump_target(prepared_dump);
    prepared_path.clear();
}
