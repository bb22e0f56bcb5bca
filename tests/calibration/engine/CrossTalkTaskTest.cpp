// Cross-talk on simulated boards whose driven channel leaks a known fraction of its sine into the
// board's other channels (noise off): the measured cross-talk is that fraction in dB, also where
// the sine folds about the Nyquist frequency. The task samples at the board's own fastest rate
// (the simulated boards keep to their model's rates).
#include "calibration/engine/CalRunContext.h"

#include "board/Board.h"
#include "board/BoardImpedances.h"
#include "board/BoardSystem.h"
#include "board/BoardTypes.h"
#include "calibration/engine/CrossTalkSpectrum.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/engine/ResponseSweepSteps.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Global.h"
#include "dsp/FFT.h"
#include "dsp/FftSettings.h"
#include "kvx/BoardCapabilities.h"
#include "kvx/SampleRateCapabilities.h"
#include "sim/SimCalConfig.h"
#include "sim/SimErrorTerms.h"
#include "tests/calibration/engine/CalTaskFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace korvel::test {
namespace {

// The first simulated model of that many channels with at least 12 bits (a -40 dB copy of a
// near full-scale sine spans dozens of codes).
std::int32_t ModelWithChannels(int channels)
{
    // Kinds are tried from 1 to 58 and the lowest one that fits wins, so the chosen model stays
    // the same from run to run.
    for (std::uint32_t t = 1; t <= 58; ++t) {
        const auto type = static_cast<kvx::board_type_t>(t);
        // For two or more channels both sources of the channel count must agree. For a single
        // channel the first check is skipped and supported_channels alone decides.
        if ((channels < 2 || GetChannelCountOfKind(t) == channels) &&
            static_cast<int>(kvu::supported_channels(type).size()) == channels &&
            kvu::bits_per_sample(type) >= 12 && kvu::has_internal_sample_rates(type))
            return static_cast<std::int32_t>(t);
    }
    // 0 means that no kind fits. The fixture then opens model 9 instead but keeps the 0 in its
    // model member, which the tests check before they trust the board.
    return 0;
}

TEST(CrossTalkSpectrum, FoldsAboutTheNyquistFrequency)
{
    // Worked folds at 1 GS/s: 700 MHz gives 1000 - 700 = 300 MHz, and 1.2 GHz gives 1200 - 1000 =
    // 200 MHz. Half the rate stays where it is and the full rate lands on 0. Rates of 0 and 1 Hz
    // yield no frequency at all.
    const struct
    {
        double f, rate;
        std::optional<double> folded;
    } cases[] = {
        {300e6, 1e9, 300e6}, {700e6, 1e9, 300e6},       {1.2e9, 1e9, 200e6},       {500e6, 1e9, 500e6},
        {1e9, 1e9, 0.0},     {10e6, 0.0, std::nullopt}, {10e6, 1.0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FoldedFrequency(c.f, c.rate), c.folded) << c.f << " at " << c.rate;
}

// A bin at or past the end of the power table reads the last bin.
TEST(CrossTalkSpectrum, ABinPastTheTableReadsTheLastOne)
{
    FftSettings settings;
    settings.FFTMaxEntries = 1024;
    CFFT fft;
    ASSERT_TRUE(fft.Init(&settings, 16));
    std::vector<std::int16_t> samples(1024);
    // At 0.3 rad a sample the 1024 samples hold about 48.9 periods, not a whole number, and the
    // ramp adds slow content, so the signal is not confined to a single bin.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<std::int16_t>(1000.0 * std::sin(0.3 * static_cast<double>(i)) + 100.0 * i / 1024.0);
    ASSERT_TRUE(fft.CalculateSamples(samples.data(), 16, 2, 1024, 0));
    const int bins = fft.GetBinCount();
    // Guards the read of table[2] below.
    ASSERT_GT(bins, 2);
    const double* table = fft.GetPowerTable();
    // 1 MS/s over 1024 samples: bins of 976.5625 Hz.
    EXPECT_EQ(PowerAtFrequency(fft, 976.5625 * 2.5, 1e6, 1024), table[2]);
    // 5e5 / 976.5625 is bin 512, half the sample count and so at the end of the table; 5 GHz below
    // would be bin 5120000. Both must be held to the last entry instead of reading beyond it.
    EXPECT_EQ(PowerAtFrequency(fft, 5e5, 1e6, 1024), table[bins - 1]);
    EXPECT_EQ(PowerAtFrequency(fft, 5e9, 1e6, 1024), table[bins - 1]);
    // Without a rate there is no bin width to divide by; the result is a power of 0.
    EXPECT_EQ(PowerAtFrequency(fft, 1000.0, 0.0, 1024), 0.0);
}

// A victim without power gives -inf dB and passes; an aggressor without it +inf or NaN, which fail.
TEST(CrossTalkSpectrum, VerdictsAtTheEndsOfTheScale)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(CrossTalkDecibels(0.0, 1.0), -inf);
    EXPECT_EQ(CrossTalkDecibels(1.0, 0.0), inf);
    // NaN compares unequal even to itself, so EXPECT_EQ could not check this one.
    EXPECT_TRUE(std::isnan(CrossTalkDecibels(0.0, 0.0)));
    // The arguments are powers, hence 10 x log10: a ratio of 1e-4 is -40 dB, which is an amplitude
    // ratio of 0.01.
    EXPECT_NEAR(CrossTalkDecibels(1e-4, 1.0), -40.0, 1e-12);
    EXPECT_TRUE(CrossTalkPasses(-inf, -70.0));
    EXPECT_FALSE(CrossTalkPasses(inf, -70.0));
    // Any ordered comparison with NaN is false, so the verdict has to ask whether the value is
    // below the limit; asking whether it is above would let NaN pass.
    EXPECT_FALSE(CrossTalkPasses(std::nan(""), -70.0));
    EXPECT_FALSE(CrossTalkPasses(-65.0, -70.0)); // the Part's -65 dB at a -70 dB limit
    EXPECT_TRUE(CrossTalkPasses(-70.5, -70.0));
}

class CrossTalkTaskTest : public CalTaskFixture
{
protected:
    // The model parameter may be 0, in which case the base opens model 9 so that construction can
    // go on. savedSim is copied before the body changes the simulation settings, which the
    // destructor relies on.
    explicit CrossTalkTaskTest(std::int32_t model = ModelWithChannels(4))
        : CalTaskFixture(1, model ? model : 9), model(model), savedSim(CSimCalConfig::Instance())
    {
        CSimCalConfig::Instance().MaxFrequency = 2e9;
        CCalConfig& cal = CCalConfig::Instance();
        cal.SamplingSource = 1;
        // The board's own fastest rate, so that the task folds the sine where the board does.
        if (CBoard* board = opened ? System().GetBoard(0) : nullptr) {
            const std::vector<std::optional<double>> rates =
                UsableSampleRates(*board, board->GetChannelCount(), false);
            // If no rate is found, rate stays 0 and the task ends with "Sampling rate is invalid."
            if (!rates.empty() && rates.back())
                rate = *rates.back();
            const kvx::impedance_t impedance = GetSupportedImpedances(*board).at(0);
            context->selectedImpedance = static_cast<std::int32_t>(kvx::to_c(impedance));
            context->selectedInputRange = static_cast<std::int32_t>(
                kvx::to_c(RangesForChannel(*board, impedance, false, true, 0).at(0)));
            context->selectedCoupling = CGlobal::Instance().CouplingTable.at(0).m_id;
        }
        cal.SampleRate_mhz = rate / 1e6;
        cal.CrossTalkAveragingCount = 1;
        // 10 to 100 MHz in steps of 10 makes ten frequencies; with three victims that is 30
        // points.
        cal.LowerFrequency_mhz = 10.0;
        cal.UpperFrequency_mhz = 100.0;
        cal.StepFrequency_mhz = 10.0;
        // The limit lies below the -40 dB leak, so a run with these defaults fails at all its
        // points. Tests that expect a pass raise it to -35.
        cal.MaxCrossTalk_decibels = -45.0;
        // An amplitude ratio of 0.01 is 20 x log10(0.01) = -40 dB.
        SetSimErrorTerms(CSimErrorTerms{.noise = false, .leakRatio = 0.01});
        context->currentKind = CAL_TASK_CROSS_TALK;
        context->taskNumber = 1;
    }
    // The error terms and the simulation settings outlive the fixture, so without this the leak
    // would carry over into later tests.
    ~CrossTalkTaskTest() override
    {
        SetSimErrorTerms(CSimErrorTerms{});
        CSimCalConfig::Instance() = savedSim;
    }

    // Returns the failure text of the task, empty when it ran through. A failed cross-talk verdict
    // is not a failure in this sense.
    std::string RunTask()
    {
        return FailureOnWorker([](CCalRunContext& c) { c.CrossTalkTask(); });
    }
    // A function that returns a value cannot use ASSERT, so a missing or surplus series is
    // reported by EXPECT and an empty static series is returned, which keeps the reference valid.
    const CCalDataSeries& OnlySeries()
    {
        static const CCalDataSeries none;
        const CCalDataSeriesArray* array = context->results.Slot(CAL_TASK_CROSS_TALK);
        EXPECT_NE(array, nullptr);
        EXPECT_EQ(array ? array->size() : 0u, 1u);
        return array && array->size() == 1 ? (*array)[0] : none;
    }
    // Points are ordered by frequency, then by victim: point 7 belongs to frequencies[2] and
    // victim 2. The cross-talk in dB is held in error, while expected and measured stay 0.
    void ExpectCrossTalk(const CCalDataSeries& series, const std::vector<double>& frequencies, double db,
                         std::uint32_t status)
    {
        // Also keeps frequencies[i / 3] in range. It leaves just this helper, not the calling
        // test.
        ASSERT_EQ(series.m_points.size(), 3 * frequencies.size());
        for (std::size_t i = 0; i < series.m_points.size(); ++i) {
            SCOPED_TRACE(i);
            const CCalDataPoint& p = series.m_points[i];
            EXPECT_EQ(p.frequency, frequencies[i / 3]);
            EXPECT_EQ(p.taskIntegerA, static_cast<int>(i % 3) + 1); // victims B, C, D in order
            EXPECT_NEAR(p.error, db, 0.5);
            EXPECT_EQ(p.status, status);
            EXPECT_EQ(p.expected, 0.0);
            EXPECT_EQ(p.measured, 0.0);
        }
    }

    std::int32_t model;
    CSimCalConfig savedSim;
    double rate = 0.0;
};

TEST_F(CrossTalkTaskTest, TheLeakIsMeasuredInEveryVictimAndJudgedAgainstTheLimit)
{
    ASSERT_NE(model, 0);
    ASSERT_TRUE(opened);
    std::vector<double> frequencies;
    for (int j = 1; j <= 10; ++j)
        frequencies.push_back(j * 10e6);
    // The task has to leave the view mode as it found it.
    const std::int32_t viewBefore = config().ViewMode;
    EXPECT_EQ(RunTask(), "");
    ExpectCrossTalk(OnlySeries(), frequencies, -40.0, CCalDataPoint::kFail);
    EXPECT_EQ(context->pointsTotal, 30);
    EXPECT_EQ(context->pointsFailed, 30);
    EXPECT_EQ(config().ViewMode, viewBefore);
    EXPECT_THAT(sent, ::testing::Contains("2:Task 1 of 1: Measuring crosstalk ..."));
    EXPECT_THAT(sent,
                ::testing::Contains(::testing::StartsWith("3:Measuring crosstalk channel A : DC : 50")));
    EXPECT_THAT(sent, ::testing::Contains("3:$FFAIL\n"));

    CCalConfig::Instance().MaxCrossTalk_decibels = -35.0;
    // OnlySeries demands exactly one series, and the totals are checked per run, so both are
    // cleared before the second run.
    context->FreeSeries();
    context->pointsTotal = context->pointsFailed = 0;
    EXPECT_EQ(RunTask(), "");
    ExpectCrossTalk(OnlySeries(), frequencies, -40.0, CCalDataPoint::kPass);
    EXPECT_EQ(context->pointsFailed, 0);
}

// 700 MHz and 1.2 GHz lie zones above the board's Nyquist frequency: both are read at the bin
// they fold to.
TEST_F(CrossTalkTaskTest, SinesAboveNyquistAreReadWhereTheyFold)
{
    ASSERT_NE(model, 0);
    ASSERT_TRUE(opened);
    CCalConfig& cal = CCalConfig::Instance();
    // A step of 500 from 700 to 1200 MHz gives exactly two frequencies.
    cal.LowerFrequency_mhz = 700.0;
    cal.UpperFrequency_mhz = 1200.0;
    cal.StepFrequency_mhz = 500.0;
    cal.MaxCrossTalk_decibels = -35.0;
    EXPECT_EQ(RunTask(), "");
    // The points carry the frequency of the driven sine, not the one it folds to.
    ExpectCrossTalk(OnlySeries(), {700e6, 1.2e9}, -40.0, CCalDataPoint::kPass);
}

TEST_F(CrossTalkTaskTest, BadSettingsFailBeforeAnyAcquisition)
{
    ASSERT_TRUE(opened);
    // Each row has one bad setting and valid others, so the message can be traced to that setting.
    const struct
    {
        std::int32_t source;
        double rateMhz, stepMhz;
        const char* error;
    } cases[] = {
        {3, 1000.0, 10.0, "CrossTalk mode is invalid."},
        {1, 0.0, 10.0, "Sampling rate is invalid."},
        {2, 0.0, 10.0, "Sampling rate is invalid."},
        {1, 1000.0, 0.0, "Frequency step is invalid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        CCalConfig& cal = CCalConfig::Instance();
        cal.SamplingSource = c.source;
        // Both rates get the same value, so a row does not depend on which of them its source
        // reads.
        cal.SampleRate_mhz = cal.ClockFrequency_mhz = c.rateMhz;
        cal.StepFrequency_mhz = c.stepMhz;
        const std::uint32_t runs = Engine().RunsStarted.load();
        context->FreeSeries();
        EXPECT_EQ(RunTask(), c.error);
        // An unchanged run counter shows that the settings were rejected before an acquisition was
        // started.
        EXPECT_EQ(Engine().RunsStarted.load(), runs);
    }
}

class SingleChannelCrossTalk : public CrossTalkTaskTest
{
protected:
    SingleChannelCrossTalk() : CrossTalkTaskTest(ModelWithChannels(1)) {}
};

TEST_F(SingleChannelCrossTalk, HasNoVictimsAndPassesEveryFrequency)
{
    // This check comes first because with model 0 the board that was opened is the substitute, not
    // a single-channel one.
    if (model == 0)
        GTEST_SKIP() << "no single-channel simulated model";
    ASSERT_TRUE(opened);
    EXPECT_EQ(RunTask(), "");
    // The series is still created, just without points.
    EXPECT_TRUE(OnlySeries().m_points.empty());
    EXPECT_EQ(context->pointsTotal, 0);
    // With nothing to judge, each of the ten frequencies still reports a pass once.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "3:$PPASS\n"), 10);
}

} // namespace
} // namespace korvel::test
