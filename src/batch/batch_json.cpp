// JSON text for the commands' --json output: strings escaped, and the report of a volume as
// one object.
#include <cstdio>
#include <string>

#include "batch/batch.h"
#include "batch/batch_report.h"

// Builds JSON by joining strings, with no library and no tree in memory. json_string is the base:
// keys and text values pass through it, field puts a key before a number, and batch_report_json
// strings these pieces into one object with the nested objects "totals" and "faults". Commas and
// braces are written by hand between the pieces, so adding a member means adding its comma too.
std::string json_string(const std::string& text)
{
    std::string out = "\"";
    // The bytes are read as unsigned char because, where char is signed, bytes from 80h up would
    // be negative and fall under the c < 0x20 test below.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                // Bytes from 80h up go out unchanged, so UTF-8 names stay UTF-8; the text is not
                // checked for being valid.
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

namespace {

// Gives one member without a comma on either side: field("heads", 2) yields "heads":2, the number
// unquoted.
std::string field(const char* name, unsigned long long value)
{
    return json_string(name) + ":" + std::to_string(value);
}

}  // namespace

// The text returned has no line break at its end. Key names are what readers of the output depend
// on, and several differ from the members they come from, such as "sub_directories" from
// subdir_count.
std::string batch_report_json(const VolumeReport& r)
{
    const BpbFacts& b = r.bpb;
    std::string chains = "[";
    // The comma goes before each element but the first, so an empty list gives [] and two elements
    // give one comma.
    for (size_t i = 0; i < r.corrupted_chains.size(); ++i) chains += (i ? "," : "") + json_string(r.corrupted_chains[i]);
    chains += "]";
    // The closing "}," ends "totals", and the last "}}" ends "faults" and the whole object.
    // "unreadable" is written as true or false, while "backup_boot_sector_used" is a sector
    // number, 0 when no backup was used.
    return "{" + json_string("volume") + ":" + json_string(r.name) + "," + json_string("oem_name") + ":" +
           json_string(r.oem_name) + "," + json_string("fat_type") + ":" + json_string(fat_type_name(b.fat_type)) + "," +
           field("media_byte", b.media_byte) + "," + field("bytes_per_sector", b.bytes_per_sector) + "," +
           field("reserved_sectors", b.reserved_sectors) + "," + field("sectors_per_cluster", b.sectors_per_cluster) +
           "," + field("root_entries", b.root_entries) + "," + field("fat_copies", b.fat_count) + "," +
           field("sectors_per_fat", b.sectors_per_fat) + "," + field("total_sectors", b.total_sectors) + "," +
           field("sectors_per_track", r.sectors_per_track) + "," + field("heads", r.heads) + "," +
           field("hidden_sectors", r.hidden_sectors) + "," + field("root_cluster", b.root_cluster) + "," +
           field("fsinfo_sector", r.fsinfo_sector) + "," + field("backup_boot_sector", r.backup_boot_sector) + "," +
           json_string("totals") + ":{" +
           field("data_clusters", r.data_clusters) + "," + field("free_clusters", r.free_clusters) + "," +
           field("bad_sectors", r.bad_sectors) + "," + field("bad_clusters", r.bad_clusters) + "," +
           field("lost_clusters", r.lost_clusters) + "," + field("sub_directories", r.subdir_count) + "," +
           field("files_allocated", r.files_with_space) + "," + field("files_not_allocated", r.files_without_space) +
           "," + field("deleted_files", r.deleted_files) + "," + field("bytes_system_area", r.system_bytes) + "," +
           field("bytes_sub_directories", r.bytes_in_subdirs) + "," + field("bytes_bad_clusters", r.bytes_in_bad) + "," +
           field("bytes_files", r.bytes_in_files) + "," + field("bytes_free", r.bytes_free) + "}," +
           json_string("faults") + ":{" + field("backup_boot_sector_used", r.backup_used) + "," +
           json_string("corrupted_chains") + ":" + chains + "," +
           field("fat_sectors_differing", r.fat_sectors_differing) + "," +
           field("first_differing_sector", r.first_differing_sector) + "," +
           field("cross_linked_runs", r.cross_linked_runs) + "," + field("loops", r.loops) + "," +
           field("lost_chains", r.lost_chains) + "," + field("lost_chain_clusters", r.lost_chain_clusters) + "," +
           json_string("unreadable") + ":" + (r.unreadable ? "true" : "false") + "}}";
}
