#pragma once

#include "platform/WindowRecord.h"

#include <QEvent>
#include <memory>
#include <string>

namespace platform {

// A posted message on its way to the UI thread, or (without a window) the nudge that makes
// the UI thread's event loop serve the send queue.
class MessageEvent : public QEvent
{
public:
    static QEvent::Type TypeId();

    MessageEvent() : QEvent(TypeId()) {}
    MessageEvent(std::shared_ptr<WindowRecord> window, uint32_t msg, uintptr_t wParam, intptr_t lParam)
        : QEvent(TypeId()), m_window(std::move(window)), m_msg(msg), m_wParam(wParam), m_lParam(lParam)
    {
    }
    MessageEvent(std::shared_ptr<WindowRecord> window, uint32_t msg, uintptr_t wParam, std::string text)
        : QEvent(TypeId()), m_window(std::move(window)), m_msg(msg), m_wParam(wParam),
          m_text(std::move(text)), m_hasText(true)
    {
    }

    bool IsWake() const { return !m_window; }
    void Deliver() const;

private:
    std::shared_ptr<WindowRecord> m_window;
    uint32_t m_msg = 0;
    uintptr_t m_wParam = 0;
    intptr_t m_lParam = 0;
    std::string m_text;
    bool m_hasText = false;
};

} // namespace platform
