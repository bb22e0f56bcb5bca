/*
 * Keeps posted messages in one locked queue and delivers them one per wake. Push requests the wake
 * and appends the message under the same lock; DeliverOne takes the front message when a wake
 * runs.
 */
#include "platform/PostQueue.h"

#include "platform/MessageDispatcher.h"

namespace platform {

PostQueue& PostQueue::Instance()
{
    static PostQueue queue;
    return queue;
}

bool PostQueue::Push(std::shared_ptr<WindowRecord> window, uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    return Push(Message{std::move(window), msg, wParam, lParam, {}, false});
}

bool PostQueue::PushText(std::shared_ptr<WindowRecord> window, uint32_t msg, uintptr_t wParam,
                         std::string text)
{
    return Push(Message{std::move(window), msg, wParam, 0, std::move(text), true});
}

bool PostQueue::Push(Message message)
{
    // The wake is posted under the queue lock, so wakes and messages line up one to one.
    std::lock_guard lock(m_mutex);
    // This takes the dispatcher's mutex while m_mutex is held, so code that holds the dispatcher's
    // mutex must not call Push.
    if (!MessageDispatcher::WakeForPost())
        return false;
    m_queue.push_back(std::move(message));
    return true;
}

void PostQueue::DeliverOne()
{
    Message message;
    {
        // Released before the handler is called, so that a handler can post again without
        // deadlocking on m_mutex.
        std::lock_guard lock(m_mutex);
        if (m_queue.empty())
            return;
        message = std::move(m_queue.front());
        m_queue.pop_front();
    }
    const intptr_t lParam =
        message.hasText ? reinterpret_cast<intptr_t>(message.text.c_str()) : message.lParam;
    message.window->Call(message.msg, message.wParam, lParam);
}

} // namespace platform
