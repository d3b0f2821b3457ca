// libFuzzer target: the directory tree walk over the input as an image, as DISK REPORT makes
// it (every directory and file listed, every chain marked, the census and the totals), then
// the lookup of a file by name (INNER.TXT, which the seeds keep in a sub-directory) for FILE
// REPORT, FILE END and FILE START. Every question is answered yes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/files.h"
#include "fuzz_machine.h"
#include "state/globals.h"
#include "volume/volume.h"

namespace {

const char ANSWERS[] =
    "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
    "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy";

void walk_tree()
{
    if (!fuzz_select_volume()) return;
    disk_report();
    std::strcpy(sel_name, "INNER");
    std::strcpy(sel_ext, ".TXT");
    find_file(MODE_FILE_REPORT);
    find_file(MODE_FILE_END);
    find_file(MODE_FILE_START);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_machine(data, size, ANSWERS);
    fuzz_run(walk_tree);
    fuzz_finish();
    return 0;
}
