// The reflections task: its reading and verdict on test-board records with an echo of known
// height, and the whole task on the simulated board and calibrator, which saves one screen image
// per range.
#include "calibration/engine/CalRunContext.h"

#include "board/CaptureBuffer.h"
#include "calibration/engine/ReflectionReading.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Config.h"
#include "core/Global.h"
#include "kvx/CalibratorPlugin.h"
#include "sim/SimCalConfig.h"
#include "tests/calibration/engine/CalTaskFixture.h"
#include "tests/support/PngCheck.h"
#include "tests/support/TestBoard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

namespace korvel::test {
namespace {

constexpr std::uint32_t kSamples = 64;
constexpr std::int32_t kPre = 16;
constexpr std::uint16_t kMid = 32768;

// A record of 16-bit codes at exactly one volt per code around mid-scale: lead (-500 V) to
// sample 10, the pulse top (+375 V, so that the amplitude is 875) to its falling edge at edgeAt,
// -500 V after it, and the echo's spike of echo volts at edgeAt + 8, inside the window of 8
// samples that starts 4 + 1 samples after the edge.
std::vector<std::uint8_t> PulseRecord(std::uint32_t edgeAt, int echo, int top = 375, int lead = -500)
{
    std::vector<std::uint16_t> codes(kSamples, kMid - 500);
    std::fill_n(codes.begin(), 10, static_cast<std::uint16_t>(kMid + lead));
    for (std::uint32_t s = 10; s < std::min(edgeAt, kSamples); ++s)
        codes[s] = static_cast<std::uint16_t>(kMid + top);
    if (edgeAt + 8 < kSamples)
        codes[edgeAt + 8] = static_cast<std::uint16_t>(kMid - 500 + echo);
    std::vector<std::uint8_t> bytes(codes.size() * 2);
    std::memcpy(bytes.data(), codes.data(), bytes.size());
    return bytes;
}

// The capture a test board's transfer fills with the record in every one of its records.
class BoardCapture
{
public:
    explicit BoardCapture(const std::vector<std::uint8_t>& record, int records = 1)
    {
        EXPECT_TRUE(buffer.Allocate(1, std::uint64_t{kSamples} * 2 * records, records, 16, 0));
        buffer.BitsPerSample = 16;
        buffer.BytesPerSample = 2;
        buffer.CodeShift = 0;
        buffer.SamplesPerRecord = kSamples;
        buffer.RecordsPerCapture = static_cast<std::uint32_t>(records);
        buffer.PreTriggerSamples = kPre;
        buffer.SamplesPerSecond = 1e9;
        buffer.EnabledChannelMask = 1;
        buffer.EnabledChannelCount = 1;
        buffer.MidScaleCode = kMid;
        buffer.FullScaleCode = 65536.0;
        buffer.Channels[0].PeakToPeakInputRangeVolts = 65536.0;
        buffer.Channels[0].ProbeAttenuation = 1.0;
        board.pattern = record;
        EXPECT_TRUE(board.TransferData(&buffer));
    }
    const std::vector<CCaptureBuffer*>* Buffers() { return &list; }

    TestBoard board;
    CCaptureBuffer buffer;
    std::vector<CCaptureBuffer*> list{&buffer};
};

constexpr ReflectionGeometry kGeometry{true, kPre, static_cast<std::int32_t>(kSamples), 4, 8};

TEST(ReflectionReadingTest, TheEchoAgainstThePulseGivesTheVerdictAndItsMarks)
{
    constexpr std::uint32_t P = CCalDataPoint::kPass;
    constexpr std::uint32_t W = CCalDataPoint::kPassWarning;
    constexpr std::uint32_t F = CCalDataPoint::kFail;
    constexpr std::uint32_t kOver = CCalDataPoint::kMarkReadingOutOfRange;
    constexpr std::uint32_t kLimited = CCalDataPoint::kMarkSettingChanged;
    // A spike of x in a window of 8 reads x - x / 8: 8, 9 and 12 V are 0.8, 0.9 and 1.2 % of 875 V.
    const struct
    {
        int spike;
        bool overRange;
        bool limited;
        std::uint32_t status;
        double error;
    } cases[] = {
        {8, false, false, P, 0.8},           {9, false, false, W, 0.9},
        {12, false, false, F, 1.2},          {4, true, false, W | kOver, 0.4},
        {4, false, true, P | kLimited, 0.4}, {12, true, true, F | kLimited, 1.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spike * 10 + c.overRange + 2 * c.limited);
        BoardCapture capture(PulseRecord(30, c.spike));
        if (c.overRange)
            capture.buffer.Flags |= 4096u;
        const ReflectionReading reading = ReadReflection(capture.Buffers(), 1, 0, kGeometry);
        EXPECT_EQ(reading.amplitude, 875.0);
        EXPECT_EQ(reading.windowStart, 35u); // 4 ignored after the edge at 30, + 1
        EXPECT_EQ(reading.windowLength, 8u);
        EXPECT_EQ(reading.sampleRate, 1e9);
        CCalRunContext context;
        CCalDataPoint point;
        const bool failed = JudgeReflection(context, point, reading, 1.0, c.limited);
        EXPECT_EQ(point.status, c.status);
        EXPECT_EQ(point.error, c.error);
        EXPECT_EQ(point.expected, 875.0);
        EXPECT_EQ(point.measured, c.spike * 7.0 / 8.0);
        EXPECT_EQ(point.lowerLimit, -8.75);
        EXPECT_EQ(point.upperLimit, 8.75);
        EXPECT_EQ(failed, c.status == F || c.status == (F | kLimited));
        EXPECT_EQ(context.pointsFailed, failed ? 1 : 0);
        // A failed point takes no over-range warning; a limited pulse counts whatever its verdict.
        EXPECT_EQ(context.footnoteCounters[kFootnoteReadingOutOfRange], (c.status & kOver) ? 1 : 0);
        EXPECT_EQ(context.footnoteCounters[kFootnoteSettingChanged], c.limited ? 1 : 0);
    }
}

TEST(ReflectionReadingTest, APulseOutsideTheCalibratorsLimitsIsMadeAtTheLimitAndMarked)
{
    PulseLimits limits;
    limits.minFrequency = 1.0;
    limits.maxFrequency = 1e7;
    limits.minAmplitude = 0.01;
    limits.maxAmplitude = 0.5;
    limits.minWidth = 1e-12;
    limits.maxWidth = 1.0;
    // Three samples at 1 GS/s: a 3 ns pulse repeating at 3.333 MHz.
    PulsePlan plan = PlanPulse(0.2, 135.0, 3.0, 1e9, limits);
    EXPECT_DOUBLE_EQ(plan.width, 3e-9);
    EXPECT_DOUBLE_EQ(plan.frequency, 1e9 / 300.0);
    EXPECT_DOUBLE_EQ(plan.amplitude, 0.27);
    EXPECT_FALSE(plan.limited);
    // A calibrator whose narrowest pulse is 5 ns makes 5 ns at 2 MHz.
    limits.minWidth = 5e-9;
    plan = PlanPulse(0.2, 135.0, 3.0, 1e9, limits);
    EXPECT_DOUBLE_EQ(plan.width, 5e-9);
    EXPECT_DOUBLE_EQ(plan.frequency, 2e6);
    EXPECT_TRUE(plan.limited);
    // 135 % of 8 V is more than its 0.5 V; a repetition above its 1 MHz is made at 1 MHz without a mark.
    limits.minWidth = 1e-12;
    limits.maxFrequency = 1e6;
    plan = PlanPulse(8.0, 135.0, 3.0, 1e9, limits);
    EXPECT_EQ(plan.amplitude, 0.5);
    EXPECT_EQ(plan.frequency, 1e6);
    EXPECT_TRUE(plan.limited);
    plan = PlanPulse(0.2, 135.0, 3.0, 1e9, limits);
    EXPECT_EQ(plan.frequency, 1e6);
    EXPECT_FALSE(plan.limited);
}

TEST(ReflectionReadingTest, ARisingPulseIsReadAtItsRisingEdge)
{
    // The same record upside down: the edge rises through 0 V at 30.
    std::vector<std::uint8_t> record = PulseRecord(30, 12);
    for (std::size_t i = 0; i < record.size(); i += 2) {
        std::uint16_t code = 0;
        std::memcpy(&code, &record[i], 2);
        code = static_cast<std::uint16_t>(2 * kMid - code);
        std::memcpy(&record[i], &code, 2);
    }
    BoardCapture capture(record);
    ReflectionGeometry rising = kGeometry;
    rising.negatePulse = false;
    const ReflectionReading reading = ReadReflection(capture.Buffers(), 1, 0, rising);
    EXPECT_EQ(reading.amplitude, 875.0);
    EXPECT_EQ(reading.windowStart, 35u);
    // The spike now points down: the maximum is the baseline, the mean 12 / 8 below it.
    EXPECT_EQ(reading.reflection, 1.5);
}

TEST(ReflectionReadingTest, EdgesAndCapturesThatCannotBeReadEndTheMeasurementWithTheirText)
{
    const auto failure = [](const std::vector<CCaptureBuffer*>* buffers, const ReflectionGeometry& g,
                            int channel = 0) {
        try {
            ReadReflection(buffers, 1, channel, g);
        } catch (const Tchar_exception& e) {
            return e.Message();
        }
        return std::string("(read)");
    };
    {
        // An edge at 60: the window would start at 65, past the 64 samples.
        BoardCapture capture(PulseRecord(60, 8));
        EXPECT_EQ(failure(capture.Buffers(), kGeometry), "Unexpected edge position.");
        // The task asked for 32 samples: an edge at 40 lies after 32 - 16 pre-trigger samples.
        BoardCapture early(PulseRecord(40, 8));
        ReflectionGeometry shorter = kGeometry;
        shorter.samplesPerRecord = 32;
        EXPECT_EQ(failure(early.Buffers(), shorter), "Unexpected edge position.");
    }
    {
        // No crossing of 0 V at all (no pulse): the edge is nowhere.
        BoardCapture flat(PulseRecord(kSamples, 0, -100));
        EXPECT_EQ(failure(flat.Buffers(), kGeometry), "Unexpected edge position.");
    }
    {
        BoardCapture capture(PulseRecord(30, 8));
        EXPECT_EQ(failure(nullptr, kGeometry), "Invalid capture buffer array");
        const std::vector<CCaptureBuffer*> none{nullptr};
        EXPECT_EQ(failure(&none, kGeometry), "Capture buffer is NULL.");
        EXPECT_EQ(failure(capture.Buffers(), kGeometry, 1), "Capture buffer is NULL."); // a second board
        capture.buffer.Channels[0].Disabled = 1;
        EXPECT_EQ(failure(capture.Buffers(), kGeometry), "Channel is disabled.");
    }
}

TEST(ReflectionReadingTest, APulseWithoutAmplitudeFails)
{
    // One level of +1 V before the falling edge and a flat window: 0 / 0 would compare as a pass.
    BoardCapture capture(PulseRecord(30, 0, 1, 1));
    const ReflectionReading reading = ReadReflection(capture.Buffers(), 1, 0, kGeometry);
    EXPECT_EQ(reading.amplitude, 0.0);
    EXPECT_EQ(reading.reflection, 0.0);
    CCalRunContext context;
    CCalDataPoint point;
    EXPECT_TRUE(JudgeReflection(context, point, reading, 1.0, false));
    EXPECT_EQ(point.status, CCalDataPoint::kFail);
    EXPECT_EQ(context.pointsFailed, 1);
}

class ReflectionsTaskTest : public CalTaskFixture
{
protected:
    ReflectionsTaskTest() : savedSim(CSimCalConfig::Instance())
    {
        context->currentKind = CAL_TASK_REFLECTIONS;
        context->taskNumber = 1;
        CCalConfig& cal = CCalConfig::Instance();
        cal.PauseAfterAcquire_ms = 0;
        cal.RecordsPerAverage = 4;
        cal.AcquisitionCount = 1;
        std::filesystem::create_directories(global.m_tempFolder);
    }
    ~ReflectionsTaskTest() override { CSimCalConfig::Instance() = savedSim; }

    // The simulated calibrator's CalSimulator.ini levels.
    static void SetCalibratorLevels(double minimum, double maximum)
    {
        CSimCalConfig& sim = CSimCalConfig::Instance();
        sim.MinLevel = minimum;
        sim.MaxLevel = maximum;
        EXPECT_TRUE(sim.Write());
    }
    const CCalDataSeriesArray& Results()
    {
        static const CCalDataSeriesArray none;
        const CCalDataSeriesArray* array = context->results.Slot(CAL_TASK_REFLECTIONS);
        EXPECT_NE(array, nullptr);
        return array ? *array : none;
    }
    std::filesystem::path Image(int n) const
    {
        return global.m_tempFolder / ("figure" + std::to_string(n) + ".png");
    }

    CSimCalConfig savedSim;
};

TEST_F(ReflectionsTaskTest, EachRangeGivesOnePointOneImageAndOneStep)
{
    state.options.allRanges = 1;
    FillCalRunContext(*context, state);
    ASSERT_EQ(FailureOnWorker([](CCalRunContext& c) { c.ReflectionsTask(); }), "")
        << testing::PrintToString(log.Lines());

    const CCalDataSeriesArray& array = Results();
    ASSERT_GE(array.size(), 2u);
    const int ranges = static_cast<int>(array.size());
    EXPECT_EQ(context->pointsTotal, ranges);
    EXPECT_EQ(context->figureCount, ranges);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "1:0"), ranges);
    EXPECT_EQ(sent.front(), "0:" + std::to_string(ranges));
    EXPECT_EQ(sent[1], "2:Task 1 of 1: Measuring reflections...");
    for (int i = 0; i < ranges; ++i) {
        SCOPED_TRACE(i);
        const CCalDataSeries& series = array[static_cast<std::size_t>(i)];
        EXPECT_EQ(series.m_channel, 0);
        EXPECT_EQ(series.m_coupling, 2);
        EXPECT_EQ(series.m_impedance, 2);
        ASSERT_EQ(series.m_points.size(), 1u);
        const CCalDataPoint& point = series.m_points[0];
        EXPECT_GT(point.frequency, 0.0);
        EXPECT_EQ(point.upperLimit, point.expected * CCalConfig::Instance().MaxError_percent / 100.0);
        EXPECT_NE(DecodedPngSize(home.Root(), Image(i + 1)), "") << Image(i + 1);
    }
    EXPECT_FALSE(std::filesystem::exists(Image(ranges + 1)));
    EXPECT_THAT(sent, testing::Contains(testing::StartsWith("3:Measuring channel A : DC : 50 Ohm : ")));
    // The cursors mark the window the last range was judged on.
    EXPECT_TRUE(config().ShowCursors);
    EXPECT_LT(config().CursorOffsetsPercent[0], config().CursorOffsetsPercent[1]);
}

TEST_F(ReflectionsTaskTest, TheCalibratorsLevelsLimitThePulseAndMarkThePoint)
{
    SetCalibratorLevels(-0.25, 0.25);
    state.options.selectedRange = 6; // +/-200 mV: 135 % of its span is 0.54 V
    FillCalRunContext(*context, state);
    ASSERT_EQ(FailureOnWorker([](CCalRunContext& c) { c.ReflectionsTask(); }), "")
        << testing::PrintToString(log.Lines());

    const CCalDataSeriesArray& array = Results();
    ASSERT_EQ(array.size(), 1u);
    ASSERT_EQ(array[0].m_points.size(), 1u);
    EXPECT_NE(array[0].m_points[0].status & CCalDataPoint::kMarkSettingChanged, 0u);
    EXPECT_EQ(context->footnoteCounters[kFootnoteSettingChanged], 1);
    EXPECT_NE(DecodedPngSize(home.Root(), Image(1)), "");
    // The calibrator drove channel A through its lettered connector with the limited pulse.
    const CChannelConfig* trace = config().GetTrace(0);
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->SimFunction, CALIBRATOR_WAVEFORM_PULSE);
    EXPECT_DOUBLE_EQ(trace->SimAmplitudeVolts, 0.5);
    EXPECT_EQ(trace->SimPulsePolarity, 1);
    EXPECT_DOUBLE_EQ(trace->SimPulseWidthSeconds, 3.0 / array[0].m_points[0].frequency);
}

} // namespace
} // namespace korvel::test
