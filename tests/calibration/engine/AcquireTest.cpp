// The calibration tasks' acquisitions: on the real main window over simulated boards, and on a
// stand-in engine whose ticks and sleeps the test moves.
#include "calibration/engine/Acquire.h"

#include "acquisition/StateMachine.h"
#include "calibration/engine/AcquisitionSetup.h"
#include "core/Config.h"
#include "core/Tchar_exception.h"
#include "core/WindowMessages.h"
#include "platform/Tick.h"
#include "tests/calibration/engine/CalTaskFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace korvel::test {
namespace {

std::string Failure(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Tchar_exception& e) {
        return e.Message();
    }
    return {};
}

// An engine that never opened, running until the test ends it, and a main window that
// "starts" it; sleeps count and move the manual clock, and may end the run.
class StandInEngineTest : public ::testing::Test
{
protected:
    StandInEngineTest()
    {
        window = platform::CreateWindowHandle([this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
            if (msg != WM_DSO_START_ACQUISITION)
                return std::intptr_t{0};
            starts.emplace_back(w, l);
            engine.Running = startResult;
            return std::intptr_t{startResult};
        });
    }
    ~StandInEngineTest() override
    {
        platform::SetSleepSource({});
        platform::DestroyWindowHandle(window);
    }
    void SleepOn(ManualClock& clock)
    {
        platform::SetSleepSource([this, &clock](std::uint32_t ms) {
            EXPECT_LE(ms, kAcquireWaitSlice_ms);
            ++sleeps;
            clock.Advance(ms);
            if (onSleep)
                onSleep();
        });
    }

    CStateMachine engine;
    platform::HWND window = nullptr;
    int startResult = 1;
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> starts;
    int sleeps = 0;
    std::function<void()> onSleep;
    LogCapture log;
};

TEST_F(StandInEngineTest, AStalledEngineTimesOutAfterItsTicksAlsoAcrossTheWrap)
{
    for (const std::uint32_t start : {0u, 0xFFFFFFFFu - 50u, 0xFFFFFFFFu - 9999u}) {
        SCOPED_TRACE(start);
        ManualClock clock(start);
        SleepOn(clock);
        sleeps = 0;
        log.Clear();
        EXPECT_EQ(Failure([&] { Acquire(engine, window, nullptr, 1, 3, 10000); }), "Acquisition timeout.");
        // 100 slices are 10000 ms, not yet later than the time-out.
        EXPECT_EQ(sleeps, 101);
        EXPECT_TRUE(log.Has("[873] Acquisition timeout after 10000 ms."));
    }
    EXPECT_EQ(starts.back(), (std::pair<std::uintptr_t, std::intptr_t>{1, 3}));
}

TEST_F(StandInEngineTest, ARunThatEndsShortOfItsCountFailsWithTheCounts)
{
    ManualClock clock;
    SleepOn(clock);
    engine.AcquisitionsFinished = 3;
    onSleep = [this] {
        if (sleeps == 2)
            engine.Running = 0; // stopped from the main window
    };
    EXPECT_EQ(Failure([&] { Acquire(engine, window, nullptr, 1, 5, 10000); }),
              "Not completed all acquisitions.");
    EXPECT_TRUE(log.Has("[517] Completed 3 of 5 acquisitions."));
    EXPECT_EQ(starts.back(), (std::pair<std::uintptr_t, std::intptr_t>{1, 5}));

    // All of them: no error, noticed at the first look after the end.
    sleeps = 0;
    engine.AcquisitionsFinished = 5;
    EXPECT_EQ(Failure([&] { Acquire(engine, window, nullptr, 4, 5, 10000); }), "");
    EXPECT_EQ(sleeps, 2);
    EXPECT_EQ(starts.back(), (std::pair<std::uintptr_t, std::intptr_t>{4, 5}));
}

TEST_F(StandInEngineTest, ARunThatDoesNotStartOrStopFails)
{
    startResult = 0;
    EXPECT_EQ(Failure([&] { Acquire(engine, window, nullptr, 1, 1, 10000); }), "Start acquisition failed.");
    EXPECT_EQ(Failure([&] { Acquire(engine, nullptr, nullptr, 1, 1, 10000); }), "Start acquisition failed.");

    // An abort on an engine that cannot be stopped (it has no worker).
    startResult = 1;
    const std::atomic<std::int32_t> abort{1};
    EXPECT_EQ(Failure([&] { Acquire(engine, window, &abort, 1, 1, 10000); }), "Stop acquisition failed.");
    EXPECT_TRUE(log.Has("[872] Stop acquisition failed"));
}

class AcquireOnTheMainWindow : public CalTaskFixture
{
};

TEST_F(AcquireOnTheMainWindow, TheTasksAcquisitionRunsOnTheMainWindowAndEnds)
{
    ASSERT_TRUE(opened);
    context->currentKind = CAL_TASK_VERIFY_CALIBRATION;
    RunOnWorker([](CCalRunContext& c) {
        SetupAcquisition(c, 1);
        Acquire(c, 1, c.acquisitionsPerMeasurement, 10000);
    });
    EXPECT_EQ(Engine().Running.load(), 0);
    EXPECT_EQ(Engine().AcquisitionsFinished.load(), 1);
    EXPECT_NE(Engine().GetCaptureBuffers(), nullptr);
    EXPECT_EQ(config().SamplesPerRecord, 16384u);
    const int p = config().GetPreTriggerSamples();
    EXPECT_EQ(context->preTriggerSamples, p);
    EXPECT_EQ(context->preTriggerEighth, p / 8);
    EXPECT_EQ(context->windowHalfWidth, std::min(16384 - p, p) / 2);
    EXPECT_EQ(context->windowStart, 16384 - p / 8 - context->windowHalfWidth);
}

TEST_F(AcquireOnTheMainWindow, AnAbortStopsTheRunningAcquisition)
{
    ASSERT_TRUE(opened);
    state.abortRequested = 1;
    EXPECT_EQ(FailureOnWorker([](CCalRunContext& c) { Acquire(c, 1, 1000000, 10000); }),
              "Calibration aborted");
    EXPECT_EQ(Engine().Running.load(), 0);
    EXPECT_LT(Engine().AcquisitionsFinished.load(), 1000000);
}

} // namespace
} // namespace korvel::test
