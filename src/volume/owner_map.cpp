// The owner map's build and its questions. Every cluster is claimed at most once: a chain
// stops where it meets a cluster some chain already holds (a cross-link, recorded as a shared
// run) or one of its own (a loop), so the walk of the whole tree costs the volume's clusters
// plus its directory entries, and crafted FATs and directories that contain themselves end
// in a finite map. Directories wait in a queue, not on the stack: nesting has no limit.
#include "volume/owner_map.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "drives/drives.h"
#include "platform/progress.h"
#include "volume/dir_entry.h"
#include "volume/fat.h"
#include "volume/fat_cache.h"
#include "volume/long_names.h"
#include "volume/volume.h"

OwnerMap owner_map;

namespace {

// Owners that claim no cluster of their own (chains that join another at their start,
// entries whose start cluster is outside the volume) are recorded up to this many; every
// other owner claims at least one cluster, so the table stays within the volume's size.
constexpr uint32_t EXTRA_OWNERS = 65536;
// Sectors of the root directory read in one transfer.
constexpr uint32_t ROOT_RUN = 64;

uint32_t make_word(uint8_t kind, uint32_t index) { return static_cast<uint32_t>(kind) << CLUSTER_KIND_SHIFT | index; }
uint8_t kind_of(uint32_t word) { return static_cast<uint8_t>(word >> CLUSTER_KIND_SHIFT); }
uint32_t index_of(uint32_t word) { return word & CLUSTER_INDEX_MASK; }

// What one build works with: FAT 1 as read, the queue of directories still to read, and the
// buffers of the directory walk.
struct Build {
    std::vector<uint8_t> fat;  // FAT 1: the entries of clusters 0 .. highest (FAT12, FAT16)
    mutable FatCache fat1;     // FAT 1 through the cache instead (FAT32: its FAT may be large)
    uint32_t fat_sectors = 0;  // sectors of each copy that hold the entries of clusters 0 .. highest
    bool wide = false;         // 16-bit entries
    uint32_t entry_count = 0;  // FAT12, FAT16: entries 0 .. entry_count - 1 lie inside fat (no
                               // further than the highest cluster); the others read 0
    FatMarks marks{};
    std::vector<uint32_t> directories;  // owners whose directory is to be read, in order
    std::vector<uint8_t> run_buffer;  // directory sectors as read; after the walk, the scratch
                                      // of the lost-chain count and of the FAT copy compared
    uint8_t previous[SECTOR_SIZE];  // the directory sector before the one being read
    bool have_previous = false;
    uint32_t extra_owners = 0;
    uint32_t skipped_entries = 0;
    uint32_t clusters_in_use = 0;  // FAT 1 entries that are not 0, and those claimed so far:
    uint32_t clusters_claimed = 0; // how far the build has got
    bool stopped = false;          // Esc typed during the build
};

// The long names of the directory sector being read, kept between builds rather than made
// afresh. It is some 16 KiB: only a sector with long-name slots writes it, and while
// long_names_held is clear no slot of it is read (every slot then has no name), so a tree
// of 8.3 names never touches it.
LongNameSector long_names;
bool long_names_held = false;

inline uint32_t fat1_entry(const Build& b, uint32_t n)
{
    if (b.fat.empty()) {
        // FAT32: in place in the block the last entry came from, or through the cache.
        if (const uint8_t* p = fat_cache_last_bytes(b.fat1, 4ull * n, 4)) return fat32_entry(p, 0);
        return fat_cache_entry(b.fat1, n);
    }
    return n < b.entry_count ? fat12_16_entry(b.fat.data(), n, b.wide) : 0;
}

// The highest cluster whose FAT 1 entry was read (FAT32: that FAT 1's sectors hold, through
// the cache, which reads the others as 0): the cluster arrays end here.
uint32_t highest_loaded(const Build& b)
{
    if (!b.fat.empty()) return b.entry_count - 1;
    uint64_t held = static_cast<uint64_t>(volume.sectors_per_fat) * (SECTOR_SIZE / 4);
    return held - 1 < owner_map.highest_cluster ? static_cast<uint32_t>(held - 1) : owner_map.highest_cluster;
}

void add_fault(uint8_t kind, uint32_t owner, uint32_t at, uint32_t value = 0, uint32_t first = 0)
{
    owner_map.faults.push_back({kind, owner, at, value, first});
}

bool in_volume(uint32_t c) { return c >= 2 && c <= owner_map.highest_cluster; }

// The chain position of cluster c of the volume: the arrays end at the last cluster whose
// FAT 1 entry was read, and the clusters past it are free (cluster_word gives their word).
uint32_t position_of(uint32_t c) { return c < owner_map.chain_positions.size() ? owner_map.chain_positions[c] : 0; }

// A cluster no chain has claimed yet, though its entry says it is in use.
bool unclaimed(uint32_t c)
{
    uint8_t kind = kind_of(cluster_word(c));
    return kind == CLUSTER_LOST || kind == CLUSTER_RESERVED;
}

// FAT 1, as many sectors as the entries of the volume's clusters take (no more than a copy
// holds): FAT12 and FAT16 entries are decoded from its bytes where they are asked for. False
// when it cannot be read.
bool read_fat1(Build& b)
{
    uint64_t highest = owner_map.highest_cluster;
    uint64_t bytes = volume.fat_type == 32   ? 4 * (highest + 1)
                     : volume.fat_type == 16 ? 2 * (highest + 1)
                                             : (3 * highest) / 2 + 2;
    uint64_t sectors = (bytes + SECTOR_SIZE - 1) / SECTOR_SIZE;
    if (sectors > volume.sectors_per_fat) sectors = volume.sectors_per_fat;
    b.fat_sectors = static_cast<uint32_t>(sectors);
    if (b.fat_sectors == 0) return false;
    if (volume.fat_type == 32) {
        // Every entry is read once here: a block that cannot be read makes FAT 1 unreadable.
        fat_cache_serve(b.fat1, 1);
        for (uint32_t n = 0; n <= highest_loaded(b); n += FAT_CACHE_BLOCK_ENTRIES32)
            fat1_entry(b, n);
        return b.fat1.read_errors == 0;
    }
    b.fat.assign(b.fat_sectors * SECTOR_SIZE, 0);
    b.wide = volume.fat_type == 16;
    if (abs_read(volume.drive, b.fat_sectors, fat_copy_sector(1), b.fat.data()) != 0) return false;
    uint64_t inside = fat_entries_in(static_cast<uint32_t>(b.fat.size()));
    b.entry_count = static_cast<uint32_t>(inside < highest + 1 ? inside : highest + 1);
    return true;
}

// Every cluster as FAT 1 gives it, before any chain claims it: free, bad, or allocated (lost
// until a chain of the tree reaches it). Clusters past the entries read stay free.
void classify_clusters(Build& b)
{
    uint32_t* words = owner_map.cluster_words.data();
    uint32_t highest = highest_loaded(b);
    uint32_t in_use = 0;
    auto classify = [&](uint32_t c, uint32_t v) {
        if (v != 0) ++in_use;
        if (v == 0)
            words[c] = make_word(CLUSTER_FREE, 0);
        else if (v == b.marks.bad)
            words[c] = make_word(CLUSTER_BAD, 0);
        else if (v >= b.marks.reserved && v < b.marks.bad)
            words[c] = make_word(CLUSTER_RESERVED, v);
        else
            words[c] = make_word(CLUSTER_LOST, 0);
    };
    uint32_t c = 2;
    if (!b.fat.empty() && !b.wide) {
        // FAT12: a pair of entries at a time (every entry up to highest lies inside fat).
        for (; c + 1 <= highest; c += 2) {
            uint32_t first, second;
            fat12_pair(b.fat.data(), c, &first, &second);
            classify(c, first);
            classify(c + 1, second);
        }
    }
    for (; c <= highest; ++c) classify(c, fat1_entry(b, c));
    b.clusters_in_use = in_use;
}

// Chain o, having claimed pos clusters, meets cluster c that another chain holds: c and the
// clusters after it along that chain are shared from now on. Sets o's cluster count.
void join_chain(uint32_t o, uint32_t c, uint32_t pos, const Build& b)
{
    uint32_t word = owner_map.cluster_words[c];
    uint32_t run;
    if (kind_of(word) == CLUSTER_OWNED) {
        uint32_t holder = index_of(word);
        run = static_cast<uint32_t>(owner_map.shared_runs.size());
        owner_map.shared_runs.push_back({c, 0, {holder, o}});
        owner_map.owners[holder].cross_linked = true;
        // Only the holder's own clusters turn shared, each once: the run stops at the end of
        // its chain, at a loop's return and at clusters already shared with others.
        SharedRun& r = owner_map.shared_runs[run];
        for (uint32_t x = c; in_volume(x) && cluster_word(x) == word; x = fat1_entry(b, x)) {
            owner_map.cluster_words[x] = make_word(CLUSTER_SHARED, run);
            ++r.cluster_count;
        }
        add_fault(FAULT_SHARED, o, c, run);
    } else {
        run = index_of(word);
        owner_map.shared_runs[run].owners.push_back(o);
    }
    owner_map.owners[o].cross_linked = true;
    const ChainOwner& first = owner_map.owners[owner_map.shared_runs[run].owners[0]];
    uint32_t tail = first.cluster_count + 1 - owner_map.chain_positions[c];
    owner_map.owners[o].cluster_count = pos + tail;
}

// Follows owner o's chain from its start cluster through FAT 1, claiming every cluster no
// chain holds yet, until its end or the first cluster it may not claim.
void claim_chain(uint32_t o, Build& b)
{
    uint32_t c = owner_map.owners[o].first_cluster;
    if (!in_volume(c)) {
        add_fault(FAULT_PAST_VOLUME, o, 0, c);
        return;
    }
    uint32_t previous = 0;
    uint32_t pos = 0;
    // The arrays as they stand for the whole walk: a chain's clusters are claimed in them,
    // and nothing here changes their size.
    uint32_t* words = owner_map.cluster_words.data();
    uint32_t* positions = owner_map.chain_positions.data();
    size_t held = owner_map.cluster_words.size();
    uint32_t mine = make_word(CLUSTER_OWNED, o);
    for (;;) {
        uint32_t word = c < held ? words[c] : make_word(CLUSTER_FREE, 0);
        uint8_t kind = kind_of(word);
        if (kind < CLUSTER_LOST) {  // not a cluster in use that no chain holds yet
            if (word == mine) {
                add_fault(FAULT_LOOP, o, previous, c);
                break;
            }
            if (kind == CLUSTER_OWNED || kind == CLUSTER_SHARED) {
                join_chain(o, c, pos, b);
                return;
            }
            add_fault(kind == CLUSTER_FREE ? FAULT_INTO_FREE : FAULT_INTO_BAD, o, c);
            break;
        }
        words[c] = mine;
        positions[c] = ++pos;
        ++b.clusters_claimed;
        uint32_t v = fat1_entry(b, c);
        if (v >= b.marks.end_of_chain) break;
        if (v >= b.marks.reserved) {
            add_fault(FAULT_RESERVED_VALUE, o, c, v);
            break;
        }
        if (!in_volume(v)) {
            add_fault(FAULT_PAST_VOLUME, o, c, v);
            break;
        }
        previous = c;
        c = v;
    }
    owner_map.owners[o].cluster_count = pos;
}

// Records the owner of entry e (slot of directory sector, in directory parent) and claims its
// chain; a directory that claimed its first cluster joins the queue.
void add_owner(const uint8_t* e, uint32_t sector, uint16_t slot, uint32_t parent, Build& b)
{
    uint32_t start = entry_start_cluster(e);
    bool claims = in_volume(start) && unclaimed(start);
    if (!claims) {
        if (b.extra_owners >= EXTRA_OWNERS) {
            ++b.skipped_entries;
            return;
        }
        ++b.extra_owners;
    }
    ChainOwner w{};
    w.parent = parent;
    w.first_cluster = start;
    w.entry_sector = sector;
    w.entry_slot = static_cast<uint8_t>(slot);
    w.directory = (e[11] & ATTR_DIRECTORY) != 0;
    std::memcpy(w.name11, e, 11);
    w.long_name = NO_NAME;
    const LongName& name = long_names.names[slot];  // read only while long_names_held
    if (long_names_held && name.slot_count > 0) {
        w.long_name = static_cast<uint32_t>(owner_map.names.size());
        owner_map.names.insert(owner_map.names.end(), name.cp437, name.cp437 + name.length);
        owner_map.names.push_back(0);
    }
    uint32_t o = static_cast<uint32_t>(owner_map.owners.size());
    owner_map.owners.push_back(w);
    claim_chain(o, b);
    if (w.directory && claims) b.directories.push_back(o);
}

bool is_long_name_slot(const uint8_t* e) { return e[0] != ENTRY_END && e[11] == ATTR_LONG_NAME; }

// The entries of one directory sector of directory dir. False at the directory's end mark.
bool read_entries(const uint8_t* bytes, uint32_t sector, uint32_t dir, Build& b)
{
    // Long names are decoded only where slots stand: in this sector, or running into it.
    bool slots = b.have_previous && is_long_name_slot(b.previous + SECTOR_SIZE - 32);
    for (uint16_t slot = 0; slot < 16 && !slots; ++slot) slots = is_long_name_slot(bytes + 32 * slot);
    if (slots) {
        lfn_decode_sector(bytes, b.have_previous ? b.previous : nullptr, &long_names);
        long_names_held = true;
    } else {
        long_names_held = false;
    }

    bool more = true;
    for (uint16_t slot = 0; slot < 16; ++slot) {
        const uint8_t* e = bytes + 32 * slot;
        if (e[0] == ENTRY_END) {
            more = false;
            break;
        }
        if (e[0] == ENTRY_DELETED || e[0] == ENTRY_DOT || (e[11] & ATTR_VOLUME_LABEL)) continue;
        if (entry_start_cluster(e) == 0) continue;  // holds no cluster
        add_owner(e, sector, slot, dir, b);
    }
    std::memcpy(b.previous, bytes, SECTOR_SIZE);
    b.have_previous = true;
    return more;
}

// Reads count consecutive sectors of directory dir from first and takes their entries; one
// transfer, or sector by sector when it fails, each unreadable sector a fault. False at the
// directory's end mark, and when Esc stops the build before the transfer.
bool read_directory_sectors(uint32_t first, uint32_t count, uint32_t dir, Build& b)
{
    if (!progress_step(b.clusters_claimed, b.clusters_in_use)) {
        b.stopped = true;
        return false;
    }
    b.run_buffer.resize(static_cast<size_t>(count) * SECTOR_SIZE);
    bool whole = abs_read(volume.drive, count, first, b.run_buffer.data()) == 0;
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t* bytes = b.run_buffer.data() + static_cast<size_t>(k) * SECTOR_SIZE;
        if (!whole && abs_read(volume.drive, 1, first + k, bytes) != 0) {
            add_fault(FAULT_UNREADABLE, dir, first + k);
            b.have_previous = false;
            continue;
        }
        if (!read_entries(bytes, first + k, dir, b)) return false;
    }
    return true;
}

// True when cluster next follows cluster c in directory d's own chain: claimed for d, or
// shared with d as the run's first holder, one place further on.
bool next_of_directory(uint32_t d, uint32_t c, uint32_t next)
{
    if (!in_volume(next) || position_of(next) != owner_map.chain_positions[c] + 1) return false;
    uint32_t word = cluster_word(next);
    if (kind_of(word) == CLUSTER_OWNED) return index_of(word) == d;
    return kind_of(word) == CLUSTER_SHARED && owner_map.shared_runs[index_of(word)].owners[0] == d;
}

// A sub-directory's clusters in chain order, as far as its chain was its own to claim; its
// entries belong to directory parent_of_entries (d itself, but NO_OWNER for a FAT32 root).
// Clusters that follow each other on the disk as in the chain are read in one transfer, up
// to ROOT_RUN sectors (a whole cluster at least).
void read_directory_chain(uint32_t d, uint32_t parent_of_entries, Build& b)
{
    b.have_previous = false;
    uint32_t spc = volume.sectors_per_cluster;
    uint32_t most = spc < ROOT_RUN ? ROOT_RUN / spc : 1;
    for (uint32_t c = owner_map.owners[d].first_cluster; in_volume(c);) {
        uint32_t last = c, run = 1;
        uint32_t next = fat1_entry(b, last);
        while (run < most && next == last + 1 && next_of_directory(d, last, next)) {
            last = next;
            ++run;
            next = fat1_entry(b, last);
        }
        if (!read_directory_sectors(cluster_to_sector(c), run * spc, parent_of_entries, b)) return;
        if (!next_of_directory(d, last, next)) return;
        c = next;
    }
}

void read_sub_directory(uint32_t d, Build& b) { read_directory_chain(d, d, b); }

// A FAT32 root is a cluster chain: it gets an owner of its own (no name, so that it shows as
// "\"), which claims the chain; its entries have no parent, as those of a FAT12 or FAT16 root.
void read_root_chain(Build& b)
{
    ChainOwner root{};
    root.parent = NO_OWNER;
    root.first_cluster = volume.root_cluster;
    root.directory = true;
    std::memset(root.name11, ' ', 11);
    root.long_name = NO_NAME;
    uint32_t o = static_cast<uint32_t>(owner_map.owners.size());
    owner_map.owners.push_back(root);
    owner_map.root_owner = o;
    claim_chain(o, b);
    if (owner_map.owners[o].cluster_count > 0) read_directory_chain(o, NO_OWNER, b);
}

void read_root_directory(Build& b)
{
    if (volume.fat_type == 32) {
        read_root_chain(b);
        return;
    }
    b.have_previous = false;
    uint32_t sectors = volume.root_entries / 16u;
    for (uint32_t done = 0; done < sectors;) {
        uint32_t count = sectors - done < ROOT_RUN ? sectors - done : ROOT_RUN;
        if (!read_directory_sectors(first_root_sector() + done, count, NO_OWNER, b)) return;
        done += count;
    }
}

// Marks of the lost-chain count, one byte a cluster.
constexpr uint8_t LOST_NAMED = 1;    // another lost cluster's entry names it
constexpr uint8_t LOST_COUNTED = 2;  // reached from a chain already counted

// Marks the lost clusters from c on along FAT 1 until one already counted or not lost; the
// number marked.
uint32_t follow_lost_chain(uint32_t c, std::vector<uint8_t>& marks, const Build& b)
{
    uint32_t marked = 0;
    for (; in_volume(c) && unclaimed(c) && !(marks[c] & LOST_COUNTED); c = fat1_entry(b, c)) {
        marks[c] |= LOST_COUNTED;
        ++marked;
    }
    return marked;
}

// The lost clusters and the chains they form: a chain starts at a lost cluster no other lost
// cluster names; what no such start reaches are loops, one chain each. Only a cluster whose
// entry was read can be lost.
void count_lost(Build& b)
{
    uint32_t highest = highest_loaded(b);
    std::vector<uint8_t>& marks = b.run_buffer;  // the directory walk is done with it
    marks.assign(static_cast<size_t>(highest) + 1, 0);  // as far as the cluster arrays
    for (uint32_t c = 2; c <= highest; ++c) {
        if (!unclaimed(c)) continue;
        ++owner_map.lost_clusters;
        uint32_t v = fat1_entry(b, c);
        if (in_volume(v) && unclaimed(v)) marks[v] |= LOST_NAMED;
    }
    uint32_t counted = 0;
    for (uint32_t c = 2; c <= highest && counted < owner_map.lost_clusters; ++c)
        if (unclaimed(c) && !(marks[c] & LOST_NAMED)) {
            ++owner_map.lost_chains;
            counted += follow_lost_chain(c, marks, b);
        }
    for (uint32_t c = 2; c <= highest && counted < owner_map.lost_clusters; ++c)
        if (unclaimed(c) && !(marks[c] & LOST_COUNTED)) {
            ++owner_map.lost_chains;
            counted += follow_lost_chain(c, marks, b);
        }
}

// Entry 0 carries the media byte with every other bit set; FAT16's entry 1 keeps the clean
// shutdown bit (15) and the no-hard-error bit (14); boot sector byte 37 bit 0 is the dirty
// flag of a DOS 4 parameter block (extended signature 29h at byte 38).
void check_fat_marks(const Build& b)
{
    uint32_t expected = (b.marks.end_mark & ~0xFFu) | volume.media_byte;
    uint32_t entry0 = fat1_entry(b, 0);
    if (entry0 != expected) add_fault(FAULT_MEDIA, NO_OWNER, 0, entry0, expected);
    if (volume.fat_type == 16 || volume.fat_type == 32) {
        // FAT32 keeps the same two bits at 27 and 26 of its 28.
        uint32_t clean = volume.fat_type == 32 ? 0x08000000 : 0x8000;
        uint32_t entry1 = fat1_entry(b, 1);
        if (!(entry1 & clean)) add_fault(FAULT_NOT_CLEAN, NO_OWNER, 1, entry1);
        if (!(entry1 & clean >> 1)) add_fault(FAULT_HARD_ERROR, NO_OWNER, 1, entry1);
    }
    // The FAT32 parameter block is longer: its dirty flag is byte 65, its signature byte 66.
    uint16_t flags = volume.fat_type == 32 ? 65 : 37;
    uint8_t boot[SECTOR_SIZE];
    if (abs_read(volume.drive, 1, 0, boot) == 0 && boot[flags + 1] == 0x29 && (boot[flags] & 1))
        add_fault(FAULT_DIRTY, NO_OWNER, 0, boot[flags]);
}

// The entries of FAT32 copy k that differ from FAT 1's (their 28 bits), over clusters 0 ..
// highest, compared through both caches a block at a time: blocks the same byte for byte
// hold no differing entry. False when a block of copy k cannot be read (what else differs
// is then not asked).
bool compare_fat32_copy(Build& b, FatCache& other, uint32_t k, uint32_t highest, uint32_t* differing,
                        uint32_t* first)
{
    fat_cache_serve(other, k);
    for (uint64_t base = 0; base <= highest; base += FAT_CACHE_BLOCK_ENTRIES32) {
        uint32_t block = static_cast<uint32_t>(base / FAT_CACHE_BLOCK_ENTRIES32);
        const uint8_t* mine = fat_cache_block(b.fat1, block);
        const uint8_t* theirs = fat_cache_block(other, block);
        if (other.read_errors) return false;
        uint64_t left = highest - base + 1;
        uint32_t count = left < FAT_CACHE_BLOCK_ENTRIES32 ? static_cast<uint32_t>(left) : FAT_CACHE_BLOCK_ENTRIES32;
        if (std::memcmp(mine, theirs, 4 * static_cast<size_t>(count)) == 0) continue;
        for (uint32_t i = 0; i < count; ++i) {
            if (fat32_entry(mine, i) == fat32_entry(theirs, i)) continue;
            if ((*differing)++ == 0) *first = static_cast<uint32_t>(base) + i;
        }
    }
    return true;
}

// Every other FAT copy against FAT 1, entry by entry over the volume's clusters (as far as
// the entries read: both copies' later ones read as 0; FAT32: both through caches, a block
// of each at a time).
void compare_fat_copies(Build& b)
{
    std::vector<uint8_t>& copy = b.run_buffer;  // the lost-chain count is done with it
    copy.resize(b.fat.size());
    FatCache other;
    for (uint32_t k = 2; k <= volume.fat_count; ++k) {
        uint32_t differing = 0, first = 0;
        if (b.fat.empty()) {
            if (!compare_fat32_copy(b, other, k, highest_loaded(b), &differing, &first)) {
                add_fault(FAULT_COPY_UNREADABLE, NO_OWNER, k);
                continue;
            }
        } else if (abs_read(volume.drive, b.fat_sectors, fat_copy_sector(k), copy.data()) != 0) {
            add_fault(FAULT_COPY_UNREADABLE, NO_OWNER, k);
            continue;
        } else if (copy != b.fat) {  // the usual case: the same byte for byte
            for (uint32_t n = 0; n <= highest_loaded(b); ++n) {
                if (fat12_16_entry(copy.data(), n, b.wide) == fat1_entry(b, n)) continue;
                if (differing++ == 0) first = n;
            }
        }
        if (differing) add_fault(FAULT_COPY_DIFFERS, NO_OWNER, k, differing, first);
    }
}

// An empty buffer of from's capacity into to, from being given up.
template <typename T>
void keep_buffer(std::vector<T>& from, std::vector<T>& to)
{
    from.clear();
    to.swap(from);
}

// An empty map, as owner_map_forget leaves it, that keeps the buffers of its arrays: a
// rebuild after a write (a FILE REPORT's repair, an undelete) fills them again for the
// same volume without allocating them anew.
void clear_map_keeping_buffers()
{
    OwnerMap old = std::move(owner_map);
    owner_map = OwnerMap{};
    keep_buffer(old.cluster_words, owner_map.cluster_words);
    keep_buffer(old.chain_positions, owner_map.chain_positions);
    keep_buffer(old.owners, owner_map.owners);
    keep_buffer(old.shared_runs, owner_map.shared_runs);
    keep_buffer(old.names, owner_map.names);
    keep_buffer(old.faults, owner_map.faults);
}

void build_owner_map()
{
    clear_map_keeping_buffers();
    owner_map.built = true;
    owner_map.geometry = volume;
    owner_map.write_calls = drive_write_calls(volume.drive);
    if (volume.fat_type != 12 && volume.fat_type != 16 && volume.fat_type != 32) return;
    uint32_t clusters = total_clusters();
    if (clusters == 0) return;
    owner_map.highest_cluster = clusters + 1;

    Build b;
    b.marks = fat_marks();
    if (!read_fat1(b)) return;
    owner_map.usable = true;
    owner_map.cluster_words.assign(static_cast<size_t>(highest_loaded(b)) + 1, make_word(CLUSTER_FREE, 0));
    owner_map.chain_positions.assign(static_cast<size_t>(highest_loaded(b)) + 1, 0);
    classify_clusters(b);
    // Every owner but the extra ones claims a cluster in use, and each is an entry of 32
    // bytes on the disk: room for the fewer of the two (up to a bound; a larger tree grows the
    // table), so that the table is not copied as it grows.
    constexpr uint64_t RESERVED_OWNERS = 65536;
    uint64_t room = std::min<uint64_t>(b.clusters_in_use, drive_sector_count(volume.drive) * 16ull) + 1;
    owner_map.owners.reserve(static_cast<size_t>(std::min(room, RESERVED_OWNERS)));

    progress_begin("Clusters mapped", attr_alt);
    read_root_directory(b);
    for (size_t next = 0; next < b.directories.size() && !b.stopped; ++next)
        read_sub_directory(b.directories[next], b);
    progress_end();
    if (b.stopped) {
        // Half a map would name clusters lost that the rest of the tree holds.
        Volume geometry = owner_map.geometry;
        uint32_t write_calls = owner_map.write_calls;
        owner_map_forget();
        owner_map.built = owner_map.stopped = true;
        owner_map.geometry = geometry;
        owner_map.write_calls = write_calls;
        return;
    }
    if (b.skipped_entries) add_fault(FAULT_ENTRIES_SKIPPED, NO_OWNER, 0, b.skipped_entries);

    count_lost(b);
    check_fat_marks(b);
    compare_fat_copies(b);
}  // the FAT copy and the buffers go with b; the map keeps only its arrays

bool same_geometry(const Volume& a, const Volume& b)
{
    return a.drive == b.drive && a.reserved_sectors == b.reserved_sectors &&
           a.sectors_per_cluster == b.sectors_per_cluster && a.fat_count == b.fat_count &&
           a.root_entries == b.root_entries && a.total_sectors == b.total_sectors &&
           a.media_byte == b.media_byte && a.sectors_per_fat == b.sectors_per_fat && a.fat_type == b.fat_type;
}

// A name being written into out (size bytes, at least 1, kept zero-terminated): used bytes
// so far, so that each piece is added without measuring what is already there.
struct NameText {
    char* out;
    size_t size;
    size_t used;
};

// Every byte as a name shows it: control codes (00h-1Fh, 7Fh) as "?".
constexpr auto SHOWN_BYTE = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    return t;
}();

// Appends at most length bytes of text (fewer at a 00h byte), cut where out is full.
void append(NameText& t, const char* text, size_t length)
{
    size_t room = t.size - 1 - t.used;
    size_t n = strnlen(text, length < room ? length : room);
    for (size_t i = 0; i < n; ++i) t.out[t.used + i] = SHOWN_BYTE[static_cast<uint8_t>(text[i])];
    t.used += n;
    t.out[t.used] = 0;
}
void append(NameText& t, const char* text) { append(t, text, std::strlen(text)); }

bool name_full(const NameText& t) { return t.used + 1 >= t.size; }

// An owner's own name: its long name, or the 8.3 name as NAME.EXT; "\" after a directory.
void append_own_name(uint32_t o, NameText& t)
{
    const ChainOwner& w = owner_map.owners[o];
    if (w.long_name != NO_NAME) {
        append(t, owner_map.names.data() + w.long_name);
    } else {
        size_t base = 8, ext = 3;
        while (base > 0 && w.name11[base - 1] == ' ') --base;
        while (ext > 0 && w.name11[8 + ext - 1] == ' ') --ext;
        append(t, reinterpret_cast<const char*>(w.name11), base);
        if (ext > 0) {
            append(t, ".");
            append(t, reinterpret_cast<const char*>(w.name11) + 8, ext);
        }
    }
    if (w.directory) append(t, "\\");
}

// Owner o's name after what t holds: with_path, its directories from the root first (a
// parent is always recorded before the entries of its directory, so the climb ends); a path
// longer than the text is cut.
void append_owner_name(uint32_t o, bool with_path, NameText& t)
{
    if (o >= owner_map.owners.size()) return;
    if (with_path) {
        static std::vector<uint32_t> path;  // kept: no allocation for every name asked
        path.clear();
        for (uint32_t p = owner_map.owners[o].parent; p != NO_OWNER; p = owner_map.owners[p].parent) path.push_back(p);
        for (size_t i = path.size(); i-- > 0 && !name_full(t);) append_own_name(path[i], t);
    }
    append_own_name(o, t);
}

// "cross-linked: " and the names of the owners of shared run r, separated by commas.
void append_shared_names(uint32_t r, bool with_path, NameText& t)
{
    append(t, "cross-linked: ");
    const std::vector<uint32_t>& owners = owner_map.shared_runs[r].owners;
    for (size_t i = 0; i < owners.size() && !name_full(t); ++i) {
        if (i > 0) append(t, ", ");
        // Each name as owner_name gives it, cut at 255 bytes, before it joins the list.
        char name[256];
        NameText one{name, sizeof name, 0};
        name[0] = 0;
        append_owner_name(owners[i], with_path, one);
        append(t, name, one.used);
    }
}

}  // namespace

void owner_map_forget() { owner_map = OwnerMap{}; }

// A map (or a stopped build) made for this volume as it stands: no write since.
static bool map_current()
{
    return owner_map.built && same_geometry(owner_map.geometry, volume) &&
           owner_map.write_calls == drive_write_calls(volume.drive);
}

void owner_map_keep_across_writes(uint32_t calls)
{
    if (owner_map.built && owner_map.write_calls == calls && same_geometry(owner_map.geometry, volume))
        owner_map.write_calls = drive_write_calls(volume.drive);
}

bool owner_map_ready()
{
    if (!map_current() || owner_map.stopped) build_owner_map();
    return owner_map.usable;
}

void owner_name(uint32_t o, bool with_path, char* out, size_t size)
{
    if (size == 0) return;
    out[0] = 0;
    NameText t{out, size, 0};
    append_owner_name(o, with_path, t);
}

bool sector_owner_text(uint32_t s, bool with_path, char* out, size_t size)
{
    if (size == 0) return false;
    out[0] = 0;
    if (s >= volume.total_sectors) return false;
    if (s == 0) {
        std::snprintf(out, size, "boot sector");
        return false;
    }
    if (s < volume.reserved_sectors) {
        std::snprintf(out, size, "reserved sector");
        return false;
    }
    if (s < first_root_sector()) {
        std::snprintf(out, size, "FAT %lu", static_cast<unsigned long>((s - volume.reserved_sectors) / volume.sectors_per_fat + 1));
        return false;
    }
    if (s < first_data_sector()) {
        std::snprintf(out, size, "root directory");
        return false;
    }
    if ((owner_map.stopped && map_current()) || !owner_map_ready()) return false;
    uint32_t c = sector_to_cluster(s);
    if (c > owner_map.highest_cluster) {
        std::snprintf(out, size, "past the last cluster");
        return false;
    }
    uint32_t word = cluster_word(c);
    switch (kind_of(word)) {
    case CLUSTER_FREE: std::snprintf(out, size, "free"); return false;
    case CLUSTER_BAD: std::snprintf(out, size, "bad cluster"); return true;
    case CLUSTER_LOST: std::snprintf(out, size, "lost"); return true;
    case CLUSTER_RESERVED:
        std::snprintf(out, size, "lost, reserved value %lXh", static_cast<unsigned long>(index_of(word)));
        return true;
    case CLUSTER_SHARED: {
        NameText t{out, size, 0};
        append_shared_names(index_of(word), with_path, t);
        return true;
    }
    default: break;
    }
    uint32_t o = index_of(word);
    if (o == owner_map.root_owner)
        std::snprintf(out, size, "root directory");
    else
        owner_name(o, with_path, out, size);
    char place[48];
    std::snprintf(place, sizeof place, " cluster %lu of %lu", static_cast<unsigned long>(position_of(c)),
                  static_cast<unsigned long>(owner_map.owners[o].cluster_count));
    NameText t{out, size, std::strlen(out)};
    append(t, place);
    return false;
}

uint32_t owner_of_entry(uint32_t sector, uint16_t slot)
{
    for (uint32_t o = 0; o < owner_map.owners.size(); ++o)
        if (owner_map.owners[o].entry_sector == sector && owner_map.owners[o].entry_slot == slot) return o;
    return NO_OWNER;
}
