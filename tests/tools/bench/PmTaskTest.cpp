#include "tools/bench/PmTask.h"

#include "tests/tools/bench/DiskBenchmarkFixture.h"
#include "tests/tools/bench/TestCaptureFile.h"

#include <cmath>

using namespace korvel::test;

namespace {

class PmTask : public DiskBenchmarkFixture
{
protected:
    std::filesystem::path File() const { return home.Root() / "pulse.kvb"; }
    int Measure(int channel, double level)
    {
        bins.clear();
        results = PM_RESULTS{};
        task = std::make_unique<CPmTask>(File(), nullptr, nullptr, channel, level, &bins, &results);
        return task->Measure();
    }
    // A square wave: high for the first half of each period (a fractional period rounds).
    static TestCapture Square(double period, std::uint32_t samplesPerRecord, std::uint32_t buffers)
    {
        TestCapture t;
        t.perBoard = 1;
        t.samplesPerRecord = samplesPerRecord;
        t.acquisitions = buffers;
        t.code = [period](std::uint32_t, std::int64_t p) {
            const double phase = std::fmod(static_cast<double>(p), period);
            return phase < period / 2 ? 0xE000u : 0x2000u;
        };
        return t;
    }
    std::vector<CPmBin> bins;
    PM_RESULTS results;
    std::unique_ptr<CPmTask> task;
};

// Periods between rising crossings with a fall between them, the first rise only starting the
// count; crossings that span records and buffers are counted once.
TEST_F(PmTask, SquareWavesGiveTheirPeriods)
{
    struct Case
    {
        double period;
        std::uint32_t record, buffers;
        std::vector<std::uint32_t> widths;
        std::int64_t periods;
        int tolerance;
    } cases[] = {
        // 8 x 1000 samples: rises at 100, 200, ... 7900; the first only starts the count.
        {100, 1000, 8, {100}, 78, 0},
        // Records of 150 samples: periods cross records and buffers.
        {100, 150, 20, {100}, 28, 0},
        // Half-sample periods alternate between 100 and 101.
        {100.5, 1005, 4, {100, 101}, 39, 1},
    };
    for (const Case& c : cases) {
        Square(c.period, c.record, c.buffers).Write(File());
        ASSERT_EQ(Measure(0, 0), 1) << task->ErrorText();
        std::sort(bins.begin(), bins.end(),
                  [](const CPmBin& a, const CPmBin& b) { return a.width < b.width; });
        ASSERT_EQ(bins.size(), c.widths.size()) << c.period;
        std::int64_t total = 0;
        for (std::size_t i = 0; i < bins.size(); ++i) {
            EXPECT_EQ(bins[i].width, c.widths[i]) << c.period;
            total += bins[i].items;
        }
        EXPECT_NEAR(double(total), double(c.periods), c.tolerance) << c.period;
        EXPECT_EQ(task->Periods(), total);
        EXPECT_EQ(results.samplesProcessed, std::int64_t(c.record) * c.buffers);
        EXPECT_EQ(results.samplesPerChannel, std::int64_t(c.record) * c.buffers);
        EXPECT_EQ(results.bitsPerSample, 16u);
    }
}

TEST_F(PmTask, ThresholdLevels)
{
    EXPECT_EQ(CPmTask::Threshold(50, 2), 49152u);
    EXPECT_EQ(CPmTask::Threshold(0, 1), 128u);
    EXPECT_EQ(CPmTask::Threshold(-100, 2), 0u);
    // Level 100 lies above every code: no rise, no bin.
    Square(100, 1000, 2).Write(File());
    ASSERT_EQ(Measure(0, 100), 1);
    EXPECT_TRUE(bins.empty());
    EXPECT_EQ(task->Periods(), 0);
}

// A disabled channel, one beyond the file and pack mode 3 fail, at the header.
TEST_F(PmTask, RefusedChannelsAndPackMode)
{
    TestCapture t = Square(100, 1000, 2);
    t.perBoard = 2;
    t.disabled = {1};
    t.Write(File());
    EXPECT_EQ(Measure(1, 0), 0);
    EXPECT_EQ(task->ErrorText(), "[1593] Channel 2 disabled");
    EXPECT_EQ(Measure(4, 0), 0);
    EXPECT_EQ(task->ErrorText(), "[1593] Channel 5 disabled");
    t.disabled.clear();
    t.flags = capture_file::FlagNoRecordInfo | capture_file::FlagRaw;
    t.bufferFlags = 3u << 28;
    t.Write(File());
    log.Clear();
    EXPECT_EQ(Measure(0, 0), 0);
    EXPECT_EQ(task->ErrorText(), "[1597] Unsupported pack mode -- 3");
    EXPECT_EQ(results.samplesProcessed, 0);
}

// A file cut short while it is read (here before its first buffer): the read's line with the
// bytes stored, also for a packed file, and the run fails.
TEST_F(PmTask, ReadOfACutFileFails)
{
    struct Truncating : RecordedProgress
    {
        void OnWizardProgress(int code, std::int64_t value, const std::string& text) override
        {
            if (code == Text && texts.empty())
                std::filesystem::resize_file(path, size);
            RecordedProgress::OnWizardProgress(code, value, text);
        }
        std::filesystem::path path;
        std::uint64_t size = 0;
    };
    for (const std::uint32_t packing : {0u, 1u}) {
        TestCapture t = Square(100, 1000, 2);
        if (packing) {
            t.flags = capture_file::FlagNoRecordInfo | capture_file::FlagRaw;
            t.bufferFlags = packing << 28;
            t.bits = 8;
        }
        t.Write(File());
        const std::uint64_t data = sizeof(CAPTURE_FILE_HEADER) + sizeof(CAPTURE_CHANNEL_HEADER);
        const std::uint64_t bufferBytes = (std::filesystem::file_size(File()) - data) / 2;
        Truncating progress;
        progress.path = File();
        progress.size = data + bufferBytes / 2;
        CPmTask cut(File(), nullptr, &progress, 0, 0, &bins, &results);
        EXPECT_EQ(cut.Run(), 0) << packing;
        EXPECT_EQ(cut.ErrorText(), "[1596] Read " + std::to_string(bufferBytes) + " bytes at " +
                                       std::to_string(data) + " failed -- 5")
            << packing;
    }
}

} // namespace
