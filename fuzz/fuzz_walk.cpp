// libFuzzer target: the directory tree walk over the input as an image, as DISK REPORT makes
// it (every directory and file listed, every chain marked, the owner map, the census of bad
// clusters and the totals), then the lookup of a file by name (INNER.TXT, which the seeds
// keep in a sub-directory) for FILE REPORT. Every question is answered yes: the pager goes on, the repairs and the end-of-file
// search run.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/files.h"
#include "fuzz_machine.h"
#include "report/report.h"
#include "state/globals.h"
#include "volume/volume.h"

namespace {

void walk_tree()
{
    if (!fuzz_select_volume()) return;
    disk_report();
    std::strcpy(sel_name, "INNER");
    std::strcpy(sel_ext, ".TXT");
    find_file(MODE_FILE_REPORT);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_machine(data, size, FUZZ_YES);
    fuzz_run(walk_tree);
    fuzz_finish();
    return 0;
}
