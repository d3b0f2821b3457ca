// AddressSanitizer's defaults for the fuzz targets (ASAN_OPTIONS still overrides them). A
// quarantine of 16 MiB keeps every block freed in one case, and in many before it, away from
// reuse, so a use after free is still caught; the default 256 MiB made each case touch fresh
// pages and cost about a fifth of its time in page faults.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
