/*
 * Adapts a board system to the interface the engine drives, and supplies the hooks that build an
 * engine together with its adapter. The open hook attaches the system to the link and then opens
 * the engine on that link; later engine calls pass through the link to the system. The link may
 * have no system, and then every forward still gives a defined answer.
 */
#include "acquisition/BoardSystemLink.h"

#include "acquisition/StateMachine.h"
#include "board/Board.h"

namespace {

// The engine with the link it was opened on: both live and go together.
struct LinkedEngine : CStateMachine
{
    // A member rather than a separate allocation, so the pointer given to Open stays valid until
    // the engine object is destroyed.
    CBoardSystemLink link;
};

} // namespace

std::vector<CBoard*> CBoardSystemLink::GetBoards()
{
    std::vector<CBoard*> boards;
    if (!m_system)
        return boards;
    boards.reserve(static_cast<std::size_t>(m_system->GetBoardCount()));
    for (int b = 0; b < m_system->GetBoardCount(); ++b)
        boards.push_back(m_system->GetBoard(b));
    return boards;
}

CBoard* CBoardSystemLink::GetMasterBoard()
{
    return m_system ? m_system->GetMasterBoard() : nullptr;
}

int CBoardSystemLink::GetRingSize()
{
    return m_system ? m_system->GetRingSize() : 0;
}

bool CBoardSystemLink::ConfigureBoards()
{
    return m_system && m_system->ConfigureBoards();
}

bool CBoardSystemLink::PrepareCapture()
{
    return m_system && m_system->PrepareCapture();
}

bool CBoardSystemLink::StartCapture()
{
    return m_system && m_system->StartCapture();
}

bool CBoardSystemLink::IsTriggered()
{
    return m_system && m_system->IsTriggered();
}

bool CBoardSystemLink::IsBusy()
{
    return m_system && m_system->IsBusy();
}

bool CBoardSystemLink::PostTransfers()
{
    // Without a system this succeeds, unlike most forwards here: there is nothing to post.
    return !m_system || m_system->PostTransfers();
}

bool CBoardSystemLink::AllTransfersDone()
{
    // Also true without a system, matching PostTransfers, so a wait for the transfers ends at
    // once.
    return !m_system || m_system->AllTransfersDone();
}

bool CBoardSystemLink::AnyTransferFailed()
{
    // False without a system, so the empty transfer above counts as posted, done and not failed.
    return m_system && m_system->AnyTransferFailed();
}

bool CBoardSystemLink::AbortCapture()
{
    return m_system && m_system->AbortCapture();
}

bool CBoardSystemLink::RequestAbort()
{
    return m_system && m_system->RequestAbort();
}

bool CBoardSystemLink::FinishCapture(bool flag)
{
    return m_system && m_system->FinishCapture(flag);
}

bool CBoardSystemLink::ResetTransferEvents()
{
    return m_system && m_system->ResetTransferEvents();
}

bool CBoardSystemLink::AnyBoardRequested()
{
    return m_system && m_system->AnyBoardRequested();
}

bool CBoardSystemLink::AllStreamBuffersEnabled()
{
    return m_system && m_system->AllStreamBuffersEnabled();
}

void CBoardSystemLink::ComputePixfoldParameters(bool useSettings)
{
    if (m_system)
        m_system->ComputePixfoldParameters(useSettings);
}

CBoardSystem::EngineHooks CBoardSystemLink::EngineHooks()
{
    CBoardSystem::EngineHooks hooks;
    hooks.create = []() -> CStateMachine* { return new LinkedEngine; };
    // The cast is valid only for engines made by the create hook above, so the hooks must be used
    // as a set.
    hooks.destroy = [](CStateMachine* engine) { delete static_cast<LinkedEngine*>(engine); };
    hooks.open = [](CStateMachine* engine, CBoardSystem* system, IFrameTarget* canvas) {
        auto* linked = static_cast<LinkedEngine*>(engine);
        // The system is attached first, because Open receives the link and may query it for boards
        // straight away.
        linked->link.Attach(system);
        return linked->Open(&linked->link, canvas);
    };
    // The result of Close is dropped and the link keeps its system pointer; the next open replaces
    // it.
    hooks.close = [](CStateMachine* engine) { engine->Close(); };
    hooks.currentBuffer = [](const CStateMachine* engine, int index) -> CCaptureBuffer* {
        // The sign is tested before the cast, since -1 as size_t would become a huge number. With
        // two buffers, index 2 gives null.
        if (index < 0 || static_cast<std::size_t>(index) >= engine->CaptureBuffers.size())
            return nullptr;
        return engine->CaptureBuffers[static_cast<std::size_t>(index)];
    };
    return hooks;
}
