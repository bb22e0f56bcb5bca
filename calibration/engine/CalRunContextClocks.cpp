/*
 * Verifies the boards' sample clocks by sampling a sine of known frequency and comparing its mean
 * cycle length, in samples, with the length the clock rate should give. Constant variant tables
 * hold what differs between the clocks: settings, instruments, switch paths and texts. Four of
 * them share one task entry that picks a clock type, a plan and an input, and then sweeps the
 * frequencies on the selected channels; the internal clock steps through the master board's rate
 * table on one channel instead. Both ways end in the same measurement, which judges the rate and
 * counts failures, while the sweeps count totals and progress.
 */
#include "calibration/engine/CalRunContext.h"

#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardImpedances.h"
#include "board/BoardSettings.h"
#include "board/BoardSystem.h"
#include "board/CaptureBuffer.h"
#include "calibration/engine/Acquire.h"
#include "calibration/engine/AcquisitionSetup.h"
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/engine/ClockPlan.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/engine/OnUiThread.h"
#include "calibration/engine/ResponseSweepSteps.h"
#include "calibration/engine/VerificationSteps.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/Tchar_exception.h"
#include "kvx/Acquisition.h"
#include "kvx/BoardCapabilities.h"
#include "kvx/BoardIdentity.h"
#include "kvx/CalibratorPlugin.h"
#include "kvx/Electrical.h"
#include "platform/ui/Beep.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The four kinds other than Internal run through SweepClockPlan, which branches on this value for
// limits, board settings and the clock signal. Internal has its own loop in VerifyInternalClock.
enum class ClockKind
{
    FastExternal,
    SlowExternal,
    PllExternal,
    Internal,
    PllInternal,
};

// One clock verification: its settings, instruments, routes, clock writes and texts. The
// measurement is the same for all.
struct ClockVariant
{
    // Tested in the shared code where a difference between the clocks is in behaviour and not just
    // in a setting.
    ClockKind kind;
    // Settings; null where the variant has none.
    double CCalConfig::*clockAmplitude;
    // Read for the slow external clock alone, as a percentage of the clock amplitude. The other
    // variants leave it null, so the sweep must test the kind before using it.
    double CCalConfig::*clockOffsetPercent;
    // This and the next four settings feed PlanRules, which reads them without a null check. A
    // variant that leaves them null must not be run through the clock plan.
    double CCalConfig::*lowerHz;
    double CCalConfig::*lower50OhmAcHz;
    // The top of the sweep as a percentage of the highest frequency the chosen clock type reports.
    double CCalConfig::*upperPercent;
    std::int32_t CCalConfig::*useCustomStep;
    double CCalConfig::*customStepHz;
    double CCalConfig::*signalAmplitudePercent;
    // How many samples one cycle of the analog sine should span; it sets the signal frequency and
    // is also the expected reading.
    std::int32_t CCalConfig::*samplesPerCycle;
    // The allowed deviation of the mean cycle length, in percent of the samples per cycle.
    double CCalConfig::*passRangePercent;
    double CCalConfig::*minInputRangeVolts;
    // The clock instrument, the waveform it drives and the frequency its limits are asked at.
    CCalPlugin* CCalRunContext::*device;
    std::int32_t deviceWaveform;
    double deviceLimitsFrequency;
    // Switch paths; kChannelConnector for the measured channel's connector.
    std::array<CALIBRATOR_SWITCH_PATH, 3> paths;
    // How many leading entries of paths are in use; the rest is padding.
    int pathCount;
    // The clock types tried on the master board, in order (0 ends).
    std::array<std::int32_t, 3> clockTypes;
    // The clock type the acquisition is first set up with. It can differ from the type being
    // verified, which is written to the board settings at each rate.
    std::int32_t setupClockType;
    std::uint32_t title;
    std::uint32_t dualEdgeTitle;
    int rateDecimals;
    // The exception texts differ between the variants. They are empty where the variant has no
    // step that could raise them.
    const char* notSupported;
    const char* dualEdgeNotSupported;
    const char* amplitudeOutOfRange;
    const char* deviceMissing;
    const char* clockRangeFailed;
    const char* noBufferArray;
    const char* noBoardBuffer;
    const char* channelDisabled;
};

using C = CCalConfig;
using R = CCalRunContext;

// Tries clock types 5, 6 and 2 in that order and takes the first the master board has a range for.
// The instrument drives a sine at the swept frequency itself.
constexpr ClockVariant kFastExternal{ClockKind::FastExternal,
                                     &C::ExtfAmplitude_volts,
                                     nullptr,
                                     &C::ExtfLowerFreqLimit_hz,
                                     &C::ExtfLowerFreqLimit50ohmsAc_hz,
                                     &C::ExtfUpperFreqLimit_percent,
                                     &C::ExtfUseCustomFrequencyStep,
                                     &C::ExtfCustomFrequencyStep_hz,
                                     &C::ExtfSignalAmplitude_percent,
                                     &C::ExtfSamplesPerCycle,
                                     &C::ExtfPassRange_percent,
                                     &C::ExtfMinInputRange_volts,
                                     &R::fastClockDevice,
                                     CALIBRATOR_WAVEFORM_SINE,
                                     -1.0,
                                     {{{1, kChannelConnector}, {10, 26}, {2, 25}}},
                                     3,
                                     {5, 6, 2},
                                     1,
                                     sid::CalVerifyingFastExtClock,
                                     sid::CalVerifyingFastExtClockDualEdge,
                                     0,
                                     "Fast external clock not supported",
                                     "Dual edge sampling not supported",
                                     "Settings in volts out of range.",
                                     "Fast external clock plugin not enabled.",
                                     "Unsupported external clock ID.",
                                     "Invalid capture buffer array.",
                                     "Board capture buffer is NULL",
                                     "Channel disabled."};

// Clock type 4 with a square wave and an offset. The task runs without dual edge sampling, so both
// titles are the same and the dual edge text stays empty.
constexpr ClockVariant kSlowExternal{ClockKind::SlowExternal,
                                     &C::ExtsAmplitude_volts,
                                     &C::ExtsOffset_percents,
                                     &C::ExtsLowerFreqLimit_hz,
                                     &C::ExtsLowerFreqLimit50ohmsAc_hz,
                                     &C::ExtsUpperFreqLimit_percent,
                                     &C::ExtsUseCustomFrequencyStep,
                                     &C::ExtsCustomFrequencyStep_hz,
                                     &C::ExtsSignalAmplitude_percent,
                                     &C::ExtsSamplesPerCycle,
                                     &C::ExtsPassRange_percent,
                                     &C::ExtsMinInputRange_volts,
                                     &R::slowClockDevice,
                                     CALIBRATOR_WAVEFORM_SQUARE,
                                     -1.0,
                                     {{{3, 25}, {1, kChannelConnector}, {10, 26}}},
                                     3,
                                     {4, 0, 0},
                                     1,
                                     sid::CalVerifyingSlowExtClock,
                                     sid::CalVerifyingSlowExtClock,
                                     0,
                                     "Slow external clock not supported.",
                                     "",
                                     "Setting in volts is out of range.",
                                     "Slow external clock plugin not enabled.",
                                     "Unsupported external clock type.",
                                     "Capture array is NULL.",
                                     "Capture buffer is NULL.",
                                     "Channel disabled."};

// The instrument's limits are compared with the fixed reference, not with the swept rate, because
// the board's PLL makes the rate from that reference.
constexpr ClockVariant kPllExternal{ClockKind::PllExternal,
                                    &C::ExtpAmplitude_volts,
                                    nullptr,
                                    &C::ExtpLowerFreqLimit_hz,
                                    &C::ExtpLowerFreqLimit50ohmsAc_hz,
                                    &C::ExtpUpperFreqLimit_percent,
                                    &C::ExtpUseCustomFrequencyStep,
                                    &C::ExtpCustomFrequencyStep_hz,
                                    &C::ExtpSignalAmplitude_percent,
                                    &C::ExtpSamplesPerCycle,
                                    &C::ExtpPassRange_percent,
                                    &C::ExtpMinInputRange_volts,
                                    &R::pllClockDevice,
                                    CALIBRATOR_WAVEFORM_SINE,
                                    0.0,
                                    {{{1, kChannelConnector}, {10, 26}, {7, 25}}},
                                    3,
                                    {7, 0, 0},
                                    6,
                                    sid::CalVerifyingPllExtClock,
                                    sid::CalVerifyingPllExtClockDualEdge,
                                    2,
                                    "No external clock range available.",
                                    "Dual edge sampling not supported.",
                                    "Settings in volts is out of range.",
                                    "External clock PLL plugin not enabled.",
                                    "Unsupported external clock id.",
                                    "Capture buffer array is NULL",
                                    "Capture buffer is NULL",
                                    "Channel disabled."};

// Supplies the signal settings, paths and texts for VerifyInternalClock. Its null plan settings
// and device mean it must not be given to RunClockPlanTask or SweepClockPlan.
constexpr ClockVariant kInternal{ClockKind::Internal,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 &C::IntClkSignalAmplitude_percent,
                                 &C::IntClkSamplesPerCycle,
                                 &C::IntClkPassRange_percent,
                                 &C::IntClkMinInputRange_volts,
                                 nullptr,
                                 0,
                                 0.0,
                                 {{{1, kChannelConnector}, {10, 26}, {0, 0}}},
                                 2,
                                 {0, 0, 0},
                                 1,
                                 sid::CalVerifyingIntClock,
                                 sid::CalVerifyingIntClock,
                                 1,
                                 "",
                                 "",
                                 "Unsupported setting.",
                                 "",
                                 "",
                                 "Invalid capture buffer array.",
                                 "Invalid capture buffer.",
                                 "Required channel disabled."};

// Has no clock instrument, yet lists clock type 7, because the frequency range of the sweep is
// looked up under that type just as for the external PLL.
constexpr ClockVariant kPllInternal{ClockKind::PllInternal,
                                    nullptr,
                                    nullptr,
                                    &C::IntPllLowerFreqLimit_hz,
                                    &C::IntPllLowerFreqLimit50ohmsAc_hz,
                                    &C::IntPllUpperFreqLimit_percent,
                                    &C::IntPllUseCustomFrequencyStep,
                                    &C::IntPllCustomFrequencyStep_hz,
                                    &C::IntPllSignalAmplitude_percent,
                                    &C::IntPllSamplesPerCycle,
                                    &C::IntPllPassRange_percent,
                                    &C::IntPllMinInputRange_volts,
                                    nullptr,
                                    0,
                                    0.0,
                                    {{{1, kChannelConnector}, {10, 26}, {0, 0}}},
                                    2,
                                    {7, 0, 0},
                                    1,
                                    sid::CalVerifyingPllIntClock,
                                    sid::CalVerifyingPllIntClockDualEdge,
                                    2,
                                    "Internal clock PLL not supported.",
                                    "Dual edge sampling not supported.",
                                    "Setting out of range.",
                                    "",
                                    "Internal clock PLL not supported.",
                                    "Invalid capture buffer array.",
                                    "Capture buffer is NULL.",
                                    "Channel disabled."};

// The 10 MHz reference the PLL variants lock to.
constexpr double kReferenceHz = 10e6;

// Called at the start of the tasks and before each rate, so an abort takes effect between
// measurements.
void ThrowOnAbort(const CCalRunContext& context)
{
    if (context.AbortRequested())
        throw Tchar_exception("Calibration aborted");
}

// The field order matters: the wrappers further down fill this by position as impedance, range,
// coupling, while their own parameters come as range, impedance, coupling. All three are plain
// integers, so the compiler would not notice a mix-up.
struct Combination
{
    std::int32_t impedance = 0;
    std::int32_t range = 0;
    std::int32_t coupling = 0;
    // Impedance 2 with coupling 1 has its own lower frequency limit and its own step count in the
    // plan.
    bool fiftyOhmAc() const { return impedance == 2 && coupling == 1; }
};

// The input every channel is measured on: the first selected impedance of the master board
// with a selected range not below the smallest range (all ranges selected) and the first
// selected coupling.
std::optional<Combination> ChooseCombination(const CCalRunContext& context, CBoard& master,
                                             double minHalfSpan)
{
    const std::vector<std::int32_t> couplings = SelectedCouplings(context);
    // Without a coupling or a fitting range the result is empty, and the tasks then end with a
    // progress range of 0 and no series.
    if (couplings.empty())
        return std::nullopt;
    const std::int32_t coupling = couplings.front();
    for (const kvx::impedance_t impedance : SelectedImpedances(context, master)) {
        const auto impedanceId = static_cast<std::int32_t>(kvx::to_c(impedance));
        for (const kvx::input_range_t range : RangesForChannel(
                 master, impedance, false, context.allInputRanges != 0, context.selectedInputRange)) {
            // Applies just when all ranges are selected; a range the user picked is taken even if
            // it is small. With a minimum of 0.3 V, a 0.4 V peak to peak range has a half span of
            // 0.2 V and is passed over.
            if (context.allInputRanges && kvx::input_range_pkpk_volts(range) * 0.5 < minHalfSpan)
                continue;
            return Combination{impedanceId, static_cast<std::int32_t>(kvx::to_c(range)), coupling};
        }
    }
    return std::nullopt;
}

// Collects the sweep limits and step of a variant in the field order of ClockPlanRules. The upper
// limit comes from the caller: the task computes it from the clock range, the sweep passes its end
// frequency.
ClockPlanRules PlanRules(const ClockVariant& v, double upperHz)
{
    const CCalConfig& cal = CCalConfig::Instance();
    return {cal.*v.lowerHz, cal.*v.lower50OhmAcHz, upperHz, cal.*v.useCustomStep != 0, cal.*v.customStepHz};
}

// Writes the clock fields of the board's settings block on the UI thread and has the board
// derive its clock again.
template <class Edit> void WriteClockBlock(CBoard& board, Edit edit)
{
    // The settings are changed, derived from and marked for applying in one go on the UI thread,
    // so nothing else running there sees a half-written clock.
    OnUiThread([&] {
        CBoardSettings& settings = board.GetSettings();
        if (CBoardConfig* record = settings.m_boardRecord) {
            edit(*record);
            // The measurement wants its record to begin at the trigger, so pre-trigger share and
            // delay are reset with each clock change.
            record->PreTrigPercent = 0.0;
            record->TrigDelaySamples = 0;
        }
        // Must come after the edit, because the clock parameters are to be derived from the new
        // fields.
        settings.InitClockParameters();
        settings.m_applyPending.store(1);
        board.ComputePixfoldParameters(false);
    });
}

// Rounds a positive frequency to the nearest whole MHz: 250.4e6 gives 250 and 250.5e6 gives 251.
std::int32_t RoundMHz(double hz)
{
    return static_cast<std::int32_t>(hz / 1e6 + 0.5);
}

// Tells whether a frequency lies within 1 Hz of a whole-MHz step counted from the minimum. With
// limits of 150 and 1000, 200000000.5 Hz fits and 200.5 MHz does not. A minimum with a fraction
// shifts the whole grid by it.
bool OnMHzGrid(double hz, double minMHz, double maxMHz)
{
    // The small allowance keeps the last step in when the limit carries a rounding error.
    for (double mhz = minMHz; mhz <= maxMHz + 1e-9; mhz += 1.0)
        if (std::fabs(hz - mhz * 1e6) <= 1.0)
            return true;
    return false;
}

// The analog sine of a clock measurement: its limits at the impedance and the amplitude (Vpp)
// for the variant's share of the range, kept within the calibrator's limits.
struct AnalogSine
{
    double minFrequency = 0.0;
    double maxFrequency = 0.0;
    double amplitude = 0.0;
};

// Returns the sine's frequency limits along with an amplitude suited to the range. The sweeps use
// the limits to skip rates whose signal the calibrator cannot make.
AnalogSine PrepareAnalogSine(const ClockVariant& v, CCalPlugin& analog, std::int32_t impedance, double half)
{
    AnalogSine sine;
    double minAmplitude = 0.0;
    double maxAmplitude = 0.0;
    analog.GetWaveformLimits(CALIBRATOR_WAVEFORM_SINE, impedance, -1.0, sine.minFrequency, sine.maxFrequency,
                             minAmplitude, maxAmplitude);
    // Peak to peak: a half span of 0.2 V at 90 percent gives 0.36 V, which is then kept within the
    // calibrator's limits.
    double a = 2.0 * half * CCalConfig::Instance().*v.signalAmplitudePercent / 100.0;
    a = a > maxAmplitude ? maxAmplitude : std::max(a, minAmplitude);
    // Raising the amplitude to the calibrator's minimum can exceed the range. With a half span of
    // 0.04 V and a minimum of 0.1 V, the peak of 0.05 V does not fit and the task ends.
    if (a / 2.0 > half || a / 2.0 < -half)
        throw Tchar_exception(v.amplitudeOutOfRange);
    sine.amplitude = a;
    return sine;
}

// One measured rate: the analog sine at signalHz, an acquisition at rateHz and the mean cycle
// length of count samples (0: the record) against samplesPerCycle.
struct RateMeasurement
{
    double rateHz = 0.0;
    double signalHz = 0.0;
    double amplitude = 0.0;
    std::uint32_t count = 0;
    int acquisitions = 1;
    std::uint32_t timeout_ms = 10000;
};

// Expects the clock settings to be written already. It sets the analog signal, acquires, finds the
// channel in its board's capture buffer and turns the cycle statistics into a judged point. A bad
// clock gives a failed point, while a missing buffer or disabled channel throws. The caller adds
// to the total and the progress.
CCalDataPoint MeasureClockRate(CCalRunContext& context, const ClockVariant& v, CCalPlugin& analog,
                               int systemChannel, std::int32_t impedance, const RateMeasurement& m)
{
    const CCalConfig& cal = CCalConfig::Instance();
    const int spc = cal.*v.samplesPerCycle;
    const double pass = cal.*v.passRangePercent;
    analog.SetWaveform(CALIBRATOR_WAVEFORM_SINE, impedance, m.signalHz, m.amplitude, 0.0, 0.0, false);
    // The time of one signal cycle: 10 samples at 100 MHz take 100 ns.
    SetHorizontalScale(spc / m.rateHz);
    Acquire(context, 1, m.acquisitions, m.timeout_ms);
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    CStateMachine* engine = system ? system->GetEngine() : nullptr;
    // Any missing link of the chain leaves the pointer null, so a single test covers system,
    // engine and buffers.
    const std::vector<CCaptureBuffer*>* buffers = engine ? engine->GetCaptureBuffers() : nullptr;
    if (!buffers)
        throw Tchar_exception(v.noBufferArray);
    // The buffers are kept per board, so the system-wide channel number is split into a board
    // index and a channel on that board.
    const BoardChannel at = SplitSystemChannel(systemChannel, MasterBoard().GetChannelCount());
    CCaptureBuffer* buffer = at.board < static_cast<int>(buffers->size())
                                 ? (*buffers)[static_cast<std::size_t>(at.board)]
                                 : nullptr;
    if (!buffer)
        throw Tchar_exception(v.noBoardBuffer);
    if (at.channel >= buffer->ChannelCount || !buffer->Channels || buffer->Channels[at.channel].Disabled)
        throw Tchar_exception(v.channelDisabled);
    double mean = 0.0;
    std::uint32_t periods = 0;
    std::uint32_t shortest = 0;
    std::uint32_t longest = 0;
    // A count of 0 asks for the whole record; a larger count is cut to the samples the record
    // holds.
    const std::uint32_t count =
        m.count ? std::min(m.count, buffer->SamplesPerRecord) : buffer->SamplesPerRecord;
    // A sixteenth of the cycle, rounded down, plus one, so it is at least 1: 32 samples per cycle
    // give 3 and 10 give 1.
    const auto spacing = static_cast<std::uint32_t>(std::floor(spc * 0.0625)) + 1;
    if (!buffer->GetCodeStatistics(at.channel, 0, mean, periods, shortest, longest, 0, count, spacing))
        throw Tchar_exception("Get cycle stats failed.");
    // The over-range flags are one bit per channel, from bit 12 upwards: channel 0 is 4096,
    // channel 1 is 8192.
    const bool overRange = (buffer->Flags & (4096u << at.channel)) != 0;

    CCalDataPoint point;
    point.frequency = m.rateHz;
    point.expected = spc;
    point.measured = mean;
    // The deviation in percent: a mean of 10.02 samples against an expected 10 is 0.2 percent.
    point.error = (mean - spc) * 100.0 / spc;
    point.lowerLimit = spc - spc * pass / 100.0;
    point.upperLimit = spc + spc * pass / 100.0;
    // The sign does not matter, so a clock that is too slow fails like one that is too fast. A
    // deviation of exactly the pass range still passes.
    const bool failed = std::fabs(point.error) > pass;
    // Passes close to the limit are flagged: with a pass range of 0.5 percent, an error of 0.45 is
    // above 0.4 and gives a warning. An over-range reading warns as well, but does not fail the
    // point by itself.
    const bool warn = std::fabs(point.error) > 0.8 * pass || overRange;
    point.status = failed ? CCalDataPoint::kFail : warn ? CCalDataPoint::kPassWarning : CCalDataPoint::kPass;
    if (overRange) {
        point.status |= CCalDataPoint::kMarkReadingOutOfRange;
        ++context.footnoteCounters[kFootnoteReadingOutOfRange];
    }
    if (failed) {
        if (context.beepOnError)
            platform::MessageBeep(platform::kSimpleBeep);
        ++context.pointsFailed;
    }
    context.SendLogLine(failed ? "$F" + context.failText + "\n" : "$P" + context.passText + "\n");
    return point;
}

// A rate the task cannot measure: below the input's bandwidth, or outside a limit.
CCalDataPoint SkippedRate(CCalRunContext& context, double rateHz, bool belowBandwidth)
{
    CCalDataPoint point;
    point.frequency = rateHz;
    // A signal below the input's bandwidth gets a mark and a footnote but does not add to
    // pointsSkipped; the other reasons do. Both cases are in the total, which the caller counts.
    if (belowBandwidth) {
        point.status = CCalDataPoint::kSkip | CCalDataPoint::kMarkOutOfBandwidth;
        ++context.footnoteCounters[kFootnoteOutOfBandwidth];
    } else {
        point.status = CCalDataPoint::kSkippedStatus;
        ++context.pointsSkipped;
    }
    context.SendLogLine("$S" + context.skipText + "\n");
    return point;
}

std::string MeasuringLine(int channel, const Combination& c, double rateHz, int decimals)
{
    // The line is left open at its end; the result line sent afterwards completes it.
    const CombinationNames n = NamesOfCombination(channel, c.coupling, c.impedance, c.range);
    return fmt::format("Measuring {} : {} : {} : {} : {}Hz ... ", n.channel, n.coupling, n.impedance, n.range,
                       FormatSiPrefixed(rateHz, decimals));
}

} // namespace

namespace {

// The clock sweep of the external and internal PLL variants over one channel.
void SweepClockPlan(CCalRunContext& context, const ClockVariant& v, std::int32_t channel,
                    const Combination& c, std::int32_t clockType, std::int32_t dualEdge, double startHz,
                    double endHz, std::vector<CCalDataPoint>& points)
{
    // The instruments are prepared once per channel, then the loop decides for each frequency
    // whether the clock can be made, writes it to the board, starts the clock signal and measures
    // or skips. The order inside the loop matters: the board must run on the new clock before the
    // acquisition in MeasureClockRate starts.
    const CCalConfig& cal = CCalConfig::Instance();
    const bool pllExternal = v.kind == ClockKind::PllExternal;
    const bool pllInternal = v.kind == ClockKind::PllInternal;
    const double half = kvx::input_range_pkpk_volts(kvx::from_c<kvx::input_range_t>(c.range)) * 0.5;
    SetupInputs(context, c.range, c.impedance, c.coupling);
    CCalPlugin& analog = AnalogDevice(context);
    // Takes just the leading paths in use, so the padding entry of a two-path variant is not
    // switched.
    const std::vector<CALIBRATOR_SWITCH_PATH> paths(v.paths.begin(), v.paths.begin() + v.pathCount);
    SetSwitchPaths(context, paths, channel);
    const AnalogSine sine = PrepareAnalogSine(v, analog, c.impedance, half);
    ShowChannel(context, channel, c.range, sine.amplitude / 2.0);

    // Two different nulls: a variant without a device member needs no instrument, while a variant
    // that names one whose pointer is not set cannot run and throws.
    CCalPlugin* device = v.device ? context.*v.device : nullptr;
    double deviceMinHz = 0.0;
    double deviceMaxHz = 0.0;
    double deviceMinVolts = 0.0;
    double deviceMaxVolts = 0.0;
    if (v.device) {
        if (!device)
            throw Tchar_exception(v.deviceMissing);
        device->GetWaveformLimits(v.deviceWaveform, 2, v.deviceLimitsFrequency, deviceMinHz, deviceMaxHz,
                                  deviceMinVolts, deviceMaxVolts);
        // An unsuitable reference is written to the log and the sweep goes on.
        if (pllExternal && (kReferenceHz < deviceMinHz || kReferenceHz > deviceMaxHz))
            LogPrintf("[1334] %g Hz not supported by external clock source min %g Hz max %g Hz", kReferenceHz,
                      deviceMinHz, deviceMaxHz);
    }
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    const int perBoard = MasterBoard().GetChannelCount();
    const int boardIndex = SplitSystemChannel(channel, perBoard).board;
    if (!system || boardIndex >= system->GetBoardCount() || !system->GetBoard(boardIndex))
        throw Tchar_exception("NULL board.");
    CBoard& board = *system->GetBoard(boardIndex);
    // The PLL variants write the clock settings to the board that carries the measured channel;
    // the fast and slow external clocks write them to the master board.
    CBoard& blockBoard = pllExternal || pllInternal ? board : MasterBoard();
    double minMHz = 0.0;
    double maxMHz = 0.0;
    bool integers = false;
    // Asks the measured channel's own board, because the clock type was chosen on the master board
    // and the two may have different ranges.
    if (!board.GetExtClockRangeByType(clockType, minMHz, maxMHz, integers))
        throw Tchar_exception(v.clockRangeFailed);
    double lowestHz = 0.0;
    double highestHz = -1.0;
    InputBandwidth(board, c.impedance, c.coupling, c.range,
                   v.kind != ClockKind::SlowExternal && dualEdge != 0, lowestHz, highestHz);
    const int spc = cal.*v.samplesPerCycle;
    // Dual edge sampling takes two samples per clock cycle, so the sample rate is twice the clock
    // frequency.
    const double rateFactor = dualEdge ? 2.0 : 1.0;
    // The given end frequency becomes the upper limit here, so the sweep stops where the caller's
    // plan ended.
    const ClockPlanRules rules = PlanRules(v, endHz);
    const bool type46 = board.GetBoardType() == 46;

    for (const double f : ClockSweep(startHz, endHz, rules)) {
        ThrowOnAbort(context);
        bool accepted = f >= minMHz * 1e6 && f <= maxMHz * 1e6;
        // For these two kinds the instrument makes the swept frequency itself, so its limits apply
        // too. The PLL kinds need at most the fixed reference from it.
        if (v.kind == ClockKind::FastExternal || v.kind == ClockKind::SlowExternal)
            accepted = accepted && f >= deviceMinHz && f <= deviceMaxHz;
        if (integers && pllExternal && type46 && !board.IsPllSampleRateSupported(RoundMHz(f))) {
            // A rate this board's PLL does not make: no point and no line, only the step.
            context.SendProgress(1, 0);
            continue;
        }
        // When the clock range allows whole MHz steps alone, a frequency off the grid is refused.
        // An external PLL on board type 46 does not come through here, since the check above has
        // dealt with it.
        if (integers && (pllInternal || !type46)) {
            accepted =
                accepted && OnMHzGrid(f, minMHz, maxMHz) &&
                (!board.HasPllCheck() || board.IsPllSampleRateSupported(static_cast<std::int32_t>(f / 1e6)));
        }
        if (pllInternal)
            accepted = accepted && board.IsPllSampleRateSupported(RoundMHz(f));
        // The PLL rates are taken to the nearest whole hertz, so small fractions from the sweep
        // arithmetic do not reach the expected rate.
        const double clockHz = pllExternal || pllInternal ? std::round(f) : f;
        // A refused frequency touches neither board nor instrument; the previous clock stays set
        // and the rate is reported as skipped below.
        if (accepted) {
            WriteClockBlock(blockBoard, [&](CBoardConfig& block) {
                if (pllInternal) {
                    block.UseIntClockSource = 1;
                    block.UseIntClkPll = true;
                    block.IntPllFreq_mhz = f / 1e6;
                } else {
                    block.UseIntClockSource = 0;
                    block.ExtClockTypeId = clockType;
                    block.ExternalClockMHz = clockHz / 1e6;
                }
                // The slow external clock leaves the dual edge fields of the settings as they are.
                if (v.kind != ClockKind::SlowExternal) {
                    block.UseDualEdgeSampling = dualEdge != 0;
                    block.UseDualEdgeSamplingIQ = false;
                }
            });
            if (device) {
                // The configured amplitude is silently kept within what the instrument can drive
                // into impedance 2.
                const double volts = std::clamp(cal.*v.clockAmplitude, deviceMinVolts, deviceMaxVolts);
                if (v.kind == ClockKind::FastExternal)
                    device->SetWaveform(CALIBRATOR_WAVEFORM_SINE, 2, f, volts, 0.0, 0.0, false);
                else if (v.kind == ClockKind::SlowExternal)
                    device->SetWaveform(CALIBRATOR_WAVEFORM_SQUARE, 2, f, volts,
                                        volts * cal.*v.clockOffsetPercent / 100.0, 0.0, false);
                else
                    device->SetWaveform(CALIBRATOR_WAVEFORM_SINE, 2, kReferenceHz, volts, 0.0, 0.0, false);
            }
        }
        // For example, a 1 GHz clock with dual edge sampling gives a rate of 2 GHz; at 10 samples
        // per cycle the analog signal is then 200 MHz.
        const double rate = clockHz * rateFactor;
        // The test avoids a division by zero when the samples per cycle are set to 0.
        const double signalHz = spc >= 1 ? rate / spc : 0.0;
        // A negative lowest frequency turns the bandwidth test off.
        const bool belowBandwidth = lowestHz >= 0.0 && signalHz < lowestHz;
        const bool skipped =
            !accepted || signalHz < sine.minFrequency || signalHz > sine.maxFrequency || belowBandwidth;
        context.SendLogLine(MeasuringLine(channel, c, rate, v.rateDecimals));
        if (skipped) {
            points.push_back(SkippedRate(context, rate, belowBandwidth));
        } else {
            const double records = CConfig::Instance().SamplesPerRecord;
            // Allows the record's own duration plus 5 s, but at least 10 s. A million samples at
            // 100 kHz take 10 s and get 15 s; at 100 MHz the minimum of 10 s applies.
            const double seconds = std::max(records / (pllExternal || pllInternal ? rate : f) + 5.0, 10.0);
            const double timeout = seconds * 1000.0;
            RateMeasurement m;
            m.rateHz = rate;
            m.signalHz = signalHz;
            m.amplitude = sine.amplitude;
            // A slow rate whose timeout exceeds 10 s is acquired once, to keep the sweep short;
            // faster ones use the configured number, and the timeout grows with it. Four
            // acquisitions at 10 s each get 40000 ms.
            m.acquisitions = timeout > 10000.0 ? 1 : context.acquisitionsPerMeasurement;
            m.timeout_ms = static_cast<std::uint32_t>(m.acquisitions * timeout);
            points.push_back(MeasureClockRate(context, v, analog, channel, c.impedance, m));
        }
        ++context.pointsTotal;
        context.SendProgress(1, 0);
    }
}

// The entry of the plan variants: the clock type, the plan, one input for every selected
// channel and a series per channel.
void RunClockPlanTask(CCalRunContext& context, const ClockVariant& v, std::int32_t dualEdge)
{
    // The checks that can refuse the task come first, so an unsupported clock throws before
    // progress, status or a result array is touched. One input combination is then used for all
    // selected channels, and each channel's series is appended after its sweep has finished.
    ThrowOnAbort(context);
    const CCalConfig& cal = CCalConfig::Instance();
    CBoard& master = MasterBoard();
    std::int32_t clockType = -1;
    double minMHz = 0.0;
    double maxMHz = 0.0;
    bool integers = false;
    // The internal PLL needs the board's own support besides a frequency range; without it the
    // type stays at -1 and the task is refused below.
    if (v.kind != ClockKind::PllInternal || master.SupportsIntClkPll()) {
        // The first listed type with a range on the master board wins, and its limits stay in
        // minMHz and maxMHz for the plan. A 0 entry is padding.
        for (const std::int32_t type : v.clockTypes) {
            if (type != 0 && master.GetExtClockRangeByType(type, minMHz, maxMHz, integers)) {
                clockType = type;
                break;
            }
        }
    }
    if (clockType < 0)
        throw Tchar_exception(v.notSupported);
    const auto boardType = static_cast<kvx::board_type_t>(master.GetBoardType());
    if (dualEdge &&
        !kvu::supports_dual_edge_sampling(boardType, master.GetBoardOptions(), master.GetBoardRevision()))
        throw Tchar_exception(v.dualEdgeNotSupported);
    // A clock type that reaches 1000 MHz with a setting of 90 percent is swept up to 900 MHz.
    const ClockPlanRules rules = PlanRules(v, maxMHz * 1e6 * cal.*v.upperPercent / 100.0);
    const ClockPlan plan = MakeClockPlan(rules);
    const std::vector<int> channels = SelectedChannels(context);
    const std::optional<Combination> combination =
        ChooseCombination(context, master, cal.*v.minInputRangeVolts);
    std::int32_t steps = 0;
    // The plan counts its frequencies per channel, with a separate count for the 50 ohm AC case
    // because that sweep starts at another frequency. Three channels with 20 frequencies make 60
    // steps.
    if (combination)
        steps = static_cast<std::int32_t>(channels.size()) *
                (combination->fiftyOhmAc() ? plan.count50OhmAc : plan.count);
    context.SendProgress(0, steps);
    context.SendStatus(TaskTitle(context) + LoadResString(dualEdge ? v.dualEdgeTitle : v.title));
    SetupAcquisition(context, v.setupClockType,
                     v.kind == ClockKind::PllExternal ? LowCrosstalkRate(master, 0) : std::nullopt);
    // Filed under the running task's kind, since several tasks share this function. The array is
    // allocated even when no input fits, so such a task leaves an empty result.
    CCalDataSeriesArray& array = context.results.AllocCalDataSeriesArray(context.currentKind);
    if (!combination)
        return;
    // Must use the same case as the step count above, or the progress would not match the
    // frequencies swept.
    const double start = combination->fiftyOhmAc() ? rules.lower50OhmAcHz : rules.lowerHz;
    for (const int channel : channels) {
        auto series = std::make_unique<CCalDataSeries>();
        series->m_channel = channel;
        series->m_coupling = combination->coupling;
        series->m_impedance = combination->impedance;
        series->m_inputRange = combination->range;
        SweepClockPlan(context, v, channel, *combination, clockType, dualEdge, start, plan.endHz,
                       series->m_points);
        array.Add(std::move(series));
    }
}

} // namespace

// The task entries differ in the variant table they pass; checks, plan and sweep are shared.
void CCalRunContext::VerifyFastExtClockTask(std::int32_t dualEdge)
{
    RunClockPlanTask(*this, kFastExternal, dualEdge);
}

void CCalRunContext::VerifySlowExtClockTask()
{
    RunClockPlanTask(*this, kSlowExternal, 0);
}

void CCalRunContext::VerifyPllExtClockTask(std::int32_t dualEdge)
{
    RunClockPlanTask(*this, kPllExternal, dualEdge);
}

void CCalRunContext::VerifyPllIntClockTask(std::int32_t dualEdge)
{
    RunClockPlanTask(*this, kPllInternal, dualEdge);
}

// Runs the sweep for one channel with the clock type and limits given by the caller, without the
// task's support checks. The range and impedance arguments change places on the way into the
// combination.
void CCalRunContext::VerifyFastExtClock(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                                        std::int32_t coupling, std::int32_t clockType, std::int32_t dualEdge,
                                        double startHz, double endHz, std::vector<CCalDataPoint>& points)
{
    SweepClockPlan(*this, kFastExternal, channel, {impedance, inputRange, coupling}, clockType, dualEdge,
                   startHz, endHz, points);
}

void CCalRunContext::VerifySlowExtClock(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                                        std::int32_t coupling, std::int32_t clockType, double startHz,
                                        double endHz, std::vector<CCalDataPoint>& points)
{
    SweepClockPlan(*this, kSlowExternal, channel, {impedance, inputRange, coupling}, clockType, 0, startHz,
                   endHz, points);
}

void CCalRunContext::VerifyPllExtClock(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                                       std::int32_t coupling, std::int32_t clockType, std::int32_t dualEdge,
                                       double startHz, double endHz, std::vector<CCalDataPoint>& points)
{
    SweepClockPlan(*this, kPllExternal, channel, {impedance, inputRange, coupling}, clockType, dualEdge,
                   startHz, endHz, points);
}

void CCalRunContext::VerifyPllIntClock(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                                       std::int32_t coupling, std::int32_t dualEdge, double startHz,
                                       double endHz, std::vector<CCalDataPoint>& points)
{
    // The clock type is fixed at 7 here, the one type in the variant's table, so the caller is not
    // asked for it.
    SweepClockPlan(*this, kPllInternal, channel, {impedance, inputRange, coupling}, 7, dualEdge, startHz,
                   endHz, points);
}

// Counts the rates for the progress range, sets up the acquisition and measures a single channel,
// since the channels are not swept one by one here.
void CCalRunContext::VerifyInternalClockTask()
{
    ThrowOnAbort(*this);
    const CCalConfig& cal = CCalConfig::Instance();
    CBoard& master = MasterBoard();
    const std::optional<double> fixedRate = LowCrosstalkRate(master, 1);
    std::int32_t rates = 0;
    for (const kvx::sample_rate_id_t id : kvx::valid_sample_rate_ids()) {
        if (!master.IsSampleRateIdSupported(static_cast<std::int32_t>(kvx::to_c(id)), 2))
            continue;
        const std::optional<double> hz = kvx::sample_rate_frequency(id);
        // When the master board has a low-crosstalk rate, faster rates are left out of the count,
        // and so are ids without a known frequency, which cannot be compared.
        if (fixedRate && !(hz && *hz <= *fixedRate))
            continue;
        ++rates;
    }
    // With all channels selected, channel 0 stands for them.
    const int channel = allChannels ? 0 : selectedChannel;
    const std::optional<Combination> combination =
        ChooseCombination(*this, master, cal.*kInternal.minInputRangeVolts);
    SendProgress(0, combination ? rates : 0);
    SendStatus(TaskTitle(*this) + LoadResString(kInternal.title));
    SetupAcquisition(*this, 1, fixedRate);
    CCalDataSeriesArray& array = results.AllocCalDataSeriesArray(CAL_TASK_INTERNAL_CLOCK);
    if (!combination)
        return;
    auto series = std::make_unique<CCalDataSeries>();
    series->m_channel = channel;
    series->m_coupling = combination->coupling;
    series->m_impedance = combination->impedance;
    series->m_inputRange = combination->range;
    VerifyInternalClock(channel, combination->range, combination->impedance, combination->coupling,
                        series->m_points);
    array.Add(std::move(series));
}

// Goes through the master board's rate table instead of a clock plan: it writes each rate to the
// channel's board, then measures or skips it. No clock instrument is involved, so the calibrator's
// sine limits and the input bandwidth are the two reasons for a skip.
void CCalRunContext::VerifyInternalClock(std::int32_t channel, std::int32_t inputRange,
                                         std::int32_t impedance, std::int32_t coupling,
                                         std::vector<CCalDataPoint>& points)
{
    // A fixed number of samples is analysed, so the record time used for the timeout depends on
    // the rate alone.
    constexpr std::uint32_t kMeasuredSamples = 4096;
    const CCalConfig& cal = CCalConfig::Instance();
    const ClockVariant& v = kInternal;
    const Combination c{impedance, inputRange, coupling};
    const double half = kvx::input_range_pkpk_volts(kvx::from_c<kvx::input_range_t>(inputRange)) * 0.5;
    SetupInputs(*this, inputRange, impedance, coupling);
    CCalPlugin& analog = AnalogDevice(*this);
    SetSwitchPaths(*this, {v.paths[0], v.paths[1]}, channel);
    const AnalogSine sine = PrepareAnalogSine(v, analog, impedance, half);
    ShowChannel(*this, channel, inputRange, sine.amplitude / 2.0);
    CBoard& master = MasterBoard();
    double lowestHz = 0.0;
    double highestHz = -1.0;
    InputBandwidth(master, impedance, coupling, inputRange, true, lowestHz, highestHz);
    CBoard& board = BoardOfChannel(channel);
    const int spc = cal.*v.samplesPerCycle;
    for (const auto& entry : master.GetSampleRateTable()) {
        ThrowOnAbort(*this);
        const double rate = entry.m_value;
        // A table rate that the board does not accept ends the task; it is not treated as a
        // skipped point.
        if (!master.IsSampleRateIdSupported(entry.m_id, 1)) {
            LogPrintf("Warning: VerifyInternalClock has unsupported sample rate %f", rate);
            throw Tchar_exception("Invalid sample rate requested.");
        }
        // Turns the PLL off and writes the rate in both units, hertz and MHz, so that the two
        // fields agree when the clock parameters are derived.
        WriteClockBlock(board, [&](CBoardConfig& block) {
            block.UseIntClockSource = 1;
            block.UseIntClkPll = false;
            block.RecordSampleRateHz = rate;
            block.InternalClockMHz = rate / 1e6;
        });
        const double signalHz = spc >= 1 ? rate / spc : 0.0;
        const bool belowBandwidth = lowestHz >= 0.0 && signalHz < lowestHz;
        SendLogLine(MeasuringLine(channel, c, rate, v.rateDecimals));
        if (signalHz < sine.minFrequency || signalHz > sine.maxFrequency || belowBandwidth) {
            points.push_back(SkippedRate(*this, rate, belowBandwidth));
        } else {
            const double recordSeconds = kMeasuredSamples / rate;
            RateMeasurement m;
            m.rateHz = rate;
            m.signalHz = signalHz;
            m.amplitude = sine.amplitude;
            m.count = kMeasuredSamples;
            // At 1 kHz the 4096 samples take 4.096 s, so one acquisition is made with a timeout of
            // 14096 ms. At 100 MHz they take about 41 microseconds, so the configured number is
            // used and the timeout is close to the fixed 10 s.
            m.acquisitions = recordSeconds > 1.0 ? 1 : acquisitionsPerMeasurement;
            m.timeout_ms = static_cast<std::uint32_t>((m.acquisitions * recordSeconds + 10.0) * 1000.0);
            points.push_back(MeasureClockRate(*this, v, analog, channel, impedance, m));
        }
        ++pointsTotal;
        SendProgress(1, 0);
    }
}
