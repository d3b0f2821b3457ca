// The hexadecimal/decimal calculator window: a four-function calculator on 32-bit signed
// integers drawn over the cells it saves, and puts back exactly when Esc closes it.
// All arithmetic is done on the unsigned 32-bit form of the numbers, so that it wraps
// without notice and no overflow ever reaches undefined behaviour.
#include "calc/calc.h"

#include <cstring>

#include "platform/console.h"
#include "platform/services.h"
#include "shell/shell.h"
#include "state/globals.h"

namespace {

// The window's state, all 0 when it opens.
int32_t calc_value;       // the value shown, and the number being typed
int32_t calc_remainder;   // remainder of the last division
int32_t calc_acc;         // first operand while an operation is pending
int16_t pending_op;       // 0 none, 1 add, 2 subtract, 3 multiply, 4 divide
bool entry_active;        // a number is being typed: the next key does not clear the display
int16_t calc_field;       // 0 hexadecimal field, 1 decimal field

// The save buffer lives here rather than in a local, so that a run ended from inside the
// key loop leaves it reachable; the next opening frees such a leftover.
Cell* calc_save;

int32_t to_signed(uint32_t v) { return static_cast<int32_t>(v); }

// Signed division truncated toward zero, remainder with the sign of a. A zero divisor
// gives 0 and remainder 0; the most negative value divided by -1 wraps to itself.
void divide(int32_t a, int32_t b)
{
    if (b == 0) {
        calc_value = 0;
        calc_remainder = 0;
    } else if (b == -1) {
        calc_value = to_signed(0u - static_cast<uint32_t>(a));
        calc_remainder = 0;
    } else {
        calc_value = a / b;
        calc_remainder = a % b;
    }
}

void carry_out_pending()
{
    uint32_t a = static_cast<uint32_t>(calc_acc);
    uint32_t b = static_cast<uint32_t>(calc_value);
    switch (pending_op) {
    case 1: calc_value = to_signed(a + b); break;
    case 2: calc_value = to_signed(a - b); break;
    case 3: calc_value = to_signed(a * b); break;
    case 4: divide(calc_acc, calc_value); break;
    default: break;
    }
    calc_acc = 0;
    pending_op = 0;
}

void enter_digit(uint16_t digit, uint16_t base)
{
    entry_active = true;
    calc_value = to_signed(static_cast<uint32_t>(calc_value) * base + digit);
}

// The values line. The decimal remainder field holds a sign and 8 digits; a remainder of 9
// or 10 digits (a divisor above 100,000,000 in size) takes the three blanks before it, so
// the line still ends at the window's right edge.
void print_values()
{
    if (calc_remainder > -100000000 && calc_remainder < 100000000)
        con_print(" %08lX   %08lX %+11li   %+9li ", (unsigned long)(uint32_t)calc_value,
                  (unsigned long)(uint32_t)calc_remainder, (long)calc_value, (long)calc_remainder);
    else
        con_print(" %08lX   %08lX %+11li%+12li ", (unsigned long)(uint32_t)calc_value,
                  (unsigned long)(uint32_t)calc_remainder, (long)calc_value, (long)calc_remainder);
}

void invert_field(int16_t top, int16_t left)
{
    if (calc_field == 0)
        invert_region(static_cast<int16_t>(top + 2), static_cast<int16_t>(left + 2), 19, 1);
    else
        invert_region(static_cast<int16_t>(top + 2), static_cast<int16_t>(left + 22), 23, 1);
}

uint16_t upper_key(uint16_t key) { return (key >= 'a' && key <= 'z') ? static_cast<uint16_t>(key - 32) : key; }

}  // namespace

void run_calculator(const char* title, int16_t top, int16_t left, int16_t bottom, int16_t right)
{
    calc_value = calc_remainder = calc_acc = 0;
    pending_op = 0;
    entry_active = false;
    calc_field = 0;

    // Opening: the save buffer, the blank window, its frame, title and fixed lines.
    if (calc_save) mem_free(calc_save);
    uint32_t cells = static_cast<uint32_t>(bottom - top + 1) * static_cast<uint32_t>(right - left + 1);
    calc_save = static_cast<Cell*>(mem_alloc(cells * 2));
    if (!calc_save) {
        cursor_move(20, 0);
        clear_to_eos();
        con_print("Unable to allocate memory for window. Press any key");
        read_whole_key();
        return;
    }
    set_attribute(attr_normal);
    save_rect(calc_save, top, left, bottom, right);
    fill_box(make_cell(' ', attr_normal), top, left, bottom, right);
    draw_box(0, attr_normal, top, left, bottom, right);
    int16_t width = static_cast<int16_t>(right - left + 1);
    cursor_move(top, static_cast<int16_t>(left + (width - static_cast<int16_t>(std::strlen(title))) / 2));
    con_print("%s", title);
    int16_t inside = static_cast<int16_t>(left + 1);
    cursor_move(static_cast<int16_t>(top + 1), inside);
    con_print("   HEX     REMAINDER  DECIMAL   REMAINDER");
    cursor_move(static_cast<int16_t>(top + 3), inside);
    con_print("%c%c For Hex/Dec. Space Clears. Esc to Exit", 0x1A, 0x1B);
    cursor_move(static_cast<int16_t>(top + 4), inside);
    con_print("Use + - * / Enter or = 0-9 Dec 0-9 A-F Hex");

    for (;;) {
        cursor_move(static_cast<int16_t>(top + 2), inside);
        print_values();
        invert_field(top, left);
        uint16_t key = upper_key(read_key());
        invert_field(top, left);
        if (!entry_active) {
            calc_value = 0;
            calc_remainder = 0;
        }
        if (key == 0x1B) break;
        switch (key) {
        case ' ':
            calc_value = 0;
            calc_remainder = 0;
            pending_op = 0;
            break;
        case '+':
        case '-':
        case '*':
        case '/':
            if (pending_op != 0) carry_out_pending();
            calc_acc = calc_value;
            pending_op = key == '+' ? 1 : key == '-' ? 2 : key == '*' ? 3 : 4;
            entry_active = false;
            break;
        case 0x0D:
        case '=':
            if (pending_op != 0) carry_out_pending();
            break;
        case 0: {
            uint16_t scan = read_key();
            if (scan == 0x4B || scan == 0x4D) calc_field = static_cast<int16_t>(1 - calc_field);
            break;
        }
        default:
            if (key >= '0' && key <= '9')
                enter_digit(static_cast<uint16_t>(key - '0'), calc_field == 0 ? 16 : 10);
            else if (key >= 'A' && key <= 'F') {
                entry_active = true;
                if (calc_field == 0) enter_digit(static_cast<uint16_t>(key - 'A' + 10), 16);
            }
            break;
        }
    }

    // Closing: every covered cell back as it was.
    restore_rect(calc_save, top, left, bottom, right);
    mem_free(calc_save);
    calc_save = nullptr;
}
