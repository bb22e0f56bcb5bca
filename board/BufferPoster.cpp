/*
 * Runs a thread that posts stream buffers to a board and waits for them in ring order. Start
 * resets the shared atomics and launches Run, which first fills the queue up to the in-flight
 * limit, then waits for the oldest buffer and posts the next, and finally drains what is left. The
 * stop and error flags end its loops, and m_completed tells other threads how far it has come.
 */
#include "board/BufferPoster.h"

#include "board/KorvelBoard.h"
#include "core/ErrorText.h"
#include "core/LogFile.h"
#include "platform/Format.h"
#include "platform/Tick.h"

#include <cerrno>
#include <exception>
#include <system_error>

CBufferPoster::~CBufferPoster()
{
    // The thread's lambda uses this object, so the thread has to end before the members go away.
    StopAndWait();
}

bool CBufferPoster::Start(CKorvelBoard* board, std::uint32_t buffersToPost, std::uint32_t ringSize,
                          std::uint32_t maximumInFlight, std::uint32_t firstIndex, bool acquireUntilAborted)
{
    // Two threads on one ring would post the same buffers twice.
    if (!Stop())
        return false;
    // The fields are set before the thread is created, because Run reads them as soon as it
    // starts.
    m_board = board;
    m_buffersToPost.store(buffersToPost);
    m_ringSize.store(ringSize);
    m_maximumInFlight.store(maximumInFlight);
    m_firstIndex.store(firstIndex);
    m_acquireUntilAborted.store(acquireUntilAborted ? 1 : 0);
    m_stop.store(0);
    m_completed.store(0);
    m_error.store(0);
    m_stopReported = false;
    try {
        m_started = std::make_unique<platform::Event>(false, false);
    } catch (const std::exception&) {
        LogPrintf("[1394] Create event failed - %d", ENOMEM);
        return false;
    }
    try {
        m_thread = std::make_unique<platform::Thread>(
            platform::Format("post %u:%u", board->GetSystemId(), board->GetBoardId()), [this] { Run(); });
    } catch (const std::system_error& e) {
        LogPrintf("[1395] AfxBeginThread failed - %d", e.code().value());
        return false;
    } catch (const std::exception&) {
        LogPrintf("[1395] AfxBeginThread failed - %d", ENOMEM);
        return false;
    }
    if (m_started->Wait(kStartTimeoutMs) != platform::kWaitObject0) {
        LogPrintf("[1397] Wait for thread startup timeout after %u ms", kStartTimeoutMs);
        // Still posting: it must not run on after a failed start.
        Stop();
        return false;
    }
    return true;
}

bool CBufferPoster::RequestStop()
{
    m_stop.store(1);
    return true;
}

bool CBufferPoster::Stop()
{
    // On a timeout both the thread and m_started are kept, since Run may still use them; IsRunning
    // then stays true and Start refuses.
    if (m_thread) {
        m_stop.store(1);
        if (!m_thread->Join(m_stopTimeoutMs)) {
            if (!m_stopReported) {
                LogPrintf("[1398] Thread did not exit in %lu ms", m_stopTimeoutMs);
                m_stopReported = true;
            }
            return false;
        }
        m_thread.reset();
    }
    m_started.reset();
    return true;
}

void CBufferPoster::StopAndWait()
{
    if (!Stop() && m_thread) {
        // The ring is freed after this: wait the thread out, serving the UI's send queue.
        m_thread->Join(platform::kInfinite);
        m_thread.reset();
        m_started.reset();
    }
}

void CBufferPoster::Run()
{
    CKorvelBoard& board = *m_board;
    const std::uint32_t total = m_buffersToPost.load();
    const std::uint32_t ring = m_ringSize.load();
    const std::uint32_t most = m_maximumInFlight.load();
    const std::uint32_t first = m_firstIndex.load();
    // Maps a running count to a ring slot: with first 6 and ring 8, count 3 gives slot 1. A ring
    // size of 0 selects slot 0.
    const auto at = [&](std::uint32_t i) { return board.GetStreamBuffer(ring ? (first + i) % ring : 0); };

    // i counts buffers posted and n those in flight, so m_completed equals i - n and names the
    // oldest one outstanding.
    std::uint32_t i = 0, n = 0;
    while (i < most && i < total) {
        if (!board.PostBuffer(at(i))) {
            m_error.store(1);
            break;
        }
        ++i;
        ++n;
    }
    // Signalled after the first posts even if one failed, so Start can return true while Failed()
    // is already true.
    if (m_started)
        m_started->Set();
    const bool posted = i > 0;

    std::uint32_t busyReported = UINT32_MAX;
    while (!m_stop.load() && !m_error.load() && i < total) {
        if (n > 0) {
            CCaptureBuffer* oldest = at(m_completed.load());
            if (board.WaitBuffer(oldest, true)) {
                if (!oldest || oldest->BufferFailed) {
                    m_error.store(1);
                    break;
                }
                m_completed.fetch_add(1);
                // Reached only after a successful wait; otherwise the same buffer is waited for
                // again on the next pass.
                --n;
            }
        }
        if (n < most) {
            CCaptureBuffer* next = at(i);
            if (next && next->BufferDoneEvent && next->BufferDoneEvent->IsSet()) {
                // The engine still holds it: wait instead of overwriting it.
                if (busyReported != i) {
                    LogPrintf("[1400] Buffer %u of %u is busy.", i, total);
                    busyReported = i;
                }
                platform::Sleep(10);
                continue;
            }
            if (!board.PostBuffer(next)) {
                m_error.store(1);
                break;
            }
            ++i;
            ++n;
        }
    }
    // Everything is posted by now unless a stop or an error ended the loop above, in which case
    // this one is skipped.
    while (!m_stop.load() && !m_error.load() && n > 0) {
        CCaptureBuffer* oldest = at(m_completed.load());
        if (!board.WaitBuffer(oldest, true))
            continue;
        if (!oldest || oldest->BufferFailed) {
            m_error.store(1);
            break;
        }
        m_completed.fetch_add(1);
        --n;
    }
    // Also runs after a normal end, provided at least one buffer was posted.
    if (posted)
        board.AbortAsync();
}
