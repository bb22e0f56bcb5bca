#pragma once

#include <QEvent>
#include <QObject>

namespace platform {

// A receiver on the UI thread whose only event means "there is work in one of the layer's
// queues". The event carries nothing: what it stands for is handed over through the
// queue's own lock.
class WakeTarget : public QObject
{
public:
    using Work = void (*)();
    WakeTarget(QObject* parent, Work work);
    ~WakeTarget() override;

    static QEvent::Type EventType();

protected:
    void customEvent(QEvent* event) override;

private:
    Work m_work;
};

} // namespace platform
