/*
 * Keeps a short list of settings file paths in memory, stores it as a small text file together
 * with the interface language, and presents it as menu items. The front of the list is the newest
 * entry, and the file numbering, the menu order and the command ids all follow that order. Load
 * fills the list by appending, AddHead moves a path to the front, and both call Remove first so
 * that a path appears once. Menu ids are positions, so a menu must be built again after the list
 * changes.
 */
#include "core/ConfigList.h"

#include "core/Global.h"
#include "core/IniFile.h"
#include "core/LogFile.h"
#include "platform/Format.h"
#include "platform/ReplaceFile.h"
#include "resources/CommandIds.h"

#include <algorithm>
#include <cerrno>

CConfigList& CConfigList::Instance()
{
    static CConfigList list;
    return list;
}

CConfigList::~CConfigList() = default;

bool CConfigList::Load(const std::filesystem::path& path)
{
    // A missing list is the normal first start: nothing to report.
    std::error_code missing;
    if (!std::filesystem::exists(path, missing))
        return false;
    CIniFile ini;
    bool ok = false;
    // The loop runs at most once; it serves as a block that any failed check can leave with break,
    // arriving at the shared log line with ok still false.
    while (ini.Load(path, false)) {
        const CIniSection* list = ini.FindSection("KorvelDSO Config List");
        std::int32_t version = 0;
        if (!list || !list->GetInt("FileVersion", version, 0, 0) || version != 1)
            break;
        std::int32_t language = 0;
        if (!list->GetInt("Language", language, 0, 0))
            break;
        // Stored before the path section is checked, so the language survives a damaged path list.
        CGlobal::Instance().m_language = static_cast<std::uint16_t>(language);

        const CIniSection* mru = ini.FindSection("MRU");
        std::int32_t count = 0;
        if (!mru || !mru->GetInt("FileCount", count, 0, static_cast<std::int32_t>(kMaxEntries)))
            break;
        std::int32_t i = 0;
        for (std::string text; i < count; ++i) {
            if (!mru->GetString(platform::Format("File%d", i), text))
                break;
            // A path listed twice stays once, at the place of its last occurrence.
            Remove(text);
            m_entries.push_back(text);
            if (m_entries.size() > kMaxEntries)
                m_entries.pop_back();
        }
        // True only if no numbered key was missing; a count of 0 is a valid, empty list.
        ok = i == count;
        break;
    }

    if (!ok)
        LogPrintf("[079] Load config list failed -- %d\n", errno);
    return ok;
}

bool CConfigList::Save(const std::filesystem::path& path) const
{
    std::string text;
    text += "[KorvelDSO Config List]\n";
    text += "FileVersion, 1\n";
    platform::FormatTo(text, "Language, %d\n", CGlobal::Instance().m_language);
    text += "\n";
    text += "[MRU]\n";
    platform::FormatTo(text, "FileCount, %Id\n", m_entries.size());
    int i = 0;
    for (const std::string& entry : m_entries)
        platform::FormatTo(text, "File%d, %s\n", i++, entry);

    const auto result = platform::ReplaceFileText(path, text);
    if (result.ok)
        return true;
    LogPrintf("[077] Save config list failed -- %d", result.error);
    if (result.cleanupFailed)
        LogPrintf("[078] Delete config list failed -- %d", result.cleanupError);
    return false;
}

bool CConfigList::AddHead(const std::string& path)
{
    // Removing first makes a listed path move instead of appearing twice, and means a full list
    // loses its oldest entry only for a new path.
    Remove(path);
    m_entries.push_front(path);
    if (m_entries.size() > kMaxEntries)
        m_entries.pop_back();
    return true;
}

bool CConfigList::GetHead(std::string& path) const
{
    if (m_entries.empty())
        return false;
    path = m_entries.front();
    return true;
}

bool CConfigList::Remove(const std::string& path)
{
    const auto it = std::find(m_entries.begin(), m_entries.end(), path);
    if (it == m_entries.end())
        return false;
    m_entries.erase(it);
    return true;
}

bool CConfigList::BuildMenu(std::vector<MenuItem>* menu) const
{
    if (!menu) {
        LogPrintf("[084] Invalid menu");
        return false;
    }
    // The menu may already hold other items; remembering its size puts the check mark on the first
    // item added here.
    const std::size_t first = menu->size();
    unsigned id = cmd::RecentFiles.first;
    for (const std::string& entry : m_entries)
        menu->push_back(MenuItem{id++, entry, false});
    if (!m_entries.empty())
        (*menu)[first].checked = true;
    return true;
}

bool CConfigList::GetPathFromMenuId(unsigned id, std::string& path) const
{
    // Signed arithmetic lets an id below the first command come out negative and be refused
    // instead of wrapping to a huge index.
    const long long index = static_cast<long long>(id) - cmd::RecentFiles.first;
    if (index < 0 || index >= static_cast<long long>(m_entries.size())) {
        LogPrintf("[082] Invalid menu ID %u", id);
        return false;
    }
    path = *std::next(m_entries.begin(), index);
    return true;
}
