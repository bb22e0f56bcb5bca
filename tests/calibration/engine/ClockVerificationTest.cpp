// The clock verifications on simulated boards, which sample exactly at the clock they are set
// to: the measured cycle length is the samples per cycle unless the calibrator's frequency
// carries a known factor.
#include "calibration/engine/CalRunContext.h"

#include "board/Board.h"
#include "calibration/engine/CalibrationWorker.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalTaskKind.h"
#include "sim/SimCalConfig.h"
#include "sim/SimErrorTerms.h"
#include "tests/calibration/engine/CalTaskFixture.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvel::test {
namespace {

// Calls one verification method at a time on the worker, without the dispatcher, so the tests set
// the task number and kind that the method works with themselves.
template <std::int32_t BoardType> class ClockOnModel : public CalTaskFixture
{
protected:
    // Derived constructors run after this body and so write their range and coupling into the new
    // context made here. Choosing them earlier would be lost with the context that is replaced.
    ClockOnModel() : CalTaskFixture(1, BoardType), savedSim(CSimCalConfig::Instance())
    {
        // The simulated calibrator stands for the clock sources too; it makes any frequency.
        CCalConfig& cal = CCalConfig::Instance();
        cal.ExtFastPluginPath = cal.ExtSlowPluginPath = cal.ExtPllPluginPath = global.m_programPath.string();
        // The order matters: the plugins are closed, the mask names the three external clock
        // tasks, and only then are plugins opened again, with the new paths in place. The context
        // is filled last, from the state that holds them.
        state.ClosePlugins();
        state.taskMask = CalTaskBit(CAL_TASK_FAST_EXT_CLOCK) | CalTaskBit(CAL_TASK_SLOW_EXT_CLOCK) |
                         CalTaskBit(CAL_TASK_PLL_EXT_CLOCK);
        std::string error;
        EXPECT_EQ(state.OpenPlugins(&error), 1) << error;
        context = std::make_unique<CCalRunContext>();
        FillCalRunContext(*context, state);
        context->taskNumber = 1;
        // High enough for the PLL rates up to 1.5 GHz, so a rate is refused only where a test
        // lowers this limit.
        CSimCalConfig::Instance().MaxFrequency = 2e9;
        SetSimErrorTerms(CSimErrorTerms{.noise = false});
    }
    // The error terms and the simulator's configuration outlive the fixture, so both are put back
    // for the next test. savedSim was copied in the initialiser list, before the constructor
    // raised MaxFrequency.
    ~ClockOnModel() override
    {
        SetSimErrorTerms(CSimErrorTerms{});
        CSimCalConfig::Instance() = savedSim;
    }
    // The reference points into the context's results and is good only until the next Run, which
    // frees the series.
    const CCalDataSeries& OnlySeries(std::int32_t kind)
    {
        const CCalDataSeriesArray* array = context->results.Slot(kind);
        EXPECT_NE(array, nullptr);
        EXPECT_EQ(array ? array->size() : 0u, 1u);
        return (*array)[0];
    }
    // Clears the series, the point counters and the sent lines first, so a test may call this
    // repeatedly and each check sees the latest run alone.
    void Run(std::int32_t kind, const std::function<void(CCalRunContext&)>& task)
    {
        context->FreeSeries();
        context->pointsTotal = context->pointsFailed = context->pointsSkipped = 0;
        context->currentKind = kind;
        sent.clear();
        RunOnWorker(task);
    }
    // Compares whole lines, including the number prefix and any trailing newline.
    int Count(const std::string& line) const
    {
        return static_cast<int>(std::count(sent.begin(), sent.end(), line));
    }
    CSimCalConfig savedSim;
};

// Type 9: fast clock (5) 1 kHz - 125 MHz; 50 ohm at +/-2 V.
class FastClockTest : public ClockOnModel<9>
{
protected:
    FastClockTest() { context->selectedInputRange = 11; }
};

TEST_F(FastClockTest, EveryCycleIsTheSamplesPerCycleAndAFrequencyErrorShiftsIt)
{
    const struct
    {
        double factor;
        // In percent of the expected 10 samples. A signal 1.009 times too fast has a cycle of 10 /
        // 1.009 = 9.911 samples, -0.89 % and still above the 9.9 limit; 1.011 gives 9.891, which
        // is below it and fails.
        double error;
        std::uint32_t status;
    } cases[] = {{1.0, 0.0, CCalDataPoint::kPass},
                 {1.009, -0.89, CCalDataPoint::kPassWarning},
                 {1.011, -1.09, CCalDataPoint::kFail}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        // The terms are set as a whole, so noise has to be switched off again along with the
        // factor.
        SetSimErrorTerms(CSimErrorTerms{.noise = false, .frequencyFactor = c.factor});
        Run(CAL_TASK_FAST_EXT_CLOCK, [](CCalRunContext& ctx) { ctx.VerifyFastExtClockTask(0); });
        const CCalDataSeries& series = OnlySeries(CAL_TASK_FAST_EXT_CLOCK);
        ASSERT_EQ(series.m_points.size(), 4u); // 10, 20, 50 and 100 MHz up to 125 MHz
        const double rates[] = {10e6, 20e6, 50e6, 100e6};
        for (std::size_t i = 0; i < 4; ++i) {
            const CCalDataPoint& p = series.m_points[i];
            EXPECT_EQ(p.frequency, rates[i]);
            EXPECT_EQ(p.expected, 10.0);
            EXPECT_NEAR(p.error, c.error, 0.05);
            EXPECT_EQ(p.status, c.status);
            EXPECT_NEAR(p.lowerLimit, 9.9, 1e-12);
            EXPECT_NEAR(p.upperLimit, 10.1, 1e-12);
        }
        EXPECT_EQ(context->pointsTotal, 4);
        // A pass with a warning does not count as a failure; at 1.011 all four rates do.
        EXPECT_EQ(context->pointsFailed, c.status == CCalDataPoint::kFail ? 4 : 0);
    }
    // Run empties the list each time, so these lines come from the last case, which shows that
    // failing points are announced like passing ones.
    EXPECT_THAT(sent, ::testing::Contains("0:4"));
    EXPECT_THAT(sent, ::testing::Contains("2:Task 1 of 1: Verifying fast external clock..."));
    EXPECT_THAT(sent, ::testing::Contains("3:Measuring A : DC : 50 Ohm : +/-2V : 20MHz ... "));
}

TEST_F(FastClockTest, RatesOutsideALimitAreSkippedWithTheirMark)
{
    // The clock source stops at 30 MHz: 50 and 100 MHz are not set.
    CSimCalConfig::Instance().MaxFrequency = 30e6;
    Run(CAL_TASK_FAST_EXT_CLOCK, [](CCalRunContext& ctx) { ctx.VerifyFastExtClockTask(0); });
    const std::vector<CCalDataPoint>& points = OnlySeries(CAL_TASK_FAST_EXT_CLOCK).m_points;
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[1].status, CCalDataPoint::kPass);
    EXPECT_EQ(points[2].status, 0x10003u);
    EXPECT_EQ(points[3].status, 0x10003u);
    EXPECT_EQ(points[3].frequency, 100e6);
    // A rate that was not set keeps its place and frequency in the series, but no expected cycle
    // length.
    EXPECT_EQ(points[3].expected, 0.0);
    EXPECT_EQ(context->pointsSkipped, 2);
    EXPECT_EQ(Count("3:$SSKIP\n"), 2);

    // A 50 ohm AC input passes nothing below 100 kHz: a 500 kHz clock gives a 50 kHz signal.
    CSimCalConfig::Instance().MaxFrequency = 2e9;
    CCalConfig& cal = CCalConfig::Instance();
    // Both limits must move: the 50 ohm AC series starts at its own, but its end is taken from the
    // sweep of the general one. A general limit left above 1.25 MHz would give no end and no
    // rates.
    cal.ExtfLowerFreqLimit_hz = cal.ExtfLowerFreqLimit50ohmsAc_hz = 0.5e6;
    cal.ExtfUpperFreqLimit_percent = 1.0; // up to 1.25 MHz
    context->selectedCoupling = 1;
    Run(CAL_TASK_FAST_EXT_CLOCK, [](CCalRunContext& ctx) { ctx.VerifyFastExtClockTask(0); });
    const std::vector<CCalDataPoint>& ac = OnlySeries(CAL_TASK_FAST_EXT_CLOCK).m_points;
    // The steps from 0.5 MHz are 0.5, 1 and 2.5 MHz, and the last is above 1.25 MHz. At 10 samples
    // per cycle 1 MHz gives a 100 kHz signal, just on the input's limit, so it passes.
    ASSERT_EQ(ac.size(), 2u);
    EXPECT_EQ(ac[0].status, 0x40003u);
    EXPECT_EQ(ac[1].status, CCalDataPoint::kPass);
    EXPECT_EQ(context->footnoteCounters[kFootnoteOutOfBandwidth], 1);
    // A point outside the bandwidth goes to its footnote's counter and not to the skipped ones,
    // unlike a rate the source cannot make.
    EXPECT_EQ(context->pointsSkipped, 0);
}

// One point per rate of the board's table, on channel 0 only, with the IntClk settings.
TEST_F(FastClockTest, TheInternalClockMeasuresChannelZeroAtEveryTableRate)
{
    // All channels are asked for, so a single series on channel 0 shows that the task does not
    // follow the selection.
    context->allChannels = 1;
    // Differs from the 10 samples of the external clock tests, so an expected value of 20 can only
    // come from this setting.
    CCalConfig::Instance().IntClkSamplesPerCycle = 20;
    Run(CAL_TASK_INTERNAL_CLOCK, [](CCalRunContext& ctx) { ctx.VerifyInternalClockTask(); });
    const CCalDataSeries& series = OnlySeries(CAL_TASK_INTERNAL_CLOCK);
    EXPECT_EQ(series.m_channel, 0);
    const CArrayIdValue<double> table = System().GetBoard(0)->GetSampleRateTable();
    ASSERT_EQ(series.m_points.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(series.m_points[i].frequency, table[i].m_value);
        EXPECT_EQ(series.m_points[i].expected, 20.0);
        // Skipped rates still hold their index, which keeps points and table aligned; only their
        // error is left unchecked.
        if (!series.m_points[i].IsSkipped())
            EXPECT_NEAR(series.m_points[i].error, 0.0, 0.05) << table[i].m_value;
    }
    EXPECT_THAT(sent, ::testing::Contains("2:Task 1 of 1: Verifying internal clock..."));
}

TEST_F(FastClockTest, WithoutTheInternalPllKindsFifteenAndSixteenFailAtOnce)
{
    ASSERT_FALSE(System().GetBoard(0)->SupportsIntClkPll());
    context->currentKind = CAL_TASK_PLL_INT_CLOCK;
    EXPECT_EQ(FailureOnWorker([](CCalRunContext& ctx) { ctx.VerifyPllIntClockTask(0); }),
              "Internal clock PLL not supported.");
    // The argument 1 asks for dual edge sampling; without the PLL it is refused with the same
    // message.
    EXPECT_EQ(FailureOnWorker([](CCalRunContext& ctx) { ctx.VerifyPllIntClockTask(1); }),
              "Internal clock PLL not supported.");
    // Not even the task's title line went out before the refusal.
    EXPECT_TRUE(sent.empty());
}

// Type 46 makes only some PLL rates: the others leave gaps, without a line or a count. Its
// one input is AC coupled.
class PllGapsTest : public ClockOnModel<46>
{
protected:
    PllGapsTest()
    {
        context->selectedInputRange = 98;
        context->selectedCoupling = 1;
    }
};

TEST_F(PllGapsTest, RatesThePllDoesNotMakeLeaveGaps)
{
    CCalConfig& cal = CCalConfig::Instance();
    cal.ExtpLowerFreqLimit_hz = cal.ExtpLowerFreqLimit50ohmsAc_hz = 1.2e9;
    cal.ExtpUseCustomFrequencyStep = 1;
    cal.ExtpCustomFrequencyStep_hz = 50e6;
    CBoard& board = *System().GetBoard(0);
    std::vector<double> made;
    // Whole multiples of 50 MHz are exact in a double, so the loop reaches 1.5 GHz and the rates
    // can be compared for equality. The 0.5 rounds to the nearest whole MHz.
    for (double f = 1.2e9; f <= 1.5e9; f += 50e6)
        if (board.IsPllSampleRateSupported(static_cast<std::int32_t>(f / 1e6 + 0.5)))
            made.push_back(f);
    // From 1.2 to 1.5 GHz there are 7 steps; fewer made rates prove that a gap exists for the test
    // to see.
    ASSERT_LT(made.size(), 7u);
    ASSERT_FALSE(made.empty());
    Run(CAL_TASK_PLL_EXT_CLOCK, [](CCalRunContext& ctx) { ctx.VerifyPllExtClockTask(0); });
    const std::vector<CCalDataPoint>& points = OnlySeries(CAL_TASK_PLL_EXT_CLOCK).m_points;
    ASSERT_EQ(points.size(), made.size());
    for (std::size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(points[i].frequency, made[i]);
    EXPECT_EQ(Count("3:$SSKIP\n"), 0);
    EXPECT_EQ(context->pointsTotal, static_cast<int>(made.size()));
    // One such line for each of the 7 swept rates, gaps included, while pointsTotal counts only
    // the rates made.
    EXPECT_EQ(Count("1:0"), 7);
}

// Type 46 has the internal PLL's reference range but no dual-edge sampling: kind 16 is refused
// before anything is set up, kind 15 is not.
TEST_F(PllGapsTest, DualEdgeOnAModelWithoutItFailsAtOnce)
{
    CBoard& board = *System().GetBoard(0);
    // Support is forced on so that the missing dual edge sampling is the one reason left for a
    // refusal.
    board.SetIntClkPllSupport(true);
    double minimum = 0, maximum = 0;
    bool integers = false;
    ASSERT_TRUE(board.GetExtClockRangeByType(7, minimum, maximum, integers));
    context->currentKind = CAL_TASK_PLL_INT_CLOCK_DES;
    EXPECT_EQ(FailureOnWorker([](CCalRunContext& ctx) { ctx.VerifyPllIntClockTask(1); }),
              "Dual edge sampling not supported.");
    EXPECT_TRUE(sent.empty());
    // The range is in MHz and the limits in Hz. Starting at the maximum keeps the sweep short, as
    // this run only has to get past the checks to its title line.
    CCalConfig::Instance().IntPllLowerFreqLimit_hz = CCalConfig::Instance().IntPllLowerFreqLimit50ohmsAc_hz =
        maximum * 1e6;
    Run(CAL_TASK_PLL_INT_CLOCK, [](CCalRunContext& ctx) { ctx.VerifyPllIntClockTask(0); });
    EXPECT_THAT(sent, ::testing::Contains("2:Task 1 of 1: Verifying PLL internal clock..."));
}

} // namespace
} // namespace korvel::test
