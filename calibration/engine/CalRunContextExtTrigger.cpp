// The external trigger level: a small square wave at a series of offsets into a board's trigger
// input; at each offset the trigger level code is swept, under a running acquisition, until the
// lowest code at which the board triggers is found, and compared with the code the offset needs.
#include "calibration/engine/CalRunContext.h"

#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardImpedances.h"
#include "board/BoardSystem.h"
#include "board/BoardTypes.h"
#include "calibration/engine/AcquisitionSetup.h"
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/engine/ExtTriggerSweep.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/engine/OnUiThread.h"
#include "calibration/engine/VerificationSteps.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/SimSignalSnapshot.h"
#include "core/Tchar_exception.h"
#include "core/WindowMessages.h"
#include "kvx/BoardCapabilities.h"
#include "kvx/CalibratorPlugin.h"
#include "kvx/Electrical.h"
#include "platform/Messages.h"
#include "platform/Tick.h"
#include "resources/CommandIds.h"
#include "resources/StringIds.h"

#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace {

constexpr std::int32_t kTriggerCouplingDc = 2;
constexpr std::int32_t kOneMegohm = static_cast<std::int32_t>(kvx::impedance_t::ohm_1M);

// Null when there is no board system or it has no engine. The callers treat this as not running,
// as already stopped, or as a failed start.
CStateMachine* Engine()
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    return system ? system->GetEngine() : nullptr;
}

// Reads an atomic, so the answer is only a snapshot: a run may finish right after it.
bool EngineRunning()
{
    const CStateMachine* engine = Engine();
    return engine && engine->Running.load() != 0;
}

// The run wound down as the Stop command does it; false when it did not end.
bool StopEngine()
{
    CStateMachine* engine = Engine();
    if (!engine)
        return true;
    bool stopped = false;
    // The lambda writes a local by reference, so this relies on OnUiThread returning only after
    // the lambda has run.
    OnUiThread([&] { stopped = engine->Stop(cmd::Stop, 0); });
    return stopped;
}

// The external trigger ranges the master board supports, other than TTL, that the settings
// select, in the table's order.
std::vector<std::int32_t> SelectedExtTriggerRanges(CBoard& master)
{
    const CCalConfig& cal = CCalConfig::Instance();
    std::vector<std::int32_t> ranges;
    for (const auto& row : CGlobal::Instance().m_extTriggerRanges) {
        const std::int32_t id = row.m_id;
        // Support is asked of the master board alone, and its answer is used for each selected
        // board.
        if (id == 2 || !master.IsExternalTriggerRangeSupported(id))
            continue;
        if (cal.MeasureAllRanges || id == cal.RangeId)
            ranges.push_back(id);
    }
    return ranges;
}

// The trigger slope values the settings select, in the table's order.
std::vector<std::int32_t> SelectedSlopes()
{
    const CCalConfig& cal = CCalConfig::Instance();
    const auto& table = CGlobal::Instance().TriggerSlopeTable;
    std::vector<std::int32_t> slopes;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (cal.MeasureAllSlopes || static_cast<std::int32_t>(i) == cal.SlopeListItem)
            slopes.push_back(table[i].m_id);
    return slopes;
}

// The channel, impedance, range and coupling every series of the task is measured with.
struct ReferenceChannel
{
    int channel = 0;
    std::int32_t impedance = 0;
    std::int32_t range = 0;
    std::int32_t coupling = 0;
};

// Takes the first selected channel and coupling, then the first acceptable range of the first
// selected impedance. An empty result means there is nothing to measure with, and the task ends
// without an error.
std::optional<ReferenceChannel> ChooseReference(const CCalRunContext& context)
{
    const std::vector<int> channels = SelectedChannels(context);
    if (channels.empty())
        return std::nullopt;
    const CCalConfig& cal = CCalConfig::Instance();
    ReferenceChannel reference;
    reference.channel = channels.front();
    const std::vector<std::int32_t> couplings = SelectedCouplings(context);
    if (couplings.empty())
        return std::nullopt;
    reference.coupling = couplings.front();
    CBoard& board = BoardOfChannel(reference.channel);
    for (const kvx::impedance_t impedance : SelectedImpedances(context, board)) {
        const auto z = static_cast<std::int32_t>(kvx::to_c(impedance));
        for (const kvx::input_range_t range : RangesForChannel(
                 board, impedance, false, context.allInputRanges != 0, context.selectedInputRange)) {
            // The filter applies only when ranges are picked automatically; a range the user
            // selected is taken as it is. With a minimum of 0.2 V, a range of 0.2 V peak-to-peak
            // is passed over because its half is 0.1 V, and one of 0.8 V is accepted.
            if (context.allInputRanges &&
                (!kvu::is_calibrated_input_range(range) ||
                 kvx::input_range_pkpk_volts(range) * 0.5 < cal.MinInputRange_volts))
                continue;
            reference.impedance = z;
            reference.range = static_cast<std::int32_t>(kvx::to_c(range));
            return reference;
        }
        // Only the first selected impedance is looked at.
        break;
    }
    return std::nullopt;
}

// Returns a reference into the table, so the table must outlive its use. An unknown id throws
// std::invalid_argument, not the Tchar_exception used elsewhere here.
template <class T> const std::string& NameOfId(const CArrayIdValue<T>& table, std::int32_t id)
{
    for (const auto& row : table)
        if (row.m_id == id)
            return row.m_value;
    throw std::invalid_argument("invalid argument");
}

const std::string& ExtTriggerRangeName(std::int32_t id)
{
    for (const auto& row : CGlobal::Instance().m_extTriggerRanges)
        if (row.m_id == id)
            return row.m_value;
    throw std::invalid_argument("invalid argument");
}

// Engine J of the board's trigger takes the slope and the level of the code; while the
// acquisition runs the board programs it again and the display follows.
void SetTriggerCode(CBoard& board, std::int32_t slopeItem, int code, bool running)
{
    OnUiThread([&] {
        CBoardSettings& settings = board.GetSettings();
        if (CBoardConfig* record = settings.m_boardRecord) {
            // The simulated boards' trigger reads the record under both locks while it runs.
            std::lock_guard simLock(SimSignalSnapshot::ConfigLock());
            const auto lock = settings.Lock();
            CTriggerEngineConfig& j = record->TriggerEngine[CBoardConfig::kEngineJ];
            // The record wants the slope's position in the table, not its id, which is why the
            // caller converts it with ItemOfId first.
            j.SlopeListItem = slopeItem;
            j.LevelPercent = ExtTriggerLevelPercent(code);
        }
        // Without a run the record alone is enough, as the sweep starts an acquisition right after
        // this call. Both locks are already released here, so the calls below run without them.
        if (!running)
            return;
        // The parameters are rebuilt from the record first and only then flagged for the running
        // acquisition to apply. In the other order the old level could be applied.
        settings.InitTriggerParameters();
        settings.m_applyPending.store(1);
        CGlobal& global = CGlobal::Instance();
        if (const platform::HWND main = global.m_hMainWnd.load())
            platform::SendMessage(
                main, global.WM_DSO_CANVAS_UPDATE,
                cmd::ConfigureTrigger.first + static_cast<std::uintptr_t>(board.GetBoardIndex()), 0);
        if (CStateMachine* engine = Engine())
            engine->Refresh(false);
    });
}

} // namespace

// Chooses ranges, slopes and one reference channel, then creates a series for each board, external
// range and slope, which MeasureExtTriggerLevel fills. The trigger is tested through running
// acquisitions, so the task must also see to it that none is left running when a measurement
// fails.
void CCalRunContext::ExtTriggerLevelTask()
{
    if (AbortRequested())
        throw Tchar_exception("Calibration aborted");
    const CCalConfig& cal = CCalConfig::Instance();
    CBoard& master = MasterBoard();
    const std::vector<std::int32_t> ranges = SelectedExtTriggerRanges(master);
    const std::vector<std::int32_t> slopes = SelectedSlopes();
    const int levels = ExtTriggerLevelCount(cal.MaxSignal_percent, cal.SignalStep_percent);
    // Widened to 64 bits before multiplying. The product is zero as soon as no range, slope or
    // level is selected, and the reference is then not looked for.
    const std::int64_t count = static_cast<std::int64_t>(ranges.size()) *
                               static_cast<std::int64_t>(slopes.size()) * static_cast<std::int64_t>(levels);
    const std::optional<ReferenceChannel> reference = count > 0 ? ChooseReference(*this) : std::nullopt;
    // Covers both an empty selection and a missing reference. It returns before any progress,
    // setup or result array exists, so the run is left untouched.
    if (!reference) {
        LogPrintf("[1512] Nothing to do.");
        return;
    }
    SendProgress(0, static_cast<std::intptr_t>(count));
    SendStatus(TaskTitle(*this) + LoadResString(sid::CalMeasuringExtTriggerLevel));
    SetupAcquisition(*this, 1, LowCrosstalkRate(master, 1));
    CCalDataSeriesArray& array = results.AllocCalDataSeriesArray(CAL_TASK_EXT_TRIGGER_LEVEL);

    for (const SelectedBoard& board : SelectedBoards(*this)) {
        for (const std::int32_t range : ranges) {
            for (const std::int32_t slope : slopes) {
                auto series = std::make_unique<CCalDataSeries>();
                // The series describes the trigger through its three task words: range id, trigger
                // coupling and slope id. The input channel's settings are kept beside them only
                // for reference.
                series->m_channel = board.index;
                series->m_coupling = reference->coupling;
                series->m_impedance = reference->impedance;
                series->m_inputRange = reference->range;
                series->m_taskWordA = range;
                series->m_taskWordB = kTriggerCouplingDc;
                series->m_taskWordC = slope;
                try {
                    // The reference channel's board is the one switched and swept; each series
                    // carries its own board.
                    MeasureExtTriggerLevel(reference->channel, reference->range, reference->impedance,
                                           reference->coupling, range, kTriggerCouplingDc, slope,
                                           series->m_points);
                } catch (...) {
                    // An exception can leave the sweep's acquisition running, so it is stopped
                    // before the exception travels on. A failed stop is only logged, so that the
                    // first error is the one reported.
                    if (EngineRunning() && !StopEngine())
                        LogPrintf("[1528] Stop acquisition failed");
                    throw;
                }
                array.Add(std::move(series));
            }
        }
    }
}

// At each offset the sweep tries trigger codes until it knows the lowest one that triggers or
// gives up. The acquisition may keep running from one code to the next and is restarted only when
// it has ended by itself. The names and the range's volts are looked up first, so an unknown id
// throws before any hardware is set up.
void CCalRunContext::MeasureExtTriggerLevel(std::int32_t channel, std::int32_t inputRange,
                                            std::int32_t impedance, std::int32_t coupling,
                                            std::int32_t extRange, std::int32_t triggerCoupling,
                                            std::int32_t slope, std::vector<CCalDataPoint>& points)
{
    const CCalConfig& cal = CCalConfig::Instance();
    CGlobal& global = CGlobal::Instance();
    const int perBoard = std::max(1, MasterBoard().GetChannelCount());
    // Both numbers count from zero: with two channels per board, channel 3 is on board 1. The log
    // adds 1 for display.
    const int b = channel / perBoard;
    CBoard& board = SystemBoard(b);

    const std::string& rangeName = ExtTriggerRangeName(extRange);
    const std::string& couplingName = NameOfId(global.ExtTriggerCouplingTable, triggerCoupling);
    const std::string& slopeName = NameOfId(global.TriggerSlopeTable, slope);
    const std::int32_t slopeItem = ItemOfId(global.TriggerSlopeTable, slope);
    const std::optional<double> volts = GetExternalTriggerRangeVolts(extRange);
    if (!volts)
        throw Tchar_exception("Unsupported external trigger range id.");
    // The volts of the external range. The wave's size and the offsets are percentages of it, and
    // the code error is worked out against it.
    const double P = *volts;

    CCalPlugin& analog = AnalogDevice(*this);
    ShowChannel(*this, channel, inputRange, 0.0);
    SetupInputs(*this, inputRange, impedance, coupling);
    SetupTrigger(1, b, extRange, 0.0, -1);
    double minF = 0, maxF = 0, minA = 0, maxA = 0;
    analog.GetWaveformLimits(CALIBRATOR_WAVEFORM_SQUARE, impedance, cal.SignalFrequency_hz, minF, maxF, minA,
                             maxA);
    SetSwitchPaths(*this, {{1, 26}});
    if (CConfig::Instance().UseSimulator)
        analog.SetDcLevel(impedance, 0.0);

    // The square wave's peak-to-peak size, the same at each offset: 10 percent of 1 V is 0.1 V.
    const double a = P * cal.MinSignal_percent / 100.0;
    CStateMachine* engine = Engine();
    if (!engine)
        throw Tchar_exception("Start acquisition failed.");
    const platform::HWND main = global.m_hMainWnd.load();
    // Outlives the single offset, so each sweep can begin near the code found for the previous one
    // instead of at zero.
    int startCode = 0;
    for (const double U : ExtTriggerLevels(P, cal.MaxSignal_percent, cal.SignalStep_percent)) {
        SendLogLine(fmt::format("Measuring board {} : {} : {} : {} : {} ... ", b + 1, rangeName, couplingName,
                                slopeName, FormatSiValue(U, "V")));
        CCalDataPoint point;
        point.frequency = U;
        point.expected = U;
        // The wave runs from U to U + a, and both ends must lie within half the generator's
        // largest amplitude on either side of zero. With a maximum of 10 V and a of 0.1 V, an
        // offset of 4.95 V is skipped because the top would reach 5.05 V.
        if (a < minA || a > maxA || U < -maxA / 2.0 || U + a > maxA / 2.0) {
            SendLogLine("$S" + skipText + "\n");
            ++pointsSkipped;
            ++pointsTotal;
            point.status = CCalDataPoint::kSkippedStatus;
            points.push_back(point);
            SendProgress(1, 1);
            continue;
        }
        LogPrintf("Set waveform. Impedance id %d, frequency %g Hz. Setting %g Vpp. Offset %g Vpp", impedance,
                  cal.SignalFrequency_hz, a, a / 2.0 + U);
        // The offset is the middle of the wave, so a / 2 is added to put its lower level exactly
        // at U: for U = 0.2 V and a = 0.1 V the offset is 0.25 V and the wave spans 0.2 to 0.3 V.
        // The load given is 1 megohm, whatever impedance the reference channel has.
        analog.SetWaveform(CALIBRATOR_WAVEFORM_SQUARE, kOneMegohm, cal.SignalFrequency_hz, a, a / 2.0 + U,
                           0.0, false);

        ExtTriggerSweep sweep(startCode);
        int previousCount = 0;
        while (!sweep.Done()) {
            // Read once per pass, so that setting the code and deciding on a start work from the
            // same answer even if the run ends in between.
            const bool running = engine->Running.load() != 0;
            // Also between acquisitions, so that a sweep whose every step completes its run
            // can be cancelled.
            if (AbortRequested()) {
                if (running && !StopEngine())
                    LogPrintf("[1515] Stop acquisition failed");
                throw Tchar_exception("Acquisition aborted");
            }
            // Must come before the start below, so that a new acquisition begins with the code
            // under test.
            SetTriggerCode(board, slopeItem, sweep.Code(), running);
            if (!running) {
                // A missing main window counts as a failed start, since the start can only be
                // requested through its message.
                if (!main || platform::SendMessage(main, WM_DSO_START_ACQUISITION, 1, -1) == 0)
                    throw Tchar_exception("Start acquisition failed.");
                // A newly started run is taken to count its finished acquisitions from zero, so
                // the comparison below starts there as well.
                previousCount = 0;
            }
            // The time a code is given to prove itself. It has to cover at least one period of the
            // square wave: at 1 kHz a pause of 10 ms offers ten edges of the chosen slope.
            platform::Sleep(cal.AcqSleep_ms);
            const int completed = engine->AcquisitionsFinished.load();
            // The board counts as triggered at this code if another acquisition finished during
            // the pause. The sweep then picks the next code or ends.
            sweep.Step(completed > previousCount);
            previousCount = completed;
        }
        if (sweep.Found()) {
            // When the sweep offers no next start the old one is kept, and an offset without a
            // result leaves it alone too.
            startCode = sweep.NextStart().value_or(startCode);
            // Holds a trigger code, while expected holds volts, so the two cannot be subtracted.
            // The error comes from ExtTriggerCodeError, which is given code, offset and range
            // volts.
            point.measured = *sweep.Found();
            point.error = ExtTriggerCodeError(*sweep.Found(), U, P);
            // Finding a code is what passes here; the size of the error is recorded but not
            // judged.
            point.status = CCalDataPoint::kPass;
            SendLogLine("$P" + passText + "\n");
        } else {
            // The sweep ended without a triggering code. Measured and error are not set, and the
            // series goes on with the next offset.
            point.status = CCalDataPoint::kFail;
            ++pointsFailed;
            SendLogLine("$F" + failText + "\n");
        }
        points.push_back(point);
        ++pointsTotal;
        SendProgress(1, 1);
    }
    // The last sweep may leave its acquisition running, which must not reach the next series'
    // setup. Unlike during an exception, a failed stop is an error of its own here.
    if (EngineRunning() && !StopEngine())
        throw Tchar_exception("Stop acquisition failed.");
}
