/*
 * Forwards the engine's interface to one board system and returns its answers unchanged. The
 * system is held by reference, so no forward tests for a missing one, and nothing is cached: each
 * call asks the system anew.
 */
#include "acquisition/BoardSystemLoops.h"

#include "board/BoardSystem.h"

std::vector<CBoard*> CBoardSystemLoops::GetBoards()
{
    // A new list on each call, in the system's index order, so entry i is GetBoard(i); a system
    // with no boards gives an empty list.
    std::vector<CBoard*> boards;
    for (int i = 0; i < m_system.GetBoardCount(); ++i)
        boards.push_back(m_system.GetBoard(i));
    return boards;
}

CBoard* CBoardSystemLoops::GetMasterBoard()
{
    return m_system.GetMasterBoard();
}

int CBoardSystemLoops::GetRingSize()
{
    return m_system.GetRingSize();
}

bool CBoardSystemLoops::ConfigureBoards()
{
    return m_system.ConfigureBoards();
}

bool CBoardSystemLoops::PrepareCapture()
{
    return m_system.PrepareCapture();
}

bool CBoardSystemLoops::StartCapture()
{
    return m_system.StartCapture();
}

bool CBoardSystemLoops::IsTriggered()
{
    return m_system.IsTriggered();
}

bool CBoardSystemLoops::IsBusy()
{
    return m_system.IsBusy();
}

bool CBoardSystemLoops::PostTransfers()
{
    return m_system.PostTransfers();
}

bool CBoardSystemLoops::AllTransfersDone()
{
    return m_system.AllTransfersDone();
}

bool CBoardSystemLoops::AnyTransferFailed()
{
    return m_system.AnyTransferFailed();
}

bool CBoardSystemLoops::AbortCapture()
{
    return m_system.AbortCapture();
}

bool CBoardSystemLoops::RequestAbort()
{
    return m_system.RequestAbort();
}

bool CBoardSystemLoops::FinishCapture(bool flag)
{
    // The flag is passed on without being interpreted here; its effect is decided by the board
    // system.
    return m_system.FinishCapture(flag);
}

bool CBoardSystemLoops::ResetTransferEvents()
{
    return m_system.ResetTransferEvents();
}

bool CBoardSystemLoops::AnyBoardRequested()
{
    return m_system.AnyBoardRequested();
}

bool CBoardSystemLoops::AllStreamBuffersEnabled()
{
    return m_system.AllStreamBuffersEnabled();
}

void CBoardSystemLoops::ComputePixfoldParameters(bool useSettings)
{
    m_system.ComputePixfoldParameters(useSettings);
}
