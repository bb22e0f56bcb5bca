/*
 * Implements Windows-style events on a mutex and a condition variable. A single Wait sleeps on the
 * event's own condition variable, while WaitForAny puts a MultiWaiter from its stack into the list
 * of every event it waits on and sleeps on that. Set raises the flag and notifies both kinds of
 * sleeper; whichever first takes the event under its mutex wins. The lock order is event mutex,
 * then waiter mutex.
 */
#include "platform/Event.h"

#include <algorithm>
#include <chrono>

namespace platform {

namespace detail {

// One wait-for-any in progress: registered with every event it waits on, so that a Set
// wakes exactly the waits that care instead of all of them.
struct MultiWaiter
{
    std::mutex mutex;
    std::condition_variable cv;
    bool notified = false;

    void Notify()
    {
        {
            std::lock_guard lock(mutex);
            notified = true;
        }
        cv.notify_one();
    }
};

} // namespace detail

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point Deadline(uint32_t timeoutMs)
{
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

} // namespace

Event::Event(bool manualReset, bool initialState) : m_signalled(initialState), m_manualReset(manualReset) {}

Event::~Event() = default;

void Event::Set()
{
    std::lock_guard lock(m_mutex);
    // Setting a set event changes nothing: two Sets before a wait let just one auto-reset wait
    // through.
    if (m_signalled)
        return;
    m_signalled = true;
    if (m_manualReset)
        m_cv.notify_all();
    else
        m_cv.notify_one();
    // Notify runs under the event mutex, which WaitForAny also needs to take its waiter off the
    // list, so the pointer stays valid during the call.
    for (detail::MultiWaiter* waiter : m_waiters)
        waiter->Notify();
}

void Event::Reset()
{
    std::lock_guard lock(m_mutex);
    m_signalled = false;
}

bool Event::IsSet() const
{
    std::lock_guard lock(m_mutex);
    return m_signalled;
}

bool Event::TryTakeLocked()
{
    if (!m_signalled)
        return false;
    if (!m_manualReset)
        m_signalled = false;
    return true;
}

uint32_t Event::Wait(uint32_t timeoutMs)
{
    std::unique_lock lock(m_mutex);
    auto ready = [this] { return m_signalled; };
    if (timeoutMs == kInfinite)
        m_cv.wait(lock, ready);
    else if (!m_cv.wait_until(lock, Deadline(timeoutMs), ready))
        return kWaitTimeout;
    // The predicate held and the mutex is still locked, so this cannot fail; it is called to clear
    // an auto-reset event.
    TryTakeLocked();
    return kWaitObject0;
}

uint32_t WaitForAny(Event* const* events, size_t count, uint32_t timeoutMs)
{
    if (!events || count == 0 || count > kMaximumWaitObjects)
        return kWaitFailed;
    for (size_t i = 0; i < count; ++i)
        if (!events[i])
            return kWaitFailed;
    if (count == 1)
        return events[0]->Wait(timeoutMs);

    auto tryTake = [&]() -> uint32_t {
        for (size_t i = 0; i < count; ++i) {
            std::lock_guard lock(events[i]->m_mutex);
            if (events[i]->TryTakeLocked())
                return kWaitObject0 + static_cast<uint32_t>(i);
        }
        return kWaitTimeout;
    };

    // A poll needs no registration.
    if (timeoutMs == 0)
        return tryTake();

    detail::MultiWaiter waiter;
    for (size_t i = 0; i < count; ++i) {
        std::lock_guard lock(events[i]->m_mutex);
        events[i]->m_waiters.push_back(&waiter);
    }
    const auto deadline = Deadline(timeoutMs);
    uint32_t result = kWaitTimeout;
    for (;;) {
        {
            std::lock_guard lock(waiter.mutex);
            waiter.notified = false;
        }
        // A Set after this scan finds notified raised again, so the sleep below cannot miss it.
        result = tryTake();
        if (result != kWaitTimeout)
            break;
        std::unique_lock lock(waiter.mutex);
        if (timeoutMs == kInfinite) {
            waiter.cv.wait(lock, [&] { return waiter.notified; });
        } else if (!waiter.cv.wait_until(lock, deadline, [&] { return waiter.notified; })) {
            // The waiter mutex must be released first: Set locks the event mutex and then the
            // waiter's, and tryTake locks event mutexes. The last scan catches a Set that came
            // right at the deadline.
            lock.unlock();
            result = tryTake();
            break;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        std::lock_guard lock(events[i]->m_mutex);
        auto& list = events[i]->m_waiters;
        // An event listed twice was registered twice; each pass removes one entry.
        list.erase(std::find(list.begin(), list.end(), &waiter));
    }
    return result;
}

} // namespace platform
