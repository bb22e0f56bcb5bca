#include "tools/bench/DiskBenchmark.h"

#include "core/NumberFormat.h"
#include "platform/File.h"
#include "platform/Volume.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/tools/bench/DiskBenchmarkFixture.h"

#include <atomic>

using namespace korvel::test;

namespace {

class DiskBenchmark : public DiskBenchmarkFixture
{
protected:
    std::filesystem::path WorkFile() const { return home.Temp() / "work.bin"; }
};

// On the fixed tick, 10 ms a block: every 10 blocks of 4 KB a point of exactly 4096000 B/s.
TEST_F(DiskBenchmark, RatePointsOnTheFixedTickAreExact)
{
    ManualClock clock(5000);
    CountingFile::Log fileLog;
    RecordedProgress progress;
    std::vector<CChartPoint> points{{9, 9}};
    CDiskBenchmark run(WorkFile(), 4096, 25, &progress, nullptr, &points, 100, 0);
    run.makeFile = [&] {
        auto file = std::make_unique<CountingFile>(fileLog);
        file->onWrite = [&](int) { clock.Advance(10); };
        return file;
    };
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.BytesWritten(), 25 * 4096);
    EXPECT_EQ(run.ElapsedTime(), 250);
    ASSERT_EQ(points.size(), 2u);
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_DOUBLE_EQ(points[i].x, 0.1 * double(i + 1));
        EXPECT_DOUBLE_EQ(points[i].y, 409600.0);
    }
    EXPECT_EQ(progress.range, 25);
    EXPECT_EQ(progress.steps, 25);
    ASSERT_EQ(progress.texts.size(), 3u);
    const std::string drive = platform::MountPoint(WorkFile()).string();
    EXPECT_EQ(progress.texts[0], "Writing to disk " + drive + " ... ");
    EXPECT_EQ(progress.texts[1], "Writing to disk " + drive + " ... " + FormatSiValue(409600.0, "") + "B/s");
    EXPECT_EQ(fileLog.syncs, 1);
    EXPECT_TRUE(fileLog.closed);
}

// Abort before the first block, a run shorter than one interval, and a write that fails: each
// ends with the bytes it wrote and without the file.
TEST_F(DiskBenchmark, AbortShortRunAndFailedWrite)
{
    ManualClock clock;
    struct Case
    {
        std::uint32_t abortAfter; // writes before the abort flag is set; 0: before the first
        int failAt;
        bool result;
        std::int64_t bytes;
    } cases[] = {{0, 0, false, 0}, {99, 0, true, 5 * 512}, {99, 3, false, 2 * 512}};
    for (const Case& c : cases) {
        CountingFile::Log fileLog;
        std::atomic<std::uint32_t> abort{c.abortAfter == 0 ? 1u : 0u};
        std::vector<CChartPoint> points;
        CDiskBenchmark run(WorkFile(), 512, 5, nullptr, &abort, &points, 1000, 0);
        run.makeFile = [&] {
            auto file = std::make_unique<CountingFile>(fileLog);
            file->failAt = c.failAt;
            return file;
        };
        log.Clear();
        EXPECT_EQ(run.Run(), c.result) << c.failAt;
        EXPECT_EQ(run.BytesWritten(), c.bytes);
        EXPECT_TRUE(points.empty());
        EXPECT_EQ(log.HasLineStarting("[676] WriteFile failed -- "), c.failAt != 0);
        EXPECT_FALSE(std::filesystem::exists(WorkFile()));
    }
}

// The system's file: unbuffered only for whole sectors, [685] otherwise; buffered as the
// platform switch forces it; the work file never left behind.
TEST_F(DiskBenchmark, WritesTheDiskAndRemovesTheFile)
{
    CConfig::Instance().DisableFileCache = true;
    struct Case
    {
        std::int32_t block;
        platform::DirectIoMode mode;
        bool refused;
    } cases[] = {{1024, platform::DirectIoMode::Auto, true},
                 {65536, platform::DirectIoMode::Auto, false},
                 {65536, platform::DirectIoMode::ForceBuffered, false}};
    const platform::DirectIoMode saved = platform::GetDirectIoMode();
    for (const Case& c : cases) {
        platform::SetDirectIoMode(c.mode);
        log.Clear();
        std::vector<CChartPoint> points;
        CDiskBenchmark run(WorkFile(), c.block, 8, nullptr, nullptr, &points, 1000, 0);
        EXPECT_TRUE(run.Run()) << c.block;
        EXPECT_EQ(run.BytesWritten(), 8 * c.block);
        EXPECT_EQ(log.HasLineStarting("[685] Unable to set no buffering flag -- BytesPerSector = "),
                  c.refused);
        EXPECT_FALSE(std::filesystem::exists(WorkFile()));
    }
    platform::SetDirectIoMode(saved);
}

// A full disk: the write that does not fit fails with [676]; what fitted is counted.
TEST_F(DiskBenchmark, WriteBeyondTheFileSizeLimitFails)
{
    std::vector<CChartPoint> points;
    CDiskBenchmark run(WorkFile(), 4096, 10, nullptr, nullptr, &points, 1000, 0);
    bool result = true;
    {
        FileSizeLimit limit(3 * 4096);
        result = run.Run();
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(run.BytesWritten(), 3 * 4096);
    EXPECT_TRUE(log.HasLineStarting("[676] WriteFile failed -- "));
    EXPECT_FALSE(std::filesystem::exists(WorkFile()));
}

// An existing file, or a link planted where the work file goes, is neither written through nor
// replaced.
TEST_F(DiskBenchmark, ExistingFileOrLinkIsNotWrittenThrough)
{
    const std::filesystem::path target = home.Root() / "precious";
    WriteFileBytes(target, "keep");
    std::filesystem::create_symlink(target, WorkFile());
    std::vector<CChartPoint> points;
    CDiskBenchmark run(WorkFile(), 4096, 2, nullptr, nullptr, &points, 1000, 0);
    EXPECT_FALSE(run.Run());
    EXPECT_TRUE(log.HasLineStarting("[678] CreateFile " + WorkFile().string() + " failed -- "));
    EXPECT_EQ(ReadFileBytes(target), "keep");
    EXPECT_EQ(run.BytesWritten(), 0);
}

} // namespace
