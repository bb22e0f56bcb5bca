/*
 * Checks the DC position of the inputs in two tasks. The offset task walks the selected
 * combinations and hands each to VerifyDcLevels. The unipolar task drives the position code to
 * both ends of its range and searches for the calibrator level that brings the trace back to where
 * it lay with the stored code, so the level found shows how far the position can shift the input.
 * That search changes the codes in use, so each combination reads them first and stages them again
 * when its two passes are done.
 */
#include "calibration/engine/CalRunContext.h"

#include "board/Board.h"
#include "board/BoardImpedances.h"
#include "board/BoardModelProperties.h"
#include "calibration/engine/Acquire.h"
#include "calibration/engine/AcquisitionSetup.h"
#include "calibration/engine/CalEntry.h"
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/engine/VerificationSteps.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "core/Tchar_exception.h"
#include "kvx/BoardIdentity.h"
#include "kvx/Electrical.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <memory>
#include <utility>

namespace {

constexpr std::int32_t kAc = static_cast<std::int32_t>(kvx::coupling_t::ac);

std::int32_t Id(kvx::impedance_t impedance)
{
    return static_cast<std::int32_t>(kvx::to_c(impedance));
}

std::int32_t Id(kvx::input_range_t range)
{
    return static_cast<std::int32_t>(kvx::to_c(range));
}

} // namespace

// The flag chooses the status text and the result array; the levels are verified by the same call
// in both cases.
void CCalRunContext::InputOffsetTask(std::int32_t dualEdge)
{
    SendProgress(0, CountProgressSteps(*this));
    SendStatus(TaskTitle(*this) +
               LoadResString(dualEdge ? sid::CalMeasuringOffsetDualEdge : sid::CalMeasuringOffset));
    CBoard& master = MasterBoard();
    SetupAcquisition(*this, 1, LowCrosstalkRate(master, 1));
    CCalDataSeriesArray& array =
        results.AllocCalDataSeriesArray(dualEdge ? CAL_TASK_OFFSET_DES : CAL_TASK_INPUT_OFFSET);
    const auto couplings = CGlobal::Instance().CouplingTable;
    for (const int channel : SelectedChannels(*this)) {
        for (const auto& entry : couplings) {
            const std::int32_t coupling = entry.m_id;
            if (!allCouplings && coupling != selectedCoupling)
                continue;
            for (const kvx::impedance_t impedance : GetSupportedImpedances(master)) {
                if (!allImpedances && Id(impedance) != selectedImpedance)
                    continue;
                for (const kvx::input_range_t range :
                     RangesForChannel(master, impedance, true, allInputRanges != 0, selectedInputRange)) {
                    auto series = std::make_unique<CCalDataSeries>();
                    series->m_channel = channel;
                    series->m_coupling = coupling;
                    series->m_impedance = Id(impedance);
                    series->m_inputRange = Id(range);
                    VerifyDcLevels(channel, series->m_inputRange, series->m_impedance, coupling, 0,
                                   series->m_points);
                    array.Add(std::move(series));
                }
            }
        }
    }
}

void CCalRunContext::UnipolarPositionTask()
{
    CBoard& master = MasterBoard();
    // Refused before any progress is sent: the measurement starts from stored calibration codes,
    // so a board without databases needs its EEPROM images loaded.
    if (!master.UsesBoardDatabases() && !eepromImages)
        throw Tchar_exception("EEPROM data not loaded.");
    SendProgress(0, CountProgressSteps(*this));
    SendStatus(TaskTitle(*this) + LoadResString(sid::CalMeasuringUnipolarPosition));
    SetupAcquisition(*this, 1);
    CCalDataSeriesArray& array = results.AllocCalDataSeriesArray(CAL_TASK_UNIPOLAR_POSITION);
    const int perBoard = master.GetChannelCount();
    const auto couplings = CGlobal::Instance().CouplingTable;
    for (const int channel : SelectedChannels(*this)) {
        const int boardIndex = SplitSystemChannel(channel, perBoard).board;
        // Impedances, ranges and AC support are asked of the board that carries the channel, not
        // of the master.
        CBoard& board = SystemBoard(boardIndex);
        for (const auto& entry : couplings) {
            const std::int32_t coupling = entry.m_id;
            if (!allCouplings && coupling != selectedCoupling)
                continue;
            // A combination left out here gets no series.
            if (coupling == kAc && !board.HasAcVerification())
                continue;
            for (const kvx::impedance_t impedance : GetSupportedImpedances(board)) {
                if (!allImpedances && Id(impedance) != selectedImpedance)
                    continue;
                for (const kvx::input_range_t range :
                     RangesForChannel(board, impedance, true, allInputRanges != 0, selectedInputRange)) {
                    auto series = std::make_unique<CCalDataSeries>();
                    series->m_channel = channel;
                    series->m_coupling = coupling;
                    series->m_impedance = Id(impedance);
                    series->m_inputRange = Id(range);
                    {
                        // The inner braces end this object's life as soon as the measurement
                        // returns or throws, before the series is stored.
                        const CalibratingBoardScope calibrating(boardIndex,
                                                                CalibratingBoardScope::kKeepBoard);
                        MeasureUnipolarPosition(channel, series->m_inputRange, series->m_impedance, coupling,
                                                series->m_points);
                    }
                    array.Add(std::move(series));
                }
            }
        }
    }
}

// Appends two points, one for each end of the position range, each holding the calibrator level in
// volts that balances the shift.
void CCalRunContext::MeasureUnipolarPosition(std::int32_t channel, std::int32_t inputRange,
                                             std::int32_t impedance, std::int32_t coupling,
                                             std::vector<CCalDataPoint>& points)
{
    const CCalConfig& cal = CCalConfig::Instance();
    const CombinationNames n = NamesOfCombination(channel, coupling, impedance, inputRange);
    SendLogLine(
        fmt::format("Measuring channel {} : {} : {} : {} ... ", n.channel, n.coupling, n.impedance, n.range));
    SetupAcquisition(*this, 1);
    SetupInputs(*this, inputRange, impedance, coupling);
    SetupTrigger(0, 0, -1, 0.0, -1);
    // Half the peak-to-peak range in volts, the base for the search steps and for the reported
    // percentage.
    const double h = kvx::input_range_pkpk_volts(kvx::from_c<kvx::input_range_t>(inputRange)) / 2.0;
    ShowChannel(*this, channel, inputRange, h);
    CCalPlugin& analog = AnalogDevice(*this);
    double dmin = 0.0;
    double dmax = 0.0;
    analog.GetDcLimits(impedance, dmin, dmax);
    SetSwitchPaths(*this, {{1, kChannelConnector}, {10, 26}}, channel);

    const CalEntry e = MakeCalEntry(channel, inputRange, impedance, coupling);
    CBoard& board = *e.board;
    // Throws when the codes cannot be set, so no reading is taken with codes other than those
    // intended.
    const auto put = [&](std::int32_t gain, std::int32_t offset, std::int32_t position) {
        if (!PutCalCodes(*this, e, gain, offset, position))
            throw Tchar_exception("Set DAC values failed.");
    };
    std::int32_t g = 0;
    std::int32_t o = 0;
    std::int32_t p = 0;
    ReadCalCodes(*this, e, g, o, p, "[1462] Get cal table entry failed.");
    if (!board.HasOffsetCalibration() && board.HasAcVerification() && coupling == kAc)
        std::swap(o, p);
    const std::int32_t bits =
        GetBoardModelProperties(board.GetBoardType(), board.GetBoardRevision()).positionDacBits;
    // The highest position code: 12 bits give 4095. The bounds keep the shift within a 32-bit
    // integer; other widths leave 0, and the expected value below is then 0 as well.
    const std::int32_t u = bits > 0 && bits < 31 ? (std::int32_t{1} << bits) - 1 : 0;

    const double s0 = h * cal.UnipolarCoarseStep_percent / 100.0;
    // The lower bounds of 1 mV and 0.1 mV keep the fine steps above zero, so the search moves even
    // when the mean reads zero. With half a range of 0.5 V, a first fine step of 0.1 percent would
    // be 0.5 mV and is raised to 1 mV.
    const double s1 = std::max(h * cal.UnipolarFineStep1_percent / 100.0, 0.001);
    const double s2 = std::max(h * cal.UnipolarFineStep2_percent / 100.0, 0.0001);
    const double passRange = cal.UnipolarPassRange_percent;
    const int q = board.GetCalPolarity2();

    // Sets the level before acquiring, so the mean belongs to that level. The over-range count is
    // optional and is overwritten by each reading.
    const auto meanReading = [&](double level, int* overRange) {
        analog.SetDcLevel(impedance, level);
        Acquire(*this, 1, acquisitionsPerMeasurement, 10000);
        double mean = 0.0;
        WaveformStats(channel, nullptr, nullptr, &mean, nullptr, overRange, 0, 0);
        return mean;
    };

    bool anyFailed = false;
    for (int pass = 0; pass < 2; ++pass) {
        // The previous pass leaves an end code in place, so the stored codes go back before the
        // mean at 0 V is taken as the target.
        put(g, o, p);
        const double w = meanReading(0.0, nullptr);
        // Below 1 the polarity sends pass 0 to the highest code and pass 1 to zero; from 1 upward
        // the order is reversed.
        const bool high = (pass == 0) == (q < 1);
        const std::int32_t end = high ? u : 0;
        put(g, o, end);

        // Pass 1 mirrors pass 0: its levels and readings are searched with their signs turned.
        const double sign = pass == 0 ? 1.0 : -1.0;
        double x = 0.0;
        bool refine = false;
        bool limited = false;
        int overRange = 0;
        // Climbs until the mean exceeds the target, then steps back until it falls below. Suppose
        // the trace sits 0.4 V low, the target is 0 and the fine steps are 1 mV and 0.1 mV: the
        // level goes 0, 0.4, 0.401, then 0.4009, 0.4 and 0.3999 V, where the mean of -0.1 mV ends
        // the search.
        for (;;) {
            const double m = sign * meanReading(x, &overRange);
            const double target = sign * w;
            const double y = sign * x;
            double next = y;
            // Tested first because the mean of a clipped trace does not tell the distance; the
            // level moves on by the coarse step, even while refining.
            if (overRange)
                next = y + s0;
            else if (!refine && m <= target)
                next = y + std::max(s1, std::fabs(m));
            else if (!refine) {
                next = y - s2;
                refine = true;
            } else if (m >= target)
                next = y - std::max(s2, std::fabs(m));
            else
                break;
            x = sign * next;
            // The calibrator cannot output this level, so the search ends without trying it. The
            // point keeps the level just past the limit and is graded with the limited flag.
            if (x > dmax || x < dmin) {
                limited = true;
                break;
            }
        }

        CCalDataPoint point;
        // The end code in percent of the highest one, so 100 or 0.
        point.expected = u > 0 ? end * 100.0 / u : 0.0;
        point.measured = x;
        // Signed percent of half the range: 0.3999 V of 0.5 V is 79.98. The mirrored pass normally
        // gives a negative value.
        point.error = x * 100.0 / h;
        if (std::fabs(point.error) > std::fabs(largestError))
            largestError = point.error;
        const double magnitude = std::fabs(point.error);
        // The test is for too little shift, so a small magnitude fails. With a pass range of 70
        // percent, 79.98 passes clear, 75 passes but is below 77 and sets the near-limit flag, and
        // 65 fails.
        const bool failed = magnitude < passRange;
        anyFailed = anyFailed || failed;
        point.status = GradePoint(*this, failed, magnitude < 1.1 * passRange, overRange, limited);
        points.push_back(point);
        ++pointsTotal;
        SendProgress(1, 0);
    }
    // The stored entry back in the working store; without databases the channel's own codes
    // staged again, or the end-of-range code would move every later trace of the run.
    if (board.UsesBoardDatabases())
        ReadCalCodes(*this, e, g, o, p, "[1462] Get cal table entry failed.");
    put(g, o, p);
    // One verdict closes the line opened at the start and covers both passes, so a failure in
    // either one shows.
    SendLogLine(anyFailed ? "$F" + failText + "\n" : "$P" + passText + "\n");
}
