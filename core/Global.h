#pragma once

#include "platform/Messages.h"

#include <atomic>
#include <cstdint>

// The process-wide application state. For now it holds what the log's mirror needs; its
// members are read and written directly by their owners, from any thread.
class CGlobal
{
public:
    static CGlobal& Instance();
    virtual ~CGlobal();
    CGlobal(const CGlobal&) = delete;
    CGlobal& operator=(const CGlobal&) = delete;

    // 1 while the main window's log window exists; log lines are mirrored only then.
    std::atomic<std::int32_t> m_logWindowOpen{0};
    // The main window, the receiver of the mirrored log lines; null until it exists.
    std::atomic<platform::HWND> m_hMainWnd{nullptr};

private:
    // Hooks the log's mirror up for the lifetime of the object.
    CGlobal();
};
