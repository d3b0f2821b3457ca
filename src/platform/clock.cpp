// The program's one clock for pacing what it draws during long work: milliseconds of the
// host's monotonic clock, which no change of the date or time of day moves.
#include <ctime>

#include "platform/console.h"

int64_t monotonic_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
