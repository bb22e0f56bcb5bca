// Channel calibration: the gain, offset and position codes of every selected table entry,
// found with DC levels or a square wave (DC method) or a sine (AC method), put into effect and
// verified; and the null-offset tasks, the DC method without its gain step.
#include "calibration/engine/CalRunContext.h"

#include "board/Board.h"
#include "board/BoardImpedances.h"
#include "calibration/engine/Acquire.h"
#include "calibration/engine/AcquisitionSetup.h"
#include "calibration/engine/CalEntry.h"
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/engine/OnUiThread.h"
#include "calibration/engine/VerificationSteps.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/Tchar_exception.h"
#include "kvx/BoardIdentity.h"
#include "kvx/Calibration.h"
#include "kvx/CalibratorPlugin.h"
#include "kvx/Electrical.h"
#include "platform/ui/Beep.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

// The couplings as plain integers, the form in which the series and the admit filter carry them.
constexpr std::int32_t kAc = static_cast<std::int32_t>(kvx::coupling_t::ac);
constexpr std::int32_t kDc = static_cast<std::int32_t>(kvx::coupling_t::dc);

// The names of the entry's channel, range, impedance and coupling, as the log lines show them.
struct EntryNames
{
    kvx::channel_t channel;
    kvx::input_range_t range;
    kvx::impedance_t impedance;
    kvx::coupling_t coupling;
};
// Turns the entry's raw ids into enum values, so that the log lines can print them as text instead
// of numbers.
EntryNames NamesOf(const CalEntry& e)
{
    return {static_cast<kvx::channel_t>(e.channelBit), static_cast<kvx::input_range_t>(e.range),
            static_cast<kvx::impedance_t>(e.impedance), static_cast<kvx::coupling_t>(e.coupling)};
}

// Tells whether the board keeps a value of this kind for the entry. CalibrateChannelDc uses the
// answer to decide on the gain search and the amplitude step.
bool HasValue(const CalEntry& e, kvx::calibration_db_id_t kind)
{
    return e.board->HasCalValue(
        kind, static_cast<kvx::channel_t>(e.channelBit), static_cast<kvx::input_range_t>(e.range),
        static_cast<kvx::impedance_t>(e.impedance), static_cast<kvx::coupling_t>(e.coupling));
}

// The caller supplies the failure text, so the exception tells which calibration method was
// reading the defaults.
void ReadNominal(const CalEntry& e, std::int32_t& g, std::int32_t& o, std::int32_t& p, const char* failure)
{
    if (!e.board->GetNominalCalValues(
            static_cast<kvx::channel_t>(e.channelBit), static_cast<kvx::input_range_t>(e.range),
            static_cast<kvx::impedance_t>(e.impedance), static_cast<kvx::coupling_t>(e.coupling), g, o, p))
        throw Tchar_exception(failure);
}

// The rate of every calibration record: the calibration clock of a low-crosstalk master, else
// its highest rate.
void SetupCalibrationRecord(CCalRunContext& context, std::optional<double> seconds = {})
{
    SetupAcquisition(context, 1, LowCrosstalkRate(MasterBoard(), 1), seconds);
}

// Restores the context's slot exchange when the entry ends, however it ends.
class SwapScope
{
public:
    SwapScope(CCalRunContext& context, bool swap) : m_context(context) { context.swapOffsetPosition = swap; }
    // Writes 0 instead of a saved earlier value, so these scopes must not be nested: the inner one
    // would clear the flag for the rest of the outer one.
    ~SwapScope() { m_context.swapOffsetPosition = 0; }
    // A copy would bring a second destructor, which could clear the flag while the entry is still
    // running.
    SwapScope(const SwapScope&) = delete;
    SwapScope& operator=(const SwapScope&) = delete;

private:
    CCalRunContext& m_context;
};

// What both tasks do first: the abort check, the EEPROM images that boards without databases
// need, the progress range and the task's status line (string id status).
void StartEntryTask(const CCalRunContext& context, std::uint32_t status)
{
    ThrowWhenAborted(context);
    // Without databases the codes are written into the EEPROM images, so the task refuses to start
    // when they are absent, before progress or status is sent.
    if (!MasterBoard().UsesBoardDatabases() && !context.eepromImages)
        throw Tchar_exception("EEPROM data not loaded.");
    context.SendProgress(0, CountProgressSteps(context));
    context.SendStatus(TaskTitle(context) + LoadResString(status));
}

// One entry's series calibrated by the DC method (withGain as it takes it) or the AC method
// while its channel's board is under calibration, then appended; from the first series that
// leaves a point neither failed nor skipped the run's values count as changed.
void CalibrateSeries(CCalRunContext& context, CCalDataSeriesArray& array,
                     std::unique_ptr<CCalDataSeries> series, bool dcMethod, std::int32_t withGain)
{
    CCalDataSeries& s = *series;
    s.m_acMethod = dcMethod ? 0 : 1;
    {
        // Marks the channel's board as under calibration for just this block, so the mark is gone
        // again when the method throws or the series is appended.
        const CalibratingBoardScope calibrating(
            SplitSystemChannel(s.m_channel, MasterBoard().GetChannelCount()).board);
        if (dcMethod)
            context.CalibrateChannelDc(s.m_channel, s.m_inputRange, s.m_impedance, s.m_coupling, s, withGain);
        else
            context.CalibrateChannelAc(s.m_channel, s.m_inputRange, s.m_impedance, s.m_coupling, s, 0);
    }
    // The counters cover the run, not this series. With 5 points, 2 skipped and 2 failed, 4 < 5
    // shows that one point passed and the values count as changed; with 3 failed the flag is left
    // as it was.
    if (context.pointsSkipped + context.pointsFailed < context.pointsTotal)
        context.valuesChanged = 1;
    array.Add(std::move(series));
}

} // namespace

// Works channel by channel and lets the board's couplings choose the method: DC for a board with
// DC coupling, AC for one without. The dual edge argument affects the status text and the result
// array chosen here.
void CCalRunContext::CalibrateChannelsTask(std::int32_t dualEdge)
{
    StartEntryTask(*this, dualEdge ? sid::CalCalibratingDualEdge : sid::CalCalibrating);
    SetupCalibrationRecord(*this);
    CCalDataSeriesArray& array = results.AllocCalDataSeriesArray(dualEdge ? CAL_TASK_CALIBRATE_CHANNELS_DES
                                                                          : CAL_TASK_CALIBRATE_CHANNELS);
    const CCalConfig& cal = CCalConfig::Instance();
    for (const int channel : SelectedChannels(*this)) {
        // Runs ahead of the channel's series, so the gain, offset and position codes are searched
        // with the varicap already adjusted.
        if (cal.CalibrateVaricap)
            CalibrateVaricap(channel);
        CBoard& board = BoardOfChannel(channel);
        const bool dcSupported = HasDcCoupling(board);
        // A board with DC coupling takes its DC entries, and its AC entries if it has AC
        // verification. A board without DC coupling takes AC entries alone.
        const auto admit = [&](std::int32_t coupling) {
            return dcSupported ? coupling == kDc || board.HasAcVerification() : coupling == kAc;
        };
        ForEachCalibratedSeries(*this, board, channel, admit, [&](std::unique_ptr<CCalDataSeries> series) {
            // Read before the series is moved into the call. An AC-coupled entry on a board with
            // DC coupling goes through the DC method without a gain search.
            const bool withGain = series->m_coupling == kDc;
            CalibrateSeries(*this, array, std::move(series), dcSupported, withGain);
        });
    }
}

// Runs the DC method with the gain step turned off, for both couplings. The acquisition is not set
// up here, because CalibrateChannelDc does that for each entry.
void CCalRunContext::NullOffsetTask(std::int32_t dualEdge)
{
    StartEntryTask(*this, dualEdge ? sid::CalNullingOffsetDualEdge : sid::CalNullingOffset);
    CCalDataSeriesArray& array =
        results.AllocCalDataSeriesArray(dualEdge ? CAL_TASK_NULL_OFFSET_DES : CAL_TASK_NULL_OFFSET);
    for (const int channel : SelectedChannels(*this)) {
        CBoard& board = BoardOfChannel(channel);
        // The method needs DC levels at the input, so a board without DC coupling contributes no
        // series.
        if (!HasDcCoupling(board))
            continue;
        const auto every = [](std::int32_t) { return true; };
        ForEachCalibratedSeries(*this, board, channel, every, [&](std::unique_ptr<CCalDataSeries> series) {
            CalibrateSeries(*this, array, std::move(series), true, 0);
        });
    }
}

// Finds the codes in an order where each step builds on the last: null offset at 0 V, position at
// the range offset, null offset again, gain, position again, then offset. The codes g, o and p are
// carried through these steps, then stored if they passed, put into effect and verified. A level
// that cannot be used ends the entry early with a skipped point, before the table entry is
// written.
void CCalRunContext::CalibrateChannelDc(std::int32_t channel, std::int32_t range, std::int32_t impedance,
                                        std::int32_t coupling, CCalDataSeries& series, std::int32_t withGain)
{
    const CCalConfig& cal = CCalConfig::Instance();
    const CalEntry e = MakeCalEntry(channel, range, impedance, coupling);
    CBoard& board = *e.board;
    const double H = e.halfSpan;
    const double O = e.rangeOffset;
    const bool hasGain = HasValue(e, kvx::calibration_db_id_t::gain);
    const bool hasAmplitude = HasValue(e, kvx::calibration_db_id_t::amplitude_uV);
    const EntryNames n = NamesOf(e);
    SendLogLine(fmt::format("Calibrating channel {} : {} : {} : {} ... ", n.channel, n.range, n.impedance,
                            n.coupling));
    SetupInputs(*this, range, impedance, coupling);
    CCalPlugin& analog = AnalogDevice(*this);
    // The gain level as a share of half the span: a half span of 0.4 V at 95 percent gives 0.38 V.
    double N = H * cal.CalibrateLevel_percent / 100.0;
    double dcMinimum = 0.0;
    double dcMaximum = 0.0;
    analog.GetDcLimits(impedance, dcMinimum, dcMaximum);
    // Records the entry as one skipped point and sends one progress step. It reads N by reference,
    // so the point shows the level as adjusted up to that moment.
    const auto skip = [&](bool limited) {
        CCalDataPoint point;
        point.expected = N;
        point.status = CCalDataPoint::kSkippedStatus | (limited ? CCalDataPoint::kMarkSettingChanged : 0u);
        series.Add(point);
        ++pointsTotal;
        ++pointsSkipped;
        SendLogLine("$S" + skipText + "\n");
        SendProgress(1, 0);
    };
    bool limited = false;
    // The level matters for the gain search, so an entry without one is not held back by the
    // calibrator's DC limits.
    if (hasGain && withGain) {
        if (N > dcMaximum || N < dcMinimum) {
            N = std::clamp(N, dcMinimum, dcMaximum);
            limited = true;
            ++footnoteCounters[kFootnoteSettingChanged];
        }
        // Clamping can push the level out of the range. With a half span of 0.1 V and a calibrator
        // minimum of 0.2 V, N becomes 0.2 V and the entry is skipped.
        if (N > H || N < -H) {
            LogPrintf("[796] Setting %gV exceeds input range %gV", N, H);
            skip(limited);
            return;
        }
    }
    ShowChannel(*this, channel, range, N);
    std::int32_t g = 0;
    std::int32_t o = 0;
    std::int32_t p = 0;
    ReadCalCodes(*this, e, g, o, p, "[1459] Get cal table entry failed");
    // For AC coupling on a board with AC verification but no offset calibration, the two codes
    // trade places: the steps below then adjust as position what the table keeps as offset.
    const bool swap = !board.HasOffsetCalibration() && board.HasAcVerification() && coupling == kAc;
    if (swap)
        std::swap(o, p);
    // Starts from the nominal codes instead of the present ones. With the exchange on, p takes the
    // nominal offset and o stays as read; otherwise o is replaced just on boards that calibrate an
    // offset or have a null offset DAC.
    if (calibrateFromDefaults) {
        std::int32_t ng = 0;
        std::int32_t no = 0;
        std::int32_t np = 0;
        ReadNominal(e, ng, no, np, "[1491] Get default cal table entry failed");
        g = ng;
        if (swap) {
            p = no;
        } else {
            p = np;
            if (board.HasOffsetCalibration() || board.HasNullOffsetDac())
                o = no;
        }
    }
    // Lives until the method returns, so the searches, PutCalCodes and the final verification run
    // under the same exchange, and a throw or early return still clears it.
    const SwapScope swapped(*this, swap);
    SetupCalibrationRecord(*this);
    SetupTrigger(0, 0, -1, 0.0, -1);
    analog.SetDcLevel(impedance, 0.0);
    // Starts as passed and is handed to each search step; its final value decides whether the
    // codes are stored.
    std::int32_t pass = 1;
    if (board.HasNullOffsetDac()) {
        // With databases the starting null offset is read from its own store, after the general
        // codes and defaults, and takes their place in o.
        if (board.UsesBoardDatabases())
            board.ReadNullOffsetFromDb(
                kvx::calibration_db_location_t::store_2, static_cast<kvx::channel_t>(e.channelBit),
                static_cast<kvx::input_range_t>(range), static_cast<kvx::impedance_t>(impedance),
                static_cast<kvx::coupling_t>(coupling), o);
        CalibrateNullOffset(channel, range, impedance, coupling, g, o, p, pass, 0);
    }
    // The null offset is searched at 0 V but the position at the range offset, so the level has to
    // change between the two steps and back again.
    analog.SetDcLevel(impedance, O);
    CalibratePosition(channel, range, impedance, coupling, O, g, o, p, pass, 0);
    analog.SetDcLevel(impedance, 0.0);
    if (board.HasNullOffsetDac())
        CalibrateNullOffset(channel, range, impedance, coupling, g, o, p, pass, 1);
    SendProgress(1, 0);

    if (withGain && hasGain) {
        // Mode 1 searches the gain with DC levels, modes 2 and 3 with the square wave. Generation
        // 2 boards take mode 3, which needs its own record length and pre-trigger setting below.
        std::int32_t mode = cal.UseSquareWave ? (board.IsGeneration2() ? 3 : 2) : 1;
        if (cal.UseSquareWave) {
            double minFrequency = 0.0;
            double maxFrequency = 0.0;
            double minAmplitude = 0.0;
            double maxAmplitude = 0.0;
            // A calibrator that cannot report square wave limits costs this entry a skipped point
            // instead of ending the whole task.
            try {
                analog.GetWaveformLimits(CALIBRATOR_WAVEFORM_SQUARE, impedance, 1000.0, minFrequency,
                                         maxFrequency, minAmplitude, maxAmplitude);
            } catch (const Tchar_exception&) {
                LogPrintf("[861] Query set waveform SQUARE failed");
                skip(limited);
                return;
            }
            bool clamped = false;
            // A level above the generator's limit is lowered to it. With a half span of 5 V, N at
            // 4.75 V and a maximum of 3 V, the gain is searched at 3 V and the change is counted
            // for the footnote.
            if (N > maxAmplitude) {
                LogPrintf("[862] Setting %gV greater than max amplitude %gV", N, maxAmplitude);
                if (H <= maxAmplitude) {
                    skip(limited);
                    return;
                }
                N = maxAmplitude;
                clamped = true;
            } else if (N < minAmplitude) {
                // A level too small for the square wave can still be supplied as DC, so the search
                // falls back to mode 1 with N unchanged.
                if (N >= dcMinimum) {
                    mode = 1;
                } else {
                    LogPrintf("[863] Setting %gV less than min amplitude %gV", N, minAmplitude);
                    if (H <= minAmplitude) {
                        skip(limited);
                        return;
                    }
                    N = minAmplitude;
                    clamped = true;
                }
            }
            if (clamped)
                ++footnoteCounters[kFootnoteSettingChanged];
        }
        if (mode != 1) {
            const bool bipolar = cal.UseBipolarSignals != 0;
            // The wave peaks at O + N either way. With N = 0.38 V and O = 0, bipolar is 0.76 V
            // peak to peak around 0, from -0.38 V to 0.38 V; unipolar is 0.38 V around 0.19 V,
            // from 0 to 0.38 V.
            const double amplitude = bipolar ? 2.0 * N : N;
            const double offset = bipolar ? O : N / 2.0 + O;
            analog.SetWaveform(CALIBRATOR_WAVEFORM_SQUARE, impedance, 1000.0,
                               amplitude * std::pow(10.0, cal.CalibratePowerCompensation_db / 10.0), offset,
                               0.0, false);
            // The record is cut to 0.002 s, two cycles of the 1000 Hz wave, with no pre-trigger
            // part. The setting is changed on the UI thread and must be in place before the record
            // is set up again.
            if (mode == 3) {
                OnUiThread([] { CConfig::Instance().PreTrigPercent = 0.0; });
                SetupCalibrationRecord(*this, 0.002);
            }
            const double f = board.GetCalTriggerFrequency();
            double low = 0.0;
            double high = 0.0;
            analog.GetTriggerLimits(f, low, high);
            // At 50 percent this is the middle of the trigger signal: limits of 0 V and 2 V give 1
            // V.
            const double v = (low + high) * cal.TriggerLevel_percent / 100.0;
            std::int32_t triggerRange = -1;
            double fullScale = 0.0;
            // The 1 V range comes first but needs a level below 1 V; then 2.5 V and the two 5 V
            // ranges are tried in turn. A level of exactly 1 V goes to the 2.5 V range and becomes
            // 40 percent.
            if (board.IsExternalTriggerRangeSupported(1) && std::fabs(v) < 1.0) {
                triggerRange = 1;
                fullScale = 1.0;
            } else if (board.IsExternalTriggerRangeSupported(3)) {
                triggerRange = 3;
                fullScale = 2.5;
            } else if (board.IsExternalTriggerRangeSupported(0)) {
                triggerRange = 0;
                fullScale = 5.0;
            } else if (board.IsExternalTriggerRangeSupported(2)) {
                triggerRange = 2;
                fullScale = 5.0;
            } else {
                throw Tchar_exception("Board supports none of the known trigger ranges");
            }
            const double percent = std::clamp(v * 100.0 / fullScale, -100.0, 100.0);
            // The voltage is worked out again from the limited percentage, so calibrator and board
            // use the same level. For example, 3 V on the 2.5 V range is 120 percent, limited to
            // 100, and both sides get 2.5 V.
            analog.SetTrigger(percent * fullScale / 100.0, f);
            SetupTrigger(1, e.boardIndex, triggerRange, percent, -1);
        }
        SearchGainCode(channel, range, impedance, coupling, N, O, g, o, p, pass, mode);
        SendProgress(1, 0);
        // Ends the square wave and its external trigger, because the position search that follows
        // needs a steady level at the range offset.
        analog.SetDcLevel(impedance, O);
        SetupTrigger(0, 0, -1, 0.0, -1);
    }

    // The position is searched a second time because the gain code may have changed since the
    // first search.
    CalibratePosition(channel, range, impedance, coupling, O, g, o, p, pass, 1);
    SendProgress(1, 0);
    if (board.HasOffsetCalibration()) {
        CalibrateOffset(channel, range, impedance, coupling, N, g, o, p, pass);
        SendProgress(1, 0);
    }
    if (hasAmplitude)
        CalibrateAmplitude(channel, range, impedance, coupling);

    // The codes as the table keeps them.
    const std::int32_t offsetSlot = swap ? p : o;
    const std::int32_t positionSlot = swap ? o : p;
    LogPrintf("%s", fmt::format("Channel {} : {} : {} : {} - gain {} offset {} position {} - {} ", n.channel,
                                n.range, n.impedance, n.coupling, g, offsetSlot, positionSlot,
                                pass ? "PASS" : "FAIL"));
    if (pass) {
        // Boards without databases get the codes in their EEPROM image, and just for a passed
        // entry; a failed one leaves the image entry as it was.
        if (!board.UsesBoardDatabases())
            board.SetCalTableEntry(*reinterpret_cast<CBoard::EepromImage*>(EntryImage(*this, e)),
                                   static_cast<std::int32_t>(e.channelBit), range, impedance, g, offsetSlot,
                                   positionSlot);
        SendLogLine("$P" + passText + "\n");
    } else {
        SendLogLine("$F" + failText + "\n");
        if (beepOnError)
            platform::MessageBeep(platform::kSimpleBeep);
    }
    // Done for a failed entry too, so the verification measures the codes this calibration ended
    // with.
    if (!PutCalCodes(*this, e, g, o, p))
        throw Tchar_exception("Set DAC values failed");
    VerifyDcLevels(channel, range, impedance, coupling, coupling == kDc ? 1 : 0, series.m_points);
}

// Calibrates with a sine: an optional position search at 0 V, the gain search, and the position
// again after the gain. Nothing is exchanged between offset and position here, and o is not
// searched, just carried along as read or taken from the defaults.
void CCalRunContext::CalibrateChannelAc(std::int32_t channel, std::int32_t range, std::int32_t impedance,
                                        std::int32_t coupling, CCalDataSeries& series, std::int32_t flag)
{
    const CCalConfig& cal = CCalConfig::Instance();
    const CalEntry e = MakeCalEntry(channel, range, impedance, coupling);
    CBoard& board = *e.board;
    const double H = e.halfSpan;
    const EntryNames n = NamesOf(e);
    SendLogLine(fmt::format("Calibrating channel {} : {} : {} : {} ... ", n.channel, n.range, n.impedance,
                            n.coupling));
    SetupInputs(*this, range, impedance, coupling);
    SetupTrigger(0, 0, -1, 0.0, e.onBoardChannel);
    CCalPlugin& analog = AnalogDevice(*this);
    double minFrequency = 0.0;
    double maxFrequency = 0.0;
    double minAmplitude = 0.0;
    double maxAmplitude = 0.0;
    analog.GetWaveformLimits(CALIBRATOR_WAVEFORM_SINE, impedance, -1.0, minFrequency, maxFrequency,
                             minAmplitude, maxAmplitude);
    RouteCalibrator(*this, e);
    const double frequency = cal.CalibrateFrequency_hz;
    // The frequency is one setting for the whole run, so a value outside the calibrator's limits
    // throws instead of skipping the entry.
    if (frequency < minFrequency || frequency > maxFrequency)
        throw Tchar_exception("Frequency out of range");
    // L is peak to peak, N its half. With a half span of 0.5 V at 95 percent L is 0.95 V; a
    // calibrator maximum of 0.8 V makes it min(0.8, 0.9) = 0.8 V, so N is 0.4 V.
    double L = H * cal.CalibrateLevel_percent / 100.0 * 2.0;
    if (L > maxAmplitude)
        L = std::min(maxAmplitude, 1.8 * H);
    else if (L < minAmplitude)
        L = std::max(minAmplitude, 0.2 * H);
    const double N = L / 2.0;
    // Raising a small amplitude to the calibrator's minimum can overshoot. With a half span of 0.1
    // V and a minimum of 0.3 V, L becomes 0.3 V and N 0.15 V, so the entry is skipped.
    if (N > H || N < -H) {
        LogPrintf("[1217] Setting %gV exceeds input range %gV", N, H);
        CCalDataPoint point;
        point.expected = N;
        point.status = CCalDataPoint::kSkippedStatus;
        series.Add(point);
        ++pointsTotal;
        ++pointsSkipped;
        SendLogLine("$S" + skipText + "\n");
        SendProgress(1, 0);
        return;
    }
    ShowChannel(*this, channel, range, N);
    std::int32_t g = 0;
    std::int32_t o = 0;
    std::int32_t p = 0;
    ReadCalCodes(*this, e, g, o, p, "[1460] Get cal table entry failed");
    if (calibrateFromDefaults) {
        std::int32_t ng = 0;
        std::int32_t no = 0;
        std::int32_t np = 0;
        ReadNominal(e, ng, no, np, "[1461] Get default cal table entry failed");
        g = ng;
        p = np;
        if (board.HasOffsetCalibration() || board.HasNullOffsetDac())
            o = no;
    }
    SetupCalibrationRecord(*this);
    SetupTrigger(0, 0, -1, 0.0, -1);
    std::int32_t pass = 1;
    if (board.HasZeroLevelCheck()) {
        double dcMinimum = 0.0;
        double dcMaximum = 0.0;
        analog.GetDcLimits(impedance, dcMinimum, dcMaximum);
        // The position search is about to apply 0 V, so a calibrator whose DC range does not
        // include it cannot serve this board.
        if (0.0 < dcMinimum || 0.0 > dcMaximum)
            throw Tchar_exception("Unsupported voltage offset");
        analog.SetDcLevel(impedance, 0.0);
        CalibratePosition(channel, range, impedance, coupling, e.rangeOffset, g, o, p, pass, 0);
        SendProgress(1, 0);
    }
    analog.SetWaveform(CALIBRATOR_WAVEFORM_SINE, impedance, frequency,
                       L * std::pow(10.0, cal.CalibratePowerCompensation_db / 10.0), 0.0, 0.0, false);
    SearchGainCode(channel, range, impedance, coupling, N, 0.0, g, o, p, pass, 0);
    SendProgress(1, 0);
    if (board.HasZeroLevelCheck()) {
        // Replaces the sine with 0 V, so that the position can be searched again with the new gain
        // code.
        analog.SetDcLevel(impedance, 0.0);
        CalibratePosition(channel, range, impedance, coupling, e.rangeOffset, g, o, p, pass, 1);
        SendProgress(1, 0);
    }
    LogPrintf("%s", fmt::format("Channel {} : {} : {} : {} - gain {} offset {} position {} - {}", n.channel,
                                n.range, n.impedance, n.coupling, g, o, p, pass ? "PASS" : "FAIL"));
    if (pass) {
        if (!board.UsesBoardDatabases() &&
            !board.SetCalTableEntry(*reinterpret_cast<CBoard::EepromImage*>(EntryImage(*this, e)),
                                    static_cast<std::int32_t>(e.channelBit), range, impedance, g, o, p))
            throw Tchar_exception("Set cal table entry table failed.");
        SendLogLine("$P" + passText + "\n");
    } else {
        SendLogLine("$F" + failText + "\n");
        if (beepOnError)
            platform::MessageBeep(platform::kSimpleBeep);
    }
    if (!PutCalCodes(*this, e, g, o, p))
        throw Tchar_exception("Set DAC values failed.");
    VerifySineLevel(channel, range, impedance, coupling, flag, series.m_points);
}

// Applies one DC level above and one below the range offset, and scales the span by the applied
// difference over the measured one. A constant error in both readings cancels out in the
// difference. Failures throw, so a return means the value was written.
std::int32_t CCalRunContext::CalibrateAmplitude(std::int32_t channel, std::int32_t range,
                                                std::int32_t impedance, std::int32_t coupling)
{
    const CCalConfig& cal = CCalConfig::Instance();
    const CalEntry e = MakeCalEntry(channel, range, impedance, coupling);
    CBoard& board = *e.board;
    RouteCalibrator(*this, e);
    SetupCalibrationRecord(*this);
    SetupTrigger(0, -1, -1, 50.0, e.onBoardChannel);
    ShowChannel(*this, channel, range, 0.0);
    SetupInputs(*this, range, impedance, coupling);
    CCalPlugin& analog = AnalogDevice(*this);
    const double swing = cal.CalibrateLevel_percent / 100.0 * e.span * 0.5;
    // Takes the mean of one level after an abort check. A reading with over-range samples throws,
    // because clipped samples would distort the mean and with it the stored span.
    const auto measure = [&](double level, const char* overRangeText) {
        ThrowWhenAborted(*this);
        analog.SetDcLevel(impedance, level);
        Acquire(*this, 1, acquisitionsPerMeasurement, 10000);
        double mean = 0.0;
        int overRange = 0;
        WaveformStats(channel, nullptr, nullptr, &mean, nullptr, &overRange, 0, 0);
        if (overRange)
            throw Tchar_exception(overRangeText);
        return mean;
    };
    const double high = e.rangeOffset + swing;
    const double low = e.rangeOffset - swing;
    const double mh = measure(high, "High level amplitude measurement out of range");
    const double ml = measure(low, "Low level amplitude measurement out of range");
    if (!board.UsesBoardDatabases())
        throw Tchar_exception("Amplitude measurement unsupported on boards that do not support database");
    // Equal readings would make the division below divide by zero.
    if (mh == ml)
        throw Tchar_exception("Set measurement calibration entry failed");
    // The effective span in microvolts, with the fraction cut off. For a 2 V span, levels of 0.95
    // V and -0.95 V read as 0.931 V and -0.931 V give 1.9 / 1.862 * 2e6, stored as 2040816.
    const auto value = static_cast<std::int32_t>((high - low) / (mh - ml) * e.span * 1e6);
    if (!board.WriteAmplitudeCalValue(
            kvx::calibration_db_location_t::store_6, static_cast<kvx::channel_t>(e.channelBit),
            static_cast<kvx::input_range_t>(range), static_cast<kvx::impedance_t>(impedance),
            static_cast<kvx::coupling_t>(coupling), value))
        throw Tchar_exception("Set measurement calibration entry failed");
    return 1;
}
