// The 2 GS/s acquisition test: the extremes of every record of a test board's capture, and the
// test on a simulated KV125 offering 2 GS/s (DebugFlags 0x40) with and without noise and with a
// level offset past the limit.
#include "calibration/engine/CalRunContext.h"

#include "acquisition/StateMachine.h"
#include "board/CaptureBuffer.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Config.h"
#include "sim/SimErrorTerms.h"
#include "tests/calibration/engine/CalTaskFixture.h"
#include "tests/support/TestBoard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace korvel::test {
namespace {

// Ten records of 32 samples at the code of the level (1 mV per code around mid-scale), from a
// test board's transfer; spike (mV) lands in sample 5 of record spikeRecord.
class TenRecords
{
public:
    TenRecords(int level_mV, int spikeRecord, int spike_mV)
    {
        constexpr std::uint32_t S = 32;
        EXPECT_TRUE(buffer.Allocate(1, std::uint64_t{S} * 2 * 10, 10, 16, 0));
        buffer.BitsPerSample = 16;
        buffer.BytesPerSample = 2;
        buffer.SamplesPerRecord = S;
        buffer.RecordsPerCapture = 10;
        buffer.MidScaleCode = 32768;
        buffer.FullScaleCode = 65536.0;
        buffer.Channels[0].PeakToPeakInputRangeVolts = 65.536; // 1 mV per code
        buffer.Channels[0].ProbeAttenuation = 1.0;
        const std::vector<std::uint16_t> codes(S, static_cast<std::uint16_t>(32768 + level_mV));
        board.pattern.resize(S * 2);
        std::memcpy(board.pattern.data(), codes.data(), board.pattern.size());
        board.onTransfer = [=](CCaptureBuffer* b) {
            if (spikeRecord < 0)
                return;
            const auto code = static_cast<std::uint16_t>(32768 + spike_mV);
            std::memcpy(b->GetSamplePointer(spikeRecord, 0, 5), &code, 2);
        };
        EXPECT_TRUE(board.TransferData(&buffer));
    }

    TestBoard board;
    CCaptureBuffer buffer;
    std::vector<CCaptureBuffer*> list{&buffer};
};

TEST(AllRecordExtremesTest, AStraySampleInAnyRecordIsFound)
{
    // Three levels of a +/-1 V range (limit 20 mV); the middle one has 25 mV in its eighth record.
    const struct
    {
        int level;
        int spikeRecord;
        double largest;
    } cases[] = {{-3, -1, 0.003}, {0, 7, 0.025}, {3, -1, 0.003}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        TenRecords capture(c.level, c.spikeRecord, 25);
        const CaptureExtremes e = AllRecordExtremes(&capture.list, 1, 0, 0, 32);
        EXPECT_NEAR(std::max(std::fabs(e.minimum), std::fabs(e.maximum)), c.largest, 1e-12);
        EXPECT_EQ(std::max(std::fabs(e.minimum), std::fabs(e.maximum)) > 0.02, c.spikeRecord >= 0);
        // Record 0 alone misses it.
        double minimum = 0, maximum = 0;
        WaveformStats(&capture.list, 1, 0, &minimum, &maximum, nullptr, nullptr, nullptr, 0, 32);
        EXPECT_NEAR(maximum, c.level * 1e-3, 1e-12);
    }
    TenRecords capture(0, -1, 0);
    capture.buffer.Channels[0].Disabled = 1;
    EXPECT_THROW(AllRecordExtremes(&capture.list, 1, 0, 0, 32), Tchar_exception);
    EXPECT_THROW(AllRecordExtremes(nullptr, 1, 0, 0, 32), Tchar_exception);
}

constexpr std::int32_t kRange1V = 10; // +/-1 V: the limit is 20 mV

class TwoGspsTaskTest : public CalTaskFixture
{
protected:
    // One simulated KV125 whose 2 GS/s the debug flag opens, with memory for ten long records.
    TwoGspsTaskTest()
        : CalTaskFixture(1, 25, [](CConfig& c) {
              c.DebugFlags |= 0x40;
              c.SimBoardMaxKSamples = 49152;
          })
    {
        context->currentKind = CAL_TASK_2GSPS_ACQUISITION;
        context->taskNumber = 1;
    }
    ~TwoGspsTaskTest() override { SetSimErrorTerms(CSimErrorTerms{}); }

    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "50 M samples per acquisition: too slow under ThreadSanitizer";
#endif
    }

    std::vector<CCalDataPoint> RunLevels(const std::vector<std::int32_t>& levels)
    {
        std::vector<CCalDataPoint> points;
        RunOnWorker([&](CCalRunContext& c) { c.Verify2GspsAt(0, kRange1V, 2, 2, levels, points); });
        return points;
    }
};

TEST_F(TwoGspsTaskTest, WithNoiseEachReadingLiesWithinTheNoiseBoundAboveItsLevel)
{
    const std::vector<CCalDataPoint> points = RunLevels({-3000, 0, 3000});
    ASSERT_EQ(points.size(), 3u);
    const double levels[] = {-0.003, 0.0, 0.003};
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(points[i].expected, levels[i]);
        EXPECT_GE(points[i].measured, std::fabs(levels[i]));
        EXPECT_LE(points[i].measured, std::fabs(levels[i]) + 0.01 + 1e-3); // noise, one code
        EXPECT_EQ(points[i].upperLimit, 0.02);
        EXPECT_EQ(points[i].lowerLimit, 0.0);
        EXPECT_DOUBLE_EQ(points[i].error, points[i].measured / 0.02 * 100.0);
        EXPECT_EQ(points[i].status, CCalDataPoint::kPass);
    }
    EXPECT_EQ(context->pointsTotal, 1);
    EXPECT_EQ(context->pointsFailed, 0);
    EXPECT_EQ(sent.back(), "3:$PPASS\n");
    EXPECT_THAT(sent, testing::Contains("3:Verifying 2 GS/s sampling for channel 1..."));

    // The capture: ten records of 5000064 samples at the board's fastest rate for the 2 GS/s
    // asked (the KV125's rate table stops at 1.8 GS/s).
    const std::vector<CCaptureBuffer*>* buffers = Engine().GetCaptureBuffers();
    ASSERT_TRUE(buffers && !buffers->empty() && (*buffers)[0]);
    EXPECT_EQ((*buffers)[0]->SamplesPerRecord, 5000064u);
    EXPECT_EQ((*buffers)[0]->RecordsPerCapture, 10u);
    EXPECT_GE((*buffers)[0]->SamplesPerSecond, 1.8e9);
}

TEST_F(TwoGspsTaskTest, ALevelOffsetPastTheLimitFailsEveryLevelAndTheChannelOnce)
{
    SetSimErrorTerms(CSimErrorTerms{.levelOffsetVolts = 0.025, .noise = false});
    const std::vector<CCalDataPoint> points = RunLevels({-3000, 0, 3000});
    ASSERT_EQ(points.size(), 3u);
    const double levels[] = {-0.003, 0.0, 0.003};
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(points[i].measured, std::fabs(levels[i] + 0.025), 1e-3);
        EXPECT_EQ(points[i].status, CCalDataPoint::kFail);
    }
    EXPECT_EQ(context->pointsTotal, 1);
    EXPECT_EQ(context->pointsFailed, 1);
    EXPECT_EQ(sent.back(), "3:$FFAIL\n");
}

TEST_F(TwoGspsTaskTest, TheTaskMeasuresThirteenLevelsOfTheChosenCombination)
{
    SetSimErrorTerms(CSimErrorTerms{.noise = false});
    state.options.selectedRange = kRange1V;
    FillCalRunContext(*context, state);
    RunOnWorker([](CCalRunContext& c) { c.Verify2GspsTask(); });
    const CCalDataSeriesArray* array = context->results.Slot(CAL_TASK_2GSPS_ACQUISITION);
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->size(), 1u);
    const CCalDataSeries& series = (*array)[0];
    EXPECT_EQ(series.m_channel, 0);
    EXPECT_EQ(series.m_coupling, 2);
    EXPECT_EQ(series.m_impedance, 2);
    EXPECT_EQ(series.m_inputRange, kRange1V);
    ASSERT_EQ(series.m_points.size(), 13u);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(series.m_points[static_cast<std::size_t>(i)].expected, (-3000 + 500 * i) * 1e-6) << i;
    EXPECT_EQ(context->pointsTotal, 1);
    EXPECT_EQ(sent[0], "0:0");
    EXPECT_EQ(sent[1], "2:Task 1 of 1: Verifying 2 GS/s sampling");
}

} // namespace
} // namespace korvel::test
