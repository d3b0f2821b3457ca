// The terminal view through ncursesw.
// (placeholder: replaced by its implementation)
#include "platform/terminal.h"

int terminal_open() { return 0; }
void terminal_close() {}
bool terminal_active() { return false; }
bool terminal_has_colours() { return false; }
void terminal_show(const Cell*, int16_t, int16_t, bool, uint16_t) {}
int terminal_read_key(uint8_t*) { return 0; }
int terminal_key_waiting() { return 0; }
int terminal_pending_signal() { return 0; }
void terminal_install_signal_handlers() {}
