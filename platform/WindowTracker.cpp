/*
 * Follows a widget through an event filter and Qt's parent-child deletion, keeping the shared
 * record in step with it.
 */
#include "platform/WindowTracker.h"

#include "platform/WindowRegistry.h"

#include <QEvent>
#include <QWidget>

namespace platform {

WindowTracker::WindowTracker(QWidget* widget, HWND handle, std::shared_ptr<WindowRecord> record)
    : QObject(widget), m_widget(widget), m_handle(handle), m_record(std::move(record))
{
    m_record->visible.store(widget->isVisible(), std::memory_order_release);
    widget->installEventFilter(this);
}

WindowTracker::~WindowTracker()
{
    // Reached either through DestroyWindowHandle (already cleared) or with the widget.
    if (m_record->tracker == this) {
        // Cleared before Destroy, which would otherwise delete this object again from inside its
        // own destructor.
        m_record->tracker = nullptr;
        WindowRegistry::Instance().Destroy(m_handle);
    }
}

bool WindowTracker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_widget && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        m_record->visible.store(m_widget->isVisible(), std::memory_order_release);
    // Never consumes the event, so the widget still handles it.
    return false;
}

} // namespace platform
