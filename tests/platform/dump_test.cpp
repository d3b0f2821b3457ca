// --dump FILE as the real program writes it: a regular file replaced whole by a rename, a
// character device or FIFO written directly, every other kind of path (and a mounted image,
// however named) a usage error before the screen starts, with nothing created; a write that
// fails ends the run with status 1.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/host_holders.h"
#include "support/machine.h"

namespace {

std::string in_quotes(const std::string& s) { return "'" + s + "'"; }

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

std::string text_of(const std::string& path)
{
    std::vector<uint8_t> bytes = read_file_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> names_in(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

struct Dump : ::testing::Test {
    TempDir dir;
    std::string keys = dir.file("keys");
    std::string image = dir.file("a.img");
    void SetUp() override
    {
        write_file_bytes(keys, {'A', '<', 'E', 'n', 't', 'e', 'r', '>'});  // the title, then the report
        ASSERT_EQ(image_save(image_format(FORMAT_360K), image.c_str()), 1);
    }
    // The program on the image with the key script and --dump path (and more options); a run
    // that would hang ends after 20 s with status 124.
    BinaryRun run(const std::string& path, const std::string& more = "")
    {
        return run_binary(more + " --keys " + in_quotes(keys) + " --dump " + in_quotes(path) + " " + in_quotes(image), 20);
    }
};

// Any of these ends the program with status 2 before the screen starts, the image untouched.
TEST_F(Dump, PathsThatAreNoDumpAreUsageErrors)
{
    ASSERT_EQ(symlink(image.c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(link(image.c_str(), dir.file("hard").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::string socket_path = dir.file("sock");
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    write_file_bytes(dir.file("held"), {'h'});
    LockHolder holder(dir.file("held"), LockKind::flock_lock);
    ASSERT_TRUE(holder.held);

    struct Case {
        std::string path;
        std::string more;
        const char* message;
    };
    std::vector<Case> cases = {
        {image, "-r", "korvald: the screen dump is a mounted image: "},
        {image, "", "korvald: the screen dump is a mounted image: "},
        {dir.file("link"), "-r", "korvald: the screen dump is a mounted image: "},
        {dir.file("hard"), "", "korvald: the screen dump is a mounted image: "},
        {dir.file("folder"), "", "korvald: the screen dump is a directory: "},
        {socket_path, "", "korvald: the screen dump is not a file, character device or FIFO: "},
        {dir.file("fifo"), "", "korvald: the screen dump FIFO has no reader: "},
        {dir.file("no/dir/dump"), "", "korvald: cannot write the screen dump: "},
        {dir.file("held"), "", "korvald: the screen dump is locked by another process: "},
    };
    // A block device: a loop device over a file of the test's own, where one can be attached.
    std::string device_file = dir.file("device.bin");
    write_file_bytes(device_file, std::vector<uint8_t>(4096, 0xB0));
    LoopDevice loop(device_file);
    if (!loop.device.empty())
        cases.push_back({loop.device, "", "korvald: the screen dump is not a file, character device or FIFO: "});

    std::vector<uint8_t> bytes = read_file_bytes(image);
    for (const Case& c : cases) {
        BinaryRun r = run(c.path, c.more);
        EXPECT_EQ(r.status, 2) << c.path << "\n" << r.err;
        EXPECT_EQ(first_line(r.err).rfind(c.message + c.path, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "") << c.path;
        EXPECT_EQ(read_file_bytes(image), bytes) << c.path;
    }
    EXPECT_EQ(read_file_bytes(device_file), std::vector<uint8_t>(4096, 0xB0));
    EXPECT_EQ(read_file_bytes(dir.file("held")), std::vector<uint8_t>{'h'});
    close(sock);
}

// A usage error that ends the program first creates no dump.
TEST_F(Dump, UsageErrorCreatesNothing)
{
    std::string dump = dir.file("new.txt");
    BinaryRun r = run_binary("--keys " + in_quotes(keys) + " --dump " + in_quotes(dump) + " " + in_quotes(dir.file("missing.img")));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(access(dump.c_str(), F_OK), 0);
    r = run_binary("--dump " + in_quotes(dump) + " --keys " + in_quotes(dir.file("no-keys")));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(access(dump.c_str(), F_OK), 0);
}

// A regular file is replaced whole by a new file renamed over it: another name of the old
// file keeps the old text, the permissions stay, and no temporary file is left behind.
TEST_F(Dump, RegularFileIsReplacedByRename)
{
    std::string dump = dir.file("screen.txt");
    write_file_bytes(dump, {'o', 'l', 'd', '\n'});
    ASSERT_EQ(chmod(dump.c_str(), 0640), 0);
    ASSERT_EQ(link(dump.c_str(), dir.file("old-name").c_str()), 0);
    ASSERT_EQ(symlink(dump.c_str(), dir.file("through-link").c_str()), 0);
    BinaryRun r = run(dir.file("through-link"));
    EXPECT_EQ(r.status, 3) << r.err;
    std::string text = text_of(dump);
    EXPECT_NE(text.find("Press any key to continue"), std::string::npos) << text;
    EXPECT_NE(text.find("\ncursor "), std::string::npos) << text;
    EXPECT_EQ(text_of(dir.file("old-name")), "old\n");
    struct stat st, link_st;
    ASSERT_EQ(stat(dump.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(lstat(dir.file("through-link").c_str(), &link_st), 0);
    EXPECT_TRUE(S_ISLNK(link_st.st_mode));  // the link stays a link to the new dump
    std::vector<std::string> names = names_in(dir.path);
    EXPECT_EQ(names.size(), 5u) << ::testing::PrintToString(names);  // keys, a.img, screen.txt, old-name, through-link
}

// A FIFO with a reader and a character device are written directly; the program's own
// standard output (a file here) gets the dump where it stands.
TEST_F(Dump, DevicesAndFifosAreWrittenDirectly)
{
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    BinaryRun r = run(fifo);
    EXPECT_EQ(r.status, 3) << r.err;
    char buffer[8192];
    ssize_t n = read(reader, buffer, sizeof buffer);
    close(reader);
    ASSERT_GT(n, 0);
    std::string got(buffer, static_cast<size_t>(n));
    EXPECT_NE(got.find("Press any key to continue"), std::string::npos) << got;
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));  // never renamed over

    r = run("/dev/null");
    EXPECT_EQ(r.status, 3) << r.err;
    r = run("/dev/stdout");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.out.find("Press any key to continue"), std::string::npos) << r.out;
}

// A dump that cannot be written is said, and the run ends with status 1.
TEST_F(Dump, WriteFailureEndsWithStatus1)
{
    BinaryRun r = run("/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(first_line(r.err), "korvald: cannot write the screen dump: /dev/full");
}

}  // namespace
