// The DOS services beyond the disks: file creation, the printer destination, heap blocks
// with DOS's 65,535-byte limit, and the end of the program, which every way out reaches.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "platform/terminal.h"

namespace {

std::string printer_destination = "korvald.prn";
FILE* printer_stream;
bool printer_is_pipe;
bool printer_failed;  // the destination would not open: the rest of this print job is dropped
// Files made by file_create and not yet closed: program_exit closes them, so that a run
// ended in the middle of a recovery keeps what was written.
constexpr int OPEN_FILE_LIMIT = 8;
FILE* open_files[OPEN_FILE_LIMIT];
std::string dump_path;
bool mono_asked;
std::jmp_buf* exit_target;
int exit_status;
std::string fatal_line;  // said on standard error once the terminal is given back

FILE* open_printer()
{
    if (printer_stream || printer_failed) return printer_stream;
    if (!printer_destination.empty() && printer_destination[0] == '|') {
        // The user's own command from the command line: running it is the point. A command
        // that ends early must not end the program through SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        printer_stream = popen(printer_destination.c_str() + 1, "w");
        printer_is_pipe = printer_stream != nullptr;
    } else {
        printer_stream = std::fopen(printer_destination.c_str(), "ab");
        printer_is_pipe = false;
    }
    printer_failed = printer_stream == nullptr;
    return printer_stream;
}

void close_printer()
{
    if (!printer_stream) return;
    if (printer_is_pipe)
        pclose(printer_stream);
    else
        std::fclose(printer_stream);
    printer_stream = nullptr;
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
    FILE* f = open_printer();
    if (!f) return;
    if (c == '\n') std::fputc('\r', f);
    std::fputc(c, f);
}

// True when a path inside a directory drive stays inside it: no ".." component.
bool stays_inside(const std::string& rest)
{
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos) end = rest.size();
        if (rest.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

// ---- files ----

FILE* file_create(const char* name)
{
    std::string path = name;
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.size() >= 2 && path[1] == ':') {
        char letter = path[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        if (letter < 'A' || letter > 'Z') return nullptr;
        const char* dir = drive_directory_path(static_cast<uint16_t>(letter - 'A'));
        if (!dir) return nullptr;
        std::string rest = path.substr(2);
        while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
        if (rest.empty() || !stays_inside(rest)) return nullptr;
        path = std::string(dir) + "/" + rest;
    }
    if (path.empty()) return nullptr;
    // Open without emptying first, so that a mounted image is recognised before any harm;
    // without blocking, so that a FIFO without a reader is refused instead of waited for.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || is_mounted_image(st) || ftruncate(fd, 0) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        return nullptr;
    }
    remember_file(f);
    return f;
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
void printer_flush()
{
    close_printer();
    printer_failed = false;
}

void printer_set_destination(const char* destination)
{
    printer_flush();
    printer_destination = destination;
}

void printer_reset() { printer_set_destination("korvald.prn"); }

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
    dump_path.clear();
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

void program_exit(int16_t status)
{
    printer_flush();
    for (FILE* f : open_files)
        if (f) file_close(f);
    terminal_close();
    if (!fatal_line.empty()) {
        std::fprintf(stderr, "%s\n", fatal_line.c_str());
        fatal_line.clear();
    }
    if (!dump_path.empty()) screen_dump(dump_path.c_str());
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
