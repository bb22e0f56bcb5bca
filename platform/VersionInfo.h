#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <filesystem>
#include <string>

// Our libraries describe themselves the way a version resource does: they export a C function
// named kVersionInfoSymbol that returns a static VersionRecord. Texts are UTF-8, null when
// the library has no such entry.
namespace platform {

struct VersionRecord
{
    std::uint32_t Size; // sizeof(VersionRecord)
    std::uint32_t FileVersionMS;
    std::uint32_t FileVersionLS;
    std::uint32_t ProductVersionMS;
    std::uint32_t ProductVersionLS;
    std::uint32_t Reserved;
    const char* FileVersion;
    const char* ProductVersion;
    const char* FileDescription;
    const char* Comments;
};
static_assert(sizeof(VersionRecord) == 56);

using VersionRecordFunction = const VersionRecord* (*)();
inline constexpr const char* kVersionInfoSymbol = "KorvelVersionInfo";

// Marks the export: extern "C" KORVEL_VERSION_EXPORT const VersionRecord* KorvelVersionInfo().
#define KORVEL_VERSION_EXPORT __attribute__((visibility("default")))

// A copy of a library's record.
struct VersionInfo
{
    std::uint32_t FileVersionMS = 0;
    std::uint32_t FileVersionLS = 0;
    std::uint32_t ProductVersionMS = 0;
    std::uint32_t ProductVersionLS = 0;
    std::string FileVersion;
    std::string ProductVersion;
    std::string FileDescription;
    std::string Comments;
};

// Loads the library (a loaded one is shared, not loaded again), copies its record and lets it
// go. False with error set (the loader's text, or a missing or undersized record).
KORVEL_API bool ReadVersionInfo(const std::filesystem::path& file, VersionInfo& info, std::string& error);

} // namespace platform
