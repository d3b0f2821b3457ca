// Sectors of one FAT copy read on demand in blocks, for a FAT too large to hold whole: however
// large the FAT, a cache holds at most FAT_CACHE_BLOCKS blocks of FAT_CACHE_BLOCK_SECTORS.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t FAT_CACHE_BLOCK_SECTORS = 128;  // 64 KiB a block, read in one transfer
constexpr uint32_t FAT_CACHE_BLOCKS = 64;          // 4 MiB a cache at most
constexpr uint32_t FAT_CACHE_BLOCK_BYTES = FAT_CACHE_BLOCK_SECTORS * 512;  // of 512-byte sectors
constexpr uint32_t FAT_CACHE_BLOCK_ENTRIES32 = FAT_CACHE_BLOCK_BYTES / 4;  // FAT32 entries a block

// One FAT copy of the volume in `volume`. Blocks are read as entries are asked for and the
// oldest read gives way when all are taken; nothing is ever written back.
struct FatCache {
    uint32_t copy = 0;                  // FAT copy served, counted from 1; 0: none
    uint32_t read_errors = 0;           // blocks that could not be read (their bytes read as 0)
    uint32_t next_victim = 0;           // the slot the next block read replaces
    uint32_t last_slot = 0;             // the slot the last byte came from
    uint32_t slots_taken = 0;           // slots read into since the copy was served
    std::vector<uint32_t> blocks;       // block number held in each slot; ~0 for none
    // Each slot's sectors: those of its block that lie inside the copy (none for a block that
    // could not be read). The block's bytes past them read as 0 without being held.
    std::vector<std::vector<uint8_t>> bytes;
};

// Forgets every block and serves FAT copy k from now on (the buffers are taken on first use).
void fat_cache_serve(FatCache& cache, uint32_t k);
// Forgets every block and gives the buffers back.
void fat_cache_release(FatCache& cache);
// Copies count bytes of the served copy from byte offset into out. Bytes past the copy's
// sectors, and those of a block that cannot be read (counted in read_errors), read as 0.
void fat_cache_read(FatCache& cache, uint64_t offset, uint8_t* out, uint32_t count);
// The sectors of block b of the served copy that lie inside it (read as fat_cache_read reads
// them), valid until the next read from this cache: only the bytes of the copy's entries may
// be read there.
const uint8_t* fat_cache_block(FatCache& cache, uint32_t b);
// The count bytes of the served copy from byte offset, in place, when they lie inside one
// block and inside the copy; null otherwise (past the copy they read as 0). Valid until the
// next read from this cache.
const uint8_t* fat_cache_bytes(FatCache& cache, uint64_t offset, uint32_t count);
// The same when the block is the one the last bytes came from, without reading anything;
// null otherwise. Inline: a pass over every entry of a FAT takes each of them so.
inline const uint8_t* fat_cache_last_bytes(const FatCache& cache, uint64_t offset, uint32_t count)
{
    uint64_t within = offset % FAT_CACHE_BLOCK_BYTES;
    if (cache.blocks.empty() || cache.blocks[cache.last_slot] != offset / FAT_CACHE_BLOCK_BYTES) return nullptr;
    const std::vector<uint8_t>& slot = cache.bytes[cache.last_slot];
    return within + count <= slot.size() ? slot.data() + within : nullptr;
}
// Reads the block holding byte 0 of the served copy: false when it cannot be read (last_error
// holds the error word).
bool fat_cache_check(FatCache& cache);
