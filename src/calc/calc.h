// The hexadecimal/decimal calculator window.
#pragma once

#include <cstdint>

// Runs the calculator over the window until Esc, then puts back every cell it covered.
void run_calculator(const char* title, int16_t top, int16_t left, int16_t bottom, int16_t right);
