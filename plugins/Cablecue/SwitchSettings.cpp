/*
 * Checks and writes a settings file that consists of a fixed header. Read compares the file with
 * it line by line and gives up at the first mismatch, while Write stores what Text returns, so a
 * change to Text needs the same change in Read.
 */
#include "plugins/Cablecue/SwitchSettings.h"

#include "platform/ReplaceFile.h"
#include "platform/TextFile.h"
#include "platform/WinParse.h"

#include <string_view>

namespace cablecue {

namespace {

// Lines are read in pieces of 127 characters, as the file always was.
constexpr std::size_t kLinePiece = 127;

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

bool CSwitchSettings::Read(const std::filesystem::path& path)
{
    if (path.empty() || platform::CheckWholeFileRead(path, platform::kMaxSettingsFileBytes) != 0)
        return false;
    platform::TextFile file(path, platform::TextFile::Mode::Read);
    if (!file.IsOpen())
        return false;
    std::string line;
    if (!file.ReadLinePart(line, kLinePiece) || !StartsWith(line, "[Switchcue.ini]"))
        return false;
    // "FileVersion," is 12 characters long, so the number is parsed from the blank after the
    // comma.
    if (!file.ReadLinePart(line, kLinePiece) || !StartsWith(line, "FileVersion,") ||
        platform::ParseLong(std::string_view(line).substr(12)) != 3)
        return false;
    // The blank line must exist, but its content is not looked at.
    if (!file.ReadLinePart(line, kLinePiece))
        return false;
    return file.ReadLinePart(line, kLinePiece) && StartsWith(line, "[Preferences]");
}

std::string CSwitchSettings::Text()
{
    return "[Switchcue.ini]\nFileVersion, 3\n\n[Preferences]\n\n";
}

bool CSwitchSettings::Write(const std::filesystem::path& path)
{
    return !path.empty() && platform::ReplaceFileText(path, Text()).ok;
}

} // namespace cablecue
