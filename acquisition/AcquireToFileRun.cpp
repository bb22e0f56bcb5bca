/*
 * Records a fixed number of acquisitions into one capture file and settles what becomes of that
 * file. Run asks for the name, checks the counts, creates the file, starts the engine through the
 * host and polls the engine's counters until the run ends or is cancelled. The order matters: the
 * file exists before the start, the settings changed for the run are put back before the outcome
 * is judged, and a stopped engine's file is closed before its header is rewritten or it is
 * deleted. The finished count against the requested one decides between keeping, asking and
 * deleting.
 */
#include "acquisition/AcquireToFileRun.h"

#include "acquisition/IRecordingHost.h"
#include "acquisition/RecordingFiles.h"
#include "acquisition/StateMachine.h"
#include "acquisition/StreamGeometry.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <climits>

// Only references are stored, so host, system and settings must outlive this object.
CAcquireToFileRun::CAcquireToFileRun(IRecordingHost& host, CBoardSystem& system, CConfig& config)
    : m_host(host), m_system(system), m_config(config)
{
}

std::int64_t CAcquireToFileRun::BytesPerAcquisition(const CConfig& config, int bitsPerSample)
{
    // Widened before multiplying, so the product is formed in 64 bits. With method 2, 10 transfers
    // of 100 records make 1000 records; otherwise one capture is the whole acquisition.
    const std::int64_t records =
        config.TransferMethod == 2 ? std::int64_t{config.TransfersPerAcquisition} * config.RecordsPerTransfer
                                   : std::int64_t{config.RecordsPerCapture};
    // Bits are rounded up to whole bytes: 8 bits take 1 byte, 12 bits take (12 + 7) / 8 = 2.
    return StreamBytesPerTransfer(EnabledChannelCount(config), records, config.SamplesPerRecord, 0,
                                  (bitsPerSample + 7) / 8);
}

void CAcquireToFileRun::Run()
{
    CStateMachine* engine = m_system.GetEngine();
    CBoard* master = m_system.GetMasterBoard();
    if (!engine || !master)
        return;
    if (engine->Running.load()) {
        LogPrintf("[302] Invalid state for acquire to disk");
        return;
    }
    std::string fileName;
    if (!m_host.RunAcquireToFileDialog(fileName))
        return;
    CConfig& config = m_config;
    const std::string userData = CGlobal::Instance().m_userDataRoot.string();
    m_path = RecordingFilePath(config.StreamFolder, fileName, userData);
    // A reference, not a copy: if m_path changes when the plugins are notified, the browser and
    // the final message use the new name.
    const std::string& path = m_path;

    const bool autoDma = config.TransferMethod == 2;
    const std::int64_t records = autoDma ? config.RecordsPerTransfer : config.RecordsPerCapture;
    const std::int64_t transfers = autoDma ? config.TransfersPerAcquisition : 1;
    const std::int64_t requested = config.StreamAcquisitionsToComplete;
    // Checked as 64-bit values because they are cast to int below. The product comes last, after
    // both factors have passed: 100000 acquisitions of 100000 transfers pass singly, but their
    // product exceeds INT_MAX.
    if (!recording::CheckRunValue("the records per transfer", records, INT_MAX) ||
        !recording::CheckRunValue("the transfers per acquisition", transfers, INT_MAX) ||
        !recording::CheckRunValue("the acquisitions", requested, INT_MAX) ||
        !recording::CheckRunValue("the total transfers", requested * transfers, INT_MAX))
        return;
    const int N = static_cast<int>(requested);
    const std::int64_t bytesPerAcquisition = BytesPerAcquisition(config, master->GetBitsPerSample());

    // Comes before any setting is changed, so a failure here can return with nothing to restore.
    if (!engine->CreateCaptureFile(path, N, false, false, false, false)) {
        platform::AfxMessageBox(FormatResString(sid::OpenFileFailed, path), platform::MB_OK);
        return;
    }
    m_host.ShowProgress(LoadResString(sid::AcquireToFile), 1, false);
    // The bar counts transfers, not acquisitions: 5 acquisitions of 10 transfers give a range of 0
    // to 50.
    m_host.SetProgressRange(0, static_cast<int>(transfers * N));
    m_host.SetProgressPos(0, 0);
    m_host.PumpProgress();

    // Transfer method 1 is run as 0; 0 and 2 stay.
    const int savedMethod = config.TransferMethod;
    if (savedMethod == 1)
        config.TransferMethod = 0;
    const bool quiet = !config.StreamUpdateDisplay;
    if (quiet)
        engine->UpdateDisplay = 0;

    bool cancelled = false;
    // A run that has already ended by this check skips the loop and goes straight to the clean-up
    // and the result.
    if (m_host.StartAcquisition(static_cast<int>(records), static_cast<int>(transfers), N, 1, 0) &&
        engine->Running.load()) {
        do {
            m_host.SetProgressPos(0, engine->BuffersDone.load());
            m_host.SetProgressText(
                0, FormatResMessage(sid::SavedAcquisitionsProgress, engine->AcquisitionsFinished.load(), N));
            m_host.PumpProgress();
            if (m_host.ProgressCancelled()) {
                m_host.StopAcquisition();
                cancelled = true;
                break;
            }
            recording::PauseWhileRunning(m_host, *engine, 100);
        } while (engine->Running.load());
    }
    // No path returns between the override and this line, so the user's choice comes back after a
    // failed start or a cancel too.
    config.TransferMethod = savedMethod;
    if (quiet) {
        engine->UpdateDisplay = 1;
        m_host.StartCanvasTimers();
    }

    const int n = engine->AcquisitionsFinished.load();
    const std::uint32_t ms = engine->RunTime_ms.load();
    const std::int64_t bytes = std::int64_t{n} * bytesPerAcquisition;
    // A run time of 0 gives a rate of 0 instead of a division by zero; 50000000 bytes in 2000 ms
    // give 25000000 B/s.
    const double rate = ms ? static_cast<double>(bytes) * 1000.0 / ms : 0.0;
    const auto logSaved = [&] {
        LogPrintf("[408] Saved %d acquisitions (%s) in %s (%s)", n, FormatByteCount(bytes),
                  FormatDuration(ms / 1000.0), FormatSiValue(rate, "B/s"));
    };
    // A file not kept is logged as deleted, not as saved.
    const auto deleteFile = [&] {
        if (recording::DeleteFile(path, "[359] DeleteFile %s failed -- %d"))
            LogPrintf("[411] Deleted %s with %d of %d acquisitions", path, n, N);
    };
    m_host.HideProgress();

    // After a cancel the engine may still be running and using the file, so it is closed here only
    // once the engine has stopped.
    if (!engine->Running.load())
        engine->CloseCaptureFile();
    const std::string failed =
        recording::WithWriteError(FormatResMessage(sid::SaveAcquisitionFailed, n, N, path), *engine);
    // With N = 10, 4 finished acquisitions lead to the question, 10 are kept without asking, and 0
    // delete the file.
    if (n > 0 && n < N) {
        const std::string question =
            cancelled ? FormatResMessage(sid::SaveCompletedAcquisitions, n, N)
                      : recording::WithWriteError(FormatResMessage(sid::SaveAcquisitionsAfterError, n, N), *engine);
        const std::uint32_t icon = cancelled ? platform::MB_ICONQUESTION : platform::MB_ICONWARNING;
        // A program ending on a signal keeps the completed acquisitions without asking.
        if (!platform::PromptsEnded() &&
            platform::AfxMessageBox(question, platform::MB_YESNO | icon) != platform::IDYES &&
            !platform::PromptsEnded()) {
            // A user who cancelled needs no error message; only a run that ended by itself reports
            // one.
            if (!cancelled)
                platform::AfxMessageBox(failed, platform::MB_OK | platform::MB_ICONERROR);
            deleteFile();
            return;
        }
        // The file was created for N acquisitions, so a partial one gets its real length: 4
        // acquisitions of 10 transfers give 40 entries. If that update fails, the user is warned
        // and the file stays.
        logSaved();
        // The file holds one entry per transfer.
        if (!engine->UpdateFileHeader(path, static_cast<int>(n * transfers), 0))
            platform::AfxMessageBox(FormatResMessage(sid::RecordingFileKept, path),
                                    platform::MB_OK | platform::MB_ICONWARNING);
    } else if (n != N) {
        if (!cancelled)
            platform::AfxMessageBox(failed, platform::MB_OK | platform::MB_ICONERROR);
        deleteFile();
        return;
    } else {
        logSaved();
    }

    engine->NotifyFileSaved(m_path);
    if (N > 1 && config.StreamShowViewDlg) {
        recording::ShowKeptFile(m_host, *engine, path);
        return;
    }
    // The display was switched off during the run, so it is refreshed now; the browser path above
    // returns before this.
    if (quiet)
        engine->Refresh(false);
    platform::AfxMessageBox(FormatResString(sid::SavedAcquisitionsTo, n, path),
                            platform::MB_OK | platform::MB_ICONINFORMATION);
}
