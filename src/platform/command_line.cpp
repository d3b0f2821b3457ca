// The command line: options (getopt_long: bundled short options, --opt=value, "--"), the
// images and directories mounted as drive letters, the image handed in for A: when none is
// named, and the key source (script or terminal). Usage errors are reported in one line
// before the screen is touched and before anything is opened for writing.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drives/drive_spec.h"
#include "drives/journal.h"
#include "drives/rescue_map.h"
#include "platform/host_files.h"
#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "platform/terminal.h"

namespace {

const char USAGE[] =
    "usage: korvald [OPTIONS] [IMAGE ...]\n"
    "       korvald ls [-r] [-d] [--json] IMAGE [PATH]\n"
    "       korvald extract IMAGE PATH [OUT]\n"
    "       korvald report [--json] IMAGE ...\n"
    "       korvald recover-deleted [--guess] IMAGE OUTDIR\n"
    "       korvald export-raw IN OUT [--map MAP]\n"
    "\n"
    "  IMAGE              a disk image file (raw sector dump: .img, .ima, .dsk, .vfd) or a block\n"
    "                     device; the first is drive A:, the next B:, and so on; each FAT12,\n"
    "                     FAT16 or FAT32 partition of a partitioned disk takes a letter of its\n"
    "                     own. An archival diskette image (ImageDisk, TeleDisk, CopyQM ...)\n"
    "                     opens read-only\n"
    "  IMAGE@SECTOR       the volume that starts at that sector of IMAGE\n"
    "  IMAGE#N            partition N of IMAGE alone (numbered as fdisk -l numbers them)\n"
    "  IMAGE,map=MAPFILE  IMAGE with the map GNU ddrescue made of it (also after @SECTOR or #N):\n"
    "                     sectors the map gives as bad or never tried read as disk errors\n"
    "  X=PATH, X:=PATH    mount PATH as drive X: (an image or device, with @SECTOR, #N or ,map=;\n"
    "                     or a directory, which holds recovered files)\n"
    "  -m, --mono         monochrome colour roles\n"
    "  -r, --read-only    open every image read-only: each write fails as write-protected\n"
    "  -p, --printer DEST where PRINT SECTOR goes: a file, appended to (default ./korvald.prn),\n"
    "                     or |COMMAND, which gets the printed bytes on its standard input\n"
    "  --keys FILE        take the keystrokes from FILE instead of the terminal (no terminal used)\n"
    "  --dump FILE        when the program ends, write the screen to FILE (see below)\n"
    "  --map MAPFILE      the ddrescue map of the first image (as IMAGE,map=MAPFILE)\n"
    "  --make-demo FILE   write the demonstration diskette to FILE and exit\n"
    "  --list             print the drives the command line gives (letter, path, partition,\n"
    "                     first sector, sectors, FAT type, label, access) and exit\n"
    "  --journal FILE     keep the undo journal of the images in FILE (default: one file per\n"
    "                     image in $XDG_STATE_HOME/korvald/ or ~/.local/state/korvald/)\n"
    "  --undo-list IMAGE  print the undo journal of IMAGE and exit\n"
    "  --undo N IMAGE     write back records N and later of IMAGE's journal, newest first\n"
    "  --fixed-writes     allow the writes and repairs on fixed disks (media byte F8h, and\n"
    "                     every FAT32 volume)\n"
    "  -h, --help         usage;  -V, --version  the version\n"
    "\n"
    "With no image, drive A: is the built-in demonstration diskette. The current directory is\n"
    "drive C: (or the first free letter after the images). --dump writes 25 lines of screen\n"
    "text and a last line \"cursor ROW COL shown|hidden\". In the program, F1 at the drive prompt\n"
    "and at the main menu shows every key and selection; Esc leaves.\n"
    "\n"
    "The subcommands (only ever the first argument) need no terminal and open the image\n"
    "read-only: ls lists its files (-r recursive, -d deleted only), extract copies a file out\n"
    "by its chain, report prints the system area and the disk report's totals and faults,\n"
    "recover-deleted copies deleted files into OUTDIR. Status 0, 1 for a damaged image, 2 for\n"
    "a usage error.\n"
    "\n"
    "export-raw writes the raw sector dump of the archival image IN to the new file OUT, and\n"
    "with --map the GNU ddrescue map of its recorded errors to the new file MAP.\n";

enum LongOnly {
    OPT_KEYS = 256, OPT_DUMP, OPT_MAKE_DEMO, OPT_LIST, OPT_MAP, OPT_JOURNAL, OPT_UNDO_LIST, OPT_UNDO, OPT_FIXED_WRITES
};

const option LONG_OPTIONS[] = {
    {"mono", no_argument, nullptr, 'm'},
    {"read-only", no_argument, nullptr, 'r'},
    {"printer", required_argument, nullptr, 'p'},
    {"keys", required_argument, nullptr, OPT_KEYS},
    {"dump", required_argument, nullptr, OPT_DUMP},
    {"make-demo", required_argument, nullptr, OPT_MAKE_DEMO},
    {"list", no_argument, nullptr, OPT_LIST},
    {"map", required_argument, nullptr, OPT_MAP},
    {"journal", required_argument, nullptr, OPT_JOURNAL},
    {"undo-list", no_argument, nullptr, OPT_UNDO_LIST},
    {"undo", required_argument, nullptr, OPT_UNDO},
    {"fixed-writes", no_argument, nullptr, OPT_FIXED_WRITES},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// "-": every other argument comes back in its place, so that "--" ends the options exactly
// where it stands; ":": a missing value is told from an unknown option.
const char SHORT_OPTIONS[] = "-:mrp:hV";

// A usage error: what is wrong in one line, then where to read more. Status 2.
__attribute__((format(printf, 1, 2))) int usage_error(const char* format, ...)
{
    std::fputs("korvald: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputs("\nTry 'korvald --help'\n", stderr);
    return 2;
}

// An option as the user wrote it: "--name" without its value, or "-c".
std::string option_as_written(const char* element, int short_option)
{
    if (std::strncmp(element, "--", 2) == 0) return std::string(element, std::strcspn(element, "="));
    return std::string("-") + static_cast<char>(short_option);
}

// What is wrong with the long option element ("--name" or "--name=value") that getopt refused.
int long_option_error(const char* element)
{
    std::string written = option_as_written(element, 0);
    std::string name = written.substr(2);
    int prefixes = 0;
    for (const option* o = LONG_OPTIONS; o->name; ++o) {
        if (name == o->name && o->has_arg == no_argument && element[written.size()] == '=')
            return usage_error("option takes no value: %s", written.c_str());
        if (std::strncmp(o->name, name.c_str(), name.size()) == 0) ++prefixes;
    }
    if (prefixes > 1) return usage_error("ambiguous option: %s", written.c_str());
    return usage_error("unknown option: %s", written.c_str());
}

bool is_directory(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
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

// Why an image could not be mounted: the system's reason, or that it is no image at all.
std::string image_open_problem(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return "not a disk image file or block device";
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    close(fd);
    return "it could not be opened as an image";
}

// Reads the key script at path into out. 0 when read; -1 when it holds more than
// KEY_SCRIPT_LIMIT bytes (a device such as /dev/zero stops there); else the errno value.
int read_key_script(const char* path, std::string& out)
{
    int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st;
    int problem = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    static char chunk[65536];
    while (!problem) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) problem = errno;
        if (n <= 0) break;
        if (out.size() + static_cast<size_t>(n) > KEY_SCRIPT_LIMIT) problem = -1;
        else out.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return problem;
}

int no_terminal()
{
    std::fprintf(stderr, "korvald: no terminal to run in (use --keys FILE to run without one)\n");
    return 1;
}

// The terminal the program will run in, checked before anything is opened: 0 when it will
// do, else the status to end with (its one line printed).
int terminal_problem()
{
    switch (terminal_check()) {
    case TERMINAL_FIT: return 0;
    case TERMINAL_NONE: return no_terminal();
    default: {
        const char* term = std::getenv("TERM");
        std::string named = term && *term ? std::string("TERM=") + term : "TERM not set";
        std::fprintf(stderr,
                     "korvald: this terminal (%s) cannot show a full screen; use a terminal such as xterm, "
                     "or --keys for scripts\n",
                     named.c_str());
        return 2;
    }
    }
}

}  // namespace

int platform_read_command_line(int argc, char** argv, ParsedCommandLine* line)
{
    *line = ParsedCommandLine{};
    const char* no_color = std::getenv("NO_COLOR");
    line->mono = no_color && *no_color;  // an empty NO_COLOR counts as unset
    std::vector<const char*> images;
    bool taken[26] = {};
    const char* first_image = nullptr;  // the argument of the first image named, for --map

    opterr = 0;
    optind = 0;  // a fresh scan, also for a second command line in the same process
    for (;;) {
        int at = optind ? optind : 1;  // the element getopt is looking at
        const char* element = at < argc ? argv[at] : "";
        int opt = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr);
        if (opt == -1) break;
        switch (opt) {
        case 'h': std::fputs(USAGE, stdout); return 0;
        case 'V': std::printf("korvald %s\n", KORVALD_VERSION); return 0;
        case 'm': line->mono = true; break;
        case 'r': line->read_only = true; break;
        case 'p': line->printer = optarg; break;
        case OPT_KEYS: line->keys_file = optarg; break;
        case OPT_DUMP: line->dump_file = optarg; break;
        case OPT_MAKE_DEMO: line->make_demo = optarg; break;
        case OPT_LIST: line->list = true; break;
        case OPT_MAP: line->map_file = optarg; break;
        case OPT_JOURNAL: line->journal_file = optarg; break;
        case OPT_UNDO_LIST: line->undo_list = true; break;
        case OPT_UNDO: line->undo_from = optarg; break;
        case OPT_FIXED_WRITES: line->fixed_writes = true; break;
        case ':':
            return usage_error("option needs a %s: %s",
                               optopt == 'p' ? "destination" : optopt == OPT_UNDO ? "record number" : "file",
                               option_as_written(element, optopt).c_str());
        case '?':
            if (std::strncmp(element, "--", 2) == 0) return long_option_error(element);
            return usage_error("unknown option: -%c", optopt);
        case 1: {
            const char* path = nullptr;
            int letter = mapping_letter(optarg, &path);
            if (!first_image && !is_directory(letter < 0 ? optarg : path)) first_image = optarg;
            if (letter < 0) {
                images.push_back(optarg);
                break;
            }
            if (taken[letter]) return usage_error("drive letter given twice: %s", optarg);
            taken[letter] = true;
            line->mounts.push_back({static_cast<uint16_t>(letter), path, false, optarg == first_image});
            break;
        }
        }
    }
    for (int i = optind; i < argc; ++i) {  // after "--"
        if (!first_image && !is_directory(argv[i])) first_image = argv[i];
        images.push_back(argv[i]);
    }
    if (line->map_file && !first_image) return usage_error("--map names the map of an image, and no image is named");

    // Images given in order take A:, B:, ...; mapped letters are placed as given.
    if (images.size() > 26) return usage_error("too many images");
    for (size_t k = 0; k < images.size(); ++k) {
        if (taken[k]) return usage_error("drive letter given twice: %s", images[k]);
        taken[k] = true;
        line->mounts.push_back({static_cast<uint16_t>(k), images[k], true, images[k] == first_image});
    }
    if (line->undo_list || line->undo_from) {
        if ((line->undo_list && line->undo_from) || images.size() != 1 || line->mounts.size() != 1)
            return usage_error("--undo-list and --undo take one image");
        line->undo_image = images[0];
    }
    bool image_named = false;
    for (const ParsedCommandLine::Mount& m : line->mounts)
        if (!is_directory(m.path.c_str())) image_named = true;
    line->wants_default_image = !image_named && !taken[0];
    return -1;
}

// The name of the image m names, parsed into *spec, with its ddrescue map (,map= or, for the
// first image, --map map_option) read. 0, or the usage error's status.
static int read_image_name(const ParsedCommandLine::Mount& m, const char* map_option, DriveSpec* spec)
{
    std::string problem;
    if (!drive_spec_parse(m.path.c_str(), spec, &problem)) return usage_error("%s", problem.c_str());
    if (m.first_image && map_option) {
        if (!spec->map_path.empty()) return usage_error("two maps for one image: --map and %s", m.path.c_str());
        spec->map_path = map_option;
    }
    if (!spec->map_path.empty() && !rescue_map_read(spec->map_path.c_str(), &spec->map, &problem))
        return usage_error("%s", problem.c_str());
    return 0;
}

// Mounts the volumes an image's name gives from letter on (drive_mount_spec), printing its
// messages; *highest is the highest letter mounted, -1 for none. 0, or the usage error's status.
static int mount_image_volumes(const DriveSpec& spec, uint16_t letter, bool read_only, bool taken[26], int* highest)
{
    SpecMount mounted = drive_mount_spec(spec, letter, read_only, taken);
    if (mounted.unopened)
        return usage_error("cannot open %s: %s", spec.path.c_str(), image_open_problem(spec.path.c_str()).c_str());
    for (const std::string& message : mounted.messages) std::fprintf(stderr, "korvald: %s\n", message.c_str());
    for (uint16_t l : mounted.letters)
        if (l > *highest) *highest = l;
    return 0;
}

int platform_start(const ParsedCommandLine& line, const uint8_t* image_for_a, size_t image_size)
{
    // A terminal that cannot show the screen is said before anything is opened. --list
    // only reads and prints: it needs no terminal.
    if (!line.keys_file && !line.list)
        if (int status = terminal_problem()) return status;

    platform_reset();
    ignore_write_signals();
    set_mono_requested(line.mono);
    if (line.printer) printer_set_destination(line.printer);
    if (line.journal_file) journal_use_file(line.journal_file);

    // Every image's name and map are read before any image is opened: a malformed one is a
    // usage error that leaves every image as it was.
    std::vector<DriveSpec> specs(line.mounts.size());
    for (size_t i = 0; i < line.mounts.size(); ++i)
        if (!is_directory(line.mounts[i].path.c_str()))
            if (int status = read_image_name(line.mounts[i], line.map_file, &specs[i])) return status;

    bool taken[26] = {};
    for (const ParsedCommandLine::Mount& m : line.mounts)
        if (!m.positional) taken[m.letter] = true;  // a letter given explicitly stays its own
    int last_image = -1;
    int next_positional = 0;  // images in order take the letters after the volumes before them
    bool image_named = false;
    for (size_t i = 0; i < line.mounts.size(); ++i) {
        const ParsedCommandLine::Mount& m = line.mounts[i];
        const char* path = m.path.c_str();
        if (is_directory(path)) {
            // A directory holds recovered files; it is mounted only where a letter is named.
            if (m.positional) return usage_error("a directory is not a disk image (mount it with X=PATH): %s", path);
            if (!drive_mount_directory(m.letter, path)) return usage_error("cannot open %s: %s", path, std::strerror(errno));
        } else {
            image_named = true;
            int letter = m.positional ? next_positional : m.letter;
            while (letter < 26 && m.positional && taken[letter]) ++letter;
            if (letter >= 26) {
                std::fprintf(stderr, "korvald: %s: no drive letter left for it\n", path);
                continue;
            }
            int highest = -1;
            if (int status = mount_image_volumes(specs[i], static_cast<uint16_t>(letter), line.read_only, taken, &highest))
                return status;
            if (highest > last_image) last_image = highest;
            if (m.positional && highest >= 0) next_positional = highest + 1;
        }
    }
    // Images were named and none gave a volume: the messages have said why.
    if (image_named && last_image < 0) return 2;
    if (line.wants_default_image && image_size) {
        drive_mount_memory_reference(0, image_for_a, image_size);
        if (line.read_only) drive_set_read_only(0);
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

    if (line.list) {
        std::fputs(drive_list_text().c_str(), stdout);
        return 0;
    }

    // The dump is written at the very end: a destination that cannot be written (or is a
    // mounted image) is said now, before the screen starts.
    if (line.dump_file) {
        if (const char* problem = dump_path_problem(line.dump_file)) return usage_error("%s: %s", problem, line.dump_file);
        set_dump_path(line.dump_file);
    }

    // The key script is read once the drives are mounted: a copy that waits for its script
    // on a pipe already holds its images, as a copy waiting at the drive prompt does.
    if (line.keys_file) {
        std::string script;
        int problem = read_key_script(line.keys_file, script);
        if (problem == -1) return usage_error("key script too large");
        if (problem) return usage_error("cannot read key script %s: %s", line.keys_file, std::strerror(problem));
        keys_use_script(script.data(), script.size());
        return -1;
    }
    terminal_install_signal_handlers();
    if (!terminal_open()) return no_terminal();
    return -1;
}
