#pragma once

#include "platform/Messages.h"

#include <atomic>

class QObject;

namespace platform {

// What the layer keeps per handle. Shared with queued messages, so a handler stays alive
// while a message for it is being delivered even if the handle is destroyed meanwhile.
struct WindowRecord
{
    WindowRecord(QWidget* w, Handler h) : handler(std::move(h)), widget(w) {}

    // Runs the handler when the window still lives; UI thread.
    intptr_t Call(uint32_t msg, uintptr_t wParam, intptr_t lParam) const
    {
        if (!alive.load(std::memory_order_acquire) || !handler)
            return 0;
        return handler(msg, wParam, lParam);
    }

    const Handler handler;
    QWidget* const widget;
    QObject* tracker = nullptr; // UI thread only
    std::atomic<bool> alive{true};
    std::atomic<bool> visible{false};
};

} // namespace platform
