/*
 * Turns the queues' wake requests into Qt events. EnsureCreated makes two targets, one that runs
 * PostQueue::DeliverOne and one that runs SendQueue::Serve, and the wake functions post an event
 * to the matching one. s_mutex guards both pointers and stays held across postEvent, so Forget
 * cannot clear a target between the null test and the post.
 */
#include "platform/MessageDispatcher.h"

#include "platform/Messages.h"
#include "platform/PostQueue.h"
#include "platform/SendQueue.h"
#include "platform/WakeTarget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace platform {

std::mutex MessageDispatcher::s_mutex;
WakeTarget* MessageDispatcher::s_posts = nullptr;
WakeTarget* MessageDispatcher::s_sends = nullptr;

void MessageDispatcher::EnsureCreated()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread())
        return;
    std::lock_guard lock(s_mutex);
    if (s_posts)
        return;
    s_posts = new WakeTarget(app, [] { PostQueue::Instance().DeliverOne(); });
    s_sends = new WakeTarget(app, [] { SendQueue::Instance().Serve(); });
    QObject::connect(app, &QCoreApplication::aboutToQuit, s_posts, [] { MarkMainLoopEnded(); });
}

bool MessageDispatcher::WakeForPost()
{
    std::lock_guard lock(s_mutex);
    return Wake(s_posts);
}

bool MessageDispatcher::WakeForSend()
{
    std::lock_guard lock(s_mutex);
    return Wake(s_sends);
}

bool MessageDispatcher::Wake(WakeTarget* target)
{
    // Null before EnsureCreated has run and after Forget; for a post, the false travels back
    // through PostQueue::Push to the caller of PostMessage.
    if (!target)
        return false;
    QCoreApplication::postEvent(target, new QEvent(WakeTarget::EventType()));
    return true;
}

void MessageDispatcher::Forget(WakeTarget* target)
{
    {
        // The inner scope releases the lock first, so that closing the send queue runs without
        // s_mutex held.
        std::lock_guard lock(s_mutex);
        if (s_posts == target)
            s_posts = nullptr;
        if (s_sends == target)
            s_sends = nullptr;
    }
    // The application is going: nobody will serve a waiting sender any more.
    MarkMainLoopEnded();
}

namespace {

// Runs inside the QCoreApplication constructor, on its thread.
void CreateDispatcherWithApplication()
{
    MessageDispatcher::EnsureCreated();
}

Q_COREAPP_STARTUP_FUNCTION(CreateDispatcherWithApplication)

} // namespace

} // namespace platform
