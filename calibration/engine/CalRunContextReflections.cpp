/*
 * Sends a pulse into each selected combination of channel, coupling, impedance and input range and
 * judges what comes back in a window of samples after it. ReflectionsTask walks the combinations
 * and collects one series for each; MeasureReflections sets up inputs, trigger, switches, clock
 * and pulse, in that order, then acquires twice. The first acquisition places the display's
 * cursors on the window, the second supplies the reading that is judged and the picture that is
 * saved. Display settings are shared with the user interface, so they are changed through
 * OnUiThread. An abort request ends the task with an exception.
 */
#include "calibration/engine/CalRunContext.h"

#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardImpedances.h"
#include "board/BoardSystem.h"
#include "calibration/engine/Acquire.h"
#include "calibration/engine/AcquisitionSetup.h"
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/engine/OnUiThread.h"
#include "calibration/engine/ReflectionReading.h"
#include "calibration/engine/VerificationSteps.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "core/Tchar_exception.h"
#include "core/WindowMessages.h"
#include "kvx/Acquisition.h"
#include "kvx/BoardIdentity.h"
#include "kvx/CalibratorPlugin.h"
#include "kvx/Electrical.h"
#include "platform/Format.h"
#include "platform/Messages.h"
#include "platform/Tick.h"
#include "platform/Utf.h"
#include "resources/StringIds.h"

#include <fmt/format.h>
#include <memory>
#include <optional>

namespace {

void ThrowOnAbort(const CCalRunContext& context)
{
    if (context.AbortRequested())
        throw Tchar_exception("Calibration aborted");
}

// The fastest rate (Hz) the board samples two channels at.
double TwoChannelRate(CBoard& board)
{
    std::optional<double> best;
    for (const kvx::sample_rate_id_t id : kvx::valid_sample_rate_ids()) {
        const std::optional<double> hz = kvx::sample_rate_frequency(id);
        // Rates without a known frequency are passed over, and the order of the list does not
        // matter because the highest supported one is kept.
        if (hz && board.IsSampleRateIdSupported(static_cast<std::int32_t>(kvx::to_c(id)), 2) &&
            (!best || *hz > *best))
            best = hz;
    }
    if (!best)
        throw Tchar_exception("Sampling rate is invalid.");
    return *best;
}

// Null if there is no board system or no engine; the caller hands the result straight to
// ReadReflection.
const std::vector<CCaptureBuffer*>* EngineBuffers()
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    CStateMachine* engine = system ? system->GetEngine() : nullptr;
    return engine ? engine->GetCaptureBuffers() : nullptr;
}

// The display's time cursors on the window, shown and drawn.
void ShowWindowCursors(const ReflectionReading& reading, std::int32_t samplesPerRecord)
{
    // The lambda holds references to the caller's reading, so OnUiThread must not return before it
    // has run.
    OnUiThread([&] {
        CGlobal& global = CGlobal::Instance();
        CConfig& config = CConfig::Instance();
        const double start = global.m_plotZoomStart.load();
        const double span = global.m_plotSpan.load();
        const double first = reading.windowStart;
        const double last = first + reading.windowLength;
        // With a valid zoom the sample positions become times and then percent of the visible
        // span. At 1 GS/s, sample 500 lies at 500 ns; with a view from 0 over 2 us the cursor
        // stands at 25 percent.
        if (start >= 0 && span > 0 && reading.sampleRate > 0) {
            config.CursorOffsetsPercent[0] = (first / reading.sampleRate - start) * 100.0 / span;
            config.CursorOffsetsPercent[1] = (last / reading.sampleRate - start) * 100.0 / span;
        } else if (samplesPerRecord > 0) {
            // Without a usable zoom or sample rate the percentage refers to the whole record:
            // sample 500 of 2000 is again 25 percent.
            config.CursorOffsetsPercent[0] = first * 100.0 / samplesPerRecord;
            config.CursorOffsetsPercent[1] = last * 100.0 / samplesPerRecord;
        }
        config.ShowCursors = true;
        CBoardSystem* system = global.m_boardSystem.get();
        if (CStateMachine* engine = system ? system->GetEngine() : nullptr)
            engine->Refresh(false);
    });
}

// The main window saves the display as the PNG; it answers once the file is written.
void SaveScreenImage(const std::filesystem::path& path)
{
    const platform::HWND main = CGlobal::Instance().m_hMainWnd.load();
    // With no main window there is nothing to save, and the measurement goes on without a picture.
    if (!main)
        return;
    // Only a pointer to this string travels in the message. It stays valid because SendMessage
    // returns after the window has handled it.
    const std::u16string text = platform::Utf8ToUtf16(path.string());
    platform::SendMessage(main, WM_DSO_SAVE_IMAGE, 0, reinterpret_cast<std::intptr_t>(text.c_str()));
}

} // namespace

void CCalRunContext::ReflectionsTask()
{
    ThrowOnAbort(*this);
    SendProgress(0, CountProgressSteps(*this));
    SendStatus(TaskTitle(*this) + LoadResString(sid::CalMeasuringReflections));
    SetupAcquisition(*this, 1);
    CCalDataSeriesArray& array = results.AllocCalDataSeriesArray(CAL_TASK_REFLECTIONS);
    CBoard& master = MasterBoard();
    for (const int channel : SelectedChannels(*this)) {
        for (const std::int32_t coupling : SelectedCouplings(*this)) {
            for (const kvx::impedance_t impedance : SelectedImpedances(*this, master)) {
                const auto impedanceId = static_cast<std::int32_t>(kvx::to_c(impedance));
                for (const kvx::input_range_t range :
                     RangesForChannel(master, impedance, false, allInputRanges != 0, selectedInputRange)) {
                    // Looked at before each combination, so an abort starts no new one; the series
                    // added so far stay in the array.
                    ThrowOnAbort(*this);
                    auto series = std::make_unique<CCalDataSeries>();
                    series->m_channel = channel;
                    series->m_coupling = coupling;
                    series->m_impedance = impedanceId;
                    series->m_inputRange = static_cast<std::int32_t>(kvx::to_c(range));
                    MeasureReflections(channel, series->m_inputRange, impedanceId, coupling,
                                       series->m_points);
                    // Added after the measurement, so the array holds no series whose measurement
                    // was cut short by an exception.
                    array.Add(std::move(series));
                }
            }
        }
    }
}

// Measures one combination and appends exactly one point, unless an exception ends it first.
void CCalRunContext::MeasureReflections(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                                        std::int32_t coupling, std::vector<CCalDataPoint>& points)
{
    const CCalConfig& cal = CCalConfig::Instance();
    const double span = kvx::input_range_pkpk_volts(kvx::from_c<kvx::input_range_t>(inputRange));
    SetupInputs(*this, inputRange, impedance, coupling);
    const int perBoard = MasterBoard().GetChannelCount();
    const BoardChannel at = SplitSystemChannel(channel, perBoard);
    // The mask has a single bit, at the channel's position within its board: position 2 gives 4.
    SetupChannelTrigger(1u << at.channel, 55.0);
    const CombinationNames n = NamesOfCombination(channel, coupling, impedance, inputRange);
    SendLogLine(
        fmt::format("Measuring channel {} : {} : {} : {} ... ", n.channel, n.coupling, n.impedance, n.range));
    SetSwitchPaths(*this, {{1, kChannelConnector}, {10, 26}}, channel);

    const double rate = TwoChannelRate(BoardOfChannel(channel));
    CCalPlugin& analog = AnalogDevice(*this);
    PulseLimits limits;
    analog.GetWaveformLimits(CALIBRATOR_WAVEFORM_PULSE, impedance, -1.0, limits.minFrequency,
                             limits.maxFrequency, limits.minAmplitude, limits.maxAmplitude, &limits.minWidth,
                             &limits.maxWidth);
    // The plan needs the board's rate, because the width is configured in samples, and the
    // generator's limits. Whether those limits held the pulse back is passed on to the verdict as
    // pulse.limited.
    const PulsePlan pulse = PlanPulse(span, cal.Amplitude_percent, cal.Width_samples, rate, limits);

    OnUiThread([rate] {
        CConfig& config = CConfig::Instance();
        config.SampleRateHz = rate;
        config.SetSampleRateFromScale = false;
    });
    SetupClock(*this, 1, rate);
    analog.SetWaveform(CALIBRATOR_WAVEFORM_PULSE, impedance, pulse.frequency, pulse.amplitude, 0.0,
                       pulse.width, cal.NegatePulse != 0);
    // The amplitude is peak to peak, so half of it is the peak shown.
    ShowChannel(*this, channel, inputRange, pulse.amplitude / 2.0);

    const ReflectionGeometry geometry{cal.NegatePulse != 0, preTriggerSamples, cal.SamplesPerRecord,
                                      cal.SamplesToIgnore, cal.SamplesPerWindow};
    ReflectionReading reading;
    // The second pass overwrites the first reading. It runs with the cursors already in place, so
    // the saved picture shows the window together with the acquisition that is judged.
    for (int pass = 0; pass < 2; ++pass) {
        ThrowOnAbort(*this);
        Acquire(*this, cal.RecordsPerAverage, cal.AcquisitionCount, 10000);
        reading = ReadReflection(EngineBuffers(), perBoard, channel, geometry);
        if (cal.PauseAfterAcquire_ms != 0)
            platform::Sleep(cal.PauseAfterAcquire_ms);
        if (pass == 0)
            ShowWindowCursors(reading, cal.SamplesPerRecord);
    }
    // Raised before the name is built, so every combination gets a file of its own and the number
    // advances even if no picture is saved.
    ++figureCount;
    // The temporary folder is kept with its separator at the end.
    SaveScreenImage(
        platform::Format("%sfigure%d.png", CGlobal::Instance().m_tempFolder.string(), figureCount));

    CCalDataPoint point;
    // Holds the sample rate, not the pulse frequency.
    point.frequency = rate;
    const bool failed = JudgeReflection(*this, point, reading, cal.MaxError_percent, pulse.limited);
    SendLogLine(failed ? "$F" + failText + "\n" : "$P" + passText + "\n");
    points.push_back(point);
    ++pointsTotal;
    // One step for each combination, which has to agree with the total from CountProgressSteps.
    SendProgress(1, 0);
}
