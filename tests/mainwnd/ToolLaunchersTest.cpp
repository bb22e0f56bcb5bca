// The main window's tool launchers on two simulated boards: every modeless tool by its command,
// its creation failure, and the tools' end when the program ends.
#include "acquisition/BoardSystemEngine.h"
#include "acquisition/ui/PlaybackDlg.h"
#include "acquisition/ui/PluginDlg.h"
#include "acquisition/ui/StdPropSheet.h"
#include "acquisition/ui/StmPropSheet.h"
#include "acquisition/ui/StreamDlg.h"
#include "analysis/ui/AdcDlg.h"
#include "analysis/ui/FilterDlg.h"
#include "analysis/ui/MathDlg.h"
#include "analysis/ui/ReferenceDlg.h"
#include "core/ui/DisplayDlg.h"
#include "display/ui/ViewPropSheet.h"
#include "mainwnd/AcquireDlg.h"
#include "mainwnd/AuxDlg.h"
#include "mainwnd/ChannelMaskDlg.h"
#include "mainwnd/CommandRouter.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/FrontPanel.h"
#include "mainwnd/HorizontalDlg.h"
#include "mainwnd/MainWindowCommands.h"
#include "mainwnd/SweepDlg.h"
#include "mainwnd/SystemDlg.h"
#include "mainwnd/ToolWindowPosition.h"
#include "mainwnd/VerticalDlg.h"
#include "resources/MenuResources.h"
#include "resources/StringIds.h"
#include "sim/ui/SimulatorDlg.h"
#include "tests/mainwnd/ToolWindowFixture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/WidgetInput.h"
#include "tools/diag/ui/CoprocDlg.h"
#include "tools/diag/ui/DacDlg.h"
#include "tools/diag/ui/DebugDlg.h"
#include "tools/diag/ui/DebugFlagsDlg.h"
#include "tools/diag/ui/FindDlg.h"
#include "tools/diag/ui/FpgaDlg.h"
#include "tools/diag/ui/InfoDlg.h"
#include "tools/diag/ui/LogDlg.h"
#include "tools/diag/ui/RelayDlg.h"
#include "tools/diag/ui/TemperatureStatusDlg.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <map>
#include <set>
#include <utility>

using namespace korvel::test;

namespace {

// The modeless tools: template id, the command that opens one, the line logged when the object
// cannot be made (the display sheet has none), its window-position entry.
struct ToolRow
{
    int templateId;
    cmd::Id command;
    const char* failure;
    const char* position;
};

constexpr ToolRow kTools[] = {
    {CTriggerDlg::IDD, cmd::ConfigureTrigger.first, "[472] New CTriggerDlg failed", "TriggerDlg"},
    {CHorizontalDlg::IDD, cmd::ConfigureHorizontal, "[473] New CHorizontalDlg failed", "HorizontalDlg"},
    {CMathDlg::IDD, cmd::ConfigureMath.first, "[475] New CMathDlg failed", "MathDlg"},
    {CVerticalDlg::IDD, cmd::ConfigureInput.first, "[474] New CVerticalDlg failed", "VerticalDlg"},
    {CReferenceDlg::IDD, cmd::ConfigureReference.first, "[476] New CReferenceDlg failed", "ReferenceDlg"},
    {CSimulatorDlg::IDD, cmd::ConfigureSimulator.first, "[477] New CSimulatorDlg failed", "SimulatorDlg"},
    {CFpgaDlg::IDD, cmd::ToolsRegisters, "[565] New CFpgaDlg failed", "FpgaDlg"},
    {CDacDlg::IDD, cmd::ToolsDacVca, "[566] New CDacDlg failed", "DacDlg"},
    {CRelayDlg::IDD, cmd::ToolsRelay, "[639] New CRelayDlg failed", "RelayDlg"},
    {CAuxDlg::IDD, cmd::ToolsAuxIo.first, "[761] New CAuxDlg failed", "AuxDlg"},
    {CLogDlg::IDD, cmd::ToolsLogWindow, "[1114] New CLogDlg failed", "LogDlg"},
    {CCoprocDlg::IDD, cmd::ToolsCoprocessor.first, "[1185] Alloc CCoprocDlg failed", "CoprocDlg"},
    {CFindDlg::IDD, cmd::EditFind, "[1411] New CFindDlg failed", "FindDlg"},
    {CFilterDlg::IDD, cmd::ToolsDigitalFilter, "[1427] New CFilterDlg failed", "FilterDlg"},
    {CChannelMaskDlg::IDD, cmd::ConfigureInputEnables, "[1575] New CChannelMaskDlg failed", "ChannelMaskDlg"},
    {CViewPropSheet::IDD, cmd::ConfigureView, nullptr, "ViewPropSheet"},
    {CTemperatureStatusDlg::IDD, cmd::ToolsPowerMonitor, "[473] New CTemperatureStatusDlg failed",
     "TemperatureStatusDlg"},
};

// What was alive when the engine closed with the boards: every tool the test watches, and
// whether one of their timers still ran.
std::vector<QPointer<QWidget>> g_watched;
int g_closes = 0;
int g_aliveAtClose = -1;
int g_timersAtClose = -1;

// The program's engine hooks, with the close seen.
CBoardSystem::EngineHooks WatchedEngineHooks()
{
    CBoardSystem::EngineHooks hooks;
    hooks.create = []() -> CStateMachine* { return new CBoardSystemEngine; };
    hooks.destroy = [](CStateMachine* engine) { delete static_cast<CBoardSystemEngine*>(engine); };
    hooks.open = [](CStateMachine* engine, CBoardSystem* system, IFrameTarget* canvas) {
        return static_cast<CBoardSystemEngine*>(engine)->OpenOn(system, canvas);
    };
    hooks.close = [](CStateMachine* engine) {
        ++g_closes;
        g_aliveAtClose = 0;
        g_timersAtClose = 0;
        for (const QPointer<QWidget>& tool : g_watched) {
            if (!tool)
                continue;
            ++g_aliveAtClose;
            for (const QTimer* timer : tool->findChildren<QTimer*>())
                g_timersAtClose += timer->isActive() ? 1 : 0;
        }
        return static_cast<CBoardSystemEngine*>(engine)->CloseEngine();
    };
    hooks.currentBuffer = [](const CStateMachine* engine, int boardIndex) -> CCaptureBuffer* {
        const auto& buffers = engine->CaptureBuffers;
        return boardIndex >= 0 && static_cast<std::size_t>(boardIndex) < buffers.size() ? buffers[boardIndex]
                                                                                        : nullptr;
    };
    return hooks;
}

class ToolLaunchersTest : public ToolWindowTest
{
protected:
    ToolLaunchersTest()
    {
        // The board system again, now with its engine and the close seen.
        CBoardSystem::SetEngineHooks(WatchedEngineHooks());
        CGlobal::BoardParts parts;
        parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<CSimBoardFactory>(); };
        parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
        global.SetBoardParts(std::move(parts));
        global.m_browseFilePath.clear(); // no capture file opened or written yet
        g_watched.clear();
        g_closes = 0;
        g_aliveAtClose = g_timersAtClose = -1;
    }
    ~ToolLaunchersTest() override
    {
        if (dlg)
            dlg->OnExit();
        dlg.reset();
        CBoardSystem::SetEngineHooks({});
        g_watched.clear();
    }
    // The window with its keys, shown and active.
    void OpenShown()
    {
        dlg = std::make_unique<CKorvelDsoDlg>();
        dlg->Commands().SetAccelerators(AcceleratorResource(kMainAcceleratorTable));
        dlg->InitDialog();
        ASSERT_EQ(System().GetBoardCount(), 2);
        dlg->show();
        QApplication::setActiveWindow(dlg.get());
        Settle();
    }
    // Every tool by its command; each is watched.
    void OpenEveryTool()
    {
        for (const ToolRow& row : kTools) {
            SCOPED_TRACE(row.templateId);
            EXPECT_TRUE(dlg->OnCommand(static_cast<int>(row.command)));
            QWidget* tool = Tool(row.templateId);
            ASSERT_NE(tool, nullptr);
            g_watched.emplace_back(tool);
        }
        Settle();
    }
    // Deleted as the window deletes them when the program ends.
    void CloseEveryTool()
    {
        for (const auto& [id, tool] : std::exchange(dlg->m_toolWindows, {}))
            delete tool.data();
        Settle();
    }
    // send opens what the row names, and nothing else; closed again afterwards.
    template <class Row> void ExpectOpens(const Row& row, const std::function<void()>& send)
    {
        ScriptedPrompts prompts;
        if (row.kind == Row::Modal)
            prompts.Dialog(row.window, [](platform::Dialog& d) { d.Click(platform::IDCANCEL); });
        if (row.kind == Row::Message)
            prompts.Answer(platform::IDOK, row.text);
        send();
        Settle();
        EXPECT_TRUE(prompts.Done());
        EXPECT_EQ(prompts.DialogsRun(),
                  row.kind == Row::Modal ? std::vector<int>{row.window} : std::vector<int>{});
        std::vector<int> open;
        for (const auto& [id, tool] : dlg->m_toolWindows)
            if (tool)
                open.push_back(id);
        EXPECT_EQ(open, row.kind == Row::Tool ? std::vector<int>{row.window} : std::vector<int>{});
        CloseEveryTool();
    }
    QWidget* Tool(int templateId) const
    {
        const auto it = dlg->m_toolWindows.find(templateId);
        return it == dlg->m_toolWindows.end() ? nullptr : it->second.data();
    }
    int AliveWatched() const
    {
        return static_cast<int>(std::count_if(g_watched.begin(), g_watched.end(),
                                              [](const QPointer<QWidget>& w) { return !w.isNull(); }));
    }
};

} // namespace

// The boards close only after every tool has gone: the Power Monitor's timer cannot reach them
// from a pump of the close, whether Exit ends the window or its destructor does.
TEST_F(ToolLaunchersTest, EveryToolGoesBeforeTheBoardsClose)
{
    for (const bool exit : {true, false}) {
        SCOPED_TRACE(exit ? "Exit" : "destructor");
        OpenShown();
        OpenEveryTool();
        ASSERT_EQ(AliveWatched(), static_cast<int>(std::size(kTools)));
        auto* power = static_cast<CTemperatureStatusDlg*>(Tool(CTemperatureStatusDlg::IDD));
        ASSERT_TRUE(power->TimerActive());
        g_closes = 0;
        if (exit)
            dlg->OnExit();
        dlg.reset();
        EXPECT_GE(g_closes, 1);
        EXPECT_EQ(g_aliveAtClose, 0);
        EXPECT_EQ(g_timersAtClose, 0);
        EXPECT_EQ(AliveWatched(), 0);
        EXPECT_EQ(global.m_logWindowOpen.load(), 0);
        g_watched.clear();
    }
}

// Each tool is made through the window's one creation function: refused there, its row's line is
// logged, its pointer stays null and the other tools still open.
TEST_F(ToolLaunchersTest, ARefusedToolLogsItsRowsLineAndStaysClosed)
{
    OpenShown();
    for (const ToolRow& row : kTools) {
        SCOPED_TRACE(row.templateId);
        std::vector<int> asked;
        dlg->SetToolMaker([&](int templateId, const std::function<QWidget*()>& make) -> QWidget* {
            asked.push_back(templateId);
            return templateId == row.templateId ? nullptr : make();
        });
        log.Clear();
        EXPECT_TRUE(dlg->OnCommand(static_cast<int>(row.command)));
        EXPECT_EQ(asked, std::vector<int>{row.templateId});
        EXPECT_EQ(Tool(row.templateId), nullptr);
        if (row.failure) {
            EXPECT_TRUE(log.Has(row.failure));
        } else {
            for (const std::string& line : log.Lines())
                EXPECT_EQ(line.find("failed"), std::string::npos) << line;
        }
    }
    // Put back, every one opens.
    dlg->SetToolMaker({});
    OpenEveryTool();
}

namespace {

// What a launcher opens: a modeless tool by its template id, a modal dialog or wizard by its id
// (cancelled), a message box by its text, or nothing.
struct LauncherRow
{
    cmd::Id id;
    enum Kind
    {
        Tool,
        Modal,
        Message,
        Nothing
    } kind;
    int window = 0;
    const char* text = nullptr;
};

using L = LauncherRow;

const LauncherRow kLaunchers[] = {
    {cmd::BoardInformation, L::Modal, CInfoDlg::IDD},
    {cmd::PanelHorizontalSettings, L::Tool, CHorizontalDlg::IDD},
    {cmd::PanelAcquireSettings, L::Modal, CAcquireDlg::IDD},
    {cmd::PanelSimulator, L::Tool, CSimulatorDlg::IDD},
    {cmd::ConfigureSystem, L::Modal, CSystemDlg::IDD},
    {cmd::ConfigureHorizontal, L::Tool, CHorizontalDlg::IDD},
    {cmd::ConfigureAcquire, L::Modal, CAcquireDlg::IDD},
    {cmd::ConfigurePlugins, L::Modal, CPluginDlg::IDD},
    {cmd::AdvancedOptions, L::Modal, CDebugDlg::IDD},
    {cmd::ConfigurePreferences, L::Modal, CDisplayDlg::IDD},
    {cmd::ViewBrowseRecords, L::Modal, CPlaybackDlg::IDD},
    {cmd::ContextConfigureHorizontal, L::Tool, CHorizontalDlg::IDD},
    {cmd::ContextConfigureAcquire, L::Modal, CAcquireDlg::IDD},
    {cmd::GraticuleConfigureHorizontal, L::Tool, CHorizontalDlg::IDD},
    {cmd::GraticuleConfigurePreferences, L::Modal, CDisplayDlg::IDD},
    {cmd::GraticuleConfigureAcquire, L::Modal, CAcquireDlg::IDD},
    {cmd::ContextBrowseRecords, L::Modal, CPlaybackDlg::IDD},
    {cmd::GraticuleBrowseRecords, L::Modal, CPlaybackDlg::IDD},
    {cmd::ContextConfigureSystem, L::Modal, CSystemDlg::IDD},
    {cmd::ContextConfigurePlugins, L::Modal, CPluginDlg::IDD},
    {cmd::ContextConfigureDisplay, L::Modal, CDisplayDlg::IDD},
    {cmd::ToolsAcquireToFile, L::Modal, CStreamDlg::IDD},
    {cmd::ToolsStreamToDisk, L::Modal, CStdPropSheet::kSheetId},
    // No capture file opened or written yet.
    {cmd::ViewBrowseFile, L::Message, 0, "Open file"},
    {cmd::ConfigureView, L::Tool, CViewPropSheet::IDD},
    {cmd::ConfigureSimulator.first, L::Tool, CSimulatorDlg::IDD},
    {cmd::TriggerSweep, L::Modal, CSweepDlg::IDD},
    {cmd::ContextConfigureView, L::Tool, CViewPropSheet::IDD},
    // Before a capture it lists the reference channels.
    {cmd::ToolsSpectrumInformation, L::Modal, CAdcDlg::IDD},
    {cmd::ToolsRegisters, L::Tool, CFpgaDlg::IDD},
    {cmd::ToolsDacVca, L::Tool, CDacDlg::IDD},
    {cmd::ToolsRelay, L::Tool, CRelayDlg::IDD},
    {cmd::ToolsBenchmarkDisk, L::Modal, static_cast<int>(sid::DiskBenchmarkWizard)},
    {cmd::ToolsBenchmarkBus, L::Modal, static_cast<int>(sid::BusBenchmarkWizard)},
    {cmd::ToolsStreamToDiskKey, L::Modal, CStdPropSheet::kSheetId},
    {cmd::ToolsAuxIo.first, L::Tool, CAuxDlg::IDD},
    {cmd::ToolsBoardCalibration, L::Modal, 258},
    {cmd::ToolsDataVerification, L::Modal, static_cast<int>(sid::DataVerificationWizard)},
    {cmd::ToolsDebugFlags, L::Modal, CDebugFlagsDlg::IDD},
    {cmd::ToolsPulseMeasurement, L::Modal, static_cast<int>(sid::DataVerificationWizard)},
    {cmd::ToolsLogWindow, L::Tool, CLogDlg::IDD},
    {cmd::ToolsCoprocessor.first, L::Tool, CCoprocDlg::IDD},
    // The selected board of these boards has no coprocessor.
    {cmd::ToolsCoprocessorSelected, L::Nothing},
    {cmd::ToolsRepeatCalibration, L::Modal, 258},
    {cmd::ToolsStreamToMemory, L::Modal, CStmPropSheet::kSheetId},
    {cmd::EditFind, L::Tool, CFindDlg::IDD},
    {cmd::ToolsDigitalFilter, L::Tool, CFilterDlg::IDD},
    {cmd::ToolsPowerMonitor, L::Tool, CTemperatureStatusDlg::IDD},
};

const LauncherRow* FindLauncher(cmd::Id id)
{
    for (const LauncherRow& row : kLaunchers)
        if (row.id == id)
            return &row;
    return nullptr;
}

} // namespace

// Every launcher row of the command table (and the recording runs) has its handler; sent on the
// simulated system it opens its window, and nothing else.
TEST_F(ToolLaunchersTest, EveryLauncherRowOpensItsWindow)
{
    global.m_language = 9;
    config().DebugFlags |= 0x80; // the data verification item and its pulse key
    OpenShown();
    config().GetTrace(CAdcDlg::kFirstReference)->Disabled = false; // spectrum information has a channel
    CCommandRouter& router = dlg->MainCommands().Router();
    for (const CommandRow& row : CommandTable())
        if (row.area == CommandArea::ToolLaunchers)
            EXPECT_NE(FindLauncher(row.first), nullptr) << "row " << row.first << " is not in the test";
    for (const LauncherRow& row : kLaunchers) {
        SCOPED_TRACE(row.id);
        EXPECT_FALSE(router.IsStandIn(row.id));
        ExpectOpens(row, [&] { EXPECT_TRUE(dlg->OnCommand(static_cast<int>(row.id))); });
    }
}

// As a user picks them: each launcher of the main menu from its item in its opened popup, and
// each launcher key pressed in the main window. Items whose rule turns them off on this system
// (nothing displayed, no capture file yet, no coprocessor) stay off and open nothing.
TEST_F(ToolLaunchersTest, EveryLauncherOpensItsWindowFromItsMenuItemAndItsKey)
{
    global.m_language = 9;
    config().DebugFlags |= 0x80;
    OpenShown();
    config().GetTrace(CAdcDlg::kFirstReference)->Disabled = false;
    const std::set<cmd::Id> off = {cmd::ViewBrowseRecords, cmd::ViewBrowseFile, cmd::ToolsCoprocessor.first,
                                   cmd::ToolsCoprocessorSelected};
    int items = 0;
    for (const LauncherRow& row : kLaunchers) {
        const CommandRow* command = FindCommandRow(row.id);
        QMenu* menu = dlg->FindMenuOf(row.id);
        if (!command || !(command->sources & CommandSource::MainMenu) || !menu)
            continue;
        SCOPED_TRACE(row.id);
        ++items;
        const bool enabled = !off.count(row.id);
        ExpectOpens(enabled ? row : LauncherRow{row.id, L::Nothing}, [&] {
            emit menu->aboutToShow();
            QAction* item = dlg->Commands().Action(row.id);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->isEnabled(), enabled);
            item->trigger();
        });
    }
    EXPECT_GE(items, 20);
    int keys = 0;
    for (const platform::Accelerator& accel : AcceleratorResource(kMainAcceleratorTable)) {
        const LauncherRow* row = FindLauncher(accel.cmd);
        const QKeySequence sequence = platform::AcceleratorKeys(accel);
        if (!row || sequence.isEmpty())
            continue;
        SCOPED_TRACE(sequence.toString().toStdString());
        ++keys;
        const bool enabled = !off.count(row->id);
        ExpectOpens(enabled ? *row : LauncherRow{row->id, L::Nothing}, [&] {
            QApplication::setActiveWindow(dlg.get());
            EXPECT_EQ(
                PressKey(dlg->Item(CFrontPanel::IDC_RUN), sequence[0].key(), sequence[0].keyboardModifiers()),
                enabled);
        });
    }
    EXPECT_GE(keys, 15);
}

// Each tool opens once, where its position entry says; the command again brings the same window
// to the front; closing it forgets it.
TEST_F(ToolLaunchersTest, EachToolOpensOnceAtItsPlaceIsFocusedAgainAndForgottenWhenClosed)
{
    OpenShown();
    int n = 0;
    for (const ToolRow& row : kTools) {
        SCOPED_TRACE(row.templateId);
        CWindowPos* position = WindowPosNamed(row.position);
        ASSERT_NE(position, nullptr);
        const QPoint place(60 + 9 * n, 40 + 7 * n);
        ++n;
        position->x = place.x();
        position->y = place.y();
        ASSERT_TRUE(dlg->OnCommand(static_cast<int>(row.command)));
        Settle();
        QWidget* tool = Tool(row.templateId);
        ASSERT_NE(tool, nullptr);
        EXPECT_TRUE(tool->isVisible());
        // Where the entry says, moved only as far as the screen needs.
        EXPECT_EQ(tool->frameGeometry().topLeft(), QPoint(position->x, position->y));
        EXPECT_EQ(position->x, place.x());
        dlg->activateWindow();
        QApplication::setActiveWindow(dlg.get());
        Settle();
        ASSERT_TRUE(dlg->OnCommand(static_cast<int>(row.command)));
        Settle();
        EXPECT_EQ(Tool(row.templateId), tool);
        EXPECT_EQ(QApplication::activeWindow(), tool);
        tool->close();
        Settle();
        EXPECT_EQ(Tool(row.templateId), nullptr);
    }
    // Ctrl+F3 twice by key: one log window, focused again.
    QApplication::setActiveWindow(dlg.get());
    ASSERT_TRUE(PressKey(dlg->Item(CFrontPanel::IDC_RUN), Qt::Key_F3, Qt::ControlModifier));
    Settle();
    QPointer<QWidget> logTool = dlg->LogTool();
    ASSERT_NE(logTool, nullptr);
    QApplication::setActiveWindow(dlg.get());
    ASSERT_TRUE(PressKey(dlg->Item(CFrontPanel::IDC_RUN), Qt::Key_F3, Qt::ControlModifier));
    Settle();
    EXPECT_EQ(dlg->LogTool(), logTool.data());
    EXPECT_EQ(QApplication::activeWindow(), logTool.data());
}

// The main window's keys are not the tools': pressed in an active tool they open nothing.
TEST_F(ToolLaunchersTest, TheMainWindowsKeysDoNothingWhileAToolIsActive)
{
    OpenShown();
    ASSERT_TRUE(dlg->OnCommand(cmd::ToolsLogWindow));
    QWidget* logTool = dlg->LogTool();
    ASSERT_NE(logTool, nullptr);
    QApplication::setActiveWindow(logTool);
    Settle();
    ScriptedPrompts prompts; // any dialog or box fails the test
    const std::pair<int, Qt::KeyboardModifiers> keys[] = {{Qt::Key_F10, {}},
                                                          {Qt::Key_F5, Qt::ControlModifier},
                                                          {Qt::Key_F7, {}},
                                                          {Qt::Key_F, Qt::ControlModifier}};
    for (const auto& [key, modifiers] : keys)
        EXPECT_FALSE(PressKey(logTool, key, modifiers)) << key;
    Settle();
    EXPECT_TRUE(prompts.DialogsRun().empty());
    EXPECT_TRUE(prompts.Asked().empty());
    EXPECT_EQ(dlg->m_toolWindows.size(), 1u);
    EXPECT_EQ(dlg->LogTool(), logTool);
}

// Another system with every tool open: the tools that hold the old boards close, the settings
// tools follow the new system, the log window and the Power Monitor stay as they are.
TEST_F(ToolLaunchersTest, AReopenToAnotherSystemClosesRefreshesOrKeepsEachTool)
{
    OpenShown();
    OpenEveryTool();
    std::map<int, QPointer<QWidget>> before;
    for (const ToolRow& row : kTools)
        before[row.templateId] = Tool(row.templateId);
    config().SystemId = 1;
    ASSERT_EQ(dlg->ReopenSystem(), 1);
    Settle();
    ASSERT_EQ(System().GetSystemId(), 1u);
    ASSERT_EQ(System().GetBoardCount(), 1);
    const std::set<int> closed = {CCoprocDlg::IDD, CFpgaDlg::IDD, CDacDlg::IDD,    CRelayDlg::IDD,
                                  CAuxDlg::IDD,    CFindDlg::IDD, CFilterDlg::IDD, CViewPropSheet::IDD};
    for (const ToolRow& row : kTools) {
        SCOPED_TRACE(row.templateId);
        if (closed.count(row.templateId)) {
            // Gone from the window, hidden, deleted from the event loop.
            EXPECT_EQ(Tool(row.templateId), nullptr);
            EXPECT_TRUE(before[row.templateId].isNull() || !before[row.templateId]->isVisible());
        } else {
            EXPECT_FALSE(before[row.templateId].isNull());
            EXPECT_EQ(Tool(row.templateId), before[row.templateId].data());
        }
    }
    // Refreshed for the one board left.
    auto* trigger = static_cast<CTriggerDlg*>(Tool(CTriggerDlg::IDD));
    EXPECT_EQ(trigger->BoardIndex, 0);
    auto* simulator = static_cast<CSimulatorDlg*>(Tool(CSimulatorDlg::IDD));
    EXPECT_EQ(simulator->Control<QComboBox>(CSimulatorDlg::IDC_CHANNEL)->count(), config().ChannelCount);
}
