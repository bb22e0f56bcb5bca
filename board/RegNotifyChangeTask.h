#pragma once

#include "platform/RegistryStore.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace platform {
class RegistryWatcher;
class Thread;
} // namespace platform

// Keeps the main window's copy of the driver's trace switch current: a worker reads
// EnableApiTrace under "SOFTWARE\KorvelTech\KVXApi" once at start and again after every change
// of that key, whoever made it, and posts each value read to the main window as
// WM_DSO_CANVAS_UPDATE (wParam cmd::ToolsApiTrace, lParam the value).
class RegNotifyChangeTask
{
public:
    static constexpr const char* kKey = "SOFTWARE\\KorvelTech\\KVXApi";
    static constexpr const char* kValueName = "EnableApiTrace";
    static constexpr std::uint32_t kStopWait_ms = 1000;

    // The user's registry; tests name another store file.
    RegNotifyChangeTask();
    explicit RegNotifyChangeTask(std::filesystem::path registryFile);
    ~RegNotifyChangeTask();
    RegNotifyChangeTask(const RegNotifyChangeTask&) = delete;
    RegNotifyChangeTask& operator=(const RegNotifyChangeTask&) = delete;

    // Stops a running worker first.
    bool Start();
    // False when the worker did not end within kStopWait_ms; it is then kept, still running.
    bool Stop();

    bool IsRunning() const { return m_thread != nullptr; }

private:
    // The worker's body. It is handed what it uses, so that a worker left running after a
    // failed Stop reaches nothing of a destroyed task.
    static std::uint32_t Run(platform::RegistryWatcher* changes, std::filesystem::path registryFile);
    static void ReadTraceSwitch(const platform::RegistryStore& key);

    // The stop signal and the change notification in one: Stop wakes the worker's wait.
    std::unique_ptr<platform::RegistryWatcher> m_stopEvent;
    std::unique_ptr<platform::Thread> m_thread;
    std::filesystem::path m_registryFile;
};
