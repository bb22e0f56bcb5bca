#pragma once

#include "kvx/PowerMonitor.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CCaptureBuffer;
class CFFT;
class CReferenceChannel;

// What the canvas asks of the acquisition engine, the board system and the driver around it.
// The defaults answer as a program without an open board system would; the program's host
// forwards to the engine and board system, tests lend their own.
class ICanvasHost
{
public:
    virtual ~ICanvasHost() = default;

    // The engine's Running and CaptureHeldBack flags.
    virtual bool IsAcquisitionRunning() const { return false; }
    virtual bool IsCaptureHeldBack() const { return false; }
    // The engine's HaveDisplayData flag: a capture is displayed.
    virtual bool HaveDisplayData() const { return false; }
    // CStateMachine::Refresh: redraw now when idle, at the run's next waiting state otherwise.
    virtual void RequestRefresh(bool /*reset*/) {}
    // CStateMachine::ReadBoardData: the boards' full data of the displayed capture; false on failure.
    virtual bool ReadBoardData(bool /*pump*/) { return false; }
    // CStateMachine::ShowRecord: shows another record of the displayed capture.
    virtual void ShowRecord(int /*record*/) {}
    // A command for the main window's dispatch, posted by id (the canvas's double-click).
    virtual void PostCommand(std::uint32_t /*id*/) {}
    // The engine's display buffers, one per board.
    virtual std::span<CCaptureBuffer* const> GetDisplayBuffers() const { return {}; }
    // CBoardSystem::ComputePixfoldParameters.
    virtual void ComputePixfoldParameters(bool /*useSettings*/) {}
    // The board system's reference channels, by index; null past the ones it has.
    virtual CReferenceChannel* GetReferenceChannel(int /*index*/) const { return nullptr; }
    // The spectrum object of a board's channel (CBoard::GetChannelFft); null when it has none.
    virtual CFFT* GetChannelFft(int /*board*/, int /*channel*/) const { return nullptr; }
    // The text naming the open boards, as the main window's title shows it.
    virtual std::string GetSystemDescription() const { return {}; }

    // The trigger position (percent) and delay (samples) the user drags on the canvas, for the
    // open horizontal tool to show; the position returned is the one the tool keeps.
    virtual double SetTriggerPosition(double percent) { return percent; }
    virtual void SetTriggerDelay(std::uint32_t /*samples*/) {}

    // Board settings a drag changed: re-derives a board's parameters (ApplyAll: the whole set,
    // ApplyTrigger: the trigger's) and marks it for reconfiguration, unless ApplyHeld keeps the
    // mark clear until a later apply. Board -1: every open board. The same step as the tools'.
    enum ApplyParts : int
    {
        ApplyAll = 1,
        ApplyTrigger = 2,
        ApplyHeld = 4,
    };
    virtual void ApplyBoardSettings(int /*board*/, int /*parts*/) {}
    // The selected plugin (CPluginList::GetSelected) has a configure dialog of its own.
    virtual bool IsSelectedPluginConfigurable() const { return false; }
    // WM_DSO_CANVAS_UPDATE to the main window with the id as wParam and lParam 0.
    virtual void PostCanvasUpdate(std::uint32_t /*id*/) {}

    // Driver queries of the board temperature; UI thread only. They throw on driver failures.
    virtual void* GetBoardBySystemId(int /*systemId*/, int /*boardId*/) { return nullptr; }
    virtual std::vector<kvx::driver_feature_t> GetSupportedDriverFeatures(void* /*board*/) { return {}; }
    virtual std::vector<kvx::power_monitor_channel_t> GetPowerMonitorChannels(void* /*board*/) { return {}; }
};
