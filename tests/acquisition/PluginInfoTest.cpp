/*
 * Checks how the host talks to a loaded plugin through CPluginInfo: how replies come back, how a
 * failure becomes an error text, and how exceptions and bad file names are stopped. Specs steer
 * the control plugin: the number before '=' is a command, the value its reply or "throw". The
 * error text stays in the plugin object from call to call, so a test that needs a new one clears
 * it.
 */
#include "acquisition/PluginInfo.h"

#include "platform/Utf.h"
#include "tests/acquisition/PluginTestFixture.h"

using namespace korvel::test;

namespace {

// One control plugin copy, loaded and enabled.
class PluginCallTest : public PluginFixture
{
protected:
    void SetUp() override
    {
        path = InstallPlugin(kControl, ProgramPlugins(), "ctl.so");
        // Has to be in force during Load, which is when the display name is read.
        ScopedPluginSpec spec("ctl.so", "name=Control");
        list.Load();
        host.enabledPluginNames = "ctl.so";
        list.ApplyEnabled();
        ASSERT_EQ(list.GetPlugins().size(), 1u);
        // Points into the list, so it has to be fetched again after another Load.
        plugin = &list.GetPlugins().front();
        ASSERT_TRUE(plugin->IsEnabled());
    }

    std::uint32_t Count(std::uint32_t command) const { return ControlCount(path, command); }

    std::filesystem::path path;
    CPluginInfo* plugin = nullptr;
};

TEST_F(PluginCallTest, RepliesReachTheCallerAndNotHandledCountsAsOk)
{
    const struct
    {
        std::int32_t reply, result;
    } cases[] = {{1, 1}, {-1, 1}, {2, 2}, {3, 3}, {4, 4}, {7, 7}};
    // With reply 2 the spec is "2=2;wait=5000": command 2 answers 2 and writes 5000 into WaitMs. A
    // reply of -1 comes back as 1, the others unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        Tell(*plugin, "2=" + std::to_string(c.reply) + ";wait=5000");
        PLUGIN_BEFORE_CAPTURE_PARAMS params{};
        params.Board = 1;
        EXPECT_EQ(plugin->Call(PLUGIN_BEFORE_CAPTURE, &params), c.result);
        EXPECT_EQ(params.WaitMs, 5000u);
    }
    EXPECT_TRUE(plugin->m_lastError.empty());
    EXPECT_EQ(Count(PLUGIN_GET_LAST_ERROR), 0u);
}

TEST_F(PluginCallTest, FailureTakesThePluginsTextOnceAndKeepsTheFirst)
{
    Tell(*plugin, "0=0;error=Disk full");
    EXPECT_EQ(plugin->Call(PLUGIN_BEGIN_ACQUISITION, nullptr), PLUGIN_FAILED);
    EXPECT_EQ(plugin->m_lastError, "Disk full");

    // No reply is given here, yet the call must fail again, so the earlier 0=0 has to stay in
    // force.
    Tell(*plugin, "error=Second error");
    EXPECT_EQ(plugin->Call(PLUGIN_BEGIN_ACQUISITION, nullptr), PLUGIN_FAILED);
    EXPECT_EQ(plugin->m_lastError, "Disk full");
    // Two failures, one request: while m_lastError holds a text, the plugin is not asked again.
    EXPECT_EQ(Count(PLUGIN_GET_LAST_ERROR), 1u);

    EXPECT_EQ(plugin->DisableAfterFailure(), "Error from plugin \"Control\"\nDisk full.");
    EXPECT_TRUE(log.Has("[126] Disabling plugin \"ctl.so\""));
    EXPECT_FALSE(plugin->IsEnabled());
}

TEST_F(PluginCallTest, FailureWithoutTextGivesTheHostsText)
{
    for (const char* spec : {"4=0", "4=0;9=-1", "4=0;9=throw"}) {
        SCOPED_TRACE(spec);
        plugin->m_lastError.clear();
        Tell(*plugin, spec);
        EXPECT_EQ(plugin->Call(PLUGIN_END_ACQUISITION, nullptr), PLUGIN_FAILED);
        EXPECT_EQ(plugin->m_lastError, "Plugin \"Control\" error.");
    }
}

TEST_F(PluginCallTest, AnUnterminatedErrorTextIsCutAtTheBuffersEnd)
{
    Tell(*plugin, "1=0;errorfill");
    EXPECT_EQ(plugin->Call(PLUGIN_APPLY_SETTINGS, nullptr), PLUGIN_FAILED);
    // The last place of the buffer is kept for the terminator.
    EXPECT_EQ(plugin->m_lastError, std::string(PLUGIN_ERROR_TEXT_LENGTH - 1, 'E'));
}

TEST_F(PluginCallTest, AThrowingPluginIsContainedAndDisabledWhileOthersGoOn)
{
    InstallPlugin(kRecorder, ProgramPlugins(), "rec.so");
    // SetUp's spec is gone by now, so the messages below name the plugin by its file. The member
    // pointer belongs to the earlier load; the test goes through run instead.
    list.Load();
    host.enabledPluginNames = "ctl.so, rec.so";
    list.ApplyEnabled();
    std::vector<CPluginInfo*> run;
    ASSERT_EQ(list.GetEnabled(run), 2);
    Tell(*run[0], "3=throw");

    // The engine's display step: each plugin in turn; a failure disables that plugin only.
    std::string runError;
    for (CPluginInfo* p : run) {
        if (p->IsEnabled() && p->Call(PLUGIN_DISPLAY_CAPTURE, nullptr) == PLUGIN_FAILED)
            runError = p->DisableAfterFailure();
    }

    EXPECT_EQ(run[0]->m_lastError, "Error: Plugin ctl.so caused an access violation.");
    EXPECT_EQ(runError, "Error from plugin \"ctl.so\"\nError: Plugin ctl.so caused an access violation..");
    EXPECT_TRUE(log.Has("[126] Disabling plugin \"ctl.so\""));
    EXPECT_FALSE(run[0]->IsEnabled());
    EXPECT_TRUE(run[1]->IsEnabled());
    EXPECT_EQ(Recorded(*run[1]), "OPEN GET_INFO ENABLE DISPLAY");
    // After a throw the host writes the text itself and does not ask the plugin for one.
    EXPECT_EQ(ControlCount(ProgramPlugins() / "ctl.so", PLUGIN_GET_LAST_ERROR), 0u);
}

TEST(PluginInfoTest, APluginWithoutEntryFails)
{
    CPluginInfo plugin;
    plugin.m_name = "Lost";
    // An object that was never loaded has no entry function, which must end as a failure with a
    // text and not as a jump through null.
    EXPECT_EQ(plugin.Call(PLUGIN_END_ACQUISITION, nullptr), PLUGIN_FAILED);
    EXPECT_EQ(plugin.m_lastError, "Lost: NULL plugin function.");
    plugin.Configure(nullptr); // nothing to call, nothing happens
    EXPECT_EQ(InvokePluginEntry(nullptr, PLUGIN_CLOSE, nullptr), PLUGIN_FAILED);
}

// A refused name is not a failed call: the result stays PLUGIN_OK and the refusal goes to the log.
// Two dots in a row are enough, so "x..y" is refused while "a.b" passes.
TEST_F(PluginCallTest, FileNamesStayInTheCaptureFilesFolder)
{
    const struct
    {
        std::string spec;
        std::string name;
        bool refused;
    } cases[] = {
        {"file=", "", false},
        {"file=Run 12", "Run 12", false},
        {"file=a.b", "a.b", false},
        {"file=sub/name", "", true},
        {"file=/etc/passwd", "", true},
        {"file=..", "", true},
        {"file=x..y", "", true},
        {"file=dir\\name", "", true},
        {"filefill", std::string(PLUGIN_FILE_NAME_LENGTH - 1, 'F'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        log.Clear();
        Tell(*plugin, c.spec);
        std::string name = "stale";
        EXPECT_EQ(plugin->GetFileName(name), PLUGIN_OK);
        EXPECT_EQ(name, c.name);
        bool logged = false;
        for (const std::string& line : log.Lines())
            logged |= line.rfind("> Plugin Control file name \"", 0) == 0 && line.ends_with("\" refused");
        EXPECT_EQ(logged, c.refused);
    }
    // Now command 13 itself fails, so the offered "x" is dropped and the error text is fetched.
    Tell(*plugin, "13=0;file=x;error=No name");
    std::string name = "stale";
    EXPECT_EQ(plugin->GetFileName(name), PLUGIN_FAILED);
    EXPECT_EQ(name, "");
    EXPECT_EQ(plugin->m_lastError, "No name");
}

TEST_F(PluginCallTest, ConfigureNeverLetsAnExceptionOut)
{
    Tell(*plugin, "6=throw");
    plugin->Configure(nullptr);
    EXPECT_EQ(Count(PLUGIN_CONFIGURE), 1u);
    EXPECT_TRUE(log.Has("Error: Plugin Control caused an access violation."));
    // Configure has no result to return, so the exception ends in the log and leaves no error text
    // behind.
    EXPECT_TRUE(plugin->m_lastError.empty());
}

TEST_F(PluginFixture, RecorderSeesARunsCommandsInOrder)
{
    InstallPlugin(kRecorder, ProgramPlugins(), "rec.so");
    list.Load();
    CPluginInfo& rec = list.GetPlugins().front();
    char settings[2][456] = {};
    PLUGIN_BEGIN_PARAMS begin{};
    // Call reaches a plugin that was never enabled; checking IsEnabled is up to the caller.
    EXPECT_EQ(rec.Call(PLUGIN_BEGIN_ACQUISITION, &begin), PLUGIN_OK);
    for (auto& board : settings)
        rec.Call(PLUGIN_APPLY_SETTINGS, board);
    for (std::uint32_t board = 1; board <= 2; ++board) {
        PLUGIN_BEFORE_CAPTURE_PARAMS before{};
        before.Board = board;
        rec.Call(PLUGIN_BEFORE_CAPTURE, &before);
    }
    rec.Call(PLUGIN_DISPLAY_CAPTURE, nullptr);
    rec.Call(PLUGIN_END_ACQUISITION, nullptr);
    EXPECT_EQ(rec.FileSaved("/data/run 1.kvb"), PLUGIN_OK);

    EXPECT_EQ(Recorded(rec),
              "OPEN GET_INFO BEGIN APPLY APPLY BEFORE:1 BEFORE:2 DISPLAY END FILE_SAVED:/data/run 1.kvb");
    const auto entry =
        rec.m_module.Symbol<int (*)(std::uint32_t, std::uint32_t*, const void**, std::uint32_t*)>(
            "KorvelTestRecorderEntry");
    std::uint32_t command = 0, board = 0;
    const void* data = nullptr;
    // Counted from 0, entry 4 is the second APPLY. Its data must be the address of settings[1], so
    // the block is passed on and not copied.
    ASSERT_TRUE(entry(4, &command, &data, &board));
    EXPECT_EQ(command, PLUGIN_APPLY_SETTINGS);
    EXPECT_EQ(data, settings[1]);
}

} // namespace
