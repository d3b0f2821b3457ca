// libFuzzer target over archival containers: the fuzz input is a container file (ImageDisk,
// TeleDisk, CopyQM ...), written to a memory file and mounted as drive A: by the drives' own
// path (the signature, the decoder in its child process, its result taken back); then the
// whole program runs over it with the key script of fuzz_script.h, and the ddrescue map of
// its marks is made as export-raw makes it. A container the decoder refuses ends the case.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "drives/archive_image.h"
#include "fuzz_script.h"
#include "platform/export_raw.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "state/globals.h"
#include "volume/owner_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int fd = memfd_create("fuzz-container", MFD_CLOEXEC);
    if (fd < 0) return 0;
    size_t written = 0;
    while (written < size) {
        ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    platform_reset();
    reset_globals();
    if (written == size && drive_mount_image(0, path, true)) {
        ArchiveFacts facts;
        if (drive_archive_facts(0, &facts)) {
            std::vector<uint8_t> marks(facts.sector_count);
            for (uint32_t n = 0; n < facts.sector_count; ++n) marks[n] = drive_sector_mark(0, n);
            (void)ddrescue_map(marks, "fuzz");
        }
        keys_use_script(FUZZ_SCRIPT);
        platform_run(korvald_main);
    }
    platform_reset();
    owner_map_forget();  // the map the run built goes with it
    close(fd);
    return 0;
}
