// Test support for comparing with host tools: images that the real FAT tools made, loaded
// for the in-memory machine, host commands whose output the tests compare with, and libdsk's
// dsktrans for archival images.
#pragma once

#include <initializer_list>
#include <string>

#include "images/image_build.h"

// The image file with the geometry its boot sector gives.
DiskImage image_from_file(const std::string& path);
// Runs a shell command; its standard output, or an empty text when it failed.
std::string command_output(const std::string& command);
// True when every named host tool is on PATH; otherwise names the missing one in *missing.
bool have_tools(std::initializer_list<const char*> tools, std::string* missing);

// True when the program was built with libdsk, which reads archival images; the skip
// message of the tests that need it.
constexpr bool HAVE_LIBDSK = KORVALD_HAVE_LIBDSK;
inline const char INSTALL_LIBDSK[] = "install libdsk4-dev libdsk-utils";

// What the archival image tests need and this machine lacks, as "install ..." (libdsk and
// its dsktrans; with real_tools, the FAT tools that make_real_image runs); empty when nothing.
std::string archive_tools_missing(bool real_tools);
// Runs `dsktrans -itype itype from -otype otype [options] to`, its output discarded: true
// when it succeeded.
bool dsktrans(const std::string& from, const char* itype, const char* otype, const std::string& to,
              const std::string& options = "");
