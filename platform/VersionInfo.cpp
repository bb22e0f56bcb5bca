/*
 * Opens a library, calls the function it exports for version data and copies the returned record
 * into the caller's structure. On failure the structure stays untouched and error says why; on
 * success error is emptied.
 */
#include "platform/VersionInfo.h"

#include "platform/DynamicLibrary.h"

namespace platform {

namespace {

// Turns a missing text into an empty one, since a std::string must not be built from null.
std::string Text(const char* text)
{
    return text ? std::string(text) : std::string();
}

} // namespace

bool ReadVersionInfo(const std::filesystem::path& file, VersionInfo& info, std::string& error)
{
    DynamicLibrary library;
    if (!library.Open(file)) {
        error = library.LastError();
        return false;
    }
    const auto function = library.Symbol<VersionRecordFunction>(kVersionInfoSymbol);
    if (!function) {
        error = library.LastError().empty() ? "no version information" : library.LastError();
        return false;
    }
    const VersionRecord* record = function();
    // Size is what the library reports for its own record. A smaller one lacks fields read below
    // and is refused; a larger one passes, its extra part ignored.
    if (!record || record->Size < sizeof(VersionRecord)) {
        error = "invalid version information";
        return false;
    }
    info.FileVersionMS = record->FileVersionMS;
    info.FileVersionLS = record->FileVersionLS;
    info.ProductVersionMS = record->ProductVersionMS;
    info.ProductVersionLS = record->ProductVersionLS;
    // Copies, so that info does not depend on memory belonging to the library.
    info.FileVersion = Text(record->FileVersion);
    info.ProductVersion = Text(record->ProductVersion);
    info.FileDescription = Text(record->FileDescription);
    info.Comments = Text(record->Comments);
    error.clear();
    return true;
}

} // namespace platform
