/*
 * Writes the clock, record, trigger, input and display settings a calibration task needs. The
 * set-ups do their writes inside OnUiThread and work on two levels: the global CConfig, and the
 * board records, after which parameters are derived again and m_applyPending is raised.
 * SetupAcquisition fixes the record length first and then calls SetupClock, which copies that
 * length to the boards and chooses the horizontal scale from it. Many choices depend on
 * context.currentKind, so the kind has to be set before these calls.
 */
#include "calibration/engine/AcquisitionSetup.h"

#include "acquisition/IFrameTarget.h"
#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/engine/OnUiThread.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/Tchar_exception.h"
#include "kvx/BoardIdentity.h"
#include "kvx/Electrical.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

// Null boards are left out, and without a board system the list is empty, so loops over it need no
// checks of their own.
std::vector<CBoard*> SystemBoards()
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    std::vector<CBoard*> boards;
    if (!system)
        return boards;
    for (int b = 0; b < system->GetBoardCount(); ++b)
        if (CBoard* board = system->GetBoard(b))
            boards.push_back(board);
    return boards;
}

CBoard* MasterBoard()
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    return system ? system->GetMasterBoard() : nullptr;
}

CStateMachine* Engine()
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    return system ? system->GetEngine() : nullptr;
}

// These kinds are shown on a frequency axis. Cross talk is one of them, but it takes its averaging
// count from a different setting, so SetupInputs separates it again.
bool IsSpectrumKind(std::int32_t kind)
{
    return kind == CAL_TASK_DYNAMIC_RESPONSE || kind == CAL_TASK_DYNAMIC_RESPONSE_DES ||
           kind == CAL_TASK_DYNAMIC_RESPONSE_DES_WIDEBAND || kind == CAL_TASK_CROSS_TALK;
}

bool IsDualEdgeRateKind(std::int32_t kind)
{
    // The range test relies on the numeric order of the task kinds; a kind inserted between the
    // two ends would count as dual-edge too.
    return (kind >= CAL_TASK_VERIFY_CALIBRATION_DES && kind <= CAL_TASK_DYNAMIC_RESPONSE_DES) ||
           kind == CAL_TASK_DYNAMIC_RESPONSE_DES_WIDEBAND;
}

bool IsClockVerificationKind(std::int32_t kind)
{
    return (kind >= CAL_TASK_FAST_EXT_CLOCK && kind <= CAL_TASK_INTERNAL_CLOCK) ||
           (kind >= CAL_TASK_PLL_INT_CLOCK && kind <= CAL_TASK_FAST_EXT_CLOCK_DES);
}

// The pre-trigger and analysis-window fields of the record now set.
void StoreWindow(CCalRunContext& context, const CConfig& config)
{
    const int p = config.GetPreTriggerSamples();
    const int samples = static_cast<int>(config.SamplesPerRecord);
    // With 4096 samples and a pre-trigger of 2048, the eighth is 256, the half width min(2048,
    // 2048) / 2 = 1024 and the start 4096 - 256 - 1024 = 2816. The shorter side of the trigger
    // limits the width, and the divisions round down.
    context.preTriggerSamples = p;
    context.preTriggerEighth = p / 8;
    context.windowHalfWidth = std::min(samples - p, p) / 2;
    context.windowStart = samples - p / 8 - context.windowHalfWidth;
}

// The board's trigger parameters derived again and the board told to program them.
void ApplyTrigger(CBoard& board)
{
    CBoardSettings& settings = board.GetSettings();
    settings.InitTriggerParameters();
    // Raised last, so that the parameters are already derived when the request to program them
    // appears.
    settings.m_applyPending.store(1);
}

// The trigger words every set-up writes alike: mode, operation 0, engine J rising at level,
// engine K disabled.
void SetTriggerWords(CBoardConfig& record, std::int32_t mode, std::int32_t sourceJ, double levelPercent)
{
    const CGlobal& global = CGlobal::Instance();
    record.TrigModeId = mode;
    record.TrigDelaySamples = 0;
    // List items are row positions, not ids. ItemOfId turns one into the other and gives -1 when
    // the table lacks the id.
    record.TrigOperationListItem = ItemOfId(global.TriggerEngineTable, 0);
    record.TrigOperationId = 0;
    CTriggerEngineConfig& j = record.TriggerEngine[CBoardConfig::kEngineJ];
    j.SourceListItem = ItemOfId(global.TriggerSourceTable, sourceJ);
    j.SlopeListItem = ItemOfId(global.TriggerSlopeTable, 1);
    j.LevelPercent = levelPercent;
    record.TriggerEngine[CBoardConfig::kEngineK].SourceListItem = ItemOfId(global.TriggerSourceTable, 3);
}

void SetTriggerMode(CConfig& config, std::int32_t mode)
{
    // Here mode is a row position in TriggerModeTable. TrigModeId takes that row's id, and keeps
    // its former value when the position lies outside the table.
    config.TrigModeListItem = mode;
    const CGlobal& global = CGlobal::Instance();
    if (mode >= 0 && static_cast<std::size_t>(mode) < global.TriggerModeTable.size())
        config.TrigModeId = global.TriggerModeTable[static_cast<std::size_t>(mode)].m_id;
}

} // namespace

int FirstScaleNotBelow(const CArrayIdValue<double>& table, double wanted)
{
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Written as a negated "less than", so an equal entry is accepted. In a table of 1, 2, 5 a
        // wanted 2 gives position 1 and a wanted 3 gives position 2.
        if (!(table[i].m_value < wanted)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void SetHorizontalScale(double secondsPerDivision)
{
    // SetupClock calls this from inside its own OnUiThread body, so OnUiThread must also work when
    // the caller is already on the UI thread.
    OnUiThread([secondsPerDivision] {
        CGlobal& global = CGlobal::Instance();
        const int item = FirstScaleNotBelow(global.TimeDivTable, secondsPerDivision);
        if (item < 0) {
            throw Tchar_exception("No fitting horizontal scale detected.");
        }
        CConfig& config = CConfig::Instance();
        config.HorzScaleListItem = item;
        // The table's value is stored rather than the requested one, so the list position and the
        // value agree.
        config.SecondsPerDivision = global.TimeDivTable[static_cast<std::size_t>(item)].m_value;
        CStateMachine* engine = Engine();
        if (engine && engine->Canvas) {
            engine->Canvas->UpdateHorizontalSpan(false);
        }
    });
}

std::uint32_t SamplesForTime(double rateHz, double seconds)
{
    const double exact = rateHz * seconds;
    // The product must lie between 0 and the largest 32-bit count, because the casts below are
    // defined only for that range.
    const double nearest = std::round(exact);
    // 1e8 x 1e-5 is 1000.0000000000001: a product within rounding of a whole count is that count.
    if (std::abs(exact - nearest) <= 1e-9 * std::max(1.0, nearest))
        return static_cast<std::uint32_t>(nearest);
    // 1e9 Hz for 1.5 ns is 1.5 samples, which becomes 2.
    return static_cast<std::uint32_t>(std::ceil(exact));
}

void SetupAcquisition(CCalRunContext& context, std::int32_t clockType, std::optional<double> rateHz,
                      std::optional<double> recordSeconds)
{
    // A given rate wins over the kind's. A negative rate, given or found, returns before any
    // setting is touched.
    const double rate = rateHz ? *rateHz : HighestSampleRate(IsDualEdgeRateKind(context.currentKind));
    if (rate < 0)
        return;
    // Capturing locals by reference works because the caller waits until the body has run.
    OnUiThread([&] {
        CConfig& config = CConfig::Instance();
        const CCalConfig& cal = CCalConfig::Instance();
        const std::int32_t kind = context.currentKind;
        // A record time takes precedence over the kind. AcquisitionCount and RecordsPerWaveform
        // are written only in the averaging branches (reflections and cross talk); the others
        // leave them as they stand.
        if (recordSeconds) {
            config.SamplesPerRecord = SamplesForTime(rate, *recordSeconds);
            config.RecordsPerCapture = 1;
            config.WaveformType = 0;
        } else if (kind == CAL_TASK_REFLECTIONS) {
            // Reflections average many records within one capture, whereas cross talk below takes
            // one record per capture and repeats the acquisition.
            config.SamplesPerRecord = static_cast<std::uint32_t>(cal.SamplesPerRecord);
            config.RecordsPerCapture = cal.RecordsPerAverage;
            config.RecordsPerWaveform = cal.RecordsPerAverage;
            config.AcquisitionCount = cal.AcquisitionCount;
            config.WaveformType = 1;
        } else if (IsClockVerificationKind(kind)) {
            config.SamplesPerRecord = 4096;
            config.RecordsPerCapture = 1;
            config.WaveformType = 0;
        } else if (kind == CAL_TASK_CROSS_TALK) {
            config.AcquisitionCount = cal.CrossTalkAveragingCount;
            config.SamplesPerRecord = 16384;
            config.RecordsPerCapture = 1;
            config.RecordsPerWaveform = 1;
            config.WaveformType = 1;
        } else {
            config.SamplesPerRecord = 16384;
            config.RecordsPerCapture = 1;
            config.WaveformType = 0;
        }
        // Has to follow the choice above, since the window is computed from the new record length.
        // SetupClock then copies the length and record count from CConfig to the boards. With a
        // clock type other than 1 or 11 it returns at once, and the record settings written here
        // remain in CConfig alone.
        StoreWindow(context, config);
        SetupClock(context, clockType, rate);
    });
}

void SetupClock(const CCalRunContext& context, std::int32_t clockType, double rateHz)
{
    if (rateHz < 0 || (clockType != 1 && clockType != 11))
        return;
    OnUiThread([&] {
        CConfig& config = CConfig::Instance();
        CGlobal& global = CGlobal::Instance();
        config.ClockSourceId = clockType;
        config.TrigDelaySamples = 0;
        // The rate comes from rateHz, and the horizontal scale chosen at the end follows from the
        // rate, not the other way round.
        config.SetSampleRateFromScale = false;
        for (CBoard* board : SystemBoards()) {
            CBoardSettings& settings = board->GetSettings();
            if (CBoardConfig* record = settings.m_boardRecord) {
                record->SamplesPerRecord = config.SamplesPerRecord;
                record->RecordsPerCapture = config.RecordsPerCapture;
                record->PreTrigPercent = config.GetPreTriggerPercent();
                record->RecordSampleRateHz = rateHz;
                // These fields are in MHz: 1.8e9 Hz is stored as 1800.
                record->InternalClockMHz = rateHz / 1e6;
                record->IntPllFreq_mhz = rateHz / 1e6;
                record->UseIntClockSource = 1;
                record->UseIntClkPll = clockType == 11;
                // Cleared whatever the kind, so a dual-edge choice made before this call does not
                // survive it.
                record->UseDualEdgeSampling = false;
                record->UseDualEdgeSamplingIQ = false;
                record->TrigDelaySamples = 0;
            }
            // The derivations come after the record is filled. The trigger parameters are derived
            // again as well, because record length, pre-trigger share and trigger delay have just
            // been written. A board without a record still goes through these steps.
            settings.InitClockParameters();
            settings.m_applyPending.store(1);
            ApplyTrigger(*board);
            board->ComputePixfoldParameters(false);
        }
        const std::int32_t kind = context.currentKind;
        if (IsSpectrumKind(kind)) {
            // Half the sample rate is spread over ten divisions: 1 GHz asks for 50 MHz per
            // division. The boards are already written at this point, so a throw leaves them with
            // the new clock settings.
            const int item = FirstScaleNotBelow(global.HzDivTable, rateHz * 0.5 / 10.0);
            if (item < 0)
                throw Tchar_exception("No fitting horizontal scale detected.");
            config.FreqScaleListItem = item;
            config.HertzPerDivision = global.HzDivTable[static_cast<std::size_t>(item)].m_value;
            config.SpectrumExpansionPosFraction = 0.5;
            if (CStateMachine* engine = Engine(); engine && engine->Canvas)
                engine->Canvas->UpdateHorizontalSpan(true);
        } else if (kind == CAL_TASK_REFLECTIONS) {
            const CCalConfig& cal = CCalConfig::Instance();
            // One division has to hold the ignored samples plus one window: 100 + 400 samples at 1
            // GHz ask for 500 ns per division.
            SetHorizontalScale((cal.SamplesToIgnore + cal.SamplesPerWindow) / rateHz);
        } else {
            // The whole record is spread over ten divisions: 16384 samples at 1 GHz ask for 1.6384
            // us per division.
            SetHorizontalScale(config.SamplesPerRecord / (rateHz * 10.0));
        }
    });
}

void SetupTrigger(std::int32_t external, std::int32_t externalBoard, std::int32_t externalRange,
                  double levelPercent, std::int32_t channel)
{
    OnUiThread([&] {
        CConfig& config = CConfig::Instance();
        for (CBoard* board : SystemBoards()) {
            CBoardConfig* record = board->GetSettings().m_boardRecord;
            if (!record)
                continue;
            // Source 3 means disabled. It stays in place for boards other than externalBoard and
            // for channel numbers above 3.
            std::int32_t source = 3;
            if (external == 1) {
                source = board->GetBoardIndex() == externalBoard ? 2 : 3;
            } else if (channel <= 0) {
                source = 0;
            } else if (channel == 1) {
                source = 1;
            } else if (channel == 2 || channel == 3) {
                // Ids 2 and 3 are taken by the external input and "disabled", so channels 2 and 3
                // have the ids 4 and 5.
                source = channel + 2;
            }
            // The external flag doubles as the trigger mode: 1 for external, 0 for a channel.
            SetTriggerWords(*record, external, source, levelPercent);
            std::int32_t range = externalRange;
            if (range < 0) {
                // The order is one of preference and the first supported range wins. The choice is
                // made per board, so boards may end up with different ranges. If a board supports
                // none, the negative value goes into its record.
                for (const int candidate : {1, 3, 0, 4, 2}) {
                    if (board->IsExternalTriggerRangeSupported(candidate)) {
                        range = candidate;
                        break;
                    }
                }
            }
            record->ExtTrigRange = range;
            record->ExtTrigCouplingListItem = ItemOfId(CGlobal::Instance().ExtTriggerCouplingTable, 2);
            record->EnableAuxIoTrigEnable = false;
            // Must follow all writes to the record, since the trigger parameters are derived again
            // here.
            ApplyTrigger(*board);
        }
        SetTriggerMode(config, external);
    });
}

std::int32_t TriggerSourceOfChannelBit(std::uint32_t channelBit)
{
    // Clearing the lowest set bit leaves zero only for a single bit: 0x8 & 0x7 is 0, while 0x6 &
    // 0x5 is 4 and is refused.
    if (channelBit == 0 || channelBit > 0x8000 || (channelBit & (channelBit - 1)) != 0)
        return -1;
    const int index = std::countr_zero(channelBit);
    // Bit 0x2 has index 1 and source 1; bit 0x4 has index 2 and source 4, stepping over the ids 2
    // and 3 that are not channels.
    return index < 2 ? index : index + 2;
}

void SetupChannelTrigger(std::uint32_t channelBit, double levelPercent)
{
    // Checked before the UI thread is entered, so an invalid bit changes nothing.
    const std::int32_t source = TriggerSourceOfChannelBit(channelBit);
    if (source < 0)
        throw Tchar_exception("Channel is invalid.");
    OnUiThread([&] {
        for (CBoard* board : SystemBoards()) {
            if (CBoardConfig* record = board->GetSettings().m_boardRecord) {
                SetTriggerWords(*record, 1, source, levelPercent);
                ApplyTrigger(*board);
            }
        }
        SetTriggerMode(CConfig::Instance(), 1);
    });
}

void SetupInputs(const CCalRunContext& context, std::int32_t range, std::int32_t impedance,
                 std::int32_t coupling)
{
    // Both conversions are made only for their exception. They come first so that a bad value
    // leaves the settings as they were.
    kvx::from_c<kvx::impedance_t>(impedance);
    kvx::from_c<kvx::coupling_t>(coupling);
    OnUiThread([&] {
        CConfig& config = CConfig::Instance();
        const CCalConfig& cal = CCalConfig::Instance();
        const int item = ItemOfId(CGlobal::Instance().CouplingTable, coupling);
        const int channels = std::clamp(config.ChannelsPerBoard, 0, CConfig::kMaxChannelsPerBoard);
        for (int c = 0; c < channels; ++c) {
            // Only the first board's channels are written, and accordingly only the master board
            // derives its channel parameters again below.
            CChannelConfig& record = config.Boards[0].Channels[c];
            record.InputRangeId = range;
            record.SetRangeFromScale = false;
            record.CouplingListItem = item;
            record.Impedance = impedance;
            // Kinds that match neither branch keep the RecordsToAverage they had.
            if (IsSpectrumKind(context.currentKind) && context.currentKind != CAL_TASK_CROSS_TALK)
                record.RecordsToAverage = cal.DynRecordsPerAverage;
            else if (context.currentKind == CAL_TASK_CROSS_TALK)
                record.RecordsToAverage = cal.CrossTalkAveragingCount;
        }
        if (CBoard* master = MasterBoard()) {
            master->GetSettings().InitChannelParameters();
            master->GetSettings().m_applyPending.store(1);
        }
    });
}

void ShowChannels(const CCalRunContext& context, std::uint64_t channels, std::int32_t range,
                  double offsetVolts)
{
    // Converted ahead of the UI thread call, so a failing conversion leaves the display alone.
    const kvx::input_range_t kvxRange = kvx::from_c<kvx::input_range_t>(range);
    const double pkpk = kvx::input_range_pkpk_volts(kvxRange);
    const double rangeOffset = kvx::input_range_offset_volts(kvxRange);
    OnUiThread([&] {
        CConfig& config = CConfig::Instance();
        const CGlobal& global = CGlobal::Instance();
        const int count = std::clamp(config.ChannelCount, 0, CConfig::kInputTraceCount);
        // The range's full span should fit in eight divisions: 0.8 V asks for at least 0.1 V per
        // division. If no entry is large enough, the last and coarsest is taken; an empty table
        // leaves -1, and the volts scale is then not touched.
        int voltsItem = FirstScaleNotBelow(global.VoltsDivTable, pkpk / 8.0);
        if (voltsItem < 0)
            voltsItem = static_cast<int>(global.VoltsDivTable.size()) - 1;
        for (int i = 0; i < CConfig::kFirstTriggerEngineTrace; ++i) {
            CChannelConfig* record = config.GetTrace(i);
            if (!record)
                continue;
            // Mask bits at or above the channel count are ignored, and those traces are hidden
            // with the unselected ones.
            if (i >= count || (channels & (std::uint64_t{1} << i)) == 0) {
                record->Disabled = true;
                record->ShowCursors = false;
                continue;
            }
            record->Disabled = false;
            // Spectrum traces get a decibel scale and no level lines, and skip the volts settings
            // below.
            if (IsSpectrumKind(context.currentKind)) {
                record->VerticalOffset_db = 0.0;
                record->SpectrumViewVerticalPos = 0;
                record->SpectrumViewVerticalPosFraction = 0.0;
                record->DbPerDivision = 20.0;
                record->DbPerDivListItem = std::max(0, FirstScaleNotBelow(global.DbDivTable, 20.0));
                record->ShowCursors = false;
                continue;
            }
            record->VerticalPosFraction = 0.5;
            record->VerticalPos = (global.m_screenRect.bottom - global.m_screenRect.top) / 2;
            if (voltsItem >= 0) {
                record->VoltsPerDivListItem = voltsItem;
                record->VoltsPerDivision = global.VoltsDivTable[static_cast<std::size_t>(voltsItem)].m_value;
            }
            record->ShowCursors = offsetVolts > 0;
            if (offsetVolts > 0) {
                // Cursor positions are fractions of the eight-division height. At 0.1 V per
                // division, without range offset, 0.3 V gives -0.375 and 0.375.
                const double screen = 8.0 * record->VoltsPerDivision;
                record->CursorOffsetsFraction[0] = (-rangeOffset - offsetVolts) / screen;
                record->CursorOffsetsFraction[1] = (offsetVolts - rangeOffset) / screen;
            }
        }
    });
}

void ShowChannel(const CCalRunContext& context, std::int32_t index, std::int32_t range, double offsetVolts)
{
    const int count = std::clamp(CConfig::Instance().ChannelCount, 0, CConfig::kInputTraceCount);
    // Also protects the shift below, which is undefined for a negative index or one of 64 and
    // more.
    if (index < 0 || index >= count)
        throw std::runtime_error("Index invalid for channel");
    ShowChannels(context, std::uint64_t{1} << index, range, offsetVolts);
}

std::int32_t SwitchOutputOf(std::int32_t systemChannel, bool numbered)
{
    // At least 1, so that a channel count of 0 does not reach the split. With four channels per
    // board, system channel 5 is index 1 on its board: output 2 numbered, 18 lettered.
    const int perBoard = std::max(1, CConfig::Instance().ChannelsPerBoard);
    return SplitSystemChannel(systemChannel, perBoard).channel + (numbered ? 1 : 17);
}

void RouteInput(CCalPlugin& device, std::int32_t input, std::int32_t systemChannel, bool numbered)
{
    std::vector<CALIBRATOR_SWITCH_PATH> paths{{input, SwitchOutputOf(systemChannel, numbered)}};
    device.SetSwitchMatrix(paths);
}
