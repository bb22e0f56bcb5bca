#include "mainwnd/CommandRouter.h"

#include "CommandFakes.h"
#include "mainwnd/MainMenu.h"
#include "platform/Messages.h"
#include "platform/ui/CommandSet.h"
#include "platform/ui/Ids.h"
#include "resources/MenuResources.h"
#include "tests/support/WidgetInput.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

using korvel::test::FakeCommandState;
using korvel::test::FakeRunControl;
using korvel::test::PressKey;

namespace {

constexpr std::uint32_t kAcquireStopped = platform::WM_USER + 77;

void Activate(QWidget* window)
{
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    platform::PumpMessages();
}

// A small main window: its commands, the menu, the router and an engine whose stop comes
// back as a posted acquisition-stopped message, answered as the main window does.
struct MainWindowFixture : ::testing::Test
{
    QWidget window;
    QPushButton* focus = new QPushButton("Run", &window);
    QMenuBar* bar = new QMenuBar(&window);
    platform::CommandSet commands{&window};
    FakeCommandState state;
    FakeRunControl run;
    CCommandRouter router{run, state};
    CMainMenu menu{bar, commands};
    platform::HWND handle = nullptr;

    void SetUp() override
    {
        state.runningFlag = &run.running;
        state.haveDisplayData = true;
        state.recordCount = 3;
        router.Install(commands);
        commands.SetAccelerators(AcceleratorResource(kMainAcceleratorTable));
        commands.SetDispatch([this](std::uint32_t id) { router.Dispatch(id); });
        // Run and Stop as the main window has them.
        router.Handle(cmd::Run, [this] { run.StartAcquisition(-1, -1, -1, 0, 1); });
        router.Handle(cmd::Stop, [this] {
            run.resume = 0;
            run.StopAcquisition(cmd::Stop, 0);
        });
        handle =
            platform::CreateWindowHandle([this](std::uint32_t msg, std::uintptr_t wParam, std::intptr_t) {
                if (msg == kAcquireStopped)
                    router.ReissuePending(wParam);
                return std::intptr_t{0};
            });
        run.window = handle;
        run.stoppedMessage = kAcquireStopped;
        window.resize(400, 300);
        Activate(&window);
        focus->setFocus();
    }
    void TearDown() override { platform::DestroyWindowHandle(handle); }

    void Pump()
    {
        for (int i = 0; i < 5; ++i)
            platform::PumpMessages();
    }
};

using Start = FakeRunControl::Start;
const Start kResumed{-1, -1, -1, 0, 1};

} // namespace

TEST_F(MainWindowFixture, KeysActOnlyWhileTheMainWindowIsActiveAndEnabled)
{
    int nextMode = 0;
    router.Handle(cmd::ViewNextMode, [&] { ++nextMode; });
    ASSERT_EQ(QApplication::activeWindow(), &window);
    EXPECT_TRUE(PressKey(focus, Qt::Key_V, Qt::ControlModifier));
    EXPECT_EQ(nextMode, 1);

    // A tool window has the focus (the Configure Input tool, say): keys do nothing.
    QWidget tool;
    auto* edit = new QPushButton("tool", &tool);
    Activate(&tool);
    edit->setFocus();
    ASSERT_EQ(QApplication::activeWindow(), &tool);
    PressKey(edit, Qt::Key_V, Qt::ControlModifier);
    PressKey(focus, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(nextMode, 1);
    tool.close();

    // Disabled while a modal dialog runs: keys do nothing either.
    Activate(&window);
    window.setEnabled(false);
    PressKey(focus, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(nextMode, 1);
    window.setEnabled(true);
    PressKey(focus, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(nextMode, 2);
}

TEST_F(MainWindowFixture, AKeyMeetsItsRuleAsItIsPressed)
{
    int saved = 0;
    router.Handle(cmd::FileSaveAs, [&] { ++saved; });
    run.running = true;
    commands.UpdateAll(); // Save As greyed, as a menu opened during the run left it
    ASSERT_FALSE(commands.Action(cmd::FileSaveAs)->isEnabled());
    run.running = false;
    EXPECT_TRUE(PressKey(focus, Qt::Key_S, Qt::ControlModifier));
    EXPECT_EQ(saved, 1);

    // Ctrl+S while a run is active does nothing, even with the item left enabled.
    commands.UpdateAll();
    run.running = true;
    PressKey(focus, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saved, 1);
    EXPECT_TRUE(run.stops.empty());
}

TEST_F(MainWindowFixture, ADisabledCommandIsRefusedWithoutSideEffects)
{
    int printed = 0;
    router.HandleStopped(cmd::FilePrint, [&](bool&) { ++printed; });
    run.running = true;

    // File > Print during a run: greyed, and refused when it comes from the menu or the key.
    emit menu.TopPopup(0)->aboutToShow();
    QAction* print = commands.Action(cmd::FilePrint);
    EXPECT_FALSE(print->isEnabled());
    print->trigger();
    EXPECT_FALSE(commands.Execute(cmd::FilePrint));
    PressKey(focus, Qt::Key_P, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(printed, 0);
    EXPECT_TRUE(run.stops.empty());
    EXPECT_EQ(run.resume, 0);
    EXPECT_TRUE(run.running);
}

TEST_F(MainWindowFixture, ASentCommandStopsTheRunRunsAndResumes)
{
    std::vector<bool> runningWhilePrinting;
    router.HandleStopped(cmd::FilePrint, [&](bool&) { runningWhilePrinting.push_back(run.running); });
    run.running = true;

    // Print sent by another window during a run: one stop carrying its id, nothing printed yet.
    EXPECT_TRUE(router.Dispatch(cmd::FilePrint));
    EXPECT_EQ(run.stops, (std::vector<std::uint64_t>{cmd::FilePrint}));
    EXPECT_EQ(run.resume, 1);
    EXPECT_TRUE(runningWhilePrinting.empty());

    // The stopped message brings it back: it prints with the run stopped, then resumes.
    Pump();
    EXPECT_EQ(runningWhilePrinting, (std::vector<bool>{false}));
    EXPECT_EQ(run.starts, (std::vector<Start>{kResumed}));
    EXPECT_TRUE(run.running);
    EXPECT_EQ(run.resume, 0);
    EXPECT_EQ(run.stops.size(), 1u);

    // Issued while idle it just runs: no stop, no start.
    run.running = false;
    EXPECT_TRUE(router.Dispatch(cmd::FilePrint));
    EXPECT_EQ(runningWhilePrinting.size(), 2u);
    EXPECT_EQ(run.starts.size(), 1u);
    EXPECT_EQ(run.stops.size(), 1u);
}

TEST_F(MainWindowFixture, StopClearsTheResumeOfAWaitingCommand)
{
    int copies = 0;
    router.HandleStopped(cmd::EditCopyScreen, [&](bool&) { ++copies; });
    run.running = true;
    router.Dispatch(cmd::EditCopyScreen);
    // The user presses Stop before the stopped message arrives.
    EXPECT_TRUE(router.Dispatch(cmd::Stop));
    EXPECT_EQ(run.resume, 0);
    Pump();
    EXPECT_EQ(copies, 1);
    EXPECT_TRUE(run.starts.empty());
    EXPECT_EQ(run.stops, (std::vector<std::uint64_t>{cmd::EditCopyScreen, cmd::Stop}));
}

TEST_F(MainWindowFixture, ExitKeepsTheRunForTheNextStartInsteadOfResuming)
{
    bool runAtNextStart = false;
    router.HandleStopped(cmd::FileExit, [&](bool& resume) {
        runAtNextStart = resume;
        resume = false;
    });
    run.running = true;
    router.Dispatch(cmd::FileExit);
    Pump();
    EXPECT_TRUE(runAtNextStart);
    EXPECT_TRUE(run.starts.empty());
    EXPECT_EQ(run.stops, (std::vector<std::uint64_t>{cmd::FileExit}));
}

TEST_F(MainWindowFixture, TheLastCalibrationStopsAsBoardCalibration)
{
    int calibrations = 0;
    router.HandleStopped(cmd::ToolsBoardCalibration, [&](bool&) { ++calibrations; });
    router.HandleStopped(cmd::ToolsRepeatCalibration, [&](bool&) { ++calibrations; });
    run.running = true;
    EXPECT_TRUE(PressKey(focus, Qt::Key_F6));
    EXPECT_EQ(run.stops, (std::vector<std::uint64_t>{cmd::ToolsBoardCalibration}));
    Pump();
    EXPECT_EQ(calibrations, 1);
    EXPECT_EQ(run.starts, (std::vector<Start>{kResumed}));
}

TEST_F(MainWindowFixture, ACommandWhoseStopTimesOutStaysPending)
{
    run.running = true;
    run.stopSucceeds = false;
    int printed = 0;
    router.HandleStopped(cmd::FilePrint, [&](bool&) { ++printed; });
    router.Dispatch(cmd::FilePrint);
    EXPECT_EQ(run.resume, 1);
    EXPECT_EQ(printed, 0);
    // The run ends after all: the engine's message carries the pending print.
    run.running = false;
    platform::PostMessage(handle, kAcquireStopped, cmd::FilePrint, 0);
    Pump();
    EXPECT_EQ(printed, 1);
    EXPECT_EQ(run.starts, (std::vector<Start>{kResumed}));
}

TEST_F(MainWindowFixture, TheSameCommandFromEverySourceRunsOneHandler)
{
    // Context menu Acquire > Start, Graticule > Start and the Run button all start a run.
    std::unique_ptr<QMenu> acquire(BuildContextPopup(2, commands, &window));
    std::unique_ptr<QMenu> graticule(BuildContextPopup(3, commands, &window));
    emit acquire->aboutToShow();
    acquire->actions()[1]->trigger();
    run.running = false;
    emit graticule->aboutToShow();
    graticule->actions()[1]->trigger();
    run.running = false;
    router.Dispatch(cmd::Run);
    EXPECT_EQ(run.starts, (std::vector<Start>{kResumed, kResumed, kResumed}));

    // While running, the context Start is greyed and refused; Stop runs.
    emit acquire->aboutToShow();
    EXPECT_FALSE(acquire->actions()[1]->isEnabled());
    acquire->actions()[1]->trigger();
    EXPECT_EQ(run.starts.size(), 3u);
    emit graticule->aboutToShow();
    graticule->actions()[2]->trigger();
    EXPECT_EQ(run.stops, (std::vector<std::uint64_t>{cmd::Stop}));
    EXPECT_FALSE(run.running);
}

TEST_F(MainWindowFixture, PendingCommandsOfTheStoppedMessage)
{
    std::vector<cmd::Id> ran;
    router.Handle(cmd::FileSaveAs, [&] { ran.push_back(cmd::FileSaveAs); });
    router.Handle(cmd::SettingsLoad, [&] { ran.push_back(cmd::SettingsLoad); });
    router.HandleReissue(cmd::SettingsLoad, [&] { ran.push_back(0); }); // continues the load
    router.Handle(cmd::ViewNextMode, [&] { ran.push_back(cmd::ViewNextMode); });

    EXPECT_TRUE(router.ReissuePending(cmd::FileSaveAs));
    EXPECT_TRUE(router.ReissuePending(cmd::SettingsLoad));
    EXPECT_FALSE(router.ReissuePending(cmd::ViewNextMode)); // not one that waits for a stop
    EXPECT_FALSE(router.ReissuePending(0));
    EXPECT_FALSE(router.ReissuePending(cmd::FileOpen)); // a stand-in: nothing runs
    EXPECT_FALSE(router.ReissuePending(0x100000000ull + cmd::FileSaveAs));
    EXPECT_EQ(ran, (std::vector<cmd::Id>{cmd::FileSaveAs, 0}));

    // A plugin change made during a run: the stop handler starts a fresh run.
    EXPECT_TRUE(router.ReissuePending(cmd::ConfigurePlugins));
    EXPECT_EQ(run.starts, (std::vector<Start>{kResumed}));
}
