#pragma once

#include <mutex>

namespace platform {

class WakeTarget;

// Where the layer's queues meet the UI thread's event loop: one wake target for posted
// messages (one wake per message, so they keep their place among the other posted events)
// and one for sends. Both are made with the application and go with it.
class MessageDispatcher
{
public:
    // Makes the targets when the application exists and this is its thread.
    static void EnsureCreated();
    // False without an application.
    static bool WakeForPost();
    static bool WakeForSend();
    static void Forget(WakeTarget* target);

private:
    static bool Wake(WakeTarget* target);

    static std::mutex s_mutex;
    static WakeTarget* s_posts;
    static WakeTarget* s_sends;
};

} // namespace platform
