// The hexadecimal/decimal calculator window.
// (placeholder: replaced by its implementation)
#include "calc/calc.h"

void run_calculator(const char*, int16_t, int16_t, int16_t, int16_t) {}
