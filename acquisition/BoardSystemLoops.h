/*
 * Declares an adapter that lets the engine drive an existing board system through the abstract
 * interface, with one forward per interface method.
 */
#pragma once

#include "acquisition/IAcquisitionSystem.h"

class CBoardSystem;

// The program's board system as the engine drives it.
class CBoardSystemLoops final : public IAcquisitionSystem
{
public:
    // Takes a reference, so an adapter cannot be made without a system; explicit prevents a silent
    // conversion from one.
    explicit CBoardSystemLoops(CBoardSystem& system) : m_system(system) {}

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
    // Not owned: the system must outlive this adapter, and it cannot be exchanged later.
    CBoardSystem& m_system;
};
