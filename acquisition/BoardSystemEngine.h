#pragma once

#include "acquisition/IAcquisitionSystem.h"
#include "acquisition/StateMachine.h"

class CBoardSystem;

// The acquisition engine as the board system holds it: the engine together with the view of
// the board system it drives. The board system, a folder below, makes it through the hooks
// Install hands in.
class CBoardSystemEngine final : public CStateMachine, private IAcquisitionSystem
{
public:
    // For the board systems built afterwards; the program calls it before CGlobal builds its
    // board system.
    static void Install();

    // Opens the engine on the system's boards and the canvas.
    bool OpenOn(CBoardSystem* system, IFrameTarget* canvas);
    // False when the worker did not end: the system it drives stays in use.
    bool CloseEngine();

private:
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

    CBoardSystem* m_system = nullptr;
};
