// Read-ahead for a long scan of a drive: a ring of batches of sectors, each read (and looked
// at) by a reader thread while the caller goes through the batch it took last.
#include "drives/read_ahead.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cstdlib>

#include "drives/drive_record.h"
#include "drives/drives.h"

namespace {

// Reads from the page cache scale with readers up to the memory's bandwidth; a device is
// read by one reader, in order, so that a disk never seeks between batches.
constexpr uint32_t MAX_READERS = 6;
// Each reader reads every reader_count-th batch into two slots of its own, which stay in its
// core's cache: one it reads into while the other waits to be taken, or is the caller's.
constexpr uint32_t SLOTS_PER_READER = 2;
constexpr uint32_t MAX_SLOTS = SLOTS_PER_READER * MAX_READERS;
constexpr uint32_t MAX_BATCH = 256;
constexpr int64_t SPIN_US = 200;  // how long a thread watches for a change before it sleeps
constexpr size_t READER_STACK = 64 * 1024;
constexpr size_t PAGE = 4096;
constexpr uint32_t MAX_PLACES = 64;  // what a reader's look keeps of a batch

enum SlotState : uint8_t { SLOT_FREE, SLOT_QUEUED, SLOT_READING, SLOT_DONE };

struct Slot {
    uint8_t* bytes;   // the batch's sectors; the SECTOR_BYTES before them are the caller's
    uint32_t first;
    uint32_t count;
    uint64_t from;    // the batch's bytes in the image
    uint64_t length;
    uint16_t error;   // 0 when the batch was read in one transfer
    bool exact;       // error is the word abs_read gives for the batch (not a reader's failure)
    bool looked;
    uint32_t place_count;
    uint32_t places[MAX_PLACES];
    SlotState state;
};

struct ReadAhead {
    bool begun;
    uint16_t drive;
    uint32_t end;
    uint32_t batch_sectors;
    int fd;               // the image the readers read
    BatchLook look;
    uint8_t* memory;
    Slot slots[MAX_SLOTS];
    uint32_t slot_count;
    // Batches are numbered in the order they are taken; batch k is in slot k % slot_count,
    // read by reader k % reader_count.
    uint64_t next_take;
    uint64_t next_queue;
    uint32_t next_first;  // the first sector of batch next_queue
    bool holding;         // batch next_take - 1 is the caller's
    pthread_t readers[MAX_READERS];
    uint32_t reader_count;
    bool stopping;
};

ReadAhead ahead;
// The one slot of a scan without readers: each batch is read into it when taken.
alignas(PAGE) uint8_t own_batch[PAGE + MAX_BATCH * SECTOR_BYTES];
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t work = PTHREAD_COND_INITIALIZER;  // a batch queued, or the readers to stop
pthread_cond_t done = PTHREAD_COND_INITIALIZER;  // a batch read
// Counts every change that a waiter waits for (under the lock, like the states it tells of).
std::atomic<uint64_t> changes;

int64_t monotonic_us()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

inline void pause_a_moment()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

Slot& slot_of(uint64_t batch) { return ahead.slots[batch % ahead.slot_count]; }

// The oldest batch in a slot: the caller's (which it may still be waiting for), or the next.
uint64_t first_in_use() { return ahead.holding ? ahead.next_take - 1 : ahead.next_take; }

// The next change of the slots, under the lock: first watched for a while without the lock,
// for a thread put to sleep takes tens of microseconds to wake on a virtual machine, longer
// than a batch takes to read; then asleep on cond.
void wait_for_change(pthread_cond_t* cond)
{
    const uint64_t seen = changes.load(std::memory_order_relaxed);
    pthread_mutex_unlock(&lock);
    const int64_t until = monotonic_us() + SPIN_US;
    for (uint32_t i = 1; changes.load(std::memory_order_acquire) == seen; ++i) {
        pause_a_moment();
        if (i % 64 == 0 && monotonic_us() > until) break;
    }
    pthread_mutex_lock(&lock);
    if (changes.load(std::memory_order_relaxed) == seen) pthread_cond_wait(cond, &lock);
}

void changed(pthread_cond_t* cond)
{
    changes.fetch_add(1, std::memory_order_release);
    pthread_cond_broadcast(cond);
}

// The queued batch of reader to be taken soonest; null for none. Under the lock.
Slot* oldest_queued(uint32_t reader)
{
    for (uint64_t k = first_in_use(); k < ahead.next_queue; ++k)
        if (k % ahead.reader_count == reader && slot_of(k).state == SLOT_QUEUED) return &slot_of(k);
    return nullptr;
}

void* reader(void* number)
{
    const uint32_t me = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(number));
    pthread_mutex_lock(&lock);
    for (;;) {
        if (ahead.stopping) break;
        Slot* s = oldest_queued(me);
        if (!s) {
            wait_for_change(&work);
            continue;
        }
        s->state = SLOT_READING;
        pthread_mutex_unlock(&lock);
        bool read = full_pread(ahead.fd, s->bytes, s->length, static_cast<off_t>(s->from));
        uint32_t found = read && ahead.look ? ahead.look(s->bytes, static_cast<uint32_t>(s->length), s->places, MAX_PLACES) : 0;
        pthread_mutex_lock(&lock);
        s->error = read ? 0 : ERR_CRC;
        s->exact = read;
        s->looked = read && ahead.look && found <= MAX_PLACES;
        s->place_count = found;
        s->state = SLOT_DONE;
        changed(&done);
    }
    pthread_mutex_unlock(&lock);
    return nullptr;
}

// How many readers for an image: one for a device, more for a file, which the page cache
// serves to each at once.
uint32_t readers_for(const Drive& d)
{
    struct stat st;
    if (d.kind != DriveKind::image_file || fstat(d.fd, &st) != 0) return 0;
    if (!S_ISREG(st.st_mode)) return 1;
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (cores <= 2) return 1;
    return cores - 1 < static_cast<long>(MAX_READERS) ? static_cast<uint32_t>(cores - 1) : MAX_READERS;
}

// Queues the batches after the last queued one while slots are free: the steps of abs_read
// before the transfer are taken here, on the caller's thread; a batch they fail is done at
// once, to be read sector by sector when taken. Under the lock.
void queue_batches()
{
    bool queued = false;
    while (ahead.next_first < ahead.end && ahead.next_queue < first_in_use() + ahead.slot_count) {
        Slot& s = slot_of(ahead.next_queue++);
        s.first = ahead.next_first;
        s.count = ahead.batch_sectors - s.first % ahead.batch_sectors;
        if (s.count > ahead.end - s.first) s.count = ahead.end - s.first;
        ahead.next_first = s.first + s.count;
        Drive* d;
        s.error = read_checked(ahead.drive, s.count, s.first, &d, &s.from, &s.length);
        s.exact = true;
        s.looked = false;
        s.state = s.error ? SLOT_DONE : SLOT_QUEUED;
        queued = queued || !s.error;
    }
    if (queued) changed(&work);
}

// Drops every batch ahead of the caller's, once the readers have finished the ones they
// are reading. Under the lock.
void drop_ahead()
{
    for (uint64_t k = ahead.next_take; k < ahead.next_queue; ++k) {
        Slot& s = slot_of(k);
        while (s.state == SLOT_READING) wait_for_change(&done);
        s.state = SLOT_FREE;
    }
    ahead.next_queue = ahead.next_take;
    if (ahead.holding) {
        const Slot& held = slot_of(ahead.next_take - 1);
        ahead.next_first = held.first + held.count;
    }
}

// The error word of each sector of s: all 0, or, when its one transfer failed, each sector
// read alone (a batch of one sector keeps the word of its transfer when that is abs_read's).
void sector_errors(const Slot& s, uint16_t* errors)
{
    for (uint32_t i = 0; i < s.count; ++i)
        errors[i] = s.error == 0 || (s.count == 1 && s.exact)
                        ? s.error
                        : abs_read(ahead.drive, 1, s.first + i, s.bytes + i * SECTOR_BYTES);
}

// Stops the first count readers, once each has finished the batch it is reading, and frees
// the slots they read into.
void stop_readers(uint32_t count)
{
    pthread_mutex_lock(&lock);
    ahead.stopping = true;
    changed(&work);
    pthread_mutex_unlock(&lock);
    for (uint32_t i = 0; i < count; ++i) pthread_join(ahead.readers[i], nullptr);
    std::free(ahead.memory);
    ahead.memory = nullptr;
    ahead.reader_count = 0;
    ahead.stopping = false;
}

ReadAheadBatch taken(const Slot& s) { return ReadAheadBatch{s.bytes, s.looked, s.place_count, s.places}; }

}  // namespace

void read_ahead_begin(uint16_t drive, uint32_t end, uint32_t batch_sectors, BatchLook look)
{
    read_ahead_end();
    const Drive* d = drive_record(drive);
    uint32_t readers = d ? readers_for(*d) : 0;
    ahead = ReadAhead{};
    ahead.begun = true;
    ahead.drive = drive;
    ahead.end = end;
    ahead.batch_sectors = batch_sectors;
    ahead.look = look;
    ahead.slot_count = 1;
    ahead.slots[0].bytes = own_batch + PAGE;
    if (readers == 0) return;
    // Each slot page-aligned after the caller's sector before it: the copies out of the page
    // cache run fastest into aligned bytes.
    size_t stride = (static_cast<size_t>(batch_sectors) * SECTOR_BYTES + PAGE - 1) / PAGE * PAGE + PAGE;
    ahead.memory = static_cast<uint8_t*>(std::aligned_alloc(PAGE, stride * SLOTS_PER_READER * readers));
    if (!ahead.memory) return;
    ahead.slot_count = SLOTS_PER_READER * readers;
    for (uint32_t i = 0; i < ahead.slot_count; ++i) ahead.slots[i].bytes = ahead.memory + i * stride + PAGE;
    ahead.fd = d->fd;
    ahead.reader_count = readers;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, READER_STACK);
    uint32_t started = 0;
    while (started < readers &&
           pthread_create(&ahead.readers[started], &attr, reader, reinterpret_cast<void*>(static_cast<uintptr_t>(started))) == 0)
        ++started;
    pthread_attr_destroy(&attr);
    if (started == readers) return;
    // Not every reader could start: the batches are read when taken.
    stop_readers(started);
    ahead.slot_count = 1;
    ahead.slots[0].bytes = own_batch + PAGE;
}

ReadAheadBatch read_ahead_take(uint32_t first, uint32_t count, uint16_t* errors)
{
    if (ahead.reader_count == 0) {
        // Read here and now, into the one slot.
        Slot& s = ahead.slots[0];
        s.first = first;
        s.count = count;
        s.error = abs_read(ahead.drive, count, first, s.bytes);
        s.exact = true;
        s.looked = false;
        sector_errors(s, errors);
        return taken(s);
    }
    pthread_mutex_lock(&lock);
    if (ahead.holding) slot_of(ahead.next_take - 1).state = SLOT_FREE;
    ahead.holding = false;
    if (ahead.next_take == ahead.next_queue || slot_of(ahead.next_take).first != first ||
        slot_of(ahead.next_take).count != count) {
        drop_ahead();
        ahead.next_first = first;
    }
    queue_batches();
    Slot& s = slot_of(ahead.next_take++);
    ahead.holding = true;
    while (s.state != SLOT_DONE) wait_for_change(&done);
    pthread_mutex_unlock(&lock);
    sector_errors(s, errors);
    return taken(s);
}

void read_ahead_forget()
{
    if (ahead.reader_count == 0) return;
    pthread_mutex_lock(&lock);
    drop_ahead();
    pthread_mutex_unlock(&lock);
}

void read_ahead_end()
{
    if (!ahead.begun) return;
    stop_readers(ahead.reader_count);
    ahead = ReadAhead{};
}
