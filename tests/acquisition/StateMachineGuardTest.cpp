// Run endings and orderings of the engine that a single wrong line would break quietly: the
// "Single" trigger mode, a Stop while transfers are still writing, the place of the transfer-event
// resets around the drawing, and the log line of an unknown waveform type.
#include "acquisition/StateMachine.h"

#include "acquisition/AcquireState.h"
#include "acquisition/BoardSystemEngine.h"
#include "board/BoardSystem.h"
#include "board/CaptureBuffer.h"
#include "tests/acquisition/EngineTestFixture.h"
#include "tests/board/BoardSystemFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingFrameTarget.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

namespace korvel::test {
namespace {

class StateMachineGuardTest : public EngineFixture
{
};

TEST_F(StateMachineGuardTest, SingleTriggerModeEndsAnEndlessRunAfterTheFirstDisplayedBuffer)
{
    OpenSystem(1, 2, 1024);
    CConfig::Instance().TrigModeId = 2;
    ASSERT_TRUE(engine.Start(1, 1, 0, false, true));
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(engine.BuffersDone, 1);
    EXPECT_EQ(system->Board(0).Calls(TestBoard::Call::StartCapture), 1);
    EXPECT_EQ(stopped.back().value, 0) << "the end of a single shot is no error";
    EXPECT_EQ(canvas.Frames().back().record, 0) << "the buffer was drawn before the run ended";
    EXPECT_EQ(canvas.States().back(), AcquireStopped);

    // A counted run in "Single" mode still takes all its buffers.
    ASSERT_TRUE(engine.Start(1, 1, 3, false, true));
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(engine.BuffersDone, 3);

    // The other modes keep an endless run going until it is stopped.
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        CConfig::Instance().TrigModeId = mode;
        ASSERT_TRUE(engine.Start(1, 1, 0, false, true));
        EXPECT_TRUE(PumpFor([&] { return engine.BuffersDone >= 3 || !engine.Running; }));
        EXPECT_EQ(engine.Running, 1);
        ASSERT_TRUE(engine.Stop(0, 0));
        ASSERT_TRUE(WaitStopped());
    }
}

TEST_F(StateMachineGuardTest, AnUnexpectedWaveformTypeIsLoggedAndTheRunGoesOn)
{
    OpenSystem(1, 2, 1024);
    struct Case
    {
        int type;
        bool logged;
    };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{-1, true}}) {
        SCOPED_TRACE(c.type);
        log.Clear();
        CConfig::Instance().WaveformType = c.type;
        CConfig::Instance().RecordsPerWaveform = 1;
        ASSERT_TRUE(engine.Start(1, 1, 2, false, true));
        ASSERT_TRUE(WaitStopped());
        const auto lines = log.Lines();
        const std::string text = platform::Format("[427] Unexpected waveform type %d", c.type);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), text), c.logged ? 2 : 0) << "once per buffer";
        EXPECT_EQ(engine.AcquisitionsFinished, 2);
        EXPECT_EQ(stopped.back().value, 0);
    }
}

// A frame target that also writes each drawn record into the boards' event log ("draw <record>"),
// so that the order of drawing and board calls can be read from one list.
class LoggingFrameTarget : public RecordingFrameTarget
{
public:
    explicit LoggingFrameTarget(BoardEvents& events) : m_events(events) {}
    void DrawFrame(std::span<CCaptureBuffer* const> buffers, int record) override
    {
        if (!buffers.empty())
            m_events.Add("draw", static_cast<std::uint32_t>(record));
        RecordingFrameTarget::DrawFrame(buffers, record);
    }

private:
    BoardEvents& m_events;
};

// The engine inside the real board system, over stub boards whose calls are logged in order.
class BoardSystemEngineGuardTest : public BoardSystemTest
{
protected:
    void SetUp() override
    {
        CBoardSystemEngine::Install();
        BoardSystemTest::SetUp();
        m_log = std::make_unique<LogCapture>();
        CGlobal& global = CGlobal::Instance();
        m_savedStoppedId = global.WM_DSO_ACQUIRE_STOPPED;
        if (!global.WM_DSO_ACQUIRE_STOPPED)
            global.WM_DSO_ACQUIRE_STOPPED = platform::RegisterWindowMessage(CGlobal::kMessageNames[0]);
        m_window = platform::CreateWindowHandle([this](std::uint32_t msg, std::uintptr_t, std::intptr_t l) {
            if (msg == CGlobal::Instance().WM_DSO_ACQUIRE_STOPPED)
                stopped.push_back(l);
            return std::intptr_t(0);
        });
        canvas.SetParentWindow(m_window);
    }

    void TearDown() override
    {
        System().Close();
        BoardSystemTest::TearDown();
        CBoardSystem::SetEngineHooks({});
        platform::DestroyWindowHandle(m_window);
        CGlobal::Instance().WM_DSO_ACQUIRE_STOPPED = m_savedStoppedId;
        m_log.reset();
    }

    // A system of stub boards whose rings hold ringSize buffers of recordsPerCapture records each
    // (the stub boards leave the capture headers as they are), with the engine open on it.
    // Their settings' request markers are cleared.
    CStateMachine& Open(std::uint32_t boards, int ringSize, std::uint32_t recordsPerCapture)
    {
        SimulatedSystem(boards);
        Config().AutoConfigureMemory = false;
        Config().CaptureRingSize = 2;
        Config().DisableCaptureDuringDisplay = ringSize < 2;
        EXPECT_TRUE(System().Open(&canvas));
        EXPECT_EQ(System().GetRingSize(), ringSize);
        CStateMachine& engine = *System().GetEngine();
        EXPECT_TRUE(engine.WaitDrawn(kWaitCeilingMs));
        for (int turn = 0; turn < ringSize; ++turn) {
            for (CCaptureBuffer* buffer : engine.CaptureBuffers)
                buffer->RecordsPerCapture = recordsPerCapture;
            engine.NextCaptureBuffers(false);
        }
        // A board's configure takes the settings' request marker; the stub's does not, so the
        // marker that opening set would read as a re-configuration request at every step.
        for (int i = 0; i < System().GetBoardCount(); ++i)
            System().GetBoard(i)->GetSettings().m_applyPending = 0;
        simulated.events.Clear();
        return engine;
    }

    // The log's events of these words, in order.
    std::vector<std::string> EventsOf(const std::set<std::string>& words) const
    {
        std::vector<std::string> out;
        for (const std::string& event : simulated.events.All()) {
            if (words.count(event.substr(0, event.find(' '))))
                out.push_back(event);
        }
        return out;
    }

    std::size_t CountOf(const std::string& word) const { return simulated.events.Of(word).size(); }

    LoggingFrameTarget canvas{simulated.events};
    std::vector<std::intptr_t> stopped;

private:
    std::unique_ptr<LogCapture> m_log;
    std::uint32_t m_savedStoppedId = 0;
    platform::HWND m_window = nullptr;
};

TEST_F(BoardSystemEngineGuardTest, StopInTheReadStateWaitsUntilThePostedTransfersHaveEnded)
{
    CStateMachine& engine = Open(2, 2, 1);
    for (std::uint32_t id : {1u, 2u})
        simulated.Board(id)->transferDone = false;
    ASSERT_TRUE(engine.Start(1, 1, 0, false, true));
    ASSERT_TRUE(WaitUntil([&] { return engine.State == AcquireRead && CountOf("done?") > 0; }));

    // Held open until the engine, told to stop, has polled the unfinished transfers a while.
    int runningAtRelease = -1;
    std::int32_t stateAtRelease = -1;
    bool buffersLentAtRelease = true;
    std::size_t finishesAtRelease = 0;
    std::thread releaser([&] {
        WaitUntil([&] { return CountOf("requestabort") > 0 || !engine.Running; });
        const std::size_t polls = CountOf("done?");
        WaitUntil([&] { return CountOf("done?") >= polls + 20 || !engine.Running; });
        runningAtRelease = engine.Running;
        stateAtRelease = engine.State;
        buffersLentAtRelease = engine.GetCaptureBuffers() != nullptr;
        finishesAtRelease = CountOf("finish");
        for (std::uint32_t id : {1u, 2u})
            simulated.Board(id)->transferDone = true;
    });
    const bool stoppedInTime = engine.Stop(0, 0);
    releaser.join();

    EXPECT_TRUE(stoppedInTime);
    EXPECT_EQ(runningAtRelease, 1) << "the run ended while a transfer still wrote into its buffers";
    EXPECT_EQ(stateAtRelease, AcquireRead);
    EXPECT_FALSE(buffersLentAtRelease) << "the display buffers were handed out during the transfer";
    EXPECT_EQ(finishesAtRelease, 0u);
    EXPECT_EQ(CountOf("requestabort"), 2u) << "the abort is requested once per board";
    EXPECT_EQ(engine.Running, 0);
    EXPECT_EQ(engine.State, AcquireStopped);
    EXPECT_EQ(engine.BuffersDone, 0) << "the transfers of a stopped run are not shown";
    // The stop's FinishCapture comes only after the last poll, which found every transfer done.
    const auto order = EventsOf({"done?", "finish"});
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[order.size() - 2], "finish 1");
    EXPECT_EQ(order.back(), "finish 2");
}

TEST_F(BoardSystemEngineGuardTest,
       TransferEventsAreResetBeforeTheFirstRecordWithOverlapAndAfterTheLastWithout)
{
    struct Case
    {
        int ringSize;
        std::vector<std::string> order; // one buffer of one board
    };
    const std::vector<Case> cases = {
        {2, {"post 1", "reset 1", "draw 0", "draw 1", "draw 2"}},
        {1, {"post 1", "draw 0", "draw 1", "draw 2", "reset 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ringSize);
        CStateMachine& engine = Open(1, c.ringSize, 3);
        ASSERT_TRUE(engine.Start(3, 1, 2, false, true));
        ASSERT_TRUE(WaitUntil([&] { return stopped.size() == 1; }));
        EXPECT_EQ(stopped.back(), 0);
        std::vector<std::string> expected = c.order;
        expected.insert(expected.end(), c.order.begin(), c.order.end());
        EXPECT_EQ(EventsOf({"post", "reset", "draw"}), expected);
        System().Close();
        stopped.clear();
    }
}

} // namespace
} // namespace korvel::test
