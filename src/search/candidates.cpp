// The places where a search pattern may stand, found 128 bytes at a time: those that hold two
// of its bytes, the two rarest on a disk, where the pattern has them. A byte b matches a
// pattern byte when (b | fold) == want, fold being 20h for a letter of the text search (which
// makes both of its cases the lower case) and 0 for any other byte. A host with AVX2 tests
// 32 places an instruction; every other host runs the same test in the compiler's portable
// vectors.
#include "search/candidates.h"

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define HAVE_AVX2_LOOP 1
#endif

namespace {

typedef uint8_t Lanes __attribute__((vector_size(32)));
constexpr ptrdiff_t LANE_COUNT = sizeof(Lanes);
constexpr ptrdiff_t BLOCK = 4 * LANE_COUNT;  // places tested before one look at the results

struct Wanted {
    ptrdiff_t first_at, second_at;  // offsets in the pattern of the rarest byte, tested first,
                                    // and of the next rarest
    uint8_t first_fold, first_want, second_fold, second_want;
    Lanes first_folds, first_wants, second_folds, second_wants;  // the same in every lane
};
Wanted wanted;
bool portable_only;  // the test hook
bool use_avx2;

inline bool is_letter(uint8_t c)
{
    const uint8_t upper = static_cast<uint8_t>(c & ~0x20);
    return upper >= 'A' && upper <= 'Z';
}

#ifdef HAVE_AVX2_LOOP
// AVX2 is there to use: the processor has it (CPUID leaf 7, EBX bit 5) and the system saves
// the YMM registers (OSXSAVE, and XCR0 holding the SSE and AVX state). Asked once, at the
// first search, rather than by the compiler runtime's processor probe at every start.
bool host_has_avx2()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    unsigned xcr0_low, xcr0_high;
    asm("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 6) != 6) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
}
#endif

// How often a byte stands on a disk, roughly (the higher, the more often): zeros, the format
// filler F6h, FFh and blanks fill free sectors and padding; letters follow by their frequency
// in English text (both cases alike), then line ends, digits and common punctuation; any
// other byte is rare. The scan tests the pattern's two rarest, so it stops at few places
// that do not hold the pattern.
uint8_t byte_rank(uint8_t b)
{
    // a to z, by frequency.
    static const uint8_t LETTERS[26] = {222, 165, 195, 198, 230, 180, 175, 210, 218, 110, 140, 200, 185,
                                        216, 220, 178, 100, 212, 214, 225, 190, 150, 170, 120, 168, 100};
    switch (b) {
    case 0x00: return 255;
    case 0xF6: return 250;
    case 0xFF: return 245;
    case ' ': return 240;
    case '\r':
    case '\n': return 190;
    case '.':
    case ',': return 170;
    default: break;
    }
    if (is_letter(b)) return LETTERS[(b | 0x20) - 'a'];
    if (b >= '0' && b <= '9') return 180;
    if (b > 0x20 && b < 0x7F) return 130;
    return 115;
}

// The place from from to last that the one-place test finds first; last + 1 when none.
const uint8_t* next_candidate_bytewise(const uint8_t* from, const uint8_t* last)
{
    for (; from <= last; ++from)
        if ((from[wanted.first_at] | wanted.first_fold) == wanted.first_want &&
            (from[wanted.second_at] | wanted.second_fold) == wanted.second_want)
            return from;
    return last + 1;
}

// The lane of the first byte not 0 in word, whose bytes are 8 lanes in memory order.
inline ptrdiff_t first_lane_set(uint64_t word)
{
    return (std::endian::native == std::endian::little ? std::countr_zero(word) : std::countl_zero(word)) / 8;
}

const uint8_t* next_candidate_portable(const uint8_t* from, const uint8_t* last)
{
    const ptrdiff_t first_at = wanted.first_at, second_at = wanted.second_at;
    const Lanes first_folds = wanted.first_folds, first_wants = wanted.first_wants;
    const Lanes second_folds = wanted.second_folds, second_wants = wanted.second_wants;
    for (; last - from >= BLOCK - 1; from += BLOCK) {
        Lanes a0, a1, a2, a3, b0, b1, b2, b3;
        std::memcpy(&a0, from + first_at, sizeof a0);
        std::memcpy(&a1, from + first_at + LANE_COUNT, sizeof a1);
        std::memcpy(&a2, from + first_at + 2 * LANE_COUNT, sizeof a2);
        std::memcpy(&a3, from + first_at + 3 * LANE_COUNT, sizeof a3);
        std::memcpy(&b0, from + second_at, sizeof b0);
        std::memcpy(&b1, from + second_at + LANE_COUNT, sizeof b1);
        std::memcpy(&b2, from + second_at + 2 * LANE_COUNT, sizeof b2);
        std::memcpy(&b3, from + second_at + 3 * LANE_COUNT, sizeof b3);
        const Lanes hits[4] = {
            (Lanes)(((a0 | first_folds) == first_wants) & ((b0 | second_folds) == second_wants)),
            (Lanes)(((a1 | first_folds) == first_wants) & ((b1 | second_folds) == second_wants)),
            (Lanes)(((a2 | first_folds) == first_wants) & ((b2 | second_folds) == second_wants)),
            (Lanes)(((a3 | first_folds) == first_wants) & ((b3 | second_folds) == second_wants)),
        };
        const Lanes any = hits[0] | hits[1] | hits[2] | hits[3];
        uint64_t words[LANE_COUNT / 8];
        std::memcpy(words, &any, sizeof words);
        if ((words[0] | words[1] | words[2] | words[3]) == 0) continue;
        uint64_t lanes[BLOCK / 8];
        std::memcpy(lanes, hits, sizeof lanes);
        for (ptrdiff_t w = 0;; ++w)
            if (lanes[w]) return from + 8 * w + first_lane_set(lanes[w]);
    }
    return next_candidate_bytewise(from, last);
}

#ifdef HAVE_AVX2_LOOP
// 32 places from at: FFh in the lane of each that holds the wanted byte.
__attribute__((target("avx2"), always_inline)) inline __m256i lanes_holding(const uint8_t* at, __m256i fold,
                                                                          __m256i want)
{
    return _mm256_cmpeq_epi8(_mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), fold), want);
}

// The same for a byte that stands only for itself: no case bit to fold.
__attribute__((target("avx2"), always_inline)) inline __m256i lanes_equal(const uint8_t* at, __m256i want)
{
    return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), want);
}

// Bit k set where lane k of both a and b is set, for 32 lanes.
__attribute__((target("avx2"), always_inline)) inline uint64_t lanes_in_both(__m256i a, __m256i b)
{
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(a, b)));
}

// The rarest byte of 128 places is looked at first; only a block where one of them holds it
// has the other tested byte looked at. Folded: the rarest is a letter standing for both cases.
template <bool folded>
__attribute__((target("avx2"))) const uint8_t* next_candidate_avx2(const uint8_t* from, const uint8_t* last)
{
    const ptrdiff_t first_at = wanted.first_at, second_at = wanted.second_at;
    const __m256i first_fold = _mm256_set1_epi8(static_cast<char>(wanted.first_fold));
    const __m256i first_want = _mm256_set1_epi8(static_cast<char>(wanted.first_want));
    const __m256i second_fold = _mm256_set1_epi8(static_cast<char>(wanted.second_fold));
    const __m256i second_want = _mm256_set1_epi8(static_cast<char>(wanted.second_want));
    for (; last - from >= BLOCK - 1; from += BLOCK) {
        const uint8_t* a = from + first_at;
        const uint8_t* b = from + second_at;
        const __m256i f0 = folded ? lanes_holding(a, first_fold, first_want) : lanes_equal(a, first_want);
        const __m256i f1 = folded ? lanes_holding(a + 32, first_fold, first_want) : lanes_equal(a + 32, first_want);
        const __m256i f2 = folded ? lanes_holding(a + 64, first_fold, first_want) : lanes_equal(a + 64, first_want);
        const __m256i f3 = folded ? lanes_holding(a + 96, first_fold, first_want) : lanes_equal(a + 96, first_want);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(f0, f1), _mm256_or_si256(f2, f3));
        if (_mm256_testz_si256(any, any)) continue;
        const uint64_t low = lanes_in_both(f0, lanes_holding(b, second_fold, second_want)) |
                             lanes_in_both(f1, lanes_holding(b + 32, second_fold, second_want)) << 32;
        if (low) return from + std::countr_zero(low);
        const uint64_t high = lanes_in_both(f2, lanes_holding(b + 64, second_fold, second_want)) |
                              lanes_in_both(f3, lanes_holding(b + 96, second_fold, second_want)) << 32;
        if (high) return from + 64 + std::countr_zero(high);
    }
    return next_candidate_bytewise(from, last);
}
#endif

}  // namespace

void candidates_prepare(const uint8_t* pattern, uint16_t length, bool fold_letters)
{
    // The rarest byte, then the rarest at another offset (the same one for a single byte).
    uint16_t rarest = 0, next = 0;
    for (uint16_t k = 1; k < length; ++k)
        if (byte_rank(pattern[k]) < byte_rank(pattern[rarest])) rarest = k;
    if (length > 1) {
        next = rarest == 0 ? 1 : 0;
        for (uint16_t k = 0; k < length; ++k)
            if (k != rarest && byte_rank(pattern[k]) < byte_rank(pattern[next])) next = k;
    }
    wanted.first_at = rarest;
    wanted.second_at = next;
    const uint8_t first = pattern[wanted.first_at];
    const uint8_t second = pattern[wanted.second_at];
    wanted.first_fold = (fold_letters && is_letter(first)) ? 0x20 : 0;
    wanted.second_fold = (fold_letters && is_letter(second)) ? 0x20 : 0;
    wanted.first_want = static_cast<uint8_t>(first | wanted.first_fold);
    wanted.second_want = static_cast<uint8_t>(second | wanted.second_fold);
    for (ptrdiff_t k = 0; k < LANE_COUNT; ++k) {
        wanted.first_folds[k] = wanted.first_fold;
        wanted.first_wants[k] = wanted.first_want;
        wanted.second_folds[k] = wanted.second_fold;
        wanted.second_wants[k] = wanted.second_want;
    }
#ifdef HAVE_AVX2_LOOP
    static const bool avx2 = host_has_avx2();
    use_avx2 = !portable_only && avx2;
#endif
}

const uint8_t* next_candidate(const uint8_t* from, const uint8_t* last)
{
#ifdef HAVE_AVX2_LOOP
    if (use_avx2)
        return wanted.first_fold ? next_candidate_avx2<true>(from, last) : next_candidate_avx2<false>(from, last);
#endif
    return next_candidate_portable(from, last);
}

void candidates_tested_offsets(uint16_t* first, uint16_t* second)
{
    *first = static_cast<uint16_t>(wanted.first_at < wanted.second_at ? wanted.first_at : wanted.second_at);
    *second = static_cast<uint16_t>(wanted.first_at < wanted.second_at ? wanted.second_at : wanted.first_at);
}

void candidates_use_portable(bool portable) { portable_only = portable; }
