/*
 * Drives the acquisition engine through whole runs against test boards and a recording canvas, and
 * checks the states passed, the counters, the log lines and the message that ends a run. A test
 * sets up plugins first if it needs them, opens the engine with OpenSystem, scripts the board, and
 * calls Start, which returns while a worker thread carries the run. WaitStopped then waits for the
 * stop message, whose command and value are collected in `stopped`. Counters and frames are mostly
 * compared after that point, because the worker may still change them before it. Tests that look
 * into a running engine pump with PumpFor until the wanted state or count is reached.
 */
#include "acquisition/StateMachine.h"

#include "acquisition/AcquireState.h"
#include "resources/CommandIds.h"
#include "tests/acquisition/EngineTestFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <thread>

namespace korvel::test {
namespace {

using Call = TestBoard::Call;
using States = std::vector<int>;

class StateMachineTest : public EngineFixture
{
};

// A value outside the enum still yields printable text with the number in it, so a message built
// from a bad state shows what the state was.
TEST(AcquireStateTest, NamesAndUnexpectedValues)
{
    EXPECT_STREQ(GetStateName(AcquireStart), "start");
    EXPECT_STREQ(GetStateName(AcquireReadDone), "readDone");
    EXPECT_STREQ(GetStateName(AcquireWrite), "write");
    EXPECT_STREQ(GetStateName(AcquirePause), "pause");
    EXPECT_STREQ(GetStateName(13), "Unexpected state = 13");
    EXPECT_STREQ(GetStateName(-1), "Unexpected state = -1");
}

TEST_F(StateMachineTest, OpenDrawsAnEmptyFirstFrameAndRefusesASecondOpen)
{
    OpenSystem(1, 2);
    const auto frames = canvas.Frames();
    ASSERT_EQ(frames.size(), 1u);
    // One board gives one entry, and it is null because nothing has been captured yet. The frame
    // is drawn all the same.
    EXPECT_EQ(frames[0].buffers, std::vector<CCaptureBuffer*>{nullptr});
    EXPECT_EQ(engine.HaveDisplayData, 0);
    EXPECT_EQ(engine.DrawnRecord, 0);
    EXPECT_FALSE(engine.Open(system.get(), &canvas));
    EXPECT_TRUE(log.Has("[110] Thread already running!"));
}

TEST_F(StateMachineTest, OneAcquisitionPassesEveryStateAndShowsTheFilledBuffer)
{
    OpenSystem(1, 2);
    TestBoard& board = system->Board(0);
    // The board needs several polls for the trigger and for the busy phase, yet the expected state
    // list below names each of the two states once.
    board.triggerPolls = 3;
    board.busyPolls = 2;
    board.pattern.resize(8192 * 2);
    // The byte value wraps at 256, for example i = 37 gives 259, stored as 3. As 7 is odd, the
    // sequence repeats only every 256 bytes, so data shifted by a smaller distance fails the
    // memcmp below.
    for (std::size_t i = 0; i < board.pattern.size(); ++i)
        board.pattern[i] = static_cast<std::uint8_t>(i * 7);
    // Drops what Open recorded, so that the state list below starts with this run's AcquireStart.
    canvas.Clear();

    ASSERT_TRUE(engine.Start(1, 1, 1, false, true));
    ASSERT_TRUE(WaitStopped());

    EXPECT_EQ(canvas.States(),
              (States{AcquireStart, AcquireConfig, AcquireReady, AcquireTrigger, AcquireBusy, AcquireRead,
                      AcquireWrite, AcquireReadDone, AcquireDisplay, AcquireStopped}));
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].command, 0u);
    EXPECT_EQ(stopped[0].value, 0);
    EXPECT_EQ(engine.Running, 0);
    EXPECT_EQ(engine.BuffersDone, 1);
    EXPECT_EQ(engine.AcquisitionsFinished, 1);
    EXPECT_EQ(board.Calls(Call::Transfer), 1);
    EXPECT_EQ(board.Calls(Call::Finish), 1);
    EXPECT_EQ(board.Calls(Call::FinishAtStop), 1);

    const std::vector<CCaptureBuffer*>* shown = engine.GetCaptureBuffers();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->size(), 1u);
    CCaptureBuffer* buffer = (*shown)[0];
    ASSERT_NE(buffer, nullptr);
    // If display and capture shared a buffer here, the next transfer would overwrite the data on
    // screen.
    EXPECT_NE(buffer, engine.CaptureBuffers[0]) << "the next capture fills the other ring buffer";
    EXPECT_EQ(buffer->SamplesPerRecord, 8192u);
    EXPECT_EQ(std::memcmp(buffer->GetSamplePointer(0, 0, 0), board.pattern.data(), board.pattern.size()), 0);
    EXPECT_EQ(engine.HaveDisplayData, 1);
    EXPECT_EQ(engine.DrawnRecord, 0);
    const auto frames = canvas.Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().buffers, *shown);
}

// Shape of one counted run. The values are given by position: CountCase{3, 2, 2, 3} is 3
// acquisitions on 2 boards with a ring of 2 buffers and 3 records per capture.
struct CountCase
{
    int acquisitions;
    int boards;
    int ringSize; // 1: no overlap of display and next capture
    int records;
};

class StateMachineCountTest : public EngineFixture, public ::testing::WithParamInterface<CountCase>
{
};

TEST_P(StateMachineCountTest, ARunOfNAcquisitionsCountsN)
{
    const CountCase c = GetParam();
    OpenSystem(c.boards, c.ringSize, 1024, c.records);
    // Removes the empty frame drawn by Open. Without this the frame total below would be one too
    // high.
    canvas.Clear();
    ASSERT_TRUE(engine.Start(c.records, 1, c.acquisitions, false, true));
    ASSERT_TRUE(WaitStopped());

    EXPECT_EQ(engine.BuffersDone, c.acquisitions);
    EXPECT_EQ(engine.AcquisitionsFinished, c.acquisitions);
    for (int b = 0; b < c.boards; ++b) {
        EXPECT_EQ(system->Board(b).Calls(Call::Transfer), c.acquisitions) << "board " << b;
        EXPECT_EQ(system->Board(b).Calls(Call::FilterPass), c.acquisitions) << "board " << b;
    }
    EXPECT_EQ(system->Board(0).Calls(Call::StartCapture), c.acquisitions);
    EXPECT_EQ(engine.RecordCount, c.records);
    // Every record of every capture is drawn once, after the run's opening empty frame.
    const auto frames = canvas.Frames();
    // For CountCase{3, 2, 2, 3} this is 1 + 3 * 3 = 10 frames. The number of boards does not
    // enter, since one frame covers all boards. Frame 0 is the empty one, so frame 4 shows record
    // (4 - 1) % 3 = 0, the first record of the second capture.
    ASSERT_EQ(frames.size(), std::size_t(1 + c.acquisitions * c.records));
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].record, int((i - 1) % c.records));
    EXPECT_EQ(stopped.back().value, 0);
}

// The cases mix a ring of one buffer, where capture and display must take turns, with a ring of
// two, and one board and record with several.
INSTANTIATE_TEST_SUITE_P(Runs, StateMachineCountTest,
                         ::testing::Values(CountCase{1, 1, 2, 1}, CountCase{5, 1, 2, 1},
                                           CountCase{4, 1, 1, 1}, CountCase{3, 2, 2, 3},
                                           CountCase{3, 2, 1, 2}));

// Zero acquisitions asks for an endless run, which reports TotalBuffers as 0. While it runs,
// GetCaptureBuffers returns null, so callers have to check the pointer before using it.
TEST_F(StateMachineTest, AnEndlessRunStopsWithThePendingCommand)
{
    OpenSystem(1, 2, 1024);
    ASSERT_TRUE(engine.Start(1, 1, 0, false, true));
    ASSERT_TRUE(PumpFor([&] { return engine.BuffersDone >= 5; }));
    EXPECT_EQ(engine.GetCaptureBuffers(), nullptr);
    EXPECT_EQ(engine.TotalBuffers, 0);

    ASSERT_TRUE(engine.Stop(cmd::FileOpen, 5));
    EXPECT_EQ(engine.Running, 0);
    EXPECT_EQ(engine.State, AcquireStopped);
    ASSERT_TRUE(WaitStopped());
    // The literal pins the number behind cmd::FileOpen, so renumbering the command ids fails here.
    EXPECT_EQ(stopped.back().command, 32771u);
    EXPECT_EQ(stopped.back().value, 5);
    // Holds because each acquisition has one buffer. It also shows that the stop left no
    // acquisition half counted.
    EXPECT_EQ(engine.AcquisitionsFinished, engine.BuffersDone);
}

// Stopping an open engine that has no run succeeds at once. The command and value passed are
// dropped: the next run must report 0 and 0, not FileSaveAs and 3.
TEST_F(StateMachineTest, StopOnAnIdleEnginePostsNothingAndTheNextRunForgetsTheCommand)
{
    OpenSystem(1, 2, 1024);
    EXPECT_TRUE(engine.Stop(cmd::FileSaveAs, 3));
    // The queue has to be emptied before the check, or a message posted by mistake would still be
    // waiting and go unnoticed.
    EXPECT_TRUE(DrainPostedMessages());
    EXPECT_TRUE(stopped.empty());

    ASSERT_TRUE(engine.Start(1, 1, 1, false, true));
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(stopped.back().command, 0u);
    EXPECT_EQ(stopped.back().value, 0);
}

// The worker may not have taken up the run yet when Stop is called. The run is endless, so if the
// request were overwritten by the starting run, nothing else would end it.
TEST_F(StateMachineTest, StopRightAfterStartIsNotLost)
{
    OpenSystem(1, 2, 1024);
    ASSERT_TRUE(engine.Start(1, 1, 0, false, true));
    ASSERT_TRUE(engine.Stop(7, 0));
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(stopped.back().command, 7u);
}

TEST_F(StateMachineTest, StopDuringTheTriggerWaitAbortsAndEndsCleanly)
{
    OpenSystem(1, 2, 1024);
    TestBoard& board = system->Board(0);
    board.triggerPolls = -1;
    ASSERT_TRUE(engine.Start(1, 1, 1, false, true));
    // More than three polls show that the engine is really waiting in the trigger state and not
    // just passing through it.
    ASSERT_TRUE(PumpFor([&] { return engine.State == AcquireTrigger && board.Calls(Call::Triggered) > 3; }));

    // Taken as a baseline because abort calls may already have been counted before the stop. The
    // stop itself must add exactly one.
    const int aborts = board.Calls(Call::Abort);
    ASSERT_TRUE(engine.Stop(0, 0));
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(board.Calls(Call::Abort), aborts + 1);
    EXPECT_EQ(board.Calls(Call::Transfer), 0);
    EXPECT_EQ(board.Calls(Call::FinishAtStop), 1);
    EXPECT_EQ(engine.BuffersDone, 0);
    EXPECT_EQ(stopped.back().value, 0) << "a stop is no error";
    EXPECT_EQ(canvas.States().back(), AcquireStopped);
}

TEST_F(StateMachineTest, StopWhileBusyWaitsUntilTheCaptureEnds)
{
    OpenSystem(1, 2, 1024);
    TestBoard& board = system->Board(0);
    board.busy = true;
    ASSERT_TRUE(engine.Start(1, 1, 1, false, true));
    ASSERT_TRUE(PumpFor([&] { return engine.State == AcquireBusy; }));

    // Stop blocks the test thread, so a second thread has to end the capture. The finished capture
    // is then discarded: no transfer is made.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        board.busy = false;
    });
    // The result is kept and checked after the join, since a std::thread destroyed while still
    // joinable terminates the program.
    const bool stoppedInTime = engine.Stop(0, 0);
    release.join();
    EXPECT_TRUE(stoppedInTime);
    EXPECT_FALSE(board.busy);
    EXPECT_EQ(board.Calls(Call::Transfer), 0);
    EXPECT_EQ(engine.State, AcquireStopped);
}

// Three acquisitions are asked for, but the first failed transfer ends the run. It passes
// AcquireError before AcquireStopped, and the stop message carries value 8 with command 0.
TEST_F(StateMachineTest, AFailingCaptureEndsThroughErrorWithValue8)
{
    OpenSystem(1, 2, 1024);
    system->Board(0).failTransfer = true;
    ASSERT_TRUE(engine.Start(1, 1, 3, false, true));
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(stopped.back().command, 0u);
    EXPECT_EQ(stopped.back().value, 8);
    const States states = canvas.States();
    // Guards the index below: size() is unsigned, so size() - 2 would wrap to a huge number for a
    // shorter list.
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[states.size() - 2], AcquireError);
    EXPECT_EQ(states.back(), AcquireStopped);
    EXPECT_EQ(engine.BuffersDone, 0);
}

TEST_F(StateMachineTest, RunsWhoseTotalDoesNotFitAreRefused)
{
    OpenSystem(1, 2, 1024);
    struct Case
    {
        int buffers, acquisitions;
    };
    // 65536 * 65536 is 2^32, which becomes 0 in 32 bits and would pass for an endless run. INT_MAX
    // * INT_MAX would likewise become 1. Zero buffers and negative counts are refused too, while
    // zero acquisitions is valid elsewhere as the endless run.
    for (const Case c : {Case{65536, 65536}, Case{2, INT_MAX}, Case{INT_MAX, INT_MAX}, Case{0, 1},
                         Case{-1, 1}, Case{1, -1}}) {
        log.Clear();
        EXPECT_FALSE(engine.Start(1, c.buffers, c.acquisitions, false, true))
            << c.buffers << " x " << c.acquisitions;
        EXPECT_EQ(engine.Running, 0);
        EXPECT_TRUE(log.Has(platform::Format("[119] Run of %d acquisitions of %d buffers is out of range",
                                             c.acquisitions, c.buffers)));
    }
    // The largest product that fits is a counted run, not an endless one.
    ASSERT_TRUE(engine.Start(1, 46340, 46340, false, true));
    // 46340 * 46340 is 2147395600, just below INT_MAX at 2147483647, so the int product in this
    // line does not overflow. 46341 squared would no longer fit.
    EXPECT_EQ(engine.TotalBuffers, 46340 * 46340);
    ASSERT_TRUE(engine.Stop(0, 0));
    ASSERT_TRUE(WaitStopped());
}

// Stop returns false here, unlike on an engine that is open but idle, where it returns true.
TEST_F(StateMachineTest, StartWithoutAnOpenEngineFails)
{
    EXPECT_FALSE(engine.Start(1, 1, 1, false, true));
    EXPECT_TRUE(log.Has("[117] Thread not running!"));
    EXPECT_EQ(engine.Running, 0);
    EXPECT_FALSE(engine.Stop(0, 0));
}

TEST_F(StateMachineTest, CloseKeepsWhatAWorkerThatDoesNotEndStillUses)
{
    OpenSystem(1, 2, 1024);
    TestBoard& board = system->Board(0);
    board.busy = true;
    ASSERT_TRUE(engine.Start(1, 1, 0, false, true));
    ASSERT_TRUE(PumpFor([&] { return engine.State == AcquireBusy; }));

    // Shortened so that the first Close gives up quickly while the board is held busy.
    engine.CloseTimeout_ms = 100;
    EXPECT_FALSE(engine.Close());
    EXPECT_TRUE(log.Has("[115] Thread did not exit in 10 s"));
    // After a failed Close the worker still runs and may draw, so the canvas must be neither shut
    // down nor detached. The second Close, once the capture can end, does both, and the shutdown
    // happens once.
    EXPECT_EQ(canvas.ShutdownCount(), 0);
    EXPECT_EQ(engine.Canvas, &canvas);

    board.busy = false;
    engine.CloseTimeout_ms = 5000;
    EXPECT_TRUE(engine.Close());
    EXPECT_EQ(canvas.ShutdownCount(), 1);
    EXPECT_EQ(engine.Canvas, nullptr);
}

TEST_F(StateMachineTest, RefreshDuringARunWaitsForTheRunAndShowRecordRedraws)
{
    OpenSystem(1, 2, 1024, 3);
    ASSERT_TRUE(engine.Start(3, 1, 1, false, true));
    // Asked for while the worker owns the buffers, so it must not disturb the run: all three
    // records are still drawn, ending with record 2.
    engine.Refresh(false);
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(engine.RecordCount, 3);
    EXPECT_EQ(engine.DrawnRecord, 2);

    canvas.Clear();
    engine.ShowRecord(1);
    ASSERT_TRUE(engine.WaitDrawn(kWaitCeilingMs));
    EXPECT_EQ(engine.DrawnRecord, 1);
    ASSERT_FALSE(canvas.Frames().empty());
    EXPECT_EQ(canvas.Frames().back().record, 1);

    const std::size_t frames = canvas.FrameCount();
    engine.ShowRecord(1);
    // Records count from 0, so with three records 2 is the last valid one and 3 is refused.
    engine.ShowRecord(3);
    EXPECT_TRUE(log.Has("[124] Invalid record 3 max 3"));
    ASSERT_TRUE(engine.WaitDrawn(kWaitCeilingMs));
    EXPECT_EQ(canvas.FrameCount(), frames) << "the record on screen is not drawn again";

    // Passing true drops the displayed data. The list of buffers keeps its entry for the board,
    // but the entry is null, and ShowRecord then logs an error.
    engine.Refresh(true);
    ASSERT_TRUE(engine.WaitDrawn(kWaitCeilingMs));
    EXPECT_EQ(engine.HaveDisplayData, 0);
    EXPECT_EQ(engine.GetCaptureBuffers()->at(0), nullptr);
    engine.ShowRecord(0);
    EXPECT_TRUE(log.Has("[123] Capture buffer is NULL"));
}

TEST_F(StateMachineTest, GoToSampleCentresTheSampleAndMarksIt)
{
    OpenSystem(1, 2, 1000);
    ASSERT_TRUE(engine.Start(1, 1, 1, false, true));
    ASSERT_TRUE(WaitStopped());
    const CCaptureBuffer* buffer = engine.GetCaptureBuffers()->at(0);
    ASSERT_NE(buffer, nullptr);
    const double length = buffer->SecondsPerRecord;
    // The window is a quarter of the record, so its half width is length / 8.
    CGlobal::Instance().m_plotSpan = length / 4;

    ASSERT_TRUE(engine.GoToSample(0, 0, 500));
    ASSERT_TRUE(engine.WaitDrawn(kWaitCeilingMs));
    EXPECT_DOUBLE_EQ(CConfig::Instance().ScopeExpansionPosFraction, 0.5);
    // Sample 500 of 1000 lies at length / 2. Taking off half the window puts the left edge at 3/8
    // of the record.
    EXPECT_DOUBLE_EQ(canvas.HorizontalPosition(), length / 2 - length / 8);
    EXPECT_EQ(canvas.MarkedSample(), (std::vector<int>{0, 0, 500}));

    // Sample 10 lies at length / 100, so centring it would put the left edge at a negative time.
    // The position is clamped to 0.
    ASSERT_TRUE(engine.GoToSample(0, 0, 10));
    EXPECT_DOUBLE_EQ(canvas.HorizontalPosition(), 0.0);
    EXPECT_FALSE(engine.GoToSample(0, 1, 0));
    EXPECT_TRUE(log.Has("[1419] Invalid record 1 max 1"));
    EXPECT_FALSE(engine.GoToSample(0, 0, 1000));
    EXPECT_TRUE(log.Has("[1420] Invalid sample 1000 max 1000"));
    ASSERT_TRUE(engine.WaitDrawn(kWaitCeilingMs));
}

TEST_F(StateMachineTest, NextCaptureBuffersAndReadBoardDataRotateTheRing)
{
    OpenSystem(1, 2, 1024);
    ASSERT_TRUE(engine.Start(1, 1, 1, false, true));
    ASSERT_TRUE(WaitStopped());
    CCaptureBuffer* shown = engine.DisplayBuffers[0];
    CCaptureBuffer* next = engine.CaptureBuffers[0];

    // With a ring of two, a successful read swaps the roles: the buffer just filled goes on
    // display and the one shown before becomes the next target. The transfer count of 2 is one
    // from the run and one from this call.
    ASSERT_TRUE(engine.ReadBoardData(true));
    EXPECT_EQ(engine.DisplayBuffers[0], next);
    EXPECT_EQ(engine.CaptureBuffers[0], shown);
    EXPECT_EQ(next->SamplesPerRecord, shown->SamplesPerRecord);
    EXPECT_EQ(system->Board(0).Calls(Call::Transfer), 2);
    EXPECT_EQ(engine.State, AcquireStopped);

    system->Board(0).failTransfer = true;
    EXPECT_FALSE(engine.ReadBoardData(false));
    EXPECT_TRUE(log.Has("[128] Read board data failed"));
    // A failed read must leave the ring as it was, so the last good capture stays on display.
    EXPECT_EQ(engine.DisplayBuffers[0], next);

    engine.NextCaptureBuffers(true);
    EXPECT_EQ(engine.DisplayBuffers[0], nullptr);
}

// --- plugins ---

TEST_F(StateMachineTest, PluginsSeeEveryRunCommandInOrderPerBoard)
{
    EnablePlugins({{kRecorder, "Recorder.so"}});
    OpenSystem(2, 2, 1024);
    ASSERT_TRUE(engine.Start(1, 1, 2, false, true));
    ASSERT_TRUE(WaitStopped());
    EXPECT_TRUE(log.Has("Using 1 plugin: Recorder.so"));
    // Two boards and two acquisitions: BEGIN and END come once per run, while APPLY, BEFORE and
    // DISPLAY come once per board in each acquisition, with a whole step done for both boards
    // before the next.
    EXPECT_EQ(RunCommands("Recorder.so"), "BEGIN APPLY APPLY BEFORE:1 BEFORE:2 DISPLAY DISPLAY "
                                          "APPLY APPLY BEFORE:1 BEFORE:2 DISPLAY DISPLAY END");
}

TEST_F(StateMachineTest, APluginThatThrowsInDisplayIsDisabledAndTheRunGoesOn)
{
    // The spec pairs a plugin command with the plugin's answer. Here the display command throws.
    const ScopedPluginSpec spec("Thrower.so", "3=throw");
    EnablePlugins({{kRecorder, "Recorder.so"}, {kControl, "Thrower.so"}});
    OpenSystem(1, 2, 1024);
    ASSERT_TRUE(engine.Start(1, 1, 3, false, true));
    ASSERT_TRUE(WaitStopped());

    EXPECT_EQ(engine.AcquisitionsFinished, 3);
    EXPECT_EQ(stopped.back().value, 0);
    EXPECT_TRUE(log.Has("[126] Disabling plugin \"Thrower.so\""));
    EXPECT_EQ(engine.RunErrorText, "Error from plugin \"Thrower.so\"\nError: Plugin Thrower.so caused an "
                                   "access violation..");
    const CPluginInfo* thrower = Find("Thrower.so");
    ASSERT_NE(thrower, nullptr);
    EXPECT_FALSE(thrower->IsEnabled());
    // Of three acquisitions the plugin sees one display command. Once disabled it gets no further
    // commands, not even the end of the run, while the other plugin is served to the end.
    EXPECT_EQ(ControlCount(ProgramPlugins() / "Thrower.so", PLUGIN_DISPLAY_CAPTURE), 1u);
    EXPECT_EQ(ControlCount(ProgramPlugins() / "Thrower.so", PLUGIN_END_ACQUISITION), 0u);
    const std::string recorder = RunCommands("Recorder.so");
    // "DISPLAY END" is 11 characters long, so this compares the tail of the recorded commands.
    EXPECT_EQ(recorder.substr(recorder.size() - 11), "DISPLAY END");
}

TEST_F(StateMachineTest, APluginThatFailsBeforeCaptureEndsTheRunThroughError)
{
    const ScopedPluginSpec spec("Control.so", "2=0;error=no trigger source");
    EnablePlugins({{kControl, "Control.so"}});
    OpenSystem(1, 2, 1024);
    TestBoard& board = system->Board(0);
    ASSERT_TRUE(engine.Start(1, 1, 1, false, true));
    ASSERT_TRUE(WaitStopped());

    EXPECT_EQ(board.Calls(Call::StartCapture), 0);
    EXPECT_EQ(stopped.back().value, 8);
    EXPECT_EQ(engine.RunErrorText, "Error from plugin \"Control.so\"\nno trigger source.");
    EXPECT_TRUE(log.Has("[126] Disabling plugin \"Control.so\""));
    const States states = canvas.States();
    EXPECT_EQ(States(states.end() - 2, states.end()), (States{AcquireError, AcquireStopped}));

    // The plugin stays disabled for the next run, which runs without it.
    ASSERT_TRUE(engine.Start(1, 1, 1, false, true));
    ASSERT_TRUE(WaitStopped());
    // The count covers both runs: none from the first, one from the second. The plugin's own count
    // below likewise stays at 1.
    EXPECT_EQ(board.Calls(Call::StartCapture), 1);
    EXPECT_EQ(stopped.back().value, 0);
    EXPECT_EQ(ControlCount(ProgramPlugins() / "Control.so", PLUGIN_BEFORE_CAPTURE), 1u);
}

TEST_F(StateMachineTest, APluginFailingAtBeginCancelsTheRunBeforeAnyBoardIsConfigured)
{
    const ScopedPluginSpec spec("Control.so", "0=0");
    EnablePlugins({{kControl, "Control.so"}});
    OpenSystem(1, 2, 1024);
    // Open already configures the board, so the test compares against this count instead of zero.
    const int configuresAtOpen = system->Board(0).Calls(Call::Configure);
    ASSERT_TRUE(engine.Start(1, 1, 1, false, true));
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(system->Board(0).Calls(Call::Configure), configuresAtOpen);
    EXPECT_EQ(ControlCount(ProgramPlugins() / "Control.so", PLUGIN_END_ACQUISITION), 0u);
    EXPECT_TRUE(log.Has("[126] Disabling plugin \"Control.so\""));
    EXPECT_EQ(engine.State, AcquireStopped);
}

TEST_F(StateMachineTest, APluginAnsweringWaitHoldsTheCaptureBack)
{
    const ScopedPluginSpec spec("Control.so", "2=2;wait=5000");
    EnablePlugins({{kControl, "Control.so"}});
    OpenSystem(1, 2, 1024);
    TestBoard& board = system->Board(0);
    // Cleared first so that the 5000 checked below must come from this run's plugin.
    CGlobal::Instance().PauseRemaining_ms = 0;
    ASSERT_TRUE(engine.Start(1, 1, 1, false, true));
    const std::filesystem::path control = ProgramPlugins() / "Control.so";
    // Several calls prove that the engine keeps asking the plugin while it waits.
    ASSERT_TRUE(PumpFor([&] { return ControlCount(control, PLUGIN_BEFORE_CAPTURE) >= 5; }));

    EXPECT_EQ(board.Calls(Call::StartCapture), 0);
    // The pause is something shown on the canvas only: the engine's own state stays AcquireReady
    // while the canvas was last given AcquirePause.
    EXPECT_EQ(engine.State, AcquireReady);
    EXPECT_EQ(engine.CaptureHeldBack, 1);
    EXPECT_EQ(CGlobal::Instance().PauseRemaining_ms, 5000);
    EXPECT_EQ(canvas.States().back(), AcquirePause);

    // Changes the answer while the run is waiting. The next time the plugin is asked, it lets the
    // capture start.
    Tell(*Find("Control.so"), "2=1");
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(board.Calls(Call::StartCapture), 1);
    EXPECT_EQ(engine.CaptureHeldBack, 0);
    EXPECT_EQ(engine.AcquisitionsFinished, 1);
}

TEST_F(StateMachineTest, APluginCanStopTheRunOrKeepACaptureOffTheDisplay)
{
    const ScopedPluginSpec spec("Control.so", "3=3");
    EnablePlugins({{kControl, "Control.so"}});
    OpenSystem(1, 2, 1024);
    ASSERT_TRUE(engine.Start(1, 1, 2, false, true));
    ASSERT_TRUE(WaitStopped());
    // Captures kept off the display still count as finished acquisitions.
    EXPECT_EQ(engine.AcquisitionsFinished, 2);
    EXPECT_EQ(engine.CaptureHeldBack, 1);
    EXPECT_EQ(canvas.FrameCount(), 2u) << "the first empty frame and the run's cleared display only";

    // Display is allowed again, and the answer before a capture now stops the run. That run is
    // endless, so only the plugin can end it, and it ends with value 0, not as an error.
    Tell(*Find("Control.so"), "3=1;2=4");
    ASSERT_TRUE(engine.Start(1, 1, 0, false, true));
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(stopped.back().value, 0);
    // Both starts belong to the first run. The second was stopped before its first capture.
    EXPECT_EQ(system->Board(0).Calls(Call::StartCapture), 2);
}

} // namespace
} // namespace korvel::test
