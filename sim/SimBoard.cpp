/*
 * Simulates a digitizer board behind the CBoard interface, producing timing, samples and sensor
 * readings in software. Start allocates the amplitude caches and sets the model's flags,
 * ConfigureAcquisition prepares a buffer and the record time, StartCapture computes a due tick,
 * and IsTriggered and IsBusy compare the clock with it. TransferData then lets a CSimSynthesizer
 * fill the buffer from a settings snapshot and the caches. The capture thread must have ended
 * before the caches are freed. Many hardware operations simply report success.
 */
#include "sim/SimBoard.h"

#include "core/Config.h"
#include "core/LogFile.h"
#include "kvx/BoardCapabilities.h"
#include "platform/Random.h"
#include "platform/Tick.h"
#include "sim/SimPsuReading.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <new>

namespace {

// Shared by all simulated boards; null means that no query is installed, which TransferData takes
// as running.
std::atomic<CSimBoard::RunningQuery> g_engineRunning{nullptr};

constexpr std::uint32_t kCacheBytes = CSimSynthesizer::kAmplitudeCacheEntries * sizeof(double);

bool TypeIn(std::uint32_t type, std::initializer_list<std::uint32_t> types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

// The tick counter wraps after 49.7 days: a time lies after another when their difference,
// read as signed, is positive.
bool After(std::uint32_t a, std::uint32_t b)
{
    // With a = 4 and b = 0xFFFFFFFE the unsigned difference is 6, so a counts as later although it
    // is the smaller number. Equal times are not after each other, and the answer holds only for
    // times less than 2^31 ms apart.
    return static_cast<std::int32_t>(a - b) > 0;
}

// Memory size in samples by system: 8,388,608 for system 1, the configured number of K samples for
// system 2 (a negative one counts as 0), 0 for others. The cast before the multiplication keeps
// large settings from overflowing 32 bits.
std::uint64_t OnBoardSamples(std::uint32_t systemId)
{
    if (systemId == 1)
        return 8192ull * 1024;
    if (systemId == 2)
        return static_cast<std::uint64_t>(std::max(CConfig::Instance().SimBoardMaxKSamples, 0)) * 1024;
    return 0;
}

} // namespace

CSimBoard::CSimBoard(std::uint32_t systemId, std::uint32_t boardId, std::uint32_t boardType, int ringSize)
    : CBoard(systemId, boardId, boardType, ringSize), m_onBoardSamples(OnBoardSamples(systemId))
{
    // As the hardware board: the board system sets both again for each board it opens.
    m_boardIndex = 0;
    m_settings.m_boardRecord = &CConfig::Instance().Boards[0];
    InitBoardProperties();
}

CSimBoard::~CSimBoard()
{
    // The capture thread may be using the cache, so it has to end first. The call stands here
    // because the base destructor runs only after this class's part is gone.
    EndCaptureThread();
    FreeAmplitudeCache();
}

void CSimBoard::SetEngineRunningQuery(RunningQuery query)
{
    g_engineRunning.store(query);
}

void CSimBoard::BoardError(std::uint32_t returnCode, const char* format, platform::FormatArgList args)
{
    LogBoardErrorArgs(this, returnCode, format, args);
}

void CSimBoard::FreeAmplitudeCache()
{
    // By reference, so that each slot itself becomes null: Start allocates only null slots, and a
    // second call deletes nothing.
    for (double*& entries : m_amplitudeCache) {
        delete[] entries;
        entries = nullptr;
    }
}

kvx::board_option_set_t CSimBoard::GetBoardOptions()
{
    return {};
}

bool CSimBoard::Start()
{
    if (!CBoard::Start())
        return false;
    for (int c = 0; c < kCacheChannels; ++c) {
        double*& entries = m_amplitudeCache[static_cast<std::size_t>(c)];
        // A buffer left from an earlier start is reused with its contents; a new one is zeroed by
        // the trailing (). nothrow turns a failed allocation into null, tested next.
        if (!entries)
            entries = new (std::nothrow) double[CSimSynthesizer::kAmplitudeCacheEntries]();
        if (!entries) {
            LogPrintf("[373] Alloc %d bytes for channel %d failed", static_cast<std::int32_t>(kCacheBytes),
                      c);
            return false;
        }
    }
    // From the model's rate, before the 2 GHz mode below changes it.
    m_bandwidthCoefficient =
        m_maxRateHz > 0.0 ? (std::sqrt(2.0) - 1.0) / (m_maxRateHz * 3.455751918948773) : 0.0;

    m_hardwareVersionFlag = 0;
    m_boardOption64 = 0;
    m_boardOption128 = 0;
    m_fastRateFlag = 0;
    const std::uint32_t debugFlags = CConfig::Instance().DebugFlags;
    const std::int32_t alternateRanges = (debugFlags & 0x10000) ? 1 : 0;
    if (TypeIn(m_boardType, {14, 15, 18, 19})) {
        m_hardwareVersionFlag = 1;
        m_boardOption128 = 1;
    } else if (TypeIn(m_boardType, {22, 24})) {
        m_boardOption128 = 1;
        m_boardOption64 = alternateRanges;
    } else if (TypeIn(m_boardType, {13, 16, 17, 21, 26, 30, 45, 48})) {
        m_boardOption64 = alternateRanges;
    } else if (m_boardType == 25) {
        m_fastRateFlag = (debugFlags & 0x40) ? 1 : 0;
        if (m_fastRateFlag) {
            m_maxRateHz = 2e9;
            m_maxClockMHz = 2000.0;
        }
        if (kvu::supports_dual_edge_sampling(kvx::board_type_t::kv125, GetBoardOptions(), GetBoardRevision()))
            m_maxRateHz *= 2.0;
    }
    return true;
}

void CSimBoard::ComputeCalibrationEffect()
{
    // Turns a DAC value into its signed distance from mid-scale as a fraction of the range: with 8
    // bits, 192 gives (192 - 128) / 256 = 0.25 and 128 gives 0. A bit count outside 1 to 30
    // contributes nothing.
    const auto share = [](std::int32_t value, std::int32_t bits) {
        if (bits <= 0 || bits >= 31)
            return 0.0;
        const double span = std::ldexp(1.0, bits);
        return (value - span / 2) / span;
    };
    // Working values as the calibration staged them: gain, offset, position.
    const std::int32_t gain = m_pendingCalValues[0];
    const std::int32_t offset = m_pendingCalValues[1];
    const std::int32_t position = m_pendingCalValues[2];
    m_calGainFactor = 1.0 + share(gain, m_gainDacBits) * GetCalPolarity3();
    double shift = share(position, m_positionDacBits) * GetCalPolarity2();
    if (HasOffsetCalibration())
        shift += share(offset, GetCalDacBits()) * GetCalPolarity();
    m_calOffsetShift.fill(shift);
}

std::optional<std::int32_t> CSimBoard::WorkingCalOffset() const
{
    // A table entry stages gain, offset and position together (mask 7); after a single value
    // was staged (mask 16) the board cannot tell whether a table entry came before.
    if (m_pendingCalMask != 7)
        return std::nullopt;
    return m_pendingCalValues[1];
}

bool CSimBoard::ConfigureAcquisition(CCaptureBuffer* buffer)
{
    if (!buffer)
        return false;
    InitCaptureHeader(buffer);
    if (!SetupChannelFilters(buffer))
        return false;
    m_settings.m_applyPending.store(0);

    const double rate = buffer->SamplesPerSecond;
    // Whole milliseconds, rounded down: 2048 samples at 1 MHz take 2.048 ms and give 2. This uses
    // the sample count before the override below. Values too large for 32 bits become 0xFFFFFFFF,
    // as the cast would be undefined for them.
    double ms = rate > 0.0 ? std::trunc(buffer->SamplesPerRecord * 1000.0 / rate) : 0.0;
    m_recordTime.store(ms < 4294967295.0 ? static_cast<std::uint32_t>(ms) : 0xFFFFFFFFu);

    const BOARD_SETTINGS record = m_settings.GetRecord();
    if (record.OverrideSamplesPerRecord != 0)
        buffer->SamplesPerRecord = record.OverrideSamplesPerRecord;
    if (record.OverrideRecordsPerCapture != 0)
        buffer->RecordsPerCapture = record.OverrideRecordsPerCapture;

    if (m_settings.GetSnapshot().Sim.DebugFlags & 0x8)
        ComputeCalibrationEffect();
    return true;
}

bool CSimBoard::PrepareCapture()
{
    return true;
}

bool CSimBoard::StartCapture()
{
    const BOARD_SETTINGS record = m_settings.GetRecord();
    const CCaptureBuffer* current = m_postedBuffer.load();
    if (current && !current->StreamLayout && current->EnabledChannelCount > 1) {
        // Widened first, since 65536 samples times 65536 records would be 0 in 32 bits.
        const std::uint64_t samples = std::uint64_t(record.SamplesPerRecord) * record.RecordsPerCapture;
        if (samples > GetCaptureSamplesPerChannel(2)) {
            LogBoardError(this, 591, "[417] Simulated start capture failed.");
            return false;
        }
    }

    const std::uint32_t now = platform::GetTickCount();
    m_startTick.store(now);
    std::int32_t triggerMode;
    {
        const auto lock = m_settings.Lock();
        triggerMode = m_settings.m_triggerMode;
    }
    if (triggerMode == 0) {
        m_dueTick.store(now + kAutoTriggerDelayMs);
        return true;
    }

    // The trigger falls at the period of the first engine's source channel that has a signal.
    const SimSignalSnapshot simulated = m_settings.GetSnapshot().Sim;
    double frequency = 0.0;
    // The first engine is skipped for operation 1 and the second for operation 0. A source without
    // amplitude leaves frequency at 0, so the second engine gets its turn. Sources 0 and 1 are
    // channels 0 and 1; 4 to 17 map to 2 to 15.
    for (int engine = 0; engine < 2 && frequency <= 0.0; ++engine) {
        if ((engine == 0 && record.TrigOperationID == 1) || (engine == 1 && record.TrigOperationID == 0))
            continue;
        const std::uint32_t source = engine == 0 ? record.TrigEngine1SourceID : record.TrigEngine2SourceID;
        int channel = -1;
        if (source <= 1)
            channel = static_cast<int>(source);
        else if (source >= 4 && source <= 17)
            channel = static_cast<int>(source) - 2;
        // External (2) and disabled (3) sources carry no simulated signal.
        if (channel < 0)
            continue;
        const SimSignalSnapshot::Channel& signal = simulated.Channels[static_cast<std::size_t>(channel)];
        if (signal.AmplitudeVolts > 0.0)
            frequency = signal.FrequencyHz;
    }
    std::uint32_t delay;
    if (frequency > 0.0) {
        const double ms = 1000.0 / frequency;
        // 50 Hz gives 20 ms; above 1 kHz the result is 0. The limit is INT_MAX because After reads
        // tick differences as signed: a longer delay would look like one already past.
        delay = ms < static_cast<double>(INT_MAX) ? static_cast<std::uint32_t>(static_cast<std::int32_t>(ms))
                                                  : static_cast<std::uint32_t>(INT_MAX);
    } else {
        delay = static_cast<std::uint32_t>(std::max(simulated.TriggerTimeoutMs, 0));
    }
    m_dueTick.store(now + delay);
    return true;
}

// Not a pure query: a true answer moves the due tick one record time ahead, so the next trigger
// has to wait and IsBusy reports true for that long.
bool CSimBoard::IsTriggered()
{
    const std::uint32_t now = platform::GetTickCount();
    if (!After(now, m_dueTick.load()))
        return false;
    m_dueTick.store(now + m_recordTime.load());
    return true;
}

bool CSimBoard::IsBusy()
{
    return After(m_dueTick.load(), platform::GetTickCount());
}

bool CSimBoard::AbortCapture()
{
    // Ends the wait by making the trigger due now: IsBusy turns false at once, and IsTriggered
    // turns true when the tick has advanced. ForceTrigger relies on this.
    m_dueTick.store(platform::GetTickCount());
    return true;
}

bool CSimBoard::TransferData(CCaptureBuffer* buffer)
{
    if (!buffer)
        return false;
    // One snapshot serves the whole transfer, so settings changed meanwhile do not mix into it.
    const CBoardSettings::Snapshot snapshot = m_settings.GetSnapshot();
    CSimSynthesizer::Board board;
    board.ChannelCount = m_channelCount;
    board.BoardType = static_cast<std::int32_t>(m_boardType);
    board.TransferMethod = m_transferMethod;
    board.BandwidthCoefficient = m_bandwidthCoefficient;
    board.StartTick = m_startTick.load();
    const RunningQuery running = g_engineRunning.load();
    board.EngineRunning = running ? running() : true;
    board.Abort = &m_abort;
    board.AmplitudeCache = &m_amplitudeCache;
    board.CalGainFactor = m_calGainFactor;
    board.CalOffsetShift = m_calOffsetShift;
    CSimSynthesizer synthesizer(board, snapshot.Sim, this);
    return synthesizer.TransferData(*buffer);
}

bool CSimBoard::ResetTransferEvent()
{
    return true;
}

bool CSimBoard::FinishCapture(bool)
{
    return true;
}

bool CSimBoard::ForceTrigger()
{
    return AbortCapture();
}

bool CSimBoard::PulseControlBits()
{
    return true;
}

kvu::version_pair_t CSimBoard::GetBoardRevision()
{
    return {1, 4};
}

void CSimBoard::Stop()
{
    // The thread first: a transfer still running must not lose the cache under it.
    CBoard::Stop();
    // If the thread is still running, the cache stays; the next Start reuses it or the destructor
    // frees it.
    if (!IsCaptureThreadRunning())
        FreeAmplitudeCache();
}

bool CSimBoard::IsMasterBoard()
{
    return m_boardId == 1;
}

bool CSimBoard::ReadEeprom(EepromImage& image)
{
    image.fill(0);
    return true;
}

bool CSimBoard::WriteEeprom(const EepromImage&)
{
    // The image is not kept: ReadEeprom gives zeros afterwards too.
    platform::Sleep(1000);
    return true;
}

bool CSimBoard::GetCalTableEntry(const EepromImage&, int channelId, int rangeId, int impedanceId,
                                 int couplingId, int& gain, int& offset, int& position)
{
    GetNominalCalValues(static_cast<kvx::channel_t>(channelId), static_cast<kvx::input_range_t>(rangeId),
                        static_cast<kvx::impedance_t>(impedanceId), static_cast<kvx::coupling_t>(couplingId),
                        gain, offset, position);
    return true;
}

bool CSimBoard::GetTemperature(double& celsius)
{
    celsius = 20.0;
    return true;
}

void* CSimBoard::GetHandle()
{
    return nullptr;
}

bool CSimBoard::ReadPsuSensors()
{
    platform::SRand(platform::GetTickCount());
    return true;
}

bool CSimBoard::ReadPsuSensorChannel(int channel, std::int32_t& code)
{
    code = 0;
    const CPsuSensorChannelInfo* info = m_sensors.GetChannelInfo(channel);
    // An unknown channel is not an error: it reads as code 0.
    if (!info)
        return true;
    SimPsuInput input;
    input.type = info->type;
    input.ideal = info->ideal;
    input.offset = info->offset;
    input.fullScale = info->fullScale;
    input.gain = info->gain;
    input.diodeOffset = info->diodeOffset;
    input.limitFraction = info->limitFraction;
    code = SimulatedPsuCode(input, platform::Rand());
    return true;
}

bool CSimBoard::GetTransferProgress(double& percent)
{
    percent = platform::Rand() * 100.0 / platform::kRandMax;
    return true;
}

std::uint32_t CSimBoard::GetBuffersCompleted()
{
    // Rounded down, so 100 appears only when Rand returns kRandMax.
    return static_cast<std::uint32_t>(platform::Rand() * 100.0 / platform::kRandMax);
}

bool CSimBoard::GetFirLengthLimit(int& minimumTaps, int& maximumTaps)
{
    minimumTaps = 3;
    maximumTaps = 8191;
    return true;
}

bool CSimBoard::SetFirCoefficients(CCaptureBuffer*, int)
{
    return true;
}

bool CSimBoard::ApplyChannelFilters(CCaptureBuffer* buffer)
{
    if (!buffer || !buffer->Channels)
        return true;
    // The smaller count bounds both the board's filters and the buffer's channels. The first
    // failure ends the loop; channels before it are already filtered.
    const int channels = std::min(m_channelCount, buffer->ChannelCount);
    for (int i = 0; i < channels; ++i) {
        if (buffer->Channels[i].Disabled)
            continue;
        const CFirFilter* filter = GetChannelFirFilter(i);
        if (filter && filter->GetTapCount() > 0 && !buffer->ApplyFirFilter(i, *filter))
            return false;
    }
    return true;
}

bool CSimBoard::ConfigureAuxIO(std::uint32_t mode, std::uint32_t parameter)
{
    // Only mode 14 has an effect: it stores the level that GetAuxInput reads back, any non-zero
    // parameter as 1. Other modes are accepted and ignored.
    if (mode == 14)
        m_auxLevel.store(parameter != 0 ? 1 : 0);
    return true;
}

bool CSimBoard::GetAuxInput(bool& level)
{
    level = m_auxLevel.load() != 0;
    return true;
}

std::uint32_t CSimBoard::GetMaxNptPretriggerSamples()
{
    // The hardware models' largest pre-trigger of their no-pre-trigger streaming.
    if (TypeIn(m_boardType,
               {14, 15, 18, 19, 22, 24, 31, 32, 34, 35, 36, 37, 40, 41, 44, 46, 47, 49, 50, 54, 55, 57}))
        return 4080;
    if (TypeIn(m_boardType, {25, 29, 33, 42, 51, 53, 58}))
        return 8176;
    if (TypeIn(m_boardType, {45, 48, 52}))
        return 8160;
    return 0;
}

bool CSimBoard::HasExtClockOption()
{
    return false;
}

std::uint64_t CSimBoard::GetChannelInfo()
{
    return m_onBoardSamples;
}
