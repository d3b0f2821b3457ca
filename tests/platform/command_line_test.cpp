// The command line: one table of argument vectors run through the program (status and the
// first line of standard error: a usage error is one line and "Try 'korvald --help'"),
// --help and --version, images and X=PATH mounted as drive letters, the demonstration
// diskette, the current directory's letter, the colour choice, key scripts (and their
// limit), the dump and status 3.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "images/demo_image.h"
#include "platform/console.h"
#include "platform/services.h"
#include "shell/shell.h"
#include "support/machine.h"

namespace {

std::string shell_quoted(const std::string& s) { return "'" + s + "'"; }

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

// The program's start in this process with args; the drives and choices stay for the test to see.
int start(std::vector<std::string> args)
{
    args.insert(args.begin(), "korvald");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return korvald_start(static_cast<int>(args.size()), argv.data());
}

std::string describe(uint16_t drive)
{
    char text[512];
    drive_describe(drive, text, sizeof text);
    return text;
}

struct CommandLine : ::testing::Test {
    TempDir dir;
    std::string img1 = dir.file("one.img");
    std::string img2 = dir.file("two.img");
    std::string img3 = dir.file("three.img");
    std::string keys = dir.file("keys.txt");
    void SetUp() override
    {
        machine_fresh();
        for (const std::string& p : {img1, img2, img3}) write_file_bytes(p, image_format(FORMAT_360K).bytes);
        write_file_bytes(keys, {});
        unsetenv("NO_COLOR");
    }
};

}  // namespace

// Each argument vector through the real program: its status and the first line it writes on
// standard error ("" for none). A usage error (status 2) writes that line and the pointer to
// --help, nothing more, and nothing on standard output.
TEST_F(CommandLine, ArgumentVectorsGiveTheirStatusAndFirstLine)
{
    const std::string out = dir.file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    const std::string big = dir.file("big.keys");
    write_file_bytes(big, std::vector<uint8_t>(KEY_SCRIPT_LIMIT + 1, 'x'));
    const std::string most = dir.file("most.keys");
    write_file_bytes(most, std::vector<uint8_t>(KEY_SCRIPT_LIMIT, '\n'));
    const std::string missing = dir.file("missing.img");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string first;
    };
    const Case cases[] = {
        // options as getopt_long reads them
        {{"--bogus"}, 2, "korvald: unknown option: --bogus"},
        {{"--bogus=1", img1}, 2, "korvald: unknown option: --bogus"},
        {{"-x", img1}, 2, "korvald: unknown option: -x"},
        {{"-mrx", img1}, 2, "korvald: unknown option: -x"},
        {{"--mono=yes"}, 2, "korvald: option takes no value: --mono"},
        {{"--m"}, 2, "korvald: ambiguous option: --m"},
        {{"--keys"}, 2, "korvald: option needs a file: --keys"},
        {{"--dump"}, 2, "korvald: option needs a file: --dump"},
        {{"--make-demo"}, 2, "korvald: option needs a file: --make-demo"},
        {{"-p"}, 2, "korvald: option needs a destination: -p"},
        {{"-mp"}, 2, "korvald: option needs a destination: -p"},
        {{"--printer"}, 2, "korvald: option needs a destination: --printer"},
        {{"-mr", "--keys", keys, img1}, 3, ""},
        {{"--keys=" + keys, "-p" + dir.file("x.prn"), "--printer=" + dir.file("y.prn"), img1}, 3, ""},
        {{"--ke", keys, "--read", img1}, 3, ""},  // an unambiguous prefix names its option
        {{"--keys", keys, "--", "--bogus"}, 2, "korvald: cannot open --bogus: No such file or directory"},
        {{"--keys", keys, "--", "A=" + img1}, 2, "korvald: cannot open A=" + img1 + ": No such file or directory"},
        // paths, with the system's reason
        {{"--keys", keys, missing}, 2, "korvald: cannot open " + missing + ": No such file or directory"},
        {{"--keys", keys, img1 + "/x"}, 2, "korvald: cannot open " + img1 + "/x: Not a directory"},
        {{"--keys", keys, "/dev/null"}, 2, "korvald: cannot open /dev/null: not a disk image file or block device"},
        {{"--keys", keys, out}, 2, "korvald: a directory is not a disk image (mount it with X=PATH): " + out},
        {{"--keys", keys, "B=" + missing}, 2, "korvald: cannot open " + missing + ": No such file or directory"},
        {{"A=" + img1, "a:=" + img2}, 2, "korvald: drive letter given twice: a:=" + img2},
        {{"B=" + img1, img2, img3}, 2, "korvald: drive letter given twice: " + img3},
        {{"--dump", dir.file("no/dir/dump"), "--keys", keys},
         2, "korvald: cannot write the screen dump: " + dir.file("no/dir/dump")},
        // key scripts: any readable source up to the limit
        {{"--keys", dir.file("nokeys")}, 2, "korvald: cannot read key script " + dir.file("nokeys") + ": No such file or directory"},
        {{"--keys", out}, 2, "korvald: cannot read key script " + out + ": Is a directory"},
        {{"--keys", big}, 2, "korvald: key script too large"},
        {{"--keys", "/dev/zero"}, 2, "korvald: key script too large"},
        {{"--keys", most}, 3, ""},
        // without a key script the program needs a terminal; the tests give it none
        {{img1}, 1, "korvald: no terminal to run in (use --keys FILE to run without one)"},
    };
    for (const Case& c : cases) {
        std::string args;
        for (const std::string& a : c.args) args += shell_quoted(a) + " ";
        SCOPED_TRACE(args);
        BinaryRun run = run_binary(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(first_line(run.err), c.first) << run.err;
        if (c.status == 2) {
            EXPECT_EQ(run.err, c.first + "\nTry 'korvald --help'\n");
            EXPECT_EQ(run.out, "");
        }
    }
}

// A key script may come from a pipe (as "<(...)" or "/dev/stdin" give it): read to its end,
// and refused once more than the limit has come.
TEST_F(CommandLine, KeyScriptFromAPipe)
{
    struct Case {
        size_t length;
        int status;
    } cases[] = {{5, -1}, {KEY_SCRIPT_LIMIT, -1}, {KEY_SCRIPT_LIMIT + 1, 2}};
    signal(SIGPIPE, SIG_IGN);
    for (const Case& c : cases) {
        machine_fresh();
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::thread writer([&] {
            std::vector<char> bytes(c.length, 'k');
            for (size_t at = 0; at < bytes.size();) {
                ssize_t n = write(fds[1], bytes.data() + at, bytes.size() - at);
                if (n <= 0) break;  // the reader stopped at the limit
                at += static_cast<size_t>(n);
            }
            close(fds[1]);
        });
        testing::internal::CaptureStderr();
        int status = start({"--keys", "/dev/fd/" + std::to_string(fds[0])});
        std::string err = testing::internal::GetCapturedStderr();
        close(fds[0]);
        writer.join();
        EXPECT_EQ(status, c.status) << c.length;
        if (c.status < 0) {
            EXPECT_EQ(keys_remaining(), c.length);
        } else {
            EXPECT_EQ(err, "korvald: key script too large\nTry 'korvald --help'\n");
        }
    }
}

TEST_F(CommandLine, HelpAndVersion)
{
    for (const char* option : {"-h", "--help", "--he", "-mh"}) {
        BinaryRun run = run_binary(option);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.rfind("usage: korvald [OPTIONS] [IMAGE ...]\n", 0), 0u);
        EXPECT_NE(run.out.find("--make-demo FILE"), std::string::npos);
        EXPECT_NE(run.out.find("F1 at the drive prompt"), std::string::npos);
    }
    for (const char* option : {"-V", "--version"}) {
        BinaryRun run = run_binary(option);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, std::string("korvald ") + KORVALD_VERSION + "\n");
    }
}

TEST_F(CommandLine, NoImageGivesTheDemonstrationDisketteOnA)
{
    ASSERT_EQ(start({"--keys", keys}), -1);
    size_t size = 0;
    const uint8_t* bytes = drive_memory_bytes(0, &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), demo_disk_image().bytes);
    // Mounted in place from the program's own copy: a start copies none of it.
    size_t built_in_size = 0;
    EXPECT_EQ(bytes, demo_image_bytes(&built_in_size));
    EXPECT_EQ(built_in_size, size);
    EXPECT_FALSE(drive_read_only(0));
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_EQ(describe(2), std::string("C: ") + cwd);
    EXPECT_EQ(drive_of_current_directory(), 2);
    uint16_t now = 0;
    get_current_drive(&now);
    EXPECT_EQ(now, 3);
    EXPECT_EQ(describe(1), "");
}

// Which letter each argument gets, and where the current directory goes.
TEST_F(CommandLine, ImagesAndMappingsTakeTheirLetters)
{
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> drives;  // what A:, B:, ... hold ("" for nothing, "*" the current directory)
        uint16_t cwd_drive;
    };
    const std::string out = dir.file("out");
    const Case cases[] = {
        {{img1, img2}, {"A: " + img1, "B: " + img2}, 2},
        {{img1, img2, img3}, {"A: " + img1, "B: " + img2, "C: " + img3}, 3},
        {{"C=" + img2, img1}, {"A: " + img1, "", "C: " + img2}, 3},
        {{"e:=" + img2, img1}, {"A: " + img1, "", "*", "", "E: " + img2}, 2},
        {{"B:=" + out}, {"A: demonstration diskette", "B: " + out}, 2},
        {{"--", img1}, {"A: " + img1}, 2},
    };
    for (const Case& c : cases) {
        machine_fresh();
        std::vector<std::string> args = {"--keys", keys};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(start(args), -1) << c.args[0];
        for (size_t d = 0; d < c.drives.size(); ++d)
            if (c.drives[d] != "*") {
                EXPECT_EQ(describe(static_cast<uint16_t>(d)), c.drives[d]) << c.args[0];
            }
        EXPECT_EQ(drive_of_current_directory(), c.cwd_drive) << c.args[0];
        EXPECT_EQ(describe(c.cwd_drive).substr(0, 3), std::string(1, static_cast<char>('A' + c.cwd_drive)) + ": ");
    }
}

TEST_F(CommandLine, ReadOnlyOpensEveryImageReadOnly)
{
    ASSERT_EQ(start({"-r", img1, "--keys", keys}), -1);
    EXPECT_TRUE(drive_read_only(0));
    uint8_t sector[512] = {};
    EXPECT_EQ(abs_write(0, 1, 0, sector), ERR_WRITE_PROTECTED);
    EXPECT_EQ(read_file_bytes(img1), image_format(FORMAT_360K).bytes);

    machine_fresh();
    ASSERT_EQ(start({"--read-only", "--keys", keys}), -1);  // the demonstration diskette too
    EXPECT_EQ(abs_write(0, 1, 0, sector), ERR_WRITE_PROTECTED);
}

TEST_F(CommandLine, MonochromeByOptionOrNoColor)
{
    struct Case {
        const char* option;
        const char* no_color;
        bool mono;
    };
    const Case cases[] = {
        {nullptr, nullptr, false}, {"-m", nullptr, true}, {"--mono", nullptr, true},
        {nullptr, "1", true},      {nullptr, "", false},  // an empty value counts as unset
        {"-m", "", true},
    };
    for (const Case& c : cases) {
        machine_fresh();
        if (c.no_color)
            setenv("NO_COLOR", c.no_color, 1);
        else
            unsetenv("NO_COLOR");
        std::vector<std::string> args = {"--keys", keys};
        if (c.option) args.push_back(c.option);
        ASSERT_EQ(start(args), -1);
        EXPECT_EQ(mono_requested(), c.mono) << (c.option ? c.option : "") << " NO_COLOR=" << (c.no_color ? c.no_color : "unset");
    }
}

// A key script types its keys; when it runs out the run ends with status 3, and the dump
// shows the screen as it stood.
TEST_F(CommandLine, KeyScriptRunsOutWithStatus3AndTheDump)
{
    std::string dump = dir.file("screen.txt");
    write_file_bytes(keys, {'a', '\n', '<', 'E', 'n', 't', 'e', 'r', '>', '<', 'U', 'p', '>'});
    ASSERT_EQ(start({"--keys", keys, "--dump", dump}), -1);
    static std::vector<uint16_t> got;
    got.clear();
    int status = platform_run([] {
        cursor_move(2, 5);
        con_print("DRIVE A:   ");
        cell_write(24, 79, make_cell(0xC4, 0x07));
        cursor_move(7, 9);
        cursor_place();
        cursor_hide();
        for (;;) got.push_back(read_key());
    });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(got, (std::vector<uint16_t>{'a', 0x0D, 0, 0x48}));
    std::vector<uint8_t> bytes = read_file_bytes(dump);
    std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 26u) << text;
    EXPECT_EQ(lines[2], "     DRIVE A:");
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[24], std::string(79, ' ') + "\u2500");
    EXPECT_EQ(lines[25], "cursor 7 9 hidden");
}

// --printer: PRINT SECTOR (selection 6) appends the sector screen to the file, or hands it
// to the command, each line ended by CR LF, the page by a form feed.
TEST_F(CommandLine, PrinterOptionTakesPrintSector)
{
    std::string script = "A<Enter>x<Right><Right><Right><Right><Right><Right><Enter>";
    write_file_bytes(keys, std::vector<uint8_t>(script.begin(), script.end()));
    std::string prn = dir.file("out.prn");
    std::string piped = dir.file("piped.prn");
    write_file_bytes(prn, {'o', 'l', 'd', '\n'});
    struct Case {
        std::string destination;
        std::string file;
        std::string kept;
    };
    const Case cases[] = {{prn, prn, "old\n"}, {"|cat >'" + piped + "'", piped, ""}};
    for (const Case& c : cases) {
        BinaryRun run = run_binary("-p " + shell_quoted(c.destination) + " --keys " + shell_quoted(keys));
        EXPECT_EQ(run.status, 3) << run.err;
        std::vector<uint8_t> bytes = read_file_bytes(c.file);
        std::string text(bytes.begin(), bytes.end());
        ASSERT_EQ(text.rfind(c.kept, 0), 0u) << c.destination;
        text = text.substr(c.kept.size());
        ASSERT_EQ(text.size(), 19u * 82 + 1) << c.destination;
        EXPECT_EQ(text.substr(80, 2), "\r\n");
        EXPECT_EQ(text.back(), '\f');
        EXPECT_NE(text.find("Logical Sector 0 Drive A"), std::string::npos) << text;
    }
}
