// Copying chosen sectors into a new file.
// (placeholder: replaced by its implementation)
#include "recovery/recovery.h"

void recover_to_file() {}
