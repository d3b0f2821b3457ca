// The formatter behind con_print and printer_print: printf's conversions with the 16-bit
// meaning of the plain integer ones (the "l" ones take a whole long), written out by hand. A sector page prints hundreds of
// hex pairs and offsets, so each conversion is converted here directly rather than by a
// call to snprintf; the bytes are those snprintf gives for the same value.
#include <cstdarg>
#include <cstdint>

#include "platform/internal.h"

namespace {

// One conversion as printf reads it.
struct ConversionSpec {
    bool left;       // '-': padded on the right
    bool plus;       // '+': a sign before positive numbers too
    bool space;      // ' ': a blank before positive numbers
    bool alternate;  // '#': 0 before octal digits, 0x or 0X before hex ones
    bool zeros;      // '0': padded with zeros after the sign
    int width;       // the field's least width
    int precision;   // least digits, or most characters of a string; -1 when not given
};

// A conversion gives at most this many bytes: a wider field is cut there.
constexpr int CONVERSION_LIMIT = 599;

// Where one conversion's bytes go, and how many more it may give.
struct ConversionOut {
    void (*emit)(uint8_t);
    int room;
};

void out_byte(ConversionOut* out, char c)
{
    if (out->room <= 0) return;
    --out->room;
    out->emit(static_cast<uint8_t>(c));
}

void out_repeat(ConversionOut* out, char c, int count)
{
    for (int i = 0; i < count && out->room > 0; ++i) out_byte(out, c);
}

// A number as "%d", "%u", "%o", "%x" or "%X" show it: sign or prefix, the zeros the
// precision asks for, the digits, all padded to the width.
void format_number(ConversionOut* out, const ConversionSpec& spec, char conversion, unsigned long magnitude,
                   bool negative)
{
    unsigned base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
    const char* digit_set = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[24];  // least significant first
    int count = 0;
    for (unsigned long v = magnitude; v != 0; v /= base) digits[count++] = digit_set[v % base];

    int precision = spec.precision < 0 ? 1 : spec.precision;
    int leading_zeros = precision > count ? precision - count : 0;
    if (conversion == 'o' && spec.alternate && leading_zeros == 0) leading_zeros = 1;

    char prefix[2];
    int prefix_length = 0;
    if (conversion == 'd' || conversion == 'i') {
        if (negative) prefix[prefix_length++] = '-';
        else if (spec.plus) prefix[prefix_length++] = '+';
        else if (spec.space) prefix[prefix_length++] = ' ';
    } else if (conversion != 'o' && conversion != 'u' && spec.alternate && magnitude != 0) {
        prefix[prefix_length++] = '0';
        prefix[prefix_length++] = conversion;
    }

    int length = prefix_length + leading_zeros + count;
    int padding = spec.width > length ? spec.width - length : 0;
    bool zero_padded = spec.zeros && !spec.left && spec.precision < 0;
    if (!spec.left && !zero_padded) out_repeat(out, ' ', padding);
    for (int i = 0; i < prefix_length; ++i) out_byte(out, prefix[i]);
    if (zero_padded) out_repeat(out, '0', padding);
    out_repeat(out, '0', leading_zeros);
    for (int i = count - 1; i >= 0; --i) out_byte(out, digits[i]);
    if (spec.left) out_repeat(out, ' ', padding);
}

// A string as "%s" shows it: at most precision characters, padded with blanks.
void format_string(ConversionOut* out, const ConversionSpec& spec, const char* text)
{
    int length = 0;
    while (text[length] && (spec.precision < 0 || length < spec.precision)) ++length;
    int padding = spec.width > length ? spec.width - length : 0;
    if (!spec.left) out_repeat(out, ' ', padding);
    for (int i = 0; i < length; ++i) out_byte(out, text[i]);
    if (spec.left) out_repeat(out, ' ', padding);
}

// A width or precision written as digits; p is left after them.
int read_count(const char** p)
{
    int n = 0;
    for (; **p >= '0' && **p <= '9'; ++*p)
        if (n < 100000) n = n * 10 + (**p - '0');
    return n;
}

}  // namespace

void format_dos(void (*emit)(uint8_t), const char* format, va_list args)
{
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            emit(static_cast<uint8_t>(*p));
            continue;
        }
        ++p;
        ConversionSpec spec = {false, false, false, false, false, 0, -1};
        for (;; ++p) {
            if (*p == '-') spec.left = true;
            else if (*p == '+') spec.plus = true;
            else if (*p == ' ') spec.space = true;
            else if (*p == '#') spec.alternate = true;
            else if (*p == '0') spec.zeros = true;
            else break;
        }
        if (*p == '*') {
            // A negative width from the arguments is a '-' flag and its size.
            int width = va_arg(args, int);
            if (width < 0) {
                spec.left = true;
                width = width == INT32_MIN ? INT32_MAX : -width;
            }
            spec.width = width;
            ++p;
        } else {
            spec.width = read_count(&p);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                int precision = va_arg(args, int);
                spec.precision = precision < 0 ? -1 : precision;
                ++p;
            } else {
                spec.precision = read_count(&p);
            }
        }
        int longs = 0;
        while (*p == 'l' || *p == 'h') {
            if (*p == 'l') ++longs;
            ++p;
        }
        char conversion = *p;
        if (!conversion) break;
        ConversionOut out = {emit, CONVERSION_LIMIT};
        switch (conversion) {
        case 'd':
        case 'i': {
            long v = longs ? va_arg(args, long) : static_cast<int16_t>(va_arg(args, int));
            unsigned long magnitude = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
            format_number(&out, spec, conversion, magnitude, v < 0);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            unsigned long v = longs ? va_arg(args, unsigned long) : static_cast<uint16_t>(va_arg(args, unsigned int));
            format_number(&out, spec, conversion, v, false);
            break;
        }
        case 'c':
            // Written directly, without a field: a 00h character must reach the screen as a cell.
            emit(static_cast<uint8_t>(va_arg(args, int)));
            break;
        case 's': {
            const char* text = va_arg(args, const char*);
            format_string(&out, spec, text ? text : "(null)");
            break;
        }
        case '%':
            emit('%');
            break;
        default:
            break;  // a conversion the program does not use: nothing is shown
        }
    }
}
