// Times the owner map's build over an image file: the volume is taken from the boot
// sector as the drive cycle would, and the map is forgotten and built again RUNS times.
// Prints "owner map build<tab>MIN<tab>MEDIAN" (seconds), then a line on what the map holds.
// Usage: owner_map_bench IMAGE [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"
#include "state/globals.h"
#include "volume/owner_map.h"
#include "volume/volume.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: owner_map_bench IMAGE [RUNS]\n");
        return 2;
    }
    int runs = argc > 2 ? std::atoi(argv[2]) : 9;
    platform_reset();
    reset_globals();
    if (!drive_mount_image(0, argv[1], true)) {
        std::fprintf(stderr, "owner_map_bench: cannot open %s\n", argv[1]);
        return 1;
    }
    uint8_t boot[512];
    if (abs_read(0, 1, 0, boot) != 0) return 1;
    auto word = [&boot](int at) { return static_cast<uint16_t>(boot[at] | boot[at + 1] << 8); };
    volume.drive = 0;
    volume.sectors_per_cluster = boot[13];
    volume.reserved_sectors = word(14);
    volume.fat_count = boot[16];
    volume.root_entries = word(17);
    volume.total_sectors = word(19) ? word(19) : word(32) | static_cast<uint32_t>(word(34)) << 16;
    volume.media_byte = boot[21];
    volume.sectors_per_fat = word(22);
    volume.fat_type = fat_type_of(total_clusters());

    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        owner_map_forget();
        auto t0 = std::chrono::steady_clock::now();
        bool ready = owner_map_ready();
        auto t1 = std::chrono::steady_clock::now();
        if (!ready) {
            std::fprintf(stderr, "owner_map_bench: no map (FAT 1 unreadable?)\n");
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    size_t per_cluster = sizeof owner_map.cluster_words[0] + sizeof owner_map.chain_positions[0];
    std::printf("owner map build\t%.6f\t%.6f\n", ms.front() / 1000, ms[ms.size() / 2] / 1000);
    std::printf("  %lu clusters, %lu owners, %lu lost, %lu faults; %lu bytes a cluster, %lu KiB of cluster arrays\n",
                static_cast<unsigned long>(owner_map.highest_cluster - 1), static_cast<unsigned long>(owner_map.owners.size()),
                static_cast<unsigned long>(owner_map.lost_clusters), static_cast<unsigned long>(owner_map.faults.size()),
                static_cast<unsigned long>(per_cluster),
                static_cast<unsigned long>(per_cluster * owner_map.cluster_words.size() / 1024));
    return 0;
}
