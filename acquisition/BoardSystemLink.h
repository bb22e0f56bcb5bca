#pragma once

#include "acquisition/IAcquisitionSystem.h"
#include "board/BoardSystem.h"

// The board system as the engine drives it, and the hooks through which the board system makes,
// opens and closes its engine. The program sets them once before the board system is built.
class CBoardSystemLink : public IAcquisitionSystem
{
public:
    explicit CBoardSystemLink(CBoardSystem* system = nullptr) : m_system(system) {}
    void Attach(CBoardSystem* system) { m_system = system; }

    std::vector<CBoard*> GetBoards() override;
    CBoard* GetMasterBoard() override;
    int GetRingSize() override;
    bool ConfigureBoards() override;
    bool PrepareCapture() override;
    bool StartCapture() override;
    bool IsTriggered() override;
    bool IsBusy() override;
    bool PostTransfers() override;
    bool AllTransfersDone() override;
    bool AnyTransferFailed() override;
    bool AbortCapture() override;
    bool RequestAbort() override;
    bool FinishCapture(bool flag) override;
    bool ResetTransferEvents() override;
    bool AnyBoardRequested() override;
    bool AllStreamBuffersEnabled() override;
    void ComputePixfoldParameters(bool useSettings) override;

    // A real CStateMachine per board system, opened on the system through a link it owns.
    static CBoardSystem::EngineHooks EngineHooks();

private:
    CBoardSystem* m_system;
};
