/*
 * Runs the selected calibration tasks in the configured order and writes the report at the end.
 * RunCalibrationTasks wraps RunTasks and turns exceptions into a log line and a 0; RunTasks picks
 * an entry for each kind, either an installed replacement or the built-in one, and calls it with
 * the run context that carries the task number, the current kind and the results. One mutex guards
 * the replaceable entries and the report writer maker. The second half works out how many progress
 * steps a task will send, from facts read off the open boards.
 */
#include "calibration/engine/CalTaskDispatcher.h"

#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardFactory.h"
#include "board/BoardImpedances.h"
#include "board/BoardSystem.h"
#include "board/SafeFileName.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/engine/CalibrationWorker.h"
#include "calibration/engine/ICalReportWriter.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/engine/OnUiThread.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/Tchar_exception.h"
#include "kvx/BoardCapabilities.h"
#include "kvx/BoardIdentity.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <array>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>

namespace {

// Guards both g_entries and g_writerMaker. It is held only while they are copied or replaced, so
// that a task or a writer maker never runs under it.
std::mutex g_entryLock;
// Indexed by kind. An empty function means that the built-in entry applies.
std::array<CalibrationTaskEntry, kCalTaskCount> g_entries;
// While this is empty, MakeCalReportWriter returns null and no report is written.
CalReportWriterMaker g_writerMaker;

// The argument each kind's entry takes: the dual-edge variants 1, the auxiliary IO task its
// mask bit, every other kind 0.
std::int32_t TaskVariant(std::int32_t kind)
{
    switch (kind) {
    case CAL_TASK_PLL_INT_CLOCK_DES:
    case CAL_TASK_PLL_EXT_CLOCK_DES:
    case CAL_TASK_FAST_EXT_CLOCK_DES:
    case CAL_TASK_VERIFY_CALIBRATION_DES:
    case CAL_TASK_CALIBRATE_CHANNELS_DES:
    case CAL_TASK_OFFSET_DES:
    case CAL_TASK_NULL_OFFSET_DES:
    case CAL_TASK_DYNAMIC_RESPONSE_DES:
    case CAL_TASK_FREQUENCY_RESPONSE_DES:
    case CAL_TASK_FREQUENCY_RESPONSE_DES_WIDEBAND:
    case CAL_TASK_DYNAMIC_RESPONSE_DES_WIDEBAND:
        return 1;
    case CAL_TASK_AUX_IO:
        // The built-in auxiliary IO entry ignores this argument; only an entry installed through
        // SetCalibrationTaskEntry receives it.
        return static_cast<std::int32_t>(CalTaskBit(CAL_TASK_AUX_IO));
    default:
        return 0;
    }
}

// A kind whose measurement this build does not have: its title and its name as a skipped
// line in the log, no points.
void TaskWithoutMeasurement(CCalRunContext& context, std::int32_t)
{
    // The exception ends the whole run in RunCalibrationTasks, whereas returning would let
    // RunTasks go on to its closing steps.
    if (context.AbortRequested())
        throw Tchar_exception("Calibration aborted");
    const std::string name = GetCalTaskName(context.currentKind);
    context.SendStatus(TaskTitle(context) + name);
    context.SendLogLine("$S" + name + "\n");
}

// The measurements this build has, by kind.
CalibrationTaskEntry BuiltInEntry(std::int32_t kind)
{
    // Kinds with a dual-edge twin share one entry, and the variant from TaskVariant tells the two
    // apart. Lambdas with an unnamed second parameter belong to measurements that take no variant.
    switch (kind) {
    case CAL_TASK_VERIFY_CALIBRATION:
    case CAL_TASK_VERIFY_CALIBRATION_DES:
        return [](CCalRunContext& c, std::int32_t v) { c.VerifyCalibrationTask(v); };
    case CAL_TASK_CALIBRATE_CHANNELS:
    case CAL_TASK_CALIBRATE_CHANNELS_DES:
        return [](CCalRunContext& c, std::int32_t v) { c.CalibrateChannelsTask(v); };
    case CAL_TASK_NULL_OFFSET:
    case CAL_TASK_NULL_OFFSET_DES:
        return [](CCalRunContext& c, std::int32_t v) { c.NullOffsetTask(v); };
    case CAL_TASK_FAST_EXT_CLOCK:
    case CAL_TASK_FAST_EXT_CLOCK_DES:
        return [](CCalRunContext& c, std::int32_t v) { c.VerifyFastExtClockTask(v); };
    case CAL_TASK_SLOW_EXT_CLOCK:
        return [](CCalRunContext& c, std::int32_t) { c.VerifySlowExtClockTask(); };
    case CAL_TASK_PLL_EXT_CLOCK:
    case CAL_TASK_PLL_EXT_CLOCK_DES:
        return [](CCalRunContext& c, std::int32_t v) { c.VerifyPllExtClockTask(v); };
    case CAL_TASK_INTERNAL_CLOCK:
        return [](CCalRunContext& c, std::int32_t) { c.VerifyInternalClockTask(); };
    case CAL_TASK_PLL_INT_CLOCK:
    case CAL_TASK_PLL_INT_CLOCK_DES:
        return [](CCalRunContext& c, std::int32_t v) { c.VerifyPllIntClockTask(v); };
    case CAL_TASK_AUX_IO:
        return [](CCalRunContext& c, std::int32_t) { c.VerifyAuxIoTask(); };
    case CAL_TASK_FREQUENCY_RESPONSE:
    case CAL_TASK_FREQUENCY_RESPONSE_DES:
    case CAL_TASK_FREQUENCY_RESPONSE_DES_WIDEBAND:
        // The dual-edge kind and its wideband kind both arrive with variant 1, so what RunTasks
        // sets differently for them is context.currentKind.
        return [](CCalRunContext& context, std::int32_t variant) { context.FrequencyResponseTask(variant); };
    case CAL_TASK_DYNAMIC_RESPONSE:
    case CAL_TASK_DYNAMIC_RESPONSE_DES:
    case CAL_TASK_DYNAMIC_RESPONSE_DES_WIDEBAND:
        return [](CCalRunContext& context, std::int32_t variant) { context.DynamicResponseTask(variant); };
    case CAL_TASK_POWER_SUPPLY:
        return [](CCalRunContext& context, std::int32_t) { context.VerifyPowerSupplyTask(); };
    case CAL_TASK_REFLECTIONS:
        return [](CCalRunContext& context, std::int32_t) { context.ReflectionsTask(); };
    case CAL_TASK_2GSPS_ACQUISITION:
        return [](CCalRunContext& context, std::int32_t) { context.Verify2GspsTask(); };
    case CAL_TASK_EXT_TRIGGER_LEVEL:
        return [](CCalRunContext& context, std::int32_t) { context.ExtTriggerLevelTask(); };
    case CAL_TASK_CROSS_TALK:
        return [](CCalRunContext& context, std::int32_t) { context.CrossTalkTask(); };
    case CAL_TASK_IMPEDANCE:
        return [](CCalRunContext& context, std::int32_t) { context.ImpedanceTask(); };
    case CAL_TASK_CAPACITANCE:
        return [](CCalRunContext& context, std::int32_t) { context.CapacitanceTask(); };
    case CAL_TASK_INPUT_OFFSET:
    case CAL_TASK_OFFSET_DES:
        return [](CCalRunContext& context, std::int32_t dualEdge) { context.InputOffsetTask(dualEdge); };
    case CAL_TASK_UNIPOLAR_POSITION:
        return [](CCalRunContext& context, std::int32_t) { context.UnipolarPositionTask(); };
    default:
        return TaskWithoutMeasurement;
    }
}

// The kind must already be within 0 to kCalTaskCount - 1, because it indexes g_entries unchecked.
// The entry is returned as a copy, so the task runs without the lock, and replacing the entry
// meanwhile does not touch the running one.
CalibrationTaskEntry EntryOf(std::int32_t kind)
{
    {
        std::lock_guard lock(g_entryLock);
        if (g_entries[static_cast<std::size_t>(kind)])
            return g_entries[static_cast<std::size_t>(kind)];
    }
    return BuiltInEntry(kind);
}

// Walks all positions of the configured order and runs the kinds whose bit is in the task mask. An
// exception from a task leaves at once and skips the closing steps after the loop.
void RunTasks(CCalRunContext& context)
{
    context.startTime = std::chrono::system_clock::now();
    context.taskNumber = 0;
    const CCalConfig& config = CCalConfig::Instance();
    for (std::int32_t position = 0; position < kCalTaskCount; ++position) {
        const std::int32_t kind = config.GetTaskOrderItem(position);
        // Checked before the selection test, so a bad item in the order ends the run even if
        // nobody selected it. EntryOf and the mask test then see valid kinds only.
        if (kind < 0 || kind >= kCalTaskCount)
            throw Tchar_exception("Unexpected calibration mode");
        if (IsCalTaskSelected(context.taskMask, kind)) {
            // Both values must be set before the call: TaskTitle reads taskNumber, and currentKind
            // steers the step count and the name of a kind without a measurement. Only selected
            // tasks are numbered, so with positions 0 and 4 selected the titles count 1 and 2.
            context.currentKind = kind;
            ++context.taskNumber;
            EntryOf(kind)(context, TaskVariant(kind));
        }
        // An abort noticed between tasks only leaves the loop, so the points gathered so far still
        // reach the report.
        if (context.AbortRequested())
            break;
    }
    // Taken before the report is written, so the writer finds it set and the time for writing is
    // not counted.
    context.endTime = std::chrono::system_clock::now();
    // The writer is handed the context, so it has to run before the series are freed and the
    // figure files deleted.
    WriteCalibrationReport(context);
    context.FreeSeries();
    CCalRunContext::DeleteFigureFiles();
    // The display forgets the tasks' last capture.
    OnUiThread([] {
        // Looked up inside the callback, on the UI thread, and null when no system is open.
        CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
        if (CStateMachine* engine = system ? system->GetEngine() : nullptr)
            engine->Refresh(true);
    });
}

} // namespace

// With taskNumber 2 and taskCount 5 the result is "Task 2 of 5: ", including the trailing space,
// so callers append their text directly.
std::string TaskTitle(const CCalRunContext& context)
{
    return "Task " + std::to_string(context.taskNumber) + " of " + std::to_string(context.taskCount) + ": ";
}

void SetCalibrationTaskEntry(std::int32_t kind, CalibrationTaskEntry entry)
{
    // A kind outside the table is ignored without an error.
    if (kind < 0 || kind >= kCalTaskCount)
        return;
    std::lock_guard lock(g_entryLock);
    g_entries[static_cast<std::size_t>(kind)] = std::move(entry);
}

void SetCalReportWriterMaker(CalReportWriterMaker maker)
{
    std::lock_guard lock(g_entryLock);
    g_writerMaker = std::move(maker);
}

// Returns a new writer owned by the caller, or null when no maker is installed.
std::unique_ptr<ICalReportWriter> MakeCalReportWriter()
{
    CalReportWriterMaker maker;
    {
        std::lock_guard lock(g_entryLock);
        // Copied so that the maker is called after the lock is released. The mutex is not
        // recursive, so a maker that installs another one would otherwise deadlock.
        maker = g_writerMaker;
    }
    return maker ? maker() : nullptr;
}

std::string CalibrationReportBasePath(const CCalRunContext& context)
{
    std::string base = context.reportDirectory;
    // Strips trailing separators of both styles, so the slash added below is the only one: "out//"
    // becomes "out/".
    while (!base.empty() && (base.back() == '/' || base.back() == '\\'))
        base.pop_back();
    CGlobal& global = CGlobal::Instance();
    const CBoardSystem* system = global.m_boardSystem.get();
    base += "/";
    base += SafeFileName(system ? system->GetSystemName() : std::string());
    if (system && system->GetBoardCount() > 0) {
        const CBoard* master = system->GetMasterBoard();
        const int perBoard = master ? static_cast<int>(master->GetChannelCount()) : 0;
        // Board numbers start at 1, channels at 0. By default every board of the system is named.
        int first = 1;
        int last = system->GetBoardCount();
        // A run on one channel names only the board that holds it: with 2 channels per board,
        // channel 3 gives 3 / 2 + 1 = board 2. The perBoard test also keeps the division from
        // dividing by zero when there is no master board.
        if (!context.allChannels && perBoard > 0)
            first = last = context.selectedChannel / perBoard + 1;
        CBoardFactory* factory = global.GetBoardFactory(CConfig::Instance().UseSimulator);
        for (int board = first; board <= last; ++board) {
            // Stays empty when there is no factory; the board still adds its part to the name.
            std::string identity;
            if (factory)
                factory->GetSerialNumberText(static_cast<std::uint32_t>(CConfig::Instance().SystemId),
                                             static_cast<std::uint32_t>(board), identity);
            base += "_" + SafeFileName(identity);
        }
    }
    base += "_" + SafeFileName(FileTimestampText(false));
    return base;
}

void WriteCalibrationReport(CCalRunContext& context)
{
    // Without a single point there is nothing to report, so neither the status line nor a path is
    // produced.
    if (context.pointsTotal == 0)
        return;
    context.SendStatus(LoadResString(sid::CalCreatingReport));
    const std::string base = CalibrationReportBasePath(context);
    // The status has been sent by now even if no writer is installed; the run then simply goes on
    // without a report.
    if (std::unique_ptr<ICalReportWriter> writer = MakeCalReportWriter())
        writer->Write(context, base);
}

// Returns 1 when RunTasks came to its end and 0 when an exception left it. The 1 does not mean
// that the points passed: the worker judges that by pointsFailed.
int RunCalibrationTasks(CCalRunContext& context)
{
    // Every error of a task ends the run here, whatever its type, so that the worker still
    // restores the user's settings; the text goes to the log as it stands.
    try {
        RunTasks(context);
    } catch (const Tchar_exception& error) {
        LogPrintf("%s", error.Message());
        return 0;
    } catch (const std::exception& error) {
        LogPrintf("%s", std::string(error.what()));
        return 0;
    } catch (...) {
        LogPrintf("%s", std::string("Unknown calibration error"));
        return 0;
    }
    return 1;
}

namespace {

bool KindIn(std::int32_t kind, std::initializer_list<std::int32_t> kinds)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Coupling ids in the numbering of the coupling table and of selectedCoupling, with which they are
// compared below.
constexpr std::int32_t kCouplingAc = 1;
constexpr std::int32_t kCouplingDc = 2;

} // namespace

// Depends on context.currentKind, so the kind must be set first and the facts are not reusable for
// another kind.
ProgressStepFacts ProgressStepFactsOfSystem(const CCalRunContext& context)
{
    ProgressStepFacts facts;
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    CBoard* master = system ? system->GetMasterBoard() : nullptr;
    // The default facts have no couplings and no impedances, so the count comes to 0.
    if (!master)
        return facts;
    const auto type = kvx::from_c<kvx::board_type_t>(static_cast<std::int32_t>(master->GetBoardType()));
    facts.dcCoupling = kvu::coupling_supported(type, kvx::coupling_t::dc, master->GetBoardRevision());
    facts.offsetCalibration = master->HasOffsetCalibration();
    facts.zeroLevelCheck = master->HasZeroLevelCheck();
    facts.acVerification = master->HasAcVerification();
    facts.channelCount = CConfig::Instance().ChannelCount;
    for (const auto& row : CGlobal::Instance().CouplingTable)
        facts.couplings.push_back(row.m_id);
    for (const kvx::impedance_t impedance : GetSupportedImpedances(*master))
        facts.impedances.push_back(static_cast<std::int32_t>(kvx::to_c(impedance)));
    // Decided now and captured by value, because rangesAt is called after this function has
    // returned.
    const bool impedanceOnly = KindIn(context.currentKind, {CAL_TASK_IMPEDANCE, CAL_TASK_CAPACITANCE});
    // Holds the plain master board pointer, so the facts must not be used once the board system
    // has been closed.
    facts.rangesAt = [master, impedanceOnly](std::int32_t impedance) {
        std::vector<std::int32_t> ranges;
        for (const kvx::input_range_t range :
             RangesForChannel(*master, kvx::from_c<kvx::impedance_t>(impedance), impedanceOnly, true, 0))
            ranges.push_back(static_cast<std::int32_t>(kvx::to_c(range)));
        return ranges;
    };
    return facts;
}

// Adds the steps per range over every selected combination of channel, coupling, impedance and
// range. Example: verifying calibration with DC coupling and no AC verification, on 2 channels, 1
// impedance and 3 ranges, counts DC only at 3 steps per range, so 2 * 1 * 1 * 3 * 3 = 18. It uses
// nothing but its arguments, so it also works with facts filled in by hand.
int CountProgressSteps(const CCalRunContext& context, const ProgressStepFacts& facts)
{
    const std::int32_t kind = context.currentKind;
    // The per-range steps of channel calibration.
    const int b = facts.dcCoupling ? (facts.offsetCalibration ? 4 : 3) : (facts.zeroLevelCheck ? 3 : 2);
    const int zero = facts.zeroLevelCheck ? 1 : 0;
    // Example for channel calibration on a board with DC coupling, offset calibration and zero
    // level check: b is 4 and zero is 1, so AC takes 4 + 2 = 6 steps per range and DC 4 + 3 = 7.
    const auto stepsPerRange = [&](std::int32_t coupling) {
        const bool ac = coupling == kCouplingAc;
        if (KindIn(kind, {CAL_TASK_VERIFY_CALIBRATION, CAL_TASK_VERIFY_CALIBRATION_DES}))
            return ac ? 1 + zero : 3;
        if (KindIn(kind, {CAL_TASK_CALIBRATE_CHANNELS, CAL_TASK_CALIBRATE_CHANNELS_DES}))
            return ac ? b + 2 * zero : b + 3;
        if (KindIn(kind, {CAL_TASK_IMPEDANCE, CAL_TASK_CAPACITANCE, CAL_TASK_INPUT_OFFSET,
                          CAL_TASK_REFLECTIONS, CAL_TASK_OFFSET_DES, CAL_TASK_CROSS_TALK}))
            return 1;
        if (KindIn(kind, {CAL_TASK_NULL_OFFSET, CAL_TASK_NULL_OFFSET_DES}))
            return b;
        if (kind == CAL_TASK_UNIPOLAR_POSITION)
            return 2;
        // Kinds not listed above, such as the clock and power supply tasks, add no steps, so their
        // total is 0.
        return 0;
    };
    // Decides whether a coupling is measured at all; the user's selection counts for some kinds
    // only.
    const auto couplingCounts = [&](std::int32_t coupling) {
        const bool selected = context.allCouplings != 0 || coupling == context.selectedCoupling;
        // Without DC coupling every other coupling in the table counts, whatever the user
        // selected.
        if (!facts.dcCoupling)
            return coupling != kCouplingDc;
        if (KindIn(kind,
                   {CAL_TASK_VERIFY_CALIBRATION, CAL_TASK_CALIBRATE_CHANNELS, CAL_TASK_UNIPOLAR_POSITION,
                    CAL_TASK_VERIFY_CALIBRATION_DES, CAL_TASK_CALIBRATE_CHANNELS_DES}))
            return facts.acVerification ? selected : coupling == kCouplingDc;
        if (KindIn(kind, {CAL_TASK_INPUT_OFFSET, CAL_TASK_NULL_OFFSET, CAL_TASK_REFLECTIONS,
                          CAL_TASK_OFFSET_DES, CAL_TASK_NULL_OFFSET_DES, CAL_TASK_CROSS_TALK}))
            return selected;
        // Of the kinds with steps, this leaves impedance and capacitance, which are counted with
        // DC whatever the selection.
        return coupling == kCouplingDc;
    };
    int steps = 0;
    for (int channel = 0; channel < facts.channelCount; ++channel) {
        if (context.allChannels == 0 && channel != context.selectedChannel)
            continue;
        for (const std::int32_t coupling : facts.couplings) {
            if (!couplingCounts(coupling))
                continue;
            const int perRange = stepsPerRange(coupling);
            for (const std::int32_t impedance : facts.impedances) {
                if (context.allImpedances == 0 && impedance != context.selectedImpedance)
                    continue;
                // Calling an empty std::function would throw, so facts without ranges count
                // nothing.
                if (!facts.rangesAt)
                    continue;
                for (const std::int32_t range : facts.rangesAt(impedance))
                    if (context.allInputRanges != 0 || range == context.selectedInputRange)
                        steps += perRange;
            }
        }
    }
    return steps;
}

// Reads the open boards anew on each call and uses the facts at once, so the board pointer inside
// them is not kept.
int CountProgressSteps(const CCalRunContext& context)
{
    return CountProgressSteps(context, ProgressStepFactsOfSystem(context));
}
