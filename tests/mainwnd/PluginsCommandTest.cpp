/*
 * Opens the plugins dialog through the main window's commands and checks what OK and Cancel do to
 * the configuration, to the plugins and to a run in progress. Plugins are list entries whose entry
 * function is replaced by one defined here, so a test sees which commands reach them. Prompts are
 * scripted before the command that opens the dialog, because the handler runs while the dialog is
 * shown. The first two tests use a fixture that rebuilds the global state by hand; the third opens
 * its window through a shared fixture and runs real acquisitions on the worker thread.
 */
#include "acquisition/BoardSystemEngine.h"
#include "acquisition/ui/PluginDlg.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/Global.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "platform/Messages.h"
#include "sim/SimBoardFactory.h"
#include "tests/mainwnd/SettingsDialogFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitUntil.h"

#include "acquisition/PluginList.h"
#include "resources/CommandIds.h"

#include <QCheckBox>
#include <QListWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

using korvel::test::ScriptedPrompts;

// Filled by RecordingEntry without a lock, so it suits the tests that start no run; the run test
// counts through an atomic instead.
std::vector<std::uint32_t> g_commands;

std::int32_t RecordingEntry(std::uint32_t command, void*)
{
    g_commands.push_back(command);
    return PLUGIN_OK;
}

// Runs call it on the worker thread: it only counts the starts of runs.
std::atomic<int> g_begins{0};

std::int32_t CountingEntry(std::uint32_t command, void*)
{
    if (command == PLUGIN_BEGIN_ACQUISITION)
        g_begins.fetch_add(1);
    return PLUGIN_OK;
}

// Gives each test fresh global state: configuration, recent list, board parts and plugin list are
// singletons shared by the whole test process, so they are set up on entry and put back on exit.
class PluginsCommandTest : public ::testing::Test
{
protected:
    PluginsCommandTest()
    {
        g_commands.clear();
        // The paths are worked out after the member "home" was constructed, since members are
        // initialised before this body runs.
        global.InitPaths();
        global.Initialize();
        CBoardSystemEngine::Install();
        CGlobal::BoardParts parts;
        // The board parts are passed as functions, so the simulated factory and the board system
        // are made when they are asked for, not here.
        parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<CSimBoardFactory>(); };
        parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
        global.SetBoardParts(std::move(parts));
        CConfig::Instance() = CConfig();
        CConfig::Instance().SetDefaults(1, 1, 2, 0);
        CConfig::Instance().StartupValues.ShowSplash = false;
        CConfig::Instance().ShowDemoDlg = false;
        CConfigList::Instance() = CConfigList();
    }
    ~PluginsCommandTest() override
    {
        CPluginList::Instance().RemoveAll();
        global.SetBoardParts({});
        CConfig::Instance() = CConfig();
        CConfigList::Instance() = CConfigList();
    }

    // Adds a loaded-looking plugin without a file of its own. The returned reference is the list's
    // entry itself, so a test can change its flags between commands and see what the dialog did to
    // it.
    static CPluginInfo& AddPlugin(std::uint32_t flags)
    {
        CPluginInfo& plugin = CPluginList::Instance().GetPlugins().emplace_back();
        plugin.m_fileName = "Plugin.so";
        plugin.m_name = "Plugin";
        plugin.m_flags = flags;
        plugin.m_entry = &RecordingEntry;
        // A loaded library stands for the plugin's own; its entry is the recorder here.
        plugin.m_module.Open("libc.so.6");
        return plugin;
    }

    // PostCommand queues the command; the condition that is never true makes the pump work through
    // events for its full limit of 50, which gives the command and its scripted dialog time to
    // finish.
    static void Run(CKorvelDsoDlg& dlg, std::uint32_t id)
    {
        dlg.PostCommand(id);
        platform::PumpUntil([] { return false; }, 50);
    }

    // Declared first so that the temporary home exists before the other members and the
    // constructor body, and is destroyed last.
    korvel::test::TempHome home;
    CGlobal& global = CGlobal::Instance();
    korvel::test::LogCapture log;
};

TEST_F(PluginsCommandTest, BothWaysOpenThePluginsDialogOkStoresTheSwitchCancelNothing)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    CConfig& config = CConfig::Instance();
    config.EnablePlugins = true;
    ScriptedPrompts prompts;
    prompts.Dialog(CPluginDlg::IDD, [](platform::Dialog& d) { d.Click(platform::IDCANCEL); });
    Run(dlg, cmd::ConfigurePlugins);
    // Cancel must leave the switch as it was, although the dialog shows it off when no plugin is
    // loaded.
    EXPECT_TRUE(config.EnablePlugins);
    // No plugin loaded: the master switch is off, and OK switches plugins off.
    prompts.Dialog(CPluginDlg::IDD, [](platform::Dialog& d) {
        EXPECT_FALSE(d.Control<QCheckBox>(CPluginDlg::IDC_PLUGINS_ON)->isChecked());
        d.Click(platform::IDOK);
    });
    Run(dlg, cmd::ContextConfigurePlugins);
    // Both scripted dialogs were used up, so each of the two commands really opened one.
    EXPECT_TRUE(prompts.Done());
    EXPECT_FALSE(config.EnablePlugins);
}

TEST_F(PluginsCommandTest, OkTellsThePluginsTheirNewStateAndTheActivePluginIsConfiguredFromTheWindow)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    CConfig& config = CConfig::Instance();
    config.EnablePlugins = true;
    CPluginInfo& plugin = AddPlugin(1);
    plugin.m_enabled = 1;
    ScriptedPrompts prompts;
    prompts.Dialog(CPluginDlg::IDD, [](platform::Dialog& d) {
        d.Click(CPluginDlg::IDC_DISABLE);
        d.Click(platform::IDOK);
    });
    Run(dlg, cmd::ConfigurePlugins);
    EXPECT_TRUE(config.EnablePlugins);
    EXPECT_FALSE(plugin.IsEnabled());
    // The whole vector is compared: OK sent exactly one command, with no repeat and no extra
    // notice.
    EXPECT_EQ(g_commands, std::vector<std::uint32_t>{PLUGIN_DISABLE});

    // The dialog left it selected: "Configure active plugin" opens its dialog, only while plugins
    // are on and only when it has one.
    g_commands.clear();
    Run(dlg, cmd::ContextConfigureActivePlugin);
    EXPECT_EQ(g_commands, std::vector<std::uint32_t>{PLUGIN_CONFIGURE});
    plugin.m_flags = 0;
    Run(dlg, cmd::ContextConfigureActivePlugin);
    plugin.m_flags = 1;
    config.EnablePlugins = false;
    Run(dlg, cmd::ContextConfigureActivePlugin);
    // Three attempts were made, but the count stays at 1: the second met a plugin with flags 0 and
    // the third met plugins switched off.
    EXPECT_EQ(g_commands.size(), 1u);
}

using PluginsDuringARunTest = korvel::test::SettingsDialogTest;

TEST_F(PluginsDuringARunTest, OkDuringARunStopsItAndTheNextRunStartsWithTheNewPluginSet)
{
    OpenWindow(1, 9, 1);
    // The counter is global and keeps its value between tests, so it starts from 0 here.
    g_begins = 0;
    config().EnablePlugins = true;
    CPluginInfo& plugin = CPluginList::Instance().GetPlugins().emplace_back();
    plugin.m_fileName = "Plugin.so";
    plugin.m_name = "Plugin";
    plugin.m_entry = &CountingEntry;
    plugin.m_module.Open("libc.so.6");
    // Without a stop condition the run is still going when the dialog opens, however fast the
    // simulated boards are.
    config().AcquireUntilStopButton = true;
    dlg->OnRun();
    ASSERT_TRUE(korvel::test::WaitUntil([&] { return Engine().AcquisitionsFinished.load() > 0; }));
    // An acquisition has finished, yet the entry saw no begin command: a plugin that is not
    // enabled is left out of the run.
    EXPECT_EQ(g_begins.load(), 0);
    ScriptedPrompts prompts;
    prompts.Dialog(CPluginDlg::IDD, [](platform::Dialog& d) {
        // Neither selected nor enabled: no item is current until one is chosen.
        EXPECT_FALSE(d.Item(CPluginDlg::IDC_ENABLE)->isEnabled());
        d.Control<QListWidget>(CPluginDlg::IDC_LIST)->setCurrentRow(0);
        d.Click(CPluginDlg::IDC_ENABLE);
        d.Click(platform::IDOK);
    });
    // Executed directly instead of posted, so the dialog has been answered by the time the next
    // line looks at the script.
    EXPECT_TRUE(dlg->Commands().Execute(cmd::ConfigurePlugins));
    EXPECT_TRUE(prompts.Done());
    EXPECT_TRUE(plugin.IsEnabled());
    // A count of 1 means the new run told the plugin that it begins; Running != 0 makes sure that
    // this run is active rather than already over.
    ASSERT_TRUE(
        korvel::test::WaitUntil([&] { return g_begins.load() == 1 && Engine().Running.load() != 0; }));
    // The run is stopped before the plugins are removed, because the worker thread calls their
    // entry function while it acquires.
    dlg->OnStop();
    CPluginList::Instance().RemoveAll();
}

} // namespace
