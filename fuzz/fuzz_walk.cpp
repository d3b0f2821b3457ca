// libFuzzer target: the directory tree walk over the input as an image, as DISK REPORT makes
// it (every directory and file listed, every chain marked, the owner map, the census of bad
// clusters and the totals), then the lookup of a file by name (INNER.TXT, which the seeds
// keep in a sub-directory) for FILE REPORT. Every question is answered yes: the pager goes
// on, the repairs and the end-of-file search run. The owner map the report was made from is
// checked against itself: every cluster of a known kind, its owner or shared run recorded,
// its place within its chain, and the lost clusters as many as the map counted.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/files.h"
#include "fuzz_machine.h"
#include "report/report.h"
#include "state/globals.h"
#include "volume/owner_map.h"
#include "volume/volume.h"

namespace {

void check_owner_map()
{
    if (!owner_map.built || !owner_map.usable) return;
    uint32_t lost = 0;
    for (uint32_t c = 2; c < owner_map.cluster_words.size(); ++c) {
        uint32_t i = cluster_index(c);
        uint32_t place = owner_map.chain_positions[c];
        switch (cluster_kind(c)) {
        case CLUSTER_OWNED:
            fuzz_check(i < owner_map.owners.size(), "a cluster of an owner not recorded");
            fuzz_check(place >= 1 && place <= owner_map.owners[i].cluster_count, "a cluster outside its chain");
            break;
        case CLUSTER_SHARED:
            fuzz_check(i < owner_map.shared_runs.size() && owner_map.shared_runs[i].owners.size() >= 2,
                       "a shared cluster of no run of two chains");
            break;
        case CLUSTER_LOST:
        case CLUSTER_RESERVED: ++lost; break;
        case CLUSTER_FREE:
        case CLUSTER_BAD: break;
        default: fuzz_check(false, "a cluster of no kind");
        }
    }
    fuzz_check(lost == owner_map.lost_clusters, "lost clusters miscounted");
    fuzz_check(owner_map.lost_chains <= owner_map.lost_clusters, "more lost chains than lost clusters");
    fuzz_check(owner_map.cluster_words.size() <= static_cast<size_t>(owner_map.highest_cluster) + 1,
               "cluster arrays past the volume");
}

void walk_tree()
{
    if (!fuzz_select_volume()) return;
    disk_report();
    check_owner_map();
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
