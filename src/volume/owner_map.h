// The owner map: for every cluster of the volume what holds it (a file or directory of the
// tree and the cluster's place in its chain; free; bad; lost; shared by two or more chains),
// for every sector before the data area which area it is, and the faults met on the way.
// One pass over FAT 1 and the directory tree, without recursion, made on first use in a
// drive cycle and again after any write the program makes. It reads the disk into buffers
// of its own (a FAT32 FAT through FAT sector caches of its own) and writes nothing: the
// sector buffer, fat_table and cur_sector stay as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "state/globals.h"

// What holds a cluster: the kind in the top 4 bits of its word, an index below them.
constexpr uint8_t CLUSTER_FREE = 0;      // entry 0
constexpr uint8_t CLUSTER_OWNED = 1;     // in one chain: index of its ChainOwner
constexpr uint8_t CLUSTER_SHARED = 2;    // in two or more chains: index of its SharedRun
constexpr uint8_t CLUSTER_BAD = 3;       // entry FF7h / FFF7h
constexpr uint8_t CLUSTER_LOST = 4;      // allocated, and no chain of the tree reaches it
constexpr uint8_t CLUSTER_RESERVED = 5;  // lost, its entry a reserved value (FF0h-FF6h): the value

constexpr uint32_t NO_OWNER = 0xFFFFFFFFu;
constexpr uint32_t NO_NAME = 0xFFFFFFFFu;

// A file or directory of the tree whose entry names a start cluster.
struct ChainOwner {
    uint32_t parent;         // owner of the directory holding its entry; NO_OWNER for the root
    uint32_t first_cluster;  // the entry's start cluster
    uint32_t cluster_count;  // clusters of its chain, a tail shared with another chain included
    uint32_t entry_sector;   // the directory sector holding its 8.3 entry
    uint8_t entry_slot;      // the entry's slot in that sector, 0-15
    bool directory;          // attribute bit 10h
    bool cross_linked;       // a cluster of its chain is also another chain's
    uint8_t name11[11];      // name and extension as stored
    uint32_t long_name;      // offset of its long name in OwnerMap::names, or NO_NAME
};

// Clusters that two or more chains share: the run from first_cluster along the chain of the
// owner that claimed them first (owners[0]); owners[1..] are the chains that join it.
struct SharedRun {
    uint32_t first_cluster;
    uint32_t cluster_count;
    std::vector<uint32_t> owners;
};

// The faults a build meets. Fields by kind:
constexpr uint8_t FAULT_SHARED = 1;          // value: the SharedRun
constexpr uint8_t FAULT_LOOP = 2;            // owner; at: the cluster whose entry closes the loop;
                                             // value: the cluster of the same chain it names
constexpr uint8_t FAULT_PAST_VOLUME = 3;     // owner; at: the chain's last cluster (0: its start);
                                             // value: the cluster named, 1 or past the highest
constexpr uint8_t FAULT_INTO_FREE = 4;       // owner; at: the free cluster the chain reaches
constexpr uint8_t FAULT_INTO_BAD = 5;        // owner; at: the bad cluster the chain reaches
constexpr uint8_t FAULT_RESERVED_VALUE = 6;  // owner; at: the chain's last cluster; value: its entry
constexpr uint8_t FAULT_COPY_DIFFERS = 7;    // at: FAT copy; value: entries differing from FAT 1;
                                             // first: the first cluster where they do
constexpr uint8_t FAULT_COPY_UNREADABLE = 8; // at: FAT copy
constexpr uint8_t FAULT_MEDIA = 9;           // value: FAT 1 entry 0
constexpr uint8_t FAULT_NOT_CLEAN = 10;      // FAT16 entry 1 bit 15 clear: not cleanly unmounted
constexpr uint8_t FAULT_HARD_ERROR = 11;     // FAT16 entry 1 bit 14 clear: a hard error was met
constexpr uint8_t FAULT_DIRTY = 12;          // boot sector byte 37 bit 0 set
constexpr uint8_t FAULT_UNREADABLE = 13;     // owner: the directory (NO_OWNER: the root); at: sector
constexpr uint8_t FAULT_ENTRIES_SKIPPED = 14;  // value: entries not recorded, the owner table full

struct MapFault {
    uint8_t kind;
    uint32_t owner;
    uint32_t at;
    uint32_t value;
    uint32_t first;
};

// The map of the volume in `volume`. Cluster arrays are indexed by cluster number (0 and 1
// unused) up to the last cluster whose FAT 1 entry was read (the clusters past it, of a FAT
// too short for the volume, are free): 4 bytes of word and 4 of chain position a cluster (a
// FAT32 chain can be longer than 65,535 clusters), 512 KiB for 65,524 clusters and 16 MiB
// for 2,096,126, beside the owners (36 bytes each, and their long names).
struct OwnerMap {
    bool built = false;
    bool usable = false;           // FAT 1 was read: the cluster arrays describe the volume
    bool stopped = false;          // Esc stopped the build: nothing is described
    Volume geometry{};             // what it was built for
    uint32_t write_calls = 0;      // writes to the drive when it was built
    uint32_t highest_cluster = 0;  // total_clusters() + 1
    std::vector<uint32_t> cluster_words;     // kind << 28 | index
    std::vector<uint32_t> chain_positions;   // OWNED: its place in the chain, from 1; SHARED:
                                             // its place in the chain of the run's owners[0]
    std::vector<ChainOwner> owners;
    std::vector<SharedRun> shared_runs;
    std::vector<char> names;       // long names in code page 437, each zero-terminated
    std::vector<MapFault> faults;
    uint32_t lost_clusters = 0;    // CLUSTER_LOST and CLUSTER_RESERVED
    uint32_t lost_chains = 0;      // the chains they form (a loop of lost clusters is one)
    uint32_t root_owner = NO_OWNER;  // FAT32: the owner of the root directory's chain
};
extern OwnerMap owner_map;

// Forgets the map: the next use builds it again (a new drive cycle, a fresh machine).
void owner_map_forget();
// The writes the drive has made since it had made `calls` of them changed nothing the map
// reads (the length of a file in its 8.3 entry): a map current before them stays current.
// Any other write makes the next use build the map again.
void owner_map_keep_across_writes(uint32_t calls);
// Builds the map when there is none for this volume, the drive was written since, or Esc
// stopped the last build (a build that lasts shows its progress, and Esc typed meanwhile
// stops it). True when it describes the clusters; false when FAT 1 could not be read, the
// volume has no clusters (the system areas are still named) or Esc stopped the build.
bool owner_map_ready();

// The kind and index of cluster c of a ready map (CLUSTER_FREE outside the volume). Inline:
// the cluster map and the checks of the map ask them for every cluster.
constexpr uint32_t CLUSTER_KIND_SHIFT = 28;
constexpr uint32_t CLUSTER_INDEX_MASK = (1u << CLUSTER_KIND_SHIFT) - 1;
// The word of cluster c: past the arrays a cluster is free (kind 0, index 0).
inline uint32_t cluster_word(uint32_t c)
{
    return c < owner_map.cluster_words.size() ? owner_map.cluster_words[c] : 0;
}
inline uint8_t cluster_kind(uint32_t c)
{
    return c >= 2 ? static_cast<uint8_t>(cluster_word(c) >> CLUSTER_KIND_SHIFT) : CLUSTER_FREE;
}
inline uint32_t cluster_index(uint32_t c) { return cluster_word(c) & CLUSTER_INDEX_MASK; }

// The name of owner o as screens show it: its long name when it has one, else NAME.EXT; a
// directory ends in "\". With with_path, its directories from the root come first. Control
// codes show as "?". Truncated to size.
void owner_name(uint32_t o, bool with_path, char* out, size_t size);
// What holds sector s, as the sector view's heading names it: "boot sector", "FAT 2", "root
// directory", "README.TXT cluster 3 of 7", "free", "lost", "cross-linked: A.TXT, B.TXT" ...;
// empty when nothing can be said. True when it names a fault (lost, bad, cross-linked).
// A build that Esc stopped is not begun again for it: only what asks for the map itself
// (owner_map_ready) builds it again.
bool sector_owner_text(uint32_t s, bool with_path, char* out, size_t size);
// The owner whose 8.3 entry is slot of directory sector, or NO_OWNER.
uint32_t owner_of_entry(uint32_t sector, uint16_t slot);
