// Records every command it is sent (with the board of PLUGIN_BEFORE_CAPTURE and the path of
// PLUGIN_FILE_SAVED) and answers PLUGIN_OK, so that tests can check which
// commands came in which order; each command is also written to the host's log as
// "TestRecorder <file name>: <command>[:<board>]", which shows the order across plugins.
#include "TestPluginSupport.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

struct Entry
{
    std::uint32_t command;
    const void* data;
    std::uint32_t board; // PLUGIN_BEFORE_CAPTURE only
    std::string path;    // PLUGIN_FILE_SAVED only (ASCII)
};

std::mutex g_lock;
std::vector<Entry> g_entries;
std::string g_text;
PLUGIN_OPEN_PARAMS g_open{};
std::u16string g_folder;
testplugin::HostLog g_log;

std::string EntryText(const Entry& entry)
{
    std::string text = testplugin::CommandName(entry.command);
    if (entry.command == PLUGIN_BEFORE_CAPTURE)
        text += ":" + std::to_string(entry.board);
    if (entry.command == PLUGIN_FILE_SAVED)
        text += ":" + entry.path;
    return text;
}

} // namespace

std::int32_t KorvelPlugin(std::uint32_t command, void* data)
{
    Entry entry{command, data, 0, {}};
    switch (command) {
    case PLUGIN_OPEN: {
        const auto* open = static_cast<const PLUGIN_OPEN_PARAMS*>(data);
        const std::lock_guard lock(g_lock);
        g_open = *open;
        g_folder = open->UserDataFolder ? open->UserDataFolder : u"";
        g_open.UserDataFolder = g_folder.c_str();
        g_log.Set(open->LogPrintfV);
        break;
    }
    case PLUGIN_GET_INFO: {
        auto* info = static_cast<PLUGIN_INFO*>(data);
        info->Size = sizeof(PLUGIN_INFO);
        info->Version = u"0.9";
        info->Description = u"Records the commands it is sent";
        break;
    }
    case PLUGIN_BEFORE_CAPTURE:
        entry.board = static_cast<const PLUGIN_BEFORE_CAPTURE_PARAMS*>(data)->Board;
        break;
    case PLUGIN_FILE_SAVED:
        for (const char16_t* c = static_cast<const char16_t*>(data); *c; ++c)
            entry.path.push_back(static_cast<char>(*c));
        break;
    default:
        break;
    }
    {
        const std::lock_guard lock(g_lock);
        g_entries.push_back(entry);
    }
    g_log("TestRecorder %s: %s", testplugin::OwnFileName().c_str(), EntryText(entry).c_str());
    if (command == PLUGIN_CLOSE)
        g_log.Set(nullptr);
    return PLUGIN_OK;
}

// The commands seen so far, oldest first, joined by blanks ("OPEN GET_INFO ENABLE BEGIN ...").
extern "C" KORVEL_PLUGIN_EXPORT const char* KorvelTestRecorderText()
{
    const std::lock_guard lock(g_lock);
    g_text.clear();
    for (const Entry& entry : g_entries) {
        if (!g_text.empty())
            g_text += ' ';
        g_text += EntryText(entry);
    }
    return g_text.c_str();
}

extern "C" KORVEL_PLUGIN_EXPORT std::uint32_t KorvelTestRecorderCount()
{
    const std::lock_guard lock(g_lock);
    return static_cast<std::uint32_t>(g_entries.size());
}

// The command, its data pointer and (for PLUGIN_BEFORE_CAPTURE) the board of entry index.
extern "C" KORVEL_PLUGIN_EXPORT int KorvelTestRecorderEntry(std::uint32_t index, std::uint32_t* command,
                                                            const void** data, std::uint32_t* board)
{
    const std::lock_guard lock(g_lock);
    if (index >= g_entries.size())
        return 0;
    *command = g_entries[index].command;
    *data = g_entries[index].data;
    *board = g_entries[index].board;
    return 1;
}

extern "C" KORVEL_PLUGIN_EXPORT void KorvelTestRecorderClear()
{
    const std::lock_guard lock(g_lock);
    g_entries.clear();
}

// A copy of the last PLUGIN_OPEN_PARAMS; its folder points to the plugin's own copy.
extern "C" KORVEL_PLUGIN_EXPORT const PLUGIN_OPEN_PARAMS* KorvelTestRecorderOpenParams()
{
    return &g_open;
}
