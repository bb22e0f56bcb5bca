// The window messages other threads, tool windows and plugins send to the main window, the end
// of the session and resizing. Suspend and resume have no portable signal here and are not
// handled.
#include "mainwnd/KorvelDsoDlg.h"

#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/WindowMessages.h"
#include "core/ui/ProgressWnd.h"
#include "display/Canvas.h"
#include "mainwnd/ChannelMask.h"
#include "mainwnd/FrontPanel.h"
#include "platform/Utf.h"
#include "platform/ui/Prompts.h"

#include <QAction>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QSessionManager>
#include <filesystem>

namespace {

// Null while no board system is open or the system has no engine, so callers test the result
// before using it.
CStateMachine* Engine()
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    return system ? system->GetEngine() : nullptr;
}

// The message carries a pointer to zero-terminated UTF-16 text, which has to stay valid until the
// handler has run. The text is converted to UTF-8 into a string of its own, and a null pointer
// gives an empty string.
std::string WideText(intptr_t lParam)
{
    const auto* text = reinterpret_cast<const char16_t*>(lParam);
    return text ? platform::Utf16ToUtf8(text) : std::string();
}

} // namespace

void CKorvelDsoDlg::InstallMessageHandlers()
{
    const CGlobal& global = CGlobal::Instance();
    OnMessage(global.WM_DSO_ACQUIRE_STOPPED,
              [this](uintptr_t w, intptr_t l) { return OnAcquireStopped(w, l); });
    OnMessage(global.WM_DSO_CANVAS_UPDATE, [this](uintptr_t w, intptr_t l) { return OnCanvasUpdate(w, l); });
    OnMessage(global.WM_DSO_DIALOG_DESTROYED, [this](uintptr_t w, intptr_t) { return OnDialogDestroyed(w); });
    OnMessage(global.WM_DSO_PROGRESS, [this](uintptr_t w, intptr_t l) { return OnProgressRequest(w, l); });
    // wParam is the number of records and lParam the number of acquisitions, with one transfer
    // each. A negative value in either makes StartAcquisition fall back on the configuration.
    OnMessage(WM_DSO_START_ACQUISITION, [this](uintptr_t w, intptr_t l) {
        return static_cast<intptr_t>(StartAcquisition(static_cast<int>(w), 1, static_cast<int>(l), 0, 1));
    });
    // The result is 0 whether or not an image was saved, so the sender learns nothing from it.
    OnMessage(WM_DSO_SAVE_IMAGE, [this](uintptr_t, intptr_t l) {
        if (l && m_canvasObject)
            m_canvasObject->SaveImage(std::filesystem::path(WideText(l)));
        return intptr_t{0};
    });
    // The cast gives null for an application object without a GUI, and the session hook is then
    // left out.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            // The end of the session is refused in one case: a run is going and could not be
            // stopped.
            if (!OnQueryEndSession())
                manager.cancel();
        });
}

// wParam names the command whose effect is wanted and lParam carries its argument. Cases that
// break go on to the common tail, which publishes the boards' settings and redraws; cases that
// return 0 skip both.
intptr_t CKorvelDsoDlg::OnCanvasUpdate(uintptr_t wParam, intptr_t lParam)
{
    CConfig& config = CConfig::Instance();
    const auto source = static_cast<std::uint32_t>(wParam);
    // The trigger commands form a range of ids, and the distance from its first id is the index
    // handed on.
    if (cmd::ConfigureTrigger.Contains(source)) {
        UpdateTriggerMarkers(static_cast<int>(source - cmd::ConfigureTrigger.first));
        return 0;
    }
    switch (source) {
    case cmd::ViewNextMode:
        if (lParam < 0 || lParam > 2)
            return 0;
        ApplyViewMode(static_cast<int>(lParam));
        break;
    case cmd::ConfigureView:
        // Bit 2 asks for a full reopen and outranks the other bits: with lParam 5 the system is
        // reopened and the panel branch for bit 0 is not reached.
        if (lParam & 4) {
            ReopenSystem();
            return 0;
        }
        // Bit 0 refreshes the panels and the background. The persistence is cleared below with or
        // without it, even for lParam 0.
        if (lParam & 1) {
            UpdateAllPanels();
            if (m_canvasObject)
                m_canvasObject->UpdateBackground();
        }
        PanelClearPersistence();
        break;
    case cmd::ToolsApiTrace:
        m_bApiTraceOn = lParam != 0;
        if (QAction* trace = m_commands->Action(cmd::ToolsApiTrace)) {
            trace->setCheckable(true);
            trace->setChecked(m_bApiTraceOn);
        }
        if (m_canvasObject)
            m_canvasObject->SetApiTraceIndicator(m_bApiTraceOn);
        break;
    // An lParam of 5, binary 101, enables channels 0 and 2.
    case cmd::ConfigureInputEnables:
        // Bit j enables channel j, for every one of the 64 channels a system can have.
        ApplyChannelEnableMask(config, static_cast<std::uint64_t>(lParam));
        for (CBoard* board : SystemBoards()) {
            CBoardSettings& settings = board->GetSettings();
            settings.InitChannelParameters();
            settings.m_applyPending.store(1);
            settings.InitClockParameters();
            settings.m_applyPending.store(1);
        }
        UpdateControls();
        PanelClearPersistence();
        PanelChanged(cmd::ConfigureInputEnables, 0);
        break;
    default:
        return 0;
    }
    // The worker reads the settings through the boards' snapshots only.
    for (CBoard* board : SystemBoards())
        board->GetSettings().PublishSnapshot();
    RefreshDisplay();
    return 0;
}

// Drops the window's entry from m_toolWindows; an id that is not there changes nothing. For 284
// the global flag of the log window is cleared as well, so it does not go on reporting the window
// as open.
intptr_t CKorvelDsoDlg::OnDialogDestroyed(uintptr_t dialogId)
{
    const auto id = static_cast<int>(dialogId);
    m_toolWindows.erase(id);
    if (id == 284)
        CGlobal::Instance().m_logWindowOpen.store(0);
    return 0;
}

// The meaning of lParam depends on the code: a text pointer for open, set text and message box, a
// number for the position, and a pointer to a 32-bit result for the cancel query. The return value
// is 1 for a handled code, and 0 for an unknown one or a cancel query without a progress window.
intptr_t CKorvelDsoDlg::OnProgressRequest(uintptr_t code, intptr_t lParam)
{
    switch (code) {
    case 0: // PROGRESS_CLOSE
        if (m_pProgressWnd) {
            m_pProgressWnd->PumpMessages();
            m_pProgressWnd->Hide();
            delete m_pProgressWnd;
            // With the pointer at null, late position and text requests are ignored until the next
            // open, and a second close is harmless.
            m_pProgressWnd = nullptr;
        }
        return 1;
    case 1: { // PROGRESS_OPEN
        // An open request while a progress window exists replaces it; deleting a null pointer does
        // nothing.
        delete m_pProgressWnd;
        const std::string title = WideText(lParam);
        m_pProgressWnd = new CProgressWnd(this, title, 1);
        m_pProgressWnd->PumpMessages();
        m_pProgressWnd->ShowModal(title, 1);
        return 1;
    }
    case 2: // PROGRESS_SET_POS
        if (m_pProgressWnd) {
            m_pProgressWnd->SetPos(static_cast<int>(lParam));
            m_pProgressWnd->PumpMessages();
        }
        return 1;
    case 3: // PROGRESS_SET_TEXT
        if (m_pProgressWnd) {
            m_pProgressWnd->SetText(WideText(lParam));
            m_pProgressWnd->PumpMessages();
        }
        return 1;
    case 4: // PROGRESS_QUERY_CANCEL
        if (!m_pProgressWnd)
            return 0;
        // Waiting input is handled before the flag is read, so a click on Cancel that is still
        // queued counts in this answer.
        m_pProgressWnd->PumpMessages();
        // The result pointer may be null. The return value of 1 says that there is a progress
        // window, not that the user cancelled.
        if (auto* cancelled = reinterpret_cast<std::int32_t*>(lParam))
            *cancelled = m_pProgressWnd->Cancelled() ? 1 : 0;
        return 1;
    case 5: // PROGRESS_MESSAGE_BOX
        platform::AfxMessageBox(WideText(lParam), platform::MB_OK | platform::MB_ICONINFORMATION);
        return 1;
    case 6: // PROGRESS_SHOW_LOG
        OnCommand(cmd::ViewLogFile);
        return 1;
    case 7: // PROGRESS_CLEAR_LOG
        CLogFile::Instance().Clear();
        return 1;
    default:
        return 0;
    }
}

// True means the session may end: no run was going, or the run has been stopped. False means the
// stop failed.
bool CKorvelDsoDlg::OnQueryEndSession()
{
    CStateMachine* engine = Engine();
    if (!engine || engine->Running.load() == 0)
        return true;
    // Set just when a run is being cut short, so the next start takes it up again while an idle
    // program leaves the setting as it was.
    CConfig::Instance().RunAcquisitionOnStartup = true;
    // Drops a resume that a deferred command had asked for, which would otherwise start a new run
    // during shutdown.
    m_bResumeRun = 0;
    if (engine->Stop(cmd::Stop, 0))
        return true;
    LogPrintf("[1424] Stop on end session failed");
    return false;
}

void CKorvelDsoDlg::OnEndSession()
{
    if (m_bClosing)
        return;
    // A run is stopped and resumes at the next start, as at the end of the desktop session.
    OnQueryEndSession();
    // Full screen is left before the placement is stored, so the normal window frame is what gets
    // saved and not the full-screen one.
    if (m_bFullScreen)
        OnFullScreen();
    if (m_bInitialized)
        StoreWindowPlacement();
    // Set before EndDialog, so a further call made while the window closes returns at the top.
    m_bClosing = true;
    EndDialog(platform::IDCANCEL);
}

void CKorvelDsoDlg::resizeEvent(QResizeEvent* event)
{
    platform::Dialog::resizeEvent(event);
    // The layout moves the panel and grows the canvas; the display is drawn again at its size.
    if (!m_bInitialized || m_bFullScreen || isMinimized())
        return;
    // Resizes in full screen or while minimised returned above, so m_rcWindow keeps the last frame
    // from outside those states. frameGeometry includes the title bar and borders.
    m_rcWindow = frameGeometry();
    PanelClearPersistence();
    RefreshDisplay();
}
