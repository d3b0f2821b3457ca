// Archival diskette images, read through libdsk. A container is recognised by its content and
// decoded whole when it is mounted, in a child process: libdsk parses the container there, so
// that a damaged file which makes it fail (it does, on some damaged TeleDisk data) ends only
// the child, and the program gets a clear message instead. The child hands back each logical
// sector's 512 bytes and its marks; reads then work on them in memory.
//
// Logical sector n lies where DOS's absolute reads placed it: track n / spt, head track mod
// heads, cylinder track / heads, sector n mod spt + the first sector number, with spt and heads
// from the boot sector (words at 24 and 26) when it gives them, otherwise the container's own.
// libdsk's read errors give the marks: DSK_ERR_DATAERR a CRC error (its data as recorded is
// kept), DSK_ERR_NOADDR and DSK_ERR_NODATA a missing sector. A sector whose recorded size is not
// 512 is missing too. libdsk keeps each sector's deleted-data mark (bit 6 of the 765's status
// 2) in its block store (LDBS) but does not report it from dsk_xread, so the child copies the
// container into a block store with dsk_copy and reads the IDs, sizes and marks from there.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if KORVALD_HAVE_LIBDSK
#include "drives/libdsk_calls.h"
#endif

#include "drives/archive_image.h"
#include "drives/drive_record.h"
#include "drives/drives.h"

namespace {

// ---- container signatures ----

struct ContainerKind {
    const char* signature;
    size_t length;
    size_t offset;       // of the signature in the file
    const char* format;  // the name shown
    const char* driver;  // libdsk's driver for it; null: a compressed file, whose container
                         // libdsk finds inside
};

const ContainerKind container_kinds[] = {
    {"IMD ", 4, 0, "ImageDisk", "imd"},
    {"TD", 2, 0, "TeleDisk", "tele"},
    {"td", 2, 0, "TeleDisk (advanced compression)", "tele"},
    {"CQ\x14", 3, 0, "CopyQM", "copyqm"},
    {"ACT Apricot disk image\x1a\x04", 24, 0, "ApriDisk", "apridisk"},
    {"MV - CPC", 8, 0, "CPCEMU DSK", "dsk"},
    {"EXTENDED", 8, 0, "Extended CPCEMU DSK", "edsk"},
    {"LBS\x01" "DSK\x02", 8, 0, "LDBS", "ldbs"},
    {"QRST\0", 5, 0, "Compaq QRST", "qrst"},
    {"SYSTEME D'ARCHIVAGE PUKALL", 26, 1, "SAP", "sap"},
    {"\x76\xFF", 2, 0, "squeezed", nullptr},
};

const ContainerKind* container_kind(const uint8_t* head, size_t length)
{
    for (const ContainerKind& k : container_kinds)
        if (length >= k.offset + k.length && std::memcmp(head + k.offset, k.signature, k.length) == 0) return &k;
    return nullptr;
}

// ---- the last problem, for drive_mount_problem ----

std::string problem_path;
std::string problem_text;

ArchiveOpen refuse(Drive& d, const std::string& text)
{
    problem_path = d.path;
    problem_text = text;
    if (d.fd >= 0) close(d.fd);
    d = Drive{};
    return ArchiveOpen::failed;
}

#if KORVALD_HAVE_LIBDSK

// libdsk's entry points, taken when the first container is opened.
const LibdskCalls* libdsk;

// The container format named by libdsk's driver name, or null when it is none of ours (a raw
// image found inside a compressed file among them).
const char* format_of_driver(const char* driver)
{
    for (const ContainerKind& k : container_kinds)
        if (k.driver && driver && std::strcmp(k.driver, driver) == 0) return k.format;
    return nullptr;
}

// ---- what the decoder hands back ----

constexpr uint32_t MAX_SECTORS = 65535;               // 32 MB: far above any diskette
constexpr uint64_t MAX_CONTAINER_BYTES = 64ull << 20;  // far above any diskette's container
constexpr unsigned DECODE_SECONDS = 60;                // a decoder that runs longer is stuck

enum DecodeOutcome : int32_t { DECODED = 1, NOT_A_CONTAINER = 2, DAMAGED = 3 };

// The start of the decoder's result; the marks of each sector follow, then the sectors.
struct DecodeResult {
    char magic[8];
    int32_t outcome;
    char problem[120];  // DAMAGED: what is wrong, after "damaged FORMAT data"
    char driver[16];    // libdsk's driver name
    ArchiveFacts facts;  // all but the format and the counts, which the parent fills
};
const char RESULT_MAGIC[8] = "KVARC01";

bool put_result_start(int fd, const DecodeResult& result)
{
    return full_pwrite(fd, reinterpret_cast<const uint8_t*>(&result), sizeof result, 0);
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }

// ---- the decoder, run in the child process ----

// One sector ID as libdsk's block store recorded it.
struct RecordedId {
    uint16_t cylinder;
    uint8_t head, sector, size_code, st2;
};
// The IDs of every track, by cylinder x 256 + head.
using TrackIds = std::map<uint32_t, std::vector<RecordedId>>;

constexpr uint8_t ST2_DELETED_MARK = 0x40;  // 765 status 2: control mark (deleted data)
constexpr uint8_t SIZE_CODE_512 = 2;        // 128 << 2

// The contents of the LDBS block at offset whose type is the 4 bytes type: false when no such
// block lies wholly inside the store.
bool ldbs_block(const std::vector<uint8_t>& store, uint32_t offset, const void* type, const uint8_t** contents,
                uint32_t* length)
{
    if (offset > store.size() || store.size() - offset < 20) return false;
    const uint8_t* b = store.data() + offset;
    if (std::memcmp(b, "LDB\x01", 4) != 0 || std::memcmp(b + 4, type, 4) != 0) return false;
    uint32_t n = le32(b + 12);
    if (n > store.size() - offset - 20) return false;
    *contents = b + 20;
    *length = n;
    return true;
}

// The sector IDs of every track of an LDBS store: its track directory, then each track
// header's sector entries. False when the store has no directory; tracks whose header does
// not fit are left out.
bool ldbs_track_ids(const std::vector<uint8_t>& store, TrackIds* ids)
{
    if (store.size() < 20 || std::memcmp(store.data(), "LBS\x01" "DSK\x02", 8) != 0) return false;
    const uint8_t* dir;
    uint32_t dir_length;
    if (!ldbs_block(store, le32(store.data() + 16), "DIR\x01", &dir, &dir_length) || dir_length < 2) return false;
    uint32_t entries = le16(dir);
    for (uint32_t k = 0; k < entries && 2 + 8 * (k + 1) <= dir_length; ++k) {
        const uint8_t* entry = dir + 2 + 8 * k;
        if (entry[0] != 'T') continue;
        const uint8_t* track;
        uint32_t length;
        if (!ldbs_block(store, le32(entry + 4), entry, &track, &length) || length < 6) continue;
        uint32_t header = le16(track), size = le16(track + 2), count = le16(track + 4);
        if (size < 6 || header + static_cast<uint64_t>(size) * count > length) continue;
        std::vector<RecordedId>& on_track = (*ids)[le16(entry + 1) * 256u + entry[3]];
        for (uint32_t s = 0; s < count; ++s) {
            const uint8_t* id = track + header + size * s;
            on_track.push_back({id[0], id[1], id[2], id[3], id[5]});
        }
    }
    return true;
}

// libdsk's block store copy of the open container: what its IDs say, or false when libdsk
// cannot copy it.
bool recorded_ids(DSK_PDRIVER container, TrackIds* ids)
{
    int store_fd = memfd_create("korvald-ldbs", MFD_CLOEXEC);
    if (store_fd < 0) return false;
    char store_path[48];
    std::snprintf(store_path, sizeof store_path, "/proc/self/fd/%d", store_fd);
    DSK_PDRIVER copy = nullptr;
    bool copied = libdsk->creat(&copy, store_path, "ldbs", nullptr) == DSK_ERR_OK;
    if (copied) {
        copied = libdsk->copy(nullptr, container, copy) == DSK_ERR_OK;
        if (libdsk->close(&copy) != DSK_ERR_OK) copied = false;
    }
    struct stat st;
    std::vector<uint8_t> store;
    if (copied && fstat(store_fd, &st) == 0 && static_cast<uint64_t>(st.st_size) <= 4 * MAX_CONTAINER_BYTES) {
        store.resize(static_cast<size_t>(st.st_size));
        copied = full_pread(store_fd, store.data(), store.size(), 0);
    }
    close(store_fd);
    return copied && ldbs_track_ids(store, ids);
}

// What the decoder knows while it reads sectors.
struct Decoder {
    DSK_PDRIVER container = nullptr;
    DSK_GEOMETRY geometry{};
    TrackIds ids;
    bool have_ids = false;   // false: libdsk's reads alone tell what is there
    bool xread_works = true;
};

// The recorded ID of sector (cylinder, head, number), or null.
const RecordedId* recorded_id(const Decoder& dec, unsigned cylinder, unsigned head, unsigned number)
{
    auto track = dec.ids.find(cylinder * 256u + head);
    if (track == dec.ids.end()) return nullptr;
    for (const RecordedId& id : track->second)
        if (id.cylinder == cylinder && id.head == head && id.sector == number) return &id;
    return nullptr;
}

// One read of 512 bytes with the geometry as it stands.
dsk_err_t read_once(Decoder& dec, unsigned cylinder, unsigned head, unsigned number, uint8_t* buffer, int* deleted)
{
    if (dec.xread_works) {
        *deleted = 0;
        dsk_err_t err = libdsk->xread(dec.container, &dec.geometry, buffer, cylinder, head, cylinder, head, number,
                                  SECTOR_BYTES, deleted);
        if (err != DSK_ERR_NOTIMPL) return err;
        dec.xread_works = false;
    }
    *deleted = 0;
    return libdsk->pread(dec.container, &dec.geometry, buffer, cylinder, head, number);
}

// Reads sector (cylinder, head, number) with the geometry's data rate and recording mode or,
// when it cannot be found so, with the first other pair that finds it: a container may have
// recorded its tracks at another rate than the geometry it reports. The pair that found it
// stays for the next sectors.
dsk_err_t read_physical(Decoder& dec, unsigned cylinder, unsigned head, unsigned number, uint8_t* buffer,
                        int* deleted)
{
    dsk_err_t err = read_once(dec, cylinder, head, number, buffer, deleted);
    if (err != DSK_ERR_NOADDR) return err;
    const DSK_GEOMETRY tried = dec.geometry;
    for (dsk_rate_t rate : {RATE_HD, RATE_DD, RATE_SD, RATE_ED}) {
        for (int mode : {RECMODE_MFM, RECMODE_FM}) {
            dec.geometry.dg_datarate = rate;
            dec.geometry.dg_fm = (tried.dg_fm & RECMODE_FLAGMASK) | mode;
            if (rate == tried.dg_datarate && dec.geometry.dg_fm == tried.dg_fm) continue;
            err = read_once(dec, cylinder, head, number, buffer, deleted);
            if (err != DSK_ERR_NOADDR) return err;
        }
    }
    dec.geometry = tried;
    return DSK_ERR_NOADDR;
}

// The marks of sector (cylinder, head, number), its data read into buffer (zeros when none
// is kept).
uint8_t read_marked(Decoder& dec, unsigned cylinder, unsigned head, unsigned number, uint8_t* buffer)
{
    const RecordedId* id = recorded_id(dec, cylinder, head, number);
    // A sector the block store does not hold, or holds at another size, is not there for a
    // reader of 512-byte sectors.
    if (dec.have_ids && (!id || id->size_code != SIZE_CODE_512)) return SECTOR_MARK_MISSING;
    int deleted = 0;
    dsk_err_t err = read_physical(dec, cylinder, head, number, buffer, &deleted);
    uint8_t mark = (deleted || (id && (id->st2 & ST2_DELETED_MARK))) ? SECTOR_MARK_DELETED : 0;
    switch (err) {
    case DSK_ERR_OK: return mark;
    case DSK_ERR_DATAERR: return mark | SECTOR_MARK_CRC_ERROR;
    case DSK_ERR_NOADDR:
    case DSK_ERR_NODATA:
    case DSK_ERR_SEEKFAIL:
    case DSK_ERR_BADPARM:
        std::memset(buffer, 0, SECTOR_BYTES);
        return SECTOR_MARK_MISSING;
    default:
        std::memset(buffer, 0, SECTOR_BYTES);
        return SECTOR_MARK_UNREADABLE;
    }
}

// The geometry logical sectors map by, into dec.geometry and facts: the container's (libdsk's
// probe of it, the tracks its block store holds), then the boot sector's sectors per track
// and heads when it gives them.
void choose_geometry(Decoder& dec, ArchiveFacts* facts)
{
    DSK_GEOMETRY& g = dec.geometry;
    if (libdsk->getgeom(dec.container, &g) != DSK_ERR_OK) libdsk->stdformat(&g, FMT_1440K, nullptr, nullptr);
    g.dg_sidedness = SIDES_ALT;
    g.dg_secsize = SECTOR_BYTES;
    g.dg_noskip = 1;  // deleted data is read as data
    uint64_t cylinders = g.dg_cylinders;
    uint64_t heads = g.dg_heads;
    uint64_t spt = g.dg_sectors;
    if (dec.have_ids && !dec.ids.empty()) {
        // What the container recorded says more than libdsk's guess: the tracks it holds, the
        // most 512-byte sectors a track holds, the lowest sector number among them.
        cylinders = (dec.ids.rbegin()->first >> 8) + 1;
        heads = 1;
        spt = 0;
        unsigned first = 256;
        for (const auto& track : dec.ids) {
            heads = std::max<uint64_t>(heads, (track.first & 0xFF) + 1);
            uint64_t on_track = 0;
            for (const RecordedId& id : track.second) {
                if (id.size_code != SIZE_CODE_512) continue;
                ++on_track;
                first = std::min<unsigned>(first, id.sector);
            }
            spt = std::max(spt, on_track);
        }
        if (spt) g.dg_secbase = first;
    }

    uint8_t boot[SECTOR_BYTES];
    facts->geometry_from_boot_sector = false;
    if (read_marked(dec, 0, 0, g.dg_secbase, boot) == 0 && le16(boot + 11) == SECTOR_BYTES) {
        uint16_t boot_spt = le16(boot + 24);
        uint16_t boot_heads = le16(boot + 26);
        if (boot_spt >= 1 && boot_spt <= 63 && boot_heads >= 1 && boot_heads <= 255) {
            facts->geometry_from_boot_sector = true;
            spt = boot_spt;
            heads = boot_heads;
            // The volume's own size counts: cylinders it names that the container lacks are
            // missing from the record of the medium.
            uint64_t total = le16(boot + 19) ? le16(boot + 19) : le32(boot + 32);
            cylinders = std::max(cylinders, (total + spt * heads - 1) / (spt * heads));
        }
    }
    if (spt == 0 || heads == 0) spt = heads = cylinders = 0;
    g.dg_sectors = static_cast<dsk_psect_t>(spt);
    g.dg_heads = static_cast<dsk_phead_t>(heads);
    uint64_t count = std::min<uint64_t>(cylinders * heads * spt, MAX_SECTORS);
    g.dg_cylinders = static_cast<dsk_pcyl_t>(spt ? (count + spt * heads - 1) / (spt * heads) : 0);
    facts->cylinders = static_cast<uint16_t>(std::min<uint64_t>(g.dg_cylinders, 0xFFFF));
    facts->heads = static_cast<uint16_t>(heads);
    facts->sectors_per_track = static_cast<uint16_t>(spt);
    facts->first_sector = static_cast<uint16_t>(g.dg_secbase);
    facts->sector_count = static_cast<uint32_t>(count);
}

// What "damaged FORMAT data" is followed by when libdsk refuses to open the container.
const char* open_problem(dsk_err_t err)
{
    switch (err) {
    case DSK_ERR_NOTME: return "its records make no sense";
    case DSK_ERR_SYSERR: return "its records cannot be read (the file may end early)";
    case DSK_ERR_NOMEM: return "its records ask for more memory than there is";
    default: return libdsk->strerror(err);
    }
}

// The child's work: decodes the container in container_fd, writes the result to result_fd.
// Returns the child's exit status: 0 when a result was written.
int decode_container(int container_fd, int result_fd, const ContainerKind& kind)
{
    DecodeResult result{};
    std::memcpy(result.magic, RESULT_MAGIC, sizeof result.magic);
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", container_fd);

    Decoder dec;
    dsk_err_t err = libdsk->open(&dec.container, path, nullptr, nullptr);
    if (err != DSK_ERR_OK) {
        result.outcome = kind.driver ? DAMAGED : NOT_A_CONTAINER;
        std::snprintf(result.problem, sizeof result.problem, "%s", open_problem(err));
        return put_result_start(result_fd, result) ? 0 : 1;
    }
    std::snprintf(result.driver, sizeof result.driver, "%s", libdsk->drvname(dec.container));
    if (!format_of_driver(result.driver)) {
        result.outcome = kind.driver ? DAMAGED : NOT_A_CONTAINER;
        std::snprintf(result.problem, sizeof result.problem, "%s", open_problem(DSK_ERR_NOTME));
        libdsk->close(&dec.container);
        return put_result_start(result_fd, result) ? 0 : 1;
    }
    libdsk->set_retry(dec.container, 1);
    dec.have_ids = recorded_ids(dec.container, &dec.ids);
    choose_geometry(dec, &result.facts);

    const ArchiveFacts& f = result.facts;
    std::vector<uint8_t> marks(f.sector_count);
    std::vector<uint8_t> sectors(static_cast<size_t>(f.sector_count) * SECTOR_BYTES);
    result.facts.damaged_from_track = -1;
    for (uint32_t n = 0; n < f.sector_count; ++n) {
        uint32_t track = n / f.sectors_per_track;
        marks[n] = read_marked(dec, track / f.heads, track % f.heads, n % f.sectors_per_track + f.first_sector,
                               sectors.data() + static_cast<size_t>(n) * SECTOR_BYTES);
        if ((marks[n] & SECTOR_MARK_UNREADABLE) && result.facts.damaged_from_track < 0)
            result.facts.damaged_from_track = static_cast<int32_t>(track);
    }
    libdsk->close(&dec.container);
    result.outcome = DECODED;
    // The start goes last: a child that stops half-way leaves no result.
    bool written = full_pwrite(result_fd, marks.data(), marks.size(), sizeof result) &&
                   full_pwrite(result_fd, sectors.data(), sectors.size(), sizeof result + marks.size()) &&
                   put_result_start(result_fd, result);
    return written ? 0 : 1;
}

// ---- the parent: running the decoder and taking its result ----

// What the start says of a container that could not be decoded: its data damaged, or the
// decoding itself impossible here.
std::string damaged(const ContainerKind& kind, const std::string& what)
{
    return std::string("damaged ") + kind.format + " data: " + what;
}

std::string undecodable(const ContainerKind& kind, const std::string& why)
{
    return std::string(kind.format) + " image cannot be decoded: " + why;
}

// A copy of the container's bytes in memory: libdsk opens what it is given read-write, and
// the container must stay as it is; the copy is also what the child decodes, so that the
// file changing meanwhile cannot mislead it.
int container_copy(int fd, const ContainerKind& kind, std::string* problem)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) > MAX_CONTAINER_BYTES) {
        *problem = undecodable(kind, "it is larger than any diskette's container");
        return -1;
    }
    int copy = memfd_create("korvald-container", MFD_CLOEXEC);
    if (copy < 0) {
        *problem = undecodable(kind, std::strerror(errno));
        return -1;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    if (!full_pread(fd, bytes.data(), bytes.size(), 0) || !full_pwrite(copy, bytes.data(), bytes.size(), 0)) {
        *problem = undecodable(kind, "it cannot be read whole");
        close(copy);
        return -1;
    }
    return copy;
}

// A directory of the program's own for the files libdsk writes while it decompresses.
std::string private_temp_directory()
{
    const char* base = std::getenv("TMPDIR");
    // libdsk builds its temporary names in a buffer of its own: a short base keeps them short.
    std::string pattern = std::string(base && *base && std::strlen(base) < 64 ? base : "/tmp") + "/korvald-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

void remove_temp_directory(const std::string& path)
{
    if (path.empty()) return;
    if (DIR* dir = opendir(path.c_str())) {
        while (struct dirent* e = readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                unlinkat(dirfd(dir), e->d_name, 0);
        closedir(dir);
    }
    rmdir(path.c_str());
}

// Runs decode_container in a child and waits for it. True when it wrote a result; otherwise
// false with what went wrong.
bool run_decoder(int container_fd, int result_fd, const ContainerKind& kind, std::string* problem)
{
    std::string temp = private_temp_directory();
    pid_t pid = fork();
    if (pid < 0) {
        *problem = undecodable(kind, std::string("its decoder cannot be started: ") + std::strerror(errno));
        remove_temp_directory(temp);
        return false;
    }
    if (pid == 0) {
        // The child: nothing of it reaches the terminal, and a fault or a time-out ends it
        // whatever handlers the program had installed.
        for (int signo : {SIGALRM, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGINT, SIGHUP, SIGPIPE})
            signal(signo, SIG_DFL);
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, STDIN_FILENO);
            dup2(null_fd, STDOUT_FILENO);
            dup2(null_fd, STDERR_FILENO);
        }
        if (!temp.empty()) setenv("TMPDIR", temp.c_str(), 1);
        setenv("LIBC_FATAL_STDERR_", "1", 1);  // the C library's fault messages too
        alarm(DECODE_SECONDS);
        _exit(decode_container(container_fd, result_fd, kind));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    remove_temp_directory(temp);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        *problem = damaged(kind, "its decoding did not end");
    else
        *problem = damaged(kind, "it cannot be decoded (libdsk failed on it)");
    return false;
}

// Takes the child's result into d. False with the problem when it says the container is
// damaged or makes no sense; *not_container when libdsk found no container of ours inside.
bool take_result(Drive& d, int result_fd, const ContainerKind& kind, std::string* problem, bool* not_container)
{
    DecodeResult result;
    struct stat st;
    if (fstat(result_fd, &st) != 0 || !full_pread(result_fd, reinterpret_cast<uint8_t*>(&result), sizeof result, 0) ||
        std::memcmp(result.magic, RESULT_MAGIC, sizeof result.magic) != 0) {
        *problem = undecodable(kind, "its decoder gave no result");
        return false;
    }
    result.problem[sizeof result.problem - 1] = 0;
    result.driver[sizeof result.driver - 1] = 0;
    if (result.outcome == NOT_A_CONTAINER) {
        *not_container = true;
        return false;
    }
    if (result.outcome != DECODED) {
        *problem = damaged(kind, result.problem);
        return false;
    }
    ArchiveFacts& f = result.facts;
    uint64_t count = f.sector_count;
    if (count > MAX_SECTORS || (count && (f.sectors_per_track == 0 || f.heads == 0)) ||
        static_cast<uint64_t>(st.st_size) < sizeof result + count * (1 + SECTOR_BYTES)) {
        *problem = undecodable(kind, "its decoder gave a result that makes no sense");
        return false;
    }
    d.sector_marks.resize(count);
    d.memory.resize(count * SECTOR_BYTES);
    if (!full_pread(result_fd, d.sector_marks.data(), count, sizeof result) ||
        !full_pread(result_fd, d.memory.data(), d.memory.size(), static_cast<off_t>(sizeof result + count))) {
        *problem = undecodable(kind, "its decoder gave no result");
        return false;
    }
    const char* format = kind.driver ? kind.format : format_of_driver(result.driver);
    if (!format) {
        *problem = undecodable(kind, "its decoder gave a result that makes no sense");
        return false;
    }
    if (kind.driver)
        std::snprintf(f.format, sizeof f.format, "%s", format);
    else
        std::snprintf(f.format, sizeof f.format, "%s, %s", format, kind.format);
    f.crc_errors = f.missing = f.deleted = f.unreadable = 0;
    for (uint8_t& mark : d.sector_marks) {
        mark &= SECTOR_MARK_DELETED | SECTOR_MARK_CRC_ERROR | SECTOR_MARK_MISSING | SECTOR_MARK_UNREADABLE;
        f.deleted += (mark & SECTOR_MARK_DELETED) != 0;
        f.crc_errors += (mark & SECTOR_MARK_CRC_ERROR) != 0;
        f.missing += (mark & SECTOR_MARK_MISSING) != 0;
        f.unreadable += (mark & SECTOR_MARK_UNREADABLE) != 0;
    }
    d.archive = f;
    return true;
}

#endif  // KORVALD_HAVE_LIBDSK

}  // namespace

const char* archive_container_format(const uint8_t* head, size_t length)
{
    const ContainerKind* kind = container_kind(head, length);
    return kind ? kind->format : nullptr;
}

ArchiveOpen archive_image_open(Drive& d)
{
    problem_path.clear();
    problem_text.clear();
    // Only a file holds a container: a block device is read as the disk it is.
    struct stat st;
    if (fstat(d.fd, &st) != 0 || !S_ISREG(st.st_mode)) return ArchiveOpen::not_archive;
    uint8_t head[64];
    ssize_t got = pread(d.fd, head, sizeof head, 0);
    const ContainerKind* kind = got > 0 ? container_kind(head, static_cast<size_t>(got)) : nullptr;
    if (!kind) return ArchiveOpen::not_archive;
#if KORVALD_HAVE_LIBDSK
    // libdsk is handed the container's copy by its /proc/self/fd name.
    if (access("/proc/self/fd", R_OK) != 0) return refuse(d, undecodable(*kind, "/proc is not mounted"));
    std::string problem;
    libdsk = libdsk_calls(&problem);
    if (!libdsk) return refuse(d, undecodable(*kind, problem));
    int container_fd = container_copy(d.fd, *kind, &problem);
    if (container_fd < 0) return refuse(d, problem);
    int result_fd = memfd_create("korvald-decoded", MFD_CLOEXEC);
    if (result_fd < 0) {
        close(container_fd);
        return refuse(d, undecodable(*kind, std::strerror(errno)));
    }
    bool not_container = false;
    bool decoded = run_decoder(container_fd, result_fd, *kind, &problem) &&
                   take_result(d, result_fd, *kind, &problem, &not_container);
    close(container_fd);
    close(result_fd);
    if (not_container) return ArchiveOpen::not_archive;
    if (!decoded) return refuse(d, problem);
    // The container is the record of the original medium: it is held read-only, without the
    // writer lock, whatever its permissions.
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", d.fd);
    int read_only_fd = open(self, O_RDONLY | O_CLOEXEC);
    if (read_only_fd >= 0) {
        close(d.fd);
        d.fd = read_only_fd;
    }
    d.kind = DriveKind::image_archive;
    d.read_only = true;
    return ArchiveOpen::opened;
#else
    return refuse(d, std::string(kind->format) +
                         " image: this korvald was built without libdsk, which reads it (install libdsk4-dev and "
                         "build again)");
#endif
}

uint16_t archive_image_read(const Drive& d, uint64_t from, uint64_t length, void* buffer)
{
    if (from + length > d.memory.size()) return ERR_SECTOR_NOT_FOUND;
    for (uint64_t n = from / SECTOR_BYTES; n < (from + length + SECTOR_BYTES - 1) / SECTOR_BYTES; ++n) {
        uint8_t mark = d.sector_marks[n];
        if (mark & SECTOR_MARK_MISSING) return ERR_SECTOR_NOT_FOUND;
        if (mark & (SECTOR_MARK_CRC_ERROR | SECTOR_MARK_UNREADABLE)) return ERR_CRC;
    }
    std::memcpy(buffer, d.memory.data() + from, length);
    return 0;
}

// ---- queries ----

static const Drive* archive_drive(uint16_t drive)
{
    const Drive* d = drive_record(drive);
    return d && d->kind == DriveKind::image_archive ? d : nullptr;
}

uint8_t drive_sector_mark(uint16_t drive, uint32_t sector)
{
    const Drive* d = archive_drive(drive);
    return d && sector < d->sector_marks.size() ? d->sector_marks[sector] : 0;
}

int16_t drive_recorded_sector(uint16_t drive, uint32_t sector, uint8_t* buffer)
{
    if (!(drive_sector_mark(drive, sector) & SECTOR_MARK_CRC_ERROR)) return 0;
    std::memcpy(buffer, archive_drive(drive)->memory.data() + static_cast<size_t>(sector) * SECTOR_BYTES,
                SECTOR_BYTES);
    return 1;
}

bool drive_archive_facts(uint16_t drive, ArchiveFacts* out)
{
    const Drive* d = archive_drive(drive);
    if (!d) return false;
    *out = d->archive;
    return true;
}

void archive_facts_text(const ArchiveFacts& facts, char* buffer, size_t size)
{
    if (!size) return;
    int n = std::snprintf(buffer, size,
                          "%s, %lu sectors (%u cylinders, %u heads, %u sectors a track): CRC errors %lu, missing %lu, "
                          "deleted-data marks %lu",
                          facts.format, static_cast<unsigned long>(facts.sector_count), facts.cylinders, facts.heads,
                          facts.sectors_per_track, static_cast<unsigned long>(facts.crc_errors),
                          static_cast<unsigned long>(facts.missing), static_cast<unsigned long>(facts.deleted));
    if (facts.damaged_from_track >= 0 && n >= 0 && static_cast<size_t>(n) < size)
        std::snprintf(buffer + n, size - static_cast<size_t>(n), ", unreadable %lu from track %ld",
                      static_cast<unsigned long>(facts.unreadable), static_cast<long>(facts.damaged_from_track));
}

bool drive_mount_problem(const char* path, char* buffer, size_t size)
{
    bool known = path && !problem_text.empty() && problem_path == path;
    if (size) std::snprintf(buffer, size, "%s", known ? problem_text.c_str() : "");
    return known;
}
