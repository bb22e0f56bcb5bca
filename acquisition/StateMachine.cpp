/*
 * Runs acquisitions on one worker thread that waits for three events: quit, refresh and run. The
 * UI side prepares a run in Start, publishes a copy of the settings and sets the run event; the
 * worker then calls the plugins, steps through the states, drops Running and posts a message to
 * the main window. Between runs SignalRefresh has the worker redraw, and WaitDrawn waits for that
 * frame. Open has to come before Start, and Close ends the thread, while Stop ends just the
 * current run. Flags and counters are shared by both threads, but the run settings cross under a
 * lock.
 */
#include "acquisition/StateMachine.h"

#include "acquisition/IAcquisitionSystem.h"
#include "acquisition/IFrameTarget.h"
#include "acquisition/PluginList.h"
#include "board/Board.h"
#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "core/ErrorText.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "kvx/Electrical.h"
#include "platform/Tick.h"
#include "platform/Utf.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <system_error>

namespace {

// Renames without replacing a file that is already there, as MoveFile does; 0 or an errno.
int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // The kernel tests for the target and renames in one step; a separate test would leave a gap
    // in which another process could create the file.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL and ENOSYS mean that the flag or the call is not supported. Other errors, such as
    // EEXIST for a taken name, are real answers and go back to the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: link and unlink keep the no-replace rule.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    // When the old name cannot be removed the new link is taken back, so the file does not stay
    // under two names. errno is saved first, as the second unlink may overwrite it.
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

} // namespace

CStateMachine::CStateMachine() = default;

CStateMachine::~CStateMachine()
{
    if (!Close() && WorkerThread) {
        // Nothing the worker uses may go while it runs: wait it out, then shut down.
        WorkerThread->Join(platform::kInfinite);
        // With the thread gone, the second Close skips the join and goes straight on to the canvas
        // and the header block.
        WorkerThread.reset();
        Close();
    }
}

// A list set on this engine goes before the program-wide one.
CPluginList& CStateMachine::Plugins() const
{
    return m_pluginList ? *m_pluginList : CPluginList::Instance();
}

bool CStateMachine::Open(IAcquisitionSystem* system, IFrameTarget* canvas)
{
    if (WorkerThread) {
        LogPrintf("[110] Thread already running!");
        return false;
    }
    // A failure midway leaves the events made so far in place; WorkerThread is still null then, so
    // a later Open can run again and replace them.
    std::unique_ptr<platform::Event>* const events[] = {&QuitEvent, &RefreshEvent, &RunEvent};
    for (int i = 0; i < 3; ++i) {
        try {
            *events[i] = std::make_unique<platform::Event>(false, false);
        } catch (const std::exception&) {
            LogPrintf("[111] CreateEvent %d failed - %s", i, ErrorText(ENOMEM));
            return false;
        }
    }

    if (canvas && !canvas->Initialize()) {
        LogPrintf("[137] Unable to allocate memory for math");
        platform::AfxMessageBox(LoadResString(sid::OutOfMemoryExit), platform::MB_OK);
        std::exit(1);
    }
    // The canvas may be null: the engine then runs without drawing and has no main window.
    Canvas = canvas;
    if (Canvas)
        Canvas->ResetFrameRate(true);
    MainWindow = Canvas ? Canvas->GetParentWindow() : nullptr;

    State = AcquireStopped;
    // The first frame is an empty one, drawn once the worker runs.
    ResetDisplay = 1;
    LoadedFileName.clear();
    LoadedAcquisition = 0;
    DrawnEvent.Reset();
    // Signalled before the thread exists, so the worker finds the request at its first wait.
    RefreshEvent->Set();

    OwnerSystem = system;
    Boards = system ? system->GetBoards() : std::vector<CBoard*>();
    BoardsOpen = static_cast<int>(Boards.size());
    // Both vectors run parallel to Boards: index i means the same board in all three, and a null
    // entry means no buffer for it.
    CaptureBuffers.assign(Boards.size(), nullptr);
    DisplayBuffers.assign(Boards.size(), nullptr);
    TakeNextCaptureBuffers(true, false);

    // 2 marks work handed to the worker, 1 that it waits, 0 that it has ended or could not be
    // started. It is set before the thread starts, or it could overwrite the worker's own 1.
    WorkerStatus = 2;
    try {
        WorkerThread = std::make_unique<platform::Thread>("acquisition", [this] { ThreadProc(); });
    } catch (const std::system_error& e) {
        WorkerStatus = 0;
        LogPrintf("[112] AfxCreateThreadFailed - %s",
                  ErrorText(static_cast<std::uint32_t>(e.code().value())));
        return false;
    } catch (const std::exception&) {
        WorkerStatus = 0;
        LogPrintf("[112] AfxCreateThreadFailed - %s", ErrorText(ENOMEM));
        return false;
    }
    ActivePlugins.clear();
    CaptureHeldBack = 0;
    return true;
}

bool CStateMachine::Close()
{
    if (WorkerThread) {
        // ThreadProc sees QuitEvent only after Run has returned, so a run in progress has to be
        // asked to end as well.
        StopRequest = 1;
        if (!QuitEvent) {
            LogPrintf("[114] Set event failed -- %d", EINVAL);
            return false;
        }
        QuitEvent->Set();
        // The join serves the UI's send queue: a plugin of a winding-down run may be sending.
        if (!WorkerThread->Join(CloseTimeout_ms)) {
            // The thread object, the canvas and the header block stay as they are, because the
            // worker may still use them; the destructor relies on that and joins again.
            LogPrintf("[115] Thread did not exit in 10 s");
            return false;
        }
        WorkerThread.reset();
    }
    if (Canvas)
        Canvas->Shutdown();
    Canvas = nullptr;
    // free accepts null, and the cleared fields let Close be called again.
    std::free(HeaderBlock);
    HeaderBlock = nullptr;
    HeaderBlockSize = 0;
    return true;
}

void CStateMachine::TakeNextCaptureBuffers(bool clearDisplay, bool moveToDisplay)
{
    for (std::size_t i = 0; i < Boards.size(); ++i) {
        // Clearing wins over moving, and with both flags false the display stays as it is. The
        // move has to come before the capture pointer is replaced below, or the finished capture
        // would be lost to the display.
        if (clearDisplay)
            DisplayBuffers[i] = nullptr;
        else if (moveToDisplay)
            DisplayBuffers[i] = CaptureBuffers[i];
        CaptureBuffers[i] = Boards[i] ? Boards[i]->GetNextCaptureBuffer() : nullptr;
    }
}

void CStateMachine::PublishRunSettings()
{
    const CConfig& config = CConfig::Instance();
    RunSettings settings;
    settings.WaveformType = config.WaveformType;
    settings.RecordsPerWaveform = config.RecordsPerWaveform;
    settings.BoardCount = config.BoardCount;
    settings.TrigModeId = config.TrigModeId;
    settings.SystemId = static_cast<std::uint32_t>(config.SystemId);
    settings.ChannelsPerBoard = static_cast<std::uint32_t>(config.ChannelsPerBoard);
    std::string folder = Plugins().GetUserDataFolder().string();
    // Plugins get the folder with a closing slash: "/data" becomes "/data/", while an empty folder
    // stays empty instead of turning into the root.
    if (!folder.empty() && folder.back() != '/')
        folder.push_back('/');
    settings.UserDataFolder = platform::Utf8ToUtf16(folder);
    settings.ChannelCount = config.ChannelCount;
    // The clamps keep the loops inside the fixed arrays of CConfig, whatever the counts say. The
    // channels are stored board after board: with 4 per board, channel 2 of board 1 is entry 6.
    const int boards = std::clamp(config.BoardCount, 0, CConfig::kMaxBoards);
    const int perBoard = std::clamp(config.ChannelsPerBoard, 0, CBoardConfig::kMaxChannels);
    settings.Channels.reserve(static_cast<std::size_t>(boards * perBoard));
    for (int b = 0; b < boards; ++b) {
        for (int c = 0; c < perBoard; ++c) {
            const CChannelConfig& channel = config.Boards[b].Channels[c];
            double range = 0;
            try {
                range = kvx::input_range_pkpk_volts(static_cast<kvx::input_range_t>(channel.InputRangeId));
            } catch (const std::exception&) {
                // The settings checks keep the ranges valid; a stray one is stored as no span.
            }
            settings.Channels.push_back({channel.Disabled ? 1u : 0u, range, channel.ProbeAttenuation});
        }
    }
    // The structure is built before the lock is taken, so the lock covers just the move, and a
    // reader gets either the old settings or the new ones, never a mixture.
    const std::lock_guard lock(m_runSettingsLock);
    m_runSettings = std::move(settings);
}

CStateMachine::RunSettings CStateMachine::TakeRunSettings() const
{
    // The caller gets a copy and works on without the lock, so Refresh can publish new settings
    // during a run.
    const std::lock_guard lock(m_runSettingsLock);
    return m_runSettings;
}

bool CStateMachine::Start(int recordsPerBuffer, int buffersPerAcquisition, int acquisitionCount, bool save,
                          bool yield)
{
    if (!WorkerThread) {
        LogPrintf("[117] Thread not running!");
        return false;
    }
    if (!OwnerSystem || Boards.empty()) {
        LogPrintf("[118] Run invalid parameter %p %p %d", static_cast<const void*>(OwnerSystem),
                  static_cast<const void*>(Boards.empty() ? nullptr : Boards.data()), BoardsOpen);
        return false;
    }
    // A total that wrapped to 0 or below would turn a counted run into an endless one.
    const std::int64_t total = std::int64_t(buffersPerAcquisition) * std::int64_t(acquisitionCount);
    // The product is formed in 64 bits: 65536 buffers times 65536 acquisitions would wrap to 0 in
    // 32 bits, but here it is 4294967296 and refused. An acquisition count of 0 passes and stands
    // for a run until stopped.
    if (buffersPerAcquisition < 1 || acquisitionCount < 0 || total > INT_MAX) {
        LogPrintf("[119] Run of %d acquisitions of %d buffers is out of range", acquisitionCount,
                  buffersPerAcquisition);
        return false;
    }

    // The worker goes through this list at the begin and the end of the run, so it has to be
    // complete before RunEvent is set.
    ActivePlugins.clear();
    if (Plugins().GetEnabled(ActivePlugins) > 0) {
        std::string names;
        for (const CPluginInfo* plugin : ActivePlugins) {
            if (!names.empty())
                names += ", ";
            names += plugin->m_fileName;
        }
        const int count = static_cast<int>(ActivePlugins.size());
        LogPrintf("Using %d plugin%s: %s", count, count == 1 ? "" : "s", names);
    }

    // A file a recording run made and never used (its start or its buffers failed) must not
    // take the next plain run's captures.
    if (!save && CaptureFile.IsOpen()) {
        CloseCaptureFile();
        CircularFile = 0;
    }

    const CConfig& config = CConfig::Instance();
    RecordsPerBuffer = recordsPerBuffer;
    BuffersPerAcquisition = buffersPerAcquisition;
    TotalBuffers = static_cast<int>(total);
    BuffersDone = 0;
    BuffersInAcquisition = 0;
    AcquisitionsToRun = acquisitionCount;
    AcquisitionsFinished = 0;
    // The stream buffers count as the ring when they are enabled on all boards, otherwise the
    // boards' own ring does. With fewer than two buffers there is none free to capture into while
    // the other is in use.
    const int ringSize =
        OwnerSystem->AllStreamBuffersEnabled() ? config.StreamBufferCount : OwnerSystem->GetRingSize();
    NoOverlap = ringSize < 2 ? 1 : 0;
    // An open circular file keeps its ring length: a run until stopped has no total.
    if (!(CircularFile && CaptureFile.IsOpen()))
        AcquisitionsToSave = save ? TotalBuffers : 0;
    FileAcquisitionsWritten = 0;
    YieldWhileWaiting = yield ? 1 : 0;
    Pause_ms = config.StreamDelay_ms;
    LoadedFileName.clear();
    LoadedAcquisition = 0;
    CaptureStartTick = 0;
    // Cleared here rather than when the worker picks the run up, so that a Stop that follows
    // at once is not lost.
    PendingCommand = 0;
    PendingValue = 0;
    StopRequest = 0;
    RunErrorText.clear();
    PublishRunSettings();
    if (Canvas)
        Canvas->PublishSettings();

    SetState(AcquireStart);
    // Raised before Running, so that a Stop still waiting for the previous run sees the number
    // change first and does not take the new run for its own.
    ++RunsStarted;
    // Set here and not by the worker, so that a Stop or Refresh right after Start already finds a
    // run, even if the worker has not woken yet.
    Running = 1;
    WorkerStatus = 2;
    if (!RunEvent) {
        LogPrintf("[183] Set event failed -- %d", EINVAL);
        LogPrintf("[181] Set acquire event failed");
        Running = 0;
        SetState(AcquireStopped);
        return false;
    }
    // Comes last: from here on the worker may read all that was set above.
    RunEvent->Set();
    return true;
}

bool CStateMachine::Stop(std::uint64_t pendingCommand, std::int64_t pendingValue)
{
    if (!WorkerThread)
        return false;
    const std::uint32_t start = platform::GetTickCount();
    // Stored before StopRequest, because the ending run reads both values and posts them with its
    // stopped message.
    PendingCommand = pendingCommand;
    PendingValue = pendingValue;
    StopRequest = 1;
    // Messages handled in the loop below may start another run; the number tells it apart from the
    // one to be stopped.
    const std::uint32_t run = RunsStarted;
    const auto runGoesOn = [&] { return Running && RunsStarted == run; };
    // With no run there is nothing to wait for, and the next Start clears the values stored above.
    if (!runGoesOn())
        return true;

    bool pumping = true;
    // A plain wait could lock up: the worker or a plugin may be sending to this thread, which
    // therefore has to keep serving while it waits.
    while (runGoesOn()) {
        if (pumping) {
            platform::PumpMessages();
            // After a quit only the sends are served; the main loop ends once we return.
            pumping = !platform::QuitRequested();
        } else {
            platform::ServeSendQueue();
        }
        if (!runGoesOn())
            break;
        // The unsigned difference survives a wrap of the tick counter: from 4294967290 to 10 it is
        // 16.
        if (platform::GetTickCount() - start >= kStopTimeoutMs) {
            LogPrintf(
                "[121] Acquire state machine did not stop after %u ms -- state \"%s\" StateAfterDisplay "
                "\"%s\"",
                kStopTimeoutMs, GetStateName(State), GetStateName(StateAfterDisplay));
            // StopRequest stays set, so the run may still end after this.
            return false;
        }
        platform::Sleep(PollDelay_ms);
    }
    return true;
}

bool CStateMachine::SignalRefresh()
{
    if (!RefreshEvent) {
        LogPrintf("[183] Set event failed -- %d", EINVAL);
        return false;
    }
    // Reset before RefreshEvent is set. The other way round a quick worker could finish the frame
    // first, the reset would wipe its signal, and an endless WaitDrawn would hang.
    DrawnEvent.Reset();
    WorkerStatus = 2;
    RefreshEvent->Set();
    return true;
}

void CStateMachine::Refresh(bool reset)
{
    ResetDisplay = reset ? 1 : 0;
    if (reset) {
        LoadedFileName.clear();
        LoadedAcquisition = 0;
    }
    PublishRunSettings();
    if (Canvas)
        Canvas->PublishSettings();
    // During a run the worker is not waiting for RefreshEvent, so just a flag is left; the
    // settings have been published above either way.
    if (Running) {
        RefreshPending = 1;
        return;
    }
    SignalRefresh();
}

void CStateMachine::ShowRecord(int record)
{
    if (Running) {
        LogPrintf("[122] Invalid state for drawing %p", static_cast<const void*>(DisplayBuffers.data()));
        return;
    }
    if (!HaveDisplayData) {
        LogPrintf("[123] Capture buffer is NULL");
        return;
    }
    if (record < 0 || record >= RecordCount) {
        LogPrintf("[124] Invalid record %d max %d", record, RecordCount.load());
        return;
    }
    if (record == DrawnRecord)
        return;
    // DoRefresh reads RecordIndex twice, to draw and to note the drawn record. Changing it during
    // a frame could note a record that was not drawn.
    WaitDrawn(platform::kInfinite);
    RecordIndex = record;
    // A reset left over here would make DoRefresh drop the buffers instead of drawing the record.
    ResetDisplay = 0;
    if (Canvas)
        Canvas->PublishSettings();
    SignalRefresh();
}

CCaptureBuffer* CStateMachine::FirstDisplayBuffer() const
{
    for (CCaptureBuffer* buffer : DisplayBuffers) {
        if (buffer)
            return buffer;
    }
    return nullptr;
}

bool CStateMachine::GoToSample(int channel, int record, std::uint32_t sample)
{
    const CCaptureBuffer* buffer = FirstDisplayBuffer();
    if (!buffer)
        return false;
    const int records = static_cast<int>(buffer->RecordsPerCapture);
    if (record < 0 || record >= records) {
        LogPrintf("[1419] Invalid record %d max %d", record, records);
        return false;
    }
    if (sample >= buffer->SamplesPerRecord) {
        LogPrintf("[1420] Invalid sample %u max %u", sample, buffer->SamplesPerRecord);
        return false;
    }

    // Seconds from the start of the record; without a sample rate the first position is taken.
    const double t = buffer->SamplesPerSecond > 0.0 ? sample / buffer->SamplesPerSecond : 0.0;
    const double span = CGlobal::Instance().m_plotSpan.load();
    const double length = buffer->SecondsPerRecord;
    double left;
    double position;
    // The plot is wider than the record, which is centred: with a span of 4 and a length of 1,
    // left is 1.5 and a sample at 0.25 sits at 1.75 / 4 = 0.4375 of the plot.
    if (span > length) {
        left = (span - length) / 2;
        position = (left + t) / span;
    } else {
        // The sample goes to the middle unless the plot would leave the record. With a length of
        // 10 and a span of 4, time 5 gives left 3 and position 0.5; time 1 gives left 0 and 0.25;
        // time 9 gives left 6 and 0.75.
        left = t - span / 2;
        if (left < 0) {
            left = 0;
            position = t / span;
        } else if (left + span > length) {
            left = length - span;
            position = (t - left) / span;
        } else {
            position = 0.5;
        }
    }
    CConfig::Instance().ScopeExpansionPosFraction = position;

    // Follows the steps of ShowRecord, but a refusal is just logged: the position and the mark
    // below are set all the same.
    if (record != DrawnRecord) {
        if (Running) {
            LogPrintf("[122] Invalid state for drawing %p", static_cast<const void*>(DisplayBuffers.data()));
        } else if (!HaveDisplayData) {
            LogPrintf("[123] Capture buffer is NULL");
        } else if (record < RecordCount) {
            WaitDrawn(platform::kInfinite);
            RecordIndex = record;
            ResetDisplay = 0;
            SignalRefresh();
        } else {
            LogPrintf("[124] Invalid record %d max %d", record, RecordCount.load());
        }
    }
    if (Canvas) {
        Canvas->SetHorizontalPosition(left);
        Canvas->MarkSample(channel, record, static_cast<int>(sample));
    }
    // Publishes the new position to the canvas and asks for a frame that shows it.
    Refresh(false);
    return true;
}

bool CStateMachine::WaitDrawn(std::uint32_t ms)
{
    // DoRefresh sets the event after its frame, so a caller that waits without limit needs a
    // worker that is alive.
    const std::uint32_t result = platform::WaitServing(DrawnEvent, ms);
    if (result == platform::kWaitObject0)
        return true;
    if (result == platform::kWaitTimeout)
        LogPrintf("[490] Wait timeout after %lu ms", ms);
    else
        LogPrintf("[491] Wait failed -- %d", static_cast<std::int32_t>(result));
    return false;
}

const std::vector<CCaptureBuffer*>* CStateMachine::GetCaptureBuffers() const
{
    // Null during a run, when the worker may change these pointers at the same time.
    return Running ? nullptr : &DisplayBuffers;
}

void CStateMachine::NextCaptureBuffers(bool clear)
{
    TakeNextCaptureBuffers(clear, !clear);
}

bool CStateMachine::ReadBoardData(bool pump)
{
    if (Running) {
        LogPrintf("[127] Read board data while acquire task is running");
        return false;
    }
    // The flags of all boards are joined into one, which is written back to each board after the
    // read. With pump set they are cleared for as long as the transfers last.
    bool anyPixfold = false;
    for (CBoard* board : Boards) {
        if (!board)
            continue;
        auto lock = board->GetSettings().Lock();
        anyPixfold = anyPixfold || board->GetSettings().m_pixfoldActive != 0;
        if (pump)
            board->GetSettings().m_pixfoldActive = 0;
    }
    for (std::size_t i = 0; i < Boards.size(); ++i) {
        if (Boards[i] && DisplayBuffers[i] && CaptureBuffers[i])
            Boards[i]->CopyCaptureHeader(DisplayBuffers[i], CaptureBuffers[i]);
    }
    SetState(AcquireRead);

    bool ok = OwnerSystem && OwnerSystem->PostTransfers();
    if (ok) {
        // Failure is asked for after all transfers are done, so that none is still under way when
        // the buffers change hands.
        while (!OwnerSystem->AllTransfersDone()) {
            if (pump)
                platform::PumpMessages();
            platform::Sleep(PollDelay_ms);
        }
        ok = !OwnerSystem->AnyTransferFailed();
    }
    for (CBoard* board : Boards) {
        if (!board)
            continue;
        auto lock = board->GetSettings().Lock();
        board->GetSettings().m_pixfoldActive = anyPixfold ? 1 : 0;
    }
    // The display moves to the new data on success alone; after a failure it keeps the previous
    // capture.
    if (ok)
        TakeNextCaptureBuffers(false, true);
    else
        LogPrintf("[128] Read board data failed");
    SetState(AcquireStopped);
    return ok;
}

bool CStateMachine::NotifyFileSaved(std::string& path)
{
    // The plugins take their turns on the same path: a rename by one is what the next one sees,
    // and the caller gets the last name back. The first failure ends the round.
    for (CPluginInfo* plugin : ActivePlugins) {
        if (!plugin->IsEnabled())
            continue;
        std::string name;
        if (plugin->GetFileName(name) == PLUGIN_FAILED) {
            PluginFailed(plugin);
            return false;
        }
        if (!name.empty()) {
            const std::filesystem::path old(path);
            const std::string oldName = old.stem().string();
            // The plugin's name replaces the stem and keeps folder and extension: "/data/run1.bin"
            // with the name "shot" becomes "/data/shot.bin".
            const std::filesystem::path renamed = old.parent_path() / (name + old.extension().string());
            if (const int error = RenameNoReplace(old, renamed); error == 0) {
                LogPrintf("> Plugin changed file name from %s to %s", oldName, name);
                path = renamed.string();
            } else {
                // A failed rename does not end the round; the plugin is told below of the file
                // under its old name.
                LogPrintf("[360] MoveFile from '%s' to '%s' failed -- %s", oldName, name,
                          ErrorText(static_cast<std::uint32_t>(error)));
            }
        }
        if (plugin->FileSaved(path) == PLUGIN_FAILED) {
            PluginFailed(plugin);
            return false;
        }
    }
    return true;
}

void CStateMachine::PluginFailed(CPluginInfo* plugin)
{
    RunErrorText = plugin->DisableAfterFailure();
}

// --- worker ---

void CStateMachine::ThreadProc()
{
    // The place in this array gives the wait's result its meaning: 0 quits, 1 refreshes, 2 runs.
    platform::Event* const events[] = {QuitEvent.get(), RefreshEvent.get(), RunEvent.get()};
    for (;;) {
        WorkerStatus = 1;
        const std::uint32_t result = platform::WaitForAny(events, 3, platform::kInfinite);
        if (result == platform::kWaitObject0)
            break;
        if (result == platform::kWaitObject0 + 1)
            DoRefresh();
        else if (result == platform::kWaitObject0 + 2)
            Run();
        else
            LogPrintf("[116] WaitForMultipleObjects returned %u -- %d", result, errno);
    }
    WorkerStatus = 0;
}

void CStateMachine::DoRefresh()
{
    // A reset drops just the pointers and frees nothing. With HaveDisplayData at 0, ShowRecord
    // refuses until there is data again.
    if (ResetDisplay) {
        for (CCaptureBuffer*& buffer : DisplayBuffers)
            buffer = nullptr;
        ResetDisplay = 0;
        HaveDisplayData = 0;
    } else if (FirstDisplayBuffer()) {
        HaveDisplayData = 1;
    }
    DrawFrame(DisplayBuffers, RecordIndex);
    DrawnRecord = RecordIndex.load();
    RefreshPending = 0;
    // Comes last, so that whoever waited finds DrawnRecord already up to date.
    DrawnEvent.Set();
}

void CStateMachine::DrawFrame(std::span<CCaptureBuffer* const> buffers, int record)
{
    if (Canvas)
        Canvas->DrawFrame(buffers, record);
}

void CStateMachine::ReportState(std::int32_t state)
{
    // The canvas knows a single error state: whatever lies above AcquirePause is reported as
    // AcquireError.
    if (Canvas)
        Canvas->SetAcquireState(state > AcquirePause ? AcquireError : state);
}

void CStateMachine::SetState(std::int32_t state)
{
    // The exchange compares and stores in one step, so a state that is set again is not reported
    // twice.
    if (State.exchange(state) != state)
        ReportState(state);
}

void CStateMachine::Run()
{
    TakeNextCaptureBuffers(true, false);
    DrawFrame({}, 0);
    OwnerSystem->ComputePixfoldParameters(true);
    AbortIssued = 0;
    PauseRequested = 0;
    GeometryChanged = 0;
    EarlyNextState = -1;
    SetState(AcquireConfig);

    const RunSettings settings = TakeRunSettings();
    bool begun = true;
    for (CPluginInfo* plugin : ActivePlugins) {
        if (!plugin->IsEnabled())
            continue;
        PLUGIN_BEGIN_PARAMS params{};
        // Points into this run's own copy of the settings, which lives until Run returns.
        params.UserDataFolder = settings.UserDataFolder.c_str();
        params.SystemId = settings.SystemId;
        params.ChannelsPerBoard = settings.ChannelsPerBoard;
        params.BoardCount = static_cast<std::uint32_t>(settings.BoardCount);
        const std::int32_t result = plugin->Call(PLUGIN_BEGIN_ACQUISITION, &params);
        if (result == PLUGIN_FAILED)
            PluginFailed(plugin);
        // A result other than PLUGIN_OK keeps the run from starting, but only PLUGIN_FAILED
        // disables the plugin; it can thus turn down one run and stay enabled.
        if (result != PLUGIN_OK) {
            begun = false;
            break;
        }
    }

    if (!begun) {
        // Shows the display without a capture, and wakes a caller waiting for a frame.
        DoRefresh();
        // No state ran; the status line should not keep showing "config".
        SetState(AcquireStopped);
    } else {
        const std::uint32_t t0 = platform::GetTickCount();
        while (Step()) {
        }
        // Covers the states alone, without the plugins' begin and end calls.
        RunTime_ms = platform::GetTickCount() - t0;
        // Closed before the end calls, so that a plugin does not meet a file the engine still
        // holds open.
        if (CaptureFile.IsOpen())
            CaptureFile.Close();
        CaptureFileName.clear();
        UnpackRoom.reset();
        for (CPluginInfo* plugin : ActivePlugins) {
            if (!plugin->IsEnabled())
                continue;
            if (plugin->Call(PLUGIN_END_ACQUISITION, nullptr) == PLUGIN_FAILED) {
                PluginFailed(plugin);
                break;
            }
        }
    }

    // Taken before Running drops: a new run may be started as soon as it does.
    const std::uint64_t command = PendingCommand;
    const std::int64_t value = PendingValue;
    const platform::HWND window = MainWindow;
    // Dropped before the message is posted, so that its handler finds the run over. The message
    // needs just the local copies, as a new Start may already be overwriting the members.
    Running = 0;
    platform::PostMessage(window, CGlobal::Instance().WM_DSO_ACQUIRE_STOPPED,
                          static_cast<std::uintptr_t>(command), static_cast<std::intptr_t>(value));
}
