/*
 * Gives recording runs access to the main window through the IRecordingHost interface. Dialog
 * choices are loaded from the configuration and written back only on acceptance, while start, stop
 * and browsing are forwarded to the window. The one piece of state kept here is the progress
 * window: ShowProgress creates it, the range, position, text and pump calls act on it, and
 * HideProgress destroys it. Outside that span those calls do nothing, so a run may make them
 * freely.
 */
#include "mainwnd/RecordingHost.h"

#include "acquisition/AcquireToFileRun.h"
#include "acquisition/ui/StdPropSheet.h"
#include "acquisition/ui/StmPropSheet.h"
#include "acquisition/ui/StreamDlg.h"
#include "acquisition/ui/StreamWizardHost.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ui/ProgressWnd.h"
#include "display/Canvas.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "platform/Event.h"
#include "platform/Messages.h"
#include "platform/ui/Ids.h"

#include <exception>
#include <utility>

CRecordingHost::CRecordingHost(CKorvelDsoDlg& window) : m_window(window) {}

CRecordingHost::~CRecordingHost() = default;

// False means the dialog was not accepted, and then neither the configuration nor fileName has
// changed.
bool CRecordingHost::RunAcquireToFileDialog(std::string& fileName)
{
    CConfig& config = CConfig::Instance();
    const CGlobal& global = CGlobal::Instance();
    const CBoardSystem* system = global.m_boardSystem.get();
    const CBoard* master = system ? system->GetMasterBoard() : nullptr;
    CStreamDlg dlg(&m_window);
    dlg.UserDataFolder = global.m_userDataRoot.string();
    dlg.FileName = FileTimestampText(false);
    // With no folder stored yet, the user data folder is offered.
    dlg.Directory = config.StreamFolder.empty() ? dlg.UserDataFolder : config.StreamFolder;
    dlg.Acquisitions = config.StreamAcquisitionsToComplete;
    dlg.Pause_ms = config.StreamDelay_ms;
    dlg.UpdateDisplay = config.StreamUpdateDisplay ? 1 : 0;
    dlg.DisplayFile = config.StreamShowViewDlg ? 1 : 0;
    // Without a master board the size is worked out for 8 bits per sample.
    dlg.BytesPerAcquisition =
        CAcquireToFileRun::BytesPerAcquisition(config, master ? master->GetBitsPerSample() : 8);
    // 4 channels give 192 + 160 = 352 bytes. A negative channel count is taken as 0, so the
    // unsigned result cannot wrap.
    dlg.HeaderBytes = static_cast<std::uint32_t>(192 + 40 * std::max(config.ChannelCount, 0));
    if (dlg.DoModal() != platform::IDOK)
        return false;
    config.StreamFolder = dlg.Directory;
    config.StreamAcquisitionsToComplete = dlg.Acquisitions;
    config.StreamDelay_ms = dlg.Pause_ms;
    config.StreamUpdateDisplay = dlg.UpdateDisplay != 0;
    config.StreamShowViewDlg = dlg.DisplayFile != 0;
    // The name goes only to the caller. It is not stored, and the next dialog starts from a fresh
    // timestamp.
    fileName = dlg.FileName;
    return true;
}

bool CRecordingHost::RunStreamWizard(StreamWizard kind, bool quickStart, StreamWizardResult& result)
{
    const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    StreamWizardHost host = StreamWizardHost::ForMasterBoard(system ? system->GetMasterBoard() : nullptr);
    // The wizard opens the window's own settings dialogs through these callbacks, each with the
    // parent the wizard passes. They capture this object, so it must outlive the wizard.
    host.openHorizontal = [this](QWidget* parent) { m_window.RunHorizontalDlgModal(parent); };
    host.openVertical = [this](QWidget* parent) { m_window.RunVerticalDlgModal(parent); };
    host.openTrigger = [this](QWidget* parent) { m_window.RunTriggerDlgModal(parent); };
    // quickStart matters only for streaming to disk. The memory wizard does not take it.
    return kind == StreamWizard::StreamToDisk
               ? RunStreamToDiskWizard(&m_window, std::move(host), quickStart, &result)
               : RunStreamToMemoryWizard(&m_window, std::move(host), &result);
}

int CRecordingHost::StartAcquisition(int records, int transfers, int count, int save, int yield)
{
    return m_window.StartAcquisition(records, transfers, count, save, yield);
}

void CRecordingHost::StopAcquisition()
{
    m_window.OnStop();
}

void CRecordingHost::ReapplySettings()
{
    // A standard exception ends here as a log line, so the run that asked carries on without
    // learning that the settings failed.
    try {
        m_window.ReapplySettings();
    } catch (const std::exception& e) {
        LogPrintf("%s", e.what());
    }
}

bool CRecordingHost::OverflowSeen() const
{
    return m_window.m_bOverflowSeen != 0;
}

void CRecordingHost::StartCanvasTimers()
{
    if (CCanvas* canvas = m_window.CanvasObject())
        canvas->StartTimers();
}

void CRecordingHost::ShowProgress(const std::string& title, int bars, bool smooth)
{
    // A window still open from an earlier call is destroyed once the new one has been built.
    m_progress = std::make_unique<CProgressWnd>(&m_window, title, bars, smooth);
    m_progress->ShowModal(title, bars);
}

void CRecordingHost::SetProgressRange(int bar, int upper)
{
    // The bar comes first in this interface but after the values in the progress window's calls.
    // Ranges start at 0.
    if (m_progress)
        m_progress->SetRange(0, upper, bar, 1);
}

void CRecordingHost::SetProgressPos(int bar, int pos)
{
    if (m_progress)
        m_progress->SetPos(pos, bar);
}

void CRecordingHost::SetProgressText(int bar, const std::string& text)
{
    if (m_progress)
        m_progress->SetText(text, bar);
}

void CRecordingHost::PumpProgress()
{
    if (m_progress)
        m_progress->PumpMessages();
}

bool CRecordingHost::ProgressCancelled() const
{
    // False when no window is shown, so a run has to read the cancel state before it calls
    // HideProgress.
    return m_progress && m_progress->Cancelled();
}

void CRecordingHost::HideProgress()
{
    if (m_progress)
        m_progress->Hide();
    m_progress.reset();
}

void CRecordingHost::Sleep(std::uint32_t ms)
{
    // Nothing ever signals this local event, so the wait lasts for the full time while still
    // serving the send queue. A plain sleep would block that queue.
    platform::Event never;
    platform::WaitServing(never, ms);
}

bool CRecordingHost::BrowseCaptureFile(const std::string& path, std::int64_t recordsPerAcquisition,
                                       std::int64_t acquisitions)
{
    return m_window.ShowCaptureFileBrowser(path, recordsPerAcquisition, acquisitions);
}
