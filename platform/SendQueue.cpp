/*
 * Lets a thread run a window call on the thread that calls Serve and wait for its result.
 * SendAndWait queues a pointer to a request on its own stack and sleeps until done is set, either
 * by Serve after the call or by Close with result 0. The mutex guards the queue, the closed flag
 * and the requests' results.
 */
#include "platform/SendQueue.h"

#include "platform/MessageDispatcher.h"

namespace platform {

SendQueue& SendQueue::Instance()
{
    static SendQueue queue;
    return queue;
}

intptr_t SendQueue::SendAndWait(std::shared_ptr<WindowRecord> window, uint32_t msg, uintptr_t wParam,
                                intptr_t lParam)
{
    // The request lives on this stack; the sender leaves only once it is marked done.
    Request request{window.get(), msg, wParam, lParam};
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return 0;
        m_queue.push_back(&request);
    }
    m_arrived.Set();
    if (!MessageDispatcher::WakeForSend()) {
        // No UI thread left to serve it: take the request back unless it is being handled.
        std::lock_guard lock(m_mutex);
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
            if (*it == &request) {
                m_queue.erase(it);
                return 0;
            }
        }
    }
    std::unique_lock lock(m_mutex);
    m_doneCv.wait(lock, [&] { return request.done; });
    return request.result;
}

void SendQueue::Serve()
{
    for (;;) {
        Request* request;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty())
                return;
            request = m_queue.front();
            // The lock is released before the call, so a handler can use the queue itself.
            m_queue.pop_front();
        }
        intptr_t result = 0;
        // Completing in a destructor wakes the sender even if the call throws; the result is then
        // 0.
        struct Complete
        {
            SendQueue& queue;
            Request* request;
            intptr_t& result;
            ~Complete()
            {
                {
                    std::lock_guard lock(queue.m_mutex);
                    request->result = result;
                    request->done = true;
                }
                // The request may be gone once the lock is released, so only the queue is used
                // here.
                queue.m_doneCv.notify_all();
            }
        } complete{*this, request, result};
        result = request->window->Call(request->msg, request->wParam, request->lParam);
    }
}

void SendQueue::Close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        for (Request* request : m_queue) {
            request->result = 0;
            request->done = true;
        }
        m_queue.clear();
    }
    m_doneCv.notify_all();
}

void SendQueue::Reopen()
{
    std::lock_guard lock(m_mutex);
    m_closed = false;
}

bool SendQueue::Closed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

} // namespace platform
