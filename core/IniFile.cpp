#include "core/IniFile.h"

#include "core/LogFile.h"
#include "platform/TextFile.h"

#include <cerrno>
#include <system_error>

namespace {

constexpr std::string_view kBlanks = " \t\n\v\f\r";

std::string_view Trim(std::string_view s)
{
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

} // namespace

CIniSection* CIniFile::Listed(std::string_view name) const
{
    for (const auto& section : m_sections)
        if (section->Name() == name)
            return section.get();
    return nullptr;
}

const CIniSection* CIniFile::FindSection(std::string_view name) const
{
    return Listed(name);
}

bool CIniFile::Load(const std::filesystem::path& path, bool report)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        if (report)
            LogPrintf("[391] File \"%s\" not found", path);
        return false;
    }
    // Refused before a byte is read: a device or pipe never ends, a huge file is no settings.
    if (const int error = platform::CheckWholeFileRead(path, platform::kMaxSettingsFileBytes)) {
        if (report)
            LogPrintf("[074] Open \"%s\" failed -- %d", path, error);
        errno = error;
        return false;
    }
    platform::TextFile file;
    if (!file.Open(path, platform::TextFile::Mode::Read)) {
        if (report)
            LogPrintf("[074] Open \"%s\" failed -- %d", path, file.Error());
        return false;
    }
    m_path = path;

    // A new section joins the list when it is complete (the next section line or the end),
    // unless one of its name is there already.
    std::unique_ptr<CIniSection> pending;
    CIniSection* current = nullptr;
    auto complete = [&] {
        if (pending && !Listed(pending->Name()))
            m_sections.push_back(std::move(pending));
        pending.reset();
    };

    std::string line;
    while (file.ReadLine(line)) {
        if (line.empty() || line[0] == '!' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            const auto close = line.find(']', 1);
            if (close == std::string::npos)
                continue;
            const std::string_view name = std::string_view(line).substr(1, close - 1);
            complete();
            current = Listed(name);
            if (!current) {
                pending = std::make_unique<CIniSection>(std::string(name));
                current = pending.get();
            }
            continue;
        }
        const auto separator = line.find_first_of(",=");
        if (separator == std::string::npos || separator == 0 || !current)
            continue;
        const std::string_view key = Trim(std::string_view(line).substr(0, separator));
        if (key.empty())
            continue;
        current->SetValue(std::string(key), std::string(Trim(std::string_view(line).substr(separator + 1))));
    }
    complete();
    // A read that fails part way (a folder given as the file) is a file that could not be read.
    if (file.Error() != 0) {
        if (report)
            LogPrintf("[074] Open \"%s\" failed -- %d", path, file.Error());
        return false;
    }
    return true;
}
