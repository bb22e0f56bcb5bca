// The frequency response sweep: the gain of each input path over a grid of sine frequencies,
// relative to the first, with the power sensor's corrections applied to the amplitude.
#include "calibration/engine/CalRunContext.h"

#include "board/Board.h"
#include "board/BoardImpedances.h"
#include "calibration/engine/Acquire.h"
#include "calibration/engine/AcquisitionSetup.h"
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/engine/FrequencyGrid.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/engine/ResponseSweepSteps.h"
#include "calibration/engine/VerificationSteps.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Config.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/Tchar_exception.h"
#include "kvx/CalibratorPlugin.h"
#include "kvx/Electrical.h"
#include "platform/ui/Beep.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <memory>

namespace {

// Channel, coupling, impedance and range travel through the run context as plain 32-bit ids, so
// the enum values are converted once here for direct comparison.
constexpr std::int32_t k50Ohm = static_cast<std::int32_t>(kvx::impedance_t::ohm_50);
constexpr std::int32_t k1MOhm = static_cast<std::int32_t>(kvx::impedance_t::ohm_1M);
constexpr std::int32_t kAc = static_cast<std::int32_t>(kvx::coupling_t::ac);

// The settings are read from the configuration on each call. Calls without an argument use only
// the span's last frequency or its checks. A point count is right only when it is given the same
// bandwidthHigh as the walk it predicts.
FrequencyGridRule GridRule(double bandwidthHigh = -1.0)
{
    const CCalConfig& cal = CCalConfig::Instance();
    FrequencyGridRule rule;
    rule.useCustomStep = cal.UseCustomFrequencyStep != 0;
    rule.customStep = cal.CustomFrequencyStep_hz;
    rule.bandwidthHigh = bandwidthHigh;
    return rule;
}

// These kinds look up the dual-edge bandwidth and ask for sample rates as if one channel were in
// use.
bool IsDualEdgeKind(std::int32_t kind)
{
    return kind == CAL_TASK_FREQUENCY_RESPONSE_DES || kind == CAL_TASK_FREQUENCY_RESPONSE_DES_WIDEBAND;
}

// One group of the sweep with the frequencies it runs between.
struct SweepGroup
{
    std::int32_t channel, coupling, impedance, range;
    double start, end;
    // The upper edge from InputBandwidth, kept so that the group's point count follows the same
    // grid rule as its measurement. MeasureFrequencyResponse looks the value up again instead of
    // receiving it.
    double bandwidthHigh;
};

// With all impedances selected: every supported one on a board with fewer than two impedance
// choices, else 50 ohm only.
std::vector<std::int32_t> FrequencyResponseImpedances(const CCalRunContext& context, CBoard& board)
{
    std::vector<std::int32_t> impedances;
    const bool fewChoices = GetImpedanceChoices(board).size() < 2;
    for (const kvx::impedance_t z : GetSupportedImpedances(board)) {
        const auto id = static_cast<std::int32_t>(z);
        // With all impedances selected, a board that offers both 50 ohm and 1 MOhm is swept at 50
        // ohm only; its 1 MOhm path is swept when that impedance is the selected one.
        if (context.allImpedances ? (fewChoices || id == k50Ohm) : id == context.selectedImpedance)
            impedances.push_back(id);
    }
    return impedances;
}

// The power error (dB) at a frequency from the PASS points of a power series: interpolated
// between the points around it, the last point's beyond them; found is false without a PASS
// point.
double PowerErrorAt(const CCalDataSeries& power, double frequency, bool& found)
{
    found = false;
    const CCalDataPoint* previous = nullptr;
    double error = 0.0;
    for (const CCalDataPoint& p : power.m_points) {
        // Points with another result are passed over, so the interpolation bridges the gap between
        // the PASS points on either side of them.
        if (p.Result() != CCalDataPoint::kPass)
            continue;
        found = true;
        error = p.error;
        if (p.frequency >= frequency) {
            // Linear in frequency: with 0.2 dB at 100 MHz and 0.4 dB at 200 MHz, 150 MHz gives 50
            // * 0.2 / 100 + 0.2 = 0.3 dB. Below the first PASS point there is no previous one, and
            // that point's own error is returned.
            if (previous && p.frequency != previous->frequency)
                error = (frequency - previous->frequency) * (p.error - previous->error) /
                            (p.frequency - previous->frequency) +
                        previous->error;
            return error;
        }
        previous = &p;
    }
    return error;
}

} // namespace

// Plans the whole sweep before measuring: the groups, their end frequencies and the total of
// points are settled first, then the power data is obtained, then each group is measured into its
// own series. The argument only sets the channel count for the rate lookup; the bandwidth, status
// text and result array follow currentKind.
void CCalRunContext::FrequencyResponseTask(std::int32_t dualEdge)
{
    if (AbortRequested())
        throw Tchar_exception("Calibration aborted");
    const CCalConfig& cal = CCalConfig::Instance();
    LoadFrequencyLimits(*this);
    CBoard& master = MasterBoard();
    const std::vector<std::optional<double>> rates =
        UsableSampleRates(master, dualEdge ? 1 : master.GetChannelCount(), true);
    // The last entry is taken as the highest rate and sets the upper frequency limits, so an empty
    // list or a last entry without a value ends the task here.
    if (rates.empty() || !rates.back())
        throw Tchar_exception("Sample rate is invalid.");
    const double t = *rates.back();
    if (t < 0.0)
        throw Tchar_exception("Max sample rate is negative.");
    // The upper limits scale with the highest rate: at 1e9 samples per second a fraction of 0.4
    // gives 400 MHz, and a 1 MOhm setting of 25 percent gives 250 MHz.
    const double u50 = t * upperFrequencyFraction;
    // Only the last frequency of these two spans is used. Groups therefore end on a value the grid
    // itself reports, not on the raw limit.
    const FrequencyGridSpan grid50 = CFrequencyGrid::Span(lowerFrequencyLimit, u50, GridRule());
    const FrequencyGridSpan grid1M = CFrequencyGrid::Span(
        lowerFrequencyLimit, t * cal.UpperFrequencyLimit1MOhm_percent / 100.0, GridRule());
    // The AC grid's own count is the groups' concern below; walked here, a limit the grid
    // cannot grow from is refused before anything is measured.
    CFrequencyGrid::Span(lowerFrequencyLimit50ohmAc, u50, GridRule());

    // The groups in measuring order; each counts the points its own grid gives.
    const bool dualEdgeKind = IsDualEdgeKind(currentKind);
    std::vector<SweepGroup> groups;
    std::int32_t steps = 0;
    for (const std::int32_t c : SweepChannels(*this)) {
        CBoard& board = BoardOfChannel(c);
        for (const std::int32_t k : SelectedCouplings(*this)) {
            for (const std::int32_t z : FrequencyResponseImpedances(*this, board)) {
                for (const kvx::input_range_t range :
                     RangesForChannel(board, static_cast<kvx::impedance_t>(z), false, allInputRanges != 0,
                                      selectedInputRange)) {
                    const auto r = static_cast<std::int32_t>(range);
                    SweepGroup g{c, k, z, r, 0.0, 0.0, -1.0};
                    // AC coupling at 50 ohm has a lower limit of its own; the other combinations
                    // share the common one.
                    g.start = z == k50Ohm && k == kAc ? lowerFrequencyLimit50ohmAc : lowerFrequencyLimit;
                    g.end = z == k1MOhm ? grid1M.last : grid50.last;
                    double low = 0.0;
                    InputBandwidth(board, z, k, r, dualEdgeKind, low, g.bandwidthHigh);
                    // MeasureFrequencyResponse reports one step per grid point, skipped points
                    // included, so this sum must use the same start, end and bandwidth edge as its
                    // walk or the progress will not end at the total.
                    steps += CFrequencyGrid::Span(g.start, g.end, GridRule(g.bandwidthHigh)).count;
                    groups.push_back(g);
                }
            }
        }
    }

    // Checked up front because the point loop sets the filter only when a device is present and
    // would otherwise measure without it.
    if (cal.EnableFilter && !filterBankDevice)
        throw Tchar_exception("Filter bank plugin is NULL");
    // PowerDataFor searches extraSeries, so series left from earlier work must go before new data
    // arrives. With both power settings off it stays empty and the amplitudes are not corrected.
    // The power sensor takes precedence over the file.
    extraSeries.RemoveAll();
    if (cal.EnablePowerPlugin)
        PowerSensorCalibrationTask();
    else if (cal.LoadPowerDataFromFile)
        LoadPowerData(cal.PowerDataFilePath);

    SendProgress(0, steps);
    const std::uint32_t status = currentKind == CAL_TASK_FREQUENCY_RESPONSE_DES
                                     ? sid::CalMeasuringFrequencyResponseDes
                                 : currentKind == CAL_TASK_FREQUENCY_RESPONSE_DES_WIDEBAND
                                     ? sid::CalMeasuringFrequencyResponseDesWideband
                                     : sid::CalMeasuringFrequencyResponse;
    SendStatus(TaskTitle(*this) + LoadResString(status));

    CCalDataSeriesArray& array = results.AllocCalDataSeriesArray(currentKind);
    // The lower bound starts at the top of the sweep so that the minimum taken after each group
    // can only bring it down to the lowest start frequency used.
    reportFrequencyBounds[0] = u50;
    reportFrequencyBounds[1] = grid50.last;
    for (const SweepGroup& g : groups) {
        auto series = NewSweepSeries(g.channel, g.coupling, g.impedance, g.range);
        MeasureFrequencyResponse(g.channel, g.range, g.impedance, g.coupling, g.start, g.end, *series);
        // The series joins the results only once its group is complete; an exception during the
        // measurement discards it.
        array.Add(std::move(series));
        reportFrequencyBounds[0] = std::min(reportFrequencyBounds[0], g.start);
    }
}

// Tries ever looser matches: channel, impedance and range; channel and range; channel and
// impedance; channel alone; finally the first series of all. With data only for channel 1 at 50
// ohm in another range, a request for channel 1 at 50 ohm succeeds at the third try. The result is
// null only when extraSeries is empty, and it points into that array, so it must not outlive a
// change to it.
const CCalDataSeries* CCalRunContext::PowerDataFor(std::int32_t channel, std::int32_t impedance,
                                                   std::int32_t range) const
{
    const auto first = [this](auto&& matches) -> const CCalDataSeries* {
        // A series without points does not count as a match, so a looser match with data wins over
        // an exact but empty one.
        for (const CCalDataSeries* s : extraSeries.Items())
            if (matches(*s) && !s->m_points.empty())
                return s;
        return nullptr;
    };
    if (extraSeries.empty())
        return nullptr;
    if (const CCalDataSeries* s = first([&](const CCalDataSeries& s) {
            return s.m_channel == channel && s.m_impedance == impedance && s.m_inputRange == range;
        }))
        return s;
    if (const CCalDataSeries* s =
            first([&](const CCalDataSeries& s) { return s.m_channel == channel && s.m_inputRange == range; }))
        return s;
    if (const CCalDataSeries* s = first(
            [&](const CCalDataSeries& s) { return s.m_channel == channel && s.m_impedance == impedance; }))
        return s;
    if (const CCalDataSeries* s = first([&](const CCalDataSeries& s) { return s.m_channel == channel; }))
        return s;
    // This last resort is returned without a look at its points, which is why the caller tests for
    // an empty series again.
    return &extraSeries[0];
}

// Measures one group and appends one point per grid frequency, measured or skipped. For each point
// it settles the sample rate, the frequency and the corrected amplitude, then acquires and grades
// the gain against the reference. The return value is the end frequency passed in.
double CCalRunContext::MeasureFrequencyResponse(std::int32_t channel, std::int32_t range,
                                                std::int32_t impedance, std::int32_t coupling, double start,
                                                double end, CCalDataSeries& points)
{
    const CCalConfig& cal = CCalConfig::Instance();
    CCalPlugin& analog = AnalogDevice(*this);
    SetupInputs(*this, range, impedance, coupling);
    double minF = 0, maxF = 0, minA = 0, maxA = 0;
    analog.GetWaveformLimits(CALIBRATOR_WAVEFORM_SINE, impedance, -1.0, minF, maxF, minA, maxA);
    CBoard& board = BoardOfChannel(channel);
    if (switchDevice)
        RouteInput(*switchDevice, 2, channel, MasterBoard().GetChannelCount() > 4);

    const double span = kvx::input_range_pkpk_volts(static_cast<kvx::input_range_t>(range));
    const double half = span / 2.0;
    const double wanted = cal.SignalAmplitude_percent / 100.0 * span;
    // The wanted amplitude is a share of the peak-to-peak range, held within what the calibrator
    // can deliver: 90 percent of a 1 V span is 0.9 Vpp, but a maximum of 0.8 Vpp brings the level
    // to 0.8 and the peak to 0.4 V.
    const double level = wanted > maxA ? maxA : std::max(minA, wanted); // L, Vpp
    const double peak = level / 2.0;                                    // M
    // Reached when the configured percentage exceeds 100 or when the calibrator's minimum
    // amplitude is larger than the range.
    if (peak > half || peak < -half)
        throw Tchar_exception("Setting in volts out of range.");
    ShowChannel(*this, channel, range, peak);

    const CCalDataSeries* power = PowerDataFor(channel, impedance, range);
    // Stays empty without an override until the first point is measured. That point then becomes
    // the reference and reads 0 dB; skipped points do not set it.
    std::optional<double> reference;
    if (cal.OverrideZeroDbReference && cal.ZeroDbReference_percent > 0.0)
        reference = measureVpp ? half * cal.ZeroDbReference_percent / 100.0
                               : half * cal.ZeroDbReference_percent / 141.4213562373095;
    double low = 0.0, high = -1.0;
    InputBandwidth(board, impedance, coupling, range, IsDualEdgeKind(currentKind), low, high);

    const std::vector<std::optional<double>> rates =
        UsableSampleRates(board, IsDualEdgeKind(currentKind) ? 1 : board.GetChannelCount(), true);
    double rate = 0.0;
    double previous = -1.0;
    for (CFrequencyGrid grid(start, end, GridRule(high)); !grid.AtEnd(); grid.Next()) {
        const double f = grid.Frequency();
        // The aim is at least 1000 samples per sine period: 1 MHz needs 1e9 samples per second.
        // The rate starts at zero, so the first point sets the clock, and it is kept while it
        // suffices. The list must ascend for the first match to be the lowest sufficient rate.
        if (rate < 1000.0 * f) {
            auto pick = std::find_if(rates.begin(), rates.end(),
                                     [f](const std::optional<double>& r) { return r && *r >= 1000.0 * f; });
            // When no rate is high enough the last one is used, and the sweep goes on with fewer
            // samples per period.
            if (pick == rates.end() && !rates.empty())
                pick = rates.end() - 1;
            if (pick == rates.end() || !*pick)
                throw Tchar_exception("Sample rate is invalid.");
            rate = **pick;
            SetupClock(*this, 1, rate); // the internal clock at the new rate, SetSampleRateFromScale 0
        }
        std::uint32_t movedMark = 0;
        // The frequency actually used can differ from the grid's. From here h is what is checked,
        // generated and stored, and the bits in movedMark go into the point's status on every
        // branch.
        const double h = SweepPointFrequency(*this, f, previous, rate, movedMark);
        const CombinationNames n = SweepPointNames(channel, coupling, impedance, range);
        SendLogLine(fmt::format("Measuring channel {} : {} : {} : {} : {}Hz ... ", n.channel, n.coupling,
                                n.impedance, n.range, FormatSiPrefixed(h, 0)));

        CCalDataPoint point;
        point.frequency = h;
        bool skip = false;
        if (h < minF || h > maxF) {
            skip = true;
            point.status = CCalDataPoint::kSkippedStatus | movedMark;
        } else if (!extraSeries.empty() && (!power || power->m_points.empty())) {
            // Power data exists, but the chosen series has no points. The point is skipped and
            // footnoted instead of being measured without its correction.
            skip = true;
            ++footnoteCounters[kFootnoteNoPowerData];
            point.status = CCalDataPoint::kSkip | CCalDataPoint::kMarkNoPowerData | movedMark;
        } else {
            if (cal.EnableFilter && filterBankDevice)
                filterBankDevice->SetFilter(CALIBRATOR_FILTER{1, 0.0, 0.0});
            double amplitude = level; // E
            bool found = false;
            if (power) {
                const double o = PowerErrorAt(*power, h, found);
                // The error is a power ratio in dB and amplitude goes with the square root of
                // power: an error of 3 dB gives a ratio of 1.995, and 1 Vpp is lowered to 0.708
                // Vpp. A negative error raises the amplitude.
                const double ratio = std::pow(10.0, o / 10.0);
                if (found && ratio > 0.0)
                    amplitude = 2.0 * peak / std::sqrt(ratio);
            }
            // The level was limited before the correction, so the limits are checked again: 1 Vpp
            // with an error of -0.5 dB needs 1.059 Vpp, which a 1 Vpp maximum cannot give.
            if (amplitude < minA || amplitude > maxA) {
                skip = true;
                point.status = CCalDataPoint::kSkippedStatus | movedMark;
            } else {
                analog.SetWaveform(CALIBRATOR_WAVEFORM_SINE, impedance, h, amplitude, 0.0, 0.0, false);
                // The time of one record plus 5 seconds, at least 10 seconds, in milliseconds. A
                // record of 1e6 samples at 1e5 per second gives 15000 ms, and anything above 10000
                // ms reduces the point to a single acquisition.
                const double seconds = CConfig::Instance().SamplesPerRecord / rate + 5.0;
                const double timeout = std::max(seconds, 10.0) * 1000.0;
                const int count = timeout > 10000.0 ? 1 : acquisitionsPerMeasurement;
                Acquire(*this, 1, count, static_cast<std::uint32_t>(timeout * count));
                double minimum = 0, maximum = 0, rms = 0;
                int overRange = 0;
                WaveformStats(channel, &minimum, &maximum, nullptr, &rms, &overRange, 0, 0);
                const double measured = measureVpp ? maximum - minimum : rms;
                // Based on the uncorrected level, because the correction changes only what the
                // calibrator puts out, not what should reach the input.
                point.expected = measureVpp ? level : peak / std::sqrt(2.0);
                point.measured = measured;
                if (!reference)
                    reference = measured;
                // Half the reference reads -6.02 dB. A zero reference gives 0 dB instead of a
                // division by zero.
                const double gain = *reference == 0.0 ? 0.0 : 20.0 * std::log10(measured / *reference);
                point.error = gain;
                // A reading of zero makes the gain minus infinity; it must not become the largest
                // error, though the limits below still fail it inside the band.
                if (std::isfinite(gain) && std::fabs(gain) > std::fabs(largestGainError))
                    largestGainError = gain;
                std::uint32_t result = CCalDataPoint::kPass;
                // Only points inside the input's bandwidth are graded by gain; outside it the gain
                // is recorded and the result stays PASS. The negated range test also turns a gain
                // that is not a number into a failure.
                if (h >= low && h <= high) {
                    if (!(gain <= upperPassRange && gain >= lowerPassRange))
                        result = CCalDataPoint::kFail;
                    else if (gain > gainWarningUpper || gain < gainWarningLower)
                        result = CCalDataPoint::kPassWarning;
                }
                std::uint32_t marks = movedMark;
                if (overRange) {
                    ++footnoteCounters[kFootnoteReadingOutOfRange];
                    marks |= CCalDataPoint::kMarkReadingOutOfRange;
                    // An over-range reading lowers a PASS to a warning but leaves a failure as it
                    // is.
                    if (result == CCalDataPoint::kPass)
                        result = CCalDataPoint::kPassWarning;
                }
                point.status = result | marks;
                if (result == CCalDataPoint::kFail) {
                    if (beepOnError)
                        platform::MessageBeep(platform::kSimpleBeep);
                    ++pointsFailed;
                }
                SendLogLine((result == CCalDataPoint::kFail ? "$F" + failText : "$P" + passText) + "\n");
            }
        }
        // The skip branches meet here, so each skipped point is logged and counted once. It still
        // enters the series and the total below.
        if (skip) {
            SendLogLine("$S" + skipText + "\n");
            ++pointsSkipped;
        }
        points.Add(point);
        ++pointsTotal;
        SendProgress(1, 1);
        // Keeps the grid frequency, not the one SweepPointFrequency may have moved it to.
        previous = f;
    }
    return end;
}
