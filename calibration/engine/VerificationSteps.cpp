/*
 * Shared steps of the verification tasks, from choosing what to measure to grading each point. The
 * selection helpers turn the run context's "all" flags and selected ids into lists, and
 * ForEachCalibratedSeries walks their combinations and hands each new series to the caller's
 * measuring function. Board access goes through the global board system and throws when there is
 * none, so callers work with references. Judging reads and may clear the correction flags in the
 * context and updates its counters, so each point should be judged once.
 */
#include "calibration/engine/VerificationSteps.h"

#include "board/Board.h"
#include "board/BoardImpedances.h"
#include "board/BoardSystem.h"
#include "calibration/engine/AcquisitionSetup.h"
#include "calibration/engine/CalDataPoint.h"
#include "calibration/engine/CalDataSeries.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/Tchar_exception.h"
#include "kvx/Acquisition.h"
#include "kvx/BoardCapabilities.h"
#include "kvx/BoardIdentity.h"
#include "kvx/Electrical.h"
#include "platform/ui/Beep.h"

#include <cmath>
#include <fmt/format.h>
#include <utility>
#include <vector>

// Looked up afresh on each call, so no reference is kept here across a change of the board system.
CBoard& MasterBoard()
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    CBoard* board = system ? system->GetMasterBoard() : nullptr;
    if (!board)
        throw Tchar_exception("No board.");
    return *board;
}

CBoard& SystemBoard(int boardIndex)
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    // The index is checked at both ends before GetBoard is asked, so a bad index ends in the same
    // exception as a missing system.
    CBoard* board = system && boardIndex >= 0 && boardIndex < system->GetBoardCount()
                        ? system->GetBoard(boardIndex)
                        : nullptr;
    if (!board)
        throw Tchar_exception("No board.");
    return *board;
}

CBoard& BoardOfChannel(int systemChannel)
{
    // The split uses the master board's channel count, which assumes that all boards in the system
    // have the same number.
    return SystemBoard(SplitSystemChannel(systemChannel, MasterBoard().GetChannelCount()).board);
}

std::vector<int> SelectedChannels(const CCalRunContext& context)
{
    std::vector<int> channels;
    // The count comes from the configuration, not from the open boards as in SweepChannels. A
    // selected channel at or beyond it gives an empty list. The ascending order matters to
    // SelectedBoards.
    const int count = CConfig::Instance().ChannelCount;
    for (int i = 0; i < count; ++i)
        if (context.allChannels || i == context.selectedChannel)
            channels.push_back(i);
    return channels;
}

bool HasDcCoupling(CBoard& board)
{
    return kvu::coupling_supported(static_cast<kvx::board_type_t>(board.GetBoardType()), kvx::coupling_t::dc,
                                   board.GetBoardRevision());
}

// A selected id that is not in the coupling table gives an empty list, so the loops over it do
// nothing and no error is raised.
std::vector<std::int32_t> SelectedCouplings(const CCalRunContext& context)
{
    std::vector<std::int32_t> couplings;
    for (const auto& row : CGlobal::Instance().CouplingTable)
        if (context.allCouplings || row.m_id == context.selectedCoupling)
            couplings.push_back(row.m_id);
    return couplings;
}

std::vector<kvx::impedance_t> SelectedImpedances(const CCalRunContext& context, CBoard& board)
{
    std::vector<kvx::impedance_t> impedances;
    // Only impedances the board supports are considered, so a selection it lacks gives an empty
    // list.
    for (const kvx::impedance_t impedance : GetSupportedImpedances(board))
        if (context.allImpedances ||
            static_cast<std::int32_t>(kvx::to_c(impedance)) == context.selectedImpedance)
            impedances.push_back(impedance);
    return impedances;
}

// Coupling is the outermost loop and range the innermost, so relay or calibrator settings that
// depend on coupling change least often. An exception from admit or measure ends the whole walk.
void ForEachCalibratedSeries(const CCalRunContext& context, CBoard& board, int systemChannel,
                             const std::function<bool(std::int32_t coupling)>& admit,
                             const std::function<void(std::unique_ptr<CCalDataSeries>)>& measure)
{
    for (const std::int32_t coupling : SelectedCouplings(context)) {
        // admit is asked once per coupling, before any series exists for it; a refusal skips all
        // its impedances and ranges.
        if (!admit(coupling))
            continue;
        for (const kvx::impedance_t impedance : SelectedImpedances(context, board)) {
            for (const kvx::input_range_t range : RangesForChannel(
                     board, impedance, true, context.allInputRanges != 0, context.selectedInputRange)) {
                if (!kvu::is_calibrated_input_range(range))
                    continue;
                auto series = std::make_unique<CCalDataSeries>();
                series->m_channel = systemChannel;
                series->m_coupling = coupling;
                series->m_impedance = static_cast<std::int32_t>(kvx::to_c(impedance));
                series->m_inputRange = static_cast<std::int32_t>(kvx::to_c(range));
                // Ownership passes to measure, which has to store the series if its results are to
                // outlive the call.
                measure(std::move(series));
            }
        }
    }
}

std::vector<SelectedBoard> SelectedBoards(const CCalRunContext& context)
{
    std::vector<SelectedBoard> boards;
    const int perBoard = MasterBoard().GetChannelCount();
    for (const int channel : SelectedChannels(context)) {
        const int board = SplitSystemChannel(channel, perBoard).board;
        // Comparing with the last entry alone is enough because the channels ascend and those of
        // one board are adjacent. The entry keeps the board's first selected channel: if channels
        // 0 to 3 belong to board 0 and 4 to 7 to board 1, all channels selected give {0, 0} and
        // {1, 4}.
        if (boards.empty() || boards.back().index != board)
            boards.push_back({board, channel});
    }
    return boards;
}

CombinationNames NamesOfCombination(int systemChannel, std::int32_t coupling, std::int32_t impedance,
                                    std::int32_t range)
{
    const BoardChannel at = SplitSystemChannel(systemChannel, MasterBoard().GetChannelCount());
    // The bit is made from the channel's number on its board, so equal channels of different
    // boards get the same name: board channel 2 gives 1 << 2, which is 4. SweepPointNames uses the
    // system index instead.
    return {fmt::format("{}", static_cast<kvx::channel_t>(1 << at.channel)),
            fmt::format("{}", static_cast<kvx::coupling_t>(coupling)),
            fmt::format("{}", static_cast<kvx::impedance_t>(impedance)),
            fmt::format("{}", static_cast<kvx::input_range_t>(range))};
}

std::string VerificationFields(int systemChannel, std::int32_t coupling, std::int32_t impedance,
                               std::int32_t range)
{
    const CombinationNames n = NamesOfCombination(systemChannel, coupling, impedance, range);
    return fmt::format("{} : {} : {} : {}", n.channel, n.coupling, n.impedance, n.range);
}

// The analog calibrator is required where this is called, so its absence throws, whereas
// SetSwitchPaths treats the switch as optional.
CCalPlugin& AnalogDevice(const CCalRunContext& context)
{
    if (!context.analogDevice)
        throw Tchar_exception("Analog calibrator plugin not enabled.");
    return *context.analogDevice;
}

// The paths are taken by value because the placeholder outputs are overwritten below; the caller's
// list keeps them and can be used again for the next channel.
void SetSwitchPaths(const CCalRunContext& context, std::vector<CALIBRATOR_SWITCH_PATH> paths,
                    int systemChannel)
{
    // Without a switch device there is nothing to route, and the run goes on.
    if (!context.switchDevice)
        return;
    const bool numbered = MasterBoard().GetChannelCount() > 4;
    // Only paths ending at the kChannelConnector placeholder depend on the channel; the others
    // keep their fixed outputs.
    for (CALIBRATOR_SWITCH_PATH& path : paths)
        if (path.output == kChannelConnector)
            path.output = SwitchOutputOf(systemChannel, numbered);
    context.switchDevice->SetSwitchMatrix(paths);
}

std::optional<double> LowCrosstalkRate(CBoard& board, int variant)
{
    // An empty result means that the board lacks the option, which keeps this case distinct from
    // any rate value.
    if (!board.HasBoardOption(kvx::board_option_t{kvx::low_option_t::low_crosstalk}))
        return std::nullopt;
    return CalibrationClockFrequency(static_cast<std::int32_t>(board.GetBoardType()), variant);
}

// Turns the findings on one point into its status word and updates the run's counters. A failed
// point still gets its over-range and limited marks and counts, unlike in JudgeReflection.
std::uint32_t GradePoint(CCalRunContext& context, bool failed, bool warning, bool overRange, bool limited,
                         std::uint32_t marks)
{
    if (failed) {
        if (context.beepOnError)
            platform::MessageBeep(platform::kSimpleBeep);
        ++context.pointsFailed;
    }
    if (overRange) {
        marks |= CCalDataPoint::kMarkReadingOutOfRange;
        ++context.footnoteCounters[kFootnoteReadingOutOfRange];
    }
    if (limited) {
        marks |= CCalDataPoint::kMarkSettingChanged;
        ++context.footnoteCounters[kFootnoteSettingChanged];
    }
    const bool warn = warning || overRange || limited;
    // Failure outranks warning, and warning outranks pass. The marks are ORed in beside the
    // verdict, so one word holds both.
    return (failed ? CCalDataPoint::kFail
            : warn ? CCalDataPoint::kPassWarning
                   : CCalDataPoint::kPass) |
           marks;
}

bool JudgeVerificationPoint(CCalRunContext& context, CCalDataPoint& point, double tolerance, double warning,
                            bool clamped, bool overRange, bool clearFlags)
{
    const double error = point.error;
    // Magnitudes are compared but the signed error is kept: -0.7 replaces 0.5. On a tie the
    // earlier error stays.
    if (std::fabs(error) > std::fabs(context.largestError))
        context.largestError = error;
    // Reaching the tolerance exactly already fails, and reaching the warning level exactly already
    // warns.
    const bool failed = std::fabs(error) >= tolerance;
    bool warn = std::fabs(error) >= warning;
    std::uint32_t marks = 0;
    static constexpr CalFootnoteCounter kCorrectionCounters[] = {
        kFootnoteGainCorrection, kFootnoteOffsetCorrection, kFootnoteNullOffsetCorrection,
        kFootnotePositionCorrection};
    // One index selects the same correction in both flag arrays, the counter table and the mark
    // bits: gain, offset, null offset, position. The shifts need the mark constants to be
    // consecutive bits in that order, so reordering any of them would label points wrongly.
    for (int i = 0; i < 4; ++i) {
        // An applied correction makes even a point within its limits a warning and is counted. A
        // code near its end only adds a mark.
        if (context.correctionFlags[i]) {
            marks |= CCalDataPoint::kMarkGainCorrection << i;
            ++context.footnoteCounters[kCorrectionCounters[i]];
            warn = true;
        }
        if (context.codeWarningFlags[i])
            marks |= CCalDataPoint::kMarkGainCodeNearEnd << i;
        // Without clearFlags the flags stay set and also mark the next point judged, which suits
        // several points measured under one correction.
        if (clearFlags)
            context.correctionFlags[i] = context.codeWarningFlags[i] = 0;
    }
    point.status = GradePoint(context, failed, warn, overRange, clamped, marks);
    return failed;
}

void StoreCalCodes(const CCalRunContext& context, CCalDataPoint& point, int systemChannel, std::int32_t range,
                   std::int32_t impedance, std::int32_t coupling, const char* logFormat, const char* failure)
{
    // With the setting off nothing is looked up, so the point's codes stay as they were and a
    // missing image is no error.
    if (!CCalConfig::Instance().ShowDacValues)
        return;
    const int perBoard = MasterBoard().GetChannelCount();
    const BoardChannel at = SplitSystemChannel(systemChannel, perBoard);
    const int bit = 1 << at.channel;
    CBoard& board = SystemBoard(at.board);
    const std::uint8_t* image =
        context.eepromImages ? context.eepromImages + static_cast<std::size_t>(at.board) * 512 : nullptr;
    int gain = 0;
    int offset = 0;
    int position = 0;
    // The missing image is tested first, so the null pointer is never dereferenced. The entry is
    // looked up by the channel's bit on its own board.
    if (!image || !board.GetCalTableEntry(*reinterpret_cast<const CBoard::EepromImage*>(image), bit, range,
                                          impedance, coupling, gain, offset, position)) {
        // The caller's format must take a pointer followed by four integers in this order. Logging
        // comes before the throw because the exception carries only the failure text.
        LogPrintf(logFormat, static_cast<const void*>(image), bit, range, impedance, coupling);
        throw Tchar_exception(failure);
    }
    // Reached only after a successful lookup, so a failure leaves the point's codes untouched.
    point.gainCode = gain;
    point.offsetCode = offset;
    point.positionCode = position;
}
