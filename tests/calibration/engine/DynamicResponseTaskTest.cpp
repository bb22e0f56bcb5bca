// The dynamic response on the simulated board: its noise is the known truth of the SNR, and
// the level search stops where that noise starts to clip.
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/engine/ResponseSweepSteps.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Config.h"
#include "core/Global.h"
#include "platform/Messages.h"
#include "tests/calibration/engine/CalTaskFixture.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <set>

namespace korvel::test {
namespace {

constexpr double kHalfRange = 0.2;         // +/-200 mV, the board's smallest range
constexpr double kNoiseVolts = 0.01 / 6.0; // the simulated calibrator's noise (RMS)

class DynamicResponseTaskTest : public CalTaskFixture
{
protected:
    DynamicResponseTaskTest()
    {
        CCalConfig& cal = CCalConfig::Instance();
        cal.DynLowerFreqLimit_hz = 1e6;
        cal.DynUpperFreqLimit_percent = 10; // 1, 2, 5 and 10 MHz; the calibrator ends at 10 MHz
        cal.DynPauseBetweenMeasurements_ms = 0;
        context->currentKind = CAL_TASK_DYNAMIC_RESPONSE;
        context->selectedInputRange = 6;
    }
};

TEST_F(DynamicResponseTaskTest, SpectrumFiguresFollowTheSimulatedNoise)
{
    ASSERT_TRUE(opened);
    CBoard& board = *CGlobal::Instance().m_boardSystem->GetBoard(0);
    // The view while the points are measured, seen by the sheet at each progress step.
    std::set<std::int32_t> viewsDuringSteps;
    const platform::HWND fixtureSheet = state.sheetHandle;
    state.sheetHandle = platform::CreateWindowHandle([&](std::uint32_t msg, std::uintptr_t w, std::intptr_t) {
        if (msg == WM_WIZARD_PROGRESS && w == 1)
            viewsDuringSteps.insert(config().ViewMode);
        return std::intptr_t{0};
    });
    const std::int32_t viewBefore = config().ViewMode;
    RunOnWorker([](CCalRunContext& c) { c.DynamicResponseTask(0); });
    platform::DestroyWindowHandle(state.sheetHandle);
    state.sheetHandle = fixtureSheet;
    EXPECT_EQ(viewsDuringSteps, std::set<std::int32_t>{1});
    EXPECT_EQ(config().ViewMode, viewBefore);

    const CCalDataSeriesArray* array = context->results.Slot(CAL_TASK_DYNAMIC_RESPONSE);
    ASSERT_TRUE(array && array->size() == 1);
    const CCalDataSeries& series = (*array)[0];
    ASSERT_EQ(series.m_points.size(), 4u);
    EXPECT_EQ(series.m_points[3].status, 0x10003u); // past the calibrator's 10 MHz
    EXPECT_EQ(series.m_points[3].measured, 0.0);
    EXPECT_EQ(context->pointsSkipped, 1);

    const double lsb = 2.0 * kHalfRange / std::ldexp(1.0, board.GetBitsPerSample());
    const double noise = std::sqrt(kNoiseVolts * kNoiseVolts + lsb * lsb / 12.0);
    const std::vector<std::optional<double>> rates = UsableSampleRates(board, board.GetChannelCount(), false);
    for (std::size_t i = 0; i < 3; ++i) {
        const CCalDataPoint& p = series.m_points[i];
        const double* v = p.values;
        EXPECT_EQ(p.status & 0xFFFFu, 1u) << p.frequency;
        EXPECT_NEAR(v[2], 20.0 * std::log10(p.measured / noise), 0.5) << p.frequency;
        EXPECT_NEAR(v[9], (v[8] - 1.76) / 6.02, 1e-9) << p.frequency;
        const auto rate = std::find_if(rates.begin(), rates.end(), [&](const std::optional<double>& r) {
            return r && *r > 2.0 * p.frequency;
        });
        ASSERT_NE(rate, rates.end());
        EXPECT_NEAR(v[0], p.frequency, **rate / config().FFTMaxEntries) << p.frequency;
        // The search backed off to 95 % of a level where the noise peaks just stay in range.
        const double percent = p.expected * 2.0 * std::sqrt(2.0) / (2.0 * kHalfRange) * 100.0;
        EXPECT_GE(percent, 0.95 * (100.0 * (1.0 - 0.01 / kHalfRange) - 0.2)) << p.frequency;
    }
    EXPECT_EQ(series.m_points[0].error, 0.0); // the reference
}

} // namespace
} // namespace korvel::test
