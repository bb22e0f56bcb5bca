#include "display/CanvasEngineHost.h"

#include "acquisition/IAcquisitionSystem.h"
#include "acquisition/StateMachine.h"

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
    if (m_engine.OwnerSystem)
        m_engine.OwnerSystem->ComputePixfoldParameters(useSettings);
}

double CCanvasEngineHost::SetTriggerPosition(double percent)
{
    return onTriggerPosition ? onTriggerPosition(percent) : percent;
}

void CCanvasEngineHost::SetTriggerDelay(std::uint32_t samples)
{
    if (onTriggerDelay)
        onTriggerDelay(samples);
}
