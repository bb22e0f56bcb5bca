/*
 * Runs two built plugins, a dump and an accumulator, inside the main window on simulated boards
 * and checks the files and log lines they leave. The fixture class sets a short, prompt-free
 * configuration; the test then installs the plugin binaries and the accumulator's settings, opens
 * the window, posts Run and waits until the run has started and ended. The order matters: the
 * plugin list is checked right after the dialog is initialised, so the plugins must be in their
 * folder by then. The two file helpers find and read the results.
 */
#include "acquisition/PluginList.h"
#include "acquisition/StateMachine.h"
#include "core/Config.h"
#include "core/Global.h"
#include "mainwnd/FrontPanel.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "resources/CommandIds.h"
#include "tests/mainwnd/SimulatedMainWindowFixture.h"
#include "tests/support/PluginTestHost.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace korvel::test;

namespace {

std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder, const std::string& prefix)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With an error code passed in, a folder that cannot be opened gives an empty list instead of
    // an exception, and the caller's own check on the list reports it.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            files.push_back(entry.path());
    // Directory iteration has no defined order; sorting makes front() the lowest name, which is
    // how the test gets at channel A's file.
    std::sort(files.begin(), files.end());
    return files;
}

// The program's own plugins from its "Plugins" folder, run by the main window on simulated boards.
class PluginRunTest : public SimulatedMainWindowFixture
{
protected:
    PluginRunTest()
    {
        config().ShowDemoDlg = false;
        config().UseSimulator = true;
        // The run must end by itself after 4 acquisitions, because the test never presses Stop.
        // The same 4 returns in the accumulator's log line.
        config().AcquireUntilStopButton = false;
        config().AcquisitionCount = 4;
        config().EnablePlugins = true;
        config().EnabledPluginNames = "Plugin.so, Sumstack.so";
        CBoardSystem::SetEngineHooks({});
    }
    // The plugin list is a singleton that outlives the test, so it is emptied here to keep these
    // plugins from the next one.
    ~PluginRunTest() override { CPluginList::Instance().RemoveAll(); }
};

TEST_F(PluginRunTest, TheDumpAndTheAccumulatorRunAndSaveWithTheMainWindowsProgress)
{
    const std::filesystem::path user = global.m_userDataRoot;
    for (const char* name : {"Plugin.so", "Sumstack.so"})
        InstallPlugin(std::filesystem::path(KORVEL_BUILT_PLUGIN_DIR) / name, user / "Plugins", name);
    const std::filesystem::path sums = home.Root() / "sums";
    std::filesystem::create_directories(user / "Plugins");
    std::filesystem::create_directories(sums);
    // One save at the end of the run, as sums in text.
    std::ofstream(user / "Plugins" / "Sumstack.ini", std::ios::binary)
        << "[Sumstack.ini]\r\nFileVersion, 1\r\n\r\n[Preferences]\r\nRecordsBeforeAccumulate, 0\r\nDisplayMode, 1\r\n"
           "DisplayScale_percent, 100\r\nRecordsBetweenDisplayUpdates, 0\r\nSaveAccumulatorsToFile, 1\r\n"
           "Directory, "
        << sums.string() << "\r\nFileFormat, 3\r\nRecordsToAccumulate, 0\r\n";

    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    ASSERT_EQ(CPluginList::Instance().GetPlugins().size(), 2u);
    ASSERT_TRUE(dlg.PostCommand(cmd::Run));
    // Seeing the run start comes first: the next wait looks for Running == 0, which is also the
    // state before the run, and would pass at once.
    ASSERT_TRUE(WaitUntil([&] { return Engine().Running.load() != 0; }));
    ASSERT_TRUE(WaitUntil([&] {
        return Engine().Running.load() == 0 && dlg.Item(CFrontPanel::IDC_RUN)->isEnabled();
    }));
    for (const CPluginInfo& plugin : CPluginList::Instance().GetPlugins())
        EXPECT_TRUE(plugin.IsEnabled()) << plugin.m_fileName;

    // The accumulator's files: one per enabled channel, the main window's progress answered.
    const auto files = FilesIn(sums, "Sumstack_");
    ASSERT_FALSE(files.empty());
    EXPECT_TRUE(files.front().filename().string().ends_with("_1.A.txt")) << files.front();
    const std::string text = ReadWhole(files.front());
    // rfind with position 0 compares the beginning of the text alone, so the file must start with
    // the heading and sample 0.
    EXPECT_EQ(text.rfind("Sample\t Value\r\n0\t ", 0), 0u);
    bool logged = false;
    for (const std::string& line : log.Lines())
        logged = logged || line.rfind("> Accumulated 4 records for Ch 1 = BoardId 1 Ch A to " + files.front().string(), 0) == 0;
    EXPECT_TRUE(logged);
    EXPECT_EQ(dlg.m_pProgressWnd, nullptr); // closed again

    // The dump of the same run.
    const auto dumps = FilesIn(user, "Plugin-");
    ASSERT_EQ(dumps.size(), 1u);
    const std::string dump = ReadWhole(dumps.front());
    EXPECT_NE(dump.find("-- ApplySettings"), std::string::npos);
    EXPECT_NE(dump.find("[ Record 0 Channel A Data ]\r\nSample 0 = "), std::string::npos);
    dlg.OnExit();
}

} // namespace
