// The places the search compares: next_candidate, on the host's vectors and on the portable
// loop, against a place-by-place reference, over buffers crowded with the pattern's tested
// bytes in both cases and with the bytes that differ from them by 20h alone; and which two
// bytes of a pattern are tested.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "search/candidates.h"

namespace {

bool same_byte(uint8_t byte, uint8_t wanted, bool fold_letters)
{
    auto letter = [](uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (fold_letters && letter(wanted)) return (byte | 0x20) == (wanted | 0x20);
    return byte == wanted;
}

// Every place from 0 to last that holds the bytes of pattern at offsets first and second.
std::vector<size_t> reference_places(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& pattern,
                                     bool fold_letters, uint16_t first, uint16_t second)
{
    std::vector<size_t> places;
    for (size_t at = 0; at + pattern.size() <= bytes.size(); ++at)
        if (same_byte(bytes[at + first], pattern[first], fold_letters) &&
            same_byte(bytes[at + second], pattern[second], fold_letters))
            places.push_back(at);
    return places;
}

std::vector<size_t> candidate_places(const std::vector<uint8_t>& bytes, size_t pattern_length)
{
    std::vector<size_t> places;
    const uint8_t* last = bytes.data() + bytes.size() - pattern_length;
    for (const uint8_t* at = next_candidate(bytes.data(), last); at <= last; at = next_candidate(at + 1, last))
        places.push_back(static_cast<size_t>(at - bytes.data()));
    return places;
}

TEST(Candidates, EveryPlaceThatHoldsTheTestedBytes)
{
    // Letters in both cases, and bytes one case bit apart that are no letters.
    const uint8_t alphabet[] = {'k', 'K', 'e', 'E', 'x', 'X', '@', '`', 0xC1, 0xE1, 0x00, '-', '0'};
    struct Case {
        std::vector<uint8_t> pattern;
        bool fold_letters;
    } cases[] = {
        {{'K'}, true},
        {{'K'}, false},
        {{'K', 'E'}, true},
        {{'k', 'x', 'e'}, true},  // a lower-case letter stands for both cases too
        {{'@', 'E'}, true},       // '@' and '`' are no letters: only '@' is its match
        {{0xC1, '-', '`'}, true},
        {{0x00, 0x00}, false},
        {{'K', 'E'}, false},
        {std::vector<uint8_t>(79, '0'), false},
        {std::vector<uint8_t>(33, 'K'), true},
        {{'e', 'E', 'k', 'e', 'x', 'e', 'e'}, true},  // the tested bytes inside the pattern
        {{'e', 0x00, 0x00, 'K', 0x00, '@', 'e', 'e'}, false},
    };
    std::mt19937 random(1);
    for (bool portable : {false, true}) {
        candidates_use_portable(portable);
        for (const Case& k : cases) {
            candidates_prepare(k.pattern.data(), static_cast<uint16_t>(k.pattern.size()), k.fold_letters);
            uint16_t first, second;
            candidates_tested_offsets(&first, &second);
            ASSERT_LT(second, k.pattern.size());
            if (k.pattern.size() > 1) {
                ASSERT_LT(first, second);
            }
            // Buffers of every length around the vector blocks, sparse and crowded.
            for (size_t size : {k.pattern.size(), size_t{100}, size_t{127}, size_t{128}, size_t{129}, size_t{200},
                                size_t{255}, size_t{256}, size_t{1000}, size_t{4096 + 79}}) {
                if (size < k.pattern.size()) continue;
                for (int crowd : {1, 8, 64}) {
                    std::vector<uint8_t> bytes(size);  // exactly the bytes that may be read
                    for (uint8_t& b : bytes)
                        b = random() % crowd == 0 ? alphabet[random() % sizeof alphabet] : static_cast<uint8_t>('z');
                    EXPECT_EQ(candidate_places(bytes, k.pattern.size()),
                              reference_places(bytes, k.pattern, k.fold_letters, first, second))
                        << "portable " << portable << ", pattern of " << k.pattern.size() << ", " << size << " bytes, crowd "
                        << crowd;
                }
            }
        }
    }
    candidates_use_portable(false);
}

// The two bytes tested are the pattern's rarest on a disk: never a blank, a zero or the format
// filler while the pattern has other bytes, a rare letter before a common one.
TEST(Candidates, TheRarestBytesAreTested)
{
    struct Case {
        std::vector<uint8_t> pattern;
        bool fold_letters;
        uint16_t first, second;
    } cases[] = {
        {{'K', 'O', 'R', 'V', 'A', 'L', 'D', '-', 'N', 'O', 'T', '-', 'H', 'E', 'R', 'E'}, true, 7, 11},
        {{'t', 'h', 'e'}, true, 0, 1},
        {{'A'}, true, 0, 0},
        {{' ', ' ', 'x', ' ', ' '}, true, 0, 2},
        {{0xF6, 0xF6, 0x00, 'Q', 0xF6, 'A'}, false, 3, 5},
        {{'W', 'a', 'l', 'r', 'u', 's', ' ', 'j', 'u', 'm', 'p', 's'}, true, 0, 7},
    };
    for (const Case& k : cases) {
        candidates_prepare(k.pattern.data(), static_cast<uint16_t>(k.pattern.size()), k.fold_letters);
        uint16_t first, second;
        candidates_tested_offsets(&first, &second);
        EXPECT_EQ(first, k.first) << std::string(k.pattern.begin(), k.pattern.end());
        EXPECT_EQ(second, k.second) << std::string(k.pattern.begin(), k.pattern.end());
    }
}

// The place after last when there is none, from any start up to last + 1.
TEST(Candidates, NoneFound)
{
    const uint8_t pattern[] = {'K', 'E'};
    std::vector<uint8_t> bytes(300, 'z');
    for (bool portable : {false, true}) {
        candidates_use_portable(portable);
        candidates_prepare(pattern, 2, true);
        const uint8_t* last = bytes.data() + bytes.size() - 2;
        for (size_t from : {size_t{0}, size_t{1}, size_t{170}, bytes.size() - 2, bytes.size() - 1})
            EXPECT_EQ(next_candidate(bytes.data() + from, last), last + 1) << from;
    }
    candidates_use_portable(false);
}

}  // namespace
