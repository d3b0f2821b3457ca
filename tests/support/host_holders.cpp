// Test support: lock holders in child processes, and loop devices.
#include "support/host_holders.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// Ties locks and loop devices held outside the test process to the life of an object. The
// LockHolder constructor forks a child that tries the lock and reports one byte over a pipe, so
// held is settled when the constructor returns; the destructor kills the child. LoopDevice
// attaches through losetup and keeps the printed name for the detach.
LockHolder::LockHolder(const std::string& path, LockKind kind)
{
    int ready[2];
    if (pipe(ready) != 0) return;
    pid = fork();
    if (pid == 0) {
        close(ready[0]);
        int fd = open(path.c_str(), O_RDWR);
        bool locked = false;
        if (fd >= 0 && kind == LockKind::flock_lock) locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0 && kind == LockKind::fcntl_lock) {
            // Start and length left at zero cover the whole file, however long it grows.
            struct flock record = {};
            record.l_type = F_WRLCK;
            record.l_whence = SEEK_SET;
            locked = fcntl(fd, F_SETLK, &record) == 0;
        }
        char answer = locked ? '1' : '0';
        if (write(ready[1], &answer, 1) != 1) _exit(1);
        for (;;) pause();  // until killed
    }
    // With the parent's write end closed, a child that dies early gives end of file here instead
    // of a read that blocks.
    close(ready[1]);
    char answer = '0';
    if (pid > 0 && read(ready[0], &answer, 1) == 1) held = answer == '1';
    close(ready[0]);
}

LockHolder::~LockHolder()
{
    if (pid <= 0) return;
    // The lock ends with the process, and waitpid returns only after that, so the file is free
    // again when the destructor returns.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

LoopDevice::LoopDevice(const std::string& file)
{
    std::string command = "losetup -f --show '" + file + "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return;
    char line[256] = "";
    if (std::fgets(line, sizeof line, p)) device = line;
    if (pclose(p) != 0) device.clear();
    while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) device.pop_back();
}

LoopDevice::~LoopDevice()
{
    if (device.empty()) return;
    std::string command = "losetup -d '" + device + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not detach %s\n", device.c_str());
}
