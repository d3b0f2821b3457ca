// KORVALD: a full-screen disk sector editor and file-recovery tool for FAT12/FAT16 diskettes.
// main() starts the program from its command line, then runs it until program_exit ends it.
#include "platform/platform.h"
#include "shell/shell.h"

int main(int argc, char** argv)
{
    int status = korvald_start(argc, argv);
    if (status >= 0) return status;
    status = platform_run(korvald_main);
    return status < 0 ? 0 : status;
}
