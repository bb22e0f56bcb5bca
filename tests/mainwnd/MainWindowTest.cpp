/*
 * Takes the main window through its life on a simulated system: bring-up with or without the
 * missing-driver prompt, startup actions, menus, tool windows, exit and restart. Recorders replace
 * the handlers of chosen commands, so a test sees which commands the window posted without running
 * their real work. Posted commands sit in the queue until Settle drains it, which lets the tests
 * tell posting from calling. Configuration and global state outlive a single window, so tests set
 * what they depend on before InitDialog and read results before OnExit where exit would change
 * them.
 */
#include "acquisition/BoardSystemEngine.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/Global.h"
#include "mainwnd/DemoDlg.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "mainwnd/KorvelDsoSplashWnd.h"
#include "mainwnd/SplashWndThread.h"
#include "platform/Messages.h"
#include "platform/RegistryStore.h"
#include "sim/SimBoardFactory.h"
#include "tests/mainwnd/SimulatedMainWindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <gtest/gtest.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using korvel::test::DrainPostedMessages;
using korvel::test::kWaitCeilingMs;
using korvel::test::LogCapture;
using korvel::test::ScriptedPrompts;
using korvel::test::SimulatedMainWindowFixture;
using korvel::test::TempHome;
using korvel::test::WaitUntil;

class MainWindowTest : public SimulatedMainWindowFixture
{
protected:
    // Records the commands the window runs from its event loop.
    void Record(CKorvelDsoDlg& dlg, std::initializer_list<std::uint32_t> ids)
    {
        // Each id gets a handler that only notes it in ran. The id is captured by value because
        // the loop variable is gone by the time the event loop calls the handler.
        for (std::uint32_t id : ids)
            dlg.MapCommand(id, [this, id] { ran.push_back(id); });
    }
    // Runs what the window has posted so far (and what that posts in turn).
    void Settle() { EXPECT_TRUE(DrainPostedMessages()); }

    // Scripts the answer to the missing-driver prompt and must be called before InitDialog, which
    // opens it. A radio of 0 clicks no button, so OK confirms the preselected simulator.
    static void ContinueWith(ScriptedPrompts& prompts, int radio)
    {
        prompts.Dialog(CDemoDlg::IDD, [radio](platform::Dialog& d) {
            EXPECT_EQ(d.ItemText(CDemoDlg::IDC_MESSAGE), "KorvelTech drivers were not found.");
            // Opens with the simulator chosen.
            EXPECT_TRUE(d.Control<QRadioButton>(CDemoDlg::IDC_START_SIMULATOR)->isChecked());
            if (radio)
                d.Click(radio);
            d.Click(platform::IDOK);
        });
    }

    // Command ids in the order they ran. It stays empty until the queue is drained, and tests with
    // several rounds clear it for each.
    std::vector<std::uint32_t> ran;
};

TEST_F(MainWindowTest, MissingDriverPromptComesAfterTheSystemOpenedAndPostsItsChoice)
{
    // Leaving the default and clicking the simulator must both post Run; choosing the sample must
    // post FileOpen.
    const struct
    {
        int radio;
        std::uint32_t posted;
    } cases[] = {
        {0, cmd::Run}, {CDemoDlg::IDC_START_SIMULATOR, cmd::Run}, {CDemoDlg::IDC_OPEN_SAMPLE, cmd::FileOpen}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.radio);
        ran.clear();
        log.Clear();
        // Together with the cleared log this puts each round back to "nothing announced yet", so
        // the log check below speaks for this window and not for the one before.
        global.m_reportedSystem = 0;
        ScriptedPrompts prompts;
        ContinueWith(prompts, test.radio);
        CKorvelDsoDlg dlg;
        Record(dlg, {cmd::Run, cmd::FileOpen});
        dlg.InitDialog();
        EXPECT_TRUE(dlg.BringUpDone());
        // The system was open (and announced) before the prompt.
        EXPECT_FALSE(log.Lines().empty());
        // Nothing may have run yet: the choice is waiting in the queue and appears in ran after
        // Settle.
        EXPECT_TRUE(ran.empty()); // posted, not called
        Settle();
        EXPECT_EQ(ran, std::vector<std::uint32_t>{test.posted});
        EXPECT_TRUE(dlg.isVisible());
        dlg.OnExit();
    }
}

TEST_F(MainWindowTest, ExitInTheMissingDriverPromptEndsTheWindowBeforeItShows)
{
    ScriptedPrompts prompts;
    prompts.Dialog(CDemoDlg::IDD, [](platform::Dialog& d) { d.Click(platform::IDCANCEL); });
    CKorvelDsoDlg dlg;
    Record(dlg, {cmd::Run, cmd::FileOpen});
    // Cancelling the prompt ends the loop with IDCANCEL before bring-up completes. The Settle that
    // follows shows that no startup command was left in the queue.
    EXPECT_EQ(dlg.RunModalLoop(), platform::IDCANCEL);
    EXPECT_FALSE(dlg.BringUpDone());
    EXPECT_FALSE(dlg.isVisible());
    Settle();
    EXPECT_TRUE(ran.empty());
}

TEST_F(MainWindowTest, StartupActionsWithoutThePrompt)
{
    CConfig& config = CConfig::Instance();
    const fs::path data = home.Root() / "capture.kvb";
    korvel::test::WriteFileBytes(data, "KVXb");
    // The columns after the name are the settings, then the commands expected and the run flag
    // expected afterwards. A run request is used up even when an external clock holds it back, so
    // the flag drops to false; when a data file takes precedence the request is not used and the
    // flag stays true.
    const struct
    {
        const char* name;
        bool run;
        int internalClock;
        std::string file;
        bool lastcal;
        std::vector<std::uint32_t> posted;
        bool runFlagAfter;
    } cases[] = {
        {"nothing to do", false, 1, "", false, {}, false},
        {"run at start on the internal clock", true, 1, "", false, {cmd::Run}, false},
        {"an external clock waits for the user", true, 0, "", false, {}, false},
        {"a data file wins over the run", true, 1, data.string(), false, {cmd::ViewBrowseFile}, true},
        {"last calibration", false, 1, "", true, {cmd::ToolsRepeatCalibration}, false},
    };
    // Settings that fit the simulated system, so that opening it keeps them.
    ASSERT_TRUE(global.m_boardSystem->Open(nullptr));
    // An external clock the board takes, so that the settings check keeps it.
    bool externalClock = false;
    // Takes the first clock type the board accepts and the top of its range as the frequency, a
    // value that lies within the limits by definition.
    for (std::int32_t type : {2, 3, 4, 5, 6, 7, 10}) {
        double lowest = 0, highest = 0;
        bool integersOnly = false;
        if (global.m_boardSystem->GetMasterBoard()->GetExtClockRangeByType(type, lowest, highest,
                                                                           integersOnly)) {
            config.Boards[0].ExtClockTypeId = type;
            config.Boards[0].ExternalClockMHz = highest;
            externalClock = true;
            break;
        }
    }
    // Without a usable external clock the third case could not show that such a clock suppresses
    // the run, so the test stops here.
    ASSERT_TRUE(externalClock);
    global.m_boardSystem->Close();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ran.clear();
        // The settings are written anew in each round, since the window before may have changed
        // them during bring-up or exit.
        config.ShowDemoDlg = false;
        config.RunAcquisitionOnStartup = test.run;
        config.Boards[0].UseIntClockSource = test.internalClock;
        config.CommandLineFile = test.file;
        config.LastCalibrationFlag = test.lastcal ? 1 : 0;
        CKorvelDsoDlg dlg;
        Record(dlg, {cmd::Run, cmd::ViewBrowseFile, cmd::ToolsRepeatCalibration});
        dlg.InitDialog();
        Settle();
        EXPECT_EQ(ran, test.posted);
        // Read before OnExit, because an idle exit stores 0 in this flag and would hide the
        // difference between the cases.
        EXPECT_EQ(config.RunAcquisitionOnStartup, test.runFlagAfter);
        if (!test.file.empty()) {
            // A command id carries no path, so the file name travels in the global state beside
            // the posted ViewBrowseFile.
            EXPECT_EQ(global.m_browseFilePath, test.file);
        }
        dlg.OnExit();
    }
}

TEST_F(MainWindowTest, ExitSavesThePlacementAndRestartDoesNot)
{
    CConfig& config = CConfig::Instance();
    config.ShowDemoDlg = false;
    {
        CKorvelDsoDlg dlg;
        dlg.InitDialog();
        Settle();
        dlg.resize(900, 600);
        config.RunAcquisitionOnStartup = true; // an idle exit stores 0
        dlg.OnExit();
        EXPECT_EQ(dlg.Result(), platform::IDCANCEL);
        EXPECT_FALSE(config.RunAcquisitionOnStartup);
        // At least, not exactly: Qt keeps a resize within the widget's minimum size, so the window
        // can end up larger than 900 by 600.
        EXPECT_GE(config.WindowSize[0], 900);
        EXPECT_GE(config.WindowSize[1], 600);
        EXPECT_NE(config.WindowPositions[0].x, -1);
    }
    // Overwrites the saved placement with 0 and -1, values that a save would replace. Finding them
    // unchanged after Restart shows that nothing was stored.
    config.WindowSize[0] = config.WindowSize[1] = 0;
    config.WindowPositions[0].x = config.WindowPositions[0].y = -1;
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    Settle();
    dlg.Restart();
    EXPECT_EQ(dlg.Result(), static_cast<int>(cmd::Restart));
    EXPECT_EQ(config.WindowSize[0], 0);
    EXPECT_EQ(config.WindowPositions[0].x, -1);
}

TEST_F(MainWindowTest, CloseButtonRunsExitFromTheEventLoop)
{
    CConfig::Instance().ShowDemoDlg = false;
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    Settle();
    // close() returns false because the window ignores the close event; the exit itself is posted
    // and runs in the next Settle.
    EXPECT_FALSE(dlg.close()); // refused at once...
    Settle();
    EXPECT_EQ(dlg.Result(), platform::IDCANCEL); // ...and Exit ran
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(MainWindowTest, ToolsMenuFollowsTheDebugFlag)
{
    CConfig& config = CConfig::Instance();
    config.ShowDemoDlg = false;
    // With 0x80 set, the calibration popup contains the verification command. The flag is read
    // while the menu is set up, so it has to be in place before InitDialog.
    config.DebugFlags = 0x80;
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    QMenu* calibration = dlg.FindMenuOf(cmd::ToolsBoardCalibration);
    ASSERT_NE(calibration, nullptr);
    QAction* verification = dlg.Commands().Action(cmd::ToolsDataVerification);
    ASSERT_NE(verification, nullptr);
    EXPECT_TRUE(calibration->actions().contains(verification));
    EXPECT_EQ(verification->text().toStdString(), "&Data verification ...");
    QMenu* tools = dlg.FindMenuOf(cmd::ToolsStreamToDisk);
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->actions().back(), dlg.Commands().Action(cmd::ToolsStreamToDisk));
    // The calibration popup must hang in the same menu as Stream to Disk, which is itself the last
    // item there.
    EXPECT_TRUE(tools->actions().contains(calibration->menuAction()));

    config.DebugFlags = 0;
    // Changing the flag alone does not alter the menu; this call applies it. The calibration popup
    // is kept, so the pointer found earlier can still be used.
    dlg.InitToolsMenu();
    EXPECT_FALSE(calibration->actions().contains(verification));
    dlg.OnExit();
}

TEST_F(MainWindowTest, MenuCommandsGoThroughTheirEnablingRulePostedOnesDoNot)
{
    CConfig::Instance().ShowDemoDlg = false;
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    Record(dlg, {cmd::ToolsBoardCalibration});
    // The rule disables the command. Triggering the action then leaves ran empty, while the posted
    // command reaches the handler without asking the rule.
    dlg.Commands().OnUpdate(cmd::ToolsBoardCalibration, [](platform::CmdUI& ui) { ui.Enable(false); });
    dlg.Commands().Action(cmd::ToolsBoardCalibration)->trigger();
    EXPECT_TRUE(ran.empty());
    dlg.PostCommand(cmd::ToolsBoardCalibration);
    Settle();
    EXPECT_EQ(ran, std::vector<std::uint32_t>{cmd::ToolsBoardCalibration});
    dlg.OnExit();
}

TEST_F(MainWindowTest, TraceSwitchReachesTheWindowAfterBringUp)
{
    platform::RegistryStore().SetDword("SOFTWARE\\KorvelTech\\KVXApi", "EnableApiTrace", 1);
    CConfig::Instance().ShowDemoDlg = false;
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    // The switch reaches the window at some later point, so the test waits for it instead of
    // checking once. The second wait shows that a change made while the window is open is followed
    // as well.
    EXPECT_TRUE(WaitUntil([&] { return dlg.m_bApiTraceOn; }));
    platform::RegistryStore().SetDword("SOFTWARE\\KorvelTech\\KVXApi", "EnableApiTrace", 0);
    EXPECT_TRUE(WaitUntil([&] { return !dlg.m_bApiTraceOn; }));
    dlg.OnExit();
}

} // namespace

namespace {

TEST_F(MainWindowTest, SplashShowsWhileTheSystemOpensAndIsGoneAfterwards)
{
    CConfig& config = CConfig::Instance();
    config.ShowDemoDlg = false;
    config.StartupValues.ShowSplash = true;
    config.StartupValues.SplashTime_ms = 0;
    {
        CSplashWndThread splash;
        ASSERT_TRUE(splash.Start());
        // The splash starts on its own thread, so the test waits until it is shown before reading
        // its texts.
        EXPECT_TRUE(splash.WaitShown(kWaitCeilingMs));
        EXPECT_EQ(splash.Window()->m_strDriver, "KVXApi.DLL not loaded");
        EXPECT_EQ(splash.Window()->m_strStatus, "Initializing ...");
        EXPECT_EQ(splash.Window()->m_strNotice.find("(c)"), std::string::npos);
        EXPECT_FALSE(splash.Window()->close()); // Alt+F4 does nothing
        EXPECT_TRUE(splash.Close());
        // The first Close ends the splash and returns true; a second one finds nothing left to
        // close and returns false.
        EXPECT_FALSE(splash.Close());
    }
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    EXPECT_TRUE(dlg.BringUpDone());
    // The cast gives null for widgets of other classes, so a non-null result would mean a splash
    // window is still around after bring-up.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<CKorvelDsoSplashWnd*>(w), nullptr);
    dlg.OnExit();
}

} // namespace

namespace {

TEST_F(MainWindowTest, ClosedToolWindowsAreForgotten)
{
    CConfig::Instance().ShowDemoDlg = false;
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    // The test creates the window itself and enters it in the map and the flag by hand, as if it
    // had been opened as a tool. The number 284 is both dialog id and map key, and that is how its
    // entry is found when it closes.
    auto* logWindow = new platform::Dialog(284, &dlg);
    dlg.m_toolWindows[284] = logWindow;
    global.m_logWindowOpen = 1;
    logWindow->Create();
    logWindow->EndDialog(platform::IDCANCEL); // modeless: announces its end and goes
    // The entry is gone and the flag is back to 0 as soon as EndDialog returns, without draining
    // the queue. logWindow must not be used from here on.
    EXPECT_EQ(dlg.m_toolWindows.count(284), 0u);
    EXPECT_EQ(global.m_logWindowOpen.load(), 0);
    dlg.OnExit();
}

} // namespace
