// The states of one acquisition run and the plugin notifications they make; all on the worker.
#include "acquisition/StateMachine.h"

#include "acquisition/IAcquisitionSystem.h"
#include "acquisition/IFrameTarget.h"
#include "acquisition/PluginInfo.h"
#include "board/Board.h"
#include "board/CaptureBuffer.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "platform/Tick.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace {

// What a plugin may change of a buffer that the host must follow with the display decimation.
struct Geometry
{
    // Taken before a plugin call and again after it; comparing the two shows whether the plugin
    // changed the buffer.
    explicit Geometry(const CCaptureBuffer* buffer)
        : samplesPerRecord(buffer->SamplesPerRecord), sampleRate(buffer->SamplesPerSecond)
    {
    }
    // Doubles are compared exactly, so even a tiny change of the sample rate counts as a new
    // geometry.
    bool operator==(const Geometry&) const = default;
    std::uint32_t samplesPerRecord;
    double sampleRate;
};

// Raises the status line's countdown to wait (unsigned comparison); the canvas lowers it.
void RaisePauseRemaining(std::uint32_t wait)
{
    std::atomic<std::int32_t>& remaining = CGlobal::Instance().PauseRemaining_ms;
    std::int32_t current = remaining.load();
    // A failed exchange reloads current, so the comparison is made again against whatever another
    // thread has stored. With 200 stored, a wait of 500 stores 500, while a wait of 100 leaves
    // 200.
    while (static_cast<std::uint32_t>(current) < wait &&
           !remaining.compare_exchange_weak(current, static_cast<std::int32_t>(wait))) {
    }
}

} // namespace

// Runs the handler of the present state once and enters the state it returns. The result is 1
// while another call is needed and 0 once the stopped state has done its closing work. An error
// takes two further steps: the error state leads to the stopped state, which finishes the capture.
int CStateMachine::Step()
{
    std::int32_t next;
    switch (State.load()) {
    case AcquireConfig:
        next = StepConfig();
        break;
    case AcquireReady:
        next = StepReady();
        break;
    case AcquireTrigger:
        next = StepTrigger();
        break;
    case AcquireBusy:
        next = StepBusy();
        break;
    case AcquireRead:
        next = StepRead();
        break;
    case AcquireWrite:
        next = StepWrite();
        break;
    case AcquirePause:
        next = StepPause();
        break;
    case AcquireReadDone:
        next = StepReadDone();
        break;
    case AcquireDisplay:
        next = StepDisplay();
        break;
    case AcquireError:
        PendingValue = 8;
        next = AcquireStopped;
        break;
    case AcquireStopped:
        StepStopped();
        return 0;
    default:
        LogPrintf("[010] Unexpected acquire state %d", State.load());
        State = AcquireError;
        return 1;
    }
    SetState(next);
    return 1;
}

// Callers that get true then test StopRequest alone, so a stop wins when both are pending.
bool CStateMachine::StopOrReconfigureRequested()
{
    return StopRequest || OwnerSystem->AnyBoardRequested();
}

// The waiting states come through here on each poll, so the flag keeps the abort from being
// repeated. It is shared with RequestAbortOnce: whichever runs first suppresses the other until a
// new set-up or a display clears it.
void CStateMachine::AbortOnce()
{
    if (AbortIssued)
        return;
    OwnerSystem->AbortCapture();
    platform::Sleep(PollDelay_ms);
    AbortIssued = 1;
}

void CStateMachine::RequestAbortOnce()
{
    if (AbortIssued)
        return;
    OwnerSystem->RequestAbort();
    platform::Sleep(PollDelay_ms);
    AbortIssued = 1;
}

// Called by the waiting states on each poll. It sleeps only when there is nothing to draw and
// YieldWhileWaiting is set; otherwise the poll repeats at once.
void CStateMachine::DrawIfPending()
{
    if (RefreshPending) {
        // A reset takes precedence over the redraw: an empty buffer list is drawn and the old data
        // no longer counts as displayable.
        if (ResetDisplay) {
            HaveDisplayData = 0;
            ResetDisplay = 0;
            DrawFrame({}, 0);
        } else {
            DrawFrame(DisplayBuffers, RecordIndex);
        }
        RefreshPending = 0;
    } else if (YieldWhileWaiting) {
        platform::Sleep(PollDelay_ms);
    }
}

void CStateMachine::TakeMasterTransfersPerAcquisition()
{
    // Zero makes the set-up that follows prepare a new capture instead of joining the one in
    // progress.
    BuffersInAcquisition = 0;
    if (CBoard* master = OwnerSystem->GetMasterBoard()) {
        const std::uint32_t transfers = master->GetSettings().GetRecord().TransfersPerAcquisition;
        // The limit keeps a large unsigned count from turning negative: 4294967295 becomes
        // INT_MAX, not -1. Without a master board the previous count stays.
        BuffersPerAcquisition = static_cast<int>(std::min<std::uint32_t>(transfers, INT_MAX));
    }
}

std::int32_t CStateMachine::StepConfig()
{
    // The plugins come before ConfigureBoards so that their changes reach the boards in this same
    // set-up.
    if (!NotifyApplySettings())
        return AcquireError;
    if (OwnerSystem->AnyBoardRequested()) {
        // The state that led here may already have aborted the capture; AbortIssued then avoids a
        // second abort.
        if (!AbortIssued && !OwnerSystem->AbortCapture())
            return AcquireError;
        TakeMasterTransfersPerAcquisition();
    }
    // From here on a new capture is being set up, which must be abortable in its turn.
    AbortIssued = 0;
    if (!OwnerSystem->ConfigureBoards())
        return AcquireError;
    if (const std::uint32_t settle = SettleDelay_ms)
        platform::Sleep(settle);
    // Between the buffers of one acquisition the capture is already started, so preparing and
    // starting are skipped. With 4 buffers per acquisition, the first passes through AcquireReady
    // and the next three go straight to the trigger.
    if (BuffersInAcquisition > 0)
        return AcquireTrigger;
    return OwnerSystem->PrepareCapture() ? AcquireReady : AcquireError;
}

std::int32_t CStateMachine::StepReady()
{
    if (StopOrReconfigureRequested()) {
        AbortOnce();
        return StopRequest ? AcquireStopped : AcquireConfig;
    }
    if (!NotifyBeforeCapture())
        return AcquireError;
    // Asked again because a plugin may have requested the stop during the notification just made.
    if (StopRequest) {
        AbortOnce();
        return AcquireStopped;
    }
    if (PauseRequested) {
        // The request holds for one pass only. The capture stays back for as long as some plugin
        // answers each new notification with a wait.
        PauseRequested = 0;
        CaptureHeldBack = 1;
        // Shown, not entered: the next step asks the plugins again.
        ReportState(AcquirePause);
        DrawIfPending();
        return AcquireReady;
    }
    // The header is prepared once the plugins have seen the buffers and before the first
    // acquisition is written. Later captures of the same file skip it.
    if (CaptureFile.IsOpen() && FileAcquisitionsWritten == 0 &&
        !PrepareFileHeader(CaptureBuffers.empty() ? nullptr : CaptureBuffers.front()))
        return AcquireError;
    if (!UpdateDisplay && Canvas)
        Canvas->StopTimers();
    CaptureHeldBack = 0;
    CaptureStartTick = platform::GetTickCount();
    return OwnerSystem->StartCapture() ? AcquireTrigger : AcquireError;
}

std::int32_t CStateMachine::StepTrigger()
{
    if (StopOrReconfigureRequested()) {
        AbortOnce();
        return StopRequest ? AcquireStopped : AcquireConfig;
    }
    if (OwnerSystem->IsTriggered())
        return AcquireBusy;
    DrawIfPending();
    return AcquireTrigger;
}

std::int32_t CStateMachine::StepBusy()
{
    if (StopOrReconfigureRequested()) {
        AbortOnce();
        // After the abort this state is kept until the boards are idle. Later passes find
        // AbortIssued set and only poll.
        if (OwnerSystem->IsBusy()) {
            platform::Sleep(PollDelay_ms);
            return AcquireBusy;
        }
        return StopRequest ? AcquireStopped : AcquireConfig;
    }
    if (OwnerSystem->IsBusy()) {
        DrawIfPending();
        return AcquireBusy;
    }
    // Transfers are posted only after the boards have stopped being busy; the read state then
    // waits for them.
    return OwnerSystem->PostTransfers() ? AcquireRead : AcquireError;
}

std::int32_t CStateMachine::StepRead()
{
    if (StopOrReconfigureRequested()) {
        RequestAbortOnce();
        // The posted transfers write into the capture buffers: they must all have ended.
        if (!OwnerSystem->AllTransfersDone()) {
            platform::Sleep(PollDelay_ms);
            return AcquireRead;
        }
        return StopRequest ? AcquireStopped : AcquireConfig;
    }
    // The failure check is made only when all transfers have ended, so an error never leaves this
    // state with one still running.
    if (OwnerSystem->AllTransfersDone())
        return OwnerSystem->AnyTransferFailed() ? AcquireError : AcquireWrite;
    // With UpdateDisplay off there is neither drawing nor sleeping here, and the next poll follows
    // at once.
    if (UpdateDisplay)
        DrawIfPending();
    return AcquireRead;
}

std::int32_t CStateMachine::StepWrite()
{
    TakeNextCaptureBuffers(false, true);

    // DisplayBuffers is indexed by board, so it must hold at least as many entries as Boards.
    for (std::size_t i = 0; i < Boards.size(); ++i) {
        CCaptureBuffer* buffer = DisplayBuffers[i];
        if (!buffer) {
            LogPrintf("[1553] Capture buffer is NULL");
            break;
        }
        // A missing board or a failed filter ends the filtering for the remaining boards too, but
        // not the run: the data still goes on to averaging and saving.
        if (!Boards[i] || !Boards[i]->ApplyChannelFilters(buffer))
            break;
    }

    // One copy serves the whole step, so type, board count and records per waveform belong
    // together.
    const RunSettings settings = TakeRunSettings();
    if (settings.WaveformType == 1) {
        // The setting's board count, within the boards that are open.
        const int boards = std::min(settings.BoardCount, BoardsOpen);
        for (int i = 0; i < boards; ++i) {
            CCaptureBuffer* buffer = DisplayBuffers[static_cast<std::size_t>(i)];
            if (!buffer) {
                LogPrintf("[428] Capture buffer is NULL");
                break;
            }
            if (!buffer->AverageRecords(settings.RecordsPerWaveform))
                break;
        }
    } else if (settings.WaveformType != 0) {
        LogPrintf("[427] Unexpected waveform type %d", settings.WaveformType);
    }

    if (AcquisitionsToSave > 0 || CircularFile) {
        // The disk is the slow side: the board fills the next ring buffer while this one is written.
        EarlyNextState = CanSetUpNextEarly() ? SetUpNextEarly() : -1;
        // On a failed write, a transfer already posted for the next buffer must end before the
        // error state leads to the end of the run.
        if (!WriteCaptureData(false)) {
            EndEarlyTransfer();
            return AcquireError;
        }
        if (Pause_ms > 0) {
            PauseUntil = platform::GetTickCount() + Pause_ms;
            return AcquirePause;
        }
    }
    return AcquireReadDone;
}

// The present buffer is not yet counted in either counter, hence the + 1. With TotalBuffers 10,
// BuffersDone 8 passes because a tenth buffer is still due, while 9 fails. The next buffer must
// also belong to the same acquisition, since the early path neither prepares nor starts a capture.
bool CStateMachine::CanSetUpNextEarly()
{
    if (NoOverlap || TotalBuffers <= 0 || Pause_ms > 0 || BuffersDone + 1 >= TotalBuffers ||
        BuffersInAcquisition + 1 >= BuffersPerAcquisition || StopOrReconfigureRequested())
        return false;
    // SetUpNextEarly makes no plugin calls, so one enabled plugin is enough to keep the normal
    // path with its notifications.
    return std::none_of(ActivePlugins.begin(), ActivePlugins.end(),
                        [](CPluginInfo* plugin) { return plugin->IsEnabled(); });
}

// Goes through configuration, trigger, busy and posting without waiting, and returns the first
// state that is not yet complete. StepReadDone picks that state up later, also when it is
// AcquireError; -1 is reserved for no early set-up.
std::int32_t CStateMachine::SetUpNextEarly()
{
    if (!OwnerSystem->ResetTransferEvents())
        return AcquireError;
    AbortIssued = 0;
    if (!OwnerSystem->ConfigureBoards())
        return AcquireError;
    // The display's overlapped set-up does not settle; the config state does.
    if (const std::uint32_t settle = SettleDelay_ms; settle && !UpdateDisplay)
        platform::Sleep(settle);
    if (!OwnerSystem->IsTriggered())
        return AcquireTrigger;
    if (OwnerSystem->IsBusy())
        return AcquireBusy;
    return OwnerSystem->PostTransfers() ? AcquireRead : AcquireError;
}

void CStateMachine::EndEarlyTransfer()
{
    // The transfer writes into a buffer of the ring, which may go once the run has ended. An
    // armed capture without a transfer is left as the error path leaves it in any state.
    if (std::exchange(EarlyNextState, -1) != AcquireRead)
        return;
    // No abort is requested here; the loop simply waits for the transfers to end.
    while (!OwnerSystem->AllTransfersDone())
        platform::Sleep(PollDelay_ms);
}

std::int32_t CStateMachine::StepPause()
{
    if (StopRequest)
        return AcquireStopped;
    // The signed difference turns zero or negative once the deadline has passed: with PauseUntil
    // 1000, tick 990 leaves 10 and tick 1040 gives -40. It also holds when a 32-bit tick count
    // wraps in between.
    const std::int32_t left = static_cast<std::int32_t>(PauseUntil - platform::GetTickCount());
    if (left > 0) {
        CGlobal::Instance().PauseRemaining_ms = left;
        DrawIfPending();
        return AcquirePause;
    }
    return AcquireReadDone;
}

std::int32_t CStateMachine::StepReadDone()
{
    BuffersDone += 1;
    // Set up early, the next transfer has had its transfer events reset and goes on from there.
    const std::int32_t early = std::exchange(EarlyNextState, -1);
    const CCaptureBuffer* first = FirstDisplayBuffer();
    // Without a first buffer the count is 0, and StepDisplay then leaves after a single frame.
    const int firstRecords = first ? static_cast<int>(first->RecordsPerCapture) : 0;
    bool displayFlag;
    if (TotalBuffers > 0) {
        displayFlag = UpdateDisplay != 0;
        // BuffersDone already includes the present buffer: with TotalBuffers 10 the run ends when
        // it reaches 10. A circular file carries on past the total.
        if (BuffersDone < TotalBuffers || CircularFile) {
            StateAfterDisplay = early >= 0 ? early : AcquireConfig;
        } else {
            StateAfterDisplay = AcquireStopped;
            RecordCount = firstRecords;
        }
    } else {
        displayFlag = true;
        StateAfterDisplay = TakeRunSettings().TrigModeId == 2 ? AcquireStopped : AcquireConfig;
    }

    // A refusal skips the display state, and the run goes directly to StateAfterDisplay.
    const bool allowed = NotifyDisplayCapture();
    CaptureHeldBack = allowed ? 0 : 1;
    std::int32_t next;
    if (allowed && displayFlag) {
        RecordIndex = 0;
        RecordCount = firstRecords;
        AbortIssued = 0;
        next = AcquireDisplay;
        // With overlap the next capture advances while records are drawn, so its events must be
        // reset before the display begins. Without overlap, StepDisplay resets them after the last
        // record.
        if (!NoOverlap && early < 0 && !OwnerSystem->ResetTransferEvents())
            next = AcquireError;
        for (CCaptureBuffer* buffer : DisplayBuffers) {
            if (!buffer) {
                LogPrintf("[1554] Capture buffer is NULL");
                break;
            }
            if (!buffer->UnpackSamples())
                break;
        }
    } else {
        RecordIndex = 0;
        next = early >= 0 || OwnerSystem->ResetTransferEvents() ? StateAfterDisplay.load() : AcquireError;
    }

    // With 4 buffers per acquisition, the fourth brings the count to 4, the capture is finished
    // and the count returns to 0, so the next set-up prepares a new one.
    BuffersInAcquisition += 1;
    // At or past: a plugin may have lowered the transfers per acquisition meanwhile.
    if (BuffersInAcquisition >= BuffersPerAcquisition && !CircularFile) {
        if (OwnerSystem->FinishCapture(false)) {
            AcquisitionsFinished += 1;
            BuffersInAcquisition = 0;
        } else if (next == AcquireDisplay) {
            // The frame is still shown; the error is entered after its last record.
            StateAfterDisplay = AcquireError;
        } else {
            next = AcquireError;
        }
    }
    return next;
}

// Called on each display step after a stop. AcquireDisplay means the hardware is still active and
// the same state is to be tried again; AcquireStopped means the run can end.
std::int32_t CStateMachine::WindDownNextCapture(std::int32_t state)
{
    switch (state) {
    case AcquireReady:
    case AcquireTrigger:
    case AcquireBusy:
        AbortOnce();
        if (OwnerSystem->IsBusy()) {
            platform::Sleep(PollDelay_ms);
            return AcquireDisplay;
        }
        return AcquireStopped;
    case AcquireRead:
        RequestAbortOnce();
        // The run may not end while a posted transfer can still write into its buffer.
        if (OwnerSystem->AllTransfersDone())
            return AcquireStopped;
        platform::Sleep(PollDelay_ms);
        return AcquireDisplay;
    default:
        return AcquireStopped;
    }
}

// Moves the next capture on by at most one state for each record drawn, without sleeping or
// drawing, so the display is not held up by a wait for a trigger.
std::int32_t CStateMachine::AdvanceNextCapture(std::int32_t state)
{
    switch (state) {
    case AcquireConfig:
        // A failing plugin is disabled and the set-up goes on without it.
        NotifyApplySettings();
        if (OwnerSystem->AnyBoardRequested()) {
            if (!OwnerSystem->AbortCapture())
                return AcquireError;
            TakeMasterTransfersPerAcquisition();
        }
        if (!OwnerSystem->ConfigureBoards())
            return AcquireError;
        if (BuffersInAcquisition > 0)
            return AcquireTrigger;
        return OwnerSystem->PrepareCapture() ? AcquireReady : AcquireError;
    case AcquireReady:
        if (!NotifyBeforeCapture())
            return AcquireError;
        CaptureStartTick = platform::GetTickCount();
        return OwnerSystem->StartCapture() ? AcquireTrigger : AcquireError;
    case AcquireTrigger:
        return OwnerSystem->IsTriggered() ? AcquireBusy : AcquireTrigger;
    case AcquireBusy:
        if (OwnerSystem->IsBusy())
            return AcquireBusy;
        return OwnerSystem->PostTransfers() ? AcquireRead : AcquireError;
    case AcquireRead:
        if (!OwnerSystem->AllTransfersDone())
            return AcquireRead;
        return OwnerSystem->AnyTransferFailed() ? AcquireError : AcquireWrite;
    // Write, stopped and error stay as they are until the display is finished; Step then enters
    // them in the normal way.
    default:
        return state;
    }
}

std::int32_t CStateMachine::StepDisplay()
{
    if (StopRequest)
        return WindDownNextCapture(StateAfterDisplay);
    if (!NoOverlap)
        StateAfterDisplay = AdvanceNextCapture(StateAfterDisplay);

    const int record = RecordIndex;
    DrawFrame(DisplayBuffers, record);
    DrawnRecord = record;
    HaveDisplayData = 1;
    // With RecordCount 3, records 0, 1 and 2 are drawn in three steps, and the third leaves the
    // state. A count of 0 or 1 leaves after the first.
    if (record >= RecordCount - 1) {
        if (NoOverlap && !OwnerSystem->ResetTransferEvents())
            return AcquireError;
        // With overlap this is the state the next capture has reached by now, for example
        // AcquireRead if its transfers were posted during the drawing.
        return StateAfterDisplay;
    }
    RecordIndex = record + 1;
    return AcquireDisplay;
}

void CStateMachine::StepStopped()
{
    // A refresh asked for during the run stays pending (Running is still set): nothing to do.
    OwnerSystem->FinishCapture(true);
    CircularFile = 0;
}

// --- plugins ---

bool CStateMachine::NotifyApplySettings()
{
    // Each call starts from a fresh copy of the live settings, so a plugin sees what the plugins
    // before it changed.
    for (CPluginInfo* plugin : ActivePlugins) {
        if (!plugin->IsEnabled())
            continue;
        for (CBoard* board : Boards) {
            if (!board)
                continue;
            // The plugin works on a copy: the UI thread may re-derive the settings meanwhile.
            // What the plugin changed goes back byte by byte, under the settings lock.
            CBoardSettings& live = board->GetSettings();
            const BOARD_SETTINGS before = live.GetRecord();
            BOARD_SETTINGS work;
            // memcpy carries over the padding bytes as well, so the memcmp below does not report a
            // difference that is only padding.
            std::memcpy(&work, &before, sizeof(BOARD_SETTINGS));
            const std::int32_t result = plugin->Call(PLUGIN_APPLY_SETTINGS, &work);
            if (std::memcmp(&work, &before, sizeof(BOARD_SETTINGS)) != 0) {
                // Only bytes the plugin changed are stored. If the UI thread altered another field
                // during the call, that field keeps its new value.
                auto lock = live.Lock();
                auto* target = reinterpret_cast<unsigned char*>(static_cast<BOARD_SETTINGS*>(&live));
                const auto* changed = reinterpret_cast<const unsigned char*>(&work);
                const auto* original = reinterpret_cast<const unsigned char*>(&before);
                for (std::size_t i = 0; i < sizeof(BOARD_SETTINGS); ++i) {
                    if (changed[i] != original[i])
                        target[i] = changed[i];
                }
            }
            board->TakeSettingsRequestFlag();
            // Tested after the merge, so changes made by a failing call are kept. The remaining
            // boards and plugins are skipped.
            if (result == PLUGIN_FAILED) {
                PluginFailed(plugin);
                return false;
            }
        }
    }
    return true;
}

bool CStateMachine::NotifyBeforeCapture()
{
    for (CPluginInfo* plugin : ActivePlugins) {
        if (!plugin->IsEnabled())
            continue;
        for (std::size_t i = 0; i < CaptureBuffers.size(); ++i) {
            CCaptureBuffer* buffer = CaptureBuffers[i];
            // The first null buffer ends this plugin's round; the next plugin starts again at the
            // first buffer.
            if (!buffer)
                break;
            PLUGIN_BEFORE_CAPTURE_PARAMS params{};
            // Board numbers passed to plugins start at 1, while the buffers are indexed from 0.
            params.Board = static_cast<std::uint32_t>(i + 1);
            params.Buffer = buffer;
            const Geometry geometry(buffer);
            const std::int32_t result = plugin->Call(PLUGIN_BEFORE_CAPTURE, &params);
            switch (result) {
            case PLUGIN_OK:
                // Only remembered here; NotifyDisplayCapture passes the new geometry on to the
                // boards.
                if (!(Geometry(buffer) == geometry))
                    GeometryChanged = 1;
                break;
            // Both wait codes are handled alike. The remaining buffers and plugins are still
            // called, and the longest wait is the one shown.
            case PLUGIN_WAIT:
            case PLUGIN_WAIT + 1:
                PauseRequested = 1;
                RaisePauseRemaining(params.WaitMs);
                break;
            case PLUGIN_STOP_ACQUISITION:
                StopRequest = 1;
                break;
            case PLUGIN_FAILED:
                PluginFailed(plugin);
                // Step sets the state again from the handler's result. During a display the error
                // therefore waits in StateAfterDisplay until the last record is drawn.
                SetState(AcquireError);
                return false;
            default:
                break;
            }
        }
    }
    return true;
}

// One refusal is enough to prevent the display, but the other plugins are still called with the
// capture.
bool CStateMachine::NotifyDisplayCapture()
{
    bool display = true;
    for (CPluginInfo* plugin : ActivePlugins) {
        if (!plugin->IsEnabled())
            continue;
        for (std::size_t i = 0; i < DisplayBuffers.size(); ++i) {
            CCaptureBuffer* buffer = DisplayBuffers[i];
            if (!buffer)
                break;
            // The comparison covers changes made in this call; GeometryChanged covers those made
            // before the capture, and as it names no board it updates each one reached here.
            const Geometry geometry(buffer);
            const std::int32_t result = plugin->Call(PLUGIN_DISPLAY_CAPTURE, buffer);
            if ((GeometryChanged || !(Geometry(buffer) == geometry)) && Boards[i])
                Boards[i]->SetPixfoldParameters(buffer->SamplesPerRecord, buffer->SamplesPerSecond);
            // A failure ends the calls to this plugin for this capture but does not count as a
            // refusal to display.
            if (result == PLUGIN_FAILED) {
                PluginFailed(plugin);
                break;
            }
            if (result == PLUGIN_NO_DISPLAY) {
                display = false;
                break;
            }
        }
    }
    // Cleared only after the last plugin, so the flag applies to the whole round and not to the
    // next capture.
    GeometryChanged = 0;
    return display;
}
