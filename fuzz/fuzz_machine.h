// What the small fuzz targets share: a fresh machine over the input (the console drawing
// nothing, the input mounted as A: by reference, keys from a script), the drive cycle's
// first steps as the shell takes them, and the end of a case.
#pragma once

#include <cstddef>
#include <cstdint>

// A fresh platform and fresh shared records (no owner map), a console that draws nothing, size bytes at
// image as drive A: (read in place, never written: a write goes to a copy), keys from the
// script text (the --keys syntax).
void fuzz_machine(const uint8_t* image, size_t size, const char* keys, size_t keys_length);
void fuzz_machine(const uint8_t* image, size_t size, const char* keys);
// The same with the keys as the bytes read_key gives (an extended key as 00h and its scan
// code), nothing parsed: the targets whose keys are not the script reader's test.
void fuzz_machine_keys(const uint8_t* image, size_t size, const uint8_t* keys, size_t count);

// Keys that answer yes to every question and go on at every prompt, more than a run asks.
inline const char FUZZ_YES[] = "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy";
// The same keys as read_key gives them, for fuzz_machine_keys.
inline const uint8_t* const FUZZ_YES_KEYS = reinterpret_cast<const uint8_t*>(FUZZ_YES);
constexpr size_t FUZZ_YES_COUNT = sizeof FUZZ_YES - 1;

// Drive A: examined: the boot sector read (or the format inferred) and FAT 1 loaded into a
// fresh fat_table, as the shell does after a drive letter. false when either gave up.
bool fuzz_select_volume();

// Runs body as the program is run, so that program_exit (the keys running out, a fatal
// end) comes back here.
void fuzz_run(void (*body)());

// Ends a case: the machine and the shared records put back, the FAT buffer and the owner
// map released.
void fuzz_finish();

// Aborts with a message when a property the target checks does not hold: libFuzzer keeps
// the input as a crash.
void fuzz_check(bool holds, const char* what);
