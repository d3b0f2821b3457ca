// Undelete of the selected file.
// (placeholder: replaced by its implementation)
#include "recovery/recovery.h"

void undelete_file() {}
