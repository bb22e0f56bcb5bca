#pragma once

#include "platform/Export.h"

#include <filesystem>
#include <string_view>

namespace platform {

struct ReplaceFileResult
{
    bool ok = false;
    int error = 0;              // errno of the failing step
    bool cleanupFailed = false; // the temporary file could not be removed either
    int cleanupError = 0;
};

// Writes the text as the whole new content of the file, in Windows text mode ("\n" as CR LF).
// The text goes to a temporary file in the same folder, which replaces the old file only once
// all of it is on disk; on any failure the old file is left as it was and the temporary file
// is removed. A symbolic link is followed, so the file it names is replaced. The new file
// keeps the old file's permission bits.
KORVEL_API ReplaceFileResult ReplaceFileText(const std::filesystem::path& path, std::string_view text);

} // namespace platform
