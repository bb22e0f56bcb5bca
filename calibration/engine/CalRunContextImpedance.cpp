/*
 * Checks the load that an input presents, as resistance and as capacitance, using the calibrator's
 * own readings rather than the digitized trace. Each task announces its step count, sets up the
 * acquisition and walks the selected channels and ranges, giving every combination a series with a
 * single point. The measuring methods first set the inputs, trigger and switch paths, then prepare
 * the calibrator, output 0 V, run an acquisition and only then take the reading. A calibrator that
 * fails to prepare leads to a skipped point, while later exceptions leave the task. Counters, log
 * and largest error are shared through the run context.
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
#include "core/ResString.h"
#include "core/Tchar_exception.h"
#include "kvx/BoardCapabilities.h"
#include "kvx/BoardIdentity.h"
#include "kvx/Electrical.h"
#include "resources/StringIds.h"

#include <cmath>
#include <exception>
#include <fmt/format.h>
#include <memory>

namespace {

constexpr std::int32_t kDc = static_cast<std::int32_t>(kvx::coupling_t::dc);
constexpr std::int32_t kOneMegohm = static_cast<std::int32_t>(kvx::impedance_t::ohm_1M);

// Gives the plain id form in which the selections and the series fields are held, so that enum
// values can be compared with them and stored.
std::int32_t Id(kvx::impedance_t impedance)
{
    return static_cast<std::int32_t>(kvx::to_c(impedance));
}

std::int32_t Id(kvx::input_range_t range)
{
    return static_cast<std::int32_t>(kvx::to_c(range));
}

// Compares magnitudes but keeps the sign: after 2.0, an error of -3.0 is stored as -3.0. An error
// that is not a number never replaces the stored one.
void KeepLargestError(CCalRunContext& context, double error)
{
    if (std::fabs(error) > std::fabs(context.largestError))
        context.largestError = error;
}

// What both load readings set up: DC inputs, a free-running trigger, the channel shown, its log
// line and the calibrator's output on the channel's connector.
void PrepareLoadReading(CCalRunContext& context, std::int32_t channel, std::int32_t inputRange,
                        std::int32_t impedance)
{
    SetupInputs(context, inputRange, impedance, kDc);
    SetupTrigger(0, 0, -1, 0.0, -1);
    ShowChannel(context, channel, inputRange, -1.0);
    const CombinationNames n = NamesOfCombination(channel, kDc, impedance, inputRange);
    // The line is left open; the measuring method completes it with the skipped, failed or passed
    // text.
    context.SendLogLine(
        fmt::format("Measuring channel {} : {} : {} : {} ... ", n.channel, n.coupling, n.impedance, n.range));
    SetSwitchPaths(context, {{1, kChannelConnector}, {10, 26}}, channel);
}

} // namespace

void CCalRunContext::ImpedanceTask()
{
    SendProgress(0, CountProgressSteps(*this));
    SendStatus(TaskTitle(*this) + LoadResString(sid::CalMeasuringImpedance));
    CBoard& master = MasterBoard();
    SetupAcquisition(*this, 1, LowCrosstalkRate(master, 1));
    // The readings are made with DC inputs, so a board without that coupling is refused before a
    // result array is allocated.
    if (!HasDcCoupling(master))
        throw Tchar_exception("Impedance measurement requires DC coupling.");
    CCalDataSeriesArray& array = results.AllocCalDataSeriesArray(CAL_TASK_IMPEDANCE);
    for (const int channel : SelectedChannels(*this)) {
        for (const kvx::impedance_t impedance : GetSupportedImpedances(master)) {
            if (!allImpedances && Id(impedance) != selectedImpedance)
                continue;
            for (const kvx::input_range_t range :
                 RangesForChannel(master, impedance, false, allInputRanges != 0, selectedInputRange)) {
                // Ranges that are not calibrated get neither a series nor a progress step.
                if (!kvu::is_calibrated_input_range(range))
                    continue;
                if (AbortRequested())
                    throw Tchar_exception("Acquisition aborted.");
                auto series = std::make_unique<CCalDataSeries>();
                series->m_channel = channel;
                series->m_coupling = kDc;
                series->m_impedance = Id(impedance);
                series->m_inputRange = Id(range);
                // The point is written into the series before the array takes ownership, so a
                // reading that throws leaves no empty series in the results.
                MeasureInputImpedance(channel, series->m_inputRange, series->m_impedance, series->m_points);
                array.Add(std::move(series));
            }
        }
    }
}

// Appends one point, skipped or graded, with the error in percent of the nominal resistance.
void CCalRunContext::MeasureInputImpedance(std::int32_t channel, std::int32_t inputRange,
                                           std::int32_t impedance, std::vector<CCalDataPoint>& points)
{
    const double nominal = kvx::impedance_ohms(kvx::from_c<kvx::impedance_t>(impedance));
    PrepareLoadReading(*this, channel, inputRange, impedance);
    CCalPlugin& analog = AnalogDevice(*this);

    CCalDataPoint point;
    point.expected = nominal;
    // The tolerance is a percentage: 50 ohm with 1 percent gives limits of 49.5 and 50.5 ohm. The
    // verdict below uses the percentage error, which comes to the same bounds.
    point.lowerLimit = nominal * (1.0 - impedanceTolerance / 100.0);
    point.upperLimit = nominal * (1.0 + impedanceTolerance / 100.0);
    // Only the preparation is guarded. An exception from the reading itself is not treated as a
    // skip and ends the task.
    try {
        analog.PrepareImpedance(impedance);
    } catch (const std::exception&) {
        // A calibrator without the reading: the range is skipped, the run goes on.
        SendLogLine("$S" + skipText + "\n");
        ++pointsSkipped;
        point.status = CCalDataPoint::kSkippedStatus;
        points.push_back(point);
        ++pointsTotal;
        SendProgress(1, 0);
        return;
    }
    // Counted before the reading, so a point whose reading throws is already in the total.
    ++pointsTotal;
    SendProgress(1, 0);

    analog.SetDcLevel(impedance, 0.0);
    // No statistics are taken from this acquisition; the value graded below comes from the
    // calibrator alone.
    Acquire(*this, 1, acquisitionsPerMeasurement, 10000);
    double ohms = 0.0;
    bool outOfRange = false;
    analog.MeasureImpedance(inputRange, impedance, ohms, outOfRange);
    // The configured correction is taken off the raw reading before the error is formed: 50.6 ohm
    // less 0.4 is 50.2 ohm, an error of 0.4 percent of 50 ohm.
    point.measured = ohms - CCalConfig::Instance().ImpedanceCorrection_ohms;
    point.error = (point.measured - nominal) * 100.0 / nominal;
    KeepLargestError(*this, point.error);

    const double magnitude = std::fabs(point.error);
    const bool failed = magnitude > impedanceTolerance;
    // The second flag marks results beyond 80 percent of the tolerance: at 1 percent, an error of
    // 0.9 passes but sets it. The log line tells only pass from fail.
    point.status = GradePoint(*this, failed, magnitude > 0.8 * impedanceTolerance, outOfRange);
    SendLogLine(failed ? "$F" + failText + "\n" : "$P" + passText + "\n");
    points.push_back(point);
}

void CCalRunContext::CapacitanceTask()
{
    SendProgress(0, CountProgressSteps(*this));
    SendStatus(TaskTitle(*this) + LoadResString(sid::CalMeasuringCapacitance));
    CBoard& master = MasterBoard();
    SetupAcquisition(*this, 1);
    CCalDataSeriesArray& array = results.AllocCalDataSeriesArray(CAL_TASK_CAPACITANCE);
    for (const int channel : SelectedChannels(*this)) {
        // Capacitance is read at 1 MOhm with DC coupling whatever impedance or coupling is
        // selected; only the channel and range selections apply.
        for (const kvx::input_range_t range : RangesForChannel(master, kvx::impedance_t::ohm_1M, false,
                                                               allInputRanges != 0, selectedInputRange)) {
            if (AbortRequested())
                throw Tchar_exception("Calibration aborted");
            double nominal = 0.0;
            double minimum = 0.0;
            double maximum = 0.0;
            // The nominal value and both limits come from the board for this range. Without them
            // there is nothing to grade against, so the run ends.
            if (!master.GetInputCapacitance(Id(range), nominal, minimum, maximum))
                throw Tchar_exception("Get board capacitance failed");
            auto series = std::make_unique<CCalDataSeries>();
            series->m_channel = channel;
            series->m_coupling = kDc;
            series->m_impedance = kOneMegohm;
            series->m_inputRange = Id(range);
            MeasureInputCapacitance(channel, series->m_inputRange, kOneMegohm, kDc, nominal, minimum, maximum,
                                    series->m_points);
            array.Add(std::move(series));
        }
    }
}

void CCalRunContext::MeasureInputCapacitance(std::int32_t channel, std::int32_t inputRange,
                                             std::int32_t impedance, std::int32_t coupling, double nominal,
                                             double minimum, double maximum,
                                             std::vector<CCalDataPoint>& points)
{
    PrepareLoadReading(*this, channel, inputRange, impedance);
    CCalPlugin& analog = AnalogDevice(*this);

    CCalDataPoint point;
    point.expected = nominal;
    point.lowerLimit = minimum;
    point.upperLimit = maximum;
    // Any other impedance or coupling takes the same path as a calibrator that cannot prepare the
    // reading: one skipped point, and the run continues.
    bool prepared = impedance == kOneMegohm && coupling == kDc;
    if (prepared) {
        try {
            analog.PrepareCapacitance(kOneMegohm);
        } catch (const std::exception&) {
            prepared = false;
        }
    }
    if (!prepared) {
        SendLogLine("$S" + skipText + "\n");
        ++pointsSkipped;
        point.status = CCalDataPoint::kSkippedStatus;
        points.push_back(point);
        ++pointsTotal;
        SendProgress(1, 0);
        return;
    }

    analog.SetDcLevel(kOneMegohm, 0.0);
    Acquire(*this, 1, acquisitionsPerMeasurement, 10000);
    double farads = 0.0;
    bool outOfRange = false;
    analog.MeasureCapacitance(inputRange, kOneMegohm, farads, outOfRange);
    point.measured = farads;
    // The percentage is for the report only, and a nominal value of zero yields 0 instead of a
    // division by zero.
    point.error = nominal != 0.0 ? (farads - nominal) * 100.0 / nominal : 0.0;
    KeepLargestError(*this, point.error);

    // The verdict uses the board's absolute limits, which need not lie evenly around the nominal
    // value. With 10 pF nominal and limits of 8 and 13 pF, 12.5 pF is off by 25 percent and still
    // passes. No near-limit flag is raised.
    const bool failed = farads < minimum || farads > maximum;
    point.status = GradePoint(*this, failed, false, outOfRange);
    SendLogLine(failed ? "$F" + failText + "\n" : "$P" + passText + "\n");
    points.push_back(point);
    ++pointsTotal;
    SendProgress(1, 0);
}
