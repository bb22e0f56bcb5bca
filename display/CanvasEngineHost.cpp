/*
 * Connects the canvas to the rest of the program by forwarding its queries and requests. Run
 * state, captures and record display go to the acquisition engine, FFTs and reference channels to
 * the global board system, and driver queries to the support library. Trigger drags, commands and
 * board settings leave through callbacks that may be unset, in which case the call has no effect.
 * A canvas update is posted to the main window as a message.
 */
#include "display/CanvasEngineHost.h"

#include "acquisition/IAcquisitionSystem.h"
#include "acquisition/KorvelPlugin.h"
#include "acquisition/PluginInfo.h"
#include "acquisition/PluginList.h"
#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "core/Global.h"
#include "kvx/DriverQueries.h"
#include "platform/Messages.h"
#include "platform/ui/UiContext.h"

#include <set>

bool CCanvasEngineHost::IsAcquisitionRunning() const
{
    return m_engine.Running.load() != 0;
}

bool CCanvasEngineHost::IsCaptureHeldBack() const
{
    return m_engine.CaptureHeldBack.load() != 0;
}

void CCanvasEngineHost::RequestRefresh(bool reset)
{
    m_engine.Refresh(reset);
}

bool CCanvasEngineHost::ReadBoardData(bool pump)
{
    return m_engine.ReadBoardData(pump);
}

std::span<CCaptureBuffer* const> CCanvasEngineHost::GetDisplayBuffers() const
{
    return m_engine.DisplayBuffers;
}

void CCanvasEngineHost::ComputePixfoldParameters(bool useSettings)
{
    // An engine without an owner has no parameters to compute, so the call does nothing.
    if (m_engine.OwnerSystem)
        m_engine.OwnerSystem->ComputePixfoldParameters(useSettings);
}

CFFT* CCanvasEngineHost::GetChannelFft(int board, int channel) const
{
    // The board system that owns this engine; its boards are fixed while it is open.
    const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    // The global board system may be absent or belong to another engine; both give null, so the
    // canvas never gets the FFT of a foreign board.
    CBoard* b = system && system->GetEngine() == &m_engine ? system->GetBoard(board) : nullptr;
    return b ? b->GetChannelFft(channel) : nullptr;
}

CReferenceChannel* CCanvasEngineHost::GetReferenceChannel(int index) const
{
    // The reference channels of the board system that owns this engine.
    const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    return system && system->GetEngine() == &m_engine ? system->GetReferenceChannel(index) : nullptr;
}

void* CCanvasEngineHost::GetBoardBySystemId(int systemId, int boardId)
{
    return kvx::get_board_by_system_id(static_cast<std::uint32_t>(systemId),
                                       static_cast<std::uint32_t>(boardId));
}

std::vector<kvx::driver_feature_t> CCanvasEngineHost::GetSupportedDriverFeatures(void* board)
{
    const std::set<kvx::driver_feature_t> features = kvx::get_supported_driver_features(board);
    // The set is sorted and free of duplicates, and the vector keeps that order.
    return {features.begin(), features.end()};
}

std::vector<kvx::power_monitor_channel_t> CCanvasEngineHost::GetPowerMonitorChannels(void* board)
{
    return kvx::get_power_monitor_channels(board);
}

double CCanvasEngineHost::SetTriggerPosition(double percent)
{
    // With no handler the requested percent comes back unchanged, so the caller carries on with
    // its own value.
    return onTriggerPosition ? onTriggerPosition(percent) : percent;
}

void CCanvasEngineHost::SetTriggerDelay(std::uint32_t samples)
{
    if (onTriggerDelay)
        onTriggerDelay(samples);
}

void CCanvasEngineHost::ApplyBoardSettings(int board, int parts)
{
    if (onApplyBoard)
        onApplyBoard(board, parts);
}

void CCanvasEngineHost::PostCanvasUpdate(std::uint32_t id)
{
    // Posting does not wait for the update to be handled, and without a main window the update is
    // dropped.
    if (const platform::HWND main = platform::MainWindowHandle())
        platform::PostMessage(main, CGlobal::Instance().WM_DSO_CANVAS_UPDATE, id, 0);
}

bool CCanvasEngineHost::IsSelectedPluginConfigurable() const
{
    const CPluginInfo* plugin = CPluginList::Instance().GetSelected();
    return plugin && (plugin->m_flags & PLUGIN_HAS_CONFIGURE) != 0;
}

void CCanvasEngineHost::ShowRecord(int record)
{
    m_engine.ShowRecord(record);
}

void CCanvasEngineHost::PostCommand(std::uint32_t id)
{
    if (onCommand)
        onCommand(id);
}
