#pragma once

#include <cstdint>
#include <functional>

namespace korvel::test {

// How long a test waits for something that is sure to come: far beyond what a loaded or starved
// machine needs, so that only a fault reaches it.
inline constexpr std::uint32_t kWaitCeilingMs = 60000;
// The same for a child process's start and end (the real program on a busy machine).
inline constexpr int kProcessCeilingMs = 120000;

// Pumps the UI thread's queues until done() holds, at most timeoutMs; whether it held.
bool WaitUntil(const std::function<bool()>& done, std::uint32_t timeoutMs = kWaitCeilingMs);

// Delivers every message posted before the call, and for each further round those that the
// delivered ones posted in turn, with the pending events in between. False when a round did not
// end within the ceiling (or a quit was requested). UI thread.
bool DrainPostedMessages(int rounds = 2);

} // namespace korvel::test
