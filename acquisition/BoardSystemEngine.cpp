/*
 * Joins the acquisition engine and its view of the board system in one object. Install hands the
 * board system a set of hooks that create, open, close and destroy this object, and OpenOn then
 * passes the object to its own base engine as the system to drive. From then on the engine's calls
 * come back through the private overrides, which forward them to m_system. Without a system they
 * answer with false, 0, null or an empty list.
 */
#include "acquisition/BoardSystemEngine.h"

#include "board/BoardSystem.h"

void CBoardSystemEngine::Install()
{
    CBoardSystem::EngineHooks hooks;
    hooks.create = []() -> CStateMachine* { return new CBoardSystemEngine; };
    // The cast relies on create above making exactly this type; deleting through it runs the full
    // destructor.
    hooks.destroy = [](CStateMachine* engine) { delete static_cast<CBoardSystemEngine*>(engine); };
    hooks.open = [](CStateMachine* engine, CBoardSystem* system, IFrameTarget* canvas) {
        return static_cast<CBoardSystemEngine*>(engine)->OpenOn(system, canvas);
    };
    hooks.close = [](CStateMachine* engine) {
        return static_cast<CBoardSystemEngine*>(engine)->CloseEngine();
    };
    // An index outside the engine's list gives null: with two buffers, 0 and 1 are valid, while -1
    // and 2 are not.
    hooks.currentBuffer = [](const CStateMachine* engine, int boardIndex) -> CCaptureBuffer* {
        const auto& buffers = engine->CaptureBuffers;
        return boardIndex >= 0 && static_cast<std::size_t>(boardIndex) < buffers.size() ? buffers[boardIndex]
                                                                                        : nullptr;
    };
    CBoardSystem::SetEngineHooks(hooks);
}

bool CBoardSystemEngine::OpenOn(CBoardSystem* system, IFrameTarget* canvas)
{
    // Set before Open, since the engine may call the overrides as soon as it is given this object.
    m_system = system;
    return Open(system ? this : nullptr, canvas);
}

bool CBoardSystemEngine::CloseEngine()
{
    // On failure m_system is kept, because a worker that has not ended can still call the
    // overrides that use it.
    if (!Close())
        return false;
    m_system = nullptr;
    return true;
}

std::vector<CBoard*> CBoardSystemEngine::GetBoards()
{
    std::vector<CBoard*> boards;
    // Without a system the count is 0, so the loop is skipped and the list stays empty.
    const int count = m_system ? m_system->GetBoardCount() : 0;
    boards.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        boards.push_back(m_system->GetBoard(i));
    return boards;
}

CBoard* CBoardSystemEngine::GetMasterBoard()
{
    return m_system ? m_system->GetMasterBoard() : nullptr;
}

int CBoardSystemEngine::GetRingSize()
{
    return m_system ? m_system->GetRingSize() : 0;
}

bool CBoardSystemEngine::ConfigureBoards()
{
    return m_system && m_system->ConfigureBoards();
}

bool CBoardSystemEngine::PrepareCapture()
{
    return m_system && m_system->PrepareCapture();
}

bool CBoardSystemEngine::StartCapture()
{
    return m_system && m_system->StartCapture();
}

bool CBoardSystemEngine::IsTriggered()
{
    return m_system && m_system->IsTriggered();
}

bool CBoardSystemEngine::IsBusy()
{
    return m_system && m_system->IsBusy();
}

bool CBoardSystemEngine::PostTransfers()
{
    return m_system && m_system->PostTransfers();
}

bool CBoardSystemEngine::AllTransfersDone()
{
    // False without a system means not done, so a caller must not wait on this alone when none is
    // attached.
    return m_system && m_system->AllTransfersDone();
}

bool CBoardSystemEngine::AnyTransferFailed()
{
    return m_system && m_system->AnyTransferFailed();
}

bool CBoardSystemEngine::AbortCapture()
{
    return m_system && m_system->AbortCapture();
}

bool CBoardSystemEngine::RequestAbort()
{
    return m_system && m_system->RequestAbort();
}

bool CBoardSystemEngine::FinishCapture(bool flag)
{
    return m_system && m_system->FinishCapture(flag);
}

bool CBoardSystemEngine::ResetTransferEvents()
{
    return m_system && m_system->ResetTransferEvents();
}

bool CBoardSystemEngine::AnyBoardRequested()
{
    return m_system && m_system->AnyBoardRequested();
}

bool CBoardSystemEngine::AllStreamBuffersEnabled()
{
    return m_system && m_system->AllStreamBuffersEnabled();
}

void CBoardSystemEngine::ComputePixfoldParameters(bool useSettings)
{
    // There is no result to report a missing system with, so the call then does nothing.
    if (m_system)
        m_system->ComputePixfoldParameters(useSettings);
}
