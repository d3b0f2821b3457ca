// Test support: other holders of host files than the program under test, kept for the life of
// the object: a child process holding an advisory lock on a file, a loop device over a file.
#pragma once

#include <sys/types.h>

#include <string>

enum class LockKind { flock_lock, fcntl_lock };

// A child process that opens path and locks it (flock, or a POSIX record lock on the whole
// file) until the object ends. held is false when the lock could not be taken.
struct LockHolder {
    pid_t pid = -1;
    bool held = false;
    LockHolder(const std::string& path, LockKind kind);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
};

// A loop device attached to file (losetup, which needs root); device is "" when none could be
// attached. Detached when the object ends.
struct LoopDevice {
    std::string device;
    explicit LoopDevice(const std::string& file);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
};
