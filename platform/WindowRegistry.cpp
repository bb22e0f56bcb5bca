/*
 * Issues window handles as rising numbers and maps them to shared records. The lock covers just
 * the map; trackers are made and deleted outside it, on the UI thread.
 */
#include "platform/WindowRegistry.h"

#include "platform/WindowTracker.h"

#include <QCoreApplication>
#include <QWidget>
#include <mutex>

namespace platform {

WindowRegistry& WindowRegistry::Instance()
{
    static WindowRegistry registry;
    return registry;
}

HWND WindowRegistry::Create(QWidget* widget, Handler handler)
{
    if (widget && !IsUiThread()) {
        qWarning("CreateWindowHandle: a widget's handle must be made on the UI thread");
        return nullptr;
    }
    auto record = std::make_shared<WindowRecord>(widget, std::move(handler));
    HWND handle;
    {
        std::unique_lock lock(m_mutex);
        // The first handle is 0x10001. Numbers are not handed out again after Destroy, so a stale
        // handle finds nothing rather than a newer window.
        handle = reinterpret_cast<HWND>(++m_lastId);
        m_windows.emplace(m_lastId, record);
    }
    if (widget)
        record->tracker = new WindowTracker(widget, handle, record);
    return handle;
}

void WindowRegistry::Destroy(HWND h)
{
    std::shared_ptr<WindowRecord> record;
    {
        std::unique_lock lock(m_mutex);
        auto it = m_windows.find(reinterpret_cast<uintptr_t>(h));
        if (it == m_windows.end())
            return;
        // Once erased, a second Destroy returns early; copies obtained from Find keep the record
        // itself alive.
        record = std::move(it->second);
        m_windows.erase(it);
    }
    record->alive.store(false, std::memory_order_release);
    record->visible.store(false, std::memory_order_release);
    // The tracker is a QObject of the UI thread. Elsewhere it stays until its widget goes,
    // following a dead record.
    if (record->widget && IsUiThread()) {
        // Cleared before the delete, so that ~WindowTracker does not call Destroy again.
        if (QObject* tracker = std::exchange(record->tracker, nullptr)) {
            record->widget->removeEventFilter(tracker);
            delete tracker;
        }
    }
}

std::shared_ptr<WindowRecord> WindowRegistry::Find(HWND h) const
{
    std::shared_lock lock(m_mutex);
    auto it = m_windows.find(reinterpret_cast<uintptr_t>(h));
    return it == m_windows.end() ? nullptr : it->second;
}

} // namespace platform
