// GNU ddrescue map files: read once when the image is mounted, kept as a sorted list of
// areas and consulted for every sector read. A write marks its bytes rescued in the list,
// and an undo that puts a sector's old bytes back gives it back its areas; the file on the
// host is never written.
#include "drives/rescue_map.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "drives/crc32.h"
#include "drives/drive_record.h"
#include "drives/drives.h"

namespace {

// No line of a map is longer; a file whose line runs on (a device such as /dev/zero) is
// read no further.
constexpr size_t LONGEST_LINE = 1000;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && is_blank(line[at])) ++at;
        size_t start = at;
        while (at < line.size() && !is_blank(line[at])) ++at;
        if (at > start) fields.push_back(line.substr(start, at - start));
    }
    return fields;
}

// A number as ddrescue writes and reads them: 0x hexadecimal, octal after a leading 0,
// otherwise decimal. False for anything else, a sign included, and for more than 64 bits.
bool map_number(const std::string& text, uint64_t* value)
{
    unsigned base = 10;
    size_t at = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        at = 2;
    } else if (text.size() > 1 && text[0] == '0') {
        base = 8;
        at = 1;
    }
    if (at >= text.size()) return false;
    uint64_t v = 0;
    for (; at < text.size(); ++at) {
        char c = text[at];
        unsigned digit = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                         : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                         : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                                : 99;
        if (digit >= base || v > (UINT64_MAX - digit) / base) return false;
        v = v * base + digit;
    }
    *value = v;
    return true;
}

// A field as a message shows it: at most 24 characters, anything unprintable as '?'.
std::string shown(const std::string& field)
{
    std::string text = field.substr(0, 24);
    for (char& c : text)
        if (c < 0x20 || c > 0x7E) c = '?';
    return field.size() > 24 ? text + "..." : text;
}

// "1 field", "4 fields".
std::string field_count(size_t n) { return std::to_string(n) + (n == 1 ? " field" : " fields"); }

// A one-character field that is one of the characters of allowed.
bool status_field(const std::string& field, const char* allowed)
{
    return field.size() == 1 && field[0] != 0 && std::strchr(allowed, field[0]) != nullptr;
}

// A data line with the line of the file it stood on, for the order check.
struct NumberedArea {
    RescueArea area;
    unsigned line;
};

// The first area that ends after byte pos. The areas are in order and do not overlap, so
// their ends are in order too.
std::vector<RescueArea>::const_iterator first_ending_after(const std::vector<RescueArea>& areas, uint64_t pos)
{
    return std::partition_point(areas.begin(), areas.end(),
                                [pos](const RescueArea& a) { return a.pos + a.size <= pos; });
}

// The error word of the sector of 512 bytes from byte start: sector not found when some
// byte of it lies in no area or in a non-tried one, CRC error when some lies in a bad,
// non-trimmed or non-scraped one, 0 when all were rescued.
uint16_t sector_error(const std::vector<RescueArea>& areas, uint64_t start)
{
    uint64_t end = start + SECTOR_BYTES;
    uint16_t word = 0;
    uint64_t at = start;
    for (auto a = first_ending_after(areas, start); at < end; ++a) {
        if (a == areas.end() || a->pos > at || a->status == '?') return ERR_SECTOR_NOT_FOUND;
        if (a->status != '+') word = ERR_CRC;
        at = a->pos + a->size;
    }
    return word;
}

// Gives the length bytes from byte from the status: the areas that share a byte with the
// range give way to it; those that reach out of it keep their parts outside.
void set_status(std::vector<RescueArea>& areas, uint64_t from, uint64_t length, char status)
{
    uint64_t end = from + length;
    auto first = first_ending_after(areas, from);
    auto last = std::partition_point(first, areas.cend(), [end](const RescueArea& a) { return a.pos < end; });
    std::vector<RescueArea> pieces;
    if (first != last && first->pos < from) pieces.push_back({first->pos, from - first->pos, first->status});
    pieces.push_back({from, length, status});
    if (first != last) {
        const RescueArea& tail = *(last - 1);
        uint64_t tail_end = tail.pos + tail.size;
        if (tail_end > end) pieces.push_back({end, tail_end - end, tail.status});
    }
    size_t index = static_cast<size_t>(first - areas.cbegin());
    areas.erase(first, last);
    areas.insert(areas.begin() + static_cast<long>(index), pieces.begin(), pieces.end());
}

}  // namespace

bool rescue_map_parse(const std::string& text, const char* name, RescueMap* map, std::string* problem)
{
    *map = RescueMap{};
    unsigned line_number = 0;
    bool position_line_seen = false;
    std::vector<NumberedArea> numbered;
    auto malformed = [&](const std::string& what) {
        *problem = std::string(name) + ": line " + std::to_string(line_number) + ": " + what;
        return false;
    };

    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++line_number;
        if (line.size() > LONGEST_LINE)
            return malformed("longer than " + std::to_string(LONGEST_LINE) + " characters");
        std::vector<std::string> fields = fields_of(line);
        if (fields.empty() || fields[0][0] == '#') continue;

        uint64_t pos = 0, size = 0, pass = 0;
        if (!position_line_seen) {
            // current_pos current_status [current_pass]
            position_line_seen = true;
            if (fields.size() < 2 || fields.size() > 3)
                return malformed("expected the current position line POS STATUS [PASS], found " +
                                 field_count(fields.size()));
            if (!map_number(fields[0], &pos)) return malformed("not a position: " + shown(fields[0]));
            if (!status_field(fields[1], "?*/-FG+"))
                return malformed("not a current status (one of ? * / - F G +): " + shown(fields[1]));
            if (fields.size() == 3 && !map_number(fields[2], &pass))
                return malformed("not a pass number: " + shown(fields[2]));
            continue;
        }
        if (fields.size() != 3)
            return malformed("expected POS SIZE STATUS, found " + field_count(fields.size()));
        if (!map_number(fields[0], &pos)) return malformed("not a position: " + shown(fields[0]));
        if (!map_number(fields[1], &size)) return malformed("not a size: " + shown(fields[1]));
        if (!status_field(fields[2], "+-*/?"))
            return malformed("not a status (one of + - * / ?): " + shown(fields[2]));
        if (size == 0 && pos != 0) return malformed("an area of size 0");
        if (size > UINT64_MAX - pos) return malformed("an area that ends past 2^64 bytes");
        if (size != 0) numbered.push_back({{pos, size, fields[2][0]}, line_number});
    }
    if (!position_line_seen) {
        *problem = std::string(name) + ": not a ddrescue map file (no current position line)";
        return false;
    }

    // ddrescue writes the areas in order; a map put together by hand need not be, but no
    // byte may stand in two areas.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const NumberedArea& a, const NumberedArea& b) { return a.area.pos < b.area.pos; });
    for (size_t i = 1; i < numbered.size(); ++i) {
        const NumberedArea& before = numbered[i - 1];
        const NumberedArea& after = numbered[i];
        if (after.area.pos < before.area.pos + before.area.size) {
            line_number = std::max(before.line, after.line);
            return malformed("overlaps the area on line " + std::to_string(std::min(before.line, after.line)));
        }
    }
    map->present = true;
    map->areas.reserve(numbered.size());
    for (const NumberedArea& n : numbered) map->areas.push_back(n.area);
    return true;
}

bool rescue_map_read(const char* path, RescueMap* map, std::string* problem)
{
    int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *problem = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    static char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *problem = std::string("cannot read ") + path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<size_t>(n));
        // A line that runs past the longest a map holds: the parse says where.
        size_t last_end = text.rfind('\n');
        size_t tail = last_end == std::string::npos ? text.size() : text.size() - last_end - 1;
        if (tail > LONGEST_LINE) break;
    }
    close(fd);
    return rescue_map_parse(text, path, map, problem);
}

uint16_t rescue_map_read_error(const RescueMap& map, uint64_t from, uint64_t length)
{
    if (!map.present) return 0;
    // Over the rescued areas that follow one another from the range's first byte to the
    // first byte that is not rescued; the sector that holds it decides.
    uint64_t end = from + length;
    uint64_t at = from;
    for (auto a = first_ending_after(map.areas, from);
         at < end && a != map.areas.end() && a->pos <= at && a->status == '+'; ++a)
        at = a->pos + a->size;
    if (at >= end) return 0;
    return sector_error(map.areas, from + (at - from) / SECTOR_BYTES * SECTOR_BYTES);
}

void rescue_map_mark_rescued(RescueMap& map, uint64_t from, uint64_t length, const uint8_t* old)
{
    if (!map.present || length == 0) return;
    for (uint64_t at = from; at < from + length; at += SECTOR_BYTES) {
        if (sector_error(map.areas, at) == 0 || map.made_good.count(at)) continue;
        SectorBeforeWrite& before = map.made_good[at];
        before.crc = crc32(old + (at - from), SECTOR_BYTES);
        for (auto a = first_ending_after(map.areas, at); a != map.areas.end() && a->pos < at + SECTOR_BYTES; ++a) {
            uint64_t start = std::max(a->pos, at), end = std::min(a->pos + a->size, at + SECTOR_BYTES);
            before.areas.push_back({start, end - start, a->status});
        }
    }
    set_status(map.areas, from, length, '+');
}

void rescue_map_undo_write(RescueMap& map, uint64_t from, uint64_t length, const uint8_t* restored)
{
    for (uint64_t at = from; at < from + length; at += SECTOR_BYTES) {
        auto found = map.made_good.find(at);
        if (found == map.made_good.end() || found->second.crc != crc32(restored + (at - from), SECTOR_BYTES))
            continue;
        set_status(map.areas, at, SECTOR_BYTES, '?');
        for (const RescueArea& a : found->second.areas) set_status(map.areas, a.pos, a.size, a.status);
        map.made_good.erase(found);
    }
}
