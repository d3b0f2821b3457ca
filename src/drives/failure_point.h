// Failure points: places where a test build can end the program on purpose, to show what a
// kill or a power loss there leaves behind. The installed program has none.
#pragma once

// In a test build, ends the process at once by SIGKILL, as a kill from outside would, when
// the environment variable KORVALD_FAILURE_POINT names this point; elsewhere nothing.
void failure_point(const char* name);
