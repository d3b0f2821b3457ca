// The failure points. Compiled with KORVALD_FAILURE_POINTS only into the program the tests
// run; the installed program gets the empty routine, so no environment variable can end it.
#include "drives/failure_point.h"

#ifdef KORVALD_FAILURE_POINTS
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

void failure_point(const char* name)
{
    const char* wanted = std::getenv("KORVALD_FAILURE_POINT");
    if (wanted && std::strcmp(wanted, name) == 0) kill(getpid(), SIGKILL);
}
#else
void failure_point(const char*) {}
#endif
