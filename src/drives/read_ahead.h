// Read-ahead for a scan of a drive's sectors to its end: reader threads bring the batches
// after the one being looked at (several at once from an image file, one from a device).
#pragma once

#include <cstdint>

// What a reader looks for in a batch it has read whole, while its bytes are in the reader's
// cache: the offsets in bytes where it is found, in order, up to max of them into places.
// The count found, or max + 1 when there are more (the caller then looks itself).
typedef uint32_t (*BatchLook)(const uint8_t* bytes, uint32_t length, uint32_t* places, uint32_t max);

// A batch taken: its bytes, and what the readers' look found in them.
struct ReadAheadBatch {
    uint8_t* bytes;         // the 512 bytes before them are the caller's to use
    bool looked;            // a reader looked at the batch: places holds all it found
    uint32_t place_count;
    const uint32_t* places;
};

// Begins a scan of drive's sectors below end, taken in batches that begin at multiples of
// batch_sectors (at most 256), each looked at by look (none: null) when a reader reads it.
// Readers start only for an image file or a block device; otherwise each batch is read
// when it is taken.
void read_ahead_begin(uint16_t drive, uint32_t end, uint32_t batch_sectors, BatchLook look);
// The count sectors from first, as abs_read reads them: in one transfer, or, when that
// fails, each sector alone; errors[i] is the error word of sector first + i, 0 when read.
// A take that does not follow the last one in order drops what was read ahead. The batch
// stays as it is until the next take, forget or end.
ReadAheadBatch read_ahead_take(uint32_t first, uint32_t count, uint16_t* errors);
// Drops the batches read ahead: they are read again when taken (the disk may have changed
// while the user was asked something). The bytes of the last take stay.
void read_ahead_forget();
// Stops the readers and frees the batches.
void read_ahead_end();
