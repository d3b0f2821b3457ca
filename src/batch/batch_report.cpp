// korvald report: for each volume of each image, the system-area facts of the boot sector
// and the totals of the disk report, counted by the disk report's rules over a walk of the
// whole tree, and the faults found on the way (lost clusters, file chains FAT 1 breaks,
// FAT copies that differ, sectors that could not be read) and those the owner map names
// (cross-linked runs, chains that loop, lost chains).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/batch_report.h"
#include "drives/drives.h"
#include "files/dir_entry.h"
#include "state/globals.h"
#include "volume/fat.h"
#include "volume/owner_map.h"
#include "volume/volume.h"

namespace {

// Bytes of whole clusters that a length occupies: rounded up, and at least one cluster, as
// the disk report counts a file that holds a start cluster.
uint64_t whole_cluster_bytes(uint32_t length)
{
    uint64_t k = static_cast<uint64_t>(volume.sectors_per_cluster) * SECTOR_SIZE;
    uint64_t clusters = length / k;
    if (length % k != 0 || clusters == 0) ++clusters;
    return clusters * k;
}

// Marks the chain from start in marks (a copy of FAT 1) as the disk report does, each
// cluster it passes set to the end mark; false when FAT 1 breaks it (a free entry or one
// below 2 before the end).
bool mark_chain(std::vector<uint8_t>& marks, uint32_t start, uint32_t highest)
{
    FatMarks m = fat_marks();
    uint32_t size = static_cast<uint32_t>(marks.size());
    std::vector<bool> passed(highest + 1, false);
    uint32_t c = start;
    if (c <= highest) passed[c] = true;
    while (c > 1 && c < m.bad) {
        uint32_t v = fat_entry_in(marks.data(), size, c);
        set_fat_entry_in(marks.data(), size, c, m.end_mark);
        if (v >= m.end_of_chain) break;
        if (v >= 2 && v <= highest && passed[v]) break;  // a loop ends like an end mark
        if (v < 2) return false;
        if (v <= highest) passed[v] = true;
        c = v;
    }
    return true;
}

uint16_t word_at(const uint8_t* b, int at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

}  // namespace

int batch_volume_report(const BatchVolume& vol, VolumeReport* r)
{
    *r = VolumeReport{};
    r->name = vol.name;
    r->bpb = vol.bpb;
    uint8_t boot[SECTOR_SIZE];
    uint32_t bad = 0;
    if (batch_read(vol, 0, 1, boot, &bad)) {
        for (int i = 0; i < 8; ++i) {
            uint8_t c = boot[3 + i];
            r->oem_name += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
        }
        r->sectors_per_track = word_at(boot, 24);
        r->heads = word_at(boot, 26);
        r->hidden_sectors = static_cast<uint32_t>(word_at(boot, 28)) | static_cast<uint32_t>(word_at(boot, 30)) << 16;
    }
    r->data_clusters = total_clusters();
    r->system_bytes = static_cast<uint64_t>(first_data_sector()) * SECTOR_SIZE;
    uint64_t cluster_bytes = static_cast<uint64_t>(volume.sectors_per_cluster) * SECTOR_SIZE;
    FatMarks m = fat_marks();

    // Free and bad clusters by FAT 1 as read.
    for (uint32_t c = 2; c <= vol.highest; ++c) {
        uint32_t v = batch_fat(vol, 0, c);
        if (v == 0) ++r->free_clusters;
        if (v == m.bad) {
            ++r->bad_clusters;
            r->bad_sectors += volume.sectors_per_cluster;
            r->bytes_in_bad += cluster_bytes;
        }
    }
    r->bytes_free = r->free_clusters * cluster_bytes;

    // The walk: every entry counted as the disk report counts it, every chain marked.
    std::vector<uint8_t> marks = vol.fat[0];
    bool damaged = false;
    for (const BatchEntry& e : batch_tree(vol, 0, "/", TreeWalk::live, &damaged)) {
        if (e.deleted && e.attributes != ATTR_DIRECTORY) {
            ++r->deleted_files;
            continue;
        }
        if (e.deleted || batch_is_label(e)) continue;
        if (e.attributes == ATTR_DIRECTORY) {
            ++r->subdir_count;
            uint32_t broke = 0;
            uint32_t clusters = static_cast<uint32_t>(batch_chain(vol, e.start_cluster, ~0u, &broke).size());
            r->bytes_in_subdirs += clusters * cluster_bytes;
        }
        if (e.start_cluster <= 1) {
            ++r->files_without_space;
            continue;
        }
        ++r->files_with_space;
        r->bytes_in_files += whole_cluster_bytes(e.size);
        if (!mark_chain(marks, e.start_cluster, vol.highest)) r->corrupted_chains.push_back(e.path);
    }
    r->unreadable = damaged;
    for (uint32_t c = 2; c <= vol.highest; ++c) {
        uint32_t v = fat_entry_in(marks.data(), static_cast<uint32_t>(marks.size()), c);
        if (v != 0 && v < m.end_of_chain) ++r->lost_clusters;
    }

    // FAT copies that differ: the sectors of FAT 2 unlike FAT 1's.
    r->fat_copies = vol.bpb.fat_count;
    if (vol.bpb.fat_count >= 2 && !vol.fat[1].empty()) {
        for (uint32_t s = 0; s < vol.bpb.sectors_per_fat; ++s)
            if (std::memcmp(vol.fat[0].data() + s * SECTOR_SIZE, vol.fat[1].data() + s * SECTOR_SIZE, SECTOR_SIZE) != 0) {
                if (r->fat_sectors_differing == 0) r->first_differing_sector = fat_copy_sector(2) + s;
                ++r->fat_sectors_differing;
            }
    } else if (vol.bpb.fat_count >= 2) {
        std::fprintf(stderr, "korvald: %s: /: FAT 2 unreadable at sector %lu\n", vol.name.c_str(),
                     static_cast<unsigned long>(vol.fat2_bad_sector));
        r->unreadable = true;
    }
    // The owner map of the volume now in `volume`: cross-links, loops and lost chains. It is
    // forgotten first, as the image before may have had this drive and the same geometry,
    // and afterwards, so that its arrays go with the image.
    owner_map_forget();
    if (owner_map_ready()) {
        r->cross_linked_runs = static_cast<uint32_t>(owner_map.shared_runs.size());
        for (const MapFault& f : owner_map.faults)
            if (f.kind == FAULT_LOOP) ++r->loops;
        r->lost_chains = owner_map.lost_chains;
        r->lost_chain_clusters = owner_map.lost_clusters;
    }
    owner_map_forget();
    // A cluster marked bad counts among the disk report's lost clusters; by itself it is no fault.
    bool faults = r->lost_clusters > r->bad_clusters || !r->corrupted_chains.empty() || r->fat_sectors_differing ||
                  r->unreadable || r->cross_linked_runs || r->loops || r->lost_chains;
    return faults ? BATCH_DAMAGED : BATCH_OK;
}

void batch_print_report(const VolumeReport& r)
{
    const BpbFacts& b = r.bpb;
    std::printf("%s\n", r.name.c_str());
    std::printf("Format by %s\n", r.oem_name.c_str());
    std::printf("Reserved Sectors Including Boot Sector %u\n", b.reserved_sectors);
    std::printf("Bytes per Sector %u\n", b.bytes_per_sector);
    std::printf("Sectors per Cluster %u\n", b.sectors_per_cluster);
    std::printf("Space for %u Root Directory Entries\n", b.root_entries);
    std::printf("No. of copies of File Allocation Table %u\n", b.fat_count);
    std::printf("No of Sectors per File Allocation Table %lu\n", static_cast<unsigned long>(b.sectors_per_fat));
    std::printf("Total Sectors %lu\n", static_cast<unsigned long>(b.total_sectors));
    std::printf("Total Clusters %lu\n", static_cast<unsigned long>(r.data_clusters));
    std::printf("Sectors per Track %u\n", r.sectors_per_track);
    std::printf("No. of Heads %u\n", r.heads);
    std::printf("No. of hidden sectors %lu\n", static_cast<unsigned long>(r.hidden_sectors));
    std::printf("FAT type %s, media byte %02Xh\n", fat_type_name(b.fat_type), b.media_byte);
    std::printf("No of Bad Sectors %llu\n", static_cast<unsigned long long>(r.bad_sectors));
    std::printf("No of Bad Clusters %llu\n", static_cast<unsigned long long>(r.bad_clusters));
    std::printf("No of Lost Clusters %llu\n", static_cast<unsigned long long>(r.lost_clusters));
    std::printf("No of Sub Directories %llu\n", static_cast<unsigned long long>(r.subdir_count));
    std::printf("No of Files Allocated Disk Space %llu\n", static_cast<unsigned long long>(r.files_with_space));
    std::printf("No of Files Not Allocated Disk Space %llu\n", static_cast<unsigned long long>(r.files_without_space));
    std::printf("No of Deleted Files %llu\n", static_cast<unsigned long long>(r.deleted_files));
    std::printf("No of Bytes Used By System Area %llu\n", static_cast<unsigned long long>(r.system_bytes));
    std::printf("No of Bytes Used By Sub Directories %llu\n", static_cast<unsigned long long>(r.bytes_in_subdirs));
    std::printf("No of bytes Used by Bad Clusters %llu\n", static_cast<unsigned long long>(r.bytes_in_bad));
    std::printf("No of Bytes Used By Files %llu\n", static_cast<unsigned long long>(r.bytes_in_files));
    std::printf("No of Bytes Free %llu\n", static_cast<unsigned long long>(r.bytes_free));
    std::printf("Free Clusters %llu\n", static_cast<unsigned long long>(r.free_clusters));
    for (const std::string& path : r.corrupted_chains) std::printf("FAT Corrupted %s\n", path.c_str());
    if (r.fat_sectors_differing)
        std::printf("FAT copies differ in %lu sectors, the first at sector %lu\n",
                    static_cast<unsigned long>(r.fat_sectors_differing), static_cast<unsigned long>(r.first_differing_sector));
    else if (r.fat_copies >= 2)
        std::printf("FAT copies agree\n");
    std::printf("Cross-linked runs %lu\n", static_cast<unsigned long>(r.cross_linked_runs));
    std::printf("Chains that loop %lu\n", static_cast<unsigned long>(r.loops));
    std::printf("Lost chains %lu\n", static_cast<unsigned long>(r.lost_chains));
    std::printf("Clusters in lost chains %lu\n", static_cast<unsigned long>(r.lost_chain_clusters));
    std::printf("\n");
}

int batch_report(int argc, char** argv)
{
    bool json = false;
    std::vector<const char*> images;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        if (!options_end && std::strcmp(argv[i], "--") == 0) {
            options_end = true;
        } else if (!options_end && std::strcmp(argv[i], "--json") == 0) {
            json = true;
        } else if (!options_end && argv[i][0] == '-' && argv[i][1] != 0) {
            std::fprintf(stderr, "korvald report: unknown option: %s\nTry 'korvald --help'\n", argv[i]);
            return BATCH_USAGE;
        } else {
            images.push_back(argv[i]);
        }
    }
    if (images.empty()) {
        std::fprintf(stderr, "korvald report: give at least one IMAGE\nTry 'korvald --help'\n");
        return BATCH_USAGE;
    }
    // Each image in turn: one that cannot be read gets its line and a status, the others go on.
    int worst = BATCH_OK;
    for (const char* image : images) {
        uint16_t mounted = 0;
        int status = batch_mount(image, &mounted);
        std::string volumes;
        for (uint16_t drive = 0; drive < mounted && status != BATCH_USAGE; ++drive) {
            if (!drive_path(drive)) continue;
            std::string name = image;
            if (mounted > 1) name += std::string(" volume ") + static_cast<char>('A' + drive) + ":";
            BatchVolume vol;
            int s = batch_open_volume(drive, name.c_str(), &vol);
            if (s == BATCH_OK) {
                VolumeReport r;
                s = batch_volume_report(vol, &r);
                if (json) volumes += (volumes.empty() ? "" : ",") + batch_report_json(r);
                else batch_print_report(r);
            }
            if (s > status) status = s;
        }
        // One document a line: {"image": ..., "status": ..., "volumes": [...]}.
        if (json)
            std::printf("{\"image\":%s,\"status\":%d,\"volumes\":[%s]}\n", json_string(image).c_str(), status,
                        volumes.c_str());
        std::fflush(stdout);
        batch_unmount(mounted);
        if (status > worst) worst = status;
    }
    return worst;
}
