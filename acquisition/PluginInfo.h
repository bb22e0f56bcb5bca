#pragma once

#include "acquisition/KorvelPlugin.h"
#include "platform/DynamicLibrary.h"

#include <atomic>
#include <cstdint>
#include <string>

// One loaded acquisition plugin. The list owns it and lends it to the engine for runs; it is
// never copied, so that the engine's pointers stay valid until the list is unloaded.
class CPluginInfo
{
public:
    CPluginInfo() = default;
    CPluginInfo(const CPluginInfo&) = delete;
    CPluginInfo& operator=(const CPluginInfo&) = delete;

    // The guarded call for the run and file commands (0-4, 10, 13): no plugin exception gets
    // out, NOT_HANDLED comes back as OK, and a FAILED leaves m_lastError set (the plugin's own
    // text when it gives one to PLUGIN_GET_LAST_ERROR; the first text is kept).
    std::int32_t Call(std::uint32_t command, void* data);

    // PLUGIN_GET_FILE_NAME through Call. name: the new base name the plugin gave, empty when
    // it gave none or one that would leave the capture file's folder.
    std::int32_t GetFileName(std::string& name);
    // PLUGIN_FILE_SAVED through Call with the capture file's full path.
    std::int32_t FileSaved(const std::string& path);

    // PLUGIN_CONFIGURE with a zeroed record naming the parent; the result does not matter.
    void Configure(platform::HWND parent);

    // The failure path of a run or file command: logs the disabling, clears m_enabled and
    // returns the run error text.
    std::string DisableAfterFailure();

    bool IsEnabled() const { return m_enabled.load(std::memory_order_relaxed) != 0; }

    std::string m_fileName; // without folder, e.g. "Plugin.so"
    // Set from the settings and by the Plugins dialog; the worker clears it when a run command
    // fails, while the UI thread may read it.
    std::atomic<std::int32_t> m_enabled{0};
    platform::DynamicLibrary m_module;
    KorvelPluginFunction m_entry = nullptr;
    std::string m_version;
    std::string m_name; // display name: the plugin's, else the file name
    std::string m_description;
    std::string m_date; // modification time of the library file
    std::uint32_t m_flags = 0;
    std::int32_t m_selected = 0; // the current item of the Plugins dialog
    std::string m_lastError;

private:
    void TakeLastError();
};

// A call straight into an entry (load, enable, close): an exception or a null entry gives
// PLUGIN_FAILED.
std::int32_t InvokePluginEntry(KorvelPluginFunction entry, std::uint32_t command, void* data) noexcept;
