/*
 * Stands where the engine expects a frame target and turns its calls into counters, last values
 * and lists that a test reads back. One mutex covers the whole record, so each accessor gives a
 * consistent copy, though two accessor calls may see different moments. The parent window and the
 * result of Initialize are inputs and not part of the record.
 */
#pragma once

#include "acquisition/IFrameTarget.h"

#include <mutex>
#include <vector>

namespace korvel::test {

// A frame target that only records what the engine asks of it. Any thread may call it; the
// test reads the record through the accessors, which copy under the lock.
class RecordingFrameTarget : public IFrameTarget
{
public:
    // One DrawFrame call. Only the pointers are kept, not the samples, so reading through them
    // later shows what the buffers hold by then.
    struct Frame
    {
        std::vector<CCaptureBuffer*> buffers; // empty: a cleared display
        int record = 0;
    };

    int Initialize() override
    {
        const std::lock_guard lock(m_lock);
        ++m_initializeCount;
        return m_initializeResult;
    }
    void ResetFrameRate(bool) override {}
    void Shutdown() override
    {
        const std::lock_guard lock(m_lock);
        ++m_shutdownCount;
    }
    void PublishSettings() override
    {
        const std::lock_guard lock(m_lock);
        ++m_publishCount;
    }
    void DrawFrame(std::span<CCaptureBuffer* const> buffers, int record) override
    {
        const std::lock_guard lock(m_lock);
        // The span only views the caller's array, so the pointers are copied into a vector that
        // outlives the call.
        m_frames.push_back(Frame{std::vector<CCaptureBuffer*>(buffers.begin(), buffers.end()), record});
    }
    void SetAcquireState(int state) override
    {
        const std::lock_guard lock(m_lock);
        m_states.push_back(state);
    }
    // Reports success without starting or counting anything; only the stops are counted.
    bool StartTimers() override { return true; }
    void StopTimers() override
    {
        const std::lock_guard lock(m_lock);
        ++m_stopTimersCount;
    }
    void SetHorizontalPosition(double seconds) override
    {
        const std::lock_guard lock(m_lock);
        m_horizontalPosition = seconds;
    }
    void UpdateHorizontalSpan(bool) override {}
    void MarkSample(int displayChannel, int record, int sample) override
    {
        const std::lock_guard lock(m_lock);
        // Only the latest mark is kept: MarkSample(2, 0, 150) makes MarkedSample() return {2, 0,
        // 150}. The vector is empty until the first mark.
        m_marked = {displayChannel, record, sample};
    }
    platform::HWND GetParentWindow() const override { return m_parent; }

    // Before the engine opens.
    void SetParentWindow(platform::HWND parent) { m_parent = parent; }
    void SetInitializeResult(int result) { m_initializeResult = result; }

    std::vector<Frame> Frames() const
    {
        const std::lock_guard lock(m_lock);
        return m_frames;
    }
    std::size_t FrameCount() const
    {
        const std::lock_guard lock(m_lock);
        return m_frames.size();
    }
    std::vector<int> States() const
    {
        const std::lock_guard lock(m_lock);
        return m_states;
    }
    int StopTimersCount() const
    {
        const std::lock_guard lock(m_lock);
        return m_stopTimersCount;
    }
    int ShutdownCount() const
    {
        const std::lock_guard lock(m_lock);
        return m_shutdownCount;
    }
    double HorizontalPosition() const
    {
        const std::lock_guard lock(m_lock);
        return m_horizontalPosition;
    }
    std::vector<int> MarkedSample() const
    {
        const std::lock_guard lock(m_lock);
        return m_marked;
    }
    // Forgets the frames and states only. The counters, the horizontal position and the last mark
    // carry on, so a test compares those with an earlier reading.
    void Clear()
    {
        const std::lock_guard lock(m_lock);
        m_frames.clear();
        m_states.clear();
    }

private:
    // Mutable so that the const accessors can lock it.
    mutable std::mutex m_lock;
    std::vector<Frame> m_frames;
    std::vector<int> m_states;
    std::vector<int> m_marked;
    double m_horizontalPosition = 0.0;
    int m_initializeCount = 0;
    int m_initializeResult = 1;
    int m_shutdownCount = 0;
    int m_publishCount = 0;
    int m_stopTimersCount = 0;
    platform::HWND m_parent = nullptr;
};

} // namespace korvel::test
