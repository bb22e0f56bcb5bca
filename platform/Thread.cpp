/*
 * Starts, names and joins worker threads, keeping sent messages served while the UI thread waits.
 * A Thread shares an event with its running lambda, which sets it after the body; Join waits on
 * that event first, which is what makes a time-out possible, and only then joins the std::thread.
 */
#include "platform/Thread.h"

#include "platform/Messages.h"

#include <pthread.h>

namespace platform {

void SetCurrentThreadName(std::string_view name)
{
    // Linux allows 16 bytes with the terminating NUL and refuses a longer name instead of cutting
    // it; the copy also supplies the NUL that a string_view may lack.
    std::string shortName(name.substr(0, 15));
    pthread_setname_np(pthread_self(), shortName.c_str());
}

void JoinServing(std::thread& thread)
{
    if (!thread.joinable())
        return;
    if (!IsUiThread()) {
        thread.join();
        return;
    }
    // std::thread has no timed join: a helper joins it and signals.
    Event joined(true);
    std::thread joiner([&] {
        thread.join();
        joined.Set();
    });
    WaitServing(joined, kInfinite);
    // The helper uses this function's locals by reference, so it must have ended before they go.
    joiner.join();
}

Thread::Thread(std::string name, std::function<void()> body) : m_finished(std::make_shared<Event>(true))
{
    m_thread = std::thread([finished = m_finished, name = std::move(name), body = std::move(body)] {
        if (!name.empty())
            SetCurrentThreadName(name);
        body();
        finished->Set();
    });
}

Thread::~Thread()
{
    Join();
}

Thread& Thread::operator=(Thread&& other) noexcept
{
    if (this != &other) {
        // Assigning over a std::thread that is still joinable would terminate the program.
        Join();
        m_finished = std::move(other.m_finished);
        m_thread = std::move(other.m_thread);
    }
    return *this;
}

bool Thread::Finished() const
{
    return !m_finished || m_finished->IsSet();
}

bool Thread::Join(uint32_t timeoutMs)
{
    // Tested first because a default-constructed or moved-from Thread has no event to wait on.
    if (!m_thread.joinable())
        return true;
    if (WaitServing(*m_finished, timeoutMs) != kWaitObject0)
        return false;
    // The body is done; only the thread's exit is left.
    m_thread.join();
    return true;
}

} // namespace platform
