/*
 * Checks a finished calibration by driving known signals from the calibrator into each selected
 * channel and comparing them with what the board measures. The task walks the calibrated series of
 * every selected channel and sends each to the DC check or, when the master board has no DC
 * coupling, to the sine check. Both checks set up acquisition, inputs, trigger and switch paths
 * before they drive a signal, then acquire, judge the reading and append it to the series' points.
 * They share the point counter and the progress messages, and an abort request leaves by
 * exception.
 */
#include "calibration/engine/CalRunContext.h"

#include "board/Board.h"
#include "board/BoardImpedances.h"
#include "calibration/engine/Acquire.h"
#include "calibration/engine/AcquisitionSetup.h"
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/engine/VerificationSteps.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/Tchar_exception.h"
#include "kvx/BoardCapabilities.h"
#include "kvx/BoardIdentity.h"
#include "kvx/CalibratorPlugin.h"
#include "kvx/Electrical.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <memory>

namespace {

struct RangeGeometry
{
    double offset = 0.0; // O: the range's offset, 0 for symmetric ranges
    double half = 0.0;   // H: half the peak-to-peak span
    double span = 0.0;   // the peak-to-peak span
};

// A range of 2 V peak to peak gives span 2 and half 1. The half is what the errors of the DC check
// are scaled by.
RangeGeometry GeometryOf(std::int32_t inputRange)
{
    const auto range = kvx::from_c<kvx::input_range_t>(inputRange);
    const double span = kvx::input_range_pkpk_volts(range);
    return {kvx::input_range_offset_volts(range), span * 0.5, span};
}

// Both values are percentages. The fail value also sets the limits stored with a point, while the
// warning value goes only to the judging step.
struct Tolerance
{
    double fail = 0.0;
    double warning = 0.0;
};

// The master board's rule for the coupling.
Tolerance ToleranceFor(std::int32_t coupling)
{
    CBoard& master = MasterBoard();
    const auto type = static_cast<std::int32_t>(master.GetBoardType());
    const kvu::version_pair_t revision = master.GetBoardRevision();
    return {OffsetTolerance(type, revision, coupling), OffsetTolerance2(type, revision, coupling)};
}

void ThrowOnAbort(const CCalRunContext& context)
{
    if (context.AbortRequested())
        throw Tchar_exception("Calibration aborted");
}

} // namespace

// Runs the whole verification and fills one data series array. A nonzero dualEdge changes the
// status text and the task the array is filed under, while the measurements stay the same.
void CCalRunContext::VerifyCalibrationTask(std::int32_t dualEdge)
{
    ThrowOnAbort(*this);
    SendProgress(0, CountProgressSteps(*this));
    SendStatus(TaskTitle(*this) +
               LoadResString(dualEdge ? sid::CalVerifyingCalibrationDualEdge : sid::CalVerifyingCalibration));
    CBoard& master = MasterBoard();
    SetupAcquisition(*this, 1, LowCrosstalkRate(master, 1));
    CCalDataSeriesArray& array = results.AllocCalDataSeriesArray(dualEdge ? CAL_TASK_VERIFY_CALIBRATION_DES
                                                                          : CAL_TASK_VERIFY_CALIBRATION);
    // The master board decides the method for all selected channels, including those on other
    // boards.
    const bool dcSupported = HasDcCoupling(master);
    // With DC coupling available, DC series are admitted and AC ones only if the board has AC
    // verification. Without it, only AC series are admitted.
    const auto admit = [&](std::int32_t coupling) {
        const bool ac = coupling == static_cast<std::int32_t>(kvx::coupling_t::ac);
        return dcSupported ? !ac || master.HasAcVerification() : ac;
    };
    for (const int channel : SelectedChannels(*this)) {
        ForEachCalibratedSeries(*this, master, channel, admit, [&](std::unique_ptr<CCalDataSeries> series) {
            const std::int32_t dcFlag =
                series->m_coupling == static_cast<std::int32_t>(kvx::coupling_t::dc) ? 1 : 0;
            series->m_acMethod = dcSupported ? 0 : 1;
            if (dcSupported)
                VerifyDcLevels(channel, series->m_inputRange, series->m_impedance, series->m_coupling, dcFlag,
                               series->m_points);
            else
                VerifySineLevel(channel, series->m_inputRange, series->m_impedance, series->m_coupling,
                                dcFlag, series->m_points);
            // The series is added only after its points are complete. If a check throws, the
            // unfinished series is destroyed with its unique_ptr and never reaches the array.
            array.Add(std::move(series));
        });
    }
}

// Applies one or three DC levels and compares the mean of the whole record with each. Every level
// adds one point, and a failed level does not stop the remaining ones.
void CCalRunContext::VerifyDcLevels(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                                    std::int32_t coupling, std::int32_t dcFlag,
                                    std::vector<CCalDataPoint>& points)
{
    const CCalConfig& cal = CCalConfig::Instance();
    CBoard& master = MasterBoard();
    const CombinationNames n = NamesOfCombination(channel, coupling, impedance, inputRange);
    SendLogLine(
        fmt::format("Verifying channel {} : {} : {} : {} ... ", n.channel, n.coupling, n.impedance, n.range));
    SetupAcquisition(*this, 1, LowCrosstalkRate(master, 1));
    SetupInputs(*this, inputRange, impedance, coupling);
    SetupTrigger(0, 0, -1, 0.0, -1);
    const RangeGeometry g = GeometryOf(inputRange);
    // Distance of the outer levels from the range's offset: 90 percent of a half span of 1 V gives
    // 0.9 V.
    const double swing = g.half * cal.VerifyLevel_percent / 100.0;
    ShowChannel(*this, channel, inputRange, g.offset + swing);
    const Tolerance t = ToleranceFor(coupling);
    // The offset level is measured in either coupling. The two outer levels are added only for DC,
    // since AC coupling blocks a constant voltage.
    std::vector<double> levels{g.offset};
    if (dcFlag == 1)
        levels.insert(levels.end(), {g.offset + swing, g.offset - swing});
    CCalPlugin& analog = AnalogDevice(*this);
    double minimum = 0.0;
    double maximum = 0.0;
    analog.GetDcLimits(impedance, minimum, maximum);
    SetSwitchPaths(*this, {{1, kChannelConnector}, {10, 26}}, channel);
    bool anyFailed = false;
    for (double level : levels) {
        ThrowOnAbort(*this);
        bool clamped = false;
        // A level beyond the calibrator's limits is pulled in and not skipped. With a level of 9.5
        // V, a maximum of 5 V and a half span of 10 V, the result is min(5, 9) = 5 V. The loop
        // variable is a copy, so the list keeps its values.
        if (level > maximum) {
            level = std::min(maximum, 0.9 * g.half);
            clamped = true;
        } else if (level < minimum) {
            level = std::max(minimum, -0.9 * g.half);
            clamped = true;
        }
        analog.SetDcLevel(impedance, level);
        Acquire(*this, 1, acquisitionsPerMeasurement, 10000);
        double mean = 0.0;
        int overRange = 0;
        WaveformStats(channel, nullptr, nullptr, &mean, nullptr, &overRange, 0, 0);
        CCalDataPoint point;
        // The expected value is the level really applied, after any clamping, so the error does
        // not contain the clamping distance.
        point.expected = level;
        point.measured = mean;
        // Error and limits are both relative to the half span. At level 0.9 V, mean 0.91 V and
        // half span 1 V the error is 1 percent, and a fail tolerance of 2 gives limits of 0.88 and
        // 0.92 V.
        point.error = (mean - level) * 100.0 / g.half;
        point.lowerLimit = level - t.fail * g.half / 100.0;
        point.upperLimit = level + t.fail * g.half / 100.0;
        // The call stands left of || on purpose: with the operands swapped, short-circuiting would
        // leave every point after the first failure unjudged.
        anyFailed = JudgeVerificationPoint(*this, point, t.fail, t.warning, clamped, overRange != 0, true) ||
                    anyFailed;
        StoreCalCodes(*this, point, channel, inputRange, impedance, coupling,
                      "[1456] Get cal table entry %p : %d : %d : %d : %d failed",
                      "get cal table entry failed.");
        // push_back copies the point, so judging and StoreCalCodes have to work on it before this
        // line.
        points.push_back(point);
        ++pointsTotal;
        SendProgress(1, 0);
    }
    SendLogLine(anyFailed ? "$F" + failText + "\n" : "$P" + passText + "\n");
}

// Compares the RMS of a sine wave with the value expected from its peak. Boards with a zero-level
// check get an extra point at 0 V first, so a series ends up with one or two points. The unnamed
// flag is not used.
void CCalRunContext::VerifySineLevel(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                                     std::int32_t coupling, std::int32_t, std::vector<CCalDataPoint>& points)
{
    const CCalConfig& cal = CCalConfig::Instance();
    CBoard& board = BoardOfChannel(channel);
    const int onBoard = SplitSystemChannel(channel, MasterBoard().GetChannelCount()).channel;
    const CombinationNames n = NamesOfCombination(channel, coupling, impedance, inputRange);
    SendLogLine(
        fmt::format("Verifying channel {} : {} : {} : {} ... ", n.channel, n.coupling, n.impedance, n.range));
    SetupAcquisition(*this, 1, LowCrosstalkRate(board, 1));
    SetupInputs(*this, inputRange, impedance, coupling);
    SetupTrigger(0, 0, -1, 0.0, onBoard);
    const RangeGeometry g = GeometryOf(inputRange);
    const double peak = g.span * cal.VerifyLevel_percent / 100.0 * 0.5 + g.offset;
    ShowChannel(*this, channel, inputRange, peak);
    SetSwitchPaths(*this, {{1, kChannelConnector}, {10, 26}}, channel);
    const Tolerance t = ToleranceFor(coupling);
    // RMS of a sine that fills the range, used as 100 percent for the errors: a half span of 1 V
    // gives about 0.707 V.
    const double rmsScale = g.half / std::sqrt(2.0);
    CCalPlugin& analog = AnalogDevice(*this);

    if (board.HasZeroLevelCheck()) {
        ThrowOnAbort(*this);
        double minimum = 0.0;
        double maximum = 0.0;
        analog.GetDcLimits(impedance, minimum, maximum);
        // Zero volts cannot be replaced by a nearby level, so a calibrator that cannot output it
        // ends the task.
        if (0.0 < minimum || 0.0 > maximum)
            throw Tchar_exception("Voltage setting ");
        analog.SetDcLevel(impedance, 0.0);
        Acquire(*this, 1, acquisitionsPerMeasurement, 10000);
        double rms = 0.0;
        int overRange = 0;
        WaveformStats(channel, nullptr, nullptr, nullptr, &rms, &overRange, 0, 0);
        CCalDataPoint point;
        point.measured = rms;
        // The expected value is zero here, so the RMS itself is the error: 0.00707 V against 0.707
        // V is 1 percent.
        point.error = rms * 100.0 / rmsScale;
        JudgeVerificationPoint(*this, point, t.fail, t.warning, false, overRange != 0, false);
        StoreCalCodes(*this, point, channel, inputRange, impedance, coupling,
                      "[1457] Get cal table entry %p : %d : %d : %d : %d failed",
                      "Get cal table entry failed");
        points.push_back(point);
        ++pointsTotal;
        SendProgress(1, 0);
    }

    ThrowOnAbort(*this);
    double minFrequency = 0.0;
    double maxFrequency = 0.0;
    double minAmplitude = 0.0;
    double maxAmplitude = 0.0;
    analog.GetWaveformLimits(CALIBRATOR_WAVEFORM_SINE, impedance, -1.0, minFrequency, maxFrequency,
                             minAmplitude, maxAmplitude);
    const double frequency = cal.VerifyFrequency_hz;
    // An unsupported frequency ends the task with an exception, whereas an amplitude out of range
    // is clamped further down.
    if (frequency < minFrequency || frequency > maxFrequency) {
        LogPrintf("[1189] Calibrator device does not support sine %g Hz: min %g Hz max %g Hz.", frequency,
                  minFrequency, maxFrequency);
        throw Tchar_exception("Frequency asked is outside possible range.");
    }
    // The amplitude is peak to peak, hence the factor 2. A 2 V span at 90 percent with no offset
    // has a peak of 0.9 V and asks for 1.8 V, and a compensation of 0 dB leaves that unchanged.
    double amplitude = 2.0 * peak * std::pow(10.0, cal.VerifyPowerCompensation_db / 10.0);
    bool clamped = false;
    if (amplitude > maxAmplitude) {
        amplitude = std::min(maxAmplitude, 0.9 * g.span);
        clamped = true;
    } else if (amplitude < minAmplitude) {
        amplitude = std::max(minAmplitude, 0.1 * g.span);
        clamped = true;
    }
    analog.SetWaveform(CALIBRATOR_WAVEFORM_SINE, impedance, frequency, amplitude, 0.0, 0.0, false);
    Acquire(*this, 1, acquisitionsPerMeasurement, 10000);
    double rms = 0.0;
    int overRange = 0;
    WaveformStats(channel, nullptr, nullptr, nullptr, &rms, &overRange, 0, 0);
    CCalDataPoint point;
    // A sine's RMS is its peak divided by the square root of 2, so a 0.9 V peak is expected to
    // read about 0.636 V.
    point.expected = peak / std::sqrt(2.0);
    point.measured = rms;
    point.error = (rms - point.expected) * 100.0 / rmsScale;
    point.lowerLimit = point.expected - t.fail * point.expected / 100.0;
    point.upperLimit = point.expected + t.fail * point.expected / 100.0;
    const bool failed =
        JudgeVerificationPoint(*this, point, t.fail, t.warning, clamped, overRange != 0, true);
    StoreCalCodes(*this, point, channel, inputRange, impedance, coupling,
                  "[1458] Get cal table entry %p : %d : %d : %d : %d failed", "Get cal table entry failed.");
    points.push_back(point);
    ++pointsTotal;
    SendProgress(1, 0);
    SendLogLine(failed ? "$F" + failText + "\n" : "$P" + passText + "\n");
}
