/*
 * Decides what becomes of a capture file once a recording run is over and puts the engine back
 * into its normal state. KeepStreamFile compares the completed transfers with the planned ones and
 * keeps, patches or deletes the file; ShowKeptFile then loads a kept one for display.
 * EndStreamingRun undoes the streaming setup in a fixed order, because the worker may still hold
 * pointers to the stream buffers. The remaining functions check run counts, pause a polling loop
 * and word the messages.
 */
#include "acquisition/RecordingFiles.h"

#include "acquisition/IRecordingHost.h"
#include "acquisition/StateMachine.h"
#include "acquisition/StreamSettingsOverride.h"
#include "board/BoardSystem.h"
#include "board/CaptureFileHeader.h"
#include "core/ErrorText.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <unistd.h>

namespace recording {

bool DeleteFile(const std::string& path, const char* failureLine)
{
    if (::unlink(path.c_str()) == 0)
        return true;
    LogPrintf(failureLine, path, errno);
    return false;
}

std::string WithWriteError(std::string message, const CStateMachine& engine)
{
    if (const int error = engine.FileWriteError.load())
        message += "\n" + ErrorText(static_cast<std::uint32_t>(error));
    return message;
}

bool CheckRunValue(const char* what, std::int64_t value, std::int64_t maximum)
{
    if (value >= 1 && value <= maximum)
        return true;
    const std::string text = FormatResMessage(sid::RecordingRunOutOfRange, std::string(what),
                                              std::to_string(value), std::to_string(maximum));
    LogPrintf("%s", text);
    platform::AfxMessageBox(text, platform::MB_OK | platform::MB_ICONWARNING);
    return false;
}

namespace {

// KeepStreamFile ignores the result: the transfers are on disk either way, so a header that cannot
// be patched costs a warning and not the file. Both numbers are narrowed to int and must fit.
bool PatchHeader(CStateMachine& engine, const std::string& path, std::int64_t count, std::int64_t start)
{
    if (engine.UpdateFileHeader(path, static_cast<int>(count), static_cast<int>(start)))
        return true;
    platform::AfxMessageBox(FormatResMessage(sid::RecordingFileKept, path),
                            platform::MB_OK | platform::MB_ICONWARNING);
    return false;
}

} // namespace

bool KeepStreamFile(CStateMachine& engine, const std::string& path, std::int64_t done, std::int64_t total,
                    bool cancelled, bool overflow, const char* deleteFailureLine)
{
    // The engine closes its file at the end of a run; a run that never started still holds it.
    if (!engine.Running.load())
        engine.CloseCaptureFile();
    // Clamped for the messages alone; the comparisons and the header patch use the full values.
    const int c = static_cast<int>(std::min<std::int64_t>(done, INT_MAX));
    const int t = static_cast<int>(std::min<std::int64_t>(total, INT_MAX));
    if (done > 0 && done < total) {
        // A cancel goes before an overflow when both are set, and the engine's write error is
        // added just to the third question.
        const std::uint32_t id = cancelled  ? sid::SavePartialAfterCancel
                                 : overflow ? sid::SavePartialAfterOverflow
                                            : sid::SavePartialAfterError;
        const std::uint32_t icon =
            cancelled || overflow ? platform::MB_ICONQUESTION : platform::MB_ICONWARNING;
        std::string question = FormatResMessage(id, c, t);
        if (id == sid::SavePartialAfterError)
            question = WithWriteError(std::move(question), engine);
        // A program ending on a signal keeps the completed transfers without asking.
        if (platform::PromptsEnded() ||
            platform::AfxMessageBox(question, platform::MB_YESNO | icon) == platform::IDYES ||
            platform::PromptsEnded()) {
            // Also reached when the prompts end while the box is open: its result is then no real
            // answer, and taking it for a No would delete the data.
            PatchHeader(engine, path, done, 0);
            return true;
        }
        DeleteFile(path, deleteFailureLine);
        return false;
    }
    // With a ring of 10 and 25 completed transfers the header gets count 10 and start 5: slot 5
    // would be written next, so it holds the oldest transfer.
    if (done > total) {
        // An endless run wrote its ring of total transfers over and over.
        PatchHeader(engine, path, total, done % total);
        return true;
    }
    if (done == total)
        return true;
    // What is left here is a run without a completed transfer. A user who cancelled it needs no
    // error box, but the file goes all the same.
    if (!cancelled)
        platform::AfxMessageBox(WithWriteError(FormatResMessage(sid::SaveTransferFailed, c, t, path), engine),
                                platform::MB_OK | platform::MB_ICONERROR);
    DeleteFile(path, deleteFailureLine);
    return false;
}

void ShowKeptFile(IRecordingHost& host, CStateMachine& engine, const std::string& path)
{
    CAPTURE_FILE_HEADER header{};
    if (!ReadCaptureFileHeader(path, &header, nullptr) ||
        !engine.LoadCaptureFile(path, 0, 0, true, UINT_MAX)) {
        platform::AfxMessageBox(FormatResString(sid::OpenFileFailed, path),
                                platform::MB_OK | platform::MB_ICONERROR);
        return;
    }
    if (header.RecordsPerBoard > 1 || header.Acquisitions > 1)
        host.BrowseCaptureFile(path, header.RecordsPerBoard, header.Acquisitions);
}

void PauseWhileRunning(IRecordingHost& host, const CStateMachine& engine, std::uint32_t ms)
{
    // A pause of 25 ms sleeps 10, 10 and 5; the minimum keeps the last slice from overshooting.
    for (std::uint32_t slept = 0; slept < ms && engine.Running.load(); slept += 10)
        host.Sleep(std::min<std::uint32_t>(10, ms - slept));
}

void EndStreamingRun(IRecordingHost& host, CBoardSystem& system, CStateMachine& engine,
                     CStreamSettingsOverride& saved, bool quiet)
{
    saved.Restore();
    // The stream buffers are switched off before the boards are asked for their next buffers.
    // NextCaptureBuffers(false) moves the old capture pointers to the display, so the
    // Refresh(true) after it is needed to make the worker drop them.
    system.EnableStreamBuffers(false);
    engine.NextCaptureBuffers(false);
    engine.Refresh(true);
    // A frame the worker began before the reset may still read the stream buffers: let it
    // end before they go.
    if (!engine.Running)
        engine.WaitDrawn(platform::kInfinite);
    system.FreeStreamBuffers();
    // Has to follow Restore, so that the boards are set up from the user's own settings again.
    host.ReapplySettings();
    if (quiet) {
        engine.UpdateDisplay = 1;
        host.StartCanvasTimers();
    }
}

} // namespace recording
