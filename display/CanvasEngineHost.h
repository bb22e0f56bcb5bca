#pragma once

#include "display/ICanvasHost.h"

#include <functional>
#include <string>

class CStateMachine;

// The canvas's host in the program: the acquisition engine it draws for, and through the engine
// the open board system. The engine must outlive the canvas's use of the host.
class CCanvasEngineHost : public ICanvasHost
{
public:
    explicit CCanvasEngineHost(CStateMachine& engine) : m_engine(engine) {}

    bool IsAcquisitionRunning() const override;
    bool IsCaptureHeldBack() const override;
    void RequestRefresh(bool reset) override;
    bool ReadBoardData(bool pump) override;
    std::span<CCaptureBuffer* const> GetDisplayBuffers() const override;
    void ComputePixfoldParameters(bool useSettings) override;
    CFFT* GetChannelFft(int board, int channel) const override;
    CReferenceChannel* GetReferenceChannel(int index) const override;
    // Through the support library's driver queries.
    void* GetBoardBySystemId(int systemId, int boardId) override;
    std::vector<kvx::driver_feature_t> GetSupportedDriverFeatures(void* board) override;
    std::vector<kvx::power_monitor_channel_t> GetPowerMonitorChannels(void* board) override;
    void ShowRecord(int record) override;
    void PostCommand(std::uint32_t id) override;
    double SetTriggerPosition(double percent) override;
    std::string GetSystemDescription() const override { return systemDescription; }
    void SetTriggerDelay(std::uint32_t samples) override;
    void ApplyBoardSettings(int board, int parts) override;
    void PostCanvasUpdate(std::uint32_t id) override;
    bool IsSelectedPluginConfigurable() const override;

    // Where the trigger drags go (the main window's horizontal tool); unset: nowhere.
    std::function<double(double percent)> onTriggerPosition;
    std::function<void(std::uint32_t samples)> onTriggerDelay;
    // The main window's posted command dispatch; unset: commands go nowhere.
    std::function<void(std::uint32_t id)> onCommand;
    // The board settings' apply step (the main window's); unset: the boards keep their parameters.
    std::function<void(int board, int parts)> onApplyBoard;
    // The boards' text of the window title, printed above the display; UI thread.
    std::string systemDescription;

private:
    CStateMachine& m_engine;
};
