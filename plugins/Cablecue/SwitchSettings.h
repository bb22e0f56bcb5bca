#pragma once

#include <filesystem>
#include <string>

namespace cablecue {

// "Cablecue.ini": a header only ("[Switchcue.ini]", "FileVersion, 3", a blank line,
// "[Preferences]"), written at close and checked at open.
class CSwitchSettings
{
public:
    // True when the file holds the header; false when it is missing, unreadable or another.
    static bool Read(const std::filesystem::path& path);
    // Replaces the file whole; false when that failed (the old file is kept then).
    static bool Write(const std::filesystem::path& path);
    static std::string Text();
};

} // namespace cablecue
