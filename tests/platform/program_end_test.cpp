// How the program ends, through the real program: a fatal end gives the terminal back and
// says why on standard error, in one line with the image's path, status 1; a write past the
// file-size limit is a write fault reported on the screen, not the end of the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/machine.h"

namespace {

std::string shell_word(const std::string& s) { return "'" + s + "'"; }

std::string dump_text(const std::string& path)
{
    std::vector<uint8_t> bytes = read_file_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(ProgramEnd, FatalEndsSayWhyOnStandardError)
{
    TempDir dir;
    struct Case {
        const char* name;
        DiskImage image;
        const char* message;
    };
    DiskImage unknown_format = image_format(FORMAT_1440K);  // no boot sector; sector 1 repeats at 5
    image_fill(unknown_format, 0, 0x00);
    image_put(unknown_format, 5, 0, image_sector(unknown_format, 1), 512);
    DiskImage huge_fat = image_format(FORMAT_1440K);
    image_boot_word(huge_fat, 22, 257);  // 257 sectors per FAT: more than any FAT12 or FAT16 needs
    const Case cases[] = {
        {"unknown.img", unknown_format, "Disk Size Not Recognised"},
        {"hugefat.img", huge_fat, "Unable to allocate buffer for FAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string image = dir.file(c.name);
        ASSERT_TRUE(image_save(c.image, image.c_str()));
        const std::string keys = "A<Enter>x";  // the drive, then past the report or the message
        write_file_bytes(dir.file("keys"), std::vector<uint8_t>(keys.begin(), keys.end()));
        BinaryRun run = run_binary("--keys " + shell_word(dir.file("keys")) + " --dump " + shell_word(dir.file("dump")) + " " +
                                   shell_word(image));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "korvald: " + image + ": " + c.message + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_NE(dump_text(dir.file("dump")).find(c.message), std::string::npos) << "the screen says it too";
        EXPECT_EQ(read_file_bytes(image), c.image.bytes);
    }
}

TEST(ProgramEnd, WritePastTheFileSizeLimitIsAWriteFault)
{
    TempDir dir;
    std::string image = dir.file("disk.img");
    DiskImage disk = image_format(FORMAT_1440K);
    ASSERT_TRUE(image_save(disk, image.c_str()));
    // GOTO SECTOR 200 (byte 102,400, past a limit of 50 blocks), then WRITE SECTOR and y.
    std::string script = "A<Enter><Space><Right><Right><Right><Right><Right><Enter>200<Enter><Down><Right><Right><Enter>y";
    write_file_bytes(dir.file("keys"), std::vector<uint8_t>(script.begin(), script.end()));
    BinaryRun run = run_binary("--keys " + shell_word(dir.file("keys")) + " --dump " + shell_word(dir.file("dump")) + " " +
                                   shell_word(image),
                               0, "ulimit -f 50;");
    EXPECT_EQ(run.status, 3) << "the script ran to its end: " << run.err;
    std::string screen = dump_text(dir.file("dump"));
    EXPECT_NE(screen.find("Write Buffer containing Sector 200 to Disk"), std::string::npos) << screen;
    EXPECT_NE(screen.find("at sector 200. Press any key"), std::string::npos) << screen;
    EXPECT_EQ(read_file_bytes(image), disk.bytes);
}
