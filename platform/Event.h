#pragma once

#include "platform/Export.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFF;
inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitTimeout = 258;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFF;
// The most events one wait-for-any takes, as on Windows.
inline constexpr size_t kMaximumWaitObjects = 64;

namespace detail {
struct MultiWaiter;
}

// A Windows-style event: auto-reset (one wait consumes a Set) or manual-reset (stays set
// until Reset). Set, Reset and the waits may be called from any thread.
class KORVEL_API Event
{
public:
    explicit Event(bool manualReset = false, bool initialState = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // kWaitObject0 when the event was (or became) set within the time-out, else kWaitTimeout.
    uint32_t Wait(uint32_t timeoutMs = kInfinite);
    // Whether the event is set, without consuming it.
    bool IsSet() const;
    bool IsManualReset() const { return m_manualReset; }

private:
    friend uint32_t WaitForAny(Event* const* events, size_t count, uint32_t timeoutMs);
    // Takes the event when set (consuming an auto-reset one); caller holds m_mutex.
    bool TryTakeLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<detail::MultiWaiter*> m_waiters;
    bool m_signalled;
    const bool m_manualReset;
};

// Waits until one of the events is set: returns kWaitObject0 + the index of the lowest set
// event (an auto-reset winner is consumed, the others keep their state), kWaitTimeout when
// none was set within the time-out, kWaitFailed for no events, too many or a null entry.
KORVEL_API uint32_t WaitForAny(Event* const* events, size_t count, uint32_t timeoutMs);

} // namespace platform
