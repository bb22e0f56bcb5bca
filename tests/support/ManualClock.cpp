/*
 * Installs clock sources that call back into this object, so the destructor must reset both before
 * the object is gone.
 */
#include "ManualClock.h"

#include "platform/Tick.h"

namespace korvel::test {

ManualClock::ManualClock(uint32_t startTick)
    : m_startTick(startTick), m_base(std::chrono::steady_clock::now())
{
    platform::SetTickSource([this] { return Tick(); });
    platform::SetSteadySource([this] { return Now(); });
}

ManualClock::~ManualClock()
{
    platform::ResetTickSource();
    platform::ResetSteadySource();
}

} // namespace korvel::test
