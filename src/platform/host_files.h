// The one rule for the host files the program writes besides its images: the recovery file,
// the screen dump and the printer. A host file is written only when it is a regular file (the
// printer may also be a character device or a command, the dump a character device or a
// FIFO), is not a mounted image however it is reached, and is not held locked by another
// process; an existing file is never replaced without the user's yes. Every write and wait
// on the host here is bounded, so that a printer or reader that stops never freezes the
// program, and Ctrl-C still ends it meanwhile.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// How long a write may make no progress, and how long a printer command may take to end
// once its input is closed, before it counts as failed.
constexpr int HOST_WAIT_MS = 3000;

// ---- the recovery file ----
// Opens path for writing. With a directory descriptor, path lies beneath that directory and
// no component may be a link (nor ".."); with AT_FDCWD it is a path from the current
// directory whose last component may not be a link. A new file is created exclusively. An
// existing one is accepted only when existed is given and it is a regular file with one link:
// it is opened as it stands, nothing in it changed, and *existed is set. The descriptor holds
// an exclusive flock; -1 when refused.
int host_file_create(int dir_fd, const char* path, bool* existed);

// ---- the printer ----
// Opens path for appending: a regular file (created when missing) or a character device.
// Non-blocking; -1 when refused.
int host_file_append(const char* path);
// Starts "sh -c command" in a process group of its own, its standard input the returned
// descriptor (non-blocking), its standard output and error /dev/null. -1 when it cannot start.
int host_command_start(const char* command, pid_t* pid);
// Waits for the command to end (at most HOST_WAIT_MS when patient, else not at all), then
// ends its process group when it has not; 1 when it exited by itself with status 0.
int16_t host_command_finish(pid_t pid, bool patient, bool watch_keys);

// length bytes to fd; 1 when all of them went, 0 on an error or HOST_WAIT_MS without progress.
// With watch_keys, keys typed meanwhile are taken and dropped, so that Ctrl-C ends the program.
int16_t host_write_all(int fd, const void* bytes, size_t length, bool watch_keys);

// ---- the screen dump ----
// Checks the dump path before the screen starts, without blocking and without creating
// anything: null when the dump can be written at the end, else the usage error's words. A
// character device or FIFO is opened now (a FIFO without a reader is refused) and held.
const char* dump_path_problem(const char* path);
// Writes the dump: to the descriptor held for a device or FIFO (or the program's own standard
// output or error, when path is that file), else to a temporary file beside the regular file,
// renamed over it when complete. 1 on success.
int16_t dump_write(const char* path, const char* bytes, size_t length);
// Forgets (and closes) what dump_path_problem held.
void dump_reset();
