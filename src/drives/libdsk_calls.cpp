// Loading libdsk at run time: dlopen of the library the program was built against, and each
// entry point looked up by name into the table the archive decoder calls through.
#if KORVALD_HAVE_LIBDSK
#include "drives/libdsk_calls.h"

#include <dlfcn.h>

#ifndef KORVALD_LIBDSK_SONAME
#define KORVALD_LIBDSK_SONAME "libdsk.so.4"
#endif

namespace {

LibdskCalls calls;  // every entry null until the library is loaded

template <typename F>
bool take(void* library, const char* name, F* entry, std::string* why)
{
    *entry = reinterpret_cast<F>(dlsym(library, name));
    if (!*entry) *why = std::string(KORVALD_LIBDSK_SONAME " has no ") + name;
    return *entry != nullptr;
}

}  // namespace

const LibdskCalls* libdsk_calls(std::string* why)
{
    if (calls.open) return &calls;
    void* library = dlopen(KORVALD_LIBDSK_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* error = dlerror();
        *why = std::string("libdsk cannot be loaded (install libdsk4): ") + (error ? error : KORVALD_LIBDSK_SONAME);
        return nullptr;
    }
    LibdskCalls c{};
    bool all = take(library, "dsk_open", &c.open, why) && take(library, "dsk_creat", &c.creat, why) &&
               take(library, "dsk_close", &c.close, why) && take(library, "dsk_copy", &c.copy, why) &&
               take(library, "dsk_drvname", &c.drvname, why) && take(library, "dsk_getgeom", &c.getgeom, why) &&
               take(library, "dg_stdformat", &c.stdformat, why) && take(library, "dsk_set_retry", &c.set_retry, why) &&
               take(library, "dsk_pread", &c.pread, why) && take(library, "dsk_xread", &c.xread, why) &&
               take(library, "dsk_strerror", &c.strerror, why);
    if (!all) {
        dlclose(library);
        return nullptr;
    }
    calls = c;
    return &calls;
}

#endif  // KORVALD_HAVE_LIBDSK
