// korvald recover-deleted on images whose files mdel deleted: the copies byte for byte with
// the originals, the mirrored directories, numbered names instead of overwriting, links in
// OUTDIR refused, --guess, and the image left as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "batch/batch_tools.h"

namespace {

TEST(BatchRecoverDeleted, CopiesWhatMdelDeletedByteForByte)
{
    TempDir dir;
    std::string image = make_tool_image(dir);
    if (image.empty()) GTEST_SKIP() << "needs mkfs.fat and mtools";
    // The image's bytes are taken before the first run and compared after the second, so a write
    // by either run would show.
    std::vector<uint8_t> before = read_file_bytes(image);
    std::string out = dir.file("out");
    BinaryRun run = run_binary("recover-deleted '" + image + "' '" + out + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file_bytes(out + "/SUB/Deep dir/My letter.txt"), read_file_bytes(dir.file("frag.bin")));
    EXPECT_EQ(read_file_bytes(out + "/_ETTER.TXT"), read_file_bytes(dir.file("letter.txt")));
    EXPECT_NE(run.out.find("recovered /_ETTER.TXT -> " + out + "/_ETTER.TXT (12 bytes)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("2 recovered, 0 partly, 0 not possible\n"), std::string::npos) << run.out;

    // Again into the same directory: numbered names, the first copies untouched.
    BinaryRun again = run_binary("recover-deleted '" + image + "' '" + out + "'");
    EXPECT_EQ(again.status, 0) << again.err;
    // The number goes before the extension, and in the long name as well as in the short one.
    EXPECT_EQ(read_file_bytes(out + "/_ETTER~2.TXT"), read_file_bytes(dir.file("letter.txt")));
    EXPECT_EQ(read_file_bytes(out + "/SUB/Deep dir/My letter~2.txt"), read_file_bytes(dir.file("frag.bin")));
    EXPECT_EQ(read_file_bytes(image), before);
}

// The files of a tree mdeltree removed, beneath a deleted directory: copied out under the
// mirrored deleted directories ("_LD" for OLD, which has no long name).
TEST(BatchRecoverDeleted, FilesOfARemovedTree)
{
    TempDir dir;
    std::string image = make_tool_image(dir);
    if (image.empty()) GTEST_SKIP() << "needs mkfs.fat and mtools";
    std::string removed = make_removed_tree_image(dir, image);
    ASSERT_FALSE(removed.empty());
    std::string out = dir.file("out");
    BinaryRun run = run_binary("recover-deleted '" + removed + "' '" + out + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file_bytes(out + "/_LD/_N.TXT"), read_file_bytes(dir.file("a.txt")));
    // Deleting overwrites the first byte of a short name, hence the "_" in _LD, _NNER and _N.TXT;
    // this file's long name still gives its first letter.
    EXPECT_EQ(read_file_bytes(out + "/_LD/_NNER/Deep letter.txt"), read_file_bytes(dir.file("letter.txt")));
    EXPECT_NE(run.out.find("recovered /_LD/_NNER/Deep letter.txt -> " + out + "/_LD/_NNER/Deep letter.txt (12 bytes)"),
              std::string::npos) << run.out;
}

TEST(BatchRecoverDeleted, ALinkInOutdirIsNotFollowed)
{
    TempDir dir;
    std::string image = make_tool_image(dir);
    if (image.empty()) GTEST_SKIP() << "needs mkfs.fat and mtools";
    std::string out = dir.file("out");
    // This run fills the directory the link will point to, so that My letter.txt already exists
    // behind the link before the run under test.
    ASSERT_EQ(run_binary("recover-deleted '" + image + "' '" + dir.file("elsewhere") + "'").status, 0);
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    ASSERT_EQ(symlink(dir.file("elsewhere/SUB").c_str(), (out + "/SUB").c_str()), 0);
    BinaryRun run = run_binary("recover-deleted '" + image + "' '" + out + "'");
    // A copy that cannot be created makes the status 1, unlike a file whose clusters are in use,
    // which leaves it 0 in the --guess test below.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("not possible /SUB/Deep dir/My letter.txt: cannot create it"), std::string::npos) << run.out;
    EXPECT_NE(access(dir.file("elsewhere/SUB/Deep dir/My letter.txt").c_str(), F_OK), -1);
    // Had the link been followed, the name would have been found taken and the copy numbered ~2.
    // Its absence shows that nothing was written through the link, while the line above checks
    // that the first copy is still there.
    EXPECT_EQ(access(dir.file("elsewhere/SUB/Deep dir/My letter~2.txt").c_str(), F_OK), -1);
}

TEST(BatchRecoverDeleted, GuessTakesTheFreeClustersAfterTheStart)
{
    TempDir dir;
    std::string image = make_tool_image(dir);
    if (image.empty()) GTEST_SKIP() << "needs mkfs.fat and mtools";
    // "My letter.txt" held clusters 16-21; cluster 18 is taken again (an end mark in FAT 1).
    std::vector<uint8_t> bytes = read_file_bytes(image);
    // A FAT12 entry takes 12 bits: entry 18 starts at byte 18 * 3 / 2 = 27 of the FAT, which
    // begins at sector 1. Being even, it has its low 8 bits in byte 27 and its high 4 in the low
    // half of byte 28, giving FFFh. The second byte is ORed because its upper half belongs to
    // entry 19.
    bytes[512 + 18 * 3 / 2] = 0xFF;
    bytes[512 + 18 * 3 / 2 + 1] |= 0x0F;
    write_file_bytes(image, bytes);
    // Without --guess the 3000 bytes need the six clusters 16 to 21 in one run, so cluster 18 in
    // use rules out the whole file and not only its tail.
    BinaryRun plain = run_binary("recover-deleted '" + image + "' '" + dir.file("plain") + "'");
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("not possible /SUB/Deep dir/My letter.txt: cluster 18 in use"), std::string::npos)
        << plain.out;
    // The other deleted file lies in cluster 15, which the change does not touch, so it still
    // comes back.
    EXPECT_NE(plain.out.find("1 recovered, 0 partly, 1 not possible\n"), std::string::npos) << plain.out;

    // With --guess a cluster in use is passed over and the next free one taken, so the copy has
    // its full size but the message marks it as guessed.
    BinaryRun guessed = run_binary("recover-deleted --guess '" + image + "' '" + dir.file("guess") + "'");
    EXPECT_EQ(guessed.status, 0) << guessed.err;
    EXPECT_NE(guessed.out.find("(3000 bytes, clusters guessed)"), std::string::npos) << guessed.out;
    std::vector<uint8_t> original = read_file_bytes(dir.file("frag.bin"));
    std::vector<uint8_t> copy = read_file_bytes(dir.file("guess/SUB/Deep dir/My letter.txt"));
    ASSERT_EQ(copy.size(), original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + 1024, copy.begin()));  // clusters 16, 17
    // Only the FAT was changed, so cluster 18 still holds the original's third 512 bytes. The copy
    // differs from byte 1024 on because that cluster was skipped and later ones moved up into its
    // place.
    EXPECT_FALSE(std::equal(original.begin() + 1024, original.end(), copy.begin() + 1024));
}

}  // namespace
