/*
 * Builds the main window, brings the program up behind it, routes its commands and takes
 * everything down again. The constructor creates canvas, front panel and menus and maps the
 * handlers; RunModalLoop then runs the bring-up, which opens the board system, before it enters
 * the event loop. Menus, keys and controls end in one command dispatch, and work that must not run
 * inside the current handler is posted to the window instead. Closing has a fixed order:
 * acquisition stops first, then the tool windows go, then the boards. Settings and window handle
 * are shared through CConfig and CGlobal.
 */
#include "mainwnd/KorvelDsoDlg.h"

#include "acquisition/PluginList.h"
#include "acquisition/StateMachine.h"
#include "analysis/IReferenceReaderHost.h"
#include "board/BoardFactory.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/ui/ColorTabCtrl.h"
#include "core/ui/ComboHelpers.h"
#include "core/ui/GripperCtrl.h"
#include "core/ui/ImageButtonWithStyle.h"
#include "core/ui/ProgressWnd.h"
#include "core/ui/WindowPosition.h"
#include "display/Canvas.h"
#include "display/CanvasEngineHost.h"
#include "display/ui/CanvasWidget.h"
#include "files/ui/ImportDialogHost.h"
#include "mainwnd/DemoDlg.h"
#include "mainwnd/MainMenu.h"
#include "mainwnd/MainWindowCommands.h"
#include "mainwnd/SplashWndThread.h"
#include "platform/Messages.h"
#include "platform/Tick.h"
#include "platform/WinParse.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/UiContext.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kDataVerificationFlag = 0x80; // DebugFlags

// The controls whose tip follows the state of the panel they belong to.
constexpr int kDynamicTipControls[] = {
    cmd::PanelInputSettings, cmd::PanelInputMinus,    cmd::PanelInputPlus,    cmd::PanelInputScale,
    cmd::PanelMathMinus,     cmd::PanelMathPlus,      cmd::PanelMathScale,    cmd::PanelReferenceMinus,
    cmd::PanelReferencePlus, cmd::PanelTimebaseMinus, cmd::PanelTimebasePlus, cmd::PanelTimebase};

// The icons the template names: 128 the program, 150 minus, 152 time-base plus, 153 panel plus,
// 161 Run, 162 Stop.
QIcon DrawnIcon(int id)
{
    // The picture starts transparent, so an id without a case gives an empty icon.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (id) {
    case 128:
        p.fillRect(1, 2, 14, 12, QColor(16, 32, 64));
        p.setPen(QPen(QColor(255, 220, 0), 1.5));
        p.drawLine(2, 10, 5, 5);
        p.drawLine(5, 5, 9, 12);
        p.drawLine(9, 12, 14, 6);
        break;
    case 150:
        p.fillRect(3, 7, 10, 2, Qt::black);
        break;
    // Both plus icons are the minus bar with an upright bar of the same length across it.
    case 152:
    case 153:
        p.fillRect(3, 7, 10, 2, Qt::black);
        p.fillRect(7, 3, 2, 10, Qt::black);
        break;
    // The braces give play a scope of its own; without them the later labels would jump past its
    // initialisation, which C++ does not allow.
    case 161: {
        const QPointF play[] = {{4, 2}, {13, 8}, {4, 14}};
        p.setBrush(QColor(0, 150, 0));
        p.setPen(Qt::NoPen);
        p.drawPolygon(play, 3);
        break;
    }
    case 162:
        p.fillRect(3, 3, 10, 10, QColor(190, 0, 0));
        break;
    default:
        break;
    }
    return QIcon(pixmap);
}

} // namespace

CKorvelDsoDlg::CKorvelDsoDlg(QWidget* parent) : platform::Dialog(IDD, parent)
{
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    // Created first: the controls' context menus and the main menu take their actions from this
    // set. What it dispatches comes back through OnCommand.
    m_commands = new platform::CommandSet(this);
    m_commands->SetDispatch([this](std::uint32_t id) { OnCommand(static_cast<int>(id)); });
    CreateControls();
    // Has to come before the first MapCommand, which hands commands of the table to the router of
    // m_mainCommands, and that object is created here.
    BuildMainMenu();

    CGlobal& global = CGlobal::Instance();
    // Windows of any thread reach the main window through its handle from here on.
    global.m_hMainWnd = Handle();
    platform::SetMainWindowHandle(Handle());
    platform::SetDialogDestroyedMessage(global.WM_DSO_DIALOG_DESTROYED);

    MapCommand(cmd::FileExit, [this] { OnExit(); });
    MapCommand(cmd::ViewBrowseRecords, [this] { OnBrowseRecords(); });
    MapCommand(cmd::ViewBrowseFile, [this] { OnBrowseFile(); });
    InstallRunControl();
    InstallToolWindows();
    InstallDiagTools();
    InstallDiagWindows();
    InstallRecordingRuns();
    InstallChannelCommands();
    InstallSettingsDialogs();
    InstallViewCommands();
    InstallSettingsCommands();
    InstallHelpCommands();
    InstallDataFileCommands();
    InstallCalibrationCommands();
    InstallSaveAs();
    // The reference readers' questions: the import dialog and array chooser over this window,
    // with the facts of whichever system is open when they ask.
    m_readerHost = std::make_unique<CImportDialogHost>(this);
    m_readerHost->FollowOpenSystem();
    SetReferenceReaderHost(m_readerHost.get());
}

CKorvelDsoDlg::~CKorvelDsoDlg()
{
    // Repeats what CloseForExit does, since the window can also end without it, for instance when
    // the demo dialog is cancelled during the bring-up.
    m_regNotify.Stop();
    // A host that somebody else has installed since is left in place.
    if (GetReferenceReaderHost() == m_readerHost.get())
        SetReferenceReaderHost(nullptr);
    // A tool's timer could fire in a pump of the close and reach the freed boards.
    DestroyToolWindows();
    CloseBoardSystem();
    // The canvas's window goes before the canvas it shows.
    delete m_canvasWidget;
    m_canvasWidget = nullptr;
    m_canvas = nullptr;
    // Null after CloseForExit, and deleting null does nothing.
    delete m_pProgressWnd;
    m_pProgressWnd = nullptr;
    CGlobal& global = CGlobal::Instance();
    // The handles are withdrawn only where they still name this window, so another window's
    // registration survives.
    if (global.m_hMainWnd.load() == Handle())
        global.m_hMainWnd = nullptr;
    if (platform::MainWindowHandle() == Handle())
        platform::SetMainWindowHandle(nullptr);
}

// --- controls and menus ---

void CKorvelDsoDlg::CreateControls()
{
    auto* top = new QHBoxLayout(this);

    // The canvas draws for the board system's engine; it outlives the engine's use of it.
    m_canvasObject = std::make_unique<CCanvas>();
    // Without an open system or its engine the canvas starts with no host, and m_canvasHost stays
    // empty.
    if (const auto& system = CGlobal::Instance().m_boardSystem; system && system->GetEngine()) {
        m_canvasHost = std::make_unique<CCanvasEngineHost>(*system->GetEngine());
        ConnectCanvasDrags(*m_canvasHost);
        m_canvasObject->SetHost(m_canvasHost.get());
    }
    m_canvasWidget = new CCanvasWidget(*m_canvasObject, this);
    Register(IDC_CANVAS, m_canvasWidget);
    m_canvasWidget->SetParentWindow(Handle());
    // The popup shares the actions of m_commands. A chosen id is posted rather than run, so the
    // menu has finished before its command starts.
    m_canvasWidget->SetContextMenuSource(
        [this](int popup, QWidget* parent) {
            return m_commands ? BuildContextPopup(popup, *m_commands, parent) : nullptr;
        },
        [this](std::uint32_t id) { PostCommand(id); });
    m_canvasWidget->setMinimumSize(640, 420);
    m_canvas = m_canvasObject.get();
    top->addWidget(m_canvasWidget, 1);

    m_frontPanel = new CFrontPanel(*this, *this, this);
    top->addWidget(m_frontPanel);

    // Push buttons in a Qt dialog are auto-default, which would let Enter press one of them; that
    // is turned off for every registered button.
    for (const auto& [id, control] : Controls())
        if (auto* button = qobject_cast<QPushButton*>(control))
            button->setAutoDefault(false);
}

void CKorvelDsoDlg::BuildMainMenu()
{
    m_menuBar = new QMenuBar(this);
    // Relies on the layout that CreateControls has installed.
    layout()->setMenuBar(m_menuBar);
    // Menu 139 with the command table's rules and stand-ins.
    m_mainCommands = std::make_unique<CMainWindowCommands>(*this, m_menuBar, *m_commands);
}

// Finds the popup that directly holds the command's action; null when the command has no action or
// the action is not in the menu bar.
QMenu* CKorvelDsoDlg::FindMenuOf(std::uint32_t id) const
{
    QAction* action = m_commands->Action(id);
    if (!action)
        return nullptr;
    std::vector<QMenu*> pending;
    for (QAction* a : m_menuBar->actions())
        if (a->menu())
            pending.push_back(a->menu());
    // Searches without recursion: popups still to be looked at wait in pending, and submenus found
    // on the way join them.
    while (!pending.empty()) {
        QMenu* menu = pending.back();
        pending.pop_back();
        for (QAction* a : menu->actions()) {
            if (a == action)
                return menu;
            if (a->menu())
                pending.push_back(a->menu());
        }
    }
    return nullptr;
}

void CKorvelDsoDlg::InitToolsMenu()
{
    // The Tools menu is the popup whose submenu starts with Board Calibration; that submenu is
    // its first one, Calibration.
    QMenu* tools = nullptr;
    QMenu* calibration = nullptr;
    for (QAction* top : m_menuBar->actions()) {
        QMenu* menu = top->menu();
        if (!menu)
            continue;
        for (QAction* item : menu->actions()) {
            QMenu* sub = item->menu();
            if (sub && !sub->actions().isEmpty() &&
                sub->actions().front()->data().toUInt() == cmd::ToolsBoardCalibration) {
                tools = menu;
                break;
            }
        }
        if (tools)
            break;
    }
    if (!tools)
        return;
    // tools was recognised by an item with a submenu, so this loop finds one and calibration is
    // not null afterwards.
    for (QAction* item : tools->actions())
        if (item->menu()) {
            calibration = item->menu();
            break;
        }

    QAction* verification = m_commands->Action(cmd::ToolsDataVerification);
    // Testing for the entry first keeps it from being added twice and lets it be taken out when
    // the flag is off.
    const bool listed = verification && calibration->actions().contains(verification);
    if (CConfig::Instance().DebugFlags & kDataVerificationFlag) {
        if (!listed)
            calibration->addAction(
                m_commands->Add(cmd::ToolsDataVerification, LoadResString(sid::DataVerification)));
    } else if (listed) {
        calibration->removeAction(verification);
    }
    tools->addAction(m_commands->Add(cmd::ToolsStreamToDisk, LoadResString(sid::StreamToDisk)));
}

void CKorvelDsoDlg::LoadIcons()
{
    setWindowIcon(DrawnIcon(128));
    using P = CFrontPanel;
    Control<CImageButtonWithStyle>(P::IDC_RUN)->setIcon(DrawnIcon(161));
    Control<CImageButtonWithStyle>(P::IDC_STOP)->setIcon(DrawnIcon(162));
    Control<CImageButtonWithStyle>(P::IDC_TIMEBASE_PLUS)->setIcon(DrawnIcon(152));
    for (int id : {P::IDC_INPUT_PLUS, P::IDC_MATH_PLUS, P::IDC_REFERENCE_PLUS})
        Control<CImageButtonWithStyle>(id)->setIcon(DrawnIcon(153));
    for (int id : {P::IDC_TIMEBASE_MINUS, P::IDC_INPUT_MINUS, P::IDC_MATH_MINUS, P::IDC_REFERENCE_MINUS})
        Control<CImageButtonWithStyle>(id)->setIcon(DrawnIcon(150));
    // The + and - buttons show their picture alone.
    for (int id : {P::IDC_TIMEBASE_PLUS, P::IDC_INPUT_PLUS, P::IDC_MATH_PLUS, P::IDC_REFERENCE_PLUS,
                   P::IDC_TIMEBASE_MINUS, P::IDC_INPUT_MINUS, P::IDC_MATH_MINUS, P::IDC_REFERENCE_MINUS})
        Control<CImageButtonWithStyle>(id)->setText(QString());
}

void CKorvelDsoDlg::FillControls()
{
    CFrontPanel& panel = *m_frontPanel;
    panel.FillTriggerCombo();
    panel.FillTimebaseCombo();
    // A label guesses its format from its text by default; as plain text, a "<" in it is shown and
    // not read as markup.
    for (int id : {CFrontPanel::IDC_INPUT_LABEL, CFrontPanel::IDC_REFERENCE_LABEL})
        Control<QLabel>(id)->setTextFormat(Qt::PlainText);
    panel.UpdateInputPanel();
    panel.UpdateMathPanel();
    panel.UpdateReferencePanel();
    panel.m_nTimebaseMode = 0;
    panel.m_nInputScaleMode = CFrontPanel::ModeVolts;
    panel.m_nMathScaleMode = CFrontPanel::ModeVolts;
    panel.m_nReferenceScaleMode = CFrontPanel::ModeVolts;
}

void CKorvelDsoDlg::InitTooltips()
{
    const auto dynamic = [](int id) {
        return std::find(std::begin(kDynamicTipControls), std::end(kDynamicTipControls), id) !=
               std::end(kDynamicTipControls);
    };
    for (const auto& [id, control] : Controls()) {
        // Also installed on the controls skipped below, so that eventFilter can hold back their
        // tips too.
        control->installEventFilter(this);
        // Their tips follow the panel; the front panel gives them.
        if (dynamic(id))
            continue;
        // Ids from 1 to just below StaticId(0) are looked up; a control whose id has no string
        // gets no tip.
        if (id > 0 && id < platform::ControlSite::StaticId(0))
            if (const char* tip = FindResourceString(static_cast<std::uint32_t>(id)))
                control->setToolTip(QString::fromUtf8(tip));
    }
}

// Sets the flag that eventFilter reads; the tip texts stay on the controls.
void CKorvelDsoDlg::ActivateTooltips(bool on)
{
    m_bTooltipsActive = on;
}

// Returning true swallows the tip request before the control sees it; with tips on, and for other
// events, the base class decides.
bool CKorvelDsoDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Installed after the front panel's own filter, so it is asked first.
    if (event->type() == QEvent::ToolTip && !m_bTooltipsActive)
        return true;
    return platform::Dialog::eventFilter(watched, event);
}

// --- commands ---

void CKorvelDsoDlg::MapCommand(std::uint32_t id, std::function<void()> handler)
{
    // A command of the table replaces its stand-in there.
    if (CCommandRouter::HasRow(id, id)) {
        // The handler goes to the router alone. DispatchCommand asks m_commandHandlers first, so
        // an entry there as well would hide the table's rules.
        m_mainCommands->Router().Handle(id, std::move(handler));
        return;
    }
    // Mapping the same id again replaces the earlier handler.
    m_commandHandlers[id] = std::move(handler);
}

void CKorvelDsoDlg::MapCommandRange(std::uint32_t first, std::uint32_t last,
                                    std::function<void(std::uint32_t)> handler)
{
    if (CCommandRouter::HasRow(first, last)) {
        // The router counts from the start of the range while the handler expects the command id:
        // with first 1000, index 2 becomes 1002.
        m_mainCommands->Router().Handle(cmd::IdRange{first, last},
                                        [first, handler = std::move(handler)](int index) {
                                            handler(first + static_cast<std::uint32_t>(index));
                                        });
        return;
    }
    m_commandRanges.push_back({first, last, std::move(handler)});
}

// Queues the command, so it runs from the message loop after the current handler has returned.
// False means that it was not queued.
bool CKorvelDsoDlg::PostCommand(std::uint32_t id)
{
    return platform::PostMessage(Handle(), platform::WM_COMMAND, id, 0);
}

bool CKorvelDsoDlg::OnCommand(int id)
{
    // A control's own handler first (the front panel's), then the command's.
    if (platform::ControlSite::OnCommand(id))
        return true;
    if (DispatchCommand(static_cast<std::uint32_t>(id)))
        return true;
    return platform::Dialog::OnCommand(id);
}

// Single ids go first, then the ranges in the order they were mapped, then the router of the
// command table. The first one that takes the id ends the search.
bool CKorvelDsoDlg::DispatchCommand(std::uint32_t id)
{
    // An empty handler is passed over, as calling an empty std::function throws.
    if (auto it = m_commandHandlers.find(id); it != m_commandHandlers.end() && it->second) {
        it->second();
        return true;
    }
    // Both ends belong to the range; where two ranges overlap, the one mapped earlier gets the id.
    for (const CommandRange& range : m_commandRanges)
        if (id >= range.first && id <= range.last && range.handler) {
            range.handler(id);
            return true;
        }
    return m_mainCommands->Router().Dispatch(id);
}

// Goes past the control handlers that OnCommand asks first, so a control's handler can pass on its
// own id without being called again. An id that nobody handles is dropped.
void CKorvelDsoDlg::PanelCommand(int controlId)
{
    DispatchCommand(static_cast<std::uint32_t>(controlId));
}

// --- life cycle ---

int CKorvelDsoDlg::RunModalLoop()
{
    InitDialog();
    // The missing-driver prompt's Exit or a failed bring-up ended the window before it ran.
    if (Result() != 0 || platform::QuitRequested())
        return Result() != 0 ? Result() : platform::IDCANCEL;
    // With the variable set, the program closes by itself through File > Exit, so the whole normal
    // shut-down runs. "1500" waits 1.5 seconds; 0 or a negative number posts the command as soon
    // as the loop runs.
    if (const char* exitAfter = std::getenv(kExitAfterVariable); exitAfter && m_bInitialized) {
        const int ms = platform::ParseInt(exitAfter);
        QTimer::singleShot(ms > 0 ? ms : 0, this, [this] { PostCommand(cmd::FileExit); });
    }
    return exec();
}

bool CKorvelDsoDlg::OnInitDialog()
{
    // A failure while the boards are opened must not leave through the event code: it is logged
    // and shown, and the quit request makes RunModalLoop return before its loop starts.
    try {
        BringUp();
    } catch (const std::exception& e) {
        LogPrintf("OnInitDialog failed with error %s", e.what());
        platform::AfxMessageBox(FormatResString(sid::InternalError, e.what()),
                                platform::MB_OK | platform::MB_ICONHAND | platform::MB_TOPMOST);
        platform::PostQuitMessage(1);
    }
    // The focus is set by the bring-up.
    return false;
}

void CKorvelDsoDlg::BringUp()
{
    CConfig& config = CConfig::Instance();
    CGlobal& global = CGlobal::Instance();
    platform::Dialog::OnInitDialog();
    // The splash time counts from here, so the time spent opening the system is part of it.
    m_startTick = platform::GetTickCount();

    CSplashWndThread splash;
    if (config.StartupValues.ShowSplash) {
        if (splash.Start())
            splash.WaitShown(500);
        else
            LogPrintf("[746] Failed to create splash window.");
    }

    LoadIcons();
    FillControls();
    InitTooltips();
    InitToolsMenu();
    m_regNotify.Start();
    // Comes before the first DriverLoaded test and before the opening, which depend on it.
    LoadDriverBinding();

    // Asks only when the simulator is selected although a loaded driver reports a real system with
    // at least one board in system 1. The answer has to be there before OpenSystem.
    if (config.UseSimulator && global.DriverLoaded()) {
        if (CBoardFactory* hardware = global.GetBoardFactory(0); hardware && !hardware->IsSimulator() &&
                                                                 hardware->GetSystemCount() > 0 &&
                                                                 hardware->GetBoardCount(1) > 0) {
            // The splash would cover the question, and does not come back after it.
            splash.Close(this);
            if (platform::AfxMessageBox(LoadResString(sid::UseBoardInsteadOfSimulator),
                                        platform::MB_YESNO | platform::MB_ICONQUESTION |
                                            platform::MB_TOPMOST) == platform::IDYES)
                config.UseSimulator = false;
        }
    }

    // Kept for ShowMainWindow: 0 stands for a failed opening, with the quit already requested.
    m_nOpenResult = OpenSystem();

    if (splash.IsUp()) {
        const auto splashTime = static_cast<std::int64_t>(config.StartupValues.SplashTime_ms);
        // Waits for the rest of the splash time: with 3000 ms set and 1200 ms used so far, about
        // 1800 ms remain, in steps of 100. An opening that took longer adds no wait. Pumping keeps
        // the windows alive meanwhile.
        while (static_cast<std::int64_t>(platform::GetTickCount() - m_startTick) < splashTime) {
            platform::PumpMessages();
            platform::Sleep(100);
        }
        splash.Close(this);
    }

    // After a failed opening the program is already on its way out: nothing left to choose.
    if (config.ShowDemoDlg && !global.DriverLoaded() && !platform::QuitRequested()) {
        CDemoDlg demo(this);
        demo.m_strMessage = LoadResString(sid::DriversNotFound);
        // Ending the dialog here sets its result, so RunModalLoop returns without entering the
        // loop and nothing below is done.
        if (demo.DoModal() != platform::IDOK) {
            m_bInitialized = false;
            EndDialog(platform::IDCANCEL);
            return;
        }
        // 1 leads to File Open and 2 to Run in PostStartupActions; without the demo dialog the
        // value is not touched here.
        m_nStartAction = demo.m_nChoice == CDemoDlg::kOpenSample ? 1 : 2;
    }
    PostStartupActions();

    m_bInitialized = true;
    OrderPanelControls();
    adjustSize();
    m_rcWindow = m_rcInitial = frameGeometry();
    m_gripper = new CGripperCtrl;
    m_gripper->Create(this);
    // Set before ShowMainWindow, which restores the window from this slot; StoreWindowPlacement
    // writes back to it.
    m_pWindowPos = &config.WindowPositions[0];

    ShowMainWindow(m_nOpenResult);
    ShowCPLDUpdateWarning();

    if (config.LastCalibrationFlag)
        PostCommand(cmd::ToolsRepeatCalibration);
}

void CKorvelDsoDlg::PostStartupActions()
{
    CConfig& config = CConfig::Instance();
    switch (m_nStartAction) {
    case 1:
        PostCommand(cmd::FileOpen);
        break;
    case 2:
        PostCommand(cmd::Run);
        break;
    // No choice was made in the demo dialog. A file from the command line goes before a run at
    // start, and only one of the two happens.
    case 0:
        if (!config.CommandLineFile.empty()) {
            CGlobal::Instance().m_browseFilePath = config.CommandLineFile;
            PostCommand(cmd::ViewBrowseFile);
        } else if (config.RunAcquisitionOnStartup) {
            // Used up even if the clock test below prevents the run; CloseForExit decides anew for
            // the next start.
            config.RunAcquisitionOnStartup = false;
            // An external clock may not be running yet: such a start waits for the user.
            if (const CBoardConfig* master = MasterRecord(); master && master->UseIntClockSource)
                PostCommand(cmd::Run);
        }
        break;
    default:
        break;
    }
}

void CKorvelDsoDlg::ShowMainWindow(int openResult)
{
    CConfig& config = CConfig::Instance();
    // The opening failed and the program is about to quit, so the window stays out of the way.
    if (!openResult) {
        showMinimized();
        return;
    }
    // Placed before it is maximized, so that leaving the maximized state has a normal rectangle to
    // return to.
    if (m_pWindowPos)
        RestoreWindowRect(this, *m_pWindowPos, config.WindowSize);
    if (config.ViewMaximized)
        showMaximized();
    else
        showNormal();
    if (config.StartupValues.Restarted) {
        raise();
        activateWindow();
    }
    if (QWidget* run = Item(cmd::Run))
        run->setFocus();
}

void CKorvelDsoDlg::OnOK()
{
    // Enter never closes the main window.
}

void CKorvelDsoDlg::OnCancel()
{
    // Esc only leaves full screen.
    if (m_bFullScreen)
        OnCommand(static_cast<int>(cmd::ViewFullScreen));
}

void CKorvelDsoDlg::closeEvent(QCloseEvent* event)
{
    // Set by OnExit and Restart just before they end the dialog. Without this test that close
    // would be refused as well, and File > Exit posted again.
    if (m_bClosing) {
        event->accept();
        return;
    }
    // The window's close button is File > Exit; it runs from the event loop.
    event->ignore();
    PostCommand(cmd::FileExit);
}

// Works in two passes while an acquisition runs. The first asks for the stop, hands over
// pendingCommand and returns false, and the caller must then leave everything open. When the
// command comes again with the acquisition stopped, the rest runs and true allows the window to
// end.
bool CKorvelDsoDlg::CloseForExit(std::uint32_t pendingCommand)
{
    if (IsAcquisitionRunning()) {
        // Remembered for the second pass, where IsAcquisitionRunning no longer tells that a run
        // was interrupted.
        m_bResumeRun = 1;
        StopAcquisition(pendingCommand, 0);
        return false;
    }
    // An exit during a run arrives here with m_bResumeRun 1 and stores true; an exit while idle
    // stores false.
    CConfig& config = CConfig::Instance();
    // A program that was acquiring when it ended acquires again at its next start.
    config.RunAcquisitionOnStartup = m_bResumeRun != 0;
    m_bResumeRun = 0;
    // Full screen is left first, so that OnExit afterwards stores the normal window and not the
    // full-screen one.
    if (m_bFullScreen)
        OnCommand(static_cast<int>(cmd::ViewFullScreen));
    // The tools go with the program, before the boards their timers ask.
    DestroyToolWindows();
    CloseBoardSystem();
    delete m_pProgressWnd;
    m_pProgressWnd = nullptr;
    CPluginList::Instance().RemoveAll();
    return true;
}

void CKorvelDsoDlg::DestroyToolWindows()
{
    // A tool announces its end to this window, which forgets it: walk a copy. One whose own
    // handler is pumping (a relay test, a download) goes once that handler has returned.
    const auto tools = std::exchange(m_toolWindows, {});
    for (const auto& [id, tool] : tools) {
        // A tool that is already gone gives null here: the cast then yields null too, and the
        // delete does nothing.
        auto* dialog = qobject_cast<platform::Dialog*>(tool.data());
        if (dialog && dialog->HandlerRunning())
            dialog->DestroyWindow();
        else
            delete tool.data();
    }
}

void CKorvelDsoDlg::StoreWindowPlacement()
{
    CConfig& config = CConfig::Instance();
    SaveWindowPosition(this, m_pWindowPos);
    // For a maximized or minimized window the size to keep is the one it returns to, not the one
    // on the screen.
    const QRect normal = (isMaximized() || isMinimized()) ? normalGeometry() : geometry();
    // Without a usable rectangle the stored size and maximized state stay as they were.
    if (!normal.isValid())
        return;
    // The stored size includes the frame: a client area of 1200 x 800 in a frame of 1216 x 839
    // adds 16 and 39 and is kept as 1216 x 839.
    const QSize frame = frameGeometry().size() - geometry().size();
    config.WindowSize[0] = normal.width() + frame.width();
    config.WindowSize[1] = normal.height() + frame.height();
    config.ViewMaximized = isMaximized();
}

void CKorvelDsoDlg::OnExit()
{
    // While an acquisition is still stopping nothing more may happen here; File > Exit was handed
    // over as the command to come again.
    if (!CloseForExit(cmd::FileExit))
        return;
    StoreWindowPlacement();
    m_bClosing = true;
    EndDialog(platform::IDCANCEL);
}

void CKorvelDsoDlg::Restart()
{
    if (!CloseForExit(cmd::Restart))
        return;
    m_bClosing = true;
    // This result makes InitInstance set m_bRestart, on which ExitInstance starts the new process.
    EndDialog(static_cast<int>(cmd::Restart));
}

// --- the board system ---

int CKorvelDsoDlg::OpenSystem()
{
    // The return value tells BringUp how it went, 1 for open and 0 for failed; the quit code 1
    // becomes the exit code of the process.
    if (!OpenBoardSystem()) {
        platform::PostQuitMessage(1);
        return 0;
    }
    UpdateTitle();
    CGlobal& global = CGlobal::Instance();
    const auto systemId = static_cast<std::int32_t>(OpenSystemId());
    // The system already reported is remembered, so opening the same one again adds no second line
    // to the log.
    if (global.m_reportedSystem.load() != systemId) {
        LogPrintf("System %d %s", systemId, OpenSystemName());
        global.m_reportedSystem = systemId;
    }
    CPluginList& plugins = CPluginList::Instance();
    plugins.Load();
    plugins.ApplyEnabled();
    UpdateSampleRate();

    CConfig& config = CConfig::Instance();
    // Bounded by the channels of the open system and by the input traces that exist, whichever is
    // fewer. Channels without a record, or whose range does not follow the scale, are passed over.
    for (int channel = 0; channel < config.ChannelCount && channel < CConfig::kInputTraceCount; ++channel)
        if (const CChannelConfig* record = config.GetTrace(channel); record && record->SetRangeFromScale)
            SetRangeFromScale(channel);
    for (int board = 0; board < config.BoardCount; ++board)
        UpdateTriggerMarkers(board);
    UpdateTriggerColor();

    EnableItem(CFrontPanel::IDC_SIMULATOR, false);
    // FillControls filled the combos before a system was open; they are filled again now that
    // there is one.
    m_frontPanel->FillTriggerCombo();
    FillTimebaseCombo();
    BuildInputMenus();
    BuildMathMenus();
    BuildReferenceMenus();
    UpdateAllPanels();
    OrderPanelControls();
    RefreshDisplay();
    // From here on the tips follow the user's setting.
    ActivateTooltips(config.ShowTooltips);
    UpdateOpenToolWindows();
    return 1;
}
