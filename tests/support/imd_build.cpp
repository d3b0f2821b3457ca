// Hand-made ImageDisk files, and libdsk's copy of a container into another format.
#include "support/imd_build.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if KORVALD_HAVE_LIBDSK
#include <libdsk.h>
#endif

// Writes a raw dump out again as an ImageDisk file, track by track, and can pass a container on to
// libdsk for another format. For each track imd_from_raw first settles which sectors are present
// and of what kind, since the track header and maps need their count before any data, then writes
// one record per sector. Sectors and tracks not named in the two maps take the defaults.
// libdsk_convert works on files alone and shares no state with it.
std::vector<uint8_t> imd_from_raw(const std::vector<uint8_t>& raw, uint16_t spt, uint16_t heads,
                                  const std::map<uint32_t, ImdType>& types, const std::map<uint32_t, ImdTrack>& tracks)
{
    const char header[] = "IMD 1.18: 01/01/1995 12:00:00\r\nmade by hand for korvald's tests\x1a";
    // The terminating zero of the C string is left off, so 1Ah is the last byte before the first
    // track.
    std::vector<uint8_t> out(header, header + sizeof header - 1);
    uint32_t track_count = static_cast<uint32_t>(raw.size() / 512 / spt);
    for (uint32_t t = 0; t < track_count; ++t) {
        ImdTrack how;
        if (auto it = tracks.find(t); it != tracks.end()) how = it->second;
        uint32_t bytes = 128u << how.size_code;
        // For 9 sectors a track and size code 3, 4608 / 1024 gives 4 sectors.
        int count = how.sector_count >= 0 ? how.sector_count : static_cast<int>(spt * 512 / bytes);
        std::vector<uint8_t> numbers;
        std::vector<ImdType> kinds;
        for (int s = 0; s < count; ++s) {
            ImdType kind = IMD_DATA;
            // types is keyed by 512-byte sector number, so it has no effect on tracks of another
            // sector size.
            if (bytes == 512) {
                if (auto it = types.find(t * spt + s); it != types.end()) kind = it->second;
            }
            // The others keep their numbers: with the third of four absent, the map reads 1, 2, 4.
            if (kind == IMD_ABSENT) continue;
            numbers.push_back(static_cast<uint8_t>(s + 1));
            kinds.push_back(kind);
        }
        uint8_t cylinder = static_cast<uint8_t>(t / heads), head = static_cast<uint8_t>(t % heads);
        out.insert(out.end(), {5, cylinder, static_cast<uint8_t>(head | (how.maps ? 0xC0 : 0)),
                               static_cast<uint8_t>(numbers.size()), how.size_code});
        out.insert(out.end(), numbers.begin(), numbers.end());
        if (how.maps) {
            out.insert(out.end(), numbers.size(), cylinder);
            out.insert(out.end(), numbers.size(), head);
        }
        for (size_t k = 0; k < numbers.size(); ++k) {
            // A sector's bytes: the dump's from its place on the track, zeros past its end.
            std::vector<uint8_t> data(bytes, 0);
            // The place comes from the sector's number, not from k, so an absent sector does not
            // shift the data of those after it.
            size_t at = (static_cast<size_t>(t) * spt * 512) + (numbers[k] - 1) * static_cast<size_t>(bytes);
            // Stopping at the track's end keeps an extra or oversized sector from taking bytes of
            // the next track.
            for (uint32_t i = 0; i < bytes && at + i < raw.size() && at + i < (t + 1u) * spt * 512u; ++i)
                data[i] = raw[at + i];
            int kind = kinds[k];
            // As ImageDisk itself does, a plain sector of one byte throughout is recorded as
            // that byte.
            bool uniform = std::all_of(data.begin(), data.end(), [&](uint8_t b) { return b == data[0]; });
            // Only plain data is changed; a kind asked for through types is written as given.
            if (kind == IMD_DATA && uniform) kind = IMD_FILL;
            out.push_back(static_cast<uint8_t>(kind));
            // This must come before the parity test, since 0 is even but carries no byte at all.
            if (kind == IMD_NO_DATA) continue;
            // Even types carry one fill byte, odd ones the whole sector.
            if (kind % 2 == 0)
                out.push_back(data[0]);
            else
                out.insert(out.end(), data.begin(), data.end());
        }
    }
    return out;
}

bool libdsk_convert(const std::string& from, const std::string& to, const char* type)
{
#if KORVALD_HAVE_LIBDSK
    DSK_PDRIVER source = nullptr, target = nullptr;
    if (dsk_open(&source, from.c_str(), nullptr, nullptr) != DSK_ERR_OK) return false;
    bool ok = dsk_creat(&target, to.c_str(), type, nullptr) == DSK_ERR_OK;
    if (ok) {
        ok = dsk_copy(nullptr, source, target) == DSK_ERR_OK;
        // A failed close also counts as a failed conversion, even after a good copy.
        if (dsk_close(&target) != DSK_ERR_OK) ok = false;
    }
    dsk_close(&source);
    return ok;
#else
    (void)from, (void)to, (void)type;
    return false;
#endif
}
