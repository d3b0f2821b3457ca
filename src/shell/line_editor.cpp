// The one-line editor of typed prompts.
// (placeholder: replaced by its implementation)
#include "shell/shell.h"

void input_line(char*, uint16_t, int16_t, int16_t) {}
