#include "platform/MessageDispatcher.h"

#include "platform/MessageEvent.h"
#include "platform/Messages.h"
#include "platform/SendQueue.h"

#include <QCoreApplication>
#include <QThread>

namespace platform {

std::mutex MessageDispatcher::s_mutex;
MessageDispatcher* MessageDispatcher::s_instance = nullptr;

MessageDispatcher::MessageDispatcher(QObject* parent) : QObject(parent)
{
    if (auto* app = qobject_cast<QCoreApplication*>(parent))
        connect(app, &QCoreApplication::aboutToQuit, this, [] { MarkMainLoopEnded(); });
}

MessageDispatcher::~MessageDispatcher()
{
    {
        std::lock_guard lock(s_mutex);
        if (s_instance == this)
            s_instance = nullptr;
    }
    // The application is going: nobody will serve a waiting sender any more.
    MarkMainLoopEnded();
}

bool MessageDispatcher::Post(QEvent* event)
{
    std::lock_guard lock(s_mutex);
    if (!s_instance) {
        delete event;
        return false;
    }
    QCoreApplication::postEvent(s_instance, event);
    return true;
}

void MessageDispatcher::EnsureCreated()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread())
        return;
    std::lock_guard lock(s_mutex);
    if (!s_instance)
        s_instance = new MessageDispatcher(app);
}

bool MessageDispatcher::event(QEvent* event)
{
    if (event->type() != MessageEvent::TypeId())
        return QObject::event(event);
    auto* message = static_cast<MessageEvent*>(event);
    if (message->IsWake())
        SendQueue::Instance().Serve();
    else
        message->Deliver();
    return true;
}

namespace {

// Runs inside the QCoreApplication constructor, on its thread.
void CreateDispatcherWithApplication()
{
    MessageDispatcher::EnsureCreated();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(CreateDispatcherWithApplication)

} // namespace platform
