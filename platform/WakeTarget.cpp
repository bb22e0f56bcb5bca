/*
 * Turns a custom Qt event into a call of one plain function.
 */
#include "platform/WakeTarget.h"

#include "platform/MessageDispatcher.h"

#include <QEvent>

namespace platform {

WakeTarget::WakeTarget(QObject* parent, Work work) : QObject(parent), m_work(work) {}

WakeTarget::~WakeTarget()
{
    MessageDispatcher::Forget(this);
}

QEvent::Type WakeTarget::EventType()
{
    // Registered on the first call; later calls return the same number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void WakeTarget::customEvent(QEvent*)
{
    m_work();
}

} // namespace platform
