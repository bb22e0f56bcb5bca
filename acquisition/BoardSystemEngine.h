#pragma once

#include "acquisition/IAcquisitionSystem.h"
#include "acquisition/StateMachine.h"

class CBoardSystem;

// The acquisition engine a board system holds: the engine, driving that system's boards
// through the board system's loops. Install makes every board system built afterwards hold one.
class CBoardSystemEngine final : public CStateMachine, public IAcquisitionSystem
{
public:
    static void Install();

    CBoardSystemEngine() = default;
    ~CBoardSystemEngine() override;

    bool OpenFor(CBoardSystem* system, IFrameTarget* canvas);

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

private:
    CBoardSystem* m_system = nullptr;
};
