// libdsk's entry points that the archive decoder calls, taken from the library when the first
// archival container is opened: a program that opens none starts without loading it.
#pragma once

#include <cstddef>

#include <libdsk.h>

#include <string>

struct LibdskCalls {
    decltype(&dsk_open) open;
    decltype(&dsk_creat) creat;
    decltype(&dsk_close) close;
    decltype(&dsk_copy) copy;
    decltype(&dsk_drvname) drvname;
    decltype(&dsk_getgeom) getgeom;
    decltype(&dg_stdformat) stdformat;
    decltype(&dsk_set_retry) set_retry;
    decltype(&dsk_pread) pread;
    decltype(&dsk_xread) xread;
    decltype(&dsk_strerror) strerror;
};

// The entry points, the library loaded on the first call (KORVALD_LIBDSK_SONAME names it);
// null with why not in *why when it cannot be loaded or lacks one of them.
const LibdskCalls* libdsk_calls(std::string* why);
