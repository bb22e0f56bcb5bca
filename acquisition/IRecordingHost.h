#pragma once

#include <cstdint>
#include <string>

// What the recording runs (Acquire To File, Stream To Disk, Stream To Memory) need of the main
// window: its dialogs before a run, starting and stopping the engine the way the window does,
// the settings re-applied to the boards, the overflow seen by the last run, one progress window
// with Cancel, and pumping and sleeping that serve the UI's send queue. The runs themselves only
// prepare, watch and finish; tests give them a recording fake.
class IRecordingHost
{
public:
    enum class StreamWizard
    {
        StreamToDisk,
        StreamToMemory,
    };

    // What a finished streaming wizard hands its run beside the settings it stored.
    struct StreamWizardResult
    {
        // Stream To Memory: the transfers the memory holds when the user accepted fewer than
        // asked for; 0 for all of them.
        std::int64_t transfersToMake = 0;
        // The capture file's name (not kept in the settings).
        std::string fileName;
    };

    virtual ~IRecordingHost() = default;

    // The Acquire To File dialog; true after Acquire, with its settings stored and the file's
    // name (not kept in the settings) in fileName.
    virtual bool RunAcquireToFileDialog(std::string& fileName) = 0;
    // The run's wizard (quickStart skips its welcome page); true after Finish, with its fields
    // stored into the settings. Any other ending leaves the settings as they were.
    virtual bool RunStreamWizard(StreamWizard kind, bool quickStart, StreamWizardResult& result) = 0;

    // The main window's start of a run (it shows its own failure); 0 when not started.
    virtual int StartAcquisition(int records, int transfers, int count, int save, int yield) = 0;
    // The main window's Stop (it shows its own failure).
    virtual void StopAcquisition() = 0;
    // The settings copied to the boards again, with the sample rate and the display.
    virtual void ReapplySettings() = 0;
    // Whether the boards reported a buffer overflow during the last run.
    virtual bool OverflowSeen() const = 0;
    // The display's timers again after a run that drew nothing.
    virtual void StartCanvasTimers() = 0;

    // One modal progress window at a time: bars rows of a text line and a bar, 0..upper each.
    virtual void ShowProgress(const std::string& title, int bars, bool smooth) = 0;
    virtual void SetProgressRange(int bar, int upper) = 0;
    virtual void SetProgressPos(int bar, int pos) = 0;
    virtual void SetProgressText(int bar, const std::string& text) = 0;
    // Lets the window and the user interface run; then ProgressCancelled tells of a Cancel.
    virtual void PumpProgress() = 0;
    virtual bool ProgressCancelled() const = 0;
    virtual void HideProgress() = 0;
    // Waits ms while serving the UI thread's send queue.
    virtual void Sleep(std::uint32_t ms) = 0;

    // The capture file browser over a file of recordsPerAcquisition records per acquisition and
    // that many acquisitions, with the view settings; false when it could not be shown.
    virtual bool BrowseCaptureFile(const std::string& path, std::int64_t recordsPerAcquisition,
                                   std::int64_t acquisitions) = 0;
};
