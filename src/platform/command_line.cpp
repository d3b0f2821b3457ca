// The command line: options, the images and directories mounted as drive letters, the
// demonstration diskette when no image is given, and the key source (script or terminal).
// Usage errors are reported before the screen is touched.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drives/journal.h"
#include "images/image_build.h"
#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "platform/terminal.h"

namespace {

const char USAGE[] =
    "usage: korvald [OPTIONS] [IMAGE ...]\n"
    "\n"
    "  IMAGE              a disk image file (raw sector dump: .img, .ima, .dsk, .vfd) or a block\n"
    "                     device; the first is drive A:, the next B:, and so on\n"
    "  X=PATH, X:=PATH    mount PATH as drive X: (an image or device; or a directory, which holds\n"
    "                     recovered files)\n"
    "  -m, --mono         monochrome colour roles\n"
    "  -r, --read-only    open every image read-only: each write fails as write-protected\n"
    "  -p, --printer DEST where PRINT SECTOR goes: a file, appended to (default ./korvald.prn),\n"
    "                     or |COMMAND, which gets the printed bytes on its standard input\n"
    "  --keys FILE        take the keystrokes from FILE instead of the terminal (no terminal used)\n"
    "  --dump FILE        when the program ends, write the screen to FILE (see below)\n"
    "  --make-demo FILE   write the demonstration diskette to FILE and exit\n"
    "  --journal FILE     keep the undo journal of the images in FILE (default: one file per\n"
    "                     image in $XDG_STATE_HOME/korvald/ or ~/.local/state/korvald/)\n"
    "  --undo-list IMAGE  print the undo journal of IMAGE and exit\n"
    "  --undo N IMAGE     write back records N and later of IMAGE's journal, newest first\n"
    "  -h, --help         usage;  -V, --version  the version\n"
    "\n"
    "With no image, drive A: is the built-in demonstration diskette. The current directory is\n"
    "drive C: (or the first free letter after the images). --dump writes 25 lines of screen\n"
    "text and a last line \"cursor ROW COL shown|hidden\".\n";

int usage_error(const char* message, const char* detail)
{
    std::fprintf(stderr, "korvald: %s%s%s\n%s", message, detail ? ": " : "", detail ? detail : "", USAGE);
    return 2;
}

struct Mount {
    int letter;        // 0 = A:
    std::string path;
};

bool is_directory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "X=PATH" or "X:=PATH": the letter (0 = A:), or -1 when arg is not a mapping.
int mapping_letter(const char* arg, const char** path)
{
    char c = arg[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return -1;
    if (arg[1] == '=') {
        *path = arg + 2;
        return c - 'A';
    }
    if (arg[1] == ':' && arg[2] == '=') {
        *path = arg + 3;
        return c - 'A';
    }
    return -1;
}

// Why an image could not be mounted, in a few words.
const char* image_open_problem(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0) return "cannot open";
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return "not a disk image file or block device";
    return "cannot open";
}

bool read_whole_file(const char* path, std::string& out)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return true;
}

}  // namespace

int platform_start(int argc, char** argv)
{
    bool read_only = false;
    bool mono = std::getenv("NO_COLOR") != nullptr;
    const char* keys_file = nullptr;
    const char* dump_file = nullptr;
    const char* printer = nullptr;
    const char* demo_file = nullptr;
    const char* journal_file = nullptr;
    const char* undo_from = nullptr;
    bool undo_list = false;
    std::vector<std::string> images;
    std::vector<Mount> mapped;
    bool options_ended = false;  // after "--" every argument is an image

    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (options_ended) {
            images.push_back(a);
            continue;
        }
        auto value = [&](const char* option) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)option;
            return argv[++i];
        };
        const char* mapped_path = nullptr;
        if (!std::strcmp(a, "--")) {
            options_ended = true;
        } else if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (!std::strcmp(a, "-V") || !std::strcmp(a, "--version")) {
            std::printf("korvald %s\n", KORVALD_VERSION);
            return 0;
        } else if (!std::strcmp(a, "-m") || !std::strcmp(a, "--mono")) {
            mono = true;
        } else if (!std::strcmp(a, "-r") || !std::strcmp(a, "--read-only")) {
            read_only = true;
        } else if (!std::strcmp(a, "-p") || !std::strcmp(a, "--printer")) {
            if (!(printer = value(a))) return usage_error("option needs a destination", a);
        } else if (!std::strcmp(a, "--keys")) {
            if (!(keys_file = value(a))) return usage_error("option needs a file", a);
        } else if (!std::strcmp(a, "--dump")) {
            if (!(dump_file = value(a))) return usage_error("option needs a file", a);
        } else if (!std::strcmp(a, "--make-demo")) {
            if (!(demo_file = value(a))) return usage_error("option needs a file", a);
        } else if (!std::strcmp(a, "--journal")) {
            if (!(journal_file = value(a))) return usage_error("option needs a file", a);
        } else if (!std::strcmp(a, "--undo-list")) {
            undo_list = true;
        } else if (!std::strcmp(a, "--undo")) {
            if (!(undo_from = value(a))) return usage_error("option needs a record number", a);
        } else if (a[0] == '-' && a[1] != 0) {
            return usage_error("unknown option", a);
        } else if (int letter = mapping_letter(a, &mapped_path); letter >= 0) {
            for (const Mount& m : mapped)
                if (m.letter == letter) return usage_error("drive letter given twice", a);
            mapped.push_back({letter, mapped_path});
        } else {
            images.push_back(a);
        }
    }

    if (demo_file) {
        if (!image_save(demo_disk_image(), demo_file)) {
            std::fprintf(stderr, "korvald: cannot write %s\n", demo_file);
            return 1;
        }
        return 0;
    }

    // The dump is written at the very end: a destination that cannot be written is said now.
    if (dump_file) {
        FILE* f = std::fopen(dump_file, "a");
        if (!f) return usage_error("cannot write the screen dump", dump_file);
        std::fclose(f);
    }

    platform_reset();
    set_mono_requested(mono);
    if (printer) printer_set_destination(printer);
    if (dump_file) set_dump_path(dump_file);
    if (journal_file) journal_use_file(journal_file);
    if (undo_list || undo_from) {
        if ((undo_list && undo_from) || images.size() != 1 || !mapped.empty())
            return usage_error("--undo-list and --undo take one image", nullptr);
        const char* image = images[0].c_str();
        return undo_list ? journal_list_command(image) : journal_undo_command(undo_from, image, read_only);
    }

    // Images given in order take A:, B:, ...; mapped letters are placed as given.
    bool taken[26] = {};
    for (const Mount& m : mapped) taken[m.letter] = true;
    if (images.size() > 26) return usage_error("too many images", nullptr);
    for (size_t k = 0; k < images.size(); ++k) {
        if (taken[k]) return usage_error("drive letter given twice", images[k].c_str());
        mapped.push_back({static_cast<int>(k), images[k]});
        taken[k] = true;
    }
    int last_image = -1;
    for (size_t k = 0; k < mapped.size(); ++k) {
        const Mount& m = mapped[k];
        uint16_t d = static_cast<uint16_t>(m.letter);
        if (is_directory(m.path)) {
            // A directory holds recovered files; it is mounted only where a letter is named.
            if (k >= mapped.size() - images.size())
                return usage_error("a directory is not a disk image (mount it with X=PATH)", m.path.c_str());
            if (!drive_mount_directory(d, m.path.c_str())) return usage_error("cannot open", m.path.c_str());
        } else {
            if (!drive_mount_image(d, m.path.c_str(), read_only))
                return usage_error(image_open_problem(m.path.c_str()), m.path.c_str());
            if (m.letter > last_image) last_image = m.letter;
        }
    }
    if (last_image < 0 && !taken[0]) {
        DiskImage demo = demo_disk_image();
        drive_mount_memory(0, demo.bytes.data(), demo.bytes.size());
        if (read_only) drive_set_read_only(0);
        taken[0] = true;
        last_image = 0;
    }
    // The current directory: C:, or the first free letter after the images.
    int cwd_letter = 2;
    if (taken[2]) {
        cwd_letter = -1;
        for (int l = last_image + 1; l < 26; ++l)
            if (!taken[l]) {
                cwd_letter = l;
                break;
            }
    }
    if (cwd_letter >= 0) {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) drive_mount_directory(static_cast<uint16_t>(cwd_letter), cwd);
        drives_set_current_directory_drive(static_cast<uint16_t>(cwd_letter));
        uint16_t count;
        set_current_drive(static_cast<uint16_t>(cwd_letter + 1), &count);
    }

    if (keys_file) {
        std::string script;
        if (!read_whole_file(keys_file, script)) return usage_error("cannot read key script", keys_file);
        keys_use_script(script.data(), script.size());
        return -1;
    }
    terminal_install_signal_handlers();
    if (!terminal_open()) {
        std::fprintf(stderr, "korvald: no terminal to run in (use --keys FILE to run without one)\n");
        return 1;
    }
    return -1;
}
