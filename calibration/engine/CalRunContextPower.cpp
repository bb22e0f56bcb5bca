// The power sensor calibration: how far the analog device's sine power at 50 ohm is off at
// each frequency, measured by the power sensor device, and the power data file.
#include "calibration/engine/CalRunContext.h"

#include "board/Board.h"
#include "calibration/engine/Acquire.h"
#include "calibration/engine/AcquisitionSetup.h"
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/engine/FrequencyGrid.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/engine/PowerDataFile.h"
#include "calibration/engine/ResponseSweepSteps.h"
#include "calibration/engine/VerificationSteps.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/Tchar_exception.h"
#include "kvx/CalibratorPlugin.h"
#include "kvx/Electrical.h"
#include "platform/Format.h"
#include "platform/ui/Beep.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <memory>

namespace {

constexpr std::int32_t k50Ohm = static_cast<std::int32_t>(kvx::impedance_t::ohm_50);
constexpr std::int32_t kAc = static_cast<std::int32_t>(kvx::coupling_t::ac);

// The task and the sweep both take their rule from here, so the point count used for the progress
// bar and the points the sweep really visits come from the same settings. Changing the step
// settings during a run would make the two disagree.
FrequencyGridRule GridRule()
{
    const CCalConfig& cal = CCalConfig::Instance();
    FrequencyGridRule rule;
    rule.useCustomStep = cal.UseCustomFrequencyStep != 0;
    rule.customStep = cal.CustomFrequencyStep_hz;
    return rule;
}

// 10 log10(measured / expected), 0 unless both are above 0.
double PowerError(double measured, double expected)
{
    // The test keeps zero and negative values out of the logarithm. Twice the expected power gives
    // about +3.01 dB, half of it about -3.01 dB.
    return measured > 0.0 && expected > 0.0 ? 10.0 * std::log10(measured / expected) : 0.0;
}

// Without a sensor the identity is empty instead of an error, so series that are already in memory
// can be saved with no sensor attached.
powerfile::SensorIdentity PowerSensorIdentity(const CCalPlugin* sensor)
{
    if (!sensor)
        return {};
    return {sensor->GetManufacturer(), sensor->GetModel(), sensor->GetSerialNumber()};
}

} // namespace

void CCalRunContext::PowerSensorCalibrationTask()
{
    // CalibratePowerSeries dereferences the sensor without a test of its own, so this check has to
    // come first.
    if (!powerSensorDevice)
        throw Tchar_exception("Power plugin is NULL.");
    const CCalConfig& cal = CCalConfig::Instance();
    LoadFrequencyLimits(*this);
    CBoard& master = MasterBoard();
    const double c = master.GetMaxRateHz() * upperFrequencyFraction;
    const FrequencyGridSpan dc = CFrequencyGrid::Span(lowerFrequencyLimit, c, GridRule());
    // The end of every series is the last point of the grid that starts at lowerFrequencyLimit,
    // not the ceiling c itself. It stays the same when AC coupling gives the series another start.
    const double b = dc.last;

    // Only the first coupling the selection admits, 50 ohm only.
    const std::vector<std::int32_t> couplings = SelectedCouplings(*this);
    const bool fiftyOhm = allImpedances || selectedImpedance == k50Ohm;
    std::vector<std::int32_t> ranges;
    if (fiftyOhm && !couplings.empty())
        for (const kvx::input_range_t r : RangesForChannel(master, kvx::impedance_t::ohm_50, false,
                                                           allInputRanges != 0, selectedInputRange))
            ranges.push_back(static_cast<std::int32_t>(r));
    // The 0 is only a placeholder: without an admitted coupling the list of ranges is empty too,
    // so the loops below measure nothing.
    const std::int32_t coupling = couplings.empty() ? 0 : couplings.front();
    const double start = coupling == kAc ? lowerFrequencyLimit50ohmAc : lowerFrequencyLimit;
    const std::vector<std::int32_t> channels = SweepChannels(*this);
    // Counted from the start the series really use, because each grid point, skipped or measured,
    // advances the bar by one. With 50 points, 2 channels and 3 ranges the total is 300.
    const std::int32_t perSeries = CFrequencyGrid::Span(start, b, GridRule()).count;

    SendProgress(0, perSeries * static_cast<std::int32_t>(channels.size() * ranges.size()));
    SendStatus(TaskTitle(*this) + LoadResString(sid::CalCalibratingPower));
    // Slot 4 holds the lowest frequency and slot 5 the highest. Slot 4 begins at the ceiling so
    // that the std::min below can pull it down to the start of a series; with no series it stays
    // at the ceiling.
    reportFrequencyBounds[4] = c;
    reportFrequencyBounds[5] = b;
    for (const std::int32_t channel : channels) {
        for (const std::int32_t range : ranges) {
            auto series = NewSweepSeries(channel, coupling, k50Ohm, range);
            CalibratePowerSeries(channel, range, k50Ohm, coupling, start, b, *series);
            // Added only once the series is complete. If the measurement throws, the unfinished
            // series is dropped and the earlier ones stay in extraSeries.
            extraSeries.Add(std::move(series));
            reportFrequencyBounds[4] = std::min(reportFrequencyBounds[4], start);
        }
    }
    powerSensorDevice->Reset();
    if (cal.SavePowerDataToFile && !extraSeries.empty()) {
        std::filesystem::path folder = cal.PowerDataFileFolder;
        if (folder.empty())
            folder = CGlobal::Instance().m_calibrationDataFolder;
        SavePowerData(powerfile::PowerDataFileName(folder, PowerSensorIdentity(powerSensorDevice),
                                                   FileTimestampText(false)));
    }
}

// Runs one sweep over the grid. Each point is measured at the nominal level and, if the generator
// can produce it, again at a level corrected by the error just found. The first reading supplies
// the stored error, the second the verdict.
double CCalRunContext::CalibratePowerSeries(std::int32_t channel, std::int32_t range, std::int32_t impedance,
                                            std::int32_t coupling, double start, double end,
                                            CCalDataSeries& points)
{
    const CCalConfig& cal = CCalConfig::Instance();
    CCalPlugin& analog = AnalogDevice(*this);
    CCalPlugin& sensor = *powerSensorDevice;
    SetupInputs(*this, range, impedance, coupling);
    double minF = 0, maxF = 0, minA = 0, maxA = 0;
    analog.GetWaveformLimits(CALIBRATOR_WAVEFORM_SINE, impedance, -1.0, minF, maxF, minA, maxA);
    if (switchDevice)
        RouteInput(*switchDevice, 2, channel, MasterBoard().GetChannelCount() > 4);

    const double span = kvx::input_range_pkpk_volts(static_cast<kvx::input_range_t>(range));
    const double half = span / 2.0;
    const double wanted = cal.SignalAmplitude_percent / 100.0 * span;
    // The level is peak to peak and is held within the generator's limits. On a 2 V span at 90
    // percent it is 1.8 V, so peak is 0.9 V and the expected power at 50 ohm is 0.9 * 0.9 / 2 / 50
    // = 8.1 mW.
    const double level = wanted > maxA ? maxA : std::max(minA, wanted);
    const double peak = level / 2.0;
    // Raising the level to the generator's minimum can overshoot a small range: a minimum of 1 V
    // on a 0.4 V span gives a peak of 0.5 V against a half span of 0.2 V.
    if (peak > half || peak < -half)
        throw Tchar_exception("Settings in volts out of range.");
    const double ohms = kvx::impedance_ohms(static_cast<kvx::impedance_t>(impedance));
    const double rmsVolts = peak / std::sqrt(2.0);
    const double expected = rmsVolts * rmsVolts / ohms;
    ShowChannel(*this, channel, range, peak);

    double sensorMinF = 0, sensorMaxF = 0, minPower = 0, maxPower = 0;
    sensor.GetPowerLimits(impedance, &sensorMinF, &sensorMaxF, &minPower, &maxPower);

    CBoard& board = BoardOfChannel(channel);
    const std::vector<std::optional<double>> rates = UsableSampleRates(board, 2, false);
    double rate = 0.0;
    double previous = -1.0;
    for (CFrequencyGrid grid(start, end, GridRule()); !grid.AtEnd(); grid.Next()) {
        const double f = grid.Frequency();
        // Asks for at least 1000 samples per period, so 100 kHz needs 100 MS/s. The clock is left
        // alone while the current rate is enough; the initial rate of 0 forces a setup at the
        // first point.
        if (rate < 1000.0 * f) {
            auto pick = std::find_if(rates.begin(), rates.end(),
                                     [f](const std::optional<double>& r) { return r && *r >= 1000.0 * f; });
            // When no rate is high enough, the last entry of the list is taken instead. Only an
            // empty list or an empty last entry ends in the exception.
            if (pick == rates.end() && !rates.empty())
                pick = rates.end() - 1;
            if (pick == rates.end() || !*pick)
                throw Tchar_exception("Sampling rate is invalid.");
            rate = **pick;
            SetupClock(*this, 1, rate);
        }
        std::uint32_t movedMark = 0;
        // The frequency measured, h, may differ from the grid frequency f; movedMark goes into the
        // point's status whether the point is skipped or measured.
        const double h = SweepPointFrequency(*this, f, previous, rate, movedMark);
        const CombinationNames n = SweepPointNames(channel, coupling, impedance, range);
        SendLogLine(fmt::format("Measuring {} : {} : {} : {} : {}Hz ... ", n.channel, n.coupling, n.impedance,
                                n.range, FormatSiPrefixed(h, 0)));

        CCalDataPoint point;
        point.frequency = h;
        // Both devices must cover the point. The expected power is the same for the whole series,
        // so if it lies outside the sensor's limits every point is skipped, while the frequency
        // tests work point by point.
        if (h < minF || h > maxF || h < sensorMinF || h > sensorMaxF || expected < minPower ||
            expected > maxPower) {
            point.status = CCalDataPoint::kSkippedStatus | movedMark;
            SendLogLine("$S" + skipText + "\n");
            ++pointsSkipped;
        } else {
            if (cal.EnableFilter && filterBankDevice)
                filterBankDevice->SetFilter(CALIBRATOR_FILTER{1, 0.0, 0.0});
            analog.SetWaveform(CALIBRATOR_WAVEFORM_SINE, impedance, h, level, 0.0, 0.0, false);
            Acquire(*this, 1, acquisitionsPerMeasurement, 10000);
            double watts = 0.0;
            bool outOfRange = false;
            sensor.MeasurePower(impedance, h, watts, outOfRange);
            const double g = PowerError(watts, expected);
            const auto verdict = [this](double error) {
                // Failure is tested before the warning, since a value beyond the pass range may
                // lie beyond the warning limits as well. A value exactly on a limit does not
                // exceed it.
                if (error > upperPassRange || error < lowerPassRange)
                    return CCalDataPoint::kFail;
                if (error > gainWarningUpper || error < gainWarningLower)
                    return CCalDataPoint::kPassWarning;
                return CCalDataPoint::kPass;
            };
            std::uint32_t result = verdict(g);
            // Power goes with the square of the amplitude, hence the square root. An error of +0.5
            // dB is a power ratio of 1.122, so 1.8 V is lowered to 1.8 / 1.059, about 1.70 V.
            const double corrected = 2.0 * peak / std::sqrt(std::pow(10.0, g / 10.0));
            // If the generator cannot produce the corrected level, the verdict from the first
            // reading stands.
            if (corrected >= minA && corrected <= maxA) {
                analog.SetWaveform(CALIBRATOR_WAVEFORM_SINE, impedance, h, corrected, 0.0, 0.0, false);
                Acquire(*this, 1, acquisitionsPerMeasurement, 10000);
                double again = 0.0;
                bool ignored = false;
                sensor.MeasurePower(impedance, h, again, ignored);
                const double after = PowerError(again, expected);
                // The verdict now says whether the correction works. A point can therefore pass
                // although its stored error g lies outside the pass range.
                result = verdict(after);
                if (trace)
                    LogPrintf("ch %d freq_hz %g error_dB %.4g error_after_correction_dB %.4g", channel + 1, h,
                              g, after);
            } else if (trace) {
                LogPrintf("ch %d freq_hz %g error_dB %.4g", channel + 1, h, g);
            }
            if (outOfRange) {
                ++footnoteCounters[kFootnoteReadingOutOfRange];
                // A reading flagged as out of range turns a clean pass into a warning but never
                // softens a failure. The flag is that of the first reading.
                if (result == CCalDataPoint::kPass)
                    result = CCalDataPoint::kPassWarning;
            }
            if (result == CCalDataPoint::kFail) {
                if (beepOnError)
                    platform::MessageBeep(platform::kSimpleBeep);
                ++pointsFailed;
            }
            SendLogLine((result == CCalDataPoint::kFail ? "$F" + failText : "$P" + passText) + "\n");
            point.expected = expected;
            point.measured = watts;
            point.error = g;
            point.status = result | movedMark | (outOfRange ? CCalDataPoint::kMarkReadingOutOfRange : 0u);
        }
        points.Add(point);
        ++pointsTotal;
        SendProgress(1, 1);
        // Keeps the grid frequency rather than h, so the next call compares grid points with each
        // other.
        previous = f;
    }
    return end;
}

void CCalRunContext::SavePowerData(const std::filesystem::path& path)
{
    powerfile::WritePowerDataFile(path, extraSeries, PowerSensorIdentity(powerSensorDevice),
                                  std::chrono::system_clock::now());
}

void CCalRunContext::LoadPowerData(const std::filesystem::path& path)
{
    const powerfile::FrequencyBounds bounds = powerfile::ReadPowerDataFile(path, extraSeries);
    // Fills the same two slots as a measurement does, so a report finds its bounds in one place
    // whichever way the series came in.
    reportFrequencyBounds[4] = bounds.lowest;
    reportFrequencyBounds[5] = bounds.highest;
}
