/*
 * Supplies the tick, the steady clock, the wall clock and sleeping, each replaceable process-wide.
 * A call first looks at an atomic flag and goes straight to the system when it is clear; otherwise
 * it takes the shared mutex and uses the stored function. The setters change function and flag
 * under the same mutex, and an empty function clears the flag.
 */
#include "platform/Tick.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// The hot path reads one relaxed flag; the lock is only taken while a test replaced a clock.
struct Sources
{
    // Guards the four functions. The flags only hint that one may be set, so readers test the
    // function again under the lock.
    std::mutex mutex;
    std::function<uint32_t()> tick;
    std::function<std::chrono::steady_clock::time_point()> steady;
    std::function<void(uint32_t)> sleep;
    std::function<std::chrono::system_clock::time_point()> wall;
    std::atomic<bool> tickReplaced{false};
    std::atomic<bool> wallReplaced{false};
    std::atomic<bool> steadyReplaced{false};
    std::atomic<bool> sleepReplaced{false};
};

Sources& TheSources()
{
    // Built on first use, so the clocks already work during the static initialisation of other
    // source files.
    static Sources sources;
    return sources;
}

} // namespace

uint32_t GetTickCount()
{
    Sources& s = TheSources();
    if (s.tickReplaced.load(std::memory_order_acquire)) {
        std::lock_guard lock(s.mutex);
        // A reset may have emptied the function after the flag was read; the real clock then
        // answers. The source runs with the mutex held, so it must not call a replaced clock or a
        // setter itself.
        if (s.tick)
            return s.tick();
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // Keeps the low 32 bits: 4294967301 ms comes back as 5, and an unsigned difference across the
    // wrap is still right.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()));
}

std::chrono::steady_clock::time_point SteadyNow()
{
    Sources& s = TheSources();
    if (s.steadyReplaced.load(std::memory_order_acquire)) {
        std::lock_guard lock(s.mutex);
        if (s.steady)
            return s.steady();
    }
    return std::chrono::steady_clock::now();
}

std::chrono::system_clock::time_point WallClockNow()
{
    Sources& s = TheSources();
    if (s.wallReplaced.load(std::memory_order_acquire)) {
        std::lock_guard lock(s.mutex);
        if (s.wall)
            return s.wall();
    }
    return std::chrono::system_clock::now();
}

void SetWallClockSource(std::function<std::chrono::system_clock::time_point()> source)
{
    Sources& s = TheSources();
    std::lock_guard lock(s.mutex);
    // The flag has to be taken from source before the move below, which leaves source unspecified.
    s.wallReplaced.store(static_cast<bool>(source), std::memory_order_release);
    s.wall = std::move(source);
}

void ResetWallClockSource()
{
    SetWallClockSource({});
}

void Sleep(uint32_t ms)
{
    Sources& s = TheSources();
    if (s.sleepReplaced.load(std::memory_order_acquire)) {
        std::function<void(uint32_t)> sleep;
        {
            std::lock_guard lock(s.mutex);
            // A copy, so that a concurrent SetSleepSource cannot destroy the function while it
            // runs.
            sleep = s.sleep;
        }
        // Called outside the lock: a replacement may move the replaced tick.
        if (sleep) {
            sleep(ms);
            return;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetSleepSource(std::function<void(uint32_t)> sleep)
{
    Sources& s = TheSources();
    std::lock_guard lock(s.mutex);
    s.sleepReplaced.store(static_cast<bool>(sleep), std::memory_order_release);
    s.sleep = std::move(sleep);
}

void SetTickSource(std::function<uint32_t()> source)
{
    Sources& s = TheSources();
    std::lock_guard lock(s.mutex);
    s.tick = std::move(source);
    s.tickReplaced.store(static_cast<bool>(s.tick), std::memory_order_release);
}

void ResetTickSource()
{
    SetTickSource({});
}

void SetSteadySource(std::function<std::chrono::steady_clock::time_point()> source)
{
    Sources& s = TheSources();
    std::lock_guard lock(s.mutex);
    s.steady = std::move(source);
    s.steadyReplaced.store(static_cast<bool>(s.steady), std::memory_order_release);
}

void ResetSteadySource()
{
    SetSteadySource({});
}

} // namespace platform
