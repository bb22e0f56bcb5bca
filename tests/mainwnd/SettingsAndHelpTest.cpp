#include "acquisition/StateMachine.h"
#include "board/BoardSystem.h"
#include "board/DriverApi.h"
#include "board/RegNotifyChangeTask.h"
#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/ui/DisplayDlg.h"
#include "mainwnd/AboutDlg.h"
#include "mainwnd/CPLDUpdateReminderDlg.h"
#include "mainwnd/FrontPanel.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "mainwnd/KorvelDsoSplashWnd.h"
#include "platform/Messages.h"
#include "platform/RegistryStore.h"
#include "resources/MenuResources.h"
#include "resources/StringIds.h"
#include "sim/SimBoardFactory.h"
#include "tests/mainwnd/SimulatedMainWindowFixture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/StandInDriver.h"
#include "tests/support/TestBoardFactory.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/WidgetInput.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace korvel::test;

namespace {

// A file that cannot be opened gives an empty string, not an error, so a comparison with the
// result can also fail because the file is missing.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Empty perms leave the file's mode alone. An existing file is replaced.
void WriteFile(const std::filesystem::path& path, const std::string& text, std::filesystem::perms perms = {})
{
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    // The scripts written through here need that, because they are run soon afterwards.
    std::ofstream(path) << text;
    if (perms != std::filesystem::perms{})
        std::filesystem::permissions(path, perms);
}

// Turns a file URL back into a plain path, so that tests compare paths and do not depend on how
// the URL escapes characters. A URL that is not a local file gives an empty string.
std::string LocalPath(const std::string& url)
{
    return QUrl(QString::fromStdString(url)).toLocalFile().toStdString();
}

// Prompts whose desktop refuses to open anything.
class RefusingPrompts : public ScriptedPrompts
{
public:
    bool OpenUrl(const std::string& url) override
    {
        // The base still handles the call as usual; only its answer is dropped, so the command
        // under test sees a failure.
        ScriptedPrompts::OpenUrl(url);
        return false;
    }
};

// The window is a plain member, so it is built after the base fixture has installed the board
// parts and destroyed before the base destructor takes them away.
class SettingsAndHelpTest : public SimulatedMainWindowFixture
{
protected:
    // The window member already exists when this body runs, but InitDialog has not been called, so
    // the settings are in place before the window opens its boards.
    SettingsAndHelpTest()
    {
        config().ShowDemoDlg = false;
        config().UseSimulator = true;
    }
    // Opens the window as a started program would have it: accelerators first, then the dialog,
    // then the messages posted during start-up. The log is cleared last, so that later log checks
    // see only what the test causes. A failed ASSERT in here leaves only this method; the calling
    // test goes on.
    void BringUp()
    {
        dlg.Commands().SetAccelerators(AcceleratorResource(kMainAcceleratorTable));
        dlg.InitDialog();
        ASSERT_TRUE(DrainPostedMessages());
        log.Clear();
    }
    // Returns a copy, so a list taken before a command can be compared with the one after it.
    std::vector<std::string> Recent() const
    {
        const auto& entries = CConfigList::Instance().Entries();
        return {entries.begin(), entries.end()};
    }
    // Update comes first because the action holds the state of its last update; without it a file
    // or path changed by the test would not show.
    bool Enabled(cmd::Id id)
    {
        dlg.Commands().Update(id);
        return dlg.Commands().Action(id)->isEnabled();
    }
    std::string Text(cmd::Id id)
    {
        dlg.Commands().Update(id);
        return dlg.Commands().Action(id)->text().toStdString();
    }
    std::filesystem::path Folder() const { return home.Temp(); }

    CKorvelDsoDlg dlg;
};

} // namespace

TEST_F(SettingsAndHelpTest, ALoadedFileIsOnlyReadAndSavesGoToTheDefaultFile)
{
    BringUp();
    const std::string defaultFile = global.m_defaultSettingsFile.string();
    const std::filesystem::path a = Folder() / "a.ini";
    // The value tells the sources apart: 3 is in a.ini, 1 is in memory before the load, and 2 is
    // later saved to the default file. Reading 3 after a load therefore means that a.ini was
    // taken.
    config().MeterType = 3;
    ASSERT_TRUE(config().Save(a));
    config().MeterType = 1;

    ScriptedPrompts prompts;
    prompts.Choose(platform::PromptKind::OpenFile, {a.string()});
    ASSERT_TRUE(dlg.OnCommand(cmd::SettingsLoad));
    ASSERT_TRUE(prompts.Done());
    const platform::Prompt& asked = prompts.Asked().back();
    EXPECT_EQ(asked.filter, LoadResString(sid::SettingsFileFilter));
    EXPECT_EQ(asked.defaultExt, "ini");
    EXPECT_TRUE(asked.overwritePrompt);
    EXPECT_EQ(config().MeterType, 3);
    // The loaded file is listed second; the default file keeps the first place, which is also the
    // one checked in the menu below.
    EXPECT_EQ(Recent(), (std::vector<std::string>{defaultFile, a.string()}));
    EXPECT_EQ(global.m_currentSettingsFile, global.m_defaultSettingsFile);
    EXPECT_NE(global.m_boardSystem->GetBoardCount(), 0); // the system is open again

    // The Configure menu lists both, the first checked.
    QMenu* configure = dlg.MenuBar()->actions()[3]->menu();
    // The menu is never shown here, so the signal is sent by hand to have its recent-files popup
    // brought up to date. Both menus are found by position (3 and 13), so inserting an entry
    // before them breaks this test.
    emit configure->aboutToShow();
    QMenu* popup = configure->actions()[13]->menu();
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->actions().size(), 2);
    EXPECT_TRUE(popup->actions()[0]->isChecked());
    EXPECT_FALSE(popup->actions()[1]->isChecked());

    // Save writes the default file, not A.
    config().MeterType = 2;
    prompts.Answer(platform::IDOK, FormatResString(sid::SavedSettings, defaultFile));
    ASSERT_TRUE(dlg.OnCommand(cmd::SettingsSave));
    EXPECT_NE(ReadFile(defaultFile), ReadFile(a));
    // A separate CConfig is filled from disk, so the 2 checked here cannot come from the
    // configuration in memory.
    CConfig reread;
    ASSERT_TRUE(reread.Load(defaultFile));
    EXPECT_EQ(reread.MeterType, 2);

    // The second recent entry loads A again.
    ASSERT_TRUE(dlg.OnCommand(cmd::RecentFiles.At(1)));
    // Memory held 2 after the save, so 3 shows that the entry was loaded. Loading a file that is
    // listed already neither adds it twice nor moves it to the front.
    EXPECT_EQ(config().MeterType, 3);
    EXPECT_EQ(Recent(), (std::vector<std::string>{defaultFile, a.string()}));
}

TEST_F(SettingsAndHelpTest, ATruncatedFileWarnsAndKeepsTheSettings)
{
    BringUp();
    const std::filesystem::path full = Folder() / "full.ini";
    const std::filesystem::path cut = Folder() / "cut.ini";
    ASSERT_TRUE(config().Save(full));
    const std::string text = ReadFile(full);
    // Keeps the first third, by integer division: a text of 3000 characters is cut to 1000, which
    // leaves a beginning that looks valid and no end.
    WriteFile(cut, text.substr(0, text.size() / 3));
    config().MeterType = 2;
    config().ViewMode = 0;

    ScriptedPrompts prompts;
    prompts.Choose(platform::PromptKind::OpenFile, {cut.string()});
    prompts.Answer(platform::IDOK, FormatResString(sid::SettingsLoadFailed, cut.string()));
    ASSERT_TRUE(dlg.OnCommand(cmd::SettingsLoad));
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(config().MeterType, 2);
    EXPECT_EQ(global.m_currentSettingsFile, global.m_defaultSettingsFile);
    // A failed load must also end with an open board system, just as a successful one does.
    EXPECT_NE(global.m_boardSystem->GetBoardCount(), 0);
}

TEST_F(SettingsAndHelpTest, SaveAsIntoAMissingFolderShowsThePathAndTheErrorCode)
{
    BringUp();
    const std::vector<std::string> before = Recent();
    const std::string target = (Folder() / "missing" / "x.ini").string();
    ScriptedPrompts prompts;
    prompts.Choose(platform::PromptKind::SaveFile, {target});
    // The folder is deliberately not created: saving must not make it, and the message has to
    // carry the path together with ENOENT, the system's code for a missing path.
    prompts.Answer(platform::IDOK, FormatResString(sid::SaveSettingsFailed, target, ENOENT));
    ASSERT_TRUE(dlg.OnCommand(cmd::SettingsSaveAs));
    EXPECT_TRUE(prompts.Done());
    // A save that failed must not put its target in the recent list.
    EXPECT_EQ(Recent(), before);

    // Into a folder that exists: saved, and the default file stays current and first.
    const std::string good = (Folder() / "b.ini").string();
    prompts.Choose(platform::PromptKind::SaveFile, {good});
    prompts.Answer(platform::IDOK, FormatResString(sid::SavedSettings, good));
    ASSERT_TRUE(dlg.OnCommand(cmd::SettingsSaveAs));
    EXPECT_TRUE(std::filesystem::exists(good));
    EXPECT_EQ(Recent().front(), global.m_defaultSettingsFile.string());
    EXPECT_EQ(Recent().at(1), good);
}

TEST_F(SettingsAndHelpTest, PreferencesOpensFromF10AndStoresWhatChanged)
{
    BringUp();
    // The window is shown and made active, and the resulting events are handled, before the key is
    // sent, since shortcuts depend on the active window.
    dlg.show();
    dlg.activateWindow();
    QApplication::setActiveWindow(&dlg);
    platform::PumpMessages();
    EXPECT_TRUE(Enabled(cmd::ConfigurePreferences));
    const bool fps = config().ShowFPS;
    global.m_language = 9; // English, as the start-up chose
    ScriptedPrompts prompts;
    prompts.Dialog(CDisplayDlg::IDD, [](platform::Dialog& d) {
        d.Click(CDisplayDlg::IDC_SHOW_FPS);
        d.Click(platform::IDOK);
    });
    // The key goes to the Run button, not to the window, so it has to find its way to the command
    // as it would with the focus on a control. The scripted dialog runs inside this call.
    EXPECT_TRUE(PressKey(dlg.Item(CFrontPanel::IDC_RUN), Qt::Key_F10));
    EXPECT_TRUE(prompts.Done());
    EXPECT_NE(config().ShowFPS, fps);
    EXPECT_EQ(dlg.Result(), 0); // no restart for the frame rate
}

// A new math count restarts the program, which closes the board system at once: the frame-rate
// change of the same OK must not ask the closed engine to draw.
TEST_F(SettingsAndHelpTest, AMathCountWithTheFrameRateRestartsWithoutARedraw)
{
    BringUp();
    global.m_language = 9;
    const int math = config().MathChannelCount;
    const bool fps = config().ShowFPS;
    // Waits for the worker to be alive first; otherwise the 0 at the end would also be met by a
    // worker that never started.
    ASSERT_TRUE(WaitUntil([&] { return Engine().WorkerStatus.load() == 1; }));
    ScriptedPrompts prompts;
    prompts.Dialog(CDisplayDlg::IDD, [&](platform::Dialog& d) {
        // Picks a count that differs from the present one: 2 becomes 3, and anything else becomes
        // 2. An unchanged count would not ask for the restart.
        d.Control<QLineEdit>(CDisplayDlg::IDC_MATH_COUNT)->setText(QString::number(math == 2 ? 3 : 2));
        d.Click(CDisplayDlg::IDC_SHOW_FPS);
        d.Click(platform::IDOK);
    });
    ASSERT_TRUE(dlg.OnCommand(cmd::ConfigurePreferences));
    EXPECT_TRUE(prompts.Done());
    EXPECT_NE(config().MathChannelCount, math);
    EXPECT_NE(config().ShowFPS, fps);
    EXPECT_EQ(dlg.Result(), static_cast<int>(cmd::Restart));
    // The worker has ended with the boards; a redraw would have marked work it never takes.
    EXPECT_EQ(System().GetBoardCount(), 0);
    EXPECT_EQ(Engine().WorkerStatus.load(), 0);
}

TEST_F(SettingsAndHelpTest, ApiTraceWritesTheStoreAndItsTextFollowsTheWatcher)
{
    BringUp();
    const platform::RegistryStore store;
    // Two things are kept apart here: the stored value, which the command writes, and the window's
    // flag, which follows the watcher's report. The test starts from a flag that is off, with
    // posted messages handled while it waits.
    ASSERT_TRUE(WaitUntil([&] { return DrainPostedMessages(1) && !dlg.m_bApiTraceOn; }));
    EXPECT_EQ(Text(cmd::ToolsApiTrace), LoadResString(sid::StartApiLogging));
    ASSERT_TRUE(dlg.OnCommand(cmd::ToolsApiTrace));
    EXPECT_EQ(store.GetDword(RegNotifyChangeTask::kKey, RegNotifyChangeTask::kValueName), 1u);
    // Not before the watcher reports.
    EXPECT_FALSE(dlg.m_bApiTraceOn);
    // The store already holds 1, yet the text still offers to start logging, because it goes by
    // the flag and not by the store.
    EXPECT_EQ(Text(cmd::ToolsApiTrace), LoadResString(sid::StartApiLogging));
    ASSERT_TRUE(WaitUntil([&] { return dlg.m_bApiTraceOn; }));
    EXPECT_EQ(Text(cmd::ToolsApiTrace), LoadResString(sid::StopApiLogging));
    // The same command now writes 0, since the flag is on; sent before the watcher's report, it
    // would not be testing the way back.
    ASSERT_TRUE(dlg.OnCommand(cmd::ToolsApiTrace));
    EXPECT_EQ(store.GetDword(RegNotifyChangeTask::kKey, RegNotifyChangeTask::kValueName), 0u);
    EXPECT_TRUE(WaitUntil([&] { return !dlg.m_bApiTraceOn; }));
}

TEST_F(SettingsAndHelpTest, TheDriverLogIsClearedOnYesOnlyAndItsViewItemFollowsTheFile)
{
    StandInDriver driver;
    const std::filesystem::path apiLog = home.Temp() / "KVXApi.log";
    EXPECT_FALSE(Enabled(cmd::ToolsApiLogView));
    WriteFile(apiLog, "trace\n");
    // Nothing but the file has changed, so the menu state must come from looking at the disk at
    // each update.
    EXPECT_TRUE(Enabled(cmd::ToolsApiLogView));

    ScriptedPrompts prompts;
    prompts.OpenUrl("unused"); // keeps the list's first entry apart from the command's
    ASSERT_TRUE(dlg.OnCommand(cmd::ToolsApiLogView));
    ASSERT_EQ(prompts.OpenedUrls().size(), 2u);
    EXPECT_EQ(LocalPath(prompts.OpenedUrls()[1]), apiLog.string());

    // One script serves both rounds: No must leave the file in place, and only then is Yes given
    // for the same question.
    prompts.Answer(platform::IDNO, LoadResString(sid::ClearLogFilesPrompt));
    ASSERT_TRUE(dlg.OnCommand(cmd::ToolsApiLogClear));
    EXPECT_TRUE(std::filesystem::exists(apiLog));
    prompts.Answer(platform::IDYES, LoadResString(sid::ClearLogFilesPrompt));
    ASSERT_TRUE(dlg.OnCommand(cmd::ToolsApiLogClear));
    EXPECT_FALSE(std::filesystem::exists(apiLog));
    EXPECT_FALSE(Enabled(cmd::ToolsApiLogView));
    EXPECT_TRUE(prompts.Done());
}

TEST_F(SettingsAndHelpTest, ViewLogFileOpensTheLogAndARefusalIsShownAndLogged)
{
    const std::string path = CLogFile::Instance().Path().string();
    {
        // The inner scope ends this script before the refusing one is created, so that only one is
        // in force at a time.
        ScriptedPrompts prompts;
        ASSERT_TRUE(dlg.OnCommand(cmd::ViewLogFile));
        ASSERT_EQ(prompts.OpenedUrls().size(), 1u);
        EXPECT_EQ(LocalPath(prompts.OpenedUrls()[0]), path);
    }
    RefusingPrompts refusing;
    refusing.Answer(platform::IDOK, LoadResString(sid::OpenLogFileFailed));
    ASSERT_TRUE(dlg.OnCommand(cmd::ViewLogFile));
    EXPECT_TRUE(refusing.Done());
    const std::vector<std::string> lines = log.Lines();
    // Searches all lines for one that starts with this text (rfind at position 0 is a prefix
    // test); the rest of the line is left open.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("[072] ShellExecute failed", 0) == 0;
    }));
}

TEST_F(SettingsAndHelpTest, AboutShowsTheProductVersionAndTheMissingLibrary)
{
    // A precondition: with a driver bound, the dialog would have a version to show instead of the
    // text expected below.
    ASSERT_FALSE(theDriverApi.IsLoaded());
    ScriptedPrompts prompts;
    prompts.Dialog(CAboutDlg::IDD, [&](platform::Dialog& d) {
        std::string product = "KorvelDSO";
        // The version part is left out when there is no text for it: "1.2" would give "KorvelDSO
        // v1.2", an empty text just "KorvelDSO".
        if (!global.m_productVersionText.empty())
            product += " v" + global.m_productVersionText;
        EXPECT_EQ(d.ItemText(CAboutDlg::IDC_PRODUCT), product);
        EXPECT_EQ(d.ItemText(CAboutDlg::IDC_DRIVER), "KVXApi.DLL not loaded");
        EXPECT_NE(d.ItemText(CAboutDlg::IDC_NOTICE).find("\u00A9"), std::string::npos);
        d.Click(platform::IDOK);
    });
    ASSERT_TRUE(dlg.OnCommand(cmd::HelpAbout));
    EXPECT_TRUE(prompts.Done());
}

TEST_F(SettingsAndHelpTest, TheSplashNamesTheFileVersionOfTheBoundLibrary)
{
    EXPECT_EQ(CKorvelDsoSplashWnd::DriverText(), "KVXApi.DLL not loaded");
    StandInDriver driver;
    EXPECT_EQ(CKorvelDsoSplashWnd::DriverText(), "KVXApi.DLL v7.11.0.1");
}

TEST_F(SettingsAndHelpTest, TheCpldReminderComesOnceForOutOfDateKv129BoardsOnly)
{
    CGlobal::BoardParts parts;
    parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<CSimBoardFactory>(); };
    parts.makeHardwareFactory = [] {
        auto factory = CGlobal::MakeBoardFactory<TestBoardFactory>(false);
        TestBoardFactory::System kv129;
        kv129.boardType = 29;
        kv129.boardCount = 2; // both answer CPLD 0.0
        static_cast<TestBoardFactory&>(*factory).systems[1] = kv129;
        return factory;
    };
    // The hardware factory is to be used although no real driver is bound, so the parts claim that
    // one is loaded.
    parts.driverLoaded = [] { return true; };
    global.SetBoardParts(std::move(parts));

    // Simulated boards never remind.
    config().UseSimulator = true;
    // No script exists yet at this point, so no dialog is expected from this call.
    dlg.ShowCPLDUpdateWarning();

    config().UseSimulator = false;
    config().PreventCPLDUpdatePopUp = false;
    ScriptedPrompts prompts;
    prompts.Dialog(CCPLDUpdateReminderDlg::IDD, [](platform::Dialog& d) {
        EXPECT_EQ(d.ItemText(CCPLDUpdateReminderDlg::IDC_WARNING), LoadResString(sid::CpldOutOfDate));
        EXPECT_EQ(d.ItemText(CCPLDUpdateReminderDlg::IDC_DONT_SHOW), LoadResString(sid::CpldDoNotShowAgain));
        d.Click(CCPLDUpdateReminderDlg::IDC_DONT_SHOW);
        d.Click(platform::IDOK);
    });
    dlg.ShowCPLDUpdateWarning();
    // Exactly one dialog ran. Its tick box sets the configuration flag that keeps the next call
    // silent, and so the count stays at 1.
    EXPECT_EQ(prompts.DialogsRun(), std::vector<int>{CCPLDUpdateReminderDlg::IDD});
    EXPECT_TRUE(config().PreventCPLDUpdatePopUp);
    dlg.ShowCPLDUpdateWarning(); // kept from now on
    EXPECT_EQ(prompts.DialogsRun().size(), 1u);
}

TEST_F(SettingsAndHelpTest, F1OpensTheMenuTopicInAMenuAndTheContentsElsewhere)
{
    BringUp();
    const std::filesystem::path help = Folder() / "help";
    std::filesystem::create_directories(help);
    WriteFile(help / "index.html", "<html></html>");
    WriteFile(help / "196608.html", "<html></html>");
    global.m_helpFile = help;

    ScriptedPrompts prompts;
    QMenu* file = dlg.MenuBar()->actions()[0]->menu();
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so the event may live on the stack.
    // It goes straight to the File menu, which makes that menu the place where F1 is pressed.
    QApplication::sendEvent(file, &f1);
    ASSERT_EQ(prompts.OpenedUrls().size(), 1u);
    EXPECT_EQ(LocalPath(prompts.OpenedUrls()[0]), (help / "196608.html").string());

    Type(dlg.Item(CFrontPanel::IDC_RUN), Qt::Key_F1);
    ASSERT_EQ(prompts.OpenedUrls().size(), 2u);
    EXPECT_EQ(LocalPath(prompts.OpenedUrls()[1]), (help / "index.html").string());
    ASSERT_TRUE(dlg.OnCommand(cmd::HelpContents));
    ASSERT_EQ(prompts.OpenedUrls().size(), 3u);
    // The menu command and F1 outside a menu must lead to the same page.
    EXPECT_EQ(prompts.OpenedUrls()[2], prompts.OpenedUrls()[1]);

    // The maker's pages.
    ASSERT_TRUE(dlg.OnCommand(cmd::HelpWebHome));
    ASSERT_TRUE(dlg.OnCommand(cmd::HelpWebSupport));
    // The list of opened URLs keeps growing through the test: entries 0 to 2 are the help pages
    // above, so the two web pages are 3 and 4.
    EXPECT_EQ(prompts.OpenedUrls()[3], CKorvelDsoDlg::kHomePage);
    EXPECT_EQ(prompts.OpenedUrls()[4], CKorvelDsoDlg::kSupportPage);
}

TEST_F(SettingsAndHelpTest, RemoteSupportStartsTheToolOrSaysItCannot)
{
    global.m_remoteConnectProgram.clear();
    // With no program set the item is disabled, but the command can still be sent directly and
    // must then explain itself with a message and a log line.
    EXPECT_FALSE(Enabled(cmd::HelpRemoteSupport));
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, LoadResString(sid::RemoteSupportFailed));
        ASSERT_TRUE(dlg.OnCommand(cmd::HelpRemoteSupport));
        EXPECT_TRUE(prompts.Done());
        EXPECT_TRUE(log.Has("[1019] KorvelRemoteSupport.exe not found"));
    }
    const std::filesystem::path marker = Folder() / "remote-ran";
    const std::filesystem::path tool = Folder() / "remote.sh";
    // The script's only effect is to create the marker file, which proves that it ran. It needs
    // the execute permission, and the quotes keep a path with spaces in one piece.
    WriteFile(tool, "#!/bin/sh\ntouch '" + marker.string() + "'\n", std::filesystem::perms::owner_all);
    global.m_remoteConnectProgram = tool;
    EXPECT_TRUE(Enabled(cmd::HelpRemoteSupport));
    ASSERT_TRUE(dlg.OnCommand(cmd::HelpRemoteSupport));
    // The tool runs as a process of its own, so the marker may appear after the command has
    // returned.
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(marker); }));
    global.m_remoteConnectProgram.clear();
}

TEST_F(SettingsAndHelpTest, SendFeedbackAttachesTheThreeFilesOnYesAndCancelSendsNothing)
{
    // A mail program that notes what it was given.
    const std::filesystem::path bin = Folder() / "bin";
    std::filesystem::create_directories(bin);
    const std::filesystem::path args = Folder() / "mail-args";
    // Writes each argument on its own line, so the attachments can be looked for by path
    // afterwards. The name has to be the one the feedback command calls.
    WriteFile(bin / "xdg-email",
              "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + args.string() + "'\n",
              std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The folder goes in front of the old PATH, so this script is found before an installed mail
    // tool, while the shell's own programs stay reachable.
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    // The files to attach are written first, so that they exist when the command collects them.
    // The log may be absent, so its attachment is checked only if it was there beforehand.
    ASSERT_TRUE(config().Save(global.m_currentSettingsFile));
    ASSERT_TRUE(CConfigList::Instance().Save(global.m_recentFilesFile));
    LogPrintf("feedback");
    const std::filesystem::path logPath = CLogFile::Instance().Path();
    const bool logThere = std::filesystem::exists(logPath);

    ScriptedPrompts prompts;
    // Only the first 40 characters of the resource text are expected, so the check does not depend
    // on what follows them in the message.
    prompts.Answer(platform::IDCANCEL, LoadResString(sid::AttachFilesPrompt).substr(0, 40));
    ASSERT_TRUE(dlg.OnCommand(cmd::HelpSendFeedback));
    EXPECT_FALSE(std::filesystem::exists(args));

    prompts.Answer(platform::IDYES, LoadResString(sid::AttachFilesPrompt).substr(0, 40));
    ASSERT_TRUE(dlg.OnCommand(cmd::HelpSendFeedback));
    EXPECT_TRUE(prompts.Done());
    // Read without waiting, unlike the remote support marker: the test counts on the mail program
    // having finished when the command returns.
    const std::string given = ReadFile(args);
    setenv("PATH", path.c_str(), 1);
    EXPECT_NE(given.find(std::filesystem::absolute(global.m_currentSettingsFile).string()), std::string::npos)
        << given;
    EXPECT_NE(given.find(std::filesystem::absolute(global.m_recentFilesFile).string()), std::string::npos);
    if (logThere) {
        EXPECT_NE(given.find(std::filesystem::absolute(logPath).string()), std::string::npos) << given;
    }
    EXPECT_NE(given.find("KorvelDSO " + global.m_productVersionText + " Feedback"), std::string::npos)
        << given;
}

TEST_F(SettingsAndHelpTest, ALoadDuringARunStopsItLoadsOnceAndRunsAgain)
{
    BringUp();
    // Valid only until the load, which closes this board system and opens another; the engine is
    // fetched again after that.
    CStateMachine& engine = *global.m_boardSystem->GetEngine();
    const std::filesystem::path a = Folder() / "a.ini";
    config().MeterType = 3;
    ASSERT_TRUE(config().Save(a));
    config().MeterType = 0;
    // Keeps the run going until it is stopped, so it cannot end by itself before the load meets
    // it.
    config().AcquireUntilStopButton = true;
    ASSERT_TRUE(dlg.PostCommand(cmd::Run));
    ASSERT_TRUE(WaitUntil([&] { return engine.Running.load() != 0; }));

    // One file dialog: the load goes on where it stopped when the run has ended.
    ScriptedPrompts prompts;
    prompts.Choose(platform::PromptKind::OpenFile, {a.string()});
    ASSERT_TRUE(dlg.OnCommand(cmd::SettingsLoad));
    // The command returns before the load is done, because the run has to end first. The change
    // from 0 to 3 marks the point where the file has been taken.
    ASSERT_TRUE(WaitUntil([&] { return config().MeterType == 3; }));
    CStateMachine& reopened = *global.m_boardSystem->GetEngine();
    EXPECT_TRUE(WaitUntil([&] { return reopened.Running.load() != 0; }));
    // The request to run again must be used up, or a later stop could be followed by another
    // start.
    EXPECT_EQ(dlg.m_bResumeRun, 0);
    EXPECT_EQ(Recent().front(), global.m_defaultSettingsFile.string());
    dlg.OnStop();
    EXPECT_TRUE(WaitUntil([&] { return reopened.Running.load() == 0; }));

    // Load Default: the defaults of the system, the default file current.
    CConfig defaults;
    defaults.SetDefaults(1, 1, 2, 0);
    // Always differs from the default and stays within 0 to 3: a default of 1 gives 2, and 3 wraps
    // to 0. Without the difference the check below would pass with nothing loaded.
    config().MeterType = (defaults.MeterType + 1) % 4;
    ASSERT_TRUE(dlg.OnCommand(cmd::SettingsLoadDefault));
    EXPECT_EQ(config().MeterType, defaults.MeterType);
    EXPECT_EQ(global.m_currentSettingsFile, global.m_defaultSettingsFile);
    EXPECT_TRUE(prompts.Done());
}

// With the simulator chosen and the driver loaded, a hardware system with boards brings the
// question whether to use them; Yes leaves the simulator, No keeps it; no boards, no question.
TEST_F(SettingsAndHelpTest, DetectedBoardsAskWhetherToLeaveTheSimulator)
{
    struct Case
    {
        std::uint32_t boards;
        int answer; // 0: not asked
        bool simulator;
    };
    for (const Case c : {Case{1, platform::IDYES, false}, Case{1, platform::IDNO, true}, Case{0, 0, true}}) {
        SCOPED_TRACE(::testing::Message() << c.boards << " boards, answer " << c.answer);
        CGlobal::BoardParts parts;
        parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<CSimBoardFactory>(); };
        // The case is captured by value because the factory is kept in the global parts and called
        // later, while the window opens. With no boards the factory's systems stay empty.
        parts.makeHardwareFactory = [c] {
            auto factory = CGlobal::MakeBoardFactory<TestBoardFactory>(false);
            if (c.boards) {
                TestBoardFactory::System system;
                system.boardCount = c.boards;
                static_cast<TestBoardFactory&>(*factory).systems[1] = system;
            }
            return factory;
        };
        parts.driverLoaded = [] { return true; };
        parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
        global.SetBoardParts(std::move(parts));
        // Set again for each case, since answering Yes in the first one turns it off.
        config().UseSimulator = true;
        ScriptedPrompts prompts;
        // For a case without a question no answer is queued, so Done() holds from the start.
        if (c.answer)
            prompts.Answer(c.answer,
                           "The board simulator is enabled but  at least one \nKorvelTech digitizer "
                           "board was detected.\n\nDo you want acquire data from your digitizer board?");
        // Each case needs a fresh start-up, so it gets its own window in place of the fixture's.
        // That window is shut down and destroyed before the next case replaces the board parts.
        auto window = std::make_unique<CKorvelDsoDlg>();
        window->InitDialog();
        EXPECT_TRUE(prompts.Done());
        EXPECT_EQ(config().UseSimulator, c.simulator);
        window->OnExit();
        window.reset();
    }
}
