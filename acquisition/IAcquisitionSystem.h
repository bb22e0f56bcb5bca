#pragma once

#include <vector>

class CBoard;

// The open board system as the acquisition engine drives it: the boards, master first, and the
// per-board loops that hide how many boards there are and which one is the master. Each loop
// works on the engine's current capture buffer of every board (CStateMachine::CaptureBuffers).
// The engine calls them on its worker during a run and on the UI thread between runs.
class IAcquisitionSystem
{
public:
    virtual ~IAcquisitionSystem() = default;

    // Fixed between the system's opening and closing.
    virtual std::vector<CBoard*> GetBoards() = 0;
    // Null without a system.
    virtual CBoard* GetMasterBoard() = 0;
    // Capture buffers per board in the ring chosen at opening.
    virtual int GetRingSize() = 0;

    virtual bool ConfigureBoards() = 0;
    virtual bool PrepareCapture() = 0;
    virtual bool StartCapture() = 0;
    virtual bool IsTriggered() = 0;
    virtual bool IsBusy() = 0;
    // Every board's transfer into its current capture buffer, the master's last.
    virtual bool PostTransfers() = 0;
    // Resumes at the first board not yet found done.
    virtual bool AllTransfersDone() = 0;
    virtual bool AnyTransferFailed() = 0;
    virtual bool AbortCapture() = 0;
    virtual bool RequestAbort() = 0;
    // Every board is called; true only when all succeed.
    virtual bool FinishCapture(bool flag) = 0;
    virtual bool ResetTransferEvents() = 0;
    // Some board must be configured again (a plugin or a settings change asked for it).
    virtual bool AnyBoardRequested() = 0;
    virtual bool AllStreamBuffersEnabled() = 0;
    virtual void ComputePixfoldParameters(bool useSettings) = 0;
};
