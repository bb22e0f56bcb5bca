#include "core/UnreadableSettings.h"

#include "core/LogFile.h"
#include "core/ResString.h"
#include "resources/StringIds.h"

namespace fs = std::filesystem;

namespace {

bool RenameFile(const fs::path& from, const fs::path& to, std::error_code& error)
{
    fs::rename(from, to, error);
    return !error;
}

bool CopyFile(const fs::path& from, const fs::path& to, std::error_code& error)
{
    // No overwriting: the name was free a moment ago, and whatever took it since is not ours.
    fs::copy_file(from, to, fs::copy_options::none, error);
    if (!error)
        return true;
    if (error != std::errc::file_exists) {
        std::error_code ignored;
        fs::remove(to, ignored);
    }
    return false;
}

bool SameFile(const fs::path& a, const fs::path& b)
{
    return a.lexically_normal() == b.lexically_normal();
}

} // namespace

CUnreadableSettings& CUnreadableSettings::Instance()
{
    static CUnreadableSettings instance;
    return instance;
}

CUnreadableSettings& CUnreadableSettings::RecentList()
{
    static CUnreadableSettings instance(sid::UnreadableRecentListKept, sid::UnreadableRecentListNotKept);
    return instance;
}

CUnreadableSettings::CUnreadableSettings() : CUnreadableSettings(&RenameFile, &CopyFile) {}

CUnreadableSettings::CUnreadableSettings(FileOperation rename, FileOperation copy)
    : m_rename(rename), m_copy(copy), m_keptNotice(sid::UnreadableSettingsKept),
      m_notKeptNotice(sid::UnreadableSettingsNotKept)
{
}

CUnreadableSettings::CUnreadableSettings(std::uint32_t keptNotice, std::uint32_t notKeptNotice)
    : m_rename(&RenameFile), m_copy(&CopyFile), m_keptNotice(keptNotice), m_notKeptNotice(notKeptNotice)
{
}

fs::path CUnreadableSettings::FreeName(const fs::path& file)
{
    fs::path name = file;
    name += ".unreadable";
    std::error_code error;
    if (!fs::exists(fs::symlink_status(name, error)))
        return name;
    for (unsigned n = 1;; ++n) {
        fs::path numbered = name;
        numbered += "." + std::to_string(n);
        if (!fs::exists(fs::symlink_status(numbered, error)))
            return numbered;
    }
}

void CUnreadableSettings::StartupLoadFailed(const fs::path& file, const fs::path& exitSaveFile)
{
    // A file of another name is not written at exit; a missing one has nothing to lose.
    if (!m_file.empty() || !SameFile(file, exitSaveFile))
        return;
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return;

    m_file = file;
    const fs::path target = FreeName(file);
    if (m_rename(file, target, error) || m_copy(file, target, error)) {
        m_keptAs = target;
        return;
    }
    m_stuck = true;
    LogPrintf("[081] Keep unreadable settings \"%s\" as \"%s\" failed -- %d; it is not saved over at exit",
              file, target, error.value());
}

bool CUnreadableSettings::MayOverwrite(const fs::path& file) const
{
    return !m_stuck || !SameFile(file, m_file);
}

std::string CUnreadableSettings::TakeNotice()
{
    if (m_file.empty() || m_told)
        return {};
    m_told = true;
    if (m_stuck)
        return FormatResString(m_notKeptNotice, m_file.string());
    return FormatResString(m_keptNotice, m_file.string(), m_keptAs.string());
}
