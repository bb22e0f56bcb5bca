#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace korvel::test {

// Replaces the platform tick and steady clock for its lifetime with a clock that only moves
// when Advance is called; both move together.
class ManualClock
{
public:
    explicit ManualClock(uint32_t startTick = 0);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void Advance(uint32_t ms) { m_elapsedMs += ms; }
    uint32_t Tick() const { return static_cast<uint32_t>(m_startTick + m_elapsedMs.load()); }
    std::chrono::steady_clock::time_point Now() const
    {
        return m_base + std::chrono::milliseconds(m_elapsedMs.load());
    }

private:
    const uint64_t m_startTick;
    const std::chrono::steady_clock::time_point m_base;
    std::atomic<uint64_t> m_elapsedMs{0};
};

} // namespace korvel::test
