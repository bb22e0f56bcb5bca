// The frequency response and power sensor sweeps on the simulated board, whose first-order
// roll-off and power sensor error are the known truth.
#include "acquisition/StateMachine.h"
#include "board/BoardSystem.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/engine/PowerDataFile.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Global.h"
#include "sim/SimBoard.h"
#include "sim/SimCalConfig.h"
#include "sim/SimErrorTerms.h"
#include "tests/calibration/engine/CalTaskFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace korvel::test {
namespace {

constexpr std::uint32_t kMoved = CCalDataPoint::kMarkMovedFromNyquist;

// One channel (+/-4 V, 50 ohm DC) of the 125 MS/s simulated board, whose bandwidth ends at
// 65 MHz. The grid from 625 kHz steps onto the 62.5 MHz Nyquist frequency, and a limit of 2.5
// times the top rate takes it past the bandwidth to 162.5 MHz.
class FrequencyResponseTaskTest : public CalTaskFixture
{
protected:
    FrequencyResponseTaskTest()
    {
        CSimCalConfig::Instance().MaxFrequency = 1e9;
        SetSimErrorTerms(CSimErrorTerms{.noise = false});
        CCalConfig& cal = CCalConfig::Instance();
        cal.LowerFrequencyLimit_hz = 0.625e6;
        cal.UpperFrequencyLimit_percent = 250;
        context->currentKind = CAL_TASK_FREQUENCY_RESPONSE;
    }
    ~FrequencyResponseTaskTest() override
    {
        SetSimErrorTerms(CSimErrorTerms{});
        CSimCalConfig::Instance() = CSimCalConfig();
    }

    // The first-order roll-off of the simulated input from f0 to f.
    static double RollOff(double f0, double f)
    {
        const double c = dynamic_cast<const CSimBoard&>(*CGlobal::Instance().m_boardSystem->GetBoard(0))
                             .GetBandwidthCoefficient();
        return 20.0 *
               std::log10((1.0 + 2.0 * std::numbers::pi * f0 * c) / (1.0 + 2.0 * std::numbers::pi * f * c));
    }

    // The sweep's one series, run afresh.
    const CCalDataSeries& Sweep()
    {
        context->results.FreeAll();
        RunOnWorker([](CCalRunContext& c) { c.FrequencyResponseTask(0); });
        const CCalDataSeriesArray* array = context->results.Slot(CAL_TASK_FREQUENCY_RESPONSE);
        EXPECT_TRUE(array && array->size() == 1);
        return (*array)[0];
    }

    // Gain by frequency of the judged points.
    static std::map<double, double> Gains(const CCalDataSeries& series)
    {
        std::map<double, double> gains;
        for (const CCalDataPoint& p : series.m_points)
            if (!p.IsSkipped())
                gains[p.frequency] = p.error;
        return gains;
    }
};

TEST_F(FrequencyResponseTaskTest, GainsFollowTheBoardsRollOff)
{
    ASSERT_TRUE(opened);
    const CCalDataSeries& series = Sweep();
    EXPECT_EQ(series.m_channel, 0);
    EXPECT_EQ(series.m_coupling, 2);
    EXPECT_EQ(series.m_impedance, 2);
    EXPECT_EQ(series.m_inputRange, 12);
    struct Expected
    {
        double frequency;
        std::uint32_t status;
    } const expected[] = {
        {0.625e6, 1},
        {1.25e6, 1},
        {3.125e6, 1},
        {6.25e6, 1},
        {12.5e6, 1},
        {31.25e6, 1},
        {61.875e6, 2 | kMoved}, // Nyquist moved 1 % down; below -2.4 dB: a
                                // warning
        {65e6, 2},              // the bandwidth limit, inserted in place of 125 MHz
        {162.5e6, 1},           // past the bandwidth: about -5.9 dB, and no verdict
    };
    ASSERT_EQ(series.m_points.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const CCalDataPoint& p = series.m_points[i];
        EXPECT_DOUBLE_EQ(p.frequency, expected[i].frequency) << i;
        EXPECT_EQ(p.status, expected[i].status) << p.frequency;
        EXPECT_NEAR(p.error, RollOff(0.625e6, p.frequency), 0.1) << p.frequency;
        EXPECT_NEAR(p.expected, 0.9 * 8.0 / 2.0 / std::sqrt(2.0), 1e-12);
    }
    EXPECT_LT(series.m_points.back().error, -5.5);
    EXPECT_EQ(context->largestGainError, series.m_points.back().error);
    EXPECT_EQ(context->footnoteCounters[kFootnoteMovedFromNyquist], 1);
    EXPECT_EQ(context->pointsTotal, 9);
    EXPECT_EQ(context->pointsFailed, 0);
    EXPECT_DOUBLE_EQ(context->reportFrequencyBounds[0], 0.625e6);
    EXPECT_DOUBLE_EQ(context->reportFrequencyBounds[1], 312.5e6);
    // The progress range is the points the sweep measures, each one step.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), "0:9");
    EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string("1:1")), 9);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "2:Task 0 of 1: Measuring frequency response ..."),
              sent.end());
    // The moved point's line, completed by its verdict.
    const auto line =
        std::find(sent.begin(), sent.end(), "3:Measuring channel A : DC : 50 Ohm : +/-4V : 62MHz ... ");
    ASSERT_NE(line, sent.end());
    EXPECT_EQ(*(line + 1), "3:$PPASS\n");
}

// Past the calibrator's limit a point is skipped; the 0 dB reference overridden at the signal
// level shows the simulated amplitude error of 1.5 % on the low points.
TEST_F(FrequencyResponseTaskTest, CalibratorLimitAndOverriddenReference)
{
    ASSERT_TRUE(opened);
    CSimCalConfig::Instance().MaxFrequency = 150e6;
    CCalConfig& cal = CCalConfig::Instance();
    cal.OverrideZeroDbReference = 1;
    cal.ZeroDbReference_percent = cal.SignalAmplitude_percent;
    SetSimErrorTerms(CSimErrorTerms{.amplitudeFactor = 1.015, .noise = false});
    const CCalDataSeries& series = Sweep();
    ASSERT_EQ(series.m_points.size(), 9u);
    EXPECT_EQ(series.m_points.back().status, 0x10003u);
    EXPECT_EQ(context->pointsSkipped, 1);
    for (std::size_t i = 0; i < 3; ++i) {
        const CCalDataPoint& p = series.m_points[i];
        EXPECT_NEAR(p.error, 20.0 * std::log10(1.015) + RollOff(0.0, p.frequency), 0.01) << p.frequency;
    }
    EXPECT_NEAR(20.0 * std::log10(1.015), 0.129, 0.001);
}

// A lower frequency limit of 0 Hz never grows under x 2, and a filter that was asked for
// must be there: both refused before anything is measured.
TEST_F(FrequencyResponseTaskTest, RefusalsBeforeAnyAcquisition)
{
    ASSERT_TRUE(opened);
    CCalConfig& cal = CCalConfig::Instance();
    cal.LowerFrequencyLimit_hz = 0.0;
    EXPECT_EQ(FailureOnWorker([](CCalRunContext& c) { c.FrequencyResponseTask(0); }),
              "Lower frequency limit 0 Hz is not above 0 Hz.");
    cal.LowerFrequencyLimit_hz = 10.0;
    cal.LowerFrequencyLimit50ohmAc_hz = -5.0;
    EXPECT_EQ(FailureOnWorker([](CCalRunContext& c) { c.FrequencyResponseTask(0); }),
              "Lower frequency limit -5 Hz is not above 0 Hz.");
    cal.LowerFrequencyLimit50ohmAc_hz = 1e5;
    cal.EnableFilter = 1;
    EXPECT_EQ(FailureOnWorker([](CCalRunContext& c) { c.FrequencyResponseTask(0); }),
              "Filter bank plugin is NULL");
    EXPECT_EQ(Engine().AcquisitionsFinished.load(), 0);
    EXPECT_EQ(context->pointsTotal, 0);
}

// The power sensor reads 0.5 dB low from 1 MHz up: its calibration stores that error, the
// corrected level reads 0 dB, the file it saves reads back the same, and the sweep corrected
// by it (measured or loaded) reads 0.5 dB higher from 1 MHz up.
TEST_F(FrequencyResponseTaskTest, PowerSensorCorrectionLiftsTheSweep)
{
    ASSERT_TRUE(opened);
    CCalConfig& cal = CCalConfig::Instance();
    cal.UpperFrequencyLimit_percent = 50;
    const std::map<double, double> plain = Gains(Sweep());

    SetSimErrorTerms(
        CSimErrorTerms{.noise = false, .powerReading = true, .powerErrorDb = -0.5, .powerErrorFromHz = 1e6});
    const std::filesystem::path folder = home.Root() / "power";
    std::filesystem::create_directories(folder);
    cal.EnablePowerPlugin = 1;
    cal.SavePowerDataToFile = 1;
    cal.PowerDataFileFolder = folder.string();
    context->powerSensorDevice = context->analogDevice; // the simulated calibrator has a sensor
    context->trace = 1;
    LogCapture log;
    const std::map<double, double> corrected = Gains(Sweep());

    ASSERT_EQ(context->extraSeries.size(), 1u);
    const CCalDataSeries& power = context->extraSeries[0];
    EXPECT_EQ(power.m_impedance, 2);
    ASSERT_EQ(power.m_points.size(), 7u);
    int traced = 0;
    for (const CCalDataPoint& p : power.m_points) {
        EXPECT_EQ(p.status & 0xFFFFu, 1u) << p.frequency;
        EXPECT_NEAR(p.error, p.frequency >= 1e6 ? -0.5 : 0.0, 0.01) << p.frequency;
        for (const std::string& line : log.Lines())
            if (line.starts_with("ch 1 freq_hz ") && std::stod(line.substr(13)) == p.frequency) {
                ++traced;
                const std::size_t after = line.find("error_after_correction_dB ");
                ASSERT_NE(after, std::string::npos) << line;
                EXPECT_NEAR(std::stod(line.substr(after + 26)), 0.0, 0.01) << line;
            }
    }
    EXPECT_EQ(traced, 7);
    for (const auto& [f, gain] : plain)
        EXPECT_NEAR(corrected.at(f) - gain, f >= 1e6 ? 0.5 : 0.0, 0.01) << f;

    // The saved file: one, named after the sensor, holding the same points.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].filename().string().starts_with("KorvelTech_CAL_SIMULATOR_0000_")) << files[0];
    CCalDataSeriesArray back;
    powerfile::ReadPowerDataFile(files[0], back);
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(back[0].m_points.size(), power.m_points.size());
    for (std::size_t i = 0; i < power.m_points.size(); ++i) {
        EXPECT_NEAR(back[0].m_points[i].frequency, power.m_points[i].frequency,
                    1e-5 * power.m_points[i].frequency);
        EXPECT_NEAR(back[0].m_points[i].error, power.m_points[i].error, 1e-5);
    }

    // Loaded from the file instead.
    cal.EnablePowerPlugin = 0;
    cal.LoadPowerDataFromFile = 1;
    cal.PowerDataFilePath = files[0].string();
    const std::map<double, double> loaded = Gains(Sweep());
    EXPECT_EQ(context->extraSeries.size(), 1u);
    for (const auto& [f, gain] : plain)
        EXPECT_NEAR(loaded.at(f) - gain, f >= 1e6 ? 0.5 : 0.0, 0.01) << f;

    // A file that fails part way keeps what it read before and ends the task.
    const std::filesystem::path bad = folder / "bad.power";
    WriteFileBytes(bad,
                   "Korvel Power Calibration Data\r\n0, 2, 12, 1e6, 1, 1, 0\r\n1, 2, 12, 1e6, 1, 1, 0\r\n"
                   "1, 2, 12, 0, 1, 1, 0\r\n");
    cal.PowerDataFilePath = bad.string();
    context->results.FreeAll();
    EXPECT_EQ(FailureOnWorker([](CCalRunContext& c) { c.FrequencyResponseTask(0); }), "Unexpected data line");
    EXPECT_EQ(context->extraSeries.size(), 1u);
}

// The dispatcher runs the kind's sweep.
TEST_F(FrequencyResponseTaskTest, TheDispatcherRunsTheSweep)
{
    ASSERT_TRUE(opened);
    CCalConfig::Instance().UpperFrequencyLimit_percent = 10;
    context->taskMask = CalTaskBit(CAL_TASK_FREQUENCY_RESPONSE);
    int result = 0;
    RunOnWorker([&result](CCalRunContext& c) { result = RunCalibrationTasks(c); });
    EXPECT_EQ(result, 1);
    EXPECT_GT(context->pointsTotal, 0);
}

} // namespace
} // namespace korvel::test
