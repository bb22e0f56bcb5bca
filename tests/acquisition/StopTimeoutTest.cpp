// Stop gives a run that cannot wind down ten seconds, measured on the tick, and then reports it.
#include "acquisition/StateMachine.h"

#include "acquisition/AcquireState.h"
#include "tests/acquisition/EngineTestFixture.h"
#include "tests/support/ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace korvel::test {
namespace {

class StopTimeoutTest : public EngineFixture
{
protected:
    static void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

TEST_F(StopTimeoutTest, StopGivesUpAfter10000MsOfACaptureThatNeverEnds)
{
    ManualClock clock(5000);
    OpenSystem(1, 2, 1024);
    TestBoard& board = system->Board(0);
    board.busy = true;
    ASSERT_TRUE(engine.Start(1, 1, 1, false, true));
    ASSERT_TRUE(PumpFor([&] { return engine.State == AcquireBusy; }));

    std::atomic<bool> returned{false};
    bool returnedEarly = false;
    std::thread hand([&] {
        // Stop has taken its start tick once it asks the worker to stop.
        for (int i = 0; i < 5000 && !engine.StopRequest; ++i)
            SleepMs(1);
        clock.Advance(9999);
        SleepMs(300); // many polls of the stop loop
        returnedEarly = returned;
        clock.Advance(1);
        for (int i = 0; i < 3000 && !returned; ++i)
            SleepMs(1);
        // A longer limit would wait on: let the run end so that the test does.
        board.busy = false;
    });
    const bool stopped = engine.Stop(0, 0);
    returned = true;
    hand.join();

    EXPECT_FALSE(returnedEarly) << "Stop gave up before 10000 ms";
    EXPECT_FALSE(stopped) << "Stop did not give up at 10000 ms";
    const auto lines = log.Lines();
    const std::string expected =
        std::string("[121] Acquire state machine did not stop after 10000 ms -- state \"") +
        GetStateName(AcquireBusy) + "\" StateAfterDisplay \"";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.rfind(expected, 0) == 0; }),
              1);

    // The run still ends once the capture does.
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(engine.State, AcquireStopped);
}

} // namespace
} // namespace korvel::test
