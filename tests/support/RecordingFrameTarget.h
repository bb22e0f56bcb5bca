#pragma once

#include "acquisition/IFrameTarget.h"

#include <mutex>
#include <string>
#include <vector>

namespace korvel::test {

// A frame target that records every call the engine makes, in order, from any thread.
class RecordingFrameTarget : public IFrameTarget
{
public:
    struct Call
    {
        std::string name;
        std::vector<CCaptureBuffer*> buffers; // DrawFrame
        double value = 0.0;                   // seconds, reset/clear flags, state, record
        int a = 0;                            // MarkSample: channel, record, sample
        int b = 0;
        int c = 0;
    };

    int initializeResult = 1;
    bool startTimersResult = true;
    platform::HWND parentWindow = nullptr;

    int Initialize() override
    {
        Record("Initialize");
        return initializeResult;
    }
    void ResetFrameRate(bool clear) override { Record("ResetFrameRate", clear ? 1.0 : 0.0); }
    void Shutdown() override { Record("Shutdown"); }
    void PublishSettings() override { Record("PublishSettings"); }
    void DrawFrame(std::span<CCaptureBuffer* const> buffers, int record) override
    {
        Record("DrawFrame", static_cast<double>(record), 0, 0, 0, buffers);
    }
    void SetAcquireState(int state) override { Record("SetAcquireState", static_cast<double>(state)); }
    bool StartTimers() override
    {
        Record("StartTimers");
        return startTimersResult;
    }
    void StopTimers() override { Record("StopTimers"); }
    void SetHorizontalPosition(double seconds) override { Record("SetHorizontalPosition", seconds); }
    void UpdateHorizontalSpan(bool reset) override { Record("UpdateHorizontalSpan", reset ? 1.0 : 0.0); }
    void MarkSample(int displayChannel, int record, int sample) override
    {
        Record("MarkSample", 0.0, displayChannel, record, sample);
    }
    platform::HWND GetParentWindow() const override { return parentWindow; }

    std::vector<Call> Calls() const
    {
        const std::lock_guard lock(m_lock);
        return m_calls;
    }
    // The names in call order.
    std::vector<std::string> Names() const
    {
        const std::lock_guard lock(m_lock);
        std::vector<std::string> names;
        for (const Call& c : m_calls)
            names.push_back(c.name);
        return names;
    }
    std::size_t Count(const std::string& name) const
    {
        const std::lock_guard lock(m_lock);
        std::size_t n = 0;
        for (const Call& c : m_calls)
            n += c.name == name;
        return n;
    }
    void Clear()
    {
        const std::lock_guard lock(m_lock);
        m_calls.clear();
    }

private:
    void Record(const char* name, double value = 0.0, int a = 0, int b = 0, int c = 0,
                std::span<CCaptureBuffer* const> buffers = {})
    {
        Call call;
        call.name = name;
        call.buffers.assign(buffers.begin(), buffers.end());
        call.value = value;
        call.a = a;
        call.b = b;
        call.c = c;
        const std::lock_guard lock(m_lock);
        m_calls.push_back(std::move(call));
    }

    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
};

} // namespace korvel::test
