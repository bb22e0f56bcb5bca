#pragma once

#include "platform/Event.h"
#include "platform/WindowRecord.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace platform {

// The cross-thread SendMessage: senders queue a request and block; the UI thread handles
// the requests wherever it waits (its event loop, pumps, serving waits and joins).
class SendQueue
{
public:
    static SendQueue& Instance();

    // Off the UI thread: queues the message and blocks until the UI thread handled it or
    // the main loop ended (then 0).
    intptr_t SendAndWait(std::shared_ptr<WindowRecord> window, uint32_t msg, uintptr_t wParam,
                         intptr_t lParam);
    // UI thread: handles every waiting request, oldest first; re-entrant from a handler.
    void Serve();
    // The main loop ended: waiting senders get 0, new ones get 0 at once.
    void Close();
    void Reopen();
    bool Closed() const;
    // Set whenever a request arrives, so a serving wait wakes at once.
    Event& Arrived() { return m_arrived; }

private:
    struct Request
    {
        WindowRecord* window;
        uint32_t msg;
        uintptr_t wParam;
        intptr_t lParam;
        intptr_t result = 0;
        bool done = false;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_doneCv;
    std::deque<Request*> m_queue;
    bool m_closed = false;
    Event m_arrived;
};

} // namespace platform
