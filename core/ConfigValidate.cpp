// CConfig: the settings checks against the boards of the open system.
#include "core/Config.h"

#include "core/Global.h"
#include "core/ISettingsBoard.h"
#include "core/MasterBoardInfo.h"
#include "core/ResString.h"
#include "core/SupportedRangeIterator.h"
#include "core/Tchar_exception.h"
#include "kvx/Acquisition.h"
#include "kvx/BoardCapabilities.h"
#include "kvx/Electrical.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <cmath>

namespace {

// The fraction is measured up from the floor, so 100.5 gives 0.5 and counts as fractional against
// a limit of 1e-7, while 100.0 gives 0 and does not.
bool HasFractionAbove(double value, double limit)
{
    return value - std::floor(value) > limit;
}

// A missing range counts as outside, so a board that reports no range rejects every frequency.
// Both bounds are themselves allowed. On an integers-only range, a fraction up to 1e-7 is taken as
// rounding noise.
bool OutsideRange(double mhz, const std::optional<ISettingsBoard::ClockRange>& range)
{
    return !range || mhz < range->minimumMHz || mhz > range->maximumMHz ||
           (range->integersOnly && HasFractionAbove(mhz, 1e-7));
}

// Looks the number up in the library's whole list, whatever the board. Step 14 asks this first and
// the board second, so an id the library does not list never reaches the board.
bool IsValidInputRange(std::int32_t id)
{
    const auto& all = kvx::valid_input_ranges();
    return std::any_of(all.begin(), all.end(),
                       [id](kvx::input_range_t r) { return static_cast<int>(r) == id; });
}

// The item is an index into a table, not an id. The negative test has to come before the cast,
// which would turn -1 into a huge number. With two rows, item 2 becomes 0 and item 1 stays. An
// empty table also gives 0, although no row exists there.
template <class T> void ClampListItem(std::int32_t& item, const T& table)
{
    if (item < 0 || static_cast<std::size_t>(item) >= table.size())
        item = 0;
}

bool TypeIn(std::uint32_t type, std::initializer_list<std::uint32_t> types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

} // namespace

// Without an open master board the settings stay exactly as they are.
void CConfig::ValidateForBoard()
{
    const auto& master = CGlobal::Instance().m_masterBoard;
    if (master)
        ValidateForBoard(*master);
}

// Corrects the settings in place, and the order matters: steps 10 and 12 read the transfer method
// and streaming flag settled in step 1, step 14 tests ranges against the impedances of step 13,
// and list items are clamped after their tables are rebuilt. An unsupported rate or input range is
// only flagged here through SetSampleRateFromScale and SetRangeFromScale.
void CConfig::ValidateForBoard(const CMasterBoardInfo& master)
{
    const ISettingsBoard* boardPtr = master.Master();
    // The index selects an element of Boards below, so it is checked before use. On this return
    // the global tables are not rebuilt either.
    if (!boardPtr || master.boardIndex >= kMaxBoards)
        return;
    const ISettingsBoard& B = *boardPtr;
    CBoardConfig& R = Boards[master.boardIndex];
    CGlobal& global = CGlobal::Instance();
    const std::uint32_t type = B.BoardType();
    const auto kvxType = static_cast<kvx::board_type_t>(type);
    // The counts are settings and may hold any number. The clamped copies keep the loops below
    // inside the fixed arrays, while the stored counts remain unchanged.
    const int boards = std::clamp(BoardCount, 0, kMaxBoards);
    const int perBoard = std::clamp(ChannelsPerBoard, 0, kMaxChannelsPerBoard);
    const int channelTraces = std::clamp(ChannelCount, 0, kInputTraceCount);

    // 1. Transfer method.
    if (B.IsGeneration2()) {
        TransferMethod = 2;
        EnableFifoStreaming = true;
        OptionsEnableFifoStreaming = true;
    } else {
        // These two tests form a chain: method 2 on a board that cannot stream becomes 1, and the
        // next test may lower it again to 0. A board with exactly 1048576 samples per channel
        // already falls to 0.
        if (TransferMethod == 2 && !B.IsStreamingCapable())
            TransferMethod = 1;
        if (TransferMethod == 1 && B.GetOnBoardSamplesPerChannel() <= 1048576)
            TransferMethod = 0;
        // Streaming is only ever switched off in this branch. A supporting board keeps the user's
        // choice.
        if (!B.SupportsStreaming()) {
            EnableFifoStreaming = false;
            OptionsEnableFifoStreaming = false;
        }
    }

    // 2. to 5. Streaming options and the internal clock.
    if (!B.SupportsTriggeredStreaming())
        AutoDmaWaitTrigger = false;
    if (!B.SupportsSampleInterleave())
        EnableSampleInterleave = false;
    // Each mode depends on its own board feature. Mode 0 falls back to 1, modes 1 and 2 fall back
    // to 0, and other values pass through unchanged.
    switch (AutoDmaMode) {
    case 0:
        if (!B.IsAcquisitionModeSupported(0))
            AutoDmaMode = 1;
        break;
    case 1:
        if (!B.IsAcquisitionModeSupported(0x200))
            AutoDmaMode = 0;
        break;
    case 2:
        if (!B.HasCoprocessor())
            AutoDmaMode = 0;
        break;
    default:
        break;
    }
    if (!B.SupportsRecordFooters())
        EnableAutoDmaFooters = false;
    if (!B.SupportsRecordHeaders())
        EnableAutoDmaHeaders = false;
    // Must come before step 7, which uses this flag to choose between checking the internal and
    // the external clock.
    if (!B.HasInternalClock())
        R.UseIntClockSource = 0;

    // 6. The PLL frequency of the internal clock.
    if (B.HasPllInternalClock()) {
        // With an integers-only range of 500 to 1000 MHz, a stored 750.5 becomes 1000, not the
        // nearest whole number.
        const auto range = B.GetExtClockRange();
        // Without a range there is no maximum to fall back to: the value stays.
        if (range && OutsideRange(R.IntPllFreq_mhz, range))
            R.IntPllFreq_mhz = range->maximumMHz;
    } else {
        // Without a PLL the stored frequency is overwritten each time, whatever it was.
        R.IntPllFreq_mhz = B.GetMaxSampleRateMHz();
    }

    // 7. Sample clock.
    if (R.UseIntClockSource) {
        if (R.UseIntClkPll) {
            // The cast drops the fraction, so 999.7 is tested as 999. A refusal turns the PLL off
            // and asks for a new rate from the scale.
            if (!B.IsPllSampleRateSupported(static_cast<int>(R.IntPllFreq_mhz))) {
                R.UseIntClkPll = false;
                SetSampleRateFromScale = true;
            }
        } else {
            bool supported = false;
            try {
                // The setting is in MHz and the lookup takes Hz: 100 becomes 1e8. An exception
                // here means the rate is not supported, and it must not end the validation.
                const auto id = kvx::sample_rate_id_from_frequency(R.InternalClockMHz * 1e6);
                supported = B.IsSampleRateIdSupported(static_cast<int>(id), B.ChannelCount());
            } catch (const std::exception&) {
                supported = false;
            }
            if (!supported)
                SetSampleRateFromScale = true;
        }
    } else if (OutsideRange(R.ExternalClockMHz, B.GetExtClockRangeByType(R.ExtClockTypeId))) {
        // An external frequency the board cannot take moves all boards in use back to the internal
        // clock. The external value itself is kept.
        SetSampleRateFromScale = true;
        for (int b = 0; b < boards; ++b)
            Boards[b].UseIntClockSource = 1;
    }

    // 8. Dual-edge sampling.
    bool dualEdgeAllowed = false;
    try {
        dualEdgeAllowed = kvu::supports_dual_edge_sampling(kvxType, B.BoardOptions(), B.BoardRevision());
    } catch (const std::exception&) {
        dualEdgeAllowed = false;
    }
    // The IQ flag alone is enough to clear both flags on all boards in use, even where plain
    // dual-edge sampling is allowed.
    if ((R.UseDualEdgeSampling && !dualEdgeAllowed) || R.UseDualEdgeSamplingIQ) {
        for (int b = 0; b < boards; ++b) {
            Boards[b].UseDualEdgeSampling = false;
            Boards[b].UseDualEdgeSamplingIQ = false;
        }
    }

    // 9. Record length against the memory of each board's channel use.
    const std::uint64_t maxSamples = B.GetMaxSamplesPerChannel();
    const std::uint32_t samplesBefore = SamplesPerRecord;
    for (int b = 0; b < boards; ++b) {
        int enabled = 0;
        for (int c = 0; c < perBoard; ++c)
            if (!Boards[b].Channels[c].Disabled)
                ++enabled;
        // Two or more enabled channels are held to the limit for two. One or none may use the full
        // maximum.
        const std::uint64_t limit = enabled > 1 ? B.GetCaptureSamplesPerChannel(2) : maxSamples;
        // The record length is shared by all boards, so the first board that cannot hold it
        // settles the matter and the loop stops.
        if (SamplesPerRecord > limit) {
            SamplesPerRecord = 8192;
            break;
        }
    }
    if (SamplesPerRecord != samplesBefore)
        for (int b = 0; b < boards; ++b)
            Boards[b].SamplesPerRecord = SamplesPerRecord;

    // 10. Records against memory. 64-bit products: a 32-bit one wraps past the memory and lets
    // an impossible record count through.
    if (TransferMethod == 2) {
        // For example, 1048576 samples times 4096 records is 4294967296, which 32 bits would store
        // as 0. Method 2 is limited by the records of one transfer, the other methods by those of
        // the whole capture.
        if (static_cast<std::int64_t>(SamplesPerRecord) * RecordsPerTransfer >
            static_cast<std::int64_t>(maxSamples)) {
            RecordsPerTransfer = 1;
            SamplesPerRecord = 8192;
        }
    } else if (static_cast<std::int64_t>(SamplesPerRecord) * RecordsPerCapture >
               static_cast<std::int64_t>(maxSamples)) {
        RecordsPerCapture = 1;
        SamplesPerRecord = 8192;
    }

    // 11. and 12.
    const double preTrigger = GetPreTriggerPercentFor(&master);
    for (int b = 0; b < boards; ++b)
        Boards[b].PreTrigPercent = preTrigger;
    // Reads the flag as step 1 left it, so a board without streaming keeps its own transfer count.
    if (EnableFifoStreaming)
        TransfersPerAcquisition = 1;

    // 13. Impedances.
    for (int b = 0; b < boards; ++b) {
        for (int c = 0; c < perBoard; ++c) {
            CChannelConfig& ch = Boards[b].Channels[c];
            if (B.IsImpedanceSupported(ch.Impedance))
                continue;
            // The replacement is the first impedance in the library's order that the master board
            // supports, not the closest to the old one.
            const auto& valid = kvx::valid_impedances();
            const auto found = std::find_if(valid.begin(), valid.end(), [&](kvx::impedance_t i) {
                return B.IsImpedanceSupported(static_cast<int>(i));
            });
            // The exception leaves the corrections of the earlier steps in place, and the later
            // steps, including the table rebuilds, do not run.
            if (found == valid.end())
                throw Tchar_exception("Did not find a valid impedance for this board");
            ch.Impedance = static_cast<std::int32_t>(*found);
        }
    }

    // 14. Input ranges: chosen again from the scale when the board cannot take them.
    const int rangeTraces = std::min(boards * perBoard, kInputTraceCount);
    for (int i = 0; i < rangeTraces; ++i) {
        CChannelConfig& ch = *GetTrace(i);
        // Only the flag is set; the old range id stays in the channel. The impedance passed here
        // is the one step 13 has just settled.
        if (!IsValidInputRange(ch.InputRangeId) || !B.IsInputRangeIdSupported(ch.InputRangeId, ch.Impedance))
            ch.SetRangeFromScale = true;
    }

    // 15. Input couplings.
    auto couplingSupported = [&](kvx::coupling_t coupling) {
        // An exception from the library counts as an unsupported coupling, so the row is simply
        // left out.
        try {
            return kvu::coupling_supported(kvxType, coupling, B.BoardRevision());
        } catch (const std::exception&) {
            return false;
        }
    };
    // Rows are added only for supported couplings, so an index has no fixed meaning: with DC and
    // ground but no AC, item 1 is ground. That is why the items are clamped after the rebuild.
    global.CouplingTable.clear();
    if (couplingSupported(kvx::coupling_t::dc))
        global.CouplingTable.emplace_back(2, LoadResString(sid::CouplingDc));
    if (couplingSupported(kvx::coupling_t::ac))
        global.CouplingTable.emplace_back(1, LoadResString(sid::CouplingAc));
    if (couplingSupported(kvx::coupling_t::gnd) && KorvelDSOMode == 1)
        global.CouplingTable.emplace_back(4, LoadResString(sid::CouplingGround));
    for (int i = 0; i < rangeTraces; ++i)
        ClampListItem(GetTrace(i)->CouplingListItem, global.CouplingTable);

    // 16. Trigger sources.
    global.TriggerSourceTable.clear();
    // Ids 2 and 3 belong to the external and disabled sources, so channels from the third on skip
    // them: A is 0, B is 1, C is 4, D is 5.
    const int typeChannels = kvu::channel_count(kvxType);
    for (int k = 0; k < typeChannels; ++k)
        global.TriggerSourceTable.emplace_back(
            k < 2 ? k : k + 2, FormatResString(sid::TriggerSourceChannel, static_cast<char>('A' + k)));
    global.TriggerSourceTable.emplace_back(2, LoadResString(sid::TriggerSourceExternal));
    if (B.IsPxiExpress())
        global.TriggerSourceTable.emplace_back(256, LoadResString(sid::TriggerSourcePxiStar));
    global.TriggerSourceTable.emplace_back(3, LoadResString(sid::TriggerSourceDisabled));
    // Covers every record in Boards, not just those in use. With two channels and no PXI Express
    // the table has four rows, so item 4 becomes 0.
    for (CBoardConfig& record : Boards)
        ClampListItem(record.TrigEnableSourceListItem, global.TriggerSourceTable);

    // 17. to 19.
    if (TypeIn(type, {14, 15, 18, 19, 32, 34}))
        for (int b = 0; b < boards; ++b)
            Boards[b].ExternalClockReferenceLevel_percent = 58;
    // Clears one bit and keeps the rest: 0x13 becomes 0x03.
    if (!B.HasExtendedAuxOutput())
        for (int b = 0; b < boards; ++b)
            Boards[b].AuxOutputMode &= ~0x10;
    if (!B.HasECC())
        DisableECC = false;

    // 20. Multi-board synchronisation: the slaves follow the master's trigger.
    if (TypeIn(type, {13, 21, 26})) {
        MultiBoardSync = BoardCount > 1;
        TriggerOnMasterOnly = BoardCount > 1;
        // Starts at 1, so board 0 keeps its trigger settings, and runs through all records,
        // including those beyond the board count.
        for (int b = 1; b < kMaxBoards; ++b) {
            Boards[b].TrigOperationListItem = 0;
            Boards[b].TrigOperationId = 0;
            for (CTriggerEngineConfig& engine : Boards[b].TriggerEngine) {
                engine.SourceListItem = 3;
                engine.SlopeListItem = 0;
                engine.LevelPercent = 0.0;
            }
        }
    } else {
        // The old value is saved before the next line clears it. The engines are reset only when
        // synchronisation was on, so a system already running without it keeps its own trigger
        // settings.
        const bool wasSynchronised = MultiBoardSync;
        MultiBoardSync = false;
        TriggerOnMasterOnly = false;
        if (wasSynchronised)
            for (int b = 1; b < kMaxBoards; ++b) {
                Boards[b].TriggerEngine[CBoardConfig::kEngineJ] = {b, 0, 0, 0, 0.0};
                Boards[b].TriggerEngine[CBoardConfig::kEngineK] = {b, 1, 1, 0, 0.0};
            }
    }

    // 21. External trigger range of each board; a board that supports no row keeps its value.
    const int systemBoards = std::min<int>(boards, static_cast<int>(master.boards.size()));
    for (int b = 0; b < systemBoards; ++b) {
        // Each board is asked for itself here, not through the master. An empty entry in the list
        // is skipped.
        const ISettingsBoard* board = master.boards[static_cast<std::size_t>(b)];
        if (!board || board->IsExternalTriggerRangeSupported(Boards[b].ExtTrigRange))
            continue;
        // The first supported row in table order wins.
        for (const auto& row : global.m_extTriggerRanges)
            if (board->IsExternalTriggerRangeSupported(row.m_id)) {
                Boards[b].ExtTrigRange = row.m_id;
                break;
            }
    }

    // 22. External trigger couplings.
    global.ExtTriggerCouplingTable.clear();
    // DC is always row 0, so it is also what the clamp falls back to. Without AC it is the only
    // row.
    global.ExtTriggerCouplingTable.emplace_back(2, LoadResString(sid::CouplingDc));
    if (B.SupportsAcCoupling())
        global.ExtTriggerCouplingTable.emplace_back(1, LoadResString(sid::CouplingAc));
    for (CBoardConfig& record : Boards)
        ClampListItem(record.ExtTrigCouplingListItem, global.ExtTriggerCouplingTable);

    // 23.
    if (!B.SupportsOctIgnoreBadClock())
        for (int b = 0; b < boards; ++b)
            Boards[b].EnableOCTIgnoreBadClock = 0;

    // 24. Simulated amplitudes within the largest range the board offers.
    double half = 0.0;
    for (const auto& impedance : global.ImpedanceTable)
        for (CSupportedRangeIterator it(kvx::valid_input_ranges(), B, impedance.m_id); !it.AtEnd(); ++it) {
            // A range whose voltage the library cannot give is passed over and does not stop the
            // search for the largest.
            try {
                half = std::max(half, kvx::input_range_pkpk_volts(*it) / 2.0);
            } catch (const std::exception&) {
            }
        }
    // Zero means no range was found, and the amplitudes are then left alone. With a largest range
    // of 8 V peak to peak, half is 4: an amplitude of 8 stays, while 10 becomes 7.2.
    if (half > 0.0)
        for (int i = 0; i < channelTraces; ++i) {
            CChannelConfig& ch = *GetTrace(i);
            if (ch.SimAmplitudeVolts > 2.0 * half)
                ch.SimAmplitudeVolts = 0.9 * 2.0 * half;
        }

    // 25. On-board filters only where the board has them.
    if (perBoard > 0)
        for (int i = 0; i < channelTraces; ++i) {
            CChannelConfig& ch = *GetTrace(i);
            if (ch.FilterMode != 1)
                continue;
            // Traces are numbered board after board. With four channels per board, trace 5 is
            // channel 1 of board 1 and needs mask bit 0x2. The test on perBoard above keeps this
            // division from dividing by zero.
            const auto b = static_cast<std::size_t>(i / perBoard);
            const ISettingsBoard* board = b < master.boards.size() ? master.boards[b] : nullptr;
            // A board that is absent has an empty mask, so its traces lose the on-board filter.
            const std::uint32_t mask = board ? board->GetOnBoardFirChannelMask() : 0;
            if (!(mask & (1u << (i % perBoard)))) {
                ch.FilterDisabled = true;
                ch.FilterMode = 0;
            }
        }

    // 26. Sample packing.
    auto checkPacking = [&](bool& enabled, std::int32_t& mode) {
        // The mode is tested only while packing is enabled, so a switched-off option keeps its
        // stored mode. A refusal turns packing off and sets the mode to 1.
        if (enabled && !B.SupportsDataPacking(mode)) {
            enabled = false;
            mode = 1;
        }
    };
    // The three pairs are checked independently: one may be switched off while the others stay on.
    checkPacking(EnableSamplePacking, SamplePackingModeId);
    checkPacking(StreamEnableSamplePacking, StreamSamplePackingModeId);
    checkPacking(StmEnableSamplePacking, StmSamplePackingModeId);
}
