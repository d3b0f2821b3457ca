// Undelete of long-named files against the real tools: mcopy writes them, mdel deletes one,
// the program undeletes it by key script (Enter taking the offered letter); then mdir lists
// its long name again, fls lists it without its deleted mark, fsck.fat -n finds nothing to
// repair and mtype gives back its bytes. One of the names runs across the root's first two
// sectors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/machine.h"
#include "support/search_tools.h"

namespace {

std::string q(const std::string& path) { return "'" + path + "'"; }

// The keys from the drive prompt to DISK DIR's row of root slot, Enter on it, and FILE UNDEL
// with y and Enter; then the closing key, and Esc y to leave the program.
std::string undelete_keys(uint16_t slot)
{
    std::string keys = "A<Enter>x<Down><Right><Enter>" + std::string(slot / 16, '+');
    for (uint16_t k = 0; k < slot % 16; ++k) keys += "<Down>";
    return keys + "<Enter><Esc><Right><Right><Right><Right><Enter>y<Enter>x<Esc>y";
}

// The root slot of the deleted entry whose name is name11 but for its first byte.
int deleted_slot(const std::vector<uint8_t>& bytes, const std::string& name11)
{
    for (int slot = 0; slot < 224; ++slot) {
        const uint8_t* e = bytes.data() + 512 * 19 + 32 * slot;
        if (e[0] == 0xE5 && e[11] != 0x0F && std::memcmp(e + 1, name11.data() + 1, 10) == 0) return slot;
    }
    return -1;
}

}  // namespace

TEST(UndeleteLongNamesRealTools, MdelledFileComesBackUnderItsLongName)
{
    std::string missing;
    if (!have_tools({"mkfs.fat", "mcopy", "mdel", "mdir", "mtype", "fls", "fsck.fat"}, &missing))
        GTEST_SKIP() << "install dosfstools, mtools and sleuthkit (missing: " << missing << ")";
    struct Case {
        const char* what;
        std::vector<std::string> copied;
        std::string deleted;
        std::string short11;  // as mcopy names it
    } cases[] = {
        {"one file", {"a long file name.txt"}, "a long file name.txt", "ALONGF~1TXT"},
        {"slots across the root's sectors",
         {"a long file name.txt", "another quite long name number 1.txt", "another quite long name number 2.txt",
          "another quite long name number 3.txt", "another quite long name number 4.txt",
          "another quite long name number 5.txt"},
         "another quite long name number 4.txt", "ANOTHE~4TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string img = dir.file("lfn.img");
        std::string sources;
        for (size_t i = 0; i < c.copied.size(); ++i) {
            std::string data(700 + 300 * i, static_cast<char>('a' + i));
            write_file_bytes(dir.file(c.copied[i]), std::vector<uint8_t>(data.begin(), data.end()));
            sources += " " + q(dir.file(c.copied[i]));
        }
        ASSERT_EQ(std::system(("mkfs.fat -C " + q(img) + " 1440 >/dev/null && mcopy -i " + q(img) + sources + " :: && " +
                               "mdel -i " + q(img) + " " + q("::" + c.deleted))
                                  .c_str()),
                  0);
        ASSERT_NE(command_output("fls -f fat " + q(img)).find("r/r * "), std::string::npos);
        int slot = deleted_slot(read_file_bytes(img), c.short11);
        ASSERT_GE(slot, 0);

        std::string keys = undelete_keys(static_cast<uint16_t>(slot));
        write_file_bytes(dir.file("keys"), std::vector<uint8_t>(keys.begin(), keys.end()));
        BinaryRun run = run_binary("--keys " + q(dir.file("keys")) + " " + q(img));
        ASSERT_EQ(run.status, 0) << run.err;

        std::string mdir = command_output("mdir -i " + q(img) + " ::");
        EXPECT_NE(mdir.find(c.deleted), std::string::npos) << mdir;
        std::string fls = command_output("fls -f fat " + q(img));
        EXPECT_NE(fls.find(":\t" + c.deleted), std::string::npos) << fls;
        EXPECT_EQ(fls.find("r/r * "), std::string::npos) << fls;
        int fsck_status = std::system(("fsck.fat -n " + q(img) + " >" + q(dir.file("fsck")) + " 2>&1").c_str());
        std::vector<uint8_t> fsck_bytes = read_file_bytes(dir.file("fsck"));
        std::string fsck(fsck_bytes.begin(), fsck_bytes.end());
        EXPECT_EQ(fsck_status, 0) << fsck;
        EXPECT_EQ(fsck.find("LFN"), std::string::npos) << fsck;
        std::string mtype = "mtype -i " + q(img) + " " + q("::" + c.deleted) + " > " + q(dir.file("back")) + " 2>/dev/null";
        ASSERT_EQ(std::system(mtype.c_str()), 0);
        EXPECT_EQ(read_file_bytes(dir.file("back")), read_file_bytes(dir.file(c.deleted)));
    }
}
