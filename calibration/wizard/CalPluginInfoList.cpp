/*
 * Builds the list of calibrator plugins and answers lookups on it. Fill empties the list, then
 * adds either the single built-in entry or what ScanFolder finds in the two plugin folders, where
 * a file counts as a plugin once CCalPlugin can load it and bind its entry. Two kinds of path
 * comparison run side by side: one ignoring letter case, for names shown to the user, and an exact
 * one, for deciding whether a path may be opened. List boxes receive record indexes, which hold
 * only until the list is next emptied or filled.
 */
#include "calibration/wizard/CalPluginInfoList.h"

#include "board/BoardSystem.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/ICalPluginListBox.h"
#include "core/FileVersion.h"
#include "core/FolderHelpers.h"
#include "core/Global.h"
#include "core/LocaleDateTime.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "resources/StringIds.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool SamePathIgnoringCase(const fs::path& a, const fs::path& b)
{
    return QString::fromStdString(a.string())
               .compare(QString::fromStdString(b.string()), Qt::CaseInsensitive) == 0;
}

} // namespace

CCalPluginInfoList::Sources CCalPluginInfoList::Sources::Program()
{
    const CGlobal& global = CGlobal::Instance();
    Sources sources;
    // Without an open board system this is false, so Fill then scans the folders.
    sources.simulated = global.m_boardSystem && global.m_boardSystem->IsSimulated();
    sources.programPath = global.m_programPath;
    sources.programFolder = global.m_programFolder;
    sources.userDataFolder = global.m_userDataRoot;
    sources.productVersionText = global.m_productVersionText;
    return sources;
}

CCalPluginInfoList::~CCalPluginInfoList()
{
    RemoveAll();
}

bool CCalPluginInfoList::Fill()
{
    return Fill(Sources::Program());
}

bool CCalPluginInfoList::Fill(const Sources& sources)
{
    RemoveAll();
    if (sources.simulated) {
        CCalPluginInfo info;
        // CCalPlugin binds the built-in calibrator when it is given exactly this path, so it is
        // stored unchanged.
        info.path = sources.programPath;
        info.version = sources.productVersionText;
        info.displayName = LoadResString(sid::SimCalibratorPluginName);
        info.description = LoadResString(sid::SimCalibratorPluginDescription);
        GetFileDateText(sources.programPath, info.date);
        m_plugins.push_back(std::move(info));
        return true;
    }
    // An empty folder is skipped because appending to it would give the relative path "Plugins",
    // searched in the current directory. A missing folder adds nothing and is no error, so the
    // scan's result is ignored.
    if (!sources.programFolder.empty())
        ScanFolder(sources.programFolder / "Plugins");
    if (!sources.userDataFolder.empty())
        ScanFolder(sources.userDataFolder / "Plugins");
    return true;
}

bool CCalPluginInfoList::ScanFolder(const fs::path& folder)
{
    std::error_code ec;
    // The error_code overload returns false instead of throwing when the folder cannot be
    // examined.
    if (!fs::is_directory(folder, ec))
        return false;
    for (const fs::path& file : ListLibraries(folder)) {
        CCalPlugin plugin(file);
        try {
            plugin.Load();
        } catch (...) {
            continue; // not a library, or no calibrator entry
        }
        CCalPluginInfo info;
        info.path = file;
        if (!GetFileDescription(file, info.displayName))
            info.displayName = file.filename().string();
        GetFileVersionText(file, info.version);
        GetFileComments(file, info.description);
        GetFileDateText(file, info.date);
        m_plugins.push_back(std::move(info));
        // Destroying a bound plugin acts as Close, which sends CALIBRATOR_CLOSE. Unloading first
        // keeps that command from a library that was never opened.
        plugin.Unload();
    }
    return true;
}

bool CCalPluginInfoList::Contains(const fs::path& path) const
{
    return std::any_of(m_plugins.begin(), m_plugins.end(),
                       [&](const CCalPluginInfo& info) { return SamePathIgnoringCase(info.path, path); });
}

bool CCalPluginInfoList::GetDisplayName(const fs::path& path, std::string& name) const
{
    for (const CCalPluginInfo& info : m_plugins) {
        if (SamePathIgnoringCase(info.path, path)) {
            name = info.displayName;
            return true;
        }
    }
    return false;
}

bool CCalPluginInfoList::ContainsExact(const fs::path& path) const
{
    // Compares the stored text, not path elements: path's own == would treat "a//b.so" and
    // "a/b.so" as equal, while here they differ.
    return std::any_of(m_plugins.begin(), m_plugins.end(),
                       [&](const CCalPluginInfo& info) { return info.path.native() == path.native(); });
}

bool CCalPluginInfoList::FillListBox(ICalPluginListBox* list, const fs::path& selected) const
{
    if (!list) {
        LogPrintf("[781] ListBox is NULL");
        return false;
    }
    for (std::size_t i = 0; i < m_plugins.size(); ++i) {
        const CCalPluginInfo& info = m_plugins[i];
        const int index = list->AddString(info.displayName);
        if (!selected.empty() && selected.native() == info.path.native())
            list->SetCurSel(index);
        // The item carries the record's index i, while the position comes from AddString, so code
        // reading the selection must go through the item data.
        list->SetItemData(index, i);
    }
    if (list->GetCount() > 0 && list->GetCurSel() < 0)
        list->SetCurSel(0);
    return true;
}

void CCalPluginInfoList::RemoveAll()
{
    m_plugins.clear();
}

bool CCalPluginInfoList::GetFileDateText(const fs::path& path, std::string& text)
{
    std::error_code ec;
    const fs::file_time_type written = fs::last_write_time(path, ec);
    if (ec)
        return false;
    // The file clock may count from another epoch than the system clock, so the time is converted
    // first and then cut to the system clock's resolution.
    text = LocaleDateTimeText(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        fs::file_time_type::clock::to_sys(written)));
    return true;
}
