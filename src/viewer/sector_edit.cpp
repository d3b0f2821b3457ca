// Hex and text editing of the sector buffer.
// (placeholder: replaced by its implementation)
#include "viewer/viewer.h"

void edit_hex() {}
void edit_text() {}
