/*
 * Registers one Qt event type for the class and calls the window's handler with the number or text
 * the event carries.
 */
#include "platform/MessageEvent.h"

namespace platform {

QEvent::Type MessageEvent::TypeId()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void MessageEvent::Deliver() const
{
    if (!m_window)
        return;
    const intptr_t lParam = m_hasText ? reinterpret_cast<intptr_t>(m_text.c_str()) : m_lParam;
    m_window->Call(m_msg, m_wParam, lParam);
}

} // namespace platform
