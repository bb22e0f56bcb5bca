// The streaming transfer methods of the hardware board: AutoDMA (mode 2) and asynchronous
// reads (mode 3), posted by the worker or by the buffer-post thread.
#include "board/DriverApi.h"
#include "board/KorvelBoard.h"
#include "core/ErrorText.h"
#include "core/LogFile.h"

#include <cstring>

namespace {

constexpr std::uint32_t kOk = CDriverApi::kApiSuccess;

// Buffers of the ring whose transfer has completed (their TransferEvent is signalled).
std::uint32_t FullBuffers(const CKorvelBoard& board, std::uint32_t ring)
{
    // Serves the diagnostic text of a failed post. Entries without a buffer or event are skipped,
    // so the count may stay below the ring size for that reason too.
    std::uint32_t full = 0;
    for (std::uint32_t i = 0; i < ring; ++i) {
        const CCaptureBuffer* b = board.GetStreamBuffer(i);
        if (b && b->TransferEvent && b->TransferEvent->IsSet())
            ++full;
    }
    return full;
}

} // namespace

// Runs at the start of PrepareStreaming so that nothing from the previous run leaks into the next.
// It leaves the transfer mode, the ready-wait timeout, the channel select value and the debug
// flags alone, as they are not part of one run.
void CKorvelBoard::ClearStreaming()
{
    m_headerFlag = m_readyWait = m_endless = 0;
    m_channelSelection = m_channelsPerTransfer = 0;
    m_transferOffset = 0;
    m_samplesPerRecord = m_recordsPerBuffer = m_recordsPerAcquisition = m_buffersPerAcquisition = 0;
    m_buffersStarted.store(0);
    m_buffersCompleted.store(0);
    m_autoDmaFlags = 0;
    m_autoDmaParameters[0] = m_autoDmaParameters[1] = 0;
    m_autoDmaResults[0] = m_autoDmaResults[1] = 0;
    m_recordsTransferred = 0;
    m_autoDmaResult = 0;
    m_bytesPerBuffer = 0;
    m_dmaStarted.store(0);
    m_failure.store(0);
    m_abortRequested.store(0);
}

// Copies the settings for one run into members and works out the transfer flags and buffer size.
// It must succeed before StartAutoDma or StartAsync, which read these members and not the settings
// record.
bool CKorvelBoard::PrepareStreaming(CCaptureBuffer* buffer, const BOARD_SETTINGS& s,
                                    const CBoardSettings::Snapshot& snap)
{
    ClearStreaming();
    // The driver takes the start of a record relative to the trigger, so samples before it become
    // a negative offset: 1024 pre-trigger samples give -1024.
    m_transferOffset = -static_cast<std::int32_t>(s.PreTriggerSamples);
    m_samplesPerRecord = s.SamplesPerRecord;
    m_recordsPerBuffer = s.RecordsPerCapture;
    m_channelSelection = s.EnabledChannelMask;
    m_channelsPerTransfer = s.EnabledChannelCount;
    m_recordsPerAcquisition = s.RecordsPerAcquisition;
    // This debug bit asks for one record more, so 100 becomes 101. The value 0x7FFFFFFF is exempt
    // and goes to the driver unchanged.
    if ((snap.DebugFlags & 0x40000) && m_recordsPerAcquisition != 0x7FFFFFFF)
        ++m_recordsPerAcquisition;
    m_buffersPerAcquisition = s.TransfersPerAcquisition;
    m_autoDmaFlags = s.AutoDmaFlags;
    // Either of the two bits 0x100 and 0x400 is enough. An endless run has no record total to
    // reach, so NextAutoDmaBuffer skips both its limit check and its automatic close.
    m_endless = (m_autoDmaFlags & 0x500) != 0 ? 1 : 0;

    // Bit 0 selects the branch that sets up driver events, and bit 1 says whether to wait for
    // them: 3 turns the wait on, 1 leaves it off. This branch computes no byte count, so
    // m_bytesPerBuffer stays 0, a value PostBuffer refuses.
    if (s.AutoDmaReserved & 1) {
        // StartAutoDMA takes the header request as an argument of its own, so bit 8 is moved out
        // of the flags into m_headerFlag.
        if (m_autoDmaFlags & 8) {
            m_autoDmaFlags &= ~8u;
            m_headerFlag = 1;
        }
        m_readyWait = (s.AutoDmaReserved >> 1) & 1;
        const std::uint32_t rc = theDriverApi.Events(m_handle, m_readyWait);
        if (rc != kOk) {
            LogBoardError(this, rc, "[306] KorvelEvents (0x%p, %lu)", m_handle, m_readyWait);
            return false;
        }
    } else {
        // 64-bit: a record of billions of samples would wrap the product.
        std::uint64_t bytes;
        // A nonzero OverrideControl is taken as the finished byte count, and neither the record
        // geometry nor the packing is applied to it.
        if (s.OverrideControl != 0) {
            bytes = s.OverrideControl;
        } else {
            // Header samples are added only to the configured record length; an override length is
            // used exactly as given.
            std::uint64_t samples =
                s.OverrideSamplesPerRecord != 0 ? s.OverrideSamplesPerRecord : m_samplesPerRecord;
            if (s.OverrideSamplesPerRecord == 0 && (s.AutoDmaFlags & 8))
                samples += buffer->HeaderSamples;
            const std::uint64_t records =
                s.OverrideRecordsPerCapture != 0 ? s.OverrideRecordsPerCapture : m_recordsPerBuffer;
            const std::uint64_t B = buffer->BytesPerSample;
            // Starts from unpacked samples. With 1024 samples, 10 records, 2 channels and 2 bytes
            // each this is 40960. Packing 1 stores one byte per sample, giving 20480; packing 2
            // stores two samples in three bytes, giving 30720. Dividing by B first turns bytes
            // back into a sample count, and the test on B avoids a division by zero.
            bytes = samples * records * m_channelsPerTransfer * B;
            if (s.SamplePackingMode == 1 && B)
                bytes /= B;
            else if (s.SamplePackingMode == 2 && B)
                bytes = bytes / B * 3 / 2;
        }
        // The driver writes this many bytes into the sample block of every stream buffer.
        if (m_channelSelection != 0 &&
            (bytes == 0 || bytes > 0xFFFFFFFFull || bytes > buffer->SampleBlockSize)) {
            LogBoardError(this, kOk, "[1071] Bytes per buffer %llu do not fit the buffer of %llu bytes",
                          static_cast<unsigned long long>(bytes),
                          static_cast<unsigned long long>(buffer->SampleBlockSize));
            // Marks the run as failed as well as returning false, so StreamFailed reports it and
            // PostBuffer turns buffers away.
            m_failure.store(1);
            return false;
        }
        // With channels selected, the check above has bounded the value to 32 bits, so the cast
        // loses nothing.
        m_bytesPerBuffer = static_cast<std::uint32_t>(bytes);
    }

    // Remembered only once preparation has succeeded; an early return above leaves these fields of
    // m_applied as they were.
    m_applied.TransferMethod = s.TransferMethod;
    m_applied.EnabledChannelMask = s.EnabledChannelMask;
    m_applied.RecordsPerAcquisition = s.RecordsPerAcquisition;
    m_applied.TransfersPerAcquisition = s.TransfersPerAcquisition;
    m_applied.AutoDmaFlags = s.AutoDmaFlags;
    m_applied.AutoDmaReserved = s.AutoDmaReserved;
    m_applied.SamplesPerRecord = s.SamplesPerRecord;
    m_applied.RecordsPerCapture = s.RecordsPerCapture;
    return true;
}

// Starts mode 2 using what PrepareStreaming stored. With no channel selected the driver is not
// called and the start still succeeds, with m_dmaStarted left at 0.
bool CKorvelBoard::StartAutoDma()
{
    if (m_channelSelection != 0) {
        // Sets bit 21 of register 1 before the DMA starts. The read comes first so that the other
        // bits are written back as they were.
        if (m_endless) {
            std::uint32_t value = 0;
            std::uint32_t rc = theDriverApi.ReadRegister(m_handle, 1, &value);
            if (rc != kOk) {
                LogBoardError(this, rc, "[377] KorvelReadRegister (0x%p, %lu, 0x%p, %lu)", m_handle, 1u,
                              static_cast<void*>(&value), theDriverApi.RegisterAccessCode());
                m_failure.store(1);
                return false;
            }
            rc = theDriverApi.WriteRegister(m_handle, 1, value | 0x200000u);
            if (rc != kOk) {
                LogBoardError(this, rc, "[378] KorvelWriteRegister (0x%p, %lu, %lu, %lu)", m_handle, 1u,
                              value | 0x200000u, theDriverApi.RegisterAccessCode());
                m_failure.store(1);
                return false;
            }
        }
        // The driver gets the first block to fill with the start call itself, so the stream ring
        // must already point at the right entry.
        CCaptureBuffer* current = CurrentBuffer();
        void* block = current ? current->SampleBlock : nullptr;
        std::uint32_t status = 0;
        const std::uint32_t rc = theDriverApi.StartAutoDMA(
            m_handle, block, m_headerFlag, m_channelSelection, m_transferOffset, m_samplesPerRecord,
            m_recordsPerBuffer, m_recordsPerAcquisition, &status, m_autoDmaFlags, m_autoDmaParameters[1],
            &m_autoDmaResults[0], &m_autoDmaResults[1]);
        if (rc != kOk) {
            LogBoardError(
                this, rc,
                "[296] KorvelStartAutoDMA (0x%p, 0x%p, %lu, %lu, %ld, %lu, %lu, %lu, %lu, %lu, %lu, %lu, "
                "%lu)\nAutoDmaStaus= %lu ",
                m_handle, block, m_headerFlag, m_channelSelection, m_transferOffset, m_samplesPerRecord,
                m_recordsPerBuffer, m_recordsPerAcquisition, status, m_autoDmaFlags, m_autoDmaParameters[1],
                m_autoDmaResults[0], m_autoDmaResults[1], status);
            m_failure.store(1);
            return false;
        }
        // Set only after the driver accepted the start; AbortAutoDma and CloseAutoDma use it to
        // decide whether there is a transfer to end.
        m_dmaStarted.store(1);
    }
    // Reached only by a successful start. It clears the counters and flags that NextAutoDmaBuffer
    // polls, including an abort left over from an earlier run.
    m_recordsTransferred = 0;
    m_autoDmaResult = 0;
    m_failure.store(0);
    m_abortRequested.store(0);
    m_abort.store(0);
    return true;
}

// One polling step for the current buffer. False means "not yet, call again"; true means the wait
// is over, whether by data, abort or failure, so the caller has to check StreamFailed to tell them
// apart.
bool CKorvelBoard::NextAutoDmaBuffer()
{
    CCaptureBuffer* current = CurrentBuffer();
    if (!current || current->EnabledChannelCount == 0)
        return true;
    // Checked before the driver is asked for data, so an abort ends the polling at the next call
    // even if no buffer ever arrives.
    if (m_abort.load()) {
        AbortAutoDma();
        return true;
    }
    if (m_readyWait) {
        const std::uint32_t rc = theDriverApi.WaitForBufferReady(m_handle, m_readyWaitTimeout);
        // A timeout is the normal "no data yet" answer and keeps the polling going. Other errors
        // end the wait and mark the run as failed.
        if (rc == CDriverApi::kApiWaitTimeout)
            return false;
        if (rc != kOk) {
            LogBoardError(this, rc, "[308] KorvelWaitForBufferReady (0x%p, %lu))", m_handle,
                          m_readyWaitTimeout);
            m_failure.store(1);
            return true;
        }
    }
    // The buffer that reaches the total closes the DMA below, so arriving here with the total
    // already met means one request too many.
    if (!m_endless && m_recordsTransferred >= m_recordsPerAcquisition) {
        LogPrintf("[309] Invalid records transferred %lu total records %lu", m_recordsTransferred,
                  m_recordsPerAcquisition);
        m_failure.store(1);
        return true;
    }
    // Starts at -1 so that a value of 0 or more after the call shows that the driver delivered a
    // buffer. That is tested before the return code.
    std::int32_t which = -1;
    std::uint32_t records = m_recordsTransferred;
    std::int32_t status = 0;
    const std::uint32_t rc = theDriverApi.GetNextAutoDMABuffer(
        m_handle, current->SampleBlock, current->SampleBlock, &which, &records, &status,
        m_autoDmaParameters[0], m_autoDmaParameters[1], &m_autoDmaResult, &m_autoDmaResults[1]);
    if (which >= 0) {
        // Counts whole buffers. With 25 records in total and 10 per buffer the count goes 10, 20,
        // 30, and the third buffer closes the DMA because 30 is at least 25.
        m_recordsTransferred += m_recordsPerBuffer;
        if (!m_endless && m_recordsTransferred >= m_recordsPerAcquisition && !CloseAutoDma())
            m_failure.store(1);
    } else if (rc != CDriverApi::kApiFailed) {
        // No buffer and no general failure code: unless the status is 6, the transfer is still
        // running and the caller polls again.
        if (status != 6)
            return false;
        m_failure.store(1);
        // Cleared by hand because this path stops the board through AbortCapture; a later
        // CloseAutoDma then finds nothing to close.
        m_dmaStarted.store(0);
        LogBoardError(
            this, rc,
            "[311] KorvelGetNextAutoDmaBuffer (0x%p, 0x%p, 0x%p, 0x%p, 0x%p, 0x%p, %lu, %lu, 0x%p, 0x%p) "
            "\nAutoDmaStatus= %lu  AcquisitionsCompleted= %d",
            m_handle, current->SampleBlock, current->SampleBlock, static_cast<void*>(&which),
            static_cast<void*>(&records), static_cast<void*>(&status), m_autoDmaParameters[0],
            m_autoDmaParameters[1], static_cast<void*>(&m_autoDmaResult),
            static_cast<void*>(&m_autoDmaResults[1]), static_cast<std::uint32_t>(status),
            static_cast<std::int32_t>(m_captureCounter));
        const std::uint32_t abort = theDriverApi.AbortCapture(m_handle);
        if (abort != kOk)
            LogPrintf("[451] KorvelAbortCapture (0x%p) failed -- %d (%s)", m_handle, abort,
                      theDriverApi.ErrorToText(abort));
    } else {
        // The driver returned its general failure code without a buffer. Status 0 is not counted
        // as an error in itself, but the DMA is closed either way, and a failed close marks the
        // run as failed.
        if (status != 0) {
            LogBoardError(
                this, rc,
                "[299] KorvelGetNextAutoDmaBuffer (0x%p, 0x%p, 0x%p, 0x%p, 0x%p, 0x%p, %lu, %lu, 0x%p, "
                "0x%p) \nAutoDmaStatus= %lu  AcquisitionsCompleted= %d",
                m_handle, current->SampleBlock, current->SampleBlock, static_cast<void*>(&which),
                static_cast<void*>(&records), static_cast<void*>(&status), m_autoDmaParameters[0],
                m_autoDmaParameters[1], static_cast<void*>(&m_autoDmaResult),
                static_cast<void*>(&m_autoDmaResults[1]), static_cast<std::uint32_t>(status),
                static_cast<std::int32_t>(m_captureCounter));
            m_failure.store(1);
        }
        if (!CloseAutoDma())
            m_failure.store(1);
    }
    // Over-range bits are read per buffer only without a stream ring, and only while no failure is
    // recorded.
    if (!m_failure.load() && !StreamBuffersEnabled() && !ReadOverRangeBits(current))
        m_failure.store(1);
    return true;
}

// Ends a transfer in two steps, abort and then close. Unlike CloseAutoDma it calls the driver's
// close even when no DMA is marked as started.
bool CKorvelBoard::AbortAutoDma()
{
    if (m_dmaStarted.load()) {
        // Passes the block of capture buffer 0, not that of the ring's current entry.
        CCaptureBuffer* first = GetCaptureBuffer(0);
        void* block = first ? first->SampleBlock : nullptr;
        std::int32_t status = 0;
        const std::uint32_t rc =
            theDriverApi.AbortAutoDMA(m_handle, block, &status, m_autoDmaParameters[0],
                                      m_autoDmaParameters[1], &m_autoDmaResults[0], &m_autoDmaResults[1]);
        if (rc != kOk) {
            LogBoardError(this, rc, "[382] KorvelAbortAutoDma (0x%p, 0x%p, 0x%p, %lu, %lu, 0x%p, 0x%p, %lu)",
                          m_handle, block, static_cast<void*>(&status), m_autoDmaParameters[0],
                          m_autoDmaParameters[1], static_cast<void*>(&m_autoDmaResults[0]),
                          static_cast<void*>(&m_autoDmaResults[1]), static_cast<std::uint32_t>(status));
            // m_dmaStarted stays set here, so a later call tries the abort again and does not skip
            // to the close.
            return false;
        }
        m_dmaStarted.store(0);
    }
    const std::uint32_t rc = theDriverApi.CloseAUTODma(m_handle);
    if (rc != kOk) {
        LogBoardError(this, rc, "[383] KorvelCloseAUTODMA (0x%p)", m_handle);
        return false;
    }
    return true;
}

// Repeated calls are harmless: once the flag is cleared the driver is not called again. If the
// driver refuses, the flag stays set and the next call retries.
bool CKorvelBoard::CloseAutoDma()
{
    if (!m_dmaStarted.load())
        return true;
    const std::uint32_t rc = theDriverApi.CloseAUTODma(m_handle);
    if (rc != kOk) {
        LogBoardError(this, rc, "[300] KorvelCloseAUTODMA (0x%p)", m_handle);
        return false;
    }
    m_dmaStarted.store(0);
    return true;
}

// Starts mode 3: arm the driver, post the first buffers, then send the optional DREQ and channel
// select. With no channel selected, all of that is skipped and only the flags are reset.
bool CKorvelBoard::StartAsync()
{
    const CBoardSettings::Snapshot snap = Snap();
    if (m_channelSelection != 0) {
        if (snap.MaxPreTriggerSamples == 0 && m_transferOffset > 0)
            LogPrintf("ERROR: Asking for a non-null transfer offset when pre-trigger is disabled.");
        const std::uint32_t rc =
            theDriverApi.BeforeAsyncRead(m_handle, m_channelSelection, m_transferOffset, m_samplesPerRecord,
                                         m_recordsPerBuffer, m_recordsPerAcquisition, m_autoDmaFlags);
        if (rc != kOk) {
            // Affects only the number in the log text: board types 16 and 17 with return code 561
            // are logged as 1238, everything else as 512.
            const std::uint32_t number = (m_boardType == 16 || m_boardType == 17) && rc == 561 ? 1238 : 512;
            LogBoardError(this, rc, "[%d] KorvelBeforeAsyncRead (0x%p, %lu, %ld, %lu, %lu, %lu, %lu)", number,
                          m_handle, m_channelSelection, m_transferOffset, m_samplesPerRecord,
                          m_recordsPerBuffer, m_recordsPerAcquisition, m_autoDmaFlags);
            m_failure.store(1);
            return false;
        }
        // Must come before the posting below, because each successful PostBuffer adds one to
        // m_buffersStarted.
        m_buffersStarted.store(0);
        m_buffersCompleted.store(0);
        // Set before the first post, so that if posting fails halfway AbortAsync still sees reads
        // to cancel.
        m_dmaStarted.store(1);
        if (StreamBuffersEnabled()) {
            const auto ring = static_cast<std::uint32_t>(m_streamRingSize);
            const auto first = static_cast<std::uint32_t>(m_streamIndex);
            if (!m_streamSignal) {
                // Never posts more buffers than the run needs or than the ring holds: a ring of 16
                // gets 10 posts for 10 buffers and 16 for 1000. GetStreamBuffer wraps the index,
                // so starting at 14 the order is 14, 15, 0, 1.
                const std::uint32_t n = std::min(ring, m_buffersPerAcquisition);
                for (std::uint32_t i = 0; i < n; ++i)
                    if (!PostBuffer(GetStreamBuffer(first + i)))
                        return false;
            } else if (!m_poster.Start(this, m_buffersPerAcquisition, ring,
                                       static_cast<std::uint32_t>(std::max(snap.StreamBufferCount, 1)), first,
                                       snap.AcquireUntilAborted)) {
                // Reached only when the ring signals its buffers; posting is then the job of
                // m_poster, which has just failed to start.
                LogPrintf("[1393] Create buffer cache failed");
                return false;
            }
        } else {
            if ((snap.DebugFlags & 8) && !WriteCalibrationDacs()) {
                m_failure.store(1);
                return false;
            }
            // Without a ring there is a single buffer in play, so one read is posted and the next
            // is not queued here.
            if (!PostBuffer(CurrentBuffer()))
                return false;
        }
        // Comes after the posting so that the driver already has buffers to fill. If AssertDreq
        // fails, the channel select is not sent.
        if (((snap.DebugFlags & 4) && !AssertDreq()) || !SendChannelSelect()) {
            m_failure.store(1);
            return false;
        }
    }
    m_failure.store(0);
    m_abortRequested.store(0);
    m_abort.store(0);
    return true;
}

// Hands one buffer to the driver for an asynchronous read. BufferFailed is raised first and
// lowered only at the end, so every early return after that leaves the buffer marked as unusable.
bool CKorvelBoard::PostBuffer(CCaptureBuffer* buffer)
{
    if (!buffer)
        return false;
    buffer->BufferFailed = 1;
    // After a failure no further reads are queued; the flag has to be cleared by a new preparation
    // or start first.
    if (m_failure.load()) {
        LogBoardError(this, GetLastReturnCode(), "[1072] Start buffer %u of %u after error",
                      m_buffersStarted.load(), m_buffersPerAcquisition);
        return false;
    }
    // One copy serves the whole call, so the override that is checked here is the same one stored
    // in the buffer below. A negative RecordCapacity counts as 0 in that check; without the clamp
    // the cast would turn it into a huge limit.
    const BOARD_SETTINGS s = m_settings.GetRecord();
    // The record overrides become the buffer's geometry: they must fit its arrays and block.
    if (s.OverrideRecordsPerCapture != 0 &&
        s.OverrideRecordsPerCapture > static_cast<std::uint32_t>(std::max(buffer->RecordCapacity, 0))) {
        LogBoardError(this, kOk, "[1072] Records per capture %lu exceed the buffer's %d",
                      s.OverrideRecordsPerCapture, buffer->RecordCapacity);
        m_failure.store(1);
        return false;
    }
    if (m_channelSelection != 0) {
        // The driver writes m_bytesPerBuffer bytes into the block on its own time, so size, block
        // and event are verified before it gets the pointer.
        if (m_bytesPerBuffer == 0 || m_bytesPerBuffer > buffer->SampleBlockSize || !buffer->SampleBlock ||
            !buffer->TransferEvent) {
            LogBoardError(
                this, kOk, "[514] KorvelAsyncRead (0x%p, 0x%p, %lu, 0x%p) -- the buffer holds %llu bytes",
                m_handle, buffer->SampleBlock, m_bytesPerBuffer, static_cast<void*>(&buffer->Overlapped),
                static_cast<unsigned long long>(buffer->SampleBlockSize));
            m_failure.store(1);
            return false;
        }
        // The structure is reused for each read, so leftovers of the previous one are wiped before
        // the event is attached.
        std::memset(&buffer->Overlapped, 0, sizeof buffer->Overlapped);
        buffer->Overlapped.hEvent = buffer->TransferEvent;
        // Must precede AsyncRead: resetting afterwards could erase the signal of a read that
        // finished quickly, and WaitBuffer would then wait for nothing.
        buffer->TransferEvent->Reset();
        if (m_streamSignal && buffer->BufferDoneEvent)
            buffer->BufferDoneEvent->Reset();
        const std::uint32_t rc =
            theDriverApi.AsyncRead(m_handle, buffer->SampleBlock, m_bytesPerBuffer, &buffer->Overlapped);
        // "Pending" is the one good answer, since the read is meant to finish later; even the
        // plain success code is handled as an error.
        if (rc != kIoPending) {
            LogBoardError(this, rc, "[%lu] KorvelAsyncRead (0x%p, 0x%p, %lu, 0x%p)",
                          rc == kOverrun ? 513u : 514u, m_handle, buffer->SampleBlock, m_bytesPerBuffer,
                          static_cast<void*>(&buffer->Overlapped));
            LogPrintf("      Buffers: started %lu completed %lu total %lu", m_buffersStarted.load(),
                      m_buffersCompleted.load(), m_buffersPerAcquisition);
            if (StreamBuffersEnabled()) {
                const auto ring = static_cast<std::uint32_t>(m_streamRingSize);
                LogPrintf("      Stream buffers: full %lu total %lu", FullBuffers(*this, ring), ring);
            }
            m_failure.store(1);
            return false;
        }
    }
    // Applied only after the read was accepted, so a refused buffer keeps its old geometry. An
    // override of 0 leaves the buffer's own value in place.
    if (s.OverrideSamplesPerRecord != 0)
        buffer->SamplesPerRecord = s.OverrideSamplesPerRecord;
    if (s.OverrideRecordsPerCapture != 0)
        buffer->RecordsPerCapture = s.OverrideRecordsPerCapture;
    // Counted even when no channel is selected and no read was issued, which keeps the started
    // count in step with the buffers handed out.
    m_buffersStarted.fetch_add(1);
    buffer->BufferFailed = 0;
    return true;
}

// Waits briefly for one buffer and judges its transfer. False means it is still pending, or that
// buffer is null; true means finished, and BufferFailed then tells whether the data can be used.
bool CKorvelBoard::WaitBuffer(CCaptureBuffer* buffer, bool fromPostThread)
{
    if (!buffer)
        return false;
    bool done = true;
    if (m_channelSelection != 0) {
        // The wait is short so that the caller regains control between polls. A buffer without an
        // event takes the same path as a failed wait.
        const std::uint32_t w =
            buffer->TransferEvent ? buffer->TransferEvent->Wait(10) : platform::kWaitFailed;
        if (w == platform::kWaitObject0) {
            std::uint32_t bytes = 0, error = 0;
            // The event only says that the read ended; this call tells whether it succeeded and
            // how many bytes arrived.
            const bool ok = platform::GetOverlappedResult(buffer->Overlapped, bytes, error);
            if (!ok) {
                // kErrorMoreData is tolerated when debug bit 4 is set: the buffer then passes as
                // complete. Any other error, or the same one without the bit, marks it as failed.
                if (!(error == kErrorMoreData && (m_debugFlags & 4))) {
                    buffer->BufferFailed = 1;
                    // Cancelled reads also end with an error, so once an abort is requested the
                    // buffer is still marked as failed but nothing is logged.
                    if (!m_abortRequested.load()) {
                        const bool overrun = error == kErrorMoreData;
                        LogBoardError(
                            this, overrun ? kOverrun : 513u,
                            "[%lu] Buffer started %u completed %u total %u -- GetOverlappedResult() failed "
                            "with error %lu - %s\n",
                            overrun ? 513u : 514u, m_buffersStarted.load(), m_buffersCompleted.load(),
                            m_buffersPerAcquisition, error, ErrorText(error));
                    }
                }
            } else if (bytes < m_bytesPerBuffer) {
                // A short completion leaves stale samples behind: it is no full buffer.
                buffer->BufferFailed = 1;
                // As above, a short transfer caused by a requested abort is marked but not logged.
                if (!m_abortRequested.load())
                    LogBoardError(
                        this, 513u,
                        "[514] Buffer started %u completed %u total %u -- transfer completed %lu of %lu "
                        "bytes\n",
                        m_buffersStarted.load(), m_buffersCompleted.load(), m_buffersPerAcquisition, bytes,
                        m_bytesPerBuffer);
            }
        } else if (w == platform::kWaitTimeout) {
            // The wait ran out, so bit 0x80 of register 14 is checked for an overrun. If it is set
            // the buffer ends as failed instead of being waited for further; if it is clear, or
            // the read fails, the caller simply tries again.
            done = false;
            std::uint32_t value = 0;
            if (theDriverApi.ReadRegister(m_handle, 14, &value) == kOk && (value & 0x80)) {
                LogBoardError(this, kOverrun, "Buffer started %u completed %u total %u ",
                              m_buffersStarted.load(), m_buffersCompleted.load(), m_buffersPerAcquisition);
                buffer->BufferFailed = 1;
                done = true;
            }
        } else {
            LogBoardError(this, kOk, "[516] Wait failed with error %lu -- %s\n", w, ErrorText(w));
            buffer->BufferFailed = 1;
        }
    }
    if (!done)
        return false;
    // The post thread only announces the end of the transfer. A failed buffer is signalled too,
    // with BufferFailed left for the engine to find, and the run's failure flag and completed
    // count are not touched here.
    if (fromPostThread) {
        if (buffer->BufferDoneEvent)
            buffer->BufferDoneEvent->Set();
        return true;
    }
    // On the engine's side one bad buffer ends the run: the failure is recorded and the reads
    // still queued are cancelled. The result is true because there is nothing left to wait for.
    if (buffer->BufferFailed) {
        m_failure.store(1);
        AbortAsync();
        return true;
    }
    // Counts good buffers taken by the engine; GetTransferProgress compares this with the poster's
    // own count.
    m_buffersCompleted.fetch_add(1);
    // Nothing was transferred without channels: no over-range bits to read either.
    if (m_channelSelection != 0 && !StreamBuffersEnabled() && !ReadOverRangeBits(buffer))
        m_failure.store(1);
    return true;
}

// Cancels the queued reads if any were started. If the driver refuses, both flags keep their
// values, so the call can be repeated.
bool CKorvelBoard::AbortAsync()
{
    if (m_dmaStarted.load()) {
        const std::uint32_t rc = theDriverApi.AbortAsyncRead(m_handle);
        if (rc != kOk) {
            LogBoardError(this, rc, "[523] KorvelAbortAysncRead failed");
            return false;
        }
        // Changes only the remembered trigger timeout; nothing is written to the board here.
        m_applied.TrigTimeoutTicks = 0xFFFFFFFFu;
        m_dmaStarted.store(0);
    }
    // Set even when no DMA was running. WaitBuffer reads it to keep quiet about errors that follow
    // from the abort.
    m_abortRequested.store(1);
    return true;
}

// A stored value of 0 means there is nothing to send, which counts as success. The caller,
// StartAsync, is the one that records a failure.
bool CKorvelBoard::SendChannelSelect()
{
    if (m_channelSelect == 0)
        return true;
    const std::uint32_t rc = theDriverApi.SetParameter(m_handle, 0, kChannelSelectParameter,
                                                       static_cast<std::int32_t>(m_channelSelect));
    if (rc != kOk) {
        LogBoardError(this, rc, "[346] KorvelSetParameter (0x%p, 0, %08x, %ld)", m_handle,
                      kChannelSelectParameter, static_cast<std::int32_t>(m_channelSelect));
        return false;
    }
    return true;
}

// Reports how much of the ring is filled but not yet taken by the engine, not how far the
// acquisition has come. With a ring of 8, 10 completed and 6 taken, 4 are waiting, which is 50
// percent. Without a ring it returns false and 0.
bool CKorvelBoard::GetTransferProgress(double& percent)
{
    percent = 0.0;
    const std::uint32_t ring = m_poster.GetRingSize();
    if (ring == 0)
        return false;
    const std::uint32_t completed = m_poster.GetCompleted();
    const std::uint32_t taken = m_buffersCompleted.load();
    // The two counters are read at different moments, so taken can be the larger one; the test
    // keeps the unsigned difference from wrapping to a huge number.
    percent = completed > taken ? (completed - taken) * 100.0 / ring : 0.0;
    return true;
}

std::uint32_t CKorvelBoard::GetBuffersCompleted()
{
    // Gives the poster's count of finished transfers, not m_buffersCompleted, which counts what
    // the engine has taken.
    return m_poster.GetCompleted();
}
