/*
 * Tests the life of a bus benchmark run: completion, cancelling, destruction, repeated passes,
 * failed starts and reports that cannot be written. Each test opens boards with a chosen number of
 * transfers, calls StartBenchmark and Begin, and then moves the run on one look at a time. Rate
 * points depend on looks, not on real time: the update interval is 1000 ms and a look is 100 ms,
 * so the first point comes with the 11th look. Many tests end by comparing the settings with the
 * snapshot taken before the run.
 */
#include "tests/tools/bench/BusBenchmarkFixture.h"

#include "core/NumberFormat.h"
#include "resources/StringIds.h"
#include "tests/support/FileSizeLimit.h"

#include <fstream>
#include <sstream>

using namespace korvel::test;

namespace {

using BusBenchmarkRun = BusBenchmarkFixture;

TEST_F(BusBenchmarkRun, CompletedRunCountsEveryTransferAndWritesBothReports)
{
    OpenBoards(1024, 30);
    ASSERT_TRUE(run->StartBenchmark());
    EXPECT_TRUE(log.Has("Begin bus benchmark"));
    EXPECT_TRUE(log.Has(" Samples per transfer = 1024"));
    EXPECT_TRUE(log.Has(" Transfers per acquisition = 30"));
    EXPECT_TRUE(log.Has(" Enabled channels = 4"));
    ASSERT_TRUE(run->Begin());
    // Overridden while it runs: the engine runs AutoDMA at 1 MS/s off every board's own clock,
    // with DREQ asserted and nothing drawn.
    EXPECT_EQ(Config().TransferMethod, 2);
    EXPECT_EQ(Config().SampleRateHz, 1e6);
    // Tests the one bit only, since the configured flags 0x11 may stay set beside it.
    EXPECT_EQ(Config().DebugFlags & 4u, 4u);
    EXPECT_EQ(Config().Boards[1].InternalClockMHz, 1.0);
    EXPECT_EQ(Engine().UpdateDisplay.load(), 0);
    EXPECT_EQ(view.range, 30);
    EXPECT_EQ(fake->calls.back(), "start 1 30 1 0 0");
    RunToEnd(1);

    EXPECT_EQ(view.ended, 1);
    EXPECT_EQ(run->FailedFlag(), 0u);
    EXPECT_EQ(run->AbortFlag(), 0u);
    // 4 channels x 1024 samples x 2 bytes x 30 transfers = 245760 bytes.
    EXPECT_EQ(run->BytesTransferred(), run->BytesPerAcquisition);
    EXPECT_EQ(run->BytesPerTransfer(), 4 * 1024 * 2);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Engine().UpdateDisplay.load(), 1);
    EXPECT_TRUE(fake->Called("timers"));

    const auto files = Reports();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].extension(), ".htm");
    EXPECT_EQ(files[1].extension(), ".txt");
    EXPECT_EQ(run->ReportPath(), files[0].string());
    // The name is the system's and the serials', made safe for a file name.
    const std::string name = files[0].filename().string();
    // A slash needs no check here, because filename() has already cut the path at the last one.
    EXPECT_EQ(name.find_first_of(":?*<>|\"\\"), std::string::npos) << name;

    const std::string sentence = run->ResultSentence();
    // Only the opening is compared; the rate in the brackets depends on the run.
    EXPECT_EQ(sentence.find("The average transfer rate was ["), 0u) << sentence;
    EXPECT_TRUE(log.HasLineStarting(" Transfer rate = "));
}

TEST_F(BusBenchmarkRun, RatePointsAndTimesEqualTheAnalyticFigures)
{
    // k transfers per 100 ms look: each point spans 11 looks (the interval must be exceeded).
    const int k = 3;
    // 132 transfers at 3 per look take 44 looks, enough for at least three full points before the
    // run ends.
    OpenBoards(2048, 3 * 11 * 4);
    ASSERT_TRUE(run->StartBenchmark());
    const std::uint32_t t0 = tick;
    ASSERT_TRUE(run->Begin());
    std::vector<CChartPoint> points;
    // Copies the series after each look that leaves the run going, so the points do not depend on
    // what the final look does with it.
    while (Allow(k))
        if (run->Series())
            points = run->Series()->m_points;
    ASSERT_EQ(run->FailedFlag(), 0u);
    const double bpt = 4.0 * 2048 * 2;
    ASSERT_GE(points.size(), 3u);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Ten looks make exactly 1000 ms, which does not yet exceed the interval; the 11th makes
        // 1100 ms. Points therefore lie at 1.1, 2.2 and 3.3 seconds.
        EXPECT_DOUBLE_EQ(points[i].x, 1.1 * double(i + 1));
        // 33 transfers of 16384 bytes in 1.1 seconds are 491520 bytes per second.
        EXPECT_DOUBLE_EQ(points[i].y, 11 * k * bpt * 1000.0 / 1100.0) << i;
    }
    EXPECT_EQ(run->TransferTime_ms(), Engine().RunTime_ms.load());
    // t0 was taken before Begin, so the engine's own time can be shorter than this span but not
    // longer.
    EXPECT_LE(run->TransferTime_ms(), tick - t0);
    const std::string text = ReadFile(std::filesystem::path(run->ReportPath()).replace_extension(".txt"));
    EXPECT_NE(text.find(platform::Format("%-*.3lf \t%.4lg\r\n", 18, 1.1, 11 * k * bpt * 1000.0 / 1100.0)),
              std::string::npos)
        << text;
}

TEST_F(BusBenchmarkRun, CancelStopsTheEngineAndReportsTheAbort)
{
    OpenBoards(1024, 1000);
    run->StartBenchmark();
    ASSERT_TRUE(run->Begin());
    // Twelve looks are one more than the first rate point needs, and far too few to finish 1000
    // transfers.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(Allow(1));
    run->Abort();
    // The look after Abort ends the run, even though no further transfer is allowed.
    EXPECT_FALSE(Allow(0));
    EXPECT_FALSE(Engine().Running.load());
    // The stop notice may arrive after the engine has stopped, so it is waited for and not read at
    // once.
    ASSERT_TRUE(WaitUntil([&] { return !stopped.empty(); }));
    EXPECT_EQ(Engine().PendingCommand.load(), 1051u);
    EXPECT_EQ(run->ResultSentence(), "The benchmark was aborted.");
    EXPECT_TRUE(log.Has(" Benchmark aborted"));
    EXPECT_EQ(Snapshot(), before);
    // One point was recorded before the Cancel: the reports are written.
    EXPECT_EQ(Reports().size(), 2u);
}

TEST_F(BusBenchmarkRun, RunDestroyedWhileGoingStopsTheEngineFirst)
{
    OpenBoards(1024, 1000);
    run->StartBenchmark();
    ASSERT_TRUE(run->Begin());
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(Allow(1));
    run.reset();
    // Checked without waiting: the engine must already be stopped when the destructor returns.
    EXPECT_FALSE(Engine().Running.load());
    ASSERT_TRUE(WaitUntil([&] { return !stopped.empty(); }));
    EXPECT_EQ(Engine().PendingCommand.load(), 1051u);
    EXPECT_EQ(Snapshot(), before);
    // Gone with its window: no reports, the view is not told.
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(view.ended, 0);
}

TEST_F(BusBenchmarkRun, RepeatUntilAbortedReportsTheLastPass)
{
    // At one transfer per look, each pass of 12 is just long enough for a single point, at its
    // 11th look.
    OpenBoards(1024, 12);
    Config().RepeatUntilAborted = true;
    run->StartBenchmark();
    ASSERT_TRUE(run->Begin());
    int starts = 0;
    for (int i = 0; i < 200 && starts < 3; ++i) {
        ASSERT_TRUE(Allow(1)) << i;
        // Counts the start made by Begin as well, so 3 means that the third pass has just begun.
        starts = static_cast<int>(std::count_if(fake->calls.begin(), fake->calls.end(),
                                                [](const std::string& c) { return c.rfind("start", 0) == 0; }));
    }
    ASSERT_EQ(starts, 3);
    // The third pass: the series is its own, from its own start.
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(Allow(1));
    run->Abort();
    Allow(0);
    ASSERT_FALSE(run->Running());
    EXPECT_EQ(run->ResultSentence(), "The benchmark was aborted.");
    const std::string text = ReadFile(Reports()[1]);
    EXPECT_NE(text.find("1.100"), std::string::npos) << text;
    // The third pass is 11 looks old and has only its point at 1.1 s. One at 2.2 s would mean that
    // time or points were carried over from an earlier pass.
    EXPECT_EQ(text.find("2.200"), std::string::npos) << text;
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(BusBenchmarkRun, RunShorterThanOneIntervalWritesNoReport)
{
    OpenBoards(1024, 5);
    run->StartBenchmark();
    ASSERT_TRUE(run->Begin());
    // All five transfers fall within one look of 100 ms, well under the 1000 ms interval, so no
    // rate point is recorded.
    Allow(5);
    while (Allow(0)) {
    }
    EXPECT_EQ(run->FailedFlag(), 0u);
    EXPECT_TRUE(Reports().empty());
    EXPECT_TRUE(run->ReportPath().empty());
    // The average rate does not need any points, so the sentence is still given although there is
    // no report.
    EXPECT_EQ(run->ResultSentence().find("The average transfer rate was ["), 0u);
    EXPECT_EQ(Snapshot(), before);
}

// A run that ends before it starts: the settings back, no report, "The benchmark failed.".
void ExpectFailedRun(BusBenchmarkFixture& f, CBusBenchmarkRun& run, RecordingBenchmarkView& view)
{
    run.StartBenchmark();
    EXPECT_FALSE(run.Begin());
    EXPECT_FALSE(run.Running());
    // The view is told of the end exactly once, even though the run never got going.
    EXPECT_EQ(view.ended, 1);
    EXPECT_EQ(run.ResultSentence(), "The benchmark failed.");
    (void)f;
}

TEST_F(BusBenchmarkRun, FailedStartEndsTheRunWithTheSettingsBack)
{
    OpenBoards(1024, 5);
    fake->failStart = true;
    ExpectFailedRun(*this, *run, view);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Engine().UpdateDisplay.load(), 1);
}

TEST_F(BusBenchmarkRun, RefusedStreamBuffersSayOutOfMemory)
{
    OpenBoards(1024, 5);
    // Set after the snapshot, but the final comparison still holds because Values does not include
    // the buffer count.
    Config().StreamBufferCount = -1;
    // Must be in place before the run starts, so that the message box gets its OK.
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDOK, "Out of memory!");
    ExpectFailedRun(*this, *run, view);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Engine().UpdateDisplay.load(), 1);
}

TEST_F(BusBenchmarkRun, ZeroUpdateIntervalCountsAsOneSecond)
{
    // Set before OpenBoards, which creates the run.
    Config().UpdateInterval_ms = 0;
    OpenBoards();
    EXPECT_EQ(run->UpdateInterval(), 1000u);
}

TEST_F(BusBenchmarkRun, ReportWriteFailuresAreLoggedAndLeaveNoReportPath)
{
    OpenBoards(1024, 30);
    run->StartBenchmark();
    ASSERT_TRUE(run->Begin());
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(Allow(1));
    // Makes sure there is a point to report. Without one the run would write no report at all, and
    // the failures below would never be logged.
    ASSERT_EQ(run->Series()->m_points.size(), 1u);
    const auto path = home.Root() / "limited";
    {
        // The inner block ends the limit before the run continues.
        FileSizeLimit limit(16);
        EXPECT_FALSE(run->WriteHtmlReport(path.string() + ".htm"));
        EXPECT_FALSE(run->WriteTextReport(path.string() + ".txt"));
    }
    // A benchmark folder that cannot take files: both fail, logged, and no report is offered.
    const auto blocked = home.Root() / "blocked";
    // A regular file stands where a parent folder would have to be, so the benchmark folder below
    // it cannot be created.
    std::ofstream(blocked) << "x";
    CGlobal::Instance().m_benchmarkFolder = blocked / "Benchmark";
    // Completes the remaining 18 transfers; the reports are tried when the run ends, with the
    // folder as it is then.
    RunToEnd(1);
    EXPECT_TRUE(run->ReportPath().empty());
    EXPECT_TRUE(log.HasLineStarting("[1150] Write HTML report failed - "));
    EXPECT_TRUE(log.HasLineStarting("[1151] Write text report failed - "));
}

} // namespace

namespace {

using BusBenchmarkRunWaiting = BusBenchmarkFixture;

// Until the capture has a start tick the run only waits, and Cancel still ends it.
TEST_F(BusBenchmarkRunWaiting, CancelLandsWhileTheCaptureHasNotStarted)
{
    tick = 0; // the engine's capture start tick stays 0
    OpenBoards(1024, 1000);
    run->StartBenchmark();
    ASSERT_TRUE(run->Begin());
    // Calls Step directly, because Allow would move the tick on from 0.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(run->Step());
    EXPECT_EQ(run->Series()->m_points.size(), 0u);
    EXPECT_TRUE(view.positions.size() == 1u); // only the pass's start
    run->Abort();
    EXPECT_FALSE(run->Step());
    EXPECT_EQ(run->ResultSentence(), "The benchmark was aborted.");
    EXPECT_EQ(Snapshot(), before);
}

} // namespace
