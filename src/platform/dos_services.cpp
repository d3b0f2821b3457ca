// The DOS services beyond the disks: file creation, the printer destination, heap blocks
// with DOS's 65,535-byte limit, and the end of the program, which every way out reaches.
// What may be written on the host, and how, is the host file rule's (host_files.h).
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drives/read_ahead.h"
#include "platform/console.h"
#include "platform/host_files.h"
#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "platform/terminal.h"

namespace {

std::string printer_destination = "korvald.prn";
// The print job: the destination is opened at the first byte, the bytes go to it in blocks,
// and the job ends at printer_flush. A failure drops the rest of the job and is reported there.
int printer_fd = -1;
pid_t printer_pid = -1;  // the |COMMAND's process while it runs
bool printer_failed;
std::string printer_pending;  // bytes printed and not handed over yet
constexpr size_t PRINTER_BLOCK = 4096;
// Files made by file_create and not yet closed: program_exit closes them, so that a run
// ended in the middle of a recovery keeps what was written.
constexpr int OPEN_FILE_LIMIT = 8;
FILE* open_files[OPEN_FILE_LIMIT];
std::string dump_path;
bool mono_asked;
std::jmp_buf* exit_target;
int exit_status;
std::string fatal_line;  // said on standard error once the terminal is given back

bool open_printer()
{
    if (printer_fd >= 0 || printer_failed) return printer_fd >= 0;
    if (!printer_destination.empty() && printer_destination[0] == '|') {
        // The user's own command from the command line: running it is the point. A command
        // that ends early must not end the program through SIGPIPE: the write fails instead.
        std::signal(SIGPIPE, SIG_IGN);
        printer_fd = host_command_start(printer_destination.c_str() + 1, &printer_pid);
    } else {
        printer_fd = host_file_append(printer_destination.c_str());
    }
    printer_failed = printer_fd < 0;
    return !printer_failed;
}

// The bytes printed so far go to the destination (waiting a bounded time, Ctrl-C working).
void hand_over_printed()
{
    if (printer_fd >= 0 && !printer_failed && !printer_pending.empty() &&
        !host_write_all(printer_fd, printer_pending.data(), printer_pending.size(), true))
        printer_failed = true;
    printer_pending.clear();
}

// Closes the destination; a command gets the end of its input and, unless patient is false or
// the job failed already, a few seconds to finish. False when the close or the command failed.
bool close_printer(bool patient)
{
    bool ok = true;
    if (printer_fd >= 0) {
        ok = close(printer_fd) == 0;
        printer_fd = -1;
    }
    if (printer_pid > 0) {
        ok = host_command_finish(printer_pid, patient && ok && !printer_failed, patient) && ok;
        printer_pid = -1;
    }
    return ok;
}

// The job left unfinished when the program ends (Ctrl-C while printing): its command is
// ended at once, its bytes dropped.
void abandon_printer()
{
    printer_pending.clear();
    close_printer(false);
    printer_failed = false;
}

void remember_file(FILE* f)
{
    for (FILE*& slot : open_files)
        if (!slot) {
            slot = f;
            return;
        }
}

void forget_file(FILE* f)
{
    for (FILE*& slot : open_files)
        if (slot == f) slot = nullptr;
}

void printer_emit(uint8_t c)
{
    if (!open_printer()) return;
    if (c == '\n') printer_pending.push_back('\r');
    printer_pending.push_back(static_cast<char>(c));
    if (printer_pending.size() >= PRINTER_BLOCK) hand_over_printed();
}

}  // namespace

// ---- files ----

FILE* file_create(const char* name, bool* existed)
{
    std::string path = name;
    for (char& c : path)
        if (c == '\\') c = '/';
    int dir_fd = AT_FDCWD;
    if (path.size() >= 2 && path[1] == ':') {
        char letter = path[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        if (letter < 'A' || letter > 'Z') return nullptr;
        dir_fd = drive_directory_fd(static_cast<uint16_t>(letter - 'A'));
        if (dir_fd < 0) return nullptr;
        path.erase(0, 2);
        while (!path.empty() && path[0] == '/') path.erase(0, 1);
    }
    if (path.empty()) return nullptr;
    int fd = host_file_create(dir_fd, path.c_str(), existed);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        return nullptr;
    }
    remember_file(f);
    return f;
}

int16_t file_empty(FILE* file)
{
    if (!file || std::fflush(file) != 0 || ftruncate(fileno(file), 0) != 0) return 0;
    std::rewind(file);
    return 1;
}

uint16_t file_write(const void* buffer, uint16_t size, uint16_t count, FILE* file)
{
    if (!file || size == 0) return 0;
    return static_cast<uint16_t>(std::fwrite(buffer, size, count, file));
}

void file_close(FILE* file)
{
    if (!file) return;
    forget_file(file);
    std::fflush(file);
    fsync(fileno(file));
    std::fclose(file);
}

// ---- printer ----

void printer_print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    format_dos(printer_emit, format, args);
    va_end(args);
}

// The end of a print job: the destination is closed, so that a command (|lpr) gets the
// whole job and its end now, and a file gets its bytes; the next print opens it again.
int16_t printer_flush()
{
    hand_over_printed();
    bool ok = close_printer(true) && !printer_failed;
    printer_failed = false;
    return ok ? 1 : 0;
}

void printer_set_destination(const char* destination)
{
    printer_flush();
    printer_destination = destination;
}

void printer_reset()
{
    abandon_printer();
    printer_destination = "korvald.prn";
}

// ---- heap ----

void* mem_alloc(uint32_t size)
{
    if (size == 0 || size > 65535) return nullptr;
    return std::malloc(size);
}

void* mem_alloc_zeroed(uint32_t count, uint32_t size)
{
    uint64_t total = static_cast<uint64_t>(count) * size;
    if (total == 0 || total > 65535) return nullptr;
    return std::calloc(count, size);
}

void* mem_alloc_fat(uint32_t sectors)
{
    if (sectors == 0 || sectors > FAT_BUFFER_SECTORS) return nullptr;
    return std::calloc(sectors, 512);
}

void* mem_alloc_fat32(uint32_t sectors)
{
    if (sectors == 0 || sectors > FAT32_BUFFER_SECTORS) return nullptr;
    return std::calloc(sectors, 512);
}

void mem_free(void* block) { std::free(block); }

// ---- display choices and the dump ----

bool mono_requested() { return mono_asked; }
void set_mono_requested(bool mono) { mono_asked = mono; }
void set_dump_path(const char* path) { dump_path = path ? path : ""; }

// ---- the run and its end ----

void platform_reset()
{
    terminal_close();
    keys_reset();
    drives_reset();
    printer_reset();
    screen_reset();
    progress_reset();
    dump_path.clear();
    dump_reset();
    mono_asked = false;
}

int platform_run(void (*body)())
{
    std::jmp_buf target;
    std::jmp_buf* outer = exit_target;
    exit_target = &target;
    if (setjmp(target) == 0) {
        body();
        exit_target = outer;
        return -1;
    }
    exit_target = outer;
    return exit_status;
}

void platform_end(int status)
{
    terminal_close();
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    std::exit(status);
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    std::exit(status);
#endif
#endif
    _exit(status);
}

void program_exit(int16_t status)
{
    read_ahead_end();  // a search's readers stop before anything is closed
    abandon_printer();
    for (FILE* f : open_files)
        if (f) file_close(f);
    terminal_close();
    if (!fatal_line.empty()) {
        std::fprintf(stderr, "%s\n", fatal_line.c_str());
        fatal_line.clear();
    }
    if (!dump_path.empty() && !screen_dump(dump_path.c_str())) {
        std::fprintf(stderr, "korvald: cannot write the screen dump: %s\n", dump_path.c_str());
        status = 1;
    }
    std::fflush(stdout);
    exit_status = status;
    if (exit_target) std::longjmp(*exit_target, 1);
    std::exit(status);
}

void program_fatal(uint16_t drive, const char* message)
{
    const char* path = drive_path(drive);
    fatal_line = std::string("korvald: ") + (path ? path : "") + (path ? ": " : "") + message;
    program_exit(1);
}
