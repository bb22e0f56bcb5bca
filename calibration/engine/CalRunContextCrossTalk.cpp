// Cross-talk: a sine into one channel (the aggressor) and, in every other channel of its board
// (the victims), the power at the sine's frequency relative to the aggressor's, read from the
// channels' spectra.
#include "calibration/engine/CalRunContext.h"

#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardImpedances.h"
#include "board/BoardSystem.h"
#include "board/CaptureBuffer.h"
#include "calibration/engine/Acquire.h"
#include "calibration/engine/AcquisitionSetup.h"
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/engine/CrossTalkSpectrum.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/engine/OnUiThread.h"
#include "calibration/engine/ResponseSweepSteps.h"
#include "calibration/engine/VerificationSteps.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/Tchar_exception.h"
#include "dsp/FFT.h"
#include "kvx/BoardCapabilities.h"
#include "kvx/CalibratorPlugin.h"
#include "kvx/Electrical.h"
#include "kvx/SampleRateCapabilities.h"
#include "platform/Messages.h"
#include "platform/ui/Beep.h"
#include "resources/StringIds.h"

#include <bit>
#include <cmath>
#include <fmt/format.h>
#include <memory>

namespace {

constexpr std::uintptr_t kCanvasViewMode = 32958;

// Does nothing when there is no main window, so a measurement can run without a display to switch.
void SetViewMode(std::intptr_t mode)
{
    const platform::HWND main = CGlobal::Instance().m_hMainWnd.load();
    if (main)
        platform::SendMessage(main, CGlobal::Instance().WM_DSO_CANVAS_UPDATE, kCanvasViewMode, mode);
}

// The rate the measurement samples at and the clock it sets up, from SamplingSource.
struct CrossTalkClock
{
    // Handed on to SetupAcquisition. ChooseClock leaves it at 1 except for SamplingSource 2, which
    // sets 11.
    std::int32_t clockType = 1;
    double rate = 0.0;
};

// Ends in an exception rather than return an unusable clock: an unknown SamplingSource or a rate
// that FoldedFrequency refuses stops the series before its acquisition, inputs or generator are
// set up.
CrossTalkClock ChooseClock(CBoard& board)
{
    const CCalConfig& cal = CCalConfig::Instance();
    CrossTalkClock clock;
    switch (cal.SamplingSource) {
    case 0: {
        // Here the rate comes from the board type instead of the user's settings. A type with no
        // known frequency yields 0.0, which is left for the check after the switch to refuse.
        const auto type = static_cast<kvx::board_type_t>(board.GetBoardType());
        clock.rate = kvx::sample_rate_frequency(kvu::calibration_sample_rate_id(type)).value_or(0.0);
        break;
    }
    case 1:
        // The settings hold megahertz and the clock holds hertz, so 1800 becomes 1.8e9.
        clock.rate = cal.SampleRate_mhz * 1e6;
        break;
    case 2:
        clock.clockType = 11;
        clock.rate = cal.ClockFrequency_mhz * 1e6;
        break;
    default:
        throw Tchar_exception("CrossTalk mode is invalid.");
    }
    // The fold below divides by half the rate in whole hertz.
    if (!FoldedFrequency(0.0, clock.rate))
        throw Tchar_exception("Sampling rate is invalid.");
    return clock;
}

// Looks the buffer up through the running system and throws at whichever link is missing, so
// callers can use the reference without a null test. The index is the board's position in the
// system, not a channel number.
const CCaptureBuffer& BoardBuffer(int boardIndex)
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    CStateMachine* engine = system ? system->GetEngine() : nullptr;
    const std::vector<CCaptureBuffer*>* buffers = engine ? engine->GetCaptureBuffers() : nullptr;
    if (!buffers || buffers->empty())
        throw Tchar_exception("Invalid capture buffer array");
    const CCaptureBuffer* buffer = static_cast<std::size_t>(boardIndex) < buffers->size()
                                       ? (*buffers)[static_cast<std::size_t>(boardIndex)]
                                       : nullptr;
    if (!buffer)
        throw Tchar_exception("Capture buffer is NULL");
    return *buffer;
}

// The channel is counted within its board. An index outside the buffer or a missing channel array
// counts as not enabled, so the callers need no range test of their own.
bool ChannelEnabled(const CCaptureBuffer& buffer, int channel)
{
    return buffer.Channels && channel >= 0 && channel < buffer.ChannelCount &&
           !buffer.Channels[channel].Disabled;
}

} // namespace

// Walks channel, coupling, impedance and range in nested loops and gives each combination its own
// series, which MeasureCrossTalk fills. The swept channel is the aggressor; the victims are chosen
// inside the measurement. The progress total must be announced before the first series reports its
// step.
void CCalRunContext::CrossTalkTask()
{
    if (AbortRequested())
        throw Tchar_exception("Calibration aborted");
    SendProgress(0, CountProgressSteps(*this));
    SendStatus(TaskTitle(*this) + LoadResString(sid::CalMeasuringCrossTalk));
    CCalDataSeriesArray& array = results.AllocCalDataSeriesArray(CAL_TASK_CROSS_TALK);
    // Read before the switch on the next line, so that the user's own view can be put back at the
    // end.
    const std::int32_t viewMode = CConfig::Instance().ViewMode;
    SetViewMode(1);
    for (const std::int32_t channel : SweepChannels(*this)) {
        CBoard& board = BoardOfChannel(channel);
        for (const std::int32_t coupling : SelectedCouplings(*this)) {
            for (const kvx::impedance_t zi : SelectedImpedances(*this, board)) {
                const auto impedance = static_cast<std::int32_t>(kvx::to_c(zi));
                for (const kvx::input_range_t ri :
                     RangesForChannel(board, zi, false, allInputRanges != 0, selectedInputRange)) {
                    const auto range = static_cast<std::int32_t>(kvx::to_c(ri));
                    auto series = NewSweepSeries(channel, coupling, impedance, range);
                    MeasureCrossTalk(channel, range, impedance, coupling, series->m_points);
                    // The series joins the results only after its measurement returns. An abort or
                    // error inside leaves no half-filled series behind.
                    array.Add(std::move(series));
                }
            }
        }
    }
    OnUiThread([] {
        if (CBoardSystem* system = CGlobal::Instance().m_boardSystem.get())
            if (CStateMachine* engine = system->GetEngine())
                engine->Refresh(true);
    });
    SetViewMode(viewMode);
}

// Sets up clock, inputs, trigger and routing once, then steps the sine from the lower to the upper
// frequency. Each frequency takes one acquisition, from which the aggressor and its victims are
// read together, and adds one point per victim. With three victims and 10 frequencies the series
// ends with 30 points.
void CCalRunContext::MeasureCrossTalk(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                                      std::int32_t coupling, std::vector<CCalDataPoint>& points)
{
    const CCalConfig& cal = CCalConfig::Instance();
    CBoard& master = MasterBoard();
    const int perBoard = std::max(1, master.GetChannelCount());
    // Splits the system-wide number into board and channel on that board. The board's FFTs and
    // capture buffer are addressed by the second, while routing and the results use system-wide
    // numbers.
    const BoardChannel at = SplitSystemChannel(channel, perBoard);
    CBoard& board = SystemBoard(at.board);

    const CrossTalkClock clock = ChooseClock(board);
    const double lower = cal.LowerFrequency_mhz * 1e6;
    const double upper = cal.UpperFrequency_mhz * 1e6;
    const double step = cal.StepFrequency_mhz * 1e6;
    // A step of 0 would never reach the upper frequency.
    if (!(step > 0.0) || !std::isfinite(step))
        throw Tchar_exception("Frequency step is invalid.");
    CCalPlugin& analog = AnalogDevice(*this);
    SetupAcquisition(*this, clock.clockType, clock.rate);
    SetupInputs(*this, inputRange, impedance, coupling);
    SetupTrigger(0, 0, -1, 0.0, at.channel);
    if (switchDevice)
        RouteInput(*switchDevice, 2, channel, master.GetChannelCount() > 4);

    // Half the range is the largest peak a sine around zero can have without leaving it. A 2 V
    // peak-to-peak range at 90 percent gives a 0.9 V peak, and SetWaveform later receives 1.8 V
    // peak-to-peak.
    const double half = kvx::input_range_pkpk_volts(static_cast<kvx::input_range_t>(inputRange)) / 2.0;
    const double amplitude = half * cal.CrossTalkAmplitude_percent / 100.0;
    if (amplitude > half || amplitude < -half)
        throw Tchar_exception("Setting volts out of range");

    std::vector<int> victims;
    std::uint64_t shown = 0;
    const int first = at.board * perBoard;
    for (const kvx::channel_t c :
         kvu::supported_channels(static_cast<kvx::board_type_t>(board.GetBoardType()))) {
        // The channel id is a bit mask, and the position of its lowest set bit is the index: id 4
        // gives index 2.
        const int index = std::countr_zero(static_cast<std::uint32_t>(kvx::to_c(c)));
        // The board type may list more channels than the system counts per board. Such an index
        // would run into the next board's numbers.
        if (index >= perBoard)
            continue;
        // The display mask uses system-wide numbers: with four channels per board, index 2 of
        // board 1 sets bit 6. The aggressor is shown too, though it is not a victim.
        shown |= std::uint64_t{1} << (first + index);
        if (index != at.channel)
            victims.push_back(index);
    }
    ShowChannels(*this, shown, inputRange, half);

    for (int j = 0;; ++j) {
        // Computed from the index rather than by repeated addition, so rounding errors do not
        // build up over a long sweep. From 10 MHz to 30 MHz in steps of 10 MHz this gives three
        // frequencies, the upper one included.
        const double f = lower + j * step;
        // Written as a negation so that a frequency that is not a number also ends the loop.
        if (!(f <= upper))
            break;
        if (AbortRequested())
            throw Tchar_exception("Calibration aborted");
        const CombinationNames n = SweepPointNames(channel, coupling, impedance, inputRange);
        SendLogLine(fmt::format("Measuring crosstalk channel {} : {} : {} : {} : {}Hz ... ", n.channel,
                                n.coupling, n.impedance, n.range, FormatSiPrefixed(f, 0)));
        analog.SetWaveform(CALIBRATOR_WAVEFORM_SINE, impedance, f, 2.0 * amplitude, 0.0, 0.0, false);
        const CConfig& config = CConfig::Instance();
        Acquire(*this, config.RecordsPerCapture, config.AcquisitionCount, 10000);

        // Fetched again after each acquisition, because its rate, record length and channel flags
        // are what the spectrum is read with.
        const CCaptureBuffer& buffer = BoardBuffer(at.board);
        if (!ChannelEnabled(buffer, at.channel))
            throw Tchar_exception("Aggressor channel is disabled.");
        const CFFT* aggressorFft = board.GetChannelFft(at.channel);
        if (!aggressorFft)
            throw Tchar_exception("Aggressor FFT is NULL");
        // A sine above half the sampling rate shows up at its alias, so the spectrum is searched
        // there: 700 MHz sampled at 1 GHz appears at 300 MHz. The point itself still records the
        // frequency that was generated.
        const double folded = FoldedFrequency(f, clock.rate).value_or(0.0);
        const double aggressor =
            PowerAtFrequency(*aggressorFft, folded, buffer.SamplesPerSecond, buffer.SamplesPerRecord);

        // Collected over the victims, so a frequency gives one beep and one log verdict however
        // many of them fail, while pointsFailed counts each failing victim.
        bool failed = false;
        for (const int victim : victims) {
            if (!ChannelEnabled(buffer, victim))
                throw Tchar_exception("Victim channel is disabled");
            const CFFT* victimFft = board.GetChannelFft(victim);
            if (!victimFft)
                throw Tchar_exception("Victim FFT is NULL");
            const double power =
                PowerAtFrequency(*victimFft, folded, buffer.SamplesPerSecond, buffer.SamplesPerRecord);
            CCalDataPoint point;
            point.frequency = f;
            point.error = CrossTalkDecibels(power, aggressor);
            const bool pass = CrossTalkPasses(point.error, cal.MaxCrossTalk_decibels);
            point.status = pass ? CCalDataPoint::kPass : CCalDataPoint::kFail;
            // Stored as a system-wide number. It is what tells apart the points of one series that
            // share a frequency.
            point.taskIntegerA = first + victim;
            points.push_back(point);
            ++pointsTotal;
            if (!pass) {
                ++pointsFailed;
                failed = true;
            }
        }
        if (failed && beepOnError)
            platform::MessageBeep(platform::kSimpleBeep);
        SendLogLine((failed ? "$F" + failText : "$P" + passText) + "\n");
    }
    // One step per series, unlike the point counters, which advance with each victim.
    SendProgress(1, 1);
}
