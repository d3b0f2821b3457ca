// Start-up, the title screen, the drive cycle and the main menu.
// (placeholder: replaced by its implementation)
#include "shell/shell.h"
#include "platform/services.h"

void korvald_main() { program_exit(0); }
