#include "acquisition/PluginList.h"

#include "acquisition/IPluginListBox.h"
#include "acquisition/IPluginListHost.h"
#include "acquisition/ProgramPluginListHost.h"
#include "core/FileVersion.h"
#include "core/FolderHelpers.h"
#include "core/LogFile.h"
#include "core/StringConversion.h"
#include "platform/Format.h"
#include "platform/Utf.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Stands in until the program lends its host: plugins off, nothing to search.
class NoHost final : public IPluginListHost
{
public:
    bool GetEnablePlugins() const override { return false; }
    std::string GetEnabledPluginNames() const override { return {}; }
    void SetEnabledPluginNames(const std::string&) override {}
    fs::path GetProgramFolder() const override { return {}; }
    fs::path GetUserDataFolder() const override { return {}; }
    OpenFacts GetOpenFacts() const override { return {}; }
};

std::string Text16(const char16_t* text)
{
    // Null gives an empty string. Other text must end with a zero, since the view measures its
    // length by searching for one.
    return text ? platform::Utf16ToUtf8(std::u16string_view(text)) : std::string();
}

// The library's modification time as local date and time; empty when it cannot be read.
std::string FileDateText(const fs::path& file)
{
    std::error_code ec;
    // The error_code overload does not throw, so an unreadable time costs only the date and not
    // the plugin.
    const fs::file_time_type written = fs::last_write_time(file, ec);
    if (ec)
        return {};
    // File times use their own clock, so the value is moved to the system clock and cast to its
    // duration, as to_time_t requires.
    const std::time_t t = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            fs::file_time_type::clock::to_sys(written)));
    std::tm local{};
    if (!localtime_r(&t, &local))
        return {};
    // tm counts years from 1900 and months from 0: 124 and 0 print as 2024/01.
    return platform::Format("%d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                            local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// The folder ends with '/' as the plugins were promised.
std::u16string FolderText16(const fs::path& folder)
{
    // "/data/user" becomes "/data/user/"; an empty folder stays empty and does not turn into the
    // root.
    std::string text = folder.string();
    if (!text.empty() && text.back() != '/')
        text.push_back('/');
    return platform::Utf8ToUtf16(text);
}

} // namespace

CPluginList& CPluginList::Instance()
{
    // Constructed before the list and therefore destroyed after it, so the list's host pointer is
    // valid through its destructor.
    static ProgramPluginListHost host;
    static CPluginList list(&host);
    return list;
}

CPluginList::CPluginList(IPluginListHost* host) : m_host(host) {}

CPluginList::~CPluginList()
{
    RemoveAll();
}

void CPluginList::SetHost(IPluginListHost* host)
{
    // Loads and unloads nothing; the new host counts from the next call that asks for it.
    m_host = host;
}

IPluginListHost& CPluginList::Host() const
{
    static NoHost none;
    return m_host ? *m_host : none;
}

bool CPluginList::Load()
{
    // Without this a second Load would list each plugin twice, because LoadFolder only appends.
    RemoveAll();
    if (!m_host)
        return true;
    const fs::path programFolder = m_host->GetProgramFolder();
    const fs::path userFolder = m_host->GetUserDataFolder();
    // An empty path joined with "Plugins" would name a folder in the working directory, so empty
    // ones are left out. A failure in the first folder does not keep the second from loading.
    if (!programFolder.empty())
        LoadFolder(programFolder / "Plugins");
    if (!userFolder.empty())
        LoadFolder(userFolder / "Plugins");
    return true;
}

bool CPluginList::LoadFolder(const fs::path& folder)
{
    std::error_code ec;
    // Creates just the last level, so the parent folder must already exist.
    if (!fs::exists(folder, ec) && !fs::create_directory(folder, ec)) {
        LogPrintf("[022] Create direcotry \"%s\" failed %lu", folder.string(), ec.value());
        return false;
    }

    const std::vector<fs::path> files = ListLibraries(folder);

    IPluginListHost& host = Host();
    const IPluginListHost::OpenFacts facts = host.GetOpenFacts();
    // Declared outside the loop because each plugin receives a pointer into it, which ends when
    // this method returns.
    const std::u16string userFolder = FolderText16(host.GetUserDataFolder());

    for (const fs::path& path : files) {
        const std::string fileName = path.filename().string();
        // Kept loaded: a plugin's Qt objects may outlive its unload.
        platform::DynamicLibrary library;
        if (!library.Open(path, platform::DynamicLibrary::NoDelete)) {
            LogPrintf("[105] LoadLibrary %s failed %s", fileName, library.LastError());
            continue;
        }
        const auto entry = library.Symbol<KorvelPluginFunction>(KORVEL_PLUGIN_ENTRY_NAME);
        // A library without the entry symbol is passed over without a log line.
        if (!entry)
            continue;

        PLUGIN_OPEN_PARAMS open{};
        open.Size = sizeof(open);
        open.LanguageId = facts.LanguageId;
        open.UserDataFolder = userFolder.c_str();
        open.LogPrintfV = &LogPrintfV;
        open.MainWindow = facts.MainWindow;
        open.ProgressMessage = facts.ProgressMessage;
        open.ProductVersionMS = facts.ProductVersionMS;
        open.ProductVersionLS = facts.ProductVersionLS;
        open.SystemId = facts.SystemId;
        open.BoardCount = facts.BoardCount;
        open.Simulated = facts.Simulated ? 1 : 0;
        open.MasterBoardKind = facts.MasterBoardKind;
        open.RegisterAccessCode = facts.RegisterAccessCode;
        // Unlike in Call, PLUGIN_NOT_HANDLED counts as a refusal here and for PLUGIN_GET_INFO:
        // just PLUGIN_OK lets the plugin into the list.
        if (InvokePluginEntry(entry, PLUGIN_OPEN, &open) != PLUGIN_OK)
            continue;

        PLUGIN_INFO info{};
        if (InvokePluginEntry(entry, PLUGIN_GET_INFO, &info) != PLUGIN_OK)
            continue;

        // Built in place, since the type cannot be copied, and only after both commands succeeded,
        // so the list holds no half-opened plugin.
        CPluginInfo& plugin = m_plugins.emplace_back();
        plugin.m_fileName = fileName;
        plugin.m_module = std::move(library);
        plugin.m_entry = entry;
        plugin.m_name = info.Name ? Text16(info.Name) : fileName;
        // The version read from the file wins; the plugin's own text is the fallback when that is
        // missing or empty.
        if (!GetFileVersionText(path, plugin.m_version) || plugin.m_version.empty())
            plugin.m_version = Text16(info.Version);
        plugin.m_description = Text16(info.Description);
        plugin.m_date = FileDateText(path);
        plugin.m_flags = info.Flags;
    }
    return true;
}

bool CPluginList::ApplyEnabled()
{
    IPluginListHost& host = Host();
    // Pieces up to each comma; an empty piece ends the list, so one that starts with a comma
    // enables no plugin.
    std::string names = host.GetEnabledPluginNames() + ",";
    std::vector<std::string> pieces;
    for (std::size_t comma; (comma = names.find(',')) != std::string::npos && comma > 0;) {
        pieces.emplace_back(TrimBlanks(std::string_view(names).substr(0, comma)));
        names.erase(0, comma + 1);
    }
    for (CPluginInfo& plugin : m_plugins) {
        // The whole file name must match, including case; a name with no loaded plugin has no
        // effect.
        const bool named = std::find(pieces.begin(), pieces.end(), plugin.m_fileName) != pieces.end();
        plugin.m_enabled.store(named ? 1 : 0, std::memory_order_relaxed);
    }

    const bool pluginsOn = host.GetEnablePlugins();
    int count = 0;
    for (CPluginInfo& plugin : m_plugins) {
        // With plugins switched off as a whole, each one is sent PLUGIN_DISABLE but keeps its
        // mark, so SaveEnabled still writes the user's choice.
        if (pluginsOn && plugin.IsEnabled()) {
            const std::int32_t result = InvokePluginEntry(plugin.m_entry, PLUGIN_ENABLE, nullptr);
            // A plugin that does not handle the command counts as enabled. Any other result clears
            // the mark of this plugin alone and the loop goes on.
            if (result != PLUGIN_OK && result != PLUGIN_NOT_HANDLED) {
                LogPrintf("[659] Enable plugin %s failed -- %d", plugin.m_fileName, result);
                plugin.m_enabled.store(0, std::memory_order_relaxed);
            } else {
                ++count;
            }
        } else {
            InvokePluginEntry(plugin.m_entry, PLUGIN_DISABLE, nullptr);
        }
    }
    return count > 0;
}

std::filesystem::path CPluginList::GetUserDataFolder() const
{
    return Host().GetUserDataFolder();
}

int CPluginList::SaveEnabled()
{
    std::string names;
    int count = 0;
    for (const CPluginInfo& plugin : m_plugins) {
        if (!plugin.IsEnabled())
            continue;
        // The ", " separator is what ApplyEnabled splits and trims again. With nothing enabled an
        // empty text is stored.
        if (count++ > 0)
            names += ", ";
        names += plugin.m_fileName;
    }
    Host().SetEnabledPluginNames(names);
    return count;
}

int CPluginList::GetEnabled(std::vector<CPluginInfo*>& plugins)
{
    if (!Host().GetEnablePlugins())
        return 0;
    // The caller's vector may already hold entries; they are neither counted nor sorted.
    const std::size_t first = plugins.size();
    for (CPluginInfo& plugin : m_plugins) {
        if (plugin.IsEnabled())
            plugins.push_back(&plugin);
    }
    const std::size_t count = plugins.size() - first;
    // B.so and C.so from the program folder plus A.so from the user folder come out as A, B, C.
    // With B.so and A.so alone, the load order B, A stays.
    if (count > 2) {
        std::stable_sort(
            plugins.begin() + static_cast<std::ptrdiff_t>(first), plugins.end(),
            [](const CPluginInfo* a, const CPluginInfo* b) { return a->m_fileName < b->m_fileName; });
    }
    return static_cast<int>(count);
}

CPluginInfo* CPluginList::GetSelected()
{
    if (!Host().GetEnablePlugins())
        return nullptr;
    for (CPluginInfo& plugin : m_plugins) {
        if (plugin.m_selected && plugin.m_module.IsOpen() && plugin.m_entry)
            return &plugin;
    }
    return nullptr;
}

bool CPluginList::FillListBox(IPluginListBox* list)
{
    if (!list) {
        LogPrintf("[106] ListBox is NULL");
        return false;
    }
    int selected = -1;
    int firstEnabled = -1;
    for (CPluginInfo& plugin : m_plugins) {
        const int index = list->AddString(" " + plugin.m_fileName);
        if (index < 0) {
            LogPrintf("[107] ListBox.AddString failed %d", index);
            return false;
        }
        list->SetCheck(index, plugin.IsEnabled());
        // The row points at the list's own entry, so the box must be refilled after the plugins
        // are unloaded or loaded anew. An error returns at once and leaves the rows added so far.
        const int result = list->SetItemDataPtr(index, &plugin);
        if (result < 0) {
            LogPrintf("[109] ListBox.SetItemDataPtr failed %d", result);
            return false;
        }
        if (selected < 0 && plugin.m_selected)
            selected = index;
        if (firstEnabled < 0 && plugin.IsEnabled())
            firstEnabled = index;
    }
    // The first selected plugin wins over the first enabled one. With neither, the box is left
    // without a current row, which still counts as success.
    const int current = selected >= 0 ? selected : firstEnabled;
    if (current < 0)
        return true;
    list->SetTopIndex(current);
    const int result = list->SetCurSel(current);
    if (result < 0) {
        LogPrintf("[108] ListBox.SetCurSel failed %d", result);
        return false;
    }
    return true;
}

void CPluginList::RemoveAll()
{
    while (!m_plugins.empty()) {
        CPluginInfo& plugin = m_plugins.front();
        if (plugin.m_module.IsOpen()) {
            // Must come before Close, because the entry function lies inside the library. The
            // result is ignored, so a plugin that fails to close cannot stop the unloading.
            InvokePluginEntry(plugin.m_entry, PLUGIN_CLOSE, nullptr);
            plugin.m_module.Close();
        }
        // Last, since the reference above ends with the entry.
        m_plugins.pop_front();
    }
}
