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

// The main window reopens and resumes when it handles the stop message. When that message is
// handled inside Stop's own pump, the run it starts is not the one Stop was asked to end.
TEST_F(StopTimeoutTest, StopEndsWithItsRunWhenItsStopMessageStartsTheNextOne)
{
    OpenSystem(1, 2, 1024);
    TestBoard& board = system->Board(0);
    board.blockTransfers = true;
    ASSERT_TRUE(engine.Start(1, 1, 0, false, true));
    ASSERT_EQ(board.entered.Wait(kWaitCeilingMs), platform::kWaitObject0);

    bool nextStarted = false;
    onStopped = [&] {
        if (nextStarted)
            return;
        board.busy = true; // the next run waits for its capture until the test ends it
        nextStarted = engine.Start(1, 1, 1, false, true);
    };
    // Handled by Stop's first pump: lets the first run end and pumps until its stop message
    // was handled, so that the next run is certain to begin inside Stop.
    bool hookRanInStop = false;
    bool inStop = false;
    const std::uint32_t hookMessage = platform::RegisterWindowMessage("StopTimeoutTest hook");
    platform::HWND hook = platform::CreateWindowHandle([&](std::uint32_t msg, std::uintptr_t, std::intptr_t) {
        if (msg == hookMessage) {
            hookRanInStop = inStop;
            board.blockTransfers = false;
            board.release.Set();
            EXPECT_TRUE(WaitStopped());
        }
        return std::intptr_t(0);
    });
    ASSERT_TRUE(platform::PostMessage(hook, hookMessage, 0, 0));

    inStop = true;
    const bool stoppedFirst = engine.Stop(0, 0);
    inStop = false;

    EXPECT_TRUE(hookRanInStop);
    EXPECT_TRUE(nextStarted);
    EXPECT_TRUE(stoppedFirst);
    EXPECT_EQ(stopped.size(), 1u);
    EXPECT_FALSE(log.HasLineStarting("[121]"));
    EXPECT_TRUE(engine.Running) << "Stop ended the run begun after it was called";

    board.busy = false;
    EXPECT_TRUE(engine.Stop(0, 0));
    EXPECT_TRUE(WaitStopped());
    platform::DestroyWindowHandle(hook);
}

} // namespace
} // namespace korvel::test
