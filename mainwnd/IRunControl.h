#pragma once

#include <cstdint>

// What the command router needs of the acquisition: the engine's running flag and stop, the
// main window's start of a run and its resume flag. The main window implements it over
// CStateMachine and its own StartAcquisition.
class IRunControl
{
public:
    virtual ~IRunControl() = default;

    // The engine's running flag.
    virtual bool AcquisitionRunning() const = 0;
    // CStateMachine::Stop: with a run active, the pending command comes back in the
    // acquisition-stopped message; an idle engine posts nothing. False when the run did not
    // end in time.
    virtual bool StopAcquisition(std::uint64_t pendingCommand, std::int64_t pendingValue) = 0;
    // CKorvelDsoDlg::StartAcquisition: 1 when the engine started.
    virtual int StartAcquisition(int records, int transfers, int count, int save, int value) = 0;
    // The main window's resume flag: 1 while a command that stopped a run waits for it.
    virtual int& ResumeRun() = 0;
};
