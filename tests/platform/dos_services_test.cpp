// File creation on drives and paths, the printer destination, the 65,535-byte heap limit
// and the program's end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/services.h"
#include "support/machine.h"

namespace {

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string file_text(const std::string& path)
{
    std::vector<uint8_t> bytes = read_file_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// D: is a directory drive over dir/out; A: an image file; the host's current directory is dir.
struct FileFixture : ::testing::Test {
    TempDir dir;
    std::string out = dir.file("out");
    std::string image = dir.file("disk.img");
    char saved_cwd[4096] = {};
    void SetUp() override
    {
        machine_fresh();
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((out + "/SUB").c_str(), 0755), 0);
        write_file_bytes(image, std::vector<uint8_t>(4096, 0x5A));
        ASSERT_TRUE(drive_mount_directory(3, out.c_str()));
        ASSERT_TRUE(drive_mount_image(0, image.c_str(), false));
        ASSERT_TRUE(getcwd(saved_cwd, sizeof saved_cwd));
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
    }
    void TearDown() override { EXPECT_EQ(chdir(saved_cwd), 0); }
};

}  // namespace

TEST_F(FileFixture, NamesAndWhereTheyLead)
{
    struct Case {
        const char* name;
        const char* lands;  // path under dir, or null when creation must fail
    };
    const Case cases[] = {
        {"D:RECOVER.BIN", "out/RECOVER.BIN"},
        {"d:\\SUB\\PART.BIN", "out/SUB/PART.BIN"},
        {"D:\\ROOTED.BIN", "out/ROOTED.BIN"},
        {"PLAIN.BIN", "PLAIN.BIN"},
        {"out\\SUB\\BACK.BIN", "out/SUB/BACK.BIN"},
        {"D:..\\ESCAPE.BIN", nullptr},
        {"D:SUB\\..\\..\\ESCAPE2.BIN", nullptr},
        {"D:SUB/../IN.BIN", nullptr},
        {"D:", nullptr},
        {"A:IMAGE.BIN", nullptr},   // an image drive holds no host files
        {"Q:NOWHERE.BIN", nullptr}, // nothing mounted
        {"1:ODD.BIN", nullptr},
        {"", nullptr},
        {"NO\\SUCH\\DIR.BIN", nullptr},
    };
    for (const Case& c : cases) {
        FILE* f = file_create(c.name);
        if (!c.lands) {
            EXPECT_EQ(f, nullptr) << c.name;
            if (f) file_close(f);
            continue;
        }
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(file_write(c.name, 1, 3, f), 3u);
        file_close(f);
        EXPECT_EQ(file_text(dir.file(c.lands)), std::string(c.name, 3)) << c.name;
    }
    EXPECT_FALSE(exists(dir.file("ESCAPE.BIN")));
    EXPECT_FALSE(exists(dir.file("ESCAPE2.BIN")));
}

TEST_F(FileFixture, MountedImageIsNeverEmptied)
{
    for (std::string name : {image, std::string("disk.img")}) {
        EXPECT_EQ(file_create(name.c_str()), nullptr) << name;
        EXPECT_EQ(read_file_bytes(image), std::vector<uint8_t>(4096, 0x5A));
    }
    // Through another name of the same file, too.
    ASSERT_EQ(link(image.c_str(), (out + "/ALIAS.IMG").c_str()), 0);
    EXPECT_EQ(file_create("D:ALIAS.IMG"), nullptr);
    EXPECT_EQ(read_file_bytes(image).size(), 4096u);
}

TEST_F(FileFixture, ExistingFileIsEmptiedOnlyWhenAskedAndFifoRefused)
{
    write_file_bytes(out + "/OLD.BIN", std::vector<uint8_t>(1000, 1));
    EXPECT_EQ(file_create("D:OLD.BIN"), nullptr);  // no one to ask: refused
    bool existed = false;
    FILE* f = file_create("D:OLD.BIN", &existed);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(existed);
    EXPECT_EQ(read_file_bytes(out + "/OLD.BIN"), std::vector<uint8_t>(1000, 1));  // untouched until emptied
    EXPECT_EQ(file_empty(f), 1);
    EXPECT_TRUE(read_file_bytes(out + "/OLD.BIN").empty());
    uint8_t sector[512] = {7};
    EXPECT_EQ(file_write(sector, 512, 1, f), 1u);
    EXPECT_EQ(file_write(sector, 0, 1, f), 0u);
    file_close(f);
    EXPECT_EQ(read_file_bytes(out + "/OLD.BIN").size(), 512u);

    ASSERT_EQ(mkfifo((out + "/PIPE").c_str(), 0600), 0);
    EXPECT_EQ(file_create("D:PIPE"), nullptr);  // refused at once, not waited on
    EXPECT_EQ(file_create("D:SUB"), nullptr);   // a directory
}

TEST_F(FileFixture, ProgramEndClosesFilesLeftOpen)
{
    static FILE* left;
    left = file_create("D:HALF.BIN");
    ASSERT_NE(left, nullptr);
    int status = machine_run([] {
        file_write("half", 1, 4, left);
        program_exit(3);
    });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(file_text(out + "/HALF.BIN"), "half");
}

TEST_F(FileFixture, PrinterAppendsToItsFileWithCrLf)
{
    std::string prn = dir.file("printer.prn");
    printer_set_destination(prn.c_str());
    write_file_bytes(prn, {'o', 'l', 'd', '\n'});
    printer_print("row %d\n", (int)(int16_t)0xFFFF);
    printer_print("%s\n", "two");
    EXPECT_EQ(file_text(prn), "old\n");  // nothing is handed over before the flush
    printer_flush();
    EXPECT_EQ(file_text(prn), "old\nrow -1\r\ntwo\r\n");
    printer_print("\f");
    printer_flush();
    EXPECT_EQ(file_text(prn), "old\nrow -1\r\ntwo\r\n\f");
}

TEST_F(FileFixture, PrinterOpensOnlyWhenPrintedTo)
{
    // The default destination is korvald.prn in the current directory.
    printer_print("x\n");
    printer_flush();
    EXPECT_EQ(file_text(dir.file("korvald.prn")), "x\r\n");
    std::string later = dir.file("later.prn");
    printer_set_destination(later.c_str());
    EXPECT_FALSE(exists(later));
    // A destination that cannot be opened drops the job without harm.
    printer_set_destination((dir.file("no/such/dir.prn")).c_str());
    printer_print("lost\n");
    EXPECT_EQ(printer_flush(), 0);  // and says so
}

TEST_F(FileFixture, PrinterCommandGetsTheBytes)
{
    std::string got = dir.file("piped");
    std::string command = "|cat > '" + got + "'";
    printer_set_destination(command.c_str());
    printer_print("A\nB\n");
    EXPECT_EQ(printer_flush(), 1);  // the job ends: the command has all of it
    EXPECT_EQ(file_text(got), "A\r\nB\r\n");

    // A command that stops reading does not end the program.
    printer_set_destination("|true");
    std::string line(79, 'x');
    for (int k = 0; k < 4000; ++k) printer_print("%s\n", line.c_str());
    EXPECT_EQ(printer_flush(), 0);  // reached only when SIGPIPE did not end the test; the job was not taken
}

TEST(Heap, BlocksOfAtMost65535Bytes)
{
    struct Case {
        uint32_t count, size;
        bool given;
    };
    const Case cases[] = {
        {1, 65535, true}, {1, 65536, false}, {255, 257, true}, {256, 256, false},
        {2, 40000, false}, {0x10000, 0x10000, false}, {1, 0, false}, {0, 1, false},
    };
    for (const Case& c : cases) {
        uint8_t* zeroed = static_cast<uint8_t*>(mem_alloc_zeroed(c.count, c.size));
        EXPECT_EQ(zeroed != nullptr, c.given) << c.count << " x " << c.size;
        if (zeroed) {
            uint32_t total = c.count * c.size;
            EXPECT_EQ(zeroed[0], 0);
            EXPECT_EQ(zeroed[total - 1], 0);
        }
        mem_free(zeroed);
    }
    const uint32_t sizes[] = {1, 512, 65535};
    for (uint32_t size : sizes) {
        void* p = mem_alloc(size);
        EXPECT_NE(p, nullptr) << size;
        mem_free(p);
    }
    EXPECT_EQ(mem_alloc(65536), nullptr);
    EXPECT_EQ(mem_alloc(0xFFFFFFFFu), nullptr);
    mem_free(nullptr);
}
