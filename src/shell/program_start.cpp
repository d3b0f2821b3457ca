// The program's start: the command line read by the platform, --make-demo, --undo-list and
// --undo answered, the demonstration diskette built into the program handed to the platform
// for A: when no image is named, and the shared records made fresh.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "batch/batch.h"
#include "drives/journal.h"
#include "images/demo_image.h"
#include "images/image_build.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "state/globals.h"

int korvald_start(int argc, char** argv)
{
    // A subcommand is only ever the first argument: "./ls" still names an image.
    int status = batch_command(argc, argv);
    if (status >= 0) return status;
    ParsedCommandLine line;
    status = platform_read_command_line(argc, argv, &line);
    if (status >= 0) return status;
    if (line.make_demo) {
        if (image_save(demo_disk_image(), line.make_demo)) return 0;
        std::fprintf(stderr, "korvald: cannot write %s: %s\n", line.make_demo, std::strerror(errno));
        return 1;
    }
    if (line.undo_image) {
        if (line.journal_file) journal_use_file(line.journal_file);
        if (line.undo_list) return journal_list_command(line.undo_image);
        return journal_undo_command(line.undo_from, line.undo_image, line.read_only);
    }
    size_t demo_size = 0;
    const uint8_t* demo = line.wants_default_image ? demo_image_bytes(&demo_size) : nullptr;
    status = platform_start(line, demo, demo_size);
    reset_globals();
    fixed_writes_allowed = line.fixed_writes ? 1 : 0;
    return status;
}
