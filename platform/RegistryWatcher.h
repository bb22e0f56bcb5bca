#pragma once

#include "platform/Export.h"
#include "platform/RegistryStore.h"

#include <atomic>
#include <filesystem>
#include <string>

namespace platform {

// Notices changes of one registry key and its subkeys (or, with an empty key, of the whole
// store), whoever makes them, through an inotify watch on the store's folder. Rewrites that
// leave the key's names and values as they were are not changes.
class KORVEL_API RegistryWatcher
{
public:
    enum class Result
    {
        Changed,
        Timeout,
        Stopped,
        Failed, // LastError() tells why
    };

    explicit RegistryWatcher(std::string key = {}, std::filesystem::path file = RegistryStore::DefaultPath());
    ~RegistryWatcher();
    RegistryWatcher(const RegistryWatcher&) = delete;
    RegistryWatcher& operator=(const RegistryWatcher&) = delete;

    // False when the watch could not be set up (LastError()); Wait then fails.
    bool IsValid() const { return m_inotify >= 0 && m_wake >= 0; }
    int LastError() const { return m_error; }

    // Waits for the next change after construction or the last Changed; -1 waits without limit.
    // One thread waits at a time.
    Result Wait(int timeoutMs);
    // Wakes a waiting thread; from then on every Wait returns Stopped. Any thread may call it.
    void Stop();

private:
    bool Arm();

    RegistryStore m_store;
    std::string m_key;
    std::string m_snapshot;
    int m_inotify = -1;
    int m_watch = -1;
    int m_wake = -1;
    int m_error = 0;
    std::atomic<bool> m_stopped{false};
};

} // namespace platform
