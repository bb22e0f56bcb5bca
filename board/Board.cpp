/*
 * Runs one board: a capture thread that carries out one transfer at a time, the buffer rings, the
 * headers that describe a capture, and default answers about the board model. A poster hands over
 * a buffer through m_postedBuffer, m_state and m_captureEvent, then watches m_state for the
 * result. Start builds the ring before the thread, and stopping joins the thread before that ring
 * is freed. Header, filter and Pixfold code works from copies of the settings, while the last
 * error has a lock of its own.
 */
#include "board/Board.h"

#include "board/DriverApi.h"
#include "core/Config.h"
#include "core/ErrorText.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "kvx/Acquisition.h"
#include "kvx/BoardCapabilities.h"
#include "kvx/Electrical.h"
#include "platform/Random.h"
#include "platform/Tick.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

namespace {

// Board errors are written by the capture thread and read by the UI thread's error box.
std::mutex g_errorLock;

bool TypeIn(std::uint32_t type, std::initializer_list<std::uint32_t> types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Models whose on-board memory is not shared between the channels.
bool HasMemoryPerChannel(std::uint32_t type)
{
    return TypeIn(type, {1, 2, 3, 7, 8, 9, 11, 12, 20, 28});
}

// Conversion codes of a header: method 1 when the old ADC calibration is asked for.
void SetCodes(CCaptureBuffer* buffer, int bits, bool oldAdcCalibration)
{
    // For 14 bits, half is 8192 and full is 16384. The old calibration gives codes 8192 and 16383,
    // the other one 8191.5 and 16383.5.
    const double half = std::ldexp(1.0, bits - 1);
    const double full = std::ldexp(1.0, bits);
    if (oldAdcCalibration) {
        buffer->MidScaleCode = half;
        buffer->FullScaleCode = full - 1.0;
    } else {
        buffer->MidScaleCode = half - 0.5;
        buffer->FullScaleCode = full - 0.5;
    }
}

} // namespace

CBoard::CBoard(std::uint32_t systemId, std::uint32_t boardId, std::uint32_t boardType, int ringSize)
    : m_systemId(systemId), m_boardId(boardId), m_boardType(boardType), m_settings(this),
      m_ringSize(ringSize), m_databaseHandle(systemId, boardId)
{
    // Both flags are fixed here from the counts the handle holds; UsesBoardDatabases needs the two
    // of them.
    m_configDatabase = m_databaseHandle.config_count != 0 ? 1 : 0;
    m_calibrationDatabase = m_databaseHandle.calibration_count != 0 ? 1 : 0;
}

bool CBoard::UsesBoardDatabases() const
{
    if (!m_configDatabase || !m_calibrationDatabase)
        return false;
    try {
        return board_handle::api_supports_databases();
    } catch (const std::exception&) {
        // The library's version could not be had: it cannot serve the databases either.
        return false;
    }
}

CBoard::~CBoard()
{
    // The worker holds a raw pointer to this board, so it must have ended before any member goes
    // away. This call waits without limit if it has to.
    EndCaptureThread();
    FreeStreamBuffers();
}

// --- last error ---

void CBoard::SetLastError(std::uint32_t returnCode, std::uint32_t systemError, std::string text)
{
    // The three fields change together under the lock, but each getter locks separately. A code
    // and a text fetched by two calls can therefore belong to different errors.
    std::lock_guard lock(g_errorLock);
    m_lastReturnCode = returnCode;
    m_lastSystemError = systemError;
    m_lastErrorText = std::move(text);
}

std::string CBoard::GetLastErrorText() const
{
    std::lock_guard lock(g_errorLock);
    return m_lastErrorText;
}

std::uint32_t CBoard::GetLastReturnCode() const
{
    std::lock_guard lock(g_errorLock);
    return m_lastReturnCode;
}

std::uint32_t CBoard::GetLastSystemError() const
{
    std::lock_guard lock(g_errorLock);
    return m_lastSystemError;
}

void CBoard::ClearLastError()
{
    SetLastError(kSuccess, 0, std::string());
}

void LogBoardErrorArgs(CBoard* board, std::uint32_t returnCode, const char* format,
                       platform::FormatArgList args)
{
    // Read first, because the formatting and logging below may change errno.
    const std::uint32_t systemError = static_cast<std::uint32_t>(errno);
    std::string text;
    platform::VFormatTo(text, format ? format : "", args);
    std::string line =
        platform::Format("%s retCode = %d (%s)", text, returnCode, theDriverApi.ErrorToText(returnCode));
    // The finished line goes in as an argument, so a percent sign inside it is not taken for a
    // format.
    LogPrintf("%s", line);
    // Without a board the error is only logged. The line is moved away here, so this has to stay
    // the last use of it.
    if (board)
        board->SetLastError(returnCode, systemError, std::move(line));
}

// --- capture thread ---

namespace {

// The limit on how long the worker stays awake after a transfer, 20 microseconds, before it falls
// back to a sleeping wait.
constexpr std::chrono::microseconds kHandOffSpin{20};

// Tells an x86 core that it is in a spin loop; elsewhere it is empty and the caller simply polls
// without a pause.
inline void SpinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

bool CBoard::Start()
{
    // Checked before the ring is rebuilt: a running worker may be writing into it.
    if (m_captureThread) {
        LogPrintf("[035] Thread already running!");
        return false;
    }
    if (!AllocateCaptureBuffers())
        return false;
    try {
        m_captureEvent = std::make_unique<platform::Event>(false, false);
    } catch (const std::exception&) {
        LogPrintf("[036] Create event failed - %s", ErrorText(ENOMEM));
        return false;
    }
    // Both are set before the thread exists. Set later, they could overwrite a state the worker
    // has already written, and a stop flag left from the last run would end the new worker at its
    // first wake-up.
    m_state.store(StateDone);
    m_stop.store(0);
    try {
        // The thread captures this, so the board must outlive it; the destructor sees to that by
        // joining.
        m_captureThread = std::make_unique<platform::Thread>(
            platform::Format("capture %u:%u", m_systemId, m_boardId), [this] { CaptureWorker(this); });
    } catch (const std::system_error& e) {
        // Takes back the StateDone set above, so that TransferFailed answers true for a board
        // without a worker.
        m_state.store(StateNotRunning);
        LogPrintf("[037] AfxCreateThread failed - %s",
                  ErrorText(static_cast<std::uint32_t>(e.code().value())));
        return false;
    } catch (const std::exception&) {
        m_state.store(StateNotRunning);
        LogPrintf("[037] AfxCreateThread failed - %s", ErrorText(ENOMEM));
        return false;
    }

    const int dacBits = kvu::offset_dac_bits(static_cast<kvx::board_type_t>(m_boardType));
    // The shift is done in 64 bits because 31 bits would not fit before the subtraction: 16 bits
    // give 65535, and the clamped maximum of 31 gives 2147483647, the largest value the field can
    // hold.
    m_settings.m_fullScaleCode =
        static_cast<std::int32_t>((std::int64_t(1) << std::clamp(dacBits, 0, 31)) - 1);
    // The worker is already running at this point, but it sleeps until PostTransfer sets the
    // event.
    m_settings.InitParameters();

    // These two are what ComputePixfoldParameters(false) works from until a capture header
    // replaces them.
    m_lastSamplesPerRecord = m_settings.GetRecord().SamplesPerRecord;
    m_lastSampleRate = CConfig::Instance().SampleRateHz;
    return true;
}

void CBoard::CaptureWorker(CBoard* board)
{
    // The simulated boards' noise comes from this thread's generator.
    platform::SRand(platform::GetTickCount() + static_cast<std::uint32_t>(board->m_boardIndex));
    bool transferred = false;
    for (;;) {
        // Back to back, the engine posts the next transfer within microseconds of the last one's
        // end: waiting that long awake spares both threads the kernel's wake-up. Only after a
        // transfer, and for a bounded time: an idle board sleeps.
        if (transferred) {
            // The steady clock is used because a change of the system time must not stretch or cut
            // the wait.
            const auto until = std::chrono::steady_clock::now() + kHandOffSpin;
            while (!board->m_captureEvent->IsSet() && std::chrono::steady_clock::now() < until)
                SpinPause();
        }
        // Returns at once if the event was set during the spin, so a post that arrives there is
        // not lost.
        if (board->m_captureEvent->Wait(platform::kInfinite) != platform::kWaitObject0) {
            LogBoardError(board, kSuccess, "[157] WaitForSingleObject failed");
            break;
        }
        // Tested before the buffer: a stop request wins over a transfer that is posted but not yet
        // begun.
        if (board->m_stop.load())
            break;
        if (CCaptureBuffer* buffer = board->m_postedBuffer.load()) {
            bool ok;
            try {
                // An exception becomes StateFailed and the loop goes on, so one bad transfer does
                // not cost the board its worker.
                ok = board->TransferData(buffer);
            } catch (const std::exception& e) {
                LogBoardError(board, kSuccess, "%s", e.what());
                ok = false;
            } catch (...) {
                ok = false;
            }
            // The state word goes last: a poster that sees it may post again at once.
            board->m_postedBuffer.store(nullptr);
            board->m_state.store(ok ? StateDone : StateFailed);
            transferred = true;
        } else {
            LogBoardError(board, kSuccess, "[158] Null capture buffer");
            board->m_state.store(StateFailed);
        }
    }
    // Leaving the loop also moves the state away from busy, which releases a caller that polls
    // IsTransferDone; TransferFailed then answers true.
    board->m_state.store(StateNotRunning);
}

bool CBoard::PostTransfer(CCaptureBuffer* buffer)
{
    const std::int32_t state = m_state.load();
    // There is a single slot for the posted buffer, so a second post is refused until the worker
    // has finished with the first.
    if (state == StateBusy) {
        LogBoardError(this, kSuccess, "[159] Thread not ready %d.", state);
        return false;
    }
    m_postedBuffer.store(buffer);
    m_state.store(StateBusy);
    // Clears an abort asked of an earlier transfer, which would otherwise carry over to this one.
    m_abort.store(0);
    if (!m_captureEvent) {
        LogBoardError(this, kSuccess, "[160] SetEvent failed.");
        return false;
    }
    // The event goes last, since the worker reads m_postedBuffer as soon as it wakes.
    m_captureEvent->Set();
    return true;
}

bool CBoard::IsTransferDone()
{
    // A failed transfer and a worker that is not running count as done too; TransferFailed tells
    // them apart from success.
    return m_state.load() != StateBusy;
}

bool CBoard::TransferFailed()
{
    // This is also true while a transfer is busy, so the answer means something only after
    // IsTransferDone has returned true.
    return m_state.load() != StateDone;
}

bool CBoard::RequestAbort()
{
    // Only raises the flag and returns at once, without waiting for the transfer to end. The next
    // PostTransfer lowers it again.
    m_abort.store(1);
    return true;
}

void CBoard::Stop()
{
    // May give up after m_stopTimeoutMs. The thread, its event and the ring are then left as they
    // are, so a later call can try again.
    StopCaptureThread(false);
}

void CBoard::EndCaptureThread()
{
    StopCaptureThread(true);
}

bool CBoard::StopCaptureThread(bool waitForEnd)
{
    if (m_captureThread) {
        // The flag must be up before the event is set, because the worker looks at it once on
        // waking and would otherwise go back to sleep.
        m_stop.store(1);
        if (!m_captureEvent) {
            LogBoardError(this, kSuccess, "[155] SetEvent failed.");
            if (!waitForEnd)
                return false;
        } else {
            m_captureEvent->Set();
        }
        if (!m_captureThread->Join(m_stopTimeoutMs)) {
            LogBoardError(this, kSuccess, "[156] Thread did not exit in %lu ms", m_stopTimeoutMs);
            if (!waitForEnd)
                return false;
            // Freeing the board under a running transfer is not an option: wait it out.
            m_captureThread->Join(platform::kInfinite);
        }
        // Reached only after a join, so nothing waits on the event any more when it is destroyed.
        m_captureThread.reset();
        m_captureEvent.reset();
    }
    // Runs without a thread as well, which clears away a ring left by a Start that failed after
    // building it.
    FreeCaptureBuffers();
    return true;
}

// --- rings ---

bool CBoard::AllocateCaptureBuffers()
{
    // The old ring goes first, so that two rings are not held in memory at the same time. After a
    // failure further down, the slots filled so far stay until the next call of
    // FreeCaptureBuffers.
    FreeCaptureBuffers();
    // A negative size would turn into a huge unsigned one in the cast below.
    if (m_ringSize < 0) {
        LogPrintf("[032] New array of %d capture buffer pointers failed.", m_ringSize);
        return false;
    }
    try {
        m_ring.resize(static_cast<std::size_t>(m_ringSize));
    } catch (const std::bad_alloc&) {
        LogPrintf("[032] New array of %d capture buffer pointers failed.", m_ringSize);
        return false;
    }

    std::uint64_t bytesPerChannel = 0;
    if (HasOnBoardMemory()) {
        std::uint64_t samples = 0;
        // Counts above the board's own give 0, so the loop settles on the largest listed count the
        // board has. With 4 channels, 16 and 8 yield 0 and 4 is taken, which on shared memory
        // gives each channel a quarter.
        for (int channels : {16, 8, 4, 2}) {
            samples = GetCaptureSamplesPerChannel(channels);
            if (samples)
                break;
        }
        bytesPerChannel = samples * static_cast<std::uint64_t>(m_bytesPerSample);
    } else if (m_channelCount > 0) {
        const std::int64_t maxBytes = CConfig::Instance().MaxBytesPerTransfer;
        // Without on-board memory the transfer limit is shared out evenly: 8,000,000 bytes over 2
        // channels are 4,000,000 each. A limit of zero or less gives 0 instead of wrapping round
        // in the cast.
        bytesPerChannel = maxBytes > 0 ? static_cast<std::uint64_t>(maxBytes) / m_channelCount : 0;
    }

    for (auto& slot : m_ring) {
        // A slot takes over a buffer only once its memory is allocated; on failure the local
        // pointer frees it.
        std::unique_ptr<CCaptureBuffer> buffer(new (std::nothrow) CCaptureBuffer);
        if (!buffer) {
            LogPrintf("[033] New capture buffer failed");
            return false;
        }
        if (!buffer->Allocate(m_channelCount, bytesPerChannel, static_cast<int>(m_recordLimit),
                              m_bitsPerSample, 1, -1, 0)) {
            LogPrintf("[034] Alloc capture buffer %d %lld %d %d failed", m_channelCount,
                      static_cast<std::int64_t>(bytesPerChannel), m_recordLimit, m_bitsPerSample);
            return false;
        }
        slot = std::move(buffer);
    }

    // The FFT settings of the first board's first channel serve all channels here, whatever this
    // board's index.
    const CChannelConfig& first = CConfig::Instance().Boards[0].Channels[0];
    m_fftSettings.FFTWindowId = first.FFTWindowId;
    m_fftSettings.FFTReferenceId = first.FFTReferenceId;
    m_fftSettings.FFTMaxEntries = first.FFTMaxEntries;
    m_fftSettings.FFTRecordsToAverage = first.RecordsToAverage;
    const std::size_t channels = static_cast<std::size_t>(std::max(m_channelCount, 0));
    try {
        m_channelFfts.resize(channels);
        for (auto& fft : m_channelFfts) {
            fft = std::make_unique<CFFT>();
            if (!fft->Init(&m_fftSettings, m_bitsPerSample))
                return false;
        }
        m_channelFilters.resize(channels);
        for (auto& filter : m_channelFilters)
            filter = std::make_unique<CFirFilter>();
    } catch (const std::bad_alloc&) {
        return false;
    }
    // GetNextCaptureBuffer advances before it picks, so a ring of 4 is handed out as 1, 2, 3, 0.
    m_ringIndex = 0;
    return true;
}

void CBoard::FreeCaptureBuffers()
{
    m_ring.clear();
    m_channelFfts.clear();
    m_channelFilters.clear();
}

void CBoard::FreeStreamBuffers()
{
    // Returning a long ring's pages to the system is shared out like its making.
    StreamRingInParallel(m_streamRing.size(), m_streamBytesPerChannel,
                         [this](std::size_t i) { m_streamRing[i].reset(); });
    m_streamRing.clear();
    m_streamBytesPerChannel = 0;
    m_streamIndex = 0;
    // With the flag down, GetNextCaptureBuffer goes back to the capture ring.
    m_streamEnabled = 0;
}

bool CBoard::EnableStreamBuffers(bool on)
{
    // Only switching on has conditions; switching off succeeds even with no stream ring.
    if (on && (m_streamRing.empty() || m_streamRingSize <= 0)) {
        LogPrintf("[1503] Enable stream buffers %p %d %d failed",
                  m_streamRing.empty() ? nullptr : static_cast<const void*>(m_streamRing.data()),
                  m_streamRingSize, m_streamBytesPerChannel);
        return false;
    }
    m_streamEnabled = on ? 1 : 0;
    return true;
}

CCaptureBuffer* CBoard::GetCaptureBuffer(int index) const
{
    if (m_ring.empty())
        return nullptr;
    const int n = static_cast<int>(m_ring.size());
    // Any index wraps into the ring, negative ones included. In a ring of 4, index 5 gives slot 1,
    // and -1 gives (-1 + 4) % 4 = 3. The ring keeps ownership, so the pointer is good only until
    // the ring is freed.
    return m_ring[static_cast<std::size_t>(((index % n) + n) % n)].get();
}

CCaptureBuffer* CBoard::GetNextCaptureBuffer()
{
    if (m_streamEnabled) {
        if (m_streamRingSize <= 0 || m_streamRing.empty())
            return nullptr;
        m_streamIndex = (m_streamIndex + 1) % m_streamRingSize;
        // The ring size and the vector's length are kept separately, so the index is checked
        // against the vector as well and gives null beyond it.
        return static_cast<std::size_t>(m_streamIndex) < m_streamRing.size()
                   ? m_streamRing[m_streamIndex].get()
                   : nullptr;
    }
    if (m_ring.empty())
        return nullptr;
    m_ringIndex = (m_ringIndex + 1) % static_cast<int>(m_ring.size());
    return m_ring[static_cast<std::size_t>(m_ringIndex)].get();
}

CFFT* CBoard::GetChannelFft(int channel) const
{
    // Both limits are needed: the vector is empty before Start and after a stop, while the channel
    // count stays. The filter getter below follows the same rule.
    if (channel < 0 || channel >= m_channelCount || static_cast<std::size_t>(channel) >= m_channelFfts.size())
        return nullptr;
    return m_channelFfts[static_cast<std::size_t>(channel)].get();
}

CFirFilter* CBoard::GetChannelFirFilter(int channel) const
{
    if (channel < 0 || channel >= m_channelCount ||
        static_cast<std::size_t>(channel) >= m_channelFilters.size())
        return nullptr;
    return m_channelFilters[static_cast<std::size_t>(channel)].get();
}

void CBoard::ResetChannelFfts()
{
    for (auto& fft : m_channelFfts)
        if (fft)
            fft->ResetAverage();
}

void CBoard::PrepareRun()
{
    // Comes first because the Pixfold calculation reads the record length from these settings. The
    // averages and the last error are cleared so that nothing from the previous run shows in the
    // new one.
    GetSettings().InitParameters();
    ComputePixfoldParameters(true);
    ResetChannelFfts();
    ClearLastError();
}

// --- settings and headers ---

bool CBoard::TakeSettingsRequestFlag()
{
    {
        // Test and clear share one lock, so a request made in between cannot be wiped out unseen,
        // and each one is reported once.
        auto lock = m_settings.Lock();
        if (!(m_settings.Flags & BOARD_SETTINGS_FLAG_RECONFIGURE))
            return false;
        // Clears this bit alone; other flags stay set for whoever handles them.
        m_settings.Flags &= ~BOARD_SETTINGS_FLAG_RECONFIGURE;
    }
    m_settings.m_applyPending.store(1);
    return true;
}

void CBoard::InitCaptureHeader(CCaptureBuffer* buffer)
{
    // The header is filled from one private copy, so a change made to the settings meanwhile
    // cannot leave it half old and half new.
    const CBoardSettings settings(m_settings);
    const CBoardSettings::Snapshot snapshot = settings.GetSnapshot();

    ++m_captureCounter;
    m_postedBuffer.store(buffer);
    buffer->SequenceNumber = m_captureCounter;
    buffer->BoardIndex = m_boardIndex;
    buffer->BoardType = static_cast<std::int32_t>(m_boardType);

    buffer->BytesPerSample = settings.m_pixfoldActive ? 2u : static_cast<std::uint32_t>(m_bytesPerSample);
    buffer->Flags = 0;
    // This debug bit forces 8-bit samples of one byte, and also overrides the two bytes chosen for
    // Pixfold above.
    if (snapshot.DebugFlags & 0x800) {
        buffer->BitsPerSample = 8;
        buffer->BytesPerSample = 1;
    } else {
        buffer->BitsPerSample = static_cast<std::uint32_t>(m_bitsPerSample);
    }
    // Has to follow the choice of BitsPerSample, from which the codes are derived.
    SetCodes(buffer, static_cast<int>(buffer->BitsPerSample), snapshot.UseOldAdcCalibration);
    if (snapshot.UseOldAdcCalibration)
        buffer->Flags |= CCaptureBuffer::FlagOldAdcCalibration;
    // The bits of the storage word that the sample does not need: 14 bits in 2 bytes give 2, and 8
    // bits in 1 byte give 0.
    buffer->CodeShift = buffer->BytesPerSample * 8 - buffer->BitsPerSample;

    buffer->SamplesPerRecord = settings.SamplesPerRecord;
    buffer->RecordsPerCapture = settings.RecordsPerCapture;
    buffer->TriggerDelaySamples = settings.TrigDelaySamples;
    buffer->PreTriggerSamples = settings.PreTriggerSamples;
    buffer->SamplesPerSecond = snapshot.SampleRateHz;
    buffer->SecondsPerRecord = buffer->SamplesPerRecord / buffer->SamplesPerSecond;

    std::uint32_t enabledMask = 0;
    std::int32_t enabledCount = 0;
    // The smallest of the three counts keeps the loop inside the board, the buffer's channel array
    // and the settings' array.
    const int channels = std::min({m_channelCount, buffer->ChannelCount, CBoardSettings::kMaxChannels});
    for (int i = 0; i < channels && buffer->Channels; ++i) {
        const CBoardSettings::ChannelSnapshot& record = snapshot.Channels[static_cast<std::size_t>(i)];
        CaptureChannel& channel = buffer->Channels[i];
        channel.Disabled = (settings.DisabledChannelMask >> i) & 1u;
        try {
            const auto range = static_cast<kvx::input_range_t>(record.InputRangeId);
            channel.PeakToPeakInputRangeVolts = kvx::input_range_pkpk_volts(range);
            channel.OffsetVolts = kvx::input_range_offset_volts(range);
        } catch (const std::exception&) {
            // The settings checks keep the ranges valid; a stray one reads as no span.
            channel.PeakToPeakInputRangeVolts = 0.0;
            channel.OffsetVolts = 0.0;
        }
        channel.ProbeAttenuation = record.ProbeAttenuation;
        if (!channel.Disabled) {
            // With channels 0 and 2 of four enabled, the mask ends as 5 and the count as 2.
            enabledMask |= 1u << i;
            ++enabledCount;
        }
    }
    buffer->EnabledChannelMask = enabledMask;
    buffer->EnabledChannelCount = enabledCount;

    buffer->PixfoldPresent = static_cast<std::uint32_t>(settings.m_pixfoldActive);
    buffer->PixfoldBytesPerPoint = 2;
    buffer->PixfoldStartSample = settings.m_pixfoldStart;
    buffer->PixfoldFactor = settings.m_pixfoldFactor;
    buffer->PixfoldPoints = settings.m_pixfoldPoints;

    bool useFile = false;
    m_transferMethod = static_cast<std::int32_t>(settings.TransferMethod);
    // Widened before multiplying: 100,000 records of 100,000 samples make 10,000,000,000, more
    // than 32 bits hold.
    const std::uint64_t samplesPerCapture =
        std::uint64_t(buffer->RecordsPerCapture) * std::uint64_t(buffer->SamplesPerRecord);
    if (settings.TransferMethod == 2) {
        const std::uint32_t dma = settings.AutoDmaFlags;
        buffer->StreamLayout = 1;
        buffer->Flags |= CCaptureBuffer::FlagStreaming;
        if (dma & (0x1000 | 0x800)) {
            buffer->Flags |= CCaptureBuffer::FlagInterleaved;
            // When interleaved, the next sample of a channel lies one sample of each enabled
            // channel further on: with 2 enabled, the stride is 2.
            buffer->SampleStride = static_cast<std::uint32_t>(buffer->EnabledChannelCount);
        } else {
            buffer->SampleStride = 1;
        }
        // The first matching test decides, so with both 0x100 and 0x08 set the capture is
        // continuous and has no record headers.
        if (dma & (0x100 | 0x400)) {
            buffer->HeaderSamples = 0;
            buffer->Flags |= CCaptureBuffer::FlagContinuous;
        } else if (dma & 0x200) {
            buffer->HeaderSamples = 0;
            if (dma & 0x2000)
                buffer->Flags |= CCaptureBuffer::FlagNoPreTriggerGap;
            if (dma & 0x10000)
                buffer->Flags |= CCaptureBuffer::FlagRecordFooters;
            buffer->Flags |= CCaptureBuffer::FlagChannelMajor;
        } else if (dma & 0x08) {
            // The 16 header bytes are counted in samples: 8 for two-byte samples, 16 for one-byte
            // samples. The test guards the division against a size of 0.
            buffer->HeaderSamples = buffer->BytesPerSample ? 16 / buffer->BytesPerSample : 0;
            buffer->Flags |= CCaptureBuffer::FlagRecordHeaders;
        } else {
            buffer->HeaderSamples = 0;
        }
        // Only the two low bits of the packing mode are kept, so a larger value cannot spill into
        // other flags.
        buffer->Flags |= (settings.SamplePackingMode & 3u) << CCaptureBuffer::kPackingModeShift;
    } else {
        buffer->StreamLayout = 0;
        buffer->HeaderSamples = 0;
        buffer->SampleStride = 1;
        std::uint64_t available = 0;
        std::uint64_t onBoard = 0;
        if (m_channelCount != 1) {
            onBoard = GetChannelInfo();
            // Where the channels share the memory, half of it counts as available. With 1,000,000
            // samples on board, a capture of 600,000 then exceeds the 500,000 and is marked as a
            // shared block.
            available = HasMemoryPerChannel(m_boardType) ? onBoard : onBoard / 2;
        }
        if (available < samplesPerCapture)
            buffer->Flags |= CCaptureBuffer::FlagSharedBlock;
        else if (m_channelCount > 3 && onBoard > 0 && onBoard < samplesPerCapture)
            buffer->Flags |= CCaptureBuffer::FlagQuadShared;
        std::uint64_t memory = buffer->SamplesInMemory;
        // A shared block lets one channel use the space of them all, which is why the flag must be
        // decided first. With 1,000,000 samples in memory and 4 channels, a capture of 3,000,000
        // still fits, and one of 5,000,000 goes to the file.
        if (buffer->Flags & CCaptureBuffer::FlagSharedBlock)
            memory *= static_cast<std::uint64_t>(std::max(buffer->ChannelCount, 0));
        useFile = memory < samplesPerCapture;
    }

    // A streaming capture skips the size test above and is marked as held in memory.
    buffer->FileBacked = useFile ? 1 : 0;
    // Kept for ComputePixfoldParameters(false), which works from the latest capture instead of the
    // settings.
    m_lastSampleRate = buffer->SamplesPerSecond;
    m_lastSamplesPerRecord = buffer->SamplesPerRecord;
    buffer->SamplesPerTimestampTick = m_samplesPerTimestampTick;
}

void CBoard::CopyCaptureHeader(const CCaptureBuffer* source, CCaptureBuffer* target)
{
    const CBoardSettings settings(m_settings);
    const bool oldAdcCalibration = settings.GetSnapshot().UseOldAdcCalibration;

    // The target counts as a capture of its own, with its own sequence number. Only the
    // description is copied: the samples, FileBacked and FilteredChannelMask of the target are
    // left alone.
    ++m_captureCounter;
    target->SequenceNumber = m_captureCounter;
    target->BoardIndex = source->BoardIndex;
    target->BoardType = source->BoardType;
    target->BitsPerSample = source->BitsPerSample;
    target->SamplesPerRecord = source->SamplesPerRecord;
    target->RecordsPerCapture = source->RecordsPerCapture;
    target->TriggerDelaySamples = source->TriggerDelaySamples;
    target->PreTriggerSamples = source->PreTriggerSamples;
    target->SamplesPerSecond = source->SamplesPerSecond;
    target->SecondsPerRecord = source->SecondsPerRecord;
    if (source->Channels && target->Channels) {
        // The two buffers may differ in channel count; channels beyond the smaller one keep what
        // they had.
        const int channels = std::min(source->ChannelCount, target->ChannelCount);
        for (int i = 0; i < channels; ++i) {
            target->Channels[i].Disabled = source->Channels[i].Disabled;
            target->Channels[i].PeakToPeakInputRangeVolts = source->Channels[i].PeakToPeakInputRangeVolts;
            target->Channels[i].OffsetVolts = source->Channels[i].OffsetVolts;
            target->Channels[i].ProbeAttenuation = source->Channels[i].ProbeAttenuation;
        }
    }
    target->EnabledChannelCount = source->EnabledChannelCount;
    target->EnabledChannelMask = source->EnabledChannelMask;
    target->Flags = source->Flags;
    target->StreamLayout = source->StreamLayout;
    target->HeaderSamples = source->HeaderSamples;
    target->SampleStride = source->SampleStride;
    target->SamplesPerTimestampTick = source->SamplesPerTimestampTick;

    // The Pixfold fields follow the settings in force now, not those the source was captured with.
    target->BytesPerSample = settings.m_pixfoldActive ? 2u : source->BytesPerSample;
    SetCodes(target, m_bitsPerSample, oldAdcCalibration);
    // Computed again because the sample size may differ from the source's.
    target->CodeShift = target->BytesPerSample * 8 - target->BitsPerSample;
    target->PixfoldPresent = static_cast<std::uint32_t>(settings.m_pixfoldActive);
    target->PixfoldBytesPerPoint = 2;
    target->PixfoldStartSample = settings.m_pixfoldStart;
    target->PixfoldFactor = settings.m_pixfoldFactor;
    target->PixfoldPoints = settings.m_pixfoldPoints;

    m_lastSampleRate = target->SamplesPerSecond;
    m_lastSamplesPerRecord = target->SamplesPerRecord;
}

bool CBoard::SetupChannelFilters(CCaptureBuffer* buffer)
{
    const CBoardSettings::Snapshot snapshot = m_settings.GetSnapshot();
    std::uint32_t filteredMask = 0;
    std::uint32_t designedMask = 0;
    bool loaded = false;
    const int channels = std::min(m_channelCount, CBoardSettings::kMaxChannels);
    for (int j = 0; j < channels; ++j) {
        const CBoardSettings::ChannelSnapshot& record = snapshot.Channels[static_cast<std::size_t>(j)];
        CFirFilter* filter = GetChannelFirFilter(j);
        // A disabled channel is passed over with its FilterFlag still set, so its new design is
        // made once the channel is enabled.
        if (record.Disabled || !filter)
            continue;
        if (record.FilterDisabled) {
            // A filter that was in use and is now switched off also calls for a new load, although
            // no coefficients were designed.
            if (filter->IsInUse())
                loaded = true;
        } else {
            filteredMask |= 1u << j;
            // The flag marks a filter whose settings changed; without it the existing coefficients
            // are kept and the design cost is saved.
            if (record.FilterFlag) {
                if (record.FilterWindow == CFirFilter::WindowKaiser) {
                    if (!filter->CreateKaiser(record.FilterType, record.TransFreq1_percentFs,
                                              record.TransFreq2_percentFs, record.Ripple_percent,
                                              record.TransWidth_percentFs, 100.0)) {
                        LogPrintf("[1437] Create Kaiser coefficeints failed");
                        // Only channels designed before this one lose their flag. The failing
                        // channel keeps its own, so the next call tries it again.
                        m_settings.ClearFilterFlags(designedMask);
                        return false;
                    }
                } else if (!filter->Create(record.FilterType, record.FilterLength,
                                           record.TransFreq1_percentFs, record.TransFreq2_percentFs, 100.0,
                                           record.FilterWindow)) {
                    LogPrintf("[1428] Create filter coefficeints failed");
                    m_settings.ClearFilterFlags(designedMask);
                    return false;
                }
                if (!filter->Normalize16()) {
                    LogPrintf("[1436] Create filter coefficeints failed");
                    m_settings.ClearFilterFlags(designedMask);
                    return false;
                }
                designedMask |= 1u << j;
                loaded = true;
            }
        }
        // Must come after the IsInUse test above, which compares the new setting with the state of
        // the last call.
        filter->SetInUse(!record.FilterDisabled);
    }
    m_settings.ClearFilterFlags(designedMask);
    if (loaded && !SetFirCoefficients(buffer, m_channelCount))
        return false;
    // Written only when everything has succeeded; an early return leaves the buffer's mask as it
    // was.
    buffer->FilteredChannelMask = filteredMask;
    return true;
}

void CBoard::ComputePixfoldParameters(bool useSettings)
{
    // With true, the record length comes from the settings and the rate from the plot; with false,
    // both come from the last header or from SetPixfoldParameters.
    if (useSettings)
        ComputePixfold(m_settings.GetRecord().SamplesPerRecord, CGlobal::Instance().m_plotSampleRate.load());
    else
        ComputePixfold(static_cast<std::uint32_t>(m_lastSamplesPerRecord.load()), m_lastSampleRate.load());
}

void CBoard::SetPixfoldParameters(std::uint32_t samplesPerRecord, double sampleRate)
{
    m_lastSamplesPerRecord = samplesPerRecord;
    m_lastSampleRate = sampleRate;
    ComputePixfold(samplesPerRecord, sampleRate);
}

void CBoard::ComputePixfold(std::uint32_t samplesPerRecord, double sampleRate)
{
    const CGlobal& global = CGlobal::Instance();
    const CBoardSettings::Snapshot snapshot = m_settings.GetSnapshot();
    const std::int64_t width = std::int64_t(global.m_plotRect.right.load()) - global.m_plotRect.left.load();
    const double zoomStart = global.m_plotZoomStart.load();
    const double zoomSpan = global.m_plotSpan.load();
    const double screenScale = global.m_plotScale.load();
    const double secondsPerDivision = snapshot.SecondsPerDivision;

    const std::int64_t n = samplesPerRecord;
    std::int64_t visible;
    std::int64_t start;
    double columns;
    // A zoom start below zero means that no zoom is set, and the whole record is then taken as
    // visible.
    if (zoomStart >= 0) {
        // Four samples are added to the zoomed span, and the record's length limits the result.
        visible = std::min<double>(double(n), std::trunc(sampleRate * zoomSpan) + 4.0);
        const double first = std::trunc(zoomStart * sampleRate);
        // A window that runs past the end is moved back, not cut. With 1000 samples, a first
        // sample of 950 and 104 visible, it would end at 1054, so it starts at 896.
        start = double(n) < first + double(visible) ? n - visible : static_cast<std::int64_t>(first);
        columns = double(width);
    } else {
        visible = n;
        start = 0;
        // The columns follow from the record's duration: 1000 samples at 1000 Hz last 1 s, and
        // with a scale of 100 and 0.5 s per division that makes 200.
        columns = std::trunc(double(n) / sampleRate * screenScale / secondsPerDivision);
    }
    // A zero-width canvas, or a scale without a value, still gets one column.
    std::int64_t cols = 1;
    // The finite test catches a division by a zero rate or time base, since converting such a
    // result to an integer is undefined. The count is held to the canvas width and to 1024.
    if (columns != 0 && std::isfinite(columns))
        cols = static_cast<std::int64_t>(std::min({double(width), columns, 1024.0}));
    cols = std::max<std::int64_t>(cols, 1);
    // Rounded up, so that the points fit the columns: 1000 samples over 300 columns give 3 with a
    // remainder, hence 4, and 250 points. With nothing visible the factor would be 0, and the step
    // to 1 avoids a division by zero below.
    std::int64_t factor = visible / cols;
    if (visible % cols != 0 || factor == 0)
        ++factor;
    const std::int64_t points = std::max<std::int64_t>(std::min(width, visible / factor), 0);

    // Every condition must hold. The sample minimum is compared with the visible part, so zooming
    // in can switch Pixfold off.
    const bool active = snapshot.TransferMethod == 1 && m_pixfoldCapable &&
                        visible >= snapshot.MinSamplesForPixfoldTransfer &&
                        !snapshot.MathChannelBlocksPixfold;
    // The lock is taken only for storing. The four values go in together, so code that holds the
    // lock does not find a start from one view with a factor from another.
    auto lock = m_settings.Lock();
    m_settings.m_pixfoldStart = static_cast<std::uint32_t>(std::max<std::int64_t>(start, 0));
    m_settings.m_pixfoldFactor = static_cast<std::uint32_t>(factor);
    m_settings.m_pixfoldPoints = static_cast<std::uint32_t>(points);
    m_settings.m_pixfoldActive = active ? 1 : 0;
}

// --- default bodies ---

bool CBoard::IsExternalTriggerRangeSupported(int rangeId)
{
    // The supported ranges depend on the two version numbers as well as the type, so an edit to
    // the version tables below can change this answer.
    const auto ranges = kvu::supported_external_trigger_ranges(kvx::from_c<kvx::board_type_t>(m_boardType),
                                                               GetFpgaVersion(), GetCpldVersion());
    return ranges.count(static_cast<kvx::external_trigger_range_t>(rangeId)) != 0;
}

bool CBoard::HasExtClockOption()
{
    return false;
}

bool CBoard::SupportsFpgaFeature()
{
    return kvu::has_capability_10000072(kvx::from_c<kvx::board_type_t>(m_boardType), GetFpgaVersion());
}

bool CBoard::SupportsRecordFooters()
{
    return kvu::supports_footers(kvx::from_c<kvx::board_type_t>(m_boardType), GetFpgaVersion());
}

bool CBoard::SupportsRecordHeaders()
{
    return kvu::supports_record_headers(kvx::from_c<kvx::board_type_t>(m_boardType));
}

int CBoard::GetCalPolarity()
{
    // Board databases override the type lists. Without them the answer is -1 or 0 for the listed
    // types and 1 for the rest.
    if (UsesBoardDatabases())
        return 1;
    if (TypeIn(m_boardType, {7, 8, 9, 11, 18, 20, 24, 25, 27, 28, 42}))
        return -1;
    if (TypeIn(m_boardType, {13, 14, 15, 16, 17, 19, 21, 22, 26}))
        return 0;
    return 1;
}

int CBoard::GetCalPolarity2()
{
    if (UsesBoardDatabases())
        return 1;
    // This list is not the one in GetCalPolarity and there is no 0 here: type 30 gives -1 here but
    // 1 there, and type 18 the reverse.
    return TypeIn(m_boardType, {7, 8, 9, 11, 20, 28, 30}) ? -1 : 1;
}

int CBoard::GetReferenceInputRange()
{
    return m_referenceInputRange;
}

kvu::version_pair_t CBoard::GetFpgaVersion()
{
    // The version is a fixed value for each type, not read from hardware, and it feeds the feature
    // questions above. A type not listed gets 0.0.
    switch (m_boardType) {
    case 1:
    case 21:
    case 46:
    case 49:
        return {3, 0};
    case 2:
    case 3:
        return {6, 0};
    case 7:
        return {47, 0};
    case 8:
        return {23, 0};
    case 9:
        return {44, 1};
    case 11:
        return {36, 9};
    case 13:
        return {43, 15};
    case 14:
    case 18:
        return {21, 13};
    case 16:
        return {7, 3};
    case 22:
        return {4, 3};
    case 24:
        return {5, 12};
    case 25:
    case 42:
        return {20, 10};
    case 29:
        return {28, 7};
    case 30:
        return {2, 12};
    case 31:
    case 36:
    case 40:
    case 41:
        return {32, 0};
    case 32:
    case 34:
        return {2, 5};
    case 33:
    case 43:
    case 51:
    case 53:
    case 58:
        return {28, 8};
    case 35:
    case 38:
        return {1, 6};
    case 44:
        return {13, 11};
    case 50:
        return {1, 0};
    case 54:
        return {7, 5};
    case 55:
        return {13, 2};
    default:
        return {0, 0};
    }
}

kvu::version_pair_t CBoard::GetCpldVersion()
{
    return {30, 3};
}

VersionTriple CBoard::GetApiVersion()
{
    return VersionTriple(6, 0, 0);
}

VersionTriple CBoard::GetDriverVersion()
{
    return VersionTriple(6, 0, 0, "6.0.0");
}

bool CBoard::HasOnBoardMemory()
{
    // A failed driver query returns 0 and so counts as no on-board memory. Exactly 8192 samples do
    // not count either.
    return GetChannelInfo() > 8192;
}

std::uint64_t CBoard::GetMaxSamplesPerChannel()
{
    if (HasOnBoardMemory())
        return GetChannelInfo();
    const std::int64_t maxBytes = CConfig::Instance().MaxBytesPerTransfer;
    // Both tests come before the casts and the division, so neither a zero sample size nor a
    // negative limit gets through. A limit of 8,000,000 bytes with 2-byte samples gives 4,000,000.
    if (m_bytesPerSample <= 0 || maxBytes <= 0)
        return 0;
    return static_cast<std::uint64_t>(maxBytes) / static_cast<std::uint64_t>(m_bytesPerSample);
}

std::uint64_t CBoard::GetChannelInfo()
{
    void* handle = theDriverApi.GetBoardBySystemID(m_systemId, m_boardId);
    // Zero stands for every failure in this method, so callers see a board without memory and not
    // an error code.
    if (!handle)
        return 0;
    std::uint64_t samples = 0;
    std::uint8_t bits = 0;
    const std::uint32_t code = theDriverApi.GetChannelInfo(handle, &samples, &bits);
    if (code != kSuccess) {
        LogPrintf("[012] KorvelGetChannelInfo (0x%p, 0x%p, 0x%p) failed -- %d (%s)", handle,
                  static_cast<const void*>(&samples), static_cast<const void*>(&bits), code,
                  theDriverApi.ErrorToText(code));
        return 0;
    }
    // The sample width serves only as a plausibility check here; a value outside 8 to 16 makes the
    // sample count worthless too.
    if (bits < 8 || bits > 16) {
        LogPrintf("[254] Invalid bits per sample -- %d", bits);
        return 0;
    }
    return samples;
}

std::uint64_t CBoard::GetCaptureSamplesPerChannel(int channels)
{
    // Refusing counts below 1 also protects the division, and the 0 for counts above the board's
    // own is what AllocateCaptureBuffers relies on in its search.
    if (channels < 1 || channels > m_channelCount)
        return 0;
    const std::uint64_t samples = GetChannelInfo();
    // Shared memory is split evenly among the channels in use: 1,000,000 samples over 4 channels
    // leave 250,000 each, while a board with memory per channel keeps the full figure.
    return HasMemoryPerChannel(m_boardType) ? samples : samples / static_cast<std::uint64_t>(channels);
}
