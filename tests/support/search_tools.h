// Test support for comparing with host tools: images that the real FAT tools made, loaded
// for the in-memory machine, and host commands whose output the tests compare with.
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
