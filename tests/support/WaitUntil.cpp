#include "tests/support/WaitUntil.h"

#include "platform/Messages.h"

namespace korvel::test {

bool WaitUntil(const std::function<bool()>& done, std::uint32_t timeoutMs)
{
    return platform::PumpUntil(done, timeoutMs);
}

bool DrainPostedMessages(int rounds)
{
    // Posted messages arrive in posting order across all windows: a marker posted last arrives
    // after everything that was queued before it.
    bool arrived = false;
    const platform::HWND marker =
        platform::CreateWindowHandle([&arrived](std::uint32_t, std::uintptr_t, std::intptr_t) {
            arrived = true;
            return std::intptr_t(0);
        });
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round) {
        arrived = false;
        ok = platform::PostMessage(marker, platform::WM_USER, 0, 0) &&
             platform::PumpUntil([&arrived] { return arrived; }, kWaitCeilingMs);
    }
    platform::DestroyWindowHandle(marker);
    return ok;
}

} // namespace korvel::test
