/*
 * Fetches a library's version information and copies its file version; an empty version still
 * returns true and leaves the caller's text as it was.
 */
#include "core/FileVersionInfo.h"

#include "core/LogFile.h"
#include "platform/VersionInfo.h"

bool GetFileVersionText(const std::filesystem::path& file, std::string& text)
{
    platform::VersionInfo info;
    std::string error;
    if (!platform::ReadVersionInfo(file, info, error)) {
        LogPrintf("[562] GetFileVersionInfoSize failed - %s", error);
        return false;
    }
    if (!info.FileVersion.empty())
        text = info.FileVersion;
    return true;
}
