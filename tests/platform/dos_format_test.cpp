// The formatter behind con_print and printer_print, byte for byte against snprintf: every
// conversion the program prints with, then every flag, width and precision, with the plain
// integer conversions taking 16 bits of their argument and the "l" ones the whole long.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/internal.h"

namespace {

std::string emitted;

void emit_to_string(uint8_t c) { emitted.push_back(static_cast<char>(c)); }

std::string dos_formatted(const char* format, ...)
{
    emitted.clear();
    va_list args;
    va_start(args, format);
    format_dos(emit_to_string, format, args);
    va_end(args);
    return emitted;
}

bool is_signed(char conversion) { return conversion == 'd' || conversion == 'i'; }

// What snprintf gives for spec (flags, width, precision) and conversion with the value cut
// to 16 bits, or whole for an "l" conversion.
std::string snprintf_dos(const std::string& spec, char conversion, bool is_long, uint64_t value)
{
    std::string format = spec + "l" + conversion;
    char out[1024];
    if (is_signed(conversion)) {
        long v = is_long ? static_cast<long>(value) : static_cast<int16_t>(value);
        std::snprintf(out, sizeof out, format.c_str(), v);
    } else {
        unsigned long v = is_long ? static_cast<unsigned long>(value) : static_cast<uint16_t>(value);
        std::snprintf(out, sizeof out, format.c_str(), v);
    }
    return out;
}

// The value passed as the program passes it: an int for a plain conversion, a long for "l".
std::string dos_one_conversion(const std::string& spec, char conversion, bool is_long, uint64_t value)
{
    std::string format = spec + (is_long ? "l" : "") + conversion;
    if (is_long) return dos_formatted(format.c_str(), static_cast<long>(value));
    return dos_formatted(format.c_str(), static_cast<int>(static_cast<uint32_t>(value)));
}

const uint64_t VALUES[] = {0,          1,          7,          8,          9,          10,
                           15,         16,         99,         255,        256,        4095,
                           0x7FFF,     0x8000,     0x8001,     0xFFFF,     0x10000,    0x12345,
                           0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF, 0x1FFFFFFFF, 0xFFFFFFFFFFFF8ACF,
                           0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 0xFFFFFFFFFFFFFFFF};

TEST(DosFormat, TheProgramsNumberConversionsMatchSnprintf)
{
    struct Case {
        const char* spec;
        char conversion;
        bool is_long;
    } cases[] = {
        {"%02", 'X', false}, {"%04", 'X', false}, {"%04", 'u', false}, {"%", 'u', false},
        {"%", 'd', false},   {"%", 'i', false},   {"%", 'u', true},    {"%", 'i', true},
        {"%2", 'u', true},   {"%.2", 'u', true},  {"%4", 'u', true},   {"%7", 'u', true},
        {"%8", 'u', true},   {"%08", 'X', true},  {"%+9", 'i', true},  {"%+11", 'i', true},
        {"%+12", 'i', true}, {"%", 'X', false},   {"%", 'd', true},    {"%04", 'X', true},
        {"%10", 'u', true},  {"%", 'x', false},   {"%", 'o', false},
    };
    for (const Case& k : cases)
        for (uint64_t v : VALUES)
            EXPECT_EQ(dos_one_conversion(k.spec, k.conversion, k.is_long, v), snprintf_dos(k.spec, k.conversion, k.is_long, v))
                << k.spec << (k.is_long ? "l" : "") << k.conversion << " of " << v;
}

TEST(DosFormat, EveryFlagWidthAndPrecisionMatchesSnprintf)
{
    const char flag_chars[] = "-+ #0";
    const char* widths[] = {"", "1", "2", "3", "6", "13"};
    const char* precisions[] = {"", ".", ".0", ".1", ".2", ".4", ".11"};
    int mismatches = 0;
    for (int flags = 0; flags < 32; ++flags) {
        std::string flag_text;
        for (int f = 0; f < 5; ++f)
            if (flags & (1 << f)) flag_text += flag_chars[f];
        for (const char* width : widths)
            for (const char* precision : precisions)
                for (char conversion : {'d', 'i', 'u', 'x', 'X', 'o'})
                    for (bool is_long : {false, true})
                        for (uint64_t v : VALUES) {
                            std::string spec = "%" + flag_text + width + precision;
                            std::string got = dos_one_conversion(spec, conversion, is_long, v);
                            std::string want = snprintf_dos(spec, conversion, is_long, v);
                            if (got != want && ++mismatches <= 20)
                                ADD_FAILURE() << spec << (is_long ? "l" : "") << conversion << " of " << v << ": \""
                                              << got << "\", snprintf \"" << want << "\"";
                        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(DosFormat, StringsMatchSnprintf)
{
    const char* specs[] = {"%s", "%-6s", "%.30s", "%6s", "%-1s", "%.0s", "%.s", "%.3s", "%8.2s",
                           "%-8.2s", "%08s", "%-08s", "%+s", "% s", "%#s", "%40s", "%-40.39s"};
    const char* texts[] = {"", "a", "FAT12", "README  TXT", "a text of forty characters, more or less"};
    char want[256];
    for (const char* spec : specs) {
        for (const char* text : texts) {
            std::snprintf(want, sizeof want, spec, text);
            EXPECT_EQ(dos_formatted(spec, text), want) << spec << " of \"" << text << "\"";
        }
        // No string at all shows as "(null)", cut and padded like any other.
        std::snprintf(want, sizeof want, spec, "(null)");
        EXPECT_EQ(dos_formatted(spec, static_cast<const char*>(nullptr)), want) << spec << " of no string";
    }
}

TEST(DosFormat, StarWidthsAndPrecisionsMatchSnprintf)
{
    char want[256];
    for (int width : {-9, -3, -1, 0, 1, 4, 12})
        for (int precision : {-2, 0, 1, 3, 7}) {
            for (uint64_t v : {UINT64_C(0), UINT64_C(42), UINT64_C(0xFFFF), UINT64_C(0x8000)}) {
                std::snprintf(want, sizeof want, "%*.*ld|%*.*lX", width, precision,
                              static_cast<long>(static_cast<int16_t>(v)), width, precision,
                              static_cast<unsigned long>(static_cast<uint16_t>(v)));
                EXPECT_EQ(dos_formatted("%*.*d|%*.*X", width, precision, static_cast<int>(v), width, precision,
                                        static_cast<int>(v)),
                          want)
                    << width << " " << precision << " " << v;
            }
            std::snprintf(want, sizeof want, "[%*.*s]", width, precision, "sector");
            EXPECT_EQ(dos_formatted("[%*.*s]", width, precision, "sector"), want) << width << " " << precision;
        }
}

TEST(DosFormat, CharactersPercentAndUnknownConversions)
{
    // "%c" and "%%" give their byte without a field, 00h included.
    EXPECT_EQ(dos_formatted("%c", 'x'), "x");
    EXPECT_EQ(dos_formatted("%5c|%-3c", 'x', 'y'), "x|y");
    EXPECT_EQ(dos_formatted("[%c]", 0), std::string("[\0]", 3));
    EXPECT_EQ(dos_formatted("%c", 0x1AB), "\xAB");
    EXPECT_EQ(dos_formatted("100%% %5%"), "100% %");
    // A conversion the program does not use shows nothing and takes no argument.
    EXPECT_EQ(dos_formatted("[%q]%u", 7), "[]7");
    EXPECT_EQ(dos_formatted("%zu", 7), "u");
    // Length letters: h is read and ignored, ll is as l.
    EXPECT_EQ(dos_formatted("%hu %hhd %llu", 0x12345, 0xFFFF, 0x123456789UL), "9029 -1 4886718345");
    // A format that ends inside a conversion stops there.
    EXPECT_EQ(dos_formatted("abc%"), "abc");
    EXPECT_EQ(dos_formatted("abc%-5"), "abc");
    // Literal text around conversions, as the sector view prints it.
    EXPECT_EQ(dos_formatted("Logical Sector %u Drive %c in Hex\n", 65535, 'A'), "Logical Sector 65535 Drive A in Hex\n");
    EXPECT_EQ(dos_formatted("   %04X %02X%02X", 0x1E0, 0x0A, 0xF6), "   01E0 0AF6");
}

TEST(DosFormat, AConversionGivesAtMost599Bytes)
{
    EXPECT_EQ(dos_formatted("%700d|", 5), std::string(599, ' ') + "|");
    EXPECT_EQ(dos_formatted("%-700u|", 5), "5" + std::string(598, ' ') + "|");
    EXPECT_EQ(dos_formatted("%0700lX", 0xABCUL), std::string(599, '0'));
    EXPECT_EQ(dos_formatted("%*s|", 100000, "x"), std::string(599, ' ') + "|");
    std::vector<char> long_text(2000, 'z');
    long_text.back() = 0;
    EXPECT_EQ(dos_formatted("%s", long_text.data()), std::string(599, 'z'));
    EXPECT_EQ(dos_formatted("%598s%s", "a", "bc"), std::string(597, ' ') + "abc");
}

}  // namespace
