// The FAT sector cache: blocks of a FAT copy read on demand into a fixed number of slots,
// the oldest read replaced first (a scan of the FAT reads each block once; a chain walk keeps
// the blocks its chain stays in).
#include "volume/fat_cache.h"

#include <cstring>

#include "drives/drives.h"
#include "volume/volume.h"

static constexpr uint32_t BLOCK_BYTES = FAT_CACHE_BLOCK_SECTORS * SECTOR_SIZE;
static constexpr uint32_t NO_BLOCK = ~0u;
// What a block wholly past the copy reads as: it takes no slot (a damaged boot sector's
// entries far past a small FAT would each clear a slot of 64 KiB).
static const uint8_t ZERO_BLOCK[BLOCK_BYTES] = {};

void fat_cache_serve(FatCache& cache, uint32_t k)
{
    cache.copy = k;
    cache.read_errors = 0;
    cache.next_victim = 0;
    cache.last_slot = 0;
    cache.blocks.assign(cache.blocks.size(), NO_BLOCK);
}

void fat_cache_release(FatCache& cache)
{
    cache = FatCache{};
}

// Sectors of block b that lie inside the copy: 0 when none does.
static uint32_t block_sectors(uint64_t b)
{
    uint64_t first = b * FAT_CACHE_BLOCK_SECTORS;
    if (first >= volume.sectors_per_fat) return 0;
    uint64_t left = volume.sectors_per_fat - first;
    return static_cast<uint32_t>(left < FAT_CACHE_BLOCK_SECTORS ? left : FAT_CACHE_BLOCK_SECTORS);
}

// The slot holding block b, read into the next slot to give way when no slot holds it. An
// unreadable block is held as zeros, so that it is not read again at every entry.
static const uint8_t* block_bytes(FatCache& cache, uint32_t b, uint16_t* error)
{
    *error = 0;
    if (!cache.blocks.empty() && cache.blocks[cache.last_slot] == b)
        return &cache.bytes[static_cast<size_t>(cache.last_slot) * BLOCK_BYTES];
    uint32_t count = block_sectors(b);
    if (count == 0 || cache.copy == 0) return ZERO_BLOCK;
    if (cache.blocks.empty()) cache.blocks.assign(FAT_CACHE_BLOCKS, NO_BLOCK);
    for (uint32_t s = 0; s < FAT_CACHE_BLOCKS; ++s) {
        if (cache.blocks[s] != b) continue;
        cache.last_slot = s;
        return &cache.bytes[static_cast<size_t>(s) * BLOCK_BYTES];
    }
    uint32_t s = cache.next_victim;
    cache.next_victim = (s + 1) % FAT_CACHE_BLOCKS;
    // Slots are taken in order, so the buffer grows a slot at a time: a small FAT (or a
    // damaged boot sector's, whose sectors past the first block are never asked for) costs
    // the blocks it uses, not the whole cache.
    size_t end = static_cast<size_t>(s + 1) * BLOCK_BYTES;
    bool fresh = cache.bytes.size() < end;  // a slot just taken holds zeros already
    if (fresh) cache.bytes.resize(end);
    uint8_t* slot = &cache.bytes[static_cast<size_t>(s) * BLOCK_BYTES];
    uint32_t first = fat_copy_sector(cache.copy) + b * FAT_CACHE_BLOCK_SECTORS;
    *error = abs_read(volume.drive, count, first, slot);
    if (*error != 0) {
        count = 0;
        ++cache.read_errors;
    }
    // The sectors past the copy, or all of an unreadable block, read as 0.
    if (!fresh || count == 0)
        std::memset(slot + static_cast<size_t>(count) * SECTOR_SIZE, 0,
                    BLOCK_BYTES - static_cast<size_t>(count) * SECTOR_SIZE);
    cache.blocks[s] = b;
    cache.last_slot = s;
    return slot;
}

void fat_cache_read(FatCache& cache, uint64_t offset, uint8_t* out, uint32_t count)
{
    uint16_t error;
    while (count > 0) {
        uint64_t b = offset / BLOCK_BYTES;
        uint32_t within = static_cast<uint32_t>(offset % BLOCK_BYTES);
        uint32_t take = BLOCK_BYTES - within < count ? BLOCK_BYTES - within : count;
        if (b >= NO_BLOCK)
            std::memset(out, 0, take);
        else
            std::memcpy(out, block_bytes(cache, static_cast<uint32_t>(b), &error) + within, take);
        out += take;
        offset += take;
        count -= take;
    }
}

const uint8_t* fat_cache_block(FatCache& cache, uint32_t b)
{
    uint16_t error;
    return block_bytes(cache, b, &error);
}

bool fat_cache_check(FatCache& cache)
{
    uint16_t error;
    for (uint32_t s = 0; s < cache.blocks.size(); ++s)
        if (cache.blocks[s] == 0) cache.blocks[s] = NO_BLOCK;  // read block 0 afresh
    block_bytes(cache, 0, &error);
    last_error = error;
    return error == 0;
}
