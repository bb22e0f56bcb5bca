#pragma once

#include "platform/Event.h"
#include "platform/Export.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace platform {

// Names the calling thread for debuggers and `top -H` (at most 15 bytes are kept).
KORVEL_API void SetCurrentThreadName(std::string_view name);

// Joins a std::thread; on the UI thread it serves the send queue meanwhile, so a thread
// that sends to the UI before it ends cannot deadlock the join.
KORVEL_API void JoinServing(std::thread& thread);

// A named thread whose join can time out and serves the send queue on the UI thread.
// Destroying a joinable Thread joins it.
class KORVEL_API Thread
{
public:
    Thread() = default;
    Thread(std::string name, std::function<void()> body);
    ~Thread();
    Thread(Thread&& other) noexcept = default;
    Thread& operator=(Thread&& other) noexcept;

    bool Joinable() const { return m_thread.joinable(); }
    // True once the body has returned.
    bool Finished() const;
    // True when the thread was joined (or was not joinable); false after the time-out,
    // leaving it joinable.
    bool Join(uint32_t timeoutMs = kInfinite);
    std::thread::id Id() const { return m_thread.get_id(); }

private:
    std::shared_ptr<Event> m_finished;
    std::thread m_thread;
};

} // namespace platform
