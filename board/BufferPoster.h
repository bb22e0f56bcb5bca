#pragma once

#include "platform/Event.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CKorvelBoard;

// The buffer-post thread of a hardware board's asynchronous transfers: it keeps up to a fixed
// number of the board's stream buffers posted to the driver, waits for each in ring order and
// marks it complete (BufferDoneEvent) for the engine, which takes the buffers behind it. A
// buffer the engine still holds is never posted again until the engine resets it.
class CBufferPoster
{
public:
    static constexpr std::uint32_t kStartTimeoutMs = 5000;
    static constexpr std::uint32_t kStopTimeoutMs = 10000;

    CBufferPoster() = default;
    ~CBufferPoster();
    CBufferPoster(const CBufferPoster&) = delete;
    CBufferPoster& operator=(const CBufferPoster&) = delete;

    // Stops a previous thread first; false, logged, when that thread does not end (two threads
    // on one ring are never allowed) or the new one does not start. A thread that started but
    // did not report in time is stopped again.
    bool Start(CKorvelBoard* board, std::uint32_t buffersToPost, std::uint32_t ringSize,
               std::uint32_t maximumInFlight, std::uint32_t firstIndex, bool acquireUntilAborted);
    // Only asks the thread to stop.
    bool RequestStop();
    // Stops and joins the thread; false, logged once with [1398], when it does not end within
    // kStopTimeoutMs: the thread then stays and a later Stop waits again.
    bool Stop();
    // Stop that never gives up: after the report it keeps waiting (serving the UI's send
    // queue) until the thread ends. For the board's destruction, which frees the ring.
    void StopAndWait();

    bool IsRunning() const { return m_thread != nullptr; }
    std::uint32_t GetRingSize() const { return m_ringSize.load(); }
    std::uint32_t GetCompleted() const { return m_completed.load(); }
    bool StopRequested() const { return m_stop.load() != 0; }
    bool Failed() const { return m_error.load() != 0; }
    // The time Stop allows; tests shorten it.
    void SetStopTimeout(std::uint32_t ms) { m_stopTimeoutMs = ms; }

private:
    void Run();

    CKorvelBoard* m_board = nullptr;
    std::unique_ptr<platform::Thread> m_thread;
    std::unique_ptr<platform::Event> m_started;
    std::atomic<std::int32_t> m_stop{0};
    std::atomic<std::uint32_t> m_maximumInFlight{0};
    std::atomic<std::uint32_t> m_ringSize{0};
    std::atomic<std::uint32_t> m_buffersToPost{0};
    std::atomic<std::uint32_t> m_firstIndex{0};
    std::atomic<std::uint32_t> m_completed{0};
    std::atomic<std::int32_t> m_error{0};
    std::atomic<std::int32_t> m_acquireUntilAborted{0};
    std::uint32_t m_stopTimeoutMs = kStopTimeoutMs;
    bool m_stopReported = false;
};
