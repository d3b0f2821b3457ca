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

// FAT entries the totals take at a time.
constexpr uint32_t FAT_SCAN_ENTRIES = 16384;

// Bytes of whole clusters that a length occupies: rounded up, and at least one cluster, as
// the disk report counts a file that holds a start cluster.
uint64_t whole_cluster_bytes(uint32_t length)
{
    uint64_t k = static_cast<uint64_t>(volume.sectors_per_cluster) * SECTOR_SIZE;
    uint64_t clusters = length / k;
    if (length % k != 0 || clusters == 0) ++clusters;
    return clusters * k;
}

// Marks the chain from start in marked (a bit a cluster of FAT 1) as the disk report marks
// it, each cluster it passes taken as an end mark from then on, so that a chain that comes
// back to a cluster (its own, or one another chain marked) ends there; false when FAT 1
// breaks it (a free entry, one below 2 or a cluster outside the volume before the end).
bool mark_chain(const BatchVolume& vol, std::vector<bool>& marked, uint32_t start)
{
    FatMarks m = fat_marks();
    uint32_t c = start;
    while (c > 1 && c < m.bad) {
        if (c > vol.highest) return false;
        uint32_t v = marked[c] ? m.end_mark : batch_fat(vol, 0, c);
        marked[c] = true;
        if (v >= m.end_of_chain) break;
        if (v < 2) return false;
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
    r->backup_used = vol.backup_used;
    if (batch_read(vol, vol.backup_used, 1, boot, &bad)) {
        for (int i = 0; i < 8; ++i) {
            uint8_t c = boot[3 + i];
            r->oem_name += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
        }
        r->sectors_per_track = word_at(boot, 24);
        r->heads = word_at(boot, 26);
        r->hidden_sectors = static_cast<uint32_t>(word_at(boot, 28)) | static_cast<uint32_t>(word_at(boot, 30)) << 16;
    }
    r->fsinfo_sector = volume.fsinfo_sector;
    r->backup_boot_sector = volume.backup_boot_sector;
    r->data_clusters = total_clusters();
    r->system_bytes = static_cast<uint64_t>(first_data_sector()) * SECTOR_SIZE;
    uint64_t cluster_bytes = static_cast<uint64_t>(volume.sectors_per_cluster) * SECTOR_SIZE;
    FatMarks m = fat_marks();

    // The walk: every entry counted as the disk report counts it, every chain marked. A
    // FAT32 root is a chain of its own, counted with the system area as the disk report does.
    std::vector<bool> marked(static_cast<size_t>(vol.highest) + 1, false);
    if (volume.fat_type == 32) {
        uint32_t broke = 0;
        uint32_t clusters = static_cast<uint32_t>(batch_chain(vol, volume.root_cluster, ~0u, &broke).size());
        r->system_bytes += clusters * cluster_bytes;
        if (!mark_chain(vol, marked, volume.root_cluster)) r->corrupted_chains.push_back("/");
    }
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
        if (!mark_chain(vol, marked, e.start_cluster)) r->corrupted_chains.push_back(e.path);
    }
    r->unreadable = damaged;

    // Free and bad clusters by FAT 1 as read, and the lost ones: in use, and marked by no
    // chain (the last cluster of a lost chain, its end mark, is not counted).
    std::vector<uint32_t> entries(FAT_SCAN_ENTRIES);
    for (uint32_t first = 2; first <= vol.highest; first += FAT_SCAN_ENTRIES) {
        uint32_t count = vol.highest - first + 1 < FAT_SCAN_ENTRIES ? vol.highest - first + 1 : FAT_SCAN_ENTRIES;
        batch_fat_entries(vol, 0, first, count, entries.data());
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t v = entries[i];
            if (v == 0) ++r->free_clusters;
            if (v == m.bad) {
                ++r->bad_clusters;
                r->bad_sectors += volume.sectors_per_cluster;
                r->bytes_in_bad += cluster_bytes;
            }
            if (!marked[first + i] && v != 0 && v < m.end_of_chain) ++r->lost_clusters;
        }
    }
    r->bytes_free = r->free_clusters * cluster_bytes;

    // FAT copies that differ: the sectors of FAT 2 unlike FAT 1's.
    r->fat_copies = vol.bpb.fat_count;
    if (vol.bpb.fat_count >= 2 && batch_fat_present(vol, 1)) {
        uint8_t one[SECTOR_SIZE], two[SECTOR_SIZE];
        for (uint32_t s = 0; s < vol.bpb.sectors_per_fat; ++s) {
            batch_fat_sector(vol, 0, s, one);
            batch_fat_sector(vol, 1, s, two);
            if (std::memcmp(one, two, SECTOR_SIZE) == 0) continue;
            if (r->fat_sectors_differing == 0) r->first_differing_sector = fat_copy_sector(2) + s;
            ++r->fat_sectors_differing;
        }
    } else if (vol.bpb.fat_count >= 2) {
        std::fprintf(stderr, "korvald: %s: /: FAT 2 unreadable at sector %lu\n", vol.name.c_str(),
                     static_cast<unsigned long>(vol.fat2_bad_sector));
        r->unreadable = true;
    }
    // A cached FAT's blocks are read as they are needed: one that could not be read has read
    // as zeros, and the counts above are not to be trusted.
    for (int k = 0; k < 2 && vol.through_cache; ++k)
        if (vol.cache[k].read_errors) {
            std::fprintf(stderr, "korvald: %s: /: FAT %d unreadable in %lu blocks of %lu sectors\n", vol.name.c_str(),
                         k + 1, static_cast<unsigned long>(vol.cache[k].read_errors),
                         static_cast<unsigned long>(FAT_CACHE_BLOCK_SECTORS));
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
    bool faults = r->backup_used || r->lost_clusters > r->bad_clusters || !r->corrupted_chains.empty() ||
                  r->fat_sectors_differing || r->unreadable || r->cross_linked_runs || r->loops || r->lost_chains;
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
    if (b.fat_type == FatType::fat32) {
        std::printf("Root Directory Start Cluster %lu\n", static_cast<unsigned long>(b.root_cluster));
        std::printf("FSInfo Sector %u\n", r.fsinfo_sector);
        std::printf("Backup Boot Sector %u\n", r.backup_boot_sector);
    }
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
    if (r.backup_used)
        std::printf("Boot Sector 0 damaged: Backup Boot Sector %lu used\n", static_cast<unsigned long>(r.backup_used));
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
