// Input offset and unipolar position on the simulated board, whose staged position code moves
// the trace by (code - 2^b/2) / 2^b x polarity of the half span while DebugFlags bit 3 is set,
// and whose levels carry the error terms' +3 mV.
#include "board/Board.h"
#include "board/BoardModelProperties.h"
#include "board/BoardSettings.h"
#include "calibration/engine/Acquire.h"
#include "calibration/engine/AcquisitionSetup.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/engine/OnUiThread.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Config.h"
#include "core/ResString.h"
#include "core/WindowMessages.h"
#include "platform/Messages.h"
#include "resources/StringIds.h"
#include "sim/SimCalConfig.h"
#include "sim/SimErrorTerms.h"
#include "tests/calibration/engine/CalReportTaskFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace korvel::test {
namespace {

constexpr std::uint32_t kWarning = CCalDataPoint::kPassWarning;
constexpr std::uint32_t kLimited = CCalDataPoint::kMarkSettingChanged;

// One board of a type, one 50 ohm DC range: by default type 16 (16-bit position DAC of
// polarity +1, AC verification) at +/-1 V, where the half span h is 1 V.
class PositionTaskTest : public CalReportTaskFixture
{
protected:
    explicit PositionTaskTest(std::int32_t type = 16, std::int32_t range = 10)
        : CalReportTaskFixture(1, type), savedSim(CSimCalConfig::Instance())
    {
        SetSimErrorTerms(CSimErrorTerms{.levelOffsetVolts = 0.003, .noise = false});
        context->taskNumber = 1;
        context->selectedInputRange = range;
        state.eeprom.assign(512, 0);
        context->eepromImages = state.eeprom.data();
    }
    ~PositionTaskTest() override
    {
        SetSimErrorTerms(CSimErrorTerms{});
        CSimCalConfig::Instance() = savedSim;
    }

    CBoard& Board() { return *System().GetBoard(0); }
    bool CalibrationBitSet() const { return (config().DebugFlags & 0x8) != 0; }

    // The unipolar task run afresh; its series.
    const CCalDataSeriesArray& Unipolar()
    {
        context->FreeSeries();
        context->pointsTotal = context->pointsFailed = 0;
        context->footnoteCounters.fill(0);
        context->largestError = 0.0;
        context->currentKind = CAL_TASK_UNIPOLAR_POSITION;
        sent.clear();
        RunOnWorker([](CCalRunContext& c) { c.UnipolarPositionTask(); });
        return *context->results.Slot(CAL_TASK_UNIPOLAR_POSITION);
    }

    int PositionBits()
    {
        return GetBoardModelProperties(Board().GetBoardType(), Board().GetBoardRevision()).positionDacBits;
    }
    // The level (V) that cancels the trace's move with the position code at the end.
    double CancellingLevel(std::int32_t code)
    {
        const double span = std::ldexp(1.0, PositionBits());
        return -(code - span / 2) / span * Board().GetCalPolarity2();
    }

    // The mean of channel A at 0 V from the calibrator with bit 3 set, as a later task sees it.
    double MeanWithCalibrationCodes()
    {
        const auto setBit = [this](bool on) {
            OnUiThread([this, on] {
                config().DebugFlags = on ? config().DebugFlags | 0x8u : config().DebugFlags & ~0x8u;
                Board().GetSettings().PublishSnapshot();
            });
        };
        double mean = 0.0;
        setBit(true);
        RunOnWorker([&mean](CCalRunContext& c) {
            c.currentKind = CAL_TASK_VERIFY_CALIBRATION;
            SetupAcquisition(c, 1);
            SetupInputs(c, 10, 2, 2);
            ShowChannel(c, 0, 10, -1.0);
            RouteInput(*c.switchDevice, 1, 0, false);
            c.analogDevice->SetDcLevel(2, 0.0);
            Acquire(c, 1, 1, 10000);
            WaveformStats(0, nullptr, nullptr, &mean, nullptr, nullptr, 0, 0);
        });
        setBit(false);
        return mean;
    }

    CSimCalConfig savedSim;
};

// The ends move the trace by about half the half span; each search ends within its 1 % step of
// the level that cancels the move, I = +/-50 %, judged against UnipolarPassRange_percent.
TEST_F(PositionTaskTest, TheSearchesFindTheLevelsThatCancelTheEndsAndAreJudged)
{
    ASSERT_TRUE(opened);
    ASSERT_EQ(PositionBits(), 16);
    const std::int32_t u = 65535;
    // Polarity +1: the first pass drives the code to 0, the second to u.
    ASSERT_EQ(Board().GetCalPolarity2(), 1);
    const std::int32_t codes[] = {0, u};
    const struct
    {
        double passRange;
        std::uint32_t status;
        const char* line;
    } cases[] = {{40.0, CCalDataPoint::kPass, "3:$PPASS\n"},
                 {46.0, kWarning, "3:$PPASS\n"},
                 {55.0, CCalDataPoint::kFail, "3:$FFAIL\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passRange);
        CCalConfig::Instance().UnipolarPassRange_percent = c.passRange;
        const CCalDataSeriesArray& array = Unipolar();
        ASSERT_EQ(array.size(), 1u);
        const CCalDataSeries& series = array[0];
        EXPECT_EQ(series.m_coupling, 2);
        EXPECT_EQ(series.m_inputRange, 10);
        ASSERT_EQ(series.m_points.size(), 2u);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            const CCalDataPoint& p = series.m_points[static_cast<std::size_t>(pass)];
            EXPECT_EQ(p.expected, codes[pass] * 100.0 / u);
            EXPECT_NEAR(p.measured, CancellingLevel(codes[pass]), 0.01 + 0.001);
            EXPECT_NEAR(p.error, p.measured * 100.0, 1e-9);
            EXPECT_NEAR(std::fabs(p.error), 50.0, 1.5);
            EXPECT_EQ(p.status, c.status);
        }
        EXPECT_GT(series.m_points[0].measured, 0.0);
        EXPECT_LT(series.m_points[1].measured, 0.0);
        EXPECT_EQ(context->pointsTotal, 2);
        EXPECT_EQ(context->pointsFailed, c.status == CCalDataPoint::kFail ? 2 : 0);
        EXPECT_NEAR(std::fabs(context->largestError), 50.0, 1.5);
        EXPECT_EQ(sent.back(), c.line);
        EXPECT_FALSE(CalibrationBitSet());
    }
    EXPECT_THAT(sent, ::testing::Contains("2:Task 1 of 1: Measure unipolar position ..."));
    EXPECT_EQ(config().DebugFlags & 0x8, 0u);
    EXPECT_EQ(CBoardSettings::GetCalibratingBoard(), 1u);
}

// After the task the channel's own entry is in effect again: a later measurement with bit 3
// set sees the trace where the nominal codes put it, not moved by the last end code.
TEST_F(PositionTaskTest, TheChannelsOwnCodesAreInEffectAfterTheTask)
{
    ASSERT_TRUE(opened);
    Unipolar();
    EXPECT_NEAR(MeanWithCalibrationCodes(), 0.003, 0.002);
}

// The calibrator's DC range ends at 0.3 h: each search stops at its first level beyond it, the
// point judged with that level, warned, marked and counted once; the report marks the result
// with the output-range footnote.
TEST_F(PositionTaskTest, ACalibratorLimitStopsTheSearchAndMarksThePoint)
{
    ASSERT_TRUE(opened);
    CSimCalConfig::Instance().MaxLevel = 0.3;
    CSimCalConfig::Instance().MinLevel = -0.3;
    CCalConfig::Instance().UnipolarPassRange_percent = 20.0;
    const CCalDataSeriesArray& array = Unipolar();
    ASSERT_EQ(array.size(), 1u);
    for (const CCalDataPoint& p : array[0].m_points) {
        EXPECT_GT(std::fabs(p.measured), 0.3);
        EXPECT_LT(std::fabs(p.measured), 0.3 + 0.51);
        EXPECT_EQ(p.status, kWarning | kLimited);
    }
    EXPECT_EQ(context->footnoteCounters[kFootnoteSettingChanged], 2);

    context->FreeSeries();
    context->footnoteCounters.fill(0);
    context->pointsTotal = 0;
    EXPECT_EQ(RunTasks(CalTaskBit(CAL_TASK_UNIPOLAR_POSITION)), 1);
    const nlohmann::json doc = Report();
    const nlohmann::json table = TableWith(doc, "Measure unipolar position");
    ASSERT_FALSE(table.is_null()) << doc.dump();
    ASSERT_EQ(table["rows"].size(), 3u);
    const int result = Column(table, "Result");
    for (std::size_t r = 1; r < 3; ++r) {
        EXPECT_EQ(table["rows"][r][result]["text"], "PASS[1]");
        EXPECT_EQ(table["rows"][r][result]["refs"], nlohmann::json::array({"#ftn.id1"}));
    }
    ASSERT_EQ(doc["footnotes"].size(), 1u);
    EXPECT_EQ(doc["footnotes"][0], "[1]" + LoadResString(sid::CalFootnoteSettingChanged));
}

// With every coupling chosen, AC series only on a board with the AC-verification property.
class NoAcVerificationTest : public PositionTaskTest
{
protected:
    NoAcVerificationTest() : PositionTaskTest(9, 12) {}
};

TEST_F(NoAcVerificationTest, NoAcSeriesWithoutTheProperty)
{
    ASSERT_TRUE(opened);
    ASSERT_FALSE(Board().HasAcVerification());
    CCalConfig::Instance().UnipolarPassRange_percent = 20.0;
    context->allCouplings = 1;
    const CCalDataSeriesArray& array = Unipolar();
    ASSERT_EQ(array.size(), 1u);
    EXPECT_EQ(array[0].m_coupling, 2);
}

TEST_F(PositionTaskTest, AcSeriesWithTheAcVerificationProperty)
{
    ASSERT_TRUE(opened);
    ASSERT_TRUE(Board().HasAcVerification());
    context->allCouplings = 1;
    const CCalDataSeriesArray& array = Unipolar();
    std::vector<std::int32_t> couplings;
    for (std::size_t i = 0; i < array.size(); ++i)
        couplings.push_back(array[i].m_coupling);
    EXPECT_THAT(couplings, ::testing::UnorderedElementsAre(1, 2));
}

// Bit 3 is cleared and the unfinished series dropped when a measurement raises; without the
// run's EEPROM image the task refuses to start.
TEST_F(PositionTaskTest, ErrorsEndTheTaskWithBit3Clear)
{
    ASSERT_TRUE(opened);
    context->currentKind = CAL_TASK_UNIPOLAR_POSITION;
    CCalPlugin* const analog = context->analogDevice;
    context->analogDevice = nullptr;
    EXPECT_EQ(FailureOnWorker([](CCalRunContext& c) { c.UnipolarPositionTask(); }),
              "Analog calibrator plugin not enabled.");
    context->analogDevice = analog;
    EXPECT_FALSE(CalibrationBitSet());
    ASSERT_NE(context->results.Slot(CAL_TASK_UNIPOLAR_POSITION), nullptr);
    EXPECT_EQ(context->results.Slot(CAL_TASK_UNIPOLAR_POSITION)->size(), 0u);

    context->eepromImages = nullptr;
    EXPECT_EQ(FailureOnWorker([](CCalRunContext& c) { c.UnipolarPositionTask(); }),
              "EEPROM data not loaded.");
}

// An abort after the first point: the dispatcher ends the run with "Calibration aborted", the
// unfinished series is freed and bit 3 is clear.
TEST_F(PositionTaskTest, AnAbortMidSeriesEndsTheRun)
{
    ASSERT_TRUE(opened);
    const platform::HWND recorder = state.sheetHandle;
    state.sheetHandle =
        platform::CreateWindowHandle([this](std::uint32_t msg, std::uintptr_t w, std::intptr_t) {
            if (msg == WM_WIZARD_PROGRESS && w == 1)
                state.abortRequested = 1;
            return std::intptr_t{0};
        });
    EXPECT_EQ(RunTasks(CalTaskBit(CAL_TASK_UNIPOLAR_POSITION)), 0);
    platform::DestroyWindowHandle(state.sheetHandle);
    state.sheetHandle = recorder;
    state.abortRequested = 0;
    EXPECT_THAT(log.Lines(), ::testing::Contains(::testing::HasSubstr("Calibration aborted")));
    const CCalDataSeriesArray* array = context->results.Slot(CAL_TASK_UNIPOLAR_POSITION);
    EXPECT_TRUE(!array || array->size() == 0u);
    EXPECT_EQ(context->pointsTotal, 1);
    EXPECT_FALSE(CalibrationBitSet());
}

// Input offset: the range's centre through the DC verification, one level per series; +3 mV on
// a 2 Vpp range reads +0.3 % of the half span in the report.
TEST_F(PositionTaskTest, TheInputOffsetReportShowsTheLevelError)
{
    ASSERT_TRUE(opened);
    context->currentKind = CAL_TASK_INPUT_OFFSET;
    RunOnWorker([](CCalRunContext& c) { c.InputOffsetTask(0); });
    const CCalDataSeriesArray* array = context->results.Slot(CAL_TASK_INPUT_OFFSET);
    ASSERT_TRUE(array && array->size() == 1u);
    ASSERT_EQ((*array)[0].m_points.size(), 1u);
    EXPECT_EQ((*array)[0].m_points[0].expected, 0.0);
    EXPECT_THAT(sent, ::testing::Contains("2:Task 1 of 1: Measuring offset  ..."));

    context->FreeSeries();
    context->pointsTotal = 0;
    EXPECT_EQ(RunTasks(CalTaskBit(CAL_TASK_INPUT_OFFSET)), 1);
    const nlohmann::json doc = Report();
    const nlohmann::json table = TableWith(doc, "Verify offset");
    ASSERT_FALSE(table.is_null()) << doc.dump();
    ASSERT_EQ(table["rows"].size(), 2u);
    EXPECT_EQ(table["rows"][1][Column(table, "Error")]["text"], "+0.3 %");
    EXPECT_EQ(table["rows"][1][Column(table, "Result")]["text"], "PASS");
}

} // namespace
} // namespace korvel::test
