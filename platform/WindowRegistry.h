#pragma once

#include "platform/WindowRecord.h"

#include <memory>
#include <shared_mutex>
#include <unordered_map>

namespace platform {

// The process-wide table of live window handles.
class WindowRegistry
{
public:
    static WindowRegistry& Instance();

    HWND Create(QWidget* widget, Handler handler);
    void Destroy(HWND h);
    // Null for a destroyed or unknown handle.
    std::shared_ptr<WindowRecord> Find(HWND h) const;

private:
    mutable std::shared_mutex m_mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<WindowRecord>> m_windows;
    uintptr_t m_lastId = 0x10000;
};

} // namespace platform
