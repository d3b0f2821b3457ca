// KORVALD: a full-screen disk sector editor and file-recovery tool for FAT12, FAT16 and FAT32
// volumes.
// main() starts the program from its command line, then runs it until program_exit ends it,
// and ends the process.
#include <cstring>

#include "platform/export_raw.h"
#include "platform/platform.h"
#include "shell/shell.h"

int main(int argc, char** argv)
{
    // A subcommand is the first argument, looked at before any option.
    if (argc > 1 && std::strcmp(argv[1], "export-raw") == 0) platform_end(export_raw_command(argc - 1, argv + 1));
    int status = korvald_start(argc, argv);
    if (status >= 0) platform_end(status);
    status = platform_run(korvald_main);
    platform_end(status < 0 ? 0 : status);
}
