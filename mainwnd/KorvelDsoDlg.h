#pragma once

#include "analysis/ui/IMathDlgHost.h"
#include "analysis/ui/IReferenceDlgHost.h"
#include "board/RegNotifyChangeTask.h"
#include "mainwnd/FrontPanel.h"
#include "mainwnd/IFrontPanelHost.h"
#include "mainwnd/IToolWindowHost.h"
#include "mainwnd/ToolWindowPosition.h"
#include "platform/ui/CommandSet.h"
#include "platform/ui/Dialog.h"
#include "resources/CommandIds.h"

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <unordered_map>

class CBoardConfig;
class CCanvas;
class CCanvasEngineHost;
class CCanvasWidget;
class CGripperCtrl;
class CImportDialogHost;
class CMainWindowCommands;
class IFrameTarget;
class CProgressWnd;
class CTriggerDlg;
class CHorizontalDlg;
class CVerticalDlg;
class CChannelMaskDlg;
class CReferenceDlg;
class CMathDlg;
class CAuxDlg;
class CSimulatorDlg;
class CFilterDlg;
class CViewPropSheet;
class CFpgaDlg;
class CCoprocDlg;
class CDacDlg;
class CRelayDlg;
class CLogDlg;
class CTemperatureStatusDlg;
class CFindDlg;
class CWindowPos;
class QMenu;
class QMenuBar;
class QResizeEvent;

// The main window: the waveform canvas, the front panel, the menus, the tool windows and the
// registry watcher. The start routine runs it as the process's modal loop (RunModalLoop); it
// ends through Exit (IDCANCEL), Restart (result cmd::Restart), the missing-driver prompt's Exit, or a
// quit posted by a failed bring-up.
//
// Every command has one numeric id and one way in: OnCommand. Menu items and keys come through
// the CommandSet (its update handler may refuse them); buttons, posted WM_COMMANDs (start-up
// actions, commands re-run after a stop) and other windows skip that test. Handlers are mapped
// by id with MapCommand / MapCommandRange.
class CKorvelDsoDlg : public platform::Dialog,
                      public IFrontPanelHost,
                      public IToolWindowHost,
                      public IReferenceDlgHost,
                      public IMathDlgHost
{
    Q_OBJECT
public:
    enum
    {
        IDD = 102
    };
    // Template 102: the canvas's place; the front panel's controls are CFrontPanel's.
    static constexpr int IDC_CANVAS = 1192;

    // Test hook: ms after the bring-up, the window posts itself Exit.
    static constexpr const char* kExitAfterVariable = "KORVEL_EXIT_AFTER_MS";

    explicit CKorvelDsoDlg(QWidget* parent = nullptr);
    ~CKorvelDsoDlg() override;

    // The bring-up, then the window until it ends; its result. Not through the prompt layer:
    // the main window is the program, not a question to the user.
    int RunModalLoop();

    // (Re)opens the board system and brings the window up to date; 0 after a failure, which
    // has posted the quit.
    int OpenSystem();
    // File > Exit and the window's close button.
    void OnExit();
    // View > Browse Records (and the canvas menus' entries): the records of the displayed capture.
    void OnBrowseRecords();
    // File > Save As: the export dialog, then the files it chose (MainWndSaveAs.cpp).
    void OnFileSaveAs();
    // View > Browse File: the last capture file opened or written, at its shown acquisition
    // and record.
    void OnBrowseFile();
    // Opens the capture file browser on the file (already loaded for display) with the view
    // settings and the "ViewDlg" position, and stores the view settings back on OK (true).
    // Start acquisition and record are 1-based. A browser that starts animating with no saved
    // position opens beside the canvas.
    bool ShowCaptureFileBrowser(const std::string& path, std::int64_t recordsPerAcquisition,
                                std::int64_t acquisitions, std::int64_t startAcquisition = 1,
                                std::int64_t startRecord = 1, bool startAnimating = false);
    // Ends the program and starts it again (result cmd::Restart).
    void Restart();
    void InitToolsMenu();

    // Commands.
    platform::CommandSet& Commands() { return *m_commands; }
    // The command table: its router (the mapped handlers of its ids, stand-ins, rules and the
    // stop-run-resume path) and the main menu.
    CMainWindowCommands& MainCommands() { return *m_mainCommands; }
    void MapCommand(std::uint32_t id, std::function<void()> handler);
    void MapCommandRange(std::uint32_t first, std::uint32_t last,
                         std::function<void(std::uint32_t id)> handler);
    // Queues the command as a WM_COMMAND to the window, so it runs from the event loop.
    bool PostCommand(std::uint32_t id);
    bool OnCommand(int id) override;
    QMenuBar* MenuBar() const { return m_menuBar; }
    // The popup that holds the command, or null.
    QMenu* FindMenuOf(std::uint32_t id) const;

    // Window messages of the main window; 0 when not handled.
    intptr_t OnCanvasUpdate(uintptr_t wParam, intptr_t lParam);

    // The engine and the board system, as the window sees them.
    bool IsAcquisitionRunning() const;
    // Stops a run with the command to re-run when it has ended; false when none ran (the
    // caller runs the command itself then).
    bool StopAcquisition(std::uint32_t pendingCommand, intptr_t pendingValue);
    void RefreshDisplay();

    // The display the engine draws through; null while the program has none.
    IFrameTarget* Canvas() const { return m_canvas; }
    CCanvas* CanvasObject() const { return m_canvasObject.get(); }
    bool BringUpDone() const { return m_bInitialized; }
    // The action the bring-up posts: 0 none, 1 File > Open, 2 Run (from the missing-driver prompt).
    int StartAction() const { return m_nStartAction; }

    CFrontPanel& FrontPanel() const { return *m_frontPanel; }

    // --- acquisition control ---
    // Resolves the sample rate, derives every board's settings and starts the engine; negative
    // records, transfers or count take the settings' values. 1 when the engine started.
    int StartAcquisition(int records, int transfers, int count, int save, int value);
    void OnRun();
    void OnStop();
    // WM_DSO_ACQUIRE_STOPPED: runs the pending command, or reports the boards' errors (0).
    intptr_t OnAcquireStopped(uintptr_t pendingCommand, intptr_t pendingValue);
    // A command that must not run during a run: stops the run with the command pending and sets
    // the resume flag; false when none ran (the command goes on at once).
    bool DeferWhileRunning(std::uint32_t command);
    // The resume flag, cleared.
    int TakeResumeFlag();
    void ReapplySettings();
    int ReopenSystem();
    // The open system's boards, master first.
    std::vector<CBoard*> SystemBoards() const;

    // --- recording runs (MainWndRecording.cpp) ---
    // Tools > Acquire To File: a fixed number of acquisitions into one capture file.
    void OnToolsAcquireToFile();
    // Stream To Disk (quickStart skips the wizard's welcome page) and Stream To Memory.
    void AutodmaToFile(int quickStart);
    void StreamToMemory();
    // Every record of every enabled channel of a capture file as record files of one format;
    // true when all were written.
    bool ExportMemoryRecords(const std::string& path, const std::string& folder, int format, bool merge);
    // Tools > Benchmark > Bus: the bus benchmark wizard with the master board's defaults.
    void OnBusBenchmark();
    void OnDiskBenchmark();
    // The data verification wizard; pulseMode 1 starts it on pulse measurement.
    void RunVerificationWizard(int pulseMode);
    // The Configure Horizontal, Vertical and Trigger tools run modally over a wizard page, or the
    // open modeless one raised.
    void RunHorizontalDlgModal(QWidget* parent);
    void RunVerticalDlgModal(QWidget* parent);
    void RunTriggerDlgModal(QWidget* parent);

    // --- messages ---
    intptr_t OnDialogDestroyed(uintptr_t dialogId);
    intptr_t OnProgressRequest(uintptr_t code, intptr_t lParam);
    // End of session: false keeps the session from ending.
    bool OnQueryEndSession();
    // A termination signal: the end of the session, then the window ends as Exit ends it.
    void OnEndSession();
    void OnMathSettingsChanged();
    void OnReferenceSettingsChanged();

    // IFrontPanelHost
    std::vector<CBoard*> PanelBoards() override;
    bool PanelAcquisitionRunning() override { return IsAcquisitionRunning(); }
    void PanelRefresh() override { RefreshDisplay(); }
    void PanelClearPersistence() override;
    void PanelUpdateHorizontalSpan() override;
    void PanelMarkScaleChange(int displayChannel) override;
    bool PanelForceTrigger() override;
    bool PanelReferenceHasData(int reference) override;
    void UpdateSampleRate() override;
    void SetRangeFromScale(int channel) override;
    void UpdateControls() override;
    void PanelCommand(int controlId) override;
    void PanelChanged(int controlId, int channel) override;

    // IToolWindowHost
    void ToolUpdateTriggerMarkers(int board) override;
    void ToolUpdateTriggerColor() override;
    void ToolHighlightTriggerLevel(int marker, bool on) override;
    void ToolRefreshDisplay() override;
    void ToolSetRangeFromScale(int channel) override;
    void ToolUpdateSampleRate() override;
    void ToolUpdateAllPanels() override;
    void ToolInputSettingsChanged() override;

    // --- tool windows (MainWndTools.cpp) ---
    // The trigger tool for board b: an open one is raised and switched to b. Nothing for a
    // board outside the settings' board count.
    void OpenTriggerDlg(int board);
    // The open trigger tool, or null.
    CTriggerDlg* TriggerTool() const;
    // Tools > Trigger Sweep: the modal sweep of board 0, engine J.
    void OnTriggerSweep();
    // Plugins: the Plugins dialog, and the selected plugin's own configuration dialog.
    void OnPlugins();
    void OnConfigureActivePlugin();
    // Information (168): the properties of the input panel's board.
    void OnBoardInformation();
    // The spectrum information dialog on the selected channel, with the analysis options of the settings.
    void OnSpectrumInformation();
    // The horizontal tool, raised when open.
    void OpenHorizontalDlg();
    CHorizontalDlg* HorizontalTool() const;
    // The input tool for channel c (system order, below 64), raised and switched when open.
    void OpenVerticalDlg(int channel);
    CVerticalDlg* VerticalTool() const;
    // Configure > Input Enables: the one channel mask tool, raised when open.
    void OpenChannelMaskDlg();
    CChannelMaskDlg* ChannelMaskTool() const;
    // Configure > Simulator > Ch n: the simulator tool on channel c (below the channel count),
    // raised and switched when open.
    void OpenSimulatorDlg(int channel);
    CSimulatorDlg* SimulatorTool() const;
    // After the input tool applied: panels, persistence, redraw, the input tool reloads.
    void OnInputSettingsChanged();
    // The math dialog for math channel n (0-based), raised and switched when open.
    void OpenMathDlg(int channel);
    CMathDlg* MathTool() const;

    // IMathDlgHost
    void MathControlsChanged() override;
    void MathColorChanged() override;
    void MathSettingsChanged() override;

    // Configure > View: the display settings sheet on the page of the current view; an open
    // one is raised and turned to that page.
    void OpenViewPropSheet();
    CViewPropSheet* ViewPropSheet() const;
    // Tools > Digital Filter: the filter tool, focused when open.
    void OpenFilterDlg();
    CFilterDlg* FilterTool() const;

    // --- register and coprocessor tools (MainWndDiagTools.cpp) ---
    // Tools > Registers (Ctrl+F5): the register tool, focused when open.
    void OpenFpgaDlg();
    CFpgaDlg* FpgaTool() const;
    // Tools > Coprocessor > Board b + 1 (b below the settings' board count): the coprocessor
    // tool, switched to the board and focused when open.
    void OpenCoprocDlg(int board);
    CCoprocDlg* CoprocTool() const;
    // Tools > DAC/VCA (Ctrl+F6) and Relay (Ctrl+F7): focused when open.
    void OpenDacDlg();
    CDacDlg* DacTool() const;
    void OpenRelayDlg();
    CRelayDlg* RelayTool() const;

    // --- log window, Power Monitor, Find and Advanced Options (MainWndDiagWindows.cpp) ---
    // Tools > Log (Ctrl+F3): the log window with the log mirror on, focused when open.
    void OpenLogDlg();
    CLogDlg* LogTool() const;
    // Tools > Power Monitor (F7): focused when open.
    void OpenPowerMonitor();
    CTemperatureStatusDlg* PowerMonitorTool() const;
    // Edit > Find (Ctrl+F): focused when open.
    void OpenFindDlg();
    CFindDlg* FindTool() const;
    // Advanced Options (32795, also from the System dialog's Advanced button): the modal options;
    // OK stores them and reopens the board system once when a change needs it.
    void OnAdvancedOptions();
    // Ctrl+F12: the debug flag word; OK stores it, switches the driver trace with bit 1, rebuilds
    // the Tools menu when bit 7 changed and reopens the board system when bit 12 or 15 did.
    void OnDebugFlags();

    // Makes every modeless tool object (MakeTool): make() builds the object, or gives null when
    // it cannot be made. Tests replace it to refuse (a null gives the opener's line).
    using ToolMaker = std::function<QWidget*(int templateId, const std::function<QWidget*()>& make)>;
    void SetToolMaker(ToolMaker maker) { m_toolMaker = std::move(maker); }

    // --- settings dialogs (MainWndSettings.cpp) ---
    // Configure > Acquire: the modal acquire settings; OK stores them, every board's record and
    // the sample rate, and refreshes the open trigger and horizontal tools.
    void OnAcquireSettings();
    // Configure > System: the modal system and board choice, also during a run; OK with another
    // system reopens it (stopping and resuming a run).
    void OnSystemSettings();
    // The AUX I/O tool for board b (below the settings' board count), raised and switched when open.
    void OpenAuxDlg(int board);
    CAuxDlg* AuxTool() const;

    // --- channel commands (MainWndChannels.cpp) ---
    // Configure Reference for reference channel k, raised and switched when open.
    void OpenReferenceDlg(int reference);
    CReferenceDlg* ReferenceTool() const;
    // The context menu's channel commands on ContextChannel: one scale step (-1 fewer volts per
    // division), Disable toggled, the other inputs disabled or enabled.
    void StepContextScale(int step);
    void ApplyChannelScale(int channel);
    void OnToggleContextChannel();
    void OnDisableOtherInputs();
    void OnEnableOtherInputs();

    // IReferenceDlgHost
    void ReferenceUpdateAllPanels() override;
    void ReferenceSettingsChanged() override;
    void ReferenceRefreshDisplay() override;
    CReferenceChannel* ReferenceChannel(int k) override;
    // --- File > Open and Save as reference (MainWndFileOpen.cpp, MainWndSaveReference.cpp) ---
    // The open dialog, then the chosen file: a waveform into the chosen reference channel, a capture
    // file into the display (with the browser for more than one record). Cancel leaves resume set.
    void OnFileOpen(bool& resume);
    // Context menu 32900 + k: the context channel's displayed record into reference channel k.
    void OnSaveAsReference(std::uint32_t id);

    // --- records, scrolling, cursors, views and output (MainWndView.cpp) ---
    // Record keys 32993..32996: nothing during a run, without a capture or with one record.
    void StepRecord(std::uint32_t id);
    // Shows channel i's vertical cursors (0..79), hiding every other channel's; the shown
    // channel again hides them; -1 hides all.
    void ToggleChannelCursors(int channel);
    void ToggleHorizontalCursors();
    void SetViewMode(int mode);
    void OnNextViewMode();
    // Enters or leaves full screen: the window on top over the screen with the canvas alone.
    void OnFullScreen();
    bool IsFullScreen() const { return m_bFullScreen; }
    // The front image to the clipboard; a run it stopped starts again before the copy.
    void OnCopyScreen(bool& resume);
    // The print dialog, then the display on every copy.
    void OnPrint(bool& resume);

    // --- settings files, logs and Preferences (MainWndSettingsFiles.cpp) ---
    void OnSettingsLoad();
    void OnSettingsLoadRecent(int index);
    void OnSettingsLoadDefault();
    // The continuation of the three loads (32778, 32779, 32780): stops a run, reads the
    // current path (or resets for 32780), makes the default file current and reopens.
    void LoadSettingsAndReopen(std::uint32_t id);
    void OnSettingsSave();
    void OnSettingsSaveAs();
    void OnPreferences();
    void OnViewLogFile();
    void OnApiTrace();
    void OnViewApiLog();
    void OnClearApiLog();

    // --- help, About, remote support and the CPLD reminder (MainWndHelp.cpp) ---
    void OnAbout();
    void OnHelpContents();
    void OnRemoteSupport();
    void OnWebPage(std::uint32_t id);
    void OnSendFeedback();
    // At the end of the bring-up: the reminder for the first out-of-date KV129 board.
    void ShowCPLDUpdateWarning();
    // The maker's pages and the support address.
    static constexpr const char* kHomePage = "https://www.korveltech.com/";
    static constexpr const char* kSupportPage = "https://www.korveltech.com/support/";
    static constexpr const char* kSupportAddress = "KorvelTech Support <support@korveltech.com>";

    // 1 while a command that stopped a run waits for the stop to end.
    int m_bResumeRun = 0;
    int m_bOverflowSeen = 0;
    int m_bRepeatLastCalibration = 0;
    bool m_bApiTraceOn = false;
    bool m_bFullScreen = false;

    CProgressWnd* m_pProgressWnd = nullptr;
    RegNotifyChangeTask m_regNotify;
    CWindowPos* m_pWindowPos = nullptr;

    // The modeless tool windows by dialog id (135 trigger, 137 horizontal ... 57308 power).
    std::unordered_map<int, QPointer<QWidget>> m_toolWindows;

    // The open modeless tool of class T, or null.
    template <class T> T* OpenTool() const
    {
        const auto it = m_toolWindows.find(T::IDD);
        return it == m_toolWindows.end() ? nullptr : qobject_cast<T*>(it->second.data());
    }
    // Brings an open tool to the front; false when none is open.
    static bool RaiseTool(QWidget* tool);
    // A tool just made is kept under its template, given its window-position entry and created;
    // one that could not be made (null) logs the failure line, when it has one.
    template <class T> void StartTool(T* tool, const char* position, const char* failure)
    {
        if (!tool) {
            LogToolFailure(failure);
            return;
        }
        m_toolWindows[T::IDD] = tool;
        tool->m_pWindowPos = WindowPosNamed(position);
        tool->Create();
    }
    static void LogToolFailure(const char* failure);
    // A new tool of class T from args through the tool maker; null when it cannot be made.
    template <class T, class... A> T* MakeTool(A&&... args)
    {
        const std::function<QWidget*()> make = [&]() -> QWidget* {
            return new (std::nothrow) T(std::forward<A>(args)...);
        };
        return static_cast<T*>(m_toolMaker ? m_toolMaker(T::IDD, make) : make());
    }
    ToolMaker m_toolMaker;
    template <class T> void RunToolModal(QWidget* parent)
    {
        if (RaiseTool(OpenTool<T>()))
            return;
        T dlg(this, parent);
        dlg.DoModal();
    }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void closeEvent(QCloseEvent* event) override;
    // F1: the help topic of a menu item, else the contents.
    bool OnHelpInfo() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The acquisitions the capture file just loaded holds whole (its header's count unless the
    // recording was cut short); the user is told once per file when it holds fewer.
    std::uint32_t LoadedFileAcquisitions(const std::string& path, std::uint32_t headerAcquisitions);
    // Run, Stop and the messages of the engine, the plugins and the tool windows.
    void InstallRunControl();
    void InstallMessageHandlers();
    void InstallToolWindows();
    void InstallDiagTools();
    void InstallDiagWindows();
    void InstallRecordingRuns();
    void InstallChannelCommands();
    void InstallSettingsDialogs();
    // Every board's record takes the global record size and pre-trigger percentage and is
    // rearmed for its clock; the display decimation follows when asked.
    void CopyRecordSettingsToBoards(bool recomputePixfold);
    void InstallViewCommands();
    void InstallSettingsCommands();
    void InstallHelpCommands();
    void InstallDataFileCommands();
    // Board Calibration (33019) and the last calibration again (33041, F6).
    void InstallCalibrationCommands();
    void OnBoardCalibration();
    // The wizard, modal; true when it finished and asked for a restart.
    bool RunCalibrationWizard();
    void OpenReferenceFile(const std::string& path, int reference);
    void OpenTextCaptureFile(const std::string& path);
    void OpenBinaryCaptureFile(const std::string& path, bool openingSample);
    // A waveform just loaded: enabled, centred in every view, the panel and the layout follow.
    void ShowLoadedReference(int reference);
    void InstallSaveAs();
    // The view's settings, combos, title, panels and colours; the caller redraws.
    void ApplyViewMode(int mode);
    // The canvas's trigger position and delay drags go to the open horizontal tool.
    void ConnectCanvasDrags(CCanvasEngineHost& host);
    void ShowBoardErrorReport();
    // KORVEL_SCREENSHOT=<file>: the window's image after the first acquisitions.
    void ArmScreenshot();
    // KORVEL_COMMANDS_AFTER_ACQUISITIONS=<id>,<id>...: after the first acquisitions the window runs
    // those commands in turn, as a user would pick them (tests of the real program).
    void ArmCommandScript();
    void CreateControls();
    void BuildMainMenu();
    void LoadIcons();
    void FillControls();
    void InitTooltips();
    void ActivateTooltips(bool on);
    void BringUp();
    void PostStartupActions();
    void ShowMainWindow(int openResult);
    // Steps 1 to 6 of Exit and Restart; false when it had to stop a run first.
    bool CloseForExit(std::uint32_t pendingCommand);
    // Deletes every open tool window (one inside its own handler once that has returned); each
    // announces its end.
    void DestroyToolWindows();
    void StoreWindowPlacement();
    // The mapped handler of the command; false when none is mapped.
    bool DispatchCommand(std::uint32_t id);

    // What the window needs of the driver binding and the board system.
    void LoadDriverBinding();
    bool OpenBoardSystem();
    void CloseBoardSystem();
    std::uint32_t OpenSystemId() const;
    std::string OpenSystemName() const;
    // The open system's master board record in the settings; null without a system.
    const CBoardConfig* MasterRecord() const;

    // Refreshes after the system opened; minimal until the panel code arrives.
    void UpdateTitle();
    void UpdateAllPanels();
    void FillTimebaseCombo();
    void BuildInputMenus();
    void BuildMathMenus();
    void BuildReferenceMenus();
    void OrderPanelControls();
    void UpdateTriggerMarkers(int board);
    void UpdateTriggerColor();
    void UpdateOpenToolWindows();

    platform::CommandSet* m_commands = nullptr;
    std::unique_ptr<CMainWindowCommands> m_mainCommands;
    QMenuBar* m_menuBar = nullptr;
    IFrameTarget* m_canvas = nullptr;
    std::unique_ptr<CCanvas> m_canvasObject;
    std::unique_ptr<CCanvasEngineHost> m_canvasHost;
    // The reference readers ask the user and the open system through this while the window lives.
    std::unique_ptr<CImportDialogHost> m_readerHost;
    CCanvasWidget* m_canvasWidget = nullptr;
    CFrontPanel* m_frontPanel = nullptr;
    CGripperCtrl* m_gripper = nullptr;
    std::unordered_map<std::uint32_t, std::function<void()>> m_commandHandlers;
    struct CommandRange
    {
        std::uint32_t first;
        std::uint32_t last;
        std::function<void(std::uint32_t)> handler;
    };
    std::vector<CommandRange> m_commandRanges;

    bool m_bInitialized = false; // bring-up done
    bool m_bClosing = false;     // Exit or Restart is ending the window
    bool m_bTooltipsActive = true;
    int m_nStartAction = 0;
    int m_nOpenResult = 0;
    std::uint32_t m_startTick = 0;
    QRect m_rcWindow;  // for resizing
    QRect m_rcInitial; // the minimum size
    // Full screen: the window's and the canvas's rectangles before it, the layout's margins
    // and the controls it hid.
    QRect m_rcFullScreenWindow;
    QRect m_rcFullScreenCanvas;
    QMargins m_fullScreenMargins;
    std::vector<QPointer<QWidget>> m_fullScreenHidden;
    std::string m_toldShortFile; // the cut-short capture file the user was told of
};
