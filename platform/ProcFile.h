#pragma once

#include <optional>
#include <string>

namespace platform {

// Reads a small kernel-provided text file (/proc, /sys) whole; nothing when it cannot be read.
// Such files report a size of 0, so this reads to the end instead of trusting stat.
std::optional<std::string> ReadProcFile(const char* path);

} // namespace platform
