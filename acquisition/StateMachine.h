#pragma once

#include "acquisition/AcquireState.h"
#include "platform/Event.h"
#include "platform/File.h"
#include "platform/Messages.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

class CBoard;
class CCaptureBuffer;
class CPluginInfo;
class CPluginList;
class IAcquisitionSystem;
class IFrameTarget;

// The acquisition engine: one per process, held by the board system. The UI thread controls it
// (open, start, stop, refresh, record changes); its worker runs each acquisition through the
// states of AcquireState, talks to the run's plugins and draws every frame through the canvas.
// At the end of a run the worker posts WM_DSO_ACQUIRE_STOPPED to the main window with the
// command the UI asked to run once the engine is idle.
//
// Other parts of the program read the members directly. Those that both threads touch while a
// run goes on are atomic; the rest are handed over by the run event (UI to worker) and by
// Running = 0 before the posted message (worker to UI).
class CStateMachine
{
public:
    static constexpr std::uint32_t kStopTimeoutMs = 10000;
    static constexpr std::uint32_t kCloseTimeoutMs = 10000;

    CStateMachine();
    virtual ~CStateMachine();
    CStateMachine(const CStateMachine&) = delete;
    CStateMachine& operator=(const CStateMachine&) = delete;

    // Called once by the board system when its boards are open. canvas may be null (no display).
    bool Open(IAcquisitionSystem* system, IFrameTarget* canvas);
    // Ends the worker. False when it did not end within kCloseTimeoutMs: it was reported and
    // still runs, so the boards, buffers and canvas it uses must be kept.
    bool Close();
    // acquisitionCount 0 runs until stopped. False (logged) without a worker or boards, or when
    // the run's buffer total does not fit 31 bits.
    bool Start(int recordsPerBuffer, int buffersPerAcquisition, int acquisitionCount, bool save, bool yield);
    // Asks the run going on to wind down and pumps the UI's queue until it has (at most
    // kStopTimeoutMs; a run started meanwhile by a handler is not waited for);
    // the pending command and value are posted with WM_DSO_ACQUIRE_STOPPED. On an idle engine
    // it returns true at once and posts nothing: the caller runs its command itself.
    bool Stop(std::uint64_t pendingCommand, std::int64_t pendingValue);
    // Redraws the display buffers (none with reset): at once when idle, else at the run's next
    // waiting state.
    void Refresh(bool reset);
    void ShowRecord(int record);
    bool GoToSample(int channel, int record, std::uint32_t sample);
    // Whether the last requested frame is drawn within ms; serves the UI's send queue meanwhile.
    bool WaitDrawn(std::uint32_t ms);
    // The display buffers, or null while Running.
    const std::vector<CCaptureBuffer*>* GetCaptureBuffers() const;
    // UI thread, between runs.
    void NextCaptureBuffers(bool clear);
    // Reads the full samples of the displayed capture after a run that kept only the reduced
    // display data. UI thread, between runs.
    bool ReadBoardData(bool pump);
    // Lets the last run's plugins rename the finished capture file (path may change) and tells
    // them it is saved. UI thread.
    bool NotifyFileSaved(std::string& path);

    // The plugin list the runs take their plugins from; null means CPluginList::Instance().
    void SetPluginList(CPluginList* list) { m_pluginList = list; }

    // How long Close waits for the worker (tests shorten it).
    std::uint32_t CloseTimeout_ms = kCloseTimeoutMs;

    // --- members, in the order of the engine's data model ---
    IFrameTarget* Canvas = nullptr;
    platform::HWND MainWindow = nullptr;
    // One per board: the buffers the next capture fills, and the last completed capture (null:
    // nothing to show). Lent by the boards' rings.
    std::vector<CCaptureBuffer*> CaptureBuffers;
    std::vector<CCaptureBuffer*> DisplayBuffers;
    IAcquisitionSystem* OwnerSystem = nullptr;
    std::vector<CBoard*> Boards; // board 0 is the master
    int BoardsOpen = 0;
    std::atomic<int> RecordCount{0};
    std::atomic<int> RecordIndex{0};
    std::atomic<int> HaveDisplayData{0};
    std::atomic<int> DrawnRecord{-1};
    std::atomic<int> Running{0};
    // Runs Start has begun: Stop waits for the end of its own run, not for one begun since (a
    // stop message handled while it pumps may start the next run on this engine).
    std::atomic<std::uint32_t> RunsStarted{0};
    std::unique_ptr<platform::Thread> WorkerThread;
    std::unique_ptr<platform::Event> QuitEvent, RefreshEvent, RunEvent;
    std::atomic<int> WorkerStatus{0}; // 0 ended, 1 waiting, 2 work signalled
    std::atomic<int> StopRequest{0};
    int AbortIssued = 0;
    std::atomic<std::int32_t> State{AcquireStopped};
    std::atomic<std::int32_t> StateAfterDisplay{AcquireStopped};
    std::uint32_t PollDelay_ms = 1;
    std::atomic<int> RefreshPending{0};
    std::atomic<int> ResetDisplay{0};
    std::atomic<std::uint64_t> PendingCommand{0};
    std::atomic<std::int64_t> PendingValue{0};
    std::vector<CPluginInfo*> ActivePlugins;
    std::atomic<int> CaptureHeldBack{0};
    int RecordsPerBuffer = 0;
    int BuffersPerAcquisition = 0;
    int TotalBuffers = 0; // 0: until stopped
    std::atomic<int> BuffersDone{0};
    int FileAcquisitionsWritten = 0;
    // The errno of the capture file write that failed last (0: none since the file was made):
    // the reason the recording runs give the user.
    std::atomic<int> FileWriteError{0};
    int AcquisitionsToSave = 0;
    int BuffersInAcquisition = 0;
    int AcquisitionsToRun = 0; // 0: until stopped
    std::atomic<int> AcquisitionsFinished{0};
    int CircularFile = 0;
    platform::File CaptureFile;
    std::string CaptureFileName;
    void* HeaderBlock = nullptr;
    std::uint32_t HeaderBlockSize = 0;
    std::uint32_t HeaderAreaSize = 0;
    std::uint32_t Pause_ms = 0;
    std::uint32_t PauseUntil = 0;
    std::atomic<std::uint32_t> RunTime_ms{0};
    std::atomic<std::uint32_t> CaptureStartTick{0};
    std::string LoadedFileName;
    int LoadedAcquisition = 0;
    // Of the file loaded last: the acquisitions it holds whole, and those its header names (more
    // when the recording was cut short).
    std::uint32_t LoadedFileAcquisitions = 0;
    std::uint32_t LoadedFileHeaderAcquisitions = 0;
    // Manual-reset, set while no requested frame is outstanding.
    platform::Event DrawnEvent{true, true};
    int NoRecordInfo = 0;
    std::atomic<int> UpdateDisplay{1};
    int RawFile = 0;
    std::atomic<int> YieldWhileWaiting{1};
    int UnbufferedFile = 0;
    int NoOverlap = 0;
    // How far the next transfer of the acquisition got when it was set up before the finished
    // one was written (-1: it was not): the state the run goes on from once the write is done.
    std::int32_t EarlyNextState = -1;
    std::string RunErrorText;
    std::atomic<std::uint32_t> SettleDelay_ms{0};
    int PauseRequested = 0;
    int GeometryChanged = 0;

    // --- worker ---
    void ThreadProc();
    void DoRefresh();
    void Run();
    // 1 to go on, 0 once the run is over.
    int Step();
    std::int32_t StepReadDone();
    std::int32_t StepDisplay();
    std::int32_t StepWrite();
    void DrawIfPending();
    bool NotifyApplySettings();
    // False after a PLUGIN_FAILED reply, when it has itself moved State to error.
    bool NotifyBeforeCapture();
    // False when the capture is not to be drawn.
    bool NotifyDisplayCapture();
    // The capture file's header (from the first board's buffer and the run's settings) and
    // its acquisition blocks (the display buffers). Worker during a run; UI thread with
    // fromDisplay, to save the displayed acquisition.
    bool PrepareFileHeader(CCaptureBuffer* buffer);
    bool WriteCaptureData(bool fromDisplay);
    // A packed transfer unpacked into the run's room for the binary file (made at the first one,
    // then reused); null, logged, when that fails.
    CCaptureBuffer* UnpackForFile(const CCaptureBuffer& packed);
    std::unique_ptr<CCaptureBuffer> UnpackRoom;

    // --- capture files (StateMachineFiles.cpp), UI thread ---
    // A new, empty binary capture file for the next run; circular needs a ring of at least 1.
    bool CreateCaptureFile(const std::string& path, int acquisitions, bool noRecordInfo, bool unbuffered,
                           bool raw, bool circular);
    void CloseCaptureFile();
    // After a run: patches the acquisition count and the ring start of the header as stored.
    bool UpdateFileHeader(const std::string& path, int acquisitions, int ringStart);
    // Loads one acquisition of a binary capture file into the boards' buffers and displays it.
    // goToSample UINT_MAX: none. Every header field is checked before anything changes.
    bool LoadCaptureFile(const std::string& path, int acquisition, int record, bool refresh,
                         unsigned goToSample);
    // The displayed acquisition as a text capture file (written to a temporary file beside it,
    // which replaces the file only once complete), and back.
    bool SaveTextFile(const std::string& path);
    bool LoadTextFile(const std::string& path);

private:
    // The settings a run reads on the worker, copied from CConfig on the UI thread by Start and
    // Refresh: the worker never reads CConfig while the UI may change it.
    struct RunSettings
    {
        int WaveformType = 0;
        int RecordsPerWaveform = 1;
        int BoardCount = 0;
        int TrigModeId = 0;
        std::uint32_t SystemId = 0;
        std::uint32_t ChannelsPerBoard = 0;
        std::u16string UserDataFolder;
        // The capture file's channel headers: the system's channels, board by board.
        struct Channel
        {
            std::uint32_t Disabled = 0;
            double RangeVolts = 0;
            double ProbeAttenuation = 1;
        };
        std::int32_t ChannelCount = 0;
        std::vector<Channel> Channels;
    };

    void PublishRunSettings();
    RunSettings TakeRunSettings() const;
    CPluginList& Plugins() const;

    void SetState(std::int32_t state);
    void ReportState(std::int32_t state);
    void DrawFrame(std::span<CCaptureBuffer* const> buffers, int record);
    // Signals the worker; false (logged) when the event is missing.
    bool SignalRefresh();
    void TakeNextCaptureBuffers(bool clearDisplay, bool moveToDisplay);
    bool StopOrReconfigureRequested();
    void AbortOnce();
    void RequestAbortOnce();
    std::int32_t StepConfig();
    std::int32_t StepReady();
    std::int32_t StepTrigger();
    std::int32_t StepBusy();
    std::int32_t StepRead();
    std::int32_t StepPause();
    void StepStopped();
    // One step of the next capture's set-up while the display draws; the state it reached.
    std::int32_t AdvanceNextCapture(std::int32_t state);
    std::int32_t WindDownNextCapture(std::int32_t state);
    // Whether the next transfer may be set up and posted before the finished one is written: a
    // counted run with a ring of at least two buffers, no enabled plugin (each sees its capture
    // before the next is set up), no pause between transfers, no stop or re-configuration asked
    // for, and more transfers to come in this acquisition.
    bool CanSetUpNextEarly();
    // The next transfer set up as readDone, config, trigger and busy would, with the same board
    // calls in the same order, up to the first step that would wait; the state it reached.
    std::int32_t SetUpNextEarly();
    // After a failed write: waits for the transfer set up early, if one was posted, to end.
    void EndEarlyTransfer();
    void TakeMasterTransfersPerAcquisition();
    void PluginFailed(CPluginInfo* plugin);
    CCaptureBuffer* FirstDisplayBuffer() const;
    void WaitForWorkerEnd();
    // The loaded capture becomes the display: buffers rotated, geometry set, plugins told.
    void ShowLoadedCapture();

    CPluginList* m_pluginList = nullptr;
    mutable std::mutex m_runSettingsLock;
    RunSettings m_runSettings;
};
