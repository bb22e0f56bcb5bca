/*
 * Turns the user settings in CConfig, CGlobal and the board's own CBoardConfig into the numeric
 * record a board is programmed with, and into a snapshot that other threads read in place of the
 * settings. InitParameters drives a rebuild: clock and acquisition values first, then channels,
 * then trigger, because the trigger timeout is computed from the record length set in the first
 * step. It then clears the overrides, marks the settings as pending and publishes the snapshot.
 * The mutex is not recursive, so each step takes it for itself and must not be entered with it
 * held. Option table lookups and questions to the master board are done before locking.
 */
#include "board/BoardSettings.h"

#include "board/Board.h"
#include "core/ArrayIdValue.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "kvx/Electrical.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

std::atomic<CBoard*> g_masterBoard{nullptr};
std::atomic<std::uint32_t> g_calibratingBoard{0};

// The id of the row at a list position; a position outside the table is an internal error.
std::uint32_t TableId(const CArrayIdValue<std::string>& table, std::int32_t item)
{
    // The sign is tested before the cast, since a negative item would otherwise turn into a huge
    // index. The callers look items up before they lock and write the fields that depend on them,
    // so a throw leaves those fields as they were.
    if (item < 0 || static_cast<std::size_t>(item) >= table.size())
        throw std::invalid_argument("list item " + std::to_string(item) + " outside its option table");
    return static_cast<std::uint32_t>(table[static_cast<std::size_t>(item)].m_id);
}

// A double truncated toward zero into 32 bits the way the driver fields take it; values beyond
// the range saturate instead of being undefined.
std::uint32_t TruncToU32(double value)
{
    // Truncation comes before the range checks, so 4294967295.9 becomes 4294967295 and still fits.
    const double t = std::trunc(value);
    // Written as a negated comparison so that NaN, which fails every ordered comparison, also ends
    // here instead of reaching a cast. -2147483648 itself still passes.
    if (!(t > -2147483649.0))
        return 0x80000000u;
    if (t >= 4294967296.0)
        return 0xFFFFFFFFu;
    // Negative values go through int32 first, because converting a negative double straight to
    // unsigned is undefined. For example -1.5 truncates to -1 and yields 0xFFFFFFFF.
    return t < 0 ? static_cast<std::uint32_t>(static_cast<std::int32_t>(t)) : static_cast<std::uint32_t>(t);
}

int ChannelsPerBoard(const CConfig& config)
{
    // Keeps the loop that uses this count inside the 16 channel slots whatever the settings hold:
    // 20 gives 16, and -1 gives 0.
    return std::clamp(config.ChannelsPerBoard, 0, CBoardSettings::kMaxChannels);
}

// Pointers to the four fields of one channel inside a settings record, which let one loop write
// all channels although their fields are laid out differently. They point into the record passed
// to FieldsOf, so they are valid only as long as it is, and writes through them need its lock.
struct ChannelFields
{
    std::uint32_t* range;
    std::uint32_t* coupling;
    std::uint32_t* impedance;
    std::uint32_t* bandwidth;
};

// Channels A and B lie apart from the rest; C and D keep impedance before coupling.
ChannelFields FieldsOf(BOARD_SETTINGS& s, int channel)
{
    switch (channel) {
    case 0:
        return {&s.ChAInputRangeID, &s.ChAInputCouplingID, &s.ChAInputImpedenceID, &s.ChABandwidthID};
    case 1:
        return {&s.ChBInputRangeID, &s.ChBInputCouplingID, &s.ChBInputImpedenceID, &s.ChBBandwidthID};
    case 2:
        return {&s.ChCInputRangeID, &s.ChCInputCouplingID, &s.ChCInputImpedenceID, &s.ChCBandwidthID};
    case 3:
        return {&s.ChDInputRangeID, &s.ChDInputCouplingID, &s.ChDInputImpedenceID, &s.ChDBandwidthID};
    default: {
        // From channel E on, the code relies on four consecutive 32-bit fields per channel in the
        // order range, coupling, impedance, bandwidth. Channel 6 therefore starts 8 fields after
        // ChEInputRangeID. Reordering the record or inserting a field there would silently
        // redirect these writes.
        std::uint32_t* base = &s.ChEInputRangeID + 4 * (channel - 4);
        return {base, base + 1, base + 2, base + 3};
    }
    }
}

} // namespace

// The board pointer only decides which channels the snapshot follows. The record itself comes from
// m_boardRecord, which is still null here, and until it is set the Init methods for clock,
// channels and trigger return without writing.
CBoardSettings::CBoardSettings(const CBoard* board) : BOARD_SETTINGS(), m_board(board)
{
    // Only these are defined before the first InitParameters; the value-initialised base gives
    // the other fields a known state as well.
    HasSampleClock = 0;
    HasBoardModeFlag = 0;
}

// A copy belongs to no board: m_board stays null, so publishing a snapshot on the copy leaves its
// channels at their defaults. Only the source needs locking, as no other thread can know the new
// object yet.
CBoardSettings::CBoardSettings(const CBoardSettings& other) : BOARD_SETTINGS(), m_board(nullptr)
{
    std::lock_guard lock(other.m_lock);
    CopyFrom(other);
}

CBoardSettings& CBoardSettings::operator=(const CBoardSettings& other)
{
    // Self-assignment has to be skipped, because it would lock the same mutex twice.
    if (this != &other) {
        // Taking both locks in one scoped_lock avoids a deadlock when two threads assign a pair of
        // objects to each other in opposite directions.
        std::scoped_lock lock(m_lock, other.m_lock);
        CopyFrom(other);
    }
    return *this;
}

CBoardSettings::~CBoardSettings() = default;

// The caller holds the source's lock, and the target's too unless it is still being constructed.
// m_board and the mutex are left out on purpose, so an assigned object keeps following its own
// board, while m_boardRecord is copied as a pointer and both objects then refer to the same
// settings. A new member must be added here or copies will lose it.
void CBoardSettings::CopyFrom(const CBoardSettings& other)
{
    static_cast<BOARD_SETTINGS&>(*this) = static_cast<const BOARD_SETTINGS&>(other);
    m_applyPending.store(other.m_applyPending.load());
    m_pixfoldActive = other.m_pixfoldActive;
    m_pixfoldStart = other.m_pixfoldStart;
    m_pixfoldFactor = other.m_pixfoldFactor;
    m_pixfoldPoints = other.m_pixfoldPoints;
    m_triggerMode = other.m_triggerMode;
    m_fullScaleCode = other.m_fullScaleCode;
    m_boardRecord = other.m_boardRecord;
    m_snapshot = other.m_snapshot;
}

void CBoardSettings::SetMasterBoard(CBoard* board)
{
    g_masterBoard.store(board);
}

CBoard* CBoardSettings::GetMasterBoard()
{
    return g_masterBoard.load();
}

void CBoardSettings::SetCalibratingBoard(std::uint32_t boardId)
{
    g_calibratingBoard.store(boardId);
}

std::uint32_t CBoardSettings::GetCalibratingBoard()
{
    return g_calibratingBoard.load();
}

BOARD_SETTINGS CBoardSettings::GetRecord() const
{
    std::lock_guard lock(m_lock);
    // Returning by the base type copies just the plain record, which the caller can use after the
    // lock is released.
    return *this;
}

CBoardSettings::Snapshot CBoardSettings::GetSnapshot() const
{
    std::lock_guard lock(m_lock);
    return m_snapshot;
}

void CBoardSettings::ClearFilterFlags(std::uint32_t channelMask)
{
    // Changes the snapshot alone, not the settings, so an edit made meanwhile still raises the
    // request at the next publish. A mask of 0x5 clears channels 0 and 2, and bits above 15 have
    // no effect.
    std::lock_guard lock(m_lock);
    for (int i = 0; i < kMaxChannels; ++i)
        if (channelMask & (1u << i))
            m_snapshot.Channels[i].FilterFlag = false;
}

void CBoardSettings::InitParameters()
{
    // This must run before InitTriggerParameters, which divides the SamplesPerRecord set here by
    // the sample rate to get the trigger timeout.
    InitClockParameters();
    InitChannelParameters();
    InitTriggerParameters();
    {
        // The block ends the lock before PublishSnapshot, which takes it again and would otherwise
        // deadlock.
        std::lock_guard lock(m_lock);
        m_pixfoldActive = 0;
        OverrideSamplesPerRecord = 0;
        OverrideRecordsPerCapture = 0;
        OverrideControl = 0;
    }
    // Set only after the record is complete. If a table lookup above throws, neither the pending
    // mark nor a new snapshot is produced.
    m_applyPending.store(1);
    PublishSnapshot();
}

// Collects the values in a local snapshot and replaces the shared one in a single assignment under
// the lock, so GetSnapshot returns either the old set or the new one and never a mixture.
void CBoardSettings::PublishSnapshot()
{
    CConfig& config = CConfig::Instance();
    Snapshot s;
    s.DebugFlags = config.DebugFlags;
    s.UseOldAdcCalibration = config.UseOldAdcCalibration;
    s.SampleRateHz = config.SampleRateHz;
    s.TransferMethod = config.TransferMethod;
    s.MinSamplesForPixfoldTransfer = config.MinSamplesForPixfoldTransfer;
    s.SecondsPerDivision = config.SecondsPerDivision;
    s.EnableShadowSettings = config.EnableShadowSettings;
    s.UseKorvelAbortCapture = config.UseKorvelAbortCapture;
    s.EnableContinuousAutoDma = config.EnableContinuousAutoDma;
    s.EnableFifoStreaming = config.EnableFifoStreaming;
    s.AutoDmaSamplesPerTransfer = config.AutoDmaSamplesPerTransfer;
    s.AutoDmaMode = config.AutoDmaMode;
    s.StreamBufferCount = config.StreamBufferCount;
    s.AcquireUntilAborted = config.AcquireUntilAborted;
    s.RecordsPerTransfer = config.RecordsPerTransfer;
    s.PreTriggerSamples = config.GetPreTriggerSamples();
    s.MaxPreTriggerSamples = config.GetMaxPreTriggerSamples();
    s.TransferChunkBytes = config.TransferChunkBytes;
    s.CalibratingBoardId = GetCalibratingBoard();
    const int mathCount = std::clamp(config.MathChannelCount, 0, CConfig::kMaxMathChannels);
    for (int m = 0; m < mathCount; ++m) {
        const CMathChannelConfig& math = config.MathChannels[m];
        // One enabled channel with an operation above 2 is enough to set the flag; disabled
        // channels do not count.
        if (!math.Disabled && math.OperationId > 2)
            s.MathChannelBlocksPixfold = true;
    }
    // The simulation lock is taken before m_lock. Code that needs both must keep this order, or
    // two threads could wait for each other.
    std::lock_guard simLock(SimSignalSnapshot::ConfigLock());
    std::lock_guard lock(m_lock);
    if (m_board) {
        const int count = std::min(m_board->GetChannelCount(), kMaxChannels);
        // Boards share one trace table in blocks of equal size: with 4 channels per board, the
        // board with index 1 owns traces 4 to 7.
        const int first = count * m_board->GetBoardIndex();
        for (int i = 0; i < count; ++i) {
            CChannelConfig* record = config.GetTrace(first + i);
            ChannelSnapshot& c = s.Channels[i];
            if (!record)
                continue;
            c.Disabled = record->Disabled;
            c.InputRangeId = record->InputRangeId;
            c.ProbeAttenuation = record->ProbeAttenuation;
            c.FilterDisabled = record->FilterDisabled;
            // The request moves from the settings to the board: a later edit raises it again.
            c.FilterFlag = m_snapshot.Channels[i].FilterFlag || record->FilterFlag != 0;
            record->FilterFlag = 0;
            c.FilterType = record->FilterType;
            c.FilterWindow = record->FilterWindow;
            c.FilterLength = record->FilterLength;
            c.TransFreq1_percentFs = record->TransFreq1_percentFs;
            c.TransFreq2_percentFs = record->TransFreq2_percentFs;
            c.TransWidth_percentFs = record->TransWidth_percentFs;
            c.Ripple_percent = record->Ripple_percent;
            c.FilterMode = record->FilterMode;
        }
        s.Sim.Capture(config, first, count);
    }
    m_snapshot = s;
}

// Updates just the trigger-dependent simulation values in place. A full PublishSnapshot would also
// take over other settings and consume the filter requests.
void CBoardSettings::PublishSimulatedTrigger()
{
    const CConfig& config = CConfig::Instance();
    std::lock_guard lock(m_lock);
    m_snapshot.Sim.TriggerOffset = config.SimTriggerOffset;
    if (!m_board)
        return;
    const int count = std::min(m_board->GetChannelCount(), kMaxChannels);
    const int first = count * m_board->GetBoardIndex();
    for (int i = 0; i < count; ++i) {
        const int trace = first + i;
        const CChannelConfig* record = trace < CConfig::kInputTraceCount ? config.GetTrace(trace) : nullptr;
        if (!record)
            continue;
        SimSignalSnapshot::Channel& c = m_snapshot.Sim.Channels[static_cast<std::size_t>(i)];
        c.PeriodSeconds = record->SimPeriodSeconds;
        c.ModulationOffsetVolts = record->SimModulationOffsetVolts;
    }
}

void CBoardSettings::InitAcquireParameters()
{
    if (!m_boardRecord)
        return;
    const CConfig& config = CConfig::Instance();
    const CBoardConfig& record = *m_boardRecord;
    std::lock_guard lock(m_lock);
    TransferMethod = static_cast<std::uint32_t>(config.TransferMethod);
    // Transfer method 2 uses the AutoDMA fields. With other methods the enabled channel count and
    // mask and the AutoDMA flags are not written here and keep their earlier values.
    if (TransferMethod == 2) {
        std::uint32_t count = 0;
        std::uint32_t mask = 0;
        for (int i = 0; i < ChannelsPerBoard(config); ++i) {
            if (!record.Channels[i].Disabled) {
                ++count;
                // With four channels and the second one disabled, the count is 3 and the mask is
                // 0xD.
                mask |= 1u << i;
            }
        }
        EnabledChannelCount = count;
        EnabledChannelMask = mask;

        std::uint32_t flags = 0x1;
        // Interleaving is requested only when more than one channel is enabled. The new value
        // still contains the 0x1 bit it replaces.
        if (config.EnableSampleInterleave && count > 1)
            flags = 0x1001;
        if (config.EnableFifoStreaming)
            flags |= 0x800;

        if (config.EnableContinuousAutoDma) {
            SamplesPerRecord = config.AutoDmaSamplesPerTransfer;
            RecordsPerCapture = 1;
            // The largest signed 32-bit value replaces a real record count here, while the run is
            // bounded by TransfersPerAcquisition. With streaming on and waiting for a trigger, the
            // flags for one channel come to 0x1 + 0x800 + 0x400 = 0xC01.
            RecordsPerAcquisition = 0x7FFFFFFF;
            TransfersPerAcquisition = static_cast<std::uint32_t>(config.AutoDmaTransfersPerAcquisition);
            AutoDmaReserved = 0;
            AutoDmaFlags = flags | (config.AutoDmaWaitTrigger ? 0x400 : 0x100);
        } else {
            SamplesPerRecord = record.SamplesPerRecord;
            RecordsPerCapture = static_cast<std::uint32_t>(config.RecordsPerTransfer);
            // Both factors are converted before multiplying, so an oversized product wraps as
            // unsigned arithmetic instead of overflowing a signed type. 100 transfers of 10
            // records give 1000.
            RecordsPerAcquisition = static_cast<std::uint32_t>(config.TransfersPerAcquisition) *
                                    static_cast<std::uint32_t>(config.RecordsPerTransfer);
            TransfersPerAcquisition = static_cast<std::uint32_t>(config.TransfersPerAcquisition);
            AutoDmaReserved = 0;
            switch (config.AutoDmaMode) {
            case 0:
                AutoDmaFlags = flags;
                if (!config.EnableFifoStreaming && config.EnableAutoDmaHeaders)
                    AutoDmaFlags |= 0x8;
                break;
            case 1:
                AutoDmaFlags = flags | 0x200;
                if (config.EnableAutoDmaFooters)
                    AutoDmaFlags |= 0x10000;
                break;
            case 2:
                // Replaces the product computed above. The flags differ by 0x1000 depending on
                // whether at least two channels are enabled.
                RecordsPerAcquisition = 0x7FFFFFFF;
                AutoDmaFlags = flags | (count >= 2 ? 0x3200 : 0x2200);
                break;
            default:
                LogPrintf("CBoardSettings::InitAcquireParameters() invalid auto DMA mode\n");
                return;
            }
        }
    } else {
        SamplesPerRecord = record.SamplesPerRecord;
        RecordsPerCapture = static_cast<std::uint32_t>(record.RecordsPerCapture);
        RecordsPerAcquisition = static_cast<std::uint32_t>(record.RecordsPerCapture);
        TransfersPerAcquisition = 1;
    }
    PreTriggerSamples = static_cast<std::uint32_t>(config.GetPreTriggerSamples());
    if (config.DisableECC)
        DisableEcc = 1;
}

// Fills the acquisition values first, then the clock fields. An internal clock resets the
// decimation and OCT fields, so nothing from an earlier external clock setup stays in the record.
void CBoardSettings::InitClockParameters()
{
    if (!m_boardRecord)
        return;
    const CConfig& config = CConfig::Instance();
    const CGlobal& global = CGlobal::Instance();
    const CBoardConfig& record = *m_boardRecord;
    {
        // Locked in a block of its own, because InitAcquireParameters takes the same lock.
        std::lock_guard lock(m_lock);
        TrigDelaySamples = record.TrigDelaySamples;
    }
    InitAcquireParameters();

    // The master's facts are asked before the lock is taken: the board may look at its own
    // settings while it answers.
    bool masterClocksFastExternal = false;
    const bool useInternal = record.UseIntClockSource != 0;
    const std::uint32_t externalType = static_cast<std::uint32_t>(record.ExtClockTypeId);
    // The master is asked only for these three external types, where a known sample clock depends
    // on its model and on a driver of at least 7.11.0. Without a master the answer stays false and
    // HasSampleClock remains 0 for them.
    if (!useInternal && (externalType == 2 || externalType == 5 || externalType == 6)) {
        if (CBoard* master = GetMasterBoard()) {
            switch (master->GetBoardType()) {
            case 29:
            case 33:
            case 35:
            case 44:
            case 51:
            case 53:
                masterClocksFastExternal = master->GetDriverVersion().AtLeast(VersionTriple(7, 11, 0));
                break;
            default:
                break;
            }
        }
    }
    const std::uint32_t edge = TableId(global.ClockEdgeTable, record.ClockEdgeListItem);

    std::lock_guard lock(m_lock);
    ClockEdgeID = edge;
    if (useInternal) {
        if (record.UseIntClkPll) {
            ClockSourceID = 8;
            SampleClockHz = record.IntPllFreq_mhz * 1000000.0;
        } else {
            ClockSourceID = 1;
            SampleClockHz = record.RecordSampleRateHz;
        }
        HasSampleClock = 1;
        Decimation = 0;
        OctGoodClockDuration = 0;
        OctBadClockDuration = 0;
        OctIgnoreBadClock = 0;
    } else {
        ClockSourceID = externalType;
        HasSampleClock = 0;
        // Types 7 and 10 carry a sample clock on their own. For other types without the master's
        // support, SampleClockHz keeps its previous value, so readers must check HasSampleClock
        // first.
        if (externalType == 7 || externalType == 10 || masterClocksFastExternal) {
            SampleClockHz = record.ExternalClockMHz * 1000000.0;
            HasSampleClock = 1;
        }
        // A factor of 1 or less means no decimation and is stored as 0; a factor of 4 is stored as
        // 4.
        Decimation = record.ExternalClockDecimation > 1
                         ? static_cast<std::uint32_t>(record.ExternalClockDecimation)
                         : 0;
        OctGoodClockDuration = record.GoodClockDuration_ns;
        OctBadClockDuration = record.BadClockDuration_ns;
        OctIgnoreBadClock = static_cast<std::uint32_t>(record.EnableOCTIgnoreBadClock);
    }

    const std::uint32_t fullScale = static_cast<std::uint32_t>(m_fullScaleCode);
    // The percentage is scaled to the level code range: with a full scale of 255, 50 percent gives
    // 127.5 and is truncated to 127. The minimum caps settings above 100 percent, so 120 percent
    // gives 306 and becomes 255.
    ExtClockLevel = std::min(
        fullScale, TruncToU32(double(m_fullScaleCode) * record.ExternalClockReferenceLevel_percent / 100.0));
    // The IQ variant wins when both dual edge options are set.
    DualEdgeSamplingMode = record.UseDualEdgeSamplingIQ ? 2 : record.UseDualEdgeSampling ? 1 : 0;
    SamplePackingMode =
        config.EnableSamplePacking ? static_cast<std::uint32_t>(config.SamplePackingModeId) : 0;
}

void CBoardSettings::InitChannelParameters()
{
    if (!m_boardRecord)
        return;
    const CConfig& config = CConfig::Instance();
    const CGlobal& global = CGlobal::Instance();
    const CBoardConfig& record = *m_boardRecord;
    for (int i = 0; i < config.ChannelsPerBoard; ++i) {
        // The settings' channel count is used unclamped here, so this check is what keeps the
        // index inside the channel arrays and the 16 groups FieldsOf can address.
        if (i > 15) {
            LogPrintf("[1548] Unexpected channel index %d", i);
            continue;
        }
        const CChannelConfig& channel = record.Channels[i];
        // The channel record's range-override flag has no settings-file key and stays 0, so the
        // range is always the record's own.
        const std::uint32_t range = kvx::to_c(static_cast<kvx::input_range_t>(channel.InputRangeId));
        const std::uint32_t coupling = TableId(global.CouplingTable, channel.CouplingListItem);
        const std::uint32_t impedance =
            channel.Impedance == 0 ? 2 : kvx::to_c(static_cast<kvx::impedance_t>(channel.Impedance));
        const std::uint32_t bandwidth = TableId(global.BandwidthTable, channel.BandwidthListItem);

        // The lock is taken anew for each channel, after its lookups. A refused list item thus
        // leaves that channel untouched, but channels before it already have their new values.
        std::lock_guard lock(m_lock);
        // Only this channel's bit is set or cleared, so bits for other channels in the mask
        // survive.
        if (channel.Disabled)
            DisabledChannelMask |= 1u << i;
        else
            DisabledChannelMask &= ~(1u << i);
        ChannelFields f = FieldsOf(*this, i);
        *f.range = range;
        *f.coupling = coupling;
        *f.impedance = impedance;
        *f.bandwidth = bandwidth;
    }
}

// Can run alone after a trigger edit, in which case the timeout uses the SamplesPerRecord left by
// the last clock initialisation. AutoDMA mode 2 overrides the user's choices: trigger mode and
// operation become 0, both engines get source 3, and the auxiliary connector is not configured as
// input.
void CBoardSettings::InitTriggerParameters()
{
    if (!m_boardRecord)
        return;
    const CConfig& config = CConfig::Instance();
    const CGlobal& global = CGlobal::Instance();
    const CBoardConfig& record = *m_boardRecord;
    const bool coprocessorMode = config.AutoDmaMode == 2;

    // Every table lookup comes first, so that a refused list item changes nothing.
    const std::uint32_t extCoupling = TableId(global.CouplingTable, record.ExtTrigCouplingListItem);
    const std::uint32_t enableSource = TableId(global.TriggerSourceTable, record.TrigEnableSourceListItem);
    const std::uint32_t enableSlope = TableId(global.TriggerSlopeTable, record.TrigEnableSlopeListItem);
    std::uint32_t source[2];
    std::uint32_t slope[2];
    std::uint32_t level[2];
    for (int e = 0; e < 2; ++e) {
        const CTriggerEngineConfig& engine = record.TriggerEngine[e];
        const std::int32_t item = engine.SourceListItem;
        const bool outside = item < 0 || static_cast<std::size_t>(item) >= global.TriggerSourceTable.size();
        // Unlike the other list items, a source outside its table is accepted and becomes 3
        // instead of throwing. The bounds are tested first because TableId would refuse the item.
        source[e] = coprocessorMode || outside ? 3 : TableId(global.TriggerSourceTable, item);
        slope[e] = TableId(global.TriggerSlopeTable, engine.SlopeListItem);
        // Maps a signed percentage to a code centred on 128: -100 gives 1, 0 gives 128, 50 gives
        // 191.5 truncated to 191, and 100 gives 255.
        level[e] = TruncToU32(engine.LevelPercent * 127.0 / 100.0 + 128.0);
    }

    // All trigger fields are written under one hold of the lock, so a copy taken by another thread
    // never combines old and new trigger values.
    std::lock_guard lock(m_lock);
    m_triggerMode = coprocessorMode ? 0 : record.TrigModeId;
    TrigOperationID = coprocessorMode ? 0 : static_cast<std::uint32_t>(record.TrigOperationId);
    ExtTrigRangeID = static_cast<std::uint32_t>(record.ExtTrigRange);
    ExtTrigCouplingID = extCoupling;
    TrigEnableSourceID = enableSource;
    AuxIoInput = !coprocessorMode && record.AuxIoConfigureAsInput ? 1 : 0;
    AuxInputMode = static_cast<std::uint32_t>(record.AuxInputMode);
    AuxOutputMode = static_cast<std::uint32_t>(record.AuxOutputMode);
    AuxOutputParameter = static_cast<std::uint32_t>(record.AuxOutputPacerDivider);
    // The top bit shares the field with the divider: a divider of 10 with the reset disabled is
    // stored as 0x8000000A.
    if (record.AuxOutputDisablePacerReset)
        AuxOutputParameter |= 0x80000000u;
    TrigEnableSlopeID = enableSlope;
    if (m_triggerMode == 0) {
        // The timeout is the duration of one record, but at least 10 ms, counted at 100000 ticks
        // per second. 2000000 samples at 100 MHz last 0.02 s and give 2000 ticks; shorter records
        // than 10 ms give 1000. Trigger modes other than 0 store 0 instead.
        const double seconds = std::max(double(SamplesPerRecord) / config.SampleRateHz, 0.01);
        TrigTimeoutTicks = TruncToU32(seconds * 100000.0);
    } else {
        TrigTimeoutTicks = 0;
    }
    TrigEngine1ID = 0;
    TrigEngine2ID = 1;
    TrigEngine1SourceID = source[0];
    TrigEngine1SlopeID = slope[0];
    TrigEngine1Level = level[0];
    TrigEngine2SourceID = source[1];
    TrigEngine2SlopeID = slope[1];
    TrigEngine2Level = level[1];
}
