/*
 * Drives a board's capture worker through a test double: a transfer is posted, held or failed on
 * demand, and the board's state, error text, log and buffer ring are compared at each stage. Tests
 * that need a transfer in flight set blockTransfers before posting, wait for entered, and let the
 * worker go with release. The later tests leave the worker alone and check what the board answers
 * about versions, polarity and memory, some against a scripted driver. The fixture puts the
 * process-wide configuration back to defaults before each test, since the board takes its sizes
 * from there.
 */
#include "board/Board.h"

#include "core/Config.h"
#include "core/Global.h"
#include "platform/Messages.h"
#include "platform/Tick.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandInDriver.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestBoard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

using namespace korvel::test;

namespace {

// What KorvelGetChannelInfoEx answers from now on.
void SetChannelInfo(korvel::test::StandInDriver& driver, std::uint64_t samples, std::uint8_t bits,
                    std::uint32_t code)
{
    driver.script.channelSamples = samples;
    driver.script.channelBits = bits;
    // Code 512 is ApiSuccess, so passing it here scripts a successful answer; any other code makes
    // the call fail.
    driver.Fail("KorvelGetChannelInfoEx", code);
}

// Matches the two ends of a line, for messages with a value in the middle that differs from run to
// run, such as a handle.
bool HasLineLike(const LogCapture& log, const std::string& start, const std::string& end)
{
    for (const std::string& line : log.Lines())
        if (line.starts_with(start) && line.ends_with(end))
            return true;
    return false;
}

// Polls (without timing anything) until the board's transfer has finished.
bool WaitDone(CBoard& board)
{
    // Gives up after 5000 sleeps of 1 ms, so a hung worker fails the caller's ASSERT_TRUE instead
    // of hanging the test run.
    for (int i = 0; i < 5000; ++i) {
        // A failed transfer also counts as done, so callers still have to look at the state or
        // TransferFailed for the outcome.
        if (board.IsTransferDone())
            return true;
        platform::Sleep(1);
    }
    return false;
}

class BoardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CGlobal::Instance();
        CConfig::Instance() = CConfig();
        // Small and round, for the sizes checked below: 4096 bytes are 2048 samples of 2 bytes, or
        // 1024 for each of two channels.
        CConfig::Instance().MaxBytesPerTransfer = 4096;
        CGlobal::Instance().BuildValueTables();
        log = std::make_unique<LogCapture>();
    }
    void TearDown() override { log.reset(); }

    // Members are destroyed in reverse order, so the home directory outlives the log capture
    // whichever way a test ends.
    TempHome home;
    std::unique_ptr<LogCapture> log;
};

// Walks one board through not running, done, busy, done, failed and not running again; the steps
// build on each other, so their order matters.
TEST_F(BoardTest, CaptureThreadReportsEveryState)
{
    TestBoard board;
    EXPECT_EQ(board.GetStateWord(), CBoard::StateNotRunning);
    EXPECT_TRUE(board.TransferFailed()); // a board without a worker counts as failed
    ASSERT_TRUE(board.Start());
    // A worker that has just started and has nothing to do reports Done, not a separate idle
    // state.
    EXPECT_EQ(board.GetStateWord(), CBoard::StateDone);
    EXPECT_FALSE(board.TransferFailed());

    CCaptureBuffer* buffer = board.GetNextCaptureBuffer();
    ASSERT_NE(buffer, nullptr);
    board.blockTransfers = true;
    ASSERT_TRUE(board.PostTransfer(buffer));
    // Once this returns the worker is inside the transfer and held there, so the Busy checks below
    // cannot race with its end.
    ASSERT_EQ(board.entered.Wait(5000), platform::kWaitObject0);
    EXPECT_EQ(board.GetStateWord(), CBoard::StateBusy);
    EXPECT_FALSE(board.IsTransferDone());

    // A busy board refuses a second posting and keeps the running one.
    EXPECT_FALSE(board.PostTransfer(buffer));
    EXPECT_TRUE(log->Has("[159] Thread not ready 0. retCode = 512 (ApiSuccess)"));
    EXPECT_EQ(board.GetLastErrorText(), "[159] Thread not ready 0. retCode = 512 (ApiSuccess)");
    // The refusal leaves the return code at 512, the success value; a caller learns of it from the
    // false result or the error text, not from the code.
    EXPECT_EQ(board.GetLastReturnCode(), 512u);

    board.release.Set();
    ASSERT_TRUE(WaitDone(board));
    EXPECT_EQ(board.GetStateWord(), CBoard::StateDone);
    EXPECT_FALSE(board.TransferFailed());
    EXPECT_EQ(board.lastBuffer.load(), buffer);
    // Still one call: the refused posting was not queued for later.
    EXPECT_EQ(board.Calls(TestBoard::Call::Transfer), 1);

    board.failTransfer = true;
    ASSERT_TRUE(board.PostTransfer(buffer));
    ASSERT_TRUE(WaitDone(board));
    EXPECT_EQ(board.GetStateWord(), CBoard::StateFailed);
    EXPECT_TRUE(board.TransferFailed());

    // Woken without a buffer: failed, with the reason in the board.
    ASSERT_TRUE(board.PostTransfer(nullptr));
    ASSERT_TRUE(WaitDone(board));
    EXPECT_EQ(board.GetStateWord(), CBoard::StateFailed);
    EXPECT_EQ(board.GetLastErrorText(), "[158] Null capture buffer retCode = 512 (ApiSuccess)");
    // One good and one failed transfer make two; the null buffer was turned down before reaching
    // the transfer.
    EXPECT_EQ(board.Calls(TestBoard::Call::Transfer), 2);

    board.Stop();
    EXPECT_EQ(board.GetStateWord(), CBoard::StateNotRunning);
    EXPECT_FALSE(board.IsCaptureThreadRunning());
    // The ring goes with the worker, so pointers taken from it earlier must not be followed after
    // a completed Stop.
    EXPECT_EQ(board.GetCaptureBuffer(0), nullptr);
    EXPECT_TRUE(board.TransferFailed());
    // After Stop there is no event to wake a worker with.
    EXPECT_FALSE(board.PostTransfer(buffer));
    EXPECT_EQ(board.GetLastErrorText(), "[160] SetEvent failed. retCode = 512 (ApiSuccess)");
}

TEST_F(BoardTest, AbortFlagIsClearedByEveryPosting)
{
    TestBoard board;
    ASSERT_TRUE(board.Start());
    EXPECT_TRUE(board.RequestAbort());
    EXPECT_TRUE(board.IsAbortRequested());
    ASSERT_TRUE(board.PostTransfer(board.GetNextCaptureBuffer()));
    // Read straight after the posting, without waiting for the worker, so an abort meant for an
    // earlier transfer cannot end the new one.
    EXPECT_FALSE(board.IsAbortRequested());
    ASSERT_TRUE(WaitDone(board));
}

TEST_F(BoardTest, RingHandsOutEntryOneFirstAndZeroLast)
{
    TestBoard board({.ringSize = 2});
    EXPECT_EQ(board.GetNextCaptureBuffer(), nullptr); // no ring before Start
    ASSERT_TRUE(board.Start());
    CCaptureBuffer* first = board.GetCaptureBuffer(0);
    CCaptureBuffer* second = board.GetCaptureBuffer(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, first);
    // Indexes wrap both ways: with two entries, 2 comes back to entry 0 and -1 to entry 1.
    EXPECT_EQ(board.GetCaptureBuffer(2), first);
    EXPECT_EQ(board.GetCaptureBuffer(-1), second);
    EXPECT_EQ(board.GetNextCaptureBuffer(), second);
    EXPECT_EQ(board.GetNextCaptureBuffer(), first);
    EXPECT_EQ(board.GetNextCaptureBuffer(), second);
    EXPECT_EQ(board.GetNextCaptureBuffer(), first);

    // Without on-board memory each channel gets MaxBytesPerTransfer / channels.
    EXPECT_EQ(first->ChannelCount, 2);
    // 4096 bytes / 2 channels / 2 bytes per sample = 1024 samples.
    EXPECT_EQ(first->SamplesInMemory, 4096u / 2 / 2);
}

TEST_F(BoardTest, StartTwiceAndStopUnstartedChangeNothing)
{
    TestBoard idle;
    idle.Stop();
    // Stopping a board that was never started is not an error and must not leave a line in the
    // log.
    EXPECT_TRUE(log->Lines().empty());

    TestBoard board;
    ASSERT_TRUE(board.Start());
    CCaptureBuffer* buffer = board.GetCaptureBuffer(0);
    EXPECT_FALSE(board.Start());
    EXPECT_TRUE(log->Has("[035] Thread already running!"));
    EXPECT_EQ(board.GetCaptureBuffer(0), buffer); // the running worker keeps its ring
}

TEST_F(BoardTest, PerChannelObjectsExistWhileStarted)
{
    TestBoard board({.channels = 4});
    EXPECT_EQ(board.GetChannelFft(0), nullptr);
    ASSERT_TRUE(board.Start());
    for (int c = 0; c < 4; ++c) {
        EXPECT_NE(board.GetChannelFft(c), nullptr) << c;
        EXPECT_NE(board.GetChannelFirFilter(c), nullptr) << c;
    }
    // Indexes just outside 0 to 3 give null instead of reaching past the per-channel objects.
    EXPECT_EQ(board.GetChannelFft(-1), nullptr);
    EXPECT_EQ(board.GetChannelFft(4), nullptr);
    EXPECT_EQ(board.GetChannelFirFilter(4), nullptr);
    board.Stop();
    EXPECT_EQ(board.GetChannelFft(0), nullptr);
}

TEST_F(BoardTest, DestructorWaitsForTheRunningTransfer)
{
    std::atomic<bool> finished{false};
    auto board = std::make_unique<TestBoard>();
    ASSERT_TRUE(board->Start());
    board->onTransfer = [&](CCaptureBuffer* buffer) {
        // Long enough for the destructor below to begin while the transfer is still running.
        platform::Sleep(50);
        // Still ours to touch: the board is not freed before this returns.
        buffer->SequenceNumber = 77;
        finished = true;
    };
    ASSERT_TRUE(board->PostTransfer(board->GetNextCaptureBuffer()));
    // Without this wait the board could be destroyed before the worker picked up the posting, and
    // finished would stay false for the wrong reason.
    ASSERT_EQ(board->entered.Wait(5000), platform::kWaitObject0);
    board.reset();
    EXPECT_TRUE(finished.load());
}

TEST_F(BoardTest, SlowThreadIsReportedAndNotAbandoned)
{
    auto board = std::make_unique<TestBoard>();
    board->SetStopTimeout(20);
    ASSERT_TRUE(board->Start());
    board->blockTransfers = true;
    ASSERT_TRUE(board->PostTransfer(board->GetNextCaptureBuffer()));
    ASSERT_EQ(board->entered.Wait(5000), platform::kWaitObject0);

    // The worker is held, so Stop runs into its 20 ms limit and returns with the thread still
    // alive.
    board->Stop();
    EXPECT_TRUE(log->Has("[156] Thread did not exit in 20 ms retCode = 512 (ApiSuccess)"));
    EXPECT_TRUE(board->IsCaptureThreadRunning());
    EXPECT_NE(board->GetCaptureBuffer(0), nullptr); // the ring stays while the thread may use it

    // The transfer sends to the UI thread before it ends; the destructor's wait serves it.
    std::atomic<bool> served{false};
    // SendMessage from the worker blocks until this thread handles the message. A destructor that
    // merely waited for the thread would deadlock with it, so it has to serve messages while
    // waiting.
    platform::HWND window = platform::CreateWindowHandle([&](uint32_t, uintptr_t, intptr_t) -> intptr_t {
        served = true;
        return 1;
    });
    // The worker is still held, and it calls this after its release, so the callback can be set
    // now.
    board->onTransfer = [&](CCaptureBuffer*) { platform::SendMessage(window, platform::WM_USER + 1, 0, 0); };
    TestBoard* raw = board.get(); // reset() forgets the pointer before the destructor runs
    std::thread releaser([raw] {
        // 60 ms is well over the 20 ms limit, so the destructor reports the slow thread at least
        // once before the transfer can end.
        platform::Sleep(60);
        raw->release.Set();
    });
    // Drops the line Stop logged, so that the same text found below must come from the destructor.
    log->Clear();
    board.reset();
    releaser.join();
    // Destroyed last, because the worker sends to this window until the board is gone.
    platform::DestroyWindowHandle(window);
    EXPECT_TRUE(served.load());
    EXPECT_TRUE(log->Has("[156] Thread did not exit in 20 ms retCode = 512 (ApiSuccess)"));
}

TEST_F(BoardTest, LastErrorIsKeptAndCleared)
{
    TestBoard board;
    LogBoardError(&board, 572, "[042] Open %d:%d failed", 1, 2);
    EXPECT_EQ(board.GetLastErrorText(), "[042] Open 1:2 failed retCode = 572 (ApiInvalidHandle)");
    EXPECT_EQ(board.GetLastReturnCode(), 572u);
    EXPECT_TRUE(log->Has("[042] Open 1:2 failed retCode = 572 (ApiInvalidHandle)"));
    board.ClearLastError();
    // The cleared code is 512, ApiSuccess, and not 0; only the system error goes back to 0.
    EXPECT_EQ(board.GetLastReturnCode(), 512u);
    EXPECT_EQ(board.GetLastSystemError(), 0u);
    EXPECT_EQ(board.GetLastErrorText(), "");
}

TEST_F(BoardTest, PluginRequestSetsApplyPendingOnce)
{
    TestBoard board;
    board.GetSettings().m_applyPending = 0;
    EXPECT_FALSE(board.TakeSettingsRequestFlag());
    // Bit 0 is the request and is taken by the call; bit 1 stands for other flags, which must
    // survive: 0x3 becomes 0x2.
    board.GetSettings().Flags = 0x3;
    EXPECT_TRUE(board.TakeSettingsRequestFlag());
    EXPECT_EQ(board.GetSettings().Flags, 0x2u);
    EXPECT_EQ(board.GetSettings().m_applyPending.load(), 1);
    EXPECT_FALSE(board.TakeSettingsRequestFlag());
}

TEST_F(BoardTest, DefaultVersionsAndQueries)
{
    TestBoard board({.boardType = 29});
    EXPECT_EQ(board.GetFpgaVersion(), (kvu::version_pair_t{28, 7}));
    EXPECT_EQ(board.GetCpldVersion(), (kvu::version_pair_t{30, 3}));
    EXPECT_EQ(board.GetApiVersion().text, "6.0.0");
    EXPECT_FALSE(board.HasExtClockOption());
    TestBoard unlisted({.boardType = 4});
    // A type without default versions gives 0.0 instead of failing.
    EXPECT_EQ(unlisted.GetFpgaVersion(), (kvu::version_pair_t{0, 0}));
    EXPECT_EQ(unlisted.GetCalPolarity(), 1);
    TestBoard kv109({.boardType = 9});
    EXPECT_EQ(kv109.GetCalPolarity(), -1);
    EXPECT_EQ(kv109.GetCalPolarity2(), -1);
    TestBoard kv113({.boardType = 13});
    // The two polarities are separate facts: type 13 has 0 for one and 1 for the other, while type
    // 9 has -1 for both.
    EXPECT_EQ(kv113.GetCalPolarity(), 0);
    EXPECT_EQ(kv113.GetCalPolarity2(), 1);
}

TEST_F(BoardTest, OnBoardMemoryNeedsMoreThan8192Samples)
{
    TestBoard board;
    board.samplesPerChannel = 8192;
    EXPECT_FALSE(board.HasOnBoardMemory());
    // 4096 / 2 = 2048, not divided by the channel count as the ring's buffers are.
    EXPECT_EQ(board.GetMaxSamplesPerChannel(), 4096u / 2); // MaxBytesPerTransfer / bytes per sample
    board.samplesPerChannel = 8193;
    EXPECT_TRUE(board.HasOnBoardMemory());
    EXPECT_EQ(board.GetMaxSamplesPerChannel(), 8193u);
    EXPECT_EQ(board.GetCaptureSamplesPerChannel(3), 0u); // a 2-channel board
    // The argument is the number of channels sharing the memory; integer division drops the odd
    // sample, so 8193 / 2 gives 4096.
    EXPECT_EQ(board.GetCaptureSamplesPerChannel(2), 8193u / 2);
}

TEST_F(BoardTest, ChannelInfoFromTheDriver)
{
    StandInDriver driver;
    TestBoard board;
    board.driverChannelInfo = true;

    SetChannelInfo(driver, 8192, 16, 512);
    EXPECT_EQ(board.GetChannelInfo(), 8192u);
    EXPECT_FALSE(board.HasOnBoardMemory());

    SetChannelInfo(driver, 1u << 20, 17, 512);
    // The driver call succeeded, but a sample width of 17 bits makes the whole answer unusable, so
    // the sample count is dropped too and the size falls back to the transfer limit.
    EXPECT_EQ(board.GetChannelInfo(), 0u);
    EXPECT_TRUE(log->Has("[254] Invalid bits per sample -- 17"));
    EXPECT_EQ(board.GetMaxSamplesPerChannel(), 4096u / 2);

    SetChannelInfo(driver, 1u << 20, 16, 513);
    EXPECT_EQ(board.GetChannelInfo(), 0u);
    // The handle printed between the two parts changes from run to run.
    EXPECT_TRUE(HasLineLike(*log, "[012] KorvelGetChannelInfo (0x", ") failed -- 513 (ApiFailed)"));

    // A board the driver does not know has no memory to report, and says nothing.
    log->Clear();
    TestBoard other({.boardType = 13});
    other.driverChannelInfo = true;
    other.samplesPerChannel = 0;
    driver.Fail("KorvelGetBoardBySystemID", 513); // no handle
    EXPECT_EQ(other.GetChannelInfo(), 0u);
    EXPECT_TRUE(log->Lines().empty());
}

TEST_F(BoardTest, PolaritiesWithBoardDatabases)
{
    StandInDriver driver;
    driver.script.configIds = {1};
    driver.script.configValues = {9};
    // Configuration values without calibration records do not count as board databases, so the
    // polarity of the type stays in force.
    TestBoard onlyConfig({.boardType = 9});
    EXPECT_FALSE(onlyConfig.UsesBoardDatabases());
    EXPECT_EQ(onlyConfig.GetCalPolarity(), -1);

    driver.script.calibrationRecords.resize(1);
    // A new board is built after the script gains a record; with both databases present, type 9
    // turns from -1 to 1.
    TestBoard both({.boardType = 9});
    EXPECT_TRUE(both.UsesBoardDatabases());
    EXPECT_EQ(both.GetCalPolarity(), 1);
    EXPECT_EQ(both.GetCalPolarity2(), 1);
}

} // namespace
