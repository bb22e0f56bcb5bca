#pragma once

#include "platform/Messages.h"

#include <span>

class CCaptureBuffer;

// What the acquisition engine calls on the display it draws through. The canvas implements it;
// the engine holds it as its Canvas member and never owns it.
class IFrameTarget
{
public:
    virtual ~IFrameTarget() = default;

    // UI thread, when the engine opens: starts the canvas timers and readies the display state.
    // 0 is a failure the engine treats as fatal.
    virtual int Initialize() = 0;
    // UI thread, when the engine opens; clear also hides the frame-rate read-out.
    virtual void ResetFrameRate(bool clear) = 0;
    // UI thread, when the engine closes: timers stopped, math channel data freed.
    virtual void Shutdown() = 0;
    // UI thread: takes a copy of the display settings for the frames that follow. The engine
    // calls it whenever it hands drawing to its worker (refresh, start, record change).
    virtual void PublishSettings() = 0;

    // Worker: one frame of the display buffers (one per board; empty when nothing is captured).
    virtual void DrawFrame(std::span<CCaptureBuffer* const> buffers, int record) = 0;
    // Worker: every change of the acquisition state (0..12).
    virtual void SetAcquireState(int state) = 0;

    // Timers of the status line; StopTimers also from the worker (a run without display),
    // StartTimers when a streaming run hands the display back.
    virtual bool StartTimers() = 0;
    virtual void StopTimers() = 0;

    // UI thread: record playback and go-to-sample.
    virtual void SetHorizontalPosition(double seconds) = 0;
    virtual void UpdateHorizontalSpan(bool reset) = 0;
    virtual void MarkSample(int displayChannel, int record, int sample) = 0;

    // The window that receives the engine's messages: the canvas's parent.
    virtual platform::HWND GetParentWindow() const = 0;
};
