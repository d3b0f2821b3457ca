// The report of one volume: the boot sector's facts and the disk report's totals and faults.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch/batch.h"

struct VolumeReport {
    std::string name;
    BpbFacts bpb;
    std::string oem_name;             // bytes 3-10, "?" for a byte outside printable ASCII
    uint16_t sectors_per_track = 0;   // word at 24
    uint16_t heads = 0;               // word at 26
    uint32_t hidden_sectors = 0;      // 32 bits at 28
    uint16_t fsinfo_sector = 0;       // FAT32: word at 48; else 0
    uint16_t backup_boot_sector = 0;  // FAT32: word at 50; else 0
    uint32_t data_clusters = 0;
    uint64_t free_clusters = 0;
    // The disk report's totals, counted by its rules.
    uint64_t bad_sectors = 0, bad_clusters = 0, lost_clusters = 0, subdir_count = 0;
    uint64_t files_with_space = 0, files_without_space = 0, deleted_files = 0;
    uint64_t system_bytes = 0, bytes_in_subdirs = 0, bytes_in_bad = 0, bytes_in_files = 0, bytes_free = 0;
    // Faults.
    uint32_t backup_used = 0;                   // FAT32: sector 0 damaged, this backup read instead
    std::vector<std::string> corrupted_chains;  // files and directories whose chain FAT 1 breaks
    uint32_t fat_copies = 0;
    uint32_t fat_sectors_differing = 0;         // sectors of FAT 2 unlike FAT 1's
    uint32_t first_differing_sector = 0;
    bool unreadable = false;                    // a sector could not be read (its line printed)
    // From the owner map: clusters two or more chains share (runs of them), chains that
    // come back to a cluster of their own, the chains the lost clusters form and all their
    // clusters (the last of each included, which the disk report's count leaves out).
    uint32_t cross_linked_runs = 0;
    uint32_t loops = 0;
    uint32_t lost_chains = 0;
    uint32_t lost_chain_clusters = 0;
};

// Counts vol's report into *r: 0, or 1 when a fault was found.
int batch_volume_report(const BatchVolume& vol, VolumeReport* r);
// The report as text, the disk report's own words, then a blank line.
void batch_print_report(const VolumeReport& r);
// The report as one JSON object (the schema of the manual page).
std::string batch_report_json(const VolumeReport& r);
