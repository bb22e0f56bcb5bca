// Verify calibration on simulated boards with known errors: the DC levels of a DC-coupled
// model, the sine of an AC-only model, the condition flags and the calibration codes.
#include "calibration/engine/CalRunContext.h"

#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/CaptureBuffer.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalTaskKind.h"
#include "kvx/Electrical.h"
#include "sim/SimBoard.h"
#include "sim/SimCalConfig.h"
#include "sim/SimErrorTerms.h"
#include "tests/calibration/engine/CalTaskFixture.h"

#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvel::test {
namespace {

constexpr std::uint32_t kWarning = CCalDataPoint::kPassWarning;

// One board of a model, its 50 ohm input at +/-1 V.
template <std::int32_t BoardType> class VerifyOnModel : public CalTaskFixture
{
protected:
    VerifyOnModel() : CalTaskFixture(1, BoardType), savedSim(CSimCalConfig::Instance())
    {
        context->currentKind = CAL_TASK_VERIFY_CALIBRATION;
        context->taskNumber = 1;
        context->selectedInputRange = 10;
        SetSimErrorTerms(CSimErrorTerms{.amplitudeFactor = 1.015, .levelOffsetVolts = 0.003, .noise = false});
    }
    ~VerifyOnModel() override
    {
        SetSimErrorTerms(CSimErrorTerms{});
        CSimCalConfig::Instance() = savedSim;
    }
    void Verify()
    {
        context->FreeSeries();
        context->pointsTotal = context->pointsFailed = 0;
        sent.clear();
        RunOnWorker([](CCalRunContext& c) { c.VerifyCalibrationTask(0); });
    }
    const CCalDataSeries& OnlySeries()
    {
        const CCalDataSeriesArray* array = context->results.Slot(CAL_TASK_VERIFY_CALIBRATION);
        EXPECT_NE(array, nullptr);
        EXPECT_EQ(array ? array->size() : 0u, 1u);
        return (*array)[0];
    }
    // One code of channel A's last capture, in volts.
    double CodeVolts()
    {
        const CCaptureBuffer& capture = *(*Engine().GetCaptureBuffers())[0];
        return capture.Channels[0].PeakToPeakInputRangeVolts / 2 /
               (capture.FullScaleCode - capture.MidScaleCode);
    }
    CSimCalConfig savedSim;
};

using DcVerificationTest = VerifyOnModel<16>;
// AC coupling only, its +/-1 V range at impedance 16.
class SineVerificationTest : public VerifyOnModel<51>
{
protected:
    SineVerificationTest()
    {
        context->selectedCoupling = 1;
        context->selectedImpedance = 16;
    }
};
// DC only, with the zero-level check; its one 50 ohm range is +/-400 mV.
using ZeroLevelTest = VerifyOnModel<18>;
// DC-coupled without the AC-verification property.
using NoAcVerificationModelTest = VerifyOnModel<9>;

// The couplings of the verified series, in order, each verified by the DC method.
std::vector<std::int32_t> VerifiedCouplings(const CCalRunContext& context)
{
    std::vector<std::int32_t> couplings;
    if (const CCalDataSeriesArray* array = context.results.Slot(CAL_TASK_VERIFY_CALIBRATION))
        for (std::size_t i = 0; i < array->size(); ++i) {
            couplings.push_back((*array)[i].m_coupling);
            EXPECT_EQ((*array)[i].m_acMethod, 0);
        }
    return couplings;
}

// With every coupling chosen a DC-coupled model verifies AC too only with the AC-verification
// property, in the coupling table's order.
TEST_F(DcVerificationTest, EveryCouplingVerifiesAcWithTheAcVerificationProperty)
{
    ASSERT_TRUE(System().GetBoard(0)->HasAcVerification());
    context->allCouplings = 1;
    Verify();
    EXPECT_EQ(VerifiedCouplings(*context), (std::vector<std::int32_t>{2, 1}));
}

TEST_F(NoAcVerificationModelTest, EveryCouplingVerifiesOnlyDcWithoutTheProperty)
{
    ASSERT_FALSE(System().GetBoard(0)->HasAcVerification());
    context->allCouplings = 1;
    context->selectedInputRange = 12;
    Verify();
    EXPECT_EQ(VerifiedCouplings(*context), (std::vector<std::int32_t>{2}));
}

// +3 mV on +/-1 V is +0.30 % of the half span on every level; T = 2 gives limits of +/-0.02 V.
TEST_F(DcVerificationTest, AKnownLevelErrorReadsOnEveryLevel)
{
    Verify();
    const CCalDataSeries& series = OnlySeries();
    EXPECT_EQ(series.m_channel, 0);
    EXPECT_EQ(series.m_coupling, 2);
    EXPECT_EQ(series.m_impedance, 2);
    EXPECT_EQ(series.m_inputRange, 10);
    EXPECT_EQ(series.m_acMethod, 0);
    const double code = CodeVolts();
    ASSERT_LT(code, 0.003);
    ASSERT_EQ(series.m_points.size(), 3u);
    const double levels[] = {0.0, 0.75, -0.75};
    for (std::size_t i = 0; i < 3; ++i) {
        const CCalDataPoint& p = series.m_points[i];
        SCOPED_TRACE(levels[i]);
        EXPECT_EQ(p.expected, levels[i]);
        EXPECT_NEAR(p.error, 0.3, code * 100.0);
        EXPECT_NEAR(p.measured, levels[i] + 0.003, code);
        EXPECT_NEAR(p.lowerLimit, levels[i] - 0.02, 1e-12);
        EXPECT_NEAR(p.upperLimit, levels[i] + 0.02, 1e-12);
        EXPECT_EQ(p.status, CCalDataPoint::kPass);
    }
    EXPECT_EQ(context->pointsTotal, 3);
    EXPECT_EQ(context->pointsFailed, 0);
    EXPECT_NEAR(context->largestError, 0.3, code * 100.0);
    EXPECT_THAT(sent, ::testing::Contains("2:Task 1 of 1: Verifying calibration ..."));
    EXPECT_THAT(sent, ::testing::Contains(::testing::StartsWith("3:Verifying channel A : DC : ")));
    EXPECT_EQ(sent.back(), "3:$PPASS\n");
}

// 1.7 % of the half span is past the warning threshold (1.6), 2.1 % past the tolerance (2).
TEST_F(DcVerificationTest, ShiftsPastTheThresholdsWarnAndFail)
{
    const struct
    {
        double shift;
        std::uint32_t status;
        int failed;
        const char* line;
    } cases[] = {{0.017, kWarning, 0, "3:$PPASS\n"}, {0.021, CCalDataPoint::kFail, 3, "3:$FFAIL\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shift);
        SetSimErrorTerms(CSimErrorTerms{.levelOffsetVolts = c.shift, .noise = false});
        Verify();
        for (const CCalDataPoint& p : OnlySeries().m_points)
            EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(context->pointsFailed, c.failed);
        EXPECT_EQ(sent.back(), c.line);
    }
}

// A calibrator that stops at 0.5 V: +0.75 V becomes 0.5 V, marked and counted.
TEST_F(DcVerificationTest, ALevelAboveTheCalibratorsRangeIsClampedAndMarked)
{
    CSimCalConfig::Instance().MaxLevel = 0.5;
    Verify();
    const CCalDataPoint& p = OnlySeries().m_points.at(1);
    EXPECT_EQ(p.expected, 0.5);
    EXPECT_EQ(p.status, kWarning | CCalDataPoint::kMarkSettingChanged);
    EXPECT_EQ(context->footnoteCounters[kFootnoteSettingChanged], 1);
}

// The first point takes the flags the calibration steps left and clears them; with
// ShowDacValues every point carries the channel's calibration-table codes.
TEST_F(DcVerificationTest, ThePointTakesTheConditionFlagsAndTheCalibrationCodes)
{
    CCalConfig::Instance().ShowDacValues = 1;
    state.eeprom.assign(512, 0);
    context->eepromImages = state.eeprom.data();
    context->correctionFlags[1] = 1;  // offset correction out of range
    context->codeWarningFlags[3] = 1; // position code near its end
    Verify();
    const std::vector<CCalDataPoint>& points = OnlySeries().m_points;
    EXPECT_EQ(points[0].status,
              kWarning | CCalDataPoint::kMarkOffsetCorrection | CCalDataPoint::kMarkPositionCodeNearEnd);
    EXPECT_EQ(points[1].status, CCalDataPoint::kPass);
    EXPECT_EQ(context->footnoteCounters[kFootnoteOffsetCorrection], 1);
    EXPECT_EQ(context->correctionFlags[1], 0);
    EXPECT_EQ(context->codeWarningFlags[3], 0);
    int gain = 0, offset = 0, position = 0;
    CBoard::EepromImage image{};
    ASSERT_TRUE(System().GetBoard(0)->GetCalTableEntry(image, 1, 10, 2, 2, gain, offset, position));
    for (const CCalDataPoint& p : points) {
        EXPECT_EQ(p.gainCode, gain);
        EXPECT_EQ(p.offsetCode, offset);
        EXPECT_EQ(p.positionCode, position);
    }
    EXPECT_NE(gain, 0);
}

// On an AC-only model the sine's RMS carries the amplitude factor and the simulated board's
// roll-off at VerifyFrequency_hz; the judgement follows the error's band.
TEST_F(SineVerificationTest, TheSinePointReadsTheAmplitudeErrorThroughTheRollOff)
{
    const auto* board = dynamic_cast<const CSimBoard*>(System().GetBoard(0));
    ASSERT_NE(board, nullptr);
    const double rollOff =
        1.0 + 2.0 * M_PI * CCalConfig::Instance().VerifyFrequency_hz * board->GetBandwidthCoefficient();
    const double level = 0.75; // L = 75 % of the half span H = 1 V
    for (const double g : {1.0, 1.015, 1.031, 1.045}) {
        SCOPED_TRACE(g);
        SetSimErrorTerms(CSimErrorTerms{.amplitudeFactor = g, .noise = false});
        Verify();
        const CCalDataSeries& series = OnlySeries();
        EXPECT_EQ(series.m_acMethod, 1);
        const CCalDataPoint& sine = series.m_points.back();
        const double expected = (g / rollOff - 1.0) * level * 100.0;
        EXPECT_NEAR(sine.error, expected, 0.05);
        EXPECT_NEAR(sine.expected, level / std::sqrt(2.0), 1e-12);
        const std::uint32_t band = std::fabs(sine.error) >= 2.0   ? CCalDataPoint::kFail
                                   : std::fabs(sine.error) >= 1.6 ? kWarning
                                                                  : CCalDataPoint::kPass;
        EXPECT_EQ(sine.status, band);
        if (g == 1.015)
            EXPECT_EQ(band, CCalDataPoint::kPass);
        if (g == 1.045)
            EXPECT_EQ(band, CCalDataPoint::kFail);
    }
}

// With noise on, the zero-level point reads the noise's RMS over H / sqrt 2; it has no limits
// and takes the condition flags without clearing them.
TEST_F(ZeroLevelTest, TheZeroLevelPointReadsTheNoise)
{
    ASSERT_TRUE(System().GetBoard(0)->HasZeroLevelCheck());
    SetSimErrorTerms(CSimErrorTerms{});
    context->correctionFlags[0] = 1;
    std::vector<CCalDataPoint> points;
    RunOnWorker([&](CCalRunContext& c) { c.VerifySineLevel(0, 7, 2, 2, 1, points); });
    ASSERT_EQ(points.size(), 2u);
    const double half = 0.4;
    const double noiseRms = 0.01 / 6.0;
    const double expected = noiseRms * 100.0 / (half / std::sqrt(2.0));
    EXPECT_NEAR(points[0].error, expected, 0.1 * expected);
    EXPECT_EQ(points[0].expected, 0.0);
    EXPECT_EQ(points[0].lowerLimit, 0.0);
    EXPECT_EQ(points[0].upperLimit, 0.0);
    EXPECT_TRUE(points[0].status & CCalDataPoint::kMarkGainCorrection);
    // The sine point after it takes the flag too, and clears it.
    EXPECT_TRUE(points[1].status & CCalDataPoint::kMarkGainCorrection);
    EXPECT_EQ(context->correctionFlags[0], 0);
    EXPECT_EQ(context->footnoteCounters[kFootnoteGainCorrection], 2);
}

} // namespace
} // namespace korvel::test
