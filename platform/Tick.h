#pragma once

#include "platform/Export.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace platform {

// Milliseconds since boot in 32 bits: wraps after about 49.7 days, so callers compare
// differences (now - start), never absolute values.
KORVEL_API uint32_t GetTickCount();

// The program's monotonic clock for measured intervals (the performance-counter uses).
KORVEL_API std::chrono::steady_clock::time_point SteadyNow();

// The wall clock (system_clock::now), for times a user reads: dates in file names and logs.
KORVEL_API std::chrono::system_clock::time_point WallClockNow();

// Blocks the calling thread; no message serving.
KORVEL_API void Sleep(uint32_t ms);

// Test hooks: replace the tick or the steady clock process-wide; an empty function or the
// Reset call brings the system clock back.
KORVEL_API void SetTickSource(std::function<uint32_t()> source);
KORVEL_API void ResetTickSource();
KORVEL_API void SetSteadySource(std::function<std::chrono::steady_clock::time_point()> source);
KORVEL_API void ResetSteadySource();
KORVEL_API void SetWallClockSource(std::function<std::chrono::system_clock::time_point()> source);
KORVEL_API void ResetWallClockSource();
// Replaces Sleep process-wide (a test's clock advances instead of waiting); an empty function
// brings real sleeping back.
KORVEL_API void SetSleepSource(std::function<void(uint32_t)> sleep);

} // namespace platform
