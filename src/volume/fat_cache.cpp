// The FAT sector cache: blocks of a FAT copy read on demand into a fixed number of slots,
// the oldest read replaced first (a scan of the FAT reads each block once; a chain walk keeps
// the blocks its chain stays in).
#include "volume/fat_cache.h"

#include <cstring>

#include "drives/drives.h"
#include "volume/volume.h"

static constexpr uint32_t BLOCK_BYTES = FAT_CACHE_BLOCK_BYTES;
static_assert(BLOCK_BYTES == FAT_CACHE_BLOCK_SECTORS * SECTOR_SIZE);
static constexpr uint32_t NO_BLOCK = ~0u;
// What a block wholly past the copy reads as (it takes no slot), and one that could not be
// read.
static const uint8_t ZERO_BLOCK[BLOCK_BYTES] = {};

void fat_cache_serve(FatCache& cache, uint32_t k)
{
    cache.copy = k;
    cache.read_errors = 0;
    cache.next_victim = 0;
    cache.last_slot = 0;
    cache.slots_taken = 0;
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

// The slot holding block b, read into the next slot to give way when no slot holds it; held
// sets the bytes of it the slot holds (the rest of the block reads as 0): those inside the
// copy, or none for an unreadable block, which is held so that it is not read again at
// every entry.
static const uint8_t* block_bytes(FatCache& cache, uint32_t b, uint32_t* held, uint16_t* error)
{
    *error = 0;
    if (!cache.blocks.empty() && cache.blocks[cache.last_slot] == b) {
        *held = static_cast<uint32_t>(cache.bytes[cache.last_slot].size());
        return cache.bytes[cache.last_slot].data();
    }
    uint32_t count = block_sectors(b);
    if (count == 0 || cache.copy == 0) {
        *held = 0;
        return ZERO_BLOCK;
    }
    if (cache.blocks.empty()) {
        cache.blocks.assign(FAT_CACHE_BLOCKS, NO_BLOCK);
        cache.bytes.resize(FAT_CACHE_BLOCKS);
    }
    // Only the slots taken since the copy was served can hold a block of it.
    uint32_t s = 0;
    while (s < cache.slots_taken && cache.blocks[s] != b) ++s;
    if (s == cache.slots_taken) {
        s = cache.next_victim;
        cache.next_victim = (s + 1) % FAT_CACHE_BLOCKS;
        if (cache.slots_taken < FAT_CACHE_BLOCKS) ++cache.slots_taken;
        // A slot holds only the block's sectors inside the copy: a small FAT (or a damaged
        // boot sector's, whose sectors past the first block are never asked for) costs the
        // sectors it has, not the whole cache.
        std::vector<uint8_t>& slot = cache.bytes[s];
        slot.resize(static_cast<size_t>(count) * SECTOR_SIZE);
        uint32_t first = fat_copy_sector(cache.copy) + b * FAT_CACHE_BLOCK_SECTORS;
        *error = abs_read(volume.drive, count, first, slot.data());
        if (*error != 0) {
            slot.clear();
            ++cache.read_errors;
        }
        cache.blocks[s] = b;
    }
    cache.last_slot = s;
    *held = static_cast<uint32_t>(cache.bytes[s].size());
    return cache.bytes[s].data();
}

void fat_cache_read(FatCache& cache, uint64_t offset, uint8_t* out, uint32_t count)
{
    uint16_t error;
    uint32_t held;
    while (count > 0) {
        uint64_t b = offset / BLOCK_BYTES;
        uint32_t within = static_cast<uint32_t>(offset % BLOCK_BYTES);
        uint32_t take = BLOCK_BYTES - within < count ? BLOCK_BYTES - within : count;
        const uint8_t* bytes = b >= NO_BLOCK ? ZERO_BLOCK : block_bytes(cache, static_cast<uint32_t>(b), &held, &error);
        if (b >= NO_BLOCK) held = 0;
        uint32_t inside = within >= held ? 0 : (held - within < take ? held - within : take);
        std::memcpy(out, bytes + within, inside);
        std::memset(out + inside, 0, take - inside);
        out += take;
        offset += take;
        count -= take;
    }
}

const uint8_t* fat_cache_block(FatCache& cache, uint32_t b)
{
    uint16_t error;
    uint32_t held;
    const uint8_t* bytes = block_bytes(cache, b, &held, &error);
    return held ? bytes : ZERO_BLOCK;
}

const uint8_t* fat_cache_bytes(FatCache& cache, uint64_t offset, uint32_t count)
{
    if (const uint8_t* bytes = fat_cache_last_bytes(cache, offset, count)) return bytes;
    uint64_t b = offset / BLOCK_BYTES;
    uint32_t within = static_cast<uint32_t>(offset % BLOCK_BYTES);
    if (b >= NO_BLOCK || within + static_cast<uint64_t>(count) > BLOCK_BYTES) return nullptr;
    uint16_t error;
    uint32_t held;
    const uint8_t* bytes = block_bytes(cache, static_cast<uint32_t>(b), &held, &error);
    return within + count <= held ? bytes + within : nullptr;
}

bool fat_cache_check(FatCache& cache)
{
    uint16_t error;
    uint32_t held;
    for (uint32_t s = 0; s < cache.blocks.size(); ++s)
        if (cache.blocks[s] == 0) cache.blocks[s] = NO_BLOCK;  // read block 0 afresh
    block_bytes(cache, 0, &held, &error);
    last_error = error;
    return error == 0;
}
