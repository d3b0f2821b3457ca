// The screenless subcommands' command lines: for each, the status and the first line of
// standard error, on a tool-made image, a damaged copy of it and files that are no images.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/batch_tools.h"
#include "support/image_files.h"

namespace {

// Without a newline, find gives npos and substr returns the whole text, so empty output gives an
// empty first line.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Prepares every image first, then runs a table of command lines against them in one directory. In
// the table, status 2 goes with a wrong command line or a file that cannot be opened or created,
// and status 1 with an image, or a path in it, that cannot be read as asked.
TEST(BatchCommandLines, StatusAndFirstLineOfError)
{
    TempDir dir;
    std::string image = make_tool_image(dir);
    if (image.empty()) GTEST_SKIP() << "needs mkfs.fat and mtools";
    // The cut copy keeps sectors 0 to 39, so four of the big file's ten sectors remain: 4 * 512 =
    // 2048 bytes, the count its extract case expects.
    std::vector<uint8_t> bytes = read_file_bytes(image);
    // Cut after sector 39: the big file's clusters (sectors 36-45) end part-way.
    write_file_bytes(dir.file("cut.img"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40 * 512));
    // 1,474,560 bytes are the 2880 sectors of a 1.44 MB diskette, so this image is refused for its
    // content and not for its length.
    write_file_bytes(dir.file("zero.img"), std::vector<uint8_t>(1474560, 0));
    // One byte serves four cases: a map that does not parse, an image shorter than a sector, an
    // output file that already exists, and an output directory that is a file.
    write_file_bytes(dir.file("taken"), {'x'});
    // FAT32: the volume; its root cluster 0; sector 0 zeroed (the backup is read); sectors 0
    // and 6 zeroed; cut where the root directory begins; the root's first cluster naming
    // itself in both FAT copies; and an MBR whose one partition, of type 0Ch, holds nothing.
    std::string f32 = make_fat32_tool_image(dir, "f32.img", "256M");
    // A failure and not a skip, because make_tool_image has already found the same tools. This
    // second call wrote new random big.bin and frag.bin into dir, so they no longer match f.img;
    // the cases below compare only statuses and messages.
    ASSERT_FALSE(f32.empty());
    std::vector<uint8_t> boot = file_sectors(f32, 0, 1);
    // Each damage gets its own copy, leaving f32.img intact for the cases that need a good volume.
    // Sparse copies keep the 256 MiB files small on disk.
    std::string copies = "cd '" + dir.path + "' && for f in noroot32 zero32 blank32 cut32 loop32; do cp --sparse=always f32.img $f.img; done";
    ASSERT_EQ(std::system(copies.c_str()), 0);
    std::vector<uint8_t> no_root = boot;
    // Bytes 44 to 47 of a FAT32 boot sector hold the root directory's first cluster, low byte
    // first. It is 2 here, so clearing the low byte alone makes it 0.
    no_root[44] = 0;
    ASSERT_TRUE(patch_file(dir.file("noroot32.img"), 0, no_root));
    ASSERT_TRUE(patch_file(dir.file("zero32.img"), 0, std::vector<uint8_t>(512, 0)));
    ASSERT_TRUE(patch_file(dir.file("blank32.img"), 0, std::vector<uint8_t>(512, 0)));
    // Sector 6 holds the backup boot sector. With it gone as well, this image is refused, whereas
    // zero32.img, which keeps it, is listed with status 0 and a notice.
    ASSERT_TRUE(patch_file(dir.file("blank32.img"), 6 * 512, std::vector<uint8_t>(512, 0)));
    uint32_t root_sector = geometry_of(f32).root_sector;
    // Bytes 14 and 15 give the number of reserved sectors, which is also the sector where the
    // first FAT begins; the second copy follows directly after sectors_per_fat sectors.
    uint32_t fat1 = boot[14] | boot[15] << 8, fat_sectors = geometry_of(f32).sectors_per_fat;
    // A FAT32 entry takes four bytes, so cluster 2's is at byte 8 of each copy, and the bytes 2,
    // 0, 0, 0 make it point to itself. Both copies are changed so that neither offers a way out of
    // the loop.
    for (uint32_t fat : {fat1, fat1 + fat_sectors})
        ASSERT_TRUE(patch_file(dir.file("loop32.img"), fat * 512ull + 4 * 2, {2, 0, 0, 0}));
    // The file now ends just before root_sector, making that the first sector missing and the one
    // the error has to name.
    ASSERT_EQ(truncate(dir.file("cut32.img").c_str(), static_cast<off_t>(root_sector) * 512), 0);
    // 4 MiB are 8192 sectors, which the partition's 2048 + 6144 fill exactly.
    std::vector<uint8_t> mbr(4 << 20, 0);
    mbr[446 + 4] = 0x0C;
    // The start and the length are stored low byte first at bytes 8 and 12 of the entry: 0x08 in
    // byte 9 means 0x0800 = 2048, and 0x18 in byte 13 means 0x1800 = 6144.
    mbr[446 + 9] = 0x08;  // from sector 2048
    mbr[446 + 13] = 0x18; // 6144 sectors
    mbr[510] = 0x55, mbr[511] = 0xAA;
    write_file_bytes(dir.file("raw0c.img"), mbr);
    std::string d = dir.path;
    struct Case {
        std::string args;
        int status;
        std::string error;  // first line of standard error, with D for the directory
    } cases[] = {
        {"ls", 2, "korvald ls: give IMAGE and at most one PATH"},
        {"ls -x D/f.img", 2, "korvald ls: unknown option: -x"},
        {"ls --long D/f.img", 2, "korvald ls: unknown option: --long"},
        {"ls D/f.img / extra", 2, "korvald ls: give IMAGE and at most one PATH"},
        {"ls D/missing.img", 2, "korvald: cannot open D/missing.img: No such file or directory"},
        {"ls D/f.img,map=D/missing.map", 2, "korvald: cannot open D/missing.map: No such file or directory"},
        {"ls D/f.img,map=D/taken", 2,
         "korvald: D/taken: line 1: expected the current position line POS STATUS [PASS], found 1 field"},
        {"ls D/f.img /NOPE", 1, "korvald: D/f.img: /NOPE: no such file or directory"},
        {"ls D/f.img /A.TXT/X", 1, "korvald: D/f.img: /A.TXT/X: no such file or directory"},
        {"ls D/zero.img", 1, "korvald: D/zero.img: not a FAT volume (boot sector at sector 0)"},
        {"ls D/taken", 1, "korvald: D/taken: not a FAT volume (shorter than one sector)"},
        {"ls -rd D/f.img /SUB", 0, ""},
        {"extract D/f.img", 2, "korvald extract: give IMAGE, PATH and at most OUT"},
        {"extract D/f.img /SUB", 1, "korvald: D/f.img: /SUB: not a file"},
        {"extract D/f.img /A.TXT D/taken", 2,
         "korvald: D/taken: cannot create it (it exists, is a link or cannot be written)"},
        {"extract D/cut.img '/SUB/Big binary file.bin'", 1,
         "korvald: D/cut.img: /SUB/Big binary file.bin: sector 40 unreadable; 2048 of 5000 bytes extracted"},
        {"report", 2, "korvald report: give at least one IMAGE"},
        {"report --jsn D/f.img", 2, "korvald report: unknown option: --jsn"},
        {"report D/zero.img D/f.img", 1, "korvald: D/zero.img: not a FAT volume (boot sector at sector 0)"},
        {"report -- D/f.img", 0, ""},
        {"recover-deleted D/f.img", 2, "korvald recover-deleted: give IMAGE and OUTDIR"},
        {"recover-deleted D/f.img D/taken", 2, "korvald: D/taken: not a directory that can be opened: Not a directory"},
        {"recover-deleted --all D/f.img D/out", 2, "korvald recover-deleted: unknown option: --all"},
        {"ls -rd D/f32.img /SUB", 0, ""},
        {"ls D/f32.img /NOPE", 1, "korvald: D/f32.img: /NOPE: no such file or directory"},
        {"extract D/f32.img /SUB", 1, "korvald: D/f32.img: /SUB: not a file"},
        {"ls D/noroot32.img", 1, "korvald: D/noroot32.img: /: root cluster 0 outside the volume"},
        {"ls D/zero32.img", 0, "korvald: D/zero32.img: boot sector 0 damaged: backup boot sector 6 used"},
        {"ls D/blank32.img", 1, "korvald: D/blank32.img: not a FAT volume (boot sector at sector 0)"},
        {"ls D/cut32.img", 1,
         "korvald: D/cut32.img: /: directory sector unreadable at sector " + std::to_string(root_sector)},
        {"ls D/loop32.img", 1, "korvald: D/loop32.img: /: directory chain broken at sector " + std::to_string(root_sector)},
        {"report D/loop32.img", 1, "korvald: D/loop32.img: /: directory chain broken at sector " + std::to_string(root_sector)},
        {"ls D/raw0c.img", 1, "korvald: D/raw0c.img: not a FAT volume (boot sector at sector 0)"},
        {"ls D/raw0c.img#2", 1, "korvald: D/raw0c.img#2: no partition 2 in its table"},
        {"report D/blank32.img D/f32.img", 1, "korvald: D/blank32.img: not a FAT volume (boot sector at sector 0)"},
        {"recover-deleted D/f32.img D/out32", 0, ""},
    };
    for (const Case& c : cases) {
        // Works on copies, so that a failure message can print the case in its short form with D.
        std::string args = c.args, error = c.error;
        for (size_t at; (at = args.find("D/")) != std::string::npos;) args.replace(at, 1, d);
        for (size_t at; (at = error.find("D/")) != std::string::npos;) error.replace(at, 1, d);
        BinaryRun run = run_binary(args);
        EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
        // Only the first line is compared, as more may follow it. An empty expected error asks for
        // a run that reports nothing there.
        EXPECT_EQ(first_line(run.err), error) << c.args;
    }
}

// The image is given the name of a subcommand to show that position decides: "ls" as the first
// word is the command, and a file of that name can still be opened as an image.
TEST(BatchCommandLines, ASubcommandIsOnlyTheFirstArgument)
{
    TempDir dir;
    std::string image = make_tool_image(dir);
    if (image.empty()) GTEST_SKIP() << "needs mkfs.fat and mtools";
    ASSERT_EQ(std::rename(image.c_str(), dir.file("ls").c_str()), 0);
    // "./ls" names the image; "ls" after an option is an image too.
    BinaryRun listed = run_binary("--list ./ls", 0, "cd '" + dir.path + "' &&");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("./ls"), std::string::npos) << listed.out;
    // The cd put before the program makes the relative name "./ls" resolve inside the temporary
    // directory.
    BinaryRun files = run_binary("ls ./ls", 0, "cd '" + dir.path + "' &&");
    EXPECT_EQ(files.status, 0) << files.err;
    EXPECT_NE(files.out.find("/A.TXT"), std::string::npos) << files.out;
}

}  // namespace

namespace {

// Two volumes lie in one disk image: the first from sector 2048, the second from 2048 + 30000 =
// 32048 to the end. ls must be told which one to read, while report goes through both.
TEST(BatchCommandLines, PartitionsAreNamedOneByOneOrAllReported)
{
    // All the tools are checked here, so a failing script below counts as a test failure and not
    // as a reason to skip.
    if (!have_tool("sfdisk") || !have_tool("mkfs.fat") || !have_tool("mcopy"))
        GTEST_SKIP() << "needs util-linux (sfdisk), dosfstools and mtools";
    TempDir dir;
    std::string disk = dir.file("disk.img");
    // The same place is written in two units: mkfs.fat's offset of 2048 sectors is mtools' @@1M,
    // as 2048 * 512 is 1 MiB. Both table entries carry type 6, yet the volumes are FAT16 and
    // FAT12, so the report's FAT types have to come from the volumes themselves.
    std::string script = "cd '" + dir.path + "' && truncate -s 40M disk.img && "
                         "printf 'label: dos\\n2048,30000,6\\n32048,,6\\n' | sfdisk -q disk.img && "
                         "mkfs.fat -F 16 --offset 2048 disk.img 30000 >/dev/null 2>&1 && "
                         "mkfs.fat -F 12 --offset 32048 disk.img >/dev/null 2>&1 && printf 'hello\\n' > h.txt && "
                         "MTOOLS_SKIP_CHECK=1 mcopy -i disk.img@@1M h.txt ::/HELLO.TXT";
    ASSERT_EQ(std::system(script.c_str()), 0);
    BinaryRun whole = run_binary("ls '" + disk + "'");
    EXPECT_EQ(whole.status, 2);
    EXPECT_EQ(first_line(whole.err), "korvald ls: " + disk + ": holds several volumes; name one with #N");
    // The lower-case path finds HELLO.TXT, so names are matched without regard to case.
    BinaryRun first = run_binary("extract '" + disk + "#1' /hello.txt");
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "hello\n");
    // The same volume named by its first sector; sector numbers stay the volume's own.
    BinaryRun at = run_binary("ls '" + disk + "@2048'");
    EXPECT_EQ(at.status, 0) << at.err;
    EXPECT_NE(at.out.find(" HELLO.TXT    /HELLO.TXT\n"), std::string::npos) << at.out;
    BinaryRun report = run_binary("report '" + disk + "'");
    EXPECT_EQ(report.status, 0) << report.err;
    // One run has to head each volume with its own letter; finding FAT16 and FAT12 in the same
    // output shows that both were read.
    EXPECT_NE(report.out.find(disk + " volume A:\n"), std::string::npos) << report.out;
    EXPECT_NE(report.out.find("FAT type FAT16"), std::string::npos);
    EXPECT_NE(report.out.find(disk + " volume B:\n"), std::string::npos) << report.out;
    EXPECT_NE(report.out.find("FAT type FAT12"), std::string::npos);
}

}  // namespace
