/*
 * Checks the life of the plugin list from folder scan to unloading, and the host object that ties
 * it to the program. Load opens the libraries and asks them for their information, ApplyEnabled
 * switches plugins on or off by the names the host holds, GetEnabled gives the run order,
 * SaveEnabled writes the names back and RemoveAll closes the plugins. The tests put copies of
 * small libraries into temporary folders and read the outcome from the list, the log and the
 * libraries' own records.
 */
#include "acquisition/PluginList.h"

#include "acquisition/IPluginListBox.h"
#include "acquisition/ProgramPluginListHost.h"
#include "board/DriverApi.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "platform/Utf.h"
#include "tests/acquisition/PluginTestFixture.h"

#include <gmock/gmock.h>

#include <cctype>

    using namespace korvel::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using PluginListTest = PluginFixture;

// For lines whose tail varies, such as an error text from the system.
bool HasLineStartingWith(const LogCapture& log, const std::string& prefix)
{
    for (const std::string& line : log.Lines()) {
        if (line.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

// 'd' stands for any digit.
bool MatchesDigits(const std::string& text, const std::string& pattern)
{
    if (text.size() != pattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast matters because std::isdigit is undefined for negative values, which a plain
        // char can have. Pattern "dd:dd" takes "06:30" but not "6:300", whose second character is
        // no digit.
        if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i])
            return false;
    }
    return true;
}

// The copies are installed out of order, so the sorted result cannot come from the order of
// installation. The name b.so.1, the text file and the directory called folder.so must all be
// passed over.
TEST_F(PluginListTest, LoadsProgramFolderFirstThenUserFolderEachByName)
{
    InstallPlugin(kRecorder, ProgramPlugins(), "c.so");
    InstallPlugin(kRecorder, ProgramPlugins(), "a.so");
    InstallPlugin(kRecorder, ProgramPlugins(), "b.so.1");
    std::filesystem::create_directories(ProgramPlugins() / "folder.so");
    WriteFileBytes(ProgramPlugins() / "readme.txt", "not a library");
    InstallPlugin(kRecorder, UserPlugins(), "b.so");
    InstallPlugin(kRecorder, UserPlugins(), "a.so");

    EXPECT_TRUE(list.Load());

    EXPECT_THAT(FileNames(), ElementsAre("a.so", "c.so", "a.so", "b.so"));
    const CPluginInfo& first = list.GetPlugins().front();
    EXPECT_EQ(first.m_name, "a.so");   // the recorder gives no display name
    EXPECT_EQ(first.m_version, "0.9"); // no version record: the plugin's own text
    EXPECT_EQ(first.m_description, "Records the commands it is sent");
    EXPECT_TRUE(MatchesDigits(first.m_date, "dddd/dd/dd dd:dd:dd")) << first.m_date;
    EXPECT_TRUE(first.m_module.IsOpen());
    EXPECT_FALSE(first.IsEnabled());
    EXPECT_EQ(Recorded(first), "OPEN GET_INFO");
    EXPECT_TRUE(HasLineStartingWith(log, "[562] GetFileVersionInfoSize failed - "));
    // The same file name in both folders is two plugins with their own state.
    EXPECT_NE(first.m_module.Handle(), std::next(list.GetPlugins().begin(), 2)->m_module.Handle());
}

TEST_F(PluginListTest, CreatesMissingFoldersAndReportsOnesItCannotCreate)
{
    EXPECT_FALSE(std::filesystem::exists(UserPlugins()));
    EXPECT_TRUE(list.LoadFolder(UserPlugins()));
    EXPECT_TRUE(std::filesystem::is_directory(UserPlugins()));

    WriteFileBytes(home.Root() / "file", "x");
    // A plain file stands where a folder is needed, so creating anything below it fails whatever
    // rights the user has.
    const std::filesystem::path blocked = home.Root() / "file" / "Plugins";
    EXPECT_FALSE(list.LoadFolder(blocked));
    EXPECT_TRUE(log.Has("[022] Create direcotry \"" + blocked.string() + "\" failed 20")); // ENOTDIR

    // A program folder that cannot hold its Plugins folder leaves the user's plugins alone.
    host.programFolder = home.Root() / "file/";
    InstallPlugin(kRecorder, UserPlugins(), "u.so");
    EXPECT_TRUE(list.Load());
    EXPECT_THAT(FileNames(), ElementsAre("u.so"));
}

// The specs cover both loading steps: 7 is the reply to OPEN and 5 the reply to GET_INFO. For
// OPEN, 0, -1, 2 and a throw all refuse; for GET_INFO, 0, -1 and a throw are tried. So -1 is a
// refusal here, although CPluginInfo::Call counts it as OK.
TEST_F(PluginListTest, SkipsLibrariesThatAreNoPluginsOrRefuseToOpen)
{
    std::filesystem::create_directories(ProgramPlugins());
    WriteFileBytes(ProgramPlugins() / "broken.so", "not an ELF file");
    InstallPlugin(kNoEntry, ProgramPlugins(), "noentry.so");
    const struct
    {
        const char* file;
        const char* spec;
    } refusals[] = {
        {"open0.so", "7=0"}, {"openm1.so", "7=-1"}, {"open2.so", "7=2"},         {"openthrow.so", "7=throw"},
        {"info0.so", "5=0"}, {"infom1.so", "5=-1"}, {"infothrow.so", "5=throw"}, {"allm1.so", "5=-1;7=-1"},
    };
    // Holds the specs until the end of the test; a spec local to the loop body would be gone
    // before Load.
    std::vector<std::unique_ptr<ScopedPluginSpec>> specs;
    for (const auto& refusal : refusals) {
        InstallPlugin(kControl, ProgramPlugins(), refusal.file);
        specs.push_back(std::make_unique<ScopedPluginSpec>(refusal.file, refusal.spec));
    }
    InstallPlugin(kControl, ProgramPlugins(), "good.so");

    EXPECT_TRUE(list.Load());

    EXPECT_THAT(FileNames(), ElementsAre("good.so"));
    EXPECT_TRUE(HasLineStartingWith(log, "[105] LoadLibrary broken.so failed "));
    // This library loads and merely has no entry, so the load failure line must not appear for it.
    EXPECT_FALSE(HasLineStartingWith(log, "[105] LoadLibrary noentry.so"));
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.file);
        // OPEN is sent once even to those that fail at GET_INFO, and none of the dropped plugins
        // gets a CLOSE.
        EXPECT_EQ(ControlCount(ProgramPlugins() / refusal.file, PLUGIN_OPEN), 1u);
        EXPECT_EQ(ControlCount(ProgramPlugins() / refusal.file, PLUGIN_CLOSE), 0u);
    }
}

TEST_F(PluginListTest, TakesTextsFromInfoAndVersionRecord)
{
    InstallPlugin(kControl, ProgramPlugins(), "ctl.so");
    ScopedPluginSpec spec("ctl.so", "name=Control;version=9.9;description=Steered by tests;flags=1");
    list.Load();
    ASSERT_EQ(list.GetPlugins().size(), 1u);
    const CPluginInfo& plugin = list.GetPlugins().front();
    EXPECT_EQ(plugin.m_name, "Control");
    EXPECT_EQ(plugin.m_version, "1.2.3.4"); // the library's record wins over the plugin's text
    EXPECT_EQ(plugin.m_description, "Steered by tests");
    EXPECT_EQ(plugin.m_flags, 1u);
}

TEST_F(PluginListTest, HandsOverTheOpenParameters)
{
    host.facts.LanguageId = 12;
    host.facts.MainWindow = reinterpret_cast<platform::HWND>(0x1234);
    host.facts.ProgressMessage = 0xC00A;
    host.facts.ProductVersionMS = 0x20001;
    host.facts.ProductVersionLS = 0x50000;
    host.facts.SystemId = 1;
    host.facts.BoardCount = 3;
    host.facts.Simulated = true;
    host.facts.MasterBoardKind = 9;
    host.facts.RegisterAccessCode = 0x5EC0DE42;
    host.userDataFolder = home.Root() / "user"; // the plugin still gets a trailing '/'
    InstallPlugin(kRecorder, UserPlugins(), "rec.so");
    list.Load();
    ASSERT_EQ(list.GetPlugins().size(), 1u);

    const auto get = list.GetPlugins().front().m_module.Symbol<const PLUGIN_OPEN_PARAMS* (*)()>(
        "KorvelTestRecorderOpenParams");
    ASSERT_NE(get, nullptr);
    const PLUGIN_OPEN_PARAMS& open = *get();
    EXPECT_EQ(open.Size, 72u);
    EXPECT_EQ(open.LanguageId, 12u);
    EXPECT_EQ(platform::Utf16ToUtf8(open.UserDataFolder), (home.Root() / "user").string() + "/");
    // The plugin gets the address of the program's own log function, which is how its lines reach
    // the log checked at the end.
    EXPECT_EQ(open.LogPrintfV, &LogPrintfV);
    EXPECT_EQ(open.MainWindow, host.facts.MainWindow);
    EXPECT_EQ(open.ProgressMessage, 0xC00Au);
    EXPECT_EQ(open.ProductVersionMS, 0x20001u);
    EXPECT_EQ(open.ProductVersionLS, 0x50000u);
    EXPECT_EQ(open.SystemId, 1u);
    EXPECT_EQ(open.BoardCount, 3u);
    EXPECT_EQ(open.Simulated, 1u);
    EXPECT_EQ(open.MasterBoardKind, 9u);
    EXPECT_EQ(open.RegisterAccessCode, 0x5EC0DE42u);
    for (std::uint8_t byte : open.Reserved)
        EXPECT_EQ(byte, 0);
    // The plugin's log lines reach the program log.
    EXPECT_TRUE(log.Has("TestRecorder rec.so: OPEN"));
}

// Names are split at commas, and spaces or tabs around them are dropped, so "b.so , c.so" enables
// b and c. An empty entry ends the list: "a.so,,b.so" enables a alone. A name with no plugin, like
// d.so, is passed over and does not undo a.so.
TEST_F(PluginListTest, EnablesThePluginsTheSettingNames)
{
    InstallPlugin(kRecorder, ProgramPlugins(), "a.so");
    InstallPlugin(kRecorder, ProgramPlugins(), "b.so");
    InstallPlugin(kRecorder, ProgramPlugins(), "c.so");
    list.Load();

    const struct
    {
        const char* names;
        const char* enabled; // one letter per enabled plugin
    } cases[] = {
        {"b.so , c.so", "bc"}, {"c.so", "c"},          {"A.so", ""}, {", a.so", ""},
        {"a.so,,b.so", "a"},   {" a.so\t,b.so", "ab"}, {"", ""},     {"a.so, d.so", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names);
        host.enabledPluginNames = c.names;
        EXPECT_EQ(list.ApplyEnabled(), std::string(c.enabled) != "");
        std::string enabled;
        for (const CPluginInfo& plugin : list.GetPlugins()) {
            if (plugin.IsEnabled())
                enabled += plugin.m_fileName[0];
            const std::string recorded = Recorded(plugin);
            // Takes the last word. With no space in the text rfind gives npos, npos + 1 wraps to 0
            // and the whole text is taken.
            const std::string last = recorded.substr(recorded.rfind(' ') + 1);
            EXPECT_EQ(last, plugin.IsEnabled() ? "ENABLE" : "DISABLE") << plugin.m_fileName;
        }
        EXPECT_EQ(enabled, c.enabled);
    }
}

// The mark in the plugin object and the master switch are separate. With the switch off both
// plugins are sent DISABLE, yet a.so keeps its mark, so after switching on again GetSelected finds
// it without another ApplyEnabled.
TEST_F(PluginListTest, MasterSwitchOffDisablesAllButKeepsTheMarks)
{
    InstallPlugin(kRecorder, ProgramPlugins(), "a.so");
    InstallPlugin(kRecorder, ProgramPlugins(), "b.so");
    list.Load();
    host.enabledPluginNames = "a.so";
    host.enablePlugins = false;
    list.GetPlugins().front().m_selected = 1;

    EXPECT_FALSE(list.ApplyEnabled());

    for (const CPluginInfo& plugin : list.GetPlugins())
        EXPECT_EQ(Recorded(plugin), "OPEN GET_INFO DISABLE");
    EXPECT_TRUE(Find("a.so")->IsEnabled());
    // Filled beforehand to show that GetEnabled leaves the caller's vector alone when the switch
    // is off, so a caller has to go by the count and not by the vector.
    std::vector<CPluginInfo*> run{nullptr};
    EXPECT_EQ(list.GetEnabled(run), 0);
    EXPECT_THAT(run, ElementsAre(nullptr));
    EXPECT_EQ(list.GetSelected(), nullptr);

    host.enablePlugins = true;
    EXPECT_EQ(list.GetSelected(), Find("a.so"));
}

// Replies 1 and -1 let the plugin be enabled; 0, 2 and a throw do not. The number logged is the
// plugin's reply, and a throw is logged as 0 like a plain failure.
TEST_F(PluginListTest, APluginThatRefusesToBeEnabledStaysDisabled)
{
    const struct
    {
        const char* spec;
        bool enabled;
    } cases[] = {{"11=0", false}, {"11=2", false}, {"11=throw", false}, {"11=-1", true}, {"11=1", true}};
    std::vector<std::unique_ptr<ScopedPluginSpec>> specs;
    std::string names;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string file = "p" + std::to_string(i) + ".so";
        InstallPlugin(kControl, ProgramPlugins(), file);
        specs.push_back(std::make_unique<ScopedPluginSpec>(file, cases[i].spec));
        names += (i ? ", " : "") + file;
    }
    list.Load();
    host.enabledPluginNames = names;

    // True although three of the five plugins refused.
    EXPECT_TRUE(list.ApplyEnabled());

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].spec);
        const std::string file = "p" + std::to_string(i) + ".so";
        EXPECT_EQ(Find(file)->IsEnabled(), cases[i].enabled);
        const std::string result = std::string(cases[i].spec) == "11=2" ? "2" : "0";
        EXPECT_EQ(log.Has("[659] Enable plugin " + file + " failed -- " + result), !cases[i].enabled);
    }
    // The result is the number of names written. p3 with reply -1 and p4 with reply 1 remain, so
    // the refused ones also drop out of the setting.
    EXPECT_EQ(list.SaveEnabled(), 2);
    EXPECT_EQ(host.enabledPluginNames, "p3.so, p4.so");
}

// Loading puts z.so first since it is in the program folder. With three enabled plugins the run
// order is by file name: a, m, z. With two it is the list order: z, a. The order of the names in
// the setting has no effect in either case.
TEST_F(PluginListTest, RunOrderIsByFileNameFromThreePluginsOn)
{
    InstallPlugin(kRecorder, ProgramPlugins(), "z.so");
    InstallPlugin(kRecorder, UserPlugins(), "a.so");
    InstallPlugin(kRecorder, UserPlugins(), "m.so");
    list.Load();
    ASSERT_THAT(FileNames(), ElementsAre("z.so", "a.so", "m.so"));

    auto order = [&] {
        std::vector<CPluginInfo*> run;
        list.ApplyEnabled();
        const int count = list.GetEnabled(run);
        EXPECT_EQ(count, static_cast<int>(run.size()));
        std::vector<std::string> names;
        for (const CPluginInfo* plugin : run)
            names.push_back(plugin->m_fileName);
        return names;
    };
    host.enabledPluginNames = "m.so, a.so, z.so";
    EXPECT_THAT(order(), ElementsAre("a.so", "m.so", "z.so"));
    host.enabledPluginNames = "a.so, z.so";
    EXPECT_THAT(order(), ElementsAre("z.so", "a.so"));
    host.enabledPluginNames = "";
    EXPECT_THAT(order(), IsEmpty());

    host.enabledPluginNames = "m.so, a.so, z.so";
    list.ApplyEnabled();
    EXPECT_EQ(list.SaveEnabled(), 3);
    EXPECT_EQ(host.enabledPluginNames, "z.so, a.so, m.so"); // list order
}

// Stands in for the dialog's list box: it keeps what it is given in memory and can fail at a
// chosen call, so FillListBox can be tested without a window. The start values of -1 match no
// index, so by default nothing fails and an untouched top or current shows.
class FakeListBox : public IPluginListBox
{
public:
    struct Item
    {
        std::string text;
        bool checked = false;
        CPluginInfo* plugin = nullptr;
    };
    std::vector<Item> items;
    int top = -1, current = -1;
    int failAdd = -1, failData = -1; // index of the call that fails
    bool failSelect = false;

    int AddString(const std::string& text) override
    {
        // The size is the index the next item would get. The -2 differs from the -1 of the other
        // methods, so the log line shows that the returned value is what gets printed.
        if (static_cast<int>(items.size()) == failAdd)
            return -2;
        items.push_back({text});
        return static_cast<int>(items.size()) - 1;
    }
    void SetCheck(int index, bool checked) override { items.at(index).checked = checked; }
    int SetItemDataPtr(int index, CPluginInfo* plugin) override
    {
        if (index == failData)
            return -1;
        items.at(index).plugin = plugin;
        return 0;
    }
    void SetTopIndex(int index) override { top = index; }
    int SetCurSel(int index) override
    {
        if (failSelect)
            return -1;
        current = index;
        return index;
    }
};

// No plugin is marked selected at first, so the first enabled one, b.so at index 1, becomes
// current and goes to the top. Once c.so is marked it takes precedence, at index 2.
TEST_F(PluginListTest, FillsTheDialogsList)
{
    InstallPlugin(kRecorder, ProgramPlugins(), "a.so");
    InstallPlugin(kRecorder, ProgramPlugins(), "b.so");
    InstallPlugin(kRecorder, ProgramPlugins(), "c.so");
    list.Load();
    host.enabledPluginNames = "b.so, c.so";
    list.ApplyEnabled();

    FakeListBox box;
    EXPECT_TRUE(list.FillListBox(&box));
    ASSERT_EQ(box.items.size(), 3u);
    EXPECT_EQ(box.items[0].text, " a.so");
    EXPECT_FALSE(box.items[0].checked);
    EXPECT_TRUE(box.items[1].checked);
    EXPECT_EQ(box.items[2].plugin, Find("c.so"));
    EXPECT_EQ(box.current, 1); // the first enabled one
    EXPECT_EQ(box.top, 1);

    Find("c.so")->m_selected = 1;
    FakeListBox selected;
    EXPECT_TRUE(list.FillListBox(&selected));
    EXPECT_EQ(selected.current, 2);

    EXPECT_FALSE(list.FillListBox(nullptr));
    EXPECT_TRUE(log.Has("[106] ListBox is NULL"));
    FakeListBox addFails;
    // The second add fails, after a.so went in. The fill stops there and does not take back the
    // item already added.
    addFails.failAdd = 1;
    EXPECT_FALSE(list.FillListBox(&addFails));
    EXPECT_TRUE(log.Has("[107] ListBox.AddString failed -2"));
    EXPECT_EQ(addFails.items.size(), 1u);
    FakeListBox dataFails;
    dataFails.failData = 0;
    EXPECT_FALSE(list.FillListBox(&dataFails));
    EXPECT_TRUE(log.Has("[109] ListBox.SetItemDataPtr failed -1"));
    FakeListBox selectFails;
    selectFails.failSelect = true;
    EXPECT_FALSE(list.FillListBox(&selectFails));
    EXPECT_TRUE(log.Has("[108] ListBox.SetCurSel failed -1"));
}

TEST_F(PluginListTest, UnloadingClosesEveryPluginEvenOneThatThrows)
{
    InstallPlugin(kRecorder, ProgramPlugins(), "a.so");
    const std::filesystem::path thrower = InstallPlugin(kControl, ProgramPlugins(), "b.so");
    ScopedPluginSpec spec("b.so", "8=throw");
    list.Load();
    ASSERT_EQ(list.GetPlugins().size(), 2u);
    // Fetched before RemoveAll, because the list element with its module is gone afterwards.
    const auto text = list.GetPlugins().front().m_module.Symbol<const char* (*)()>("KorvelTestRecorderText");

    list.RemoveAll();

    EXPECT_TRUE(list.GetPlugins().empty());
    EXPECT_EQ(std::string(text()), "OPEN GET_INFO CLOSE"); // still mapped: loaded with RTLD_NODELETE
    // The throwing plugin still got its CLOSE, and the exception did not leave RemoveAll.
    EXPECT_EQ(ControlCount(thrower, PLUGIN_CLOSE), 1u);
    EXPECT_TRUE(log.Has("TestRecorder a.so: CLOSE"));
}

// A list built without a host is usable: having nowhere to look counts as success for Load, and
// the queries report nothing.
TEST(PluginListNoHostTest, WithoutHostNothingIsLoadedOrEnabled)
{
    CPluginList list;
    EXPECT_TRUE(list.Load());
    EXPECT_TRUE(list.GetPlugins().empty());
    EXPECT_FALSE(list.ApplyEnabled());
    std::vector<CPluginInfo*> run;
    EXPECT_EQ(list.GetEnabled(run), 0);
    EXPECT_EQ(&CPluginList::Instance(), &CPluginList::Instance());
}

} // namespace

namespace {

TEST(ProgramPluginListHostTest, ReadsAndWritesTheProgramsState)
{
    CConfig& config = CConfig::Instance();
    CGlobal& global = CGlobal::Instance();
    // The config is copied whole but the global object member by member, so a new line that
    // changes another global member needs its own saved copy.
    const CConfig savedConfig = config;
    const auto savedLanguage = global.m_language;
    const auto savedProgress = global.WM_DSO_PROGRESS;
    const auto savedUserData = global.m_userDataRoot;
    const auto savedMaster = global.m_masterBoard;

    config.EnablePlugins = true;
    config.EnabledPluginNames = "a.so";
    config.SystemId = 2;
    config.BoardCount = 4;
    global.m_language = 12;
    global.WM_DSO_PROGRESS = 0xC003;
    global.m_userDataRoot = "/home/user/Documents/KorvelDSO/";
    global.m_masterBoard = CMasterBoardInfo{};
    global.m_masterBoard->boardType = 27;

    ProgramPluginListHost host;
    // An ASSERT in place of these EXPECTs would leave the function on failure and skip the
    // restoring lines at the end.
    EXPECT_TRUE(host.GetEnablePlugins());
    EXPECT_EQ(host.GetEnabledPluginNames(), "a.so");
    host.SetEnabledPluginNames("b.so, c.so");
    EXPECT_EQ(config.EnabledPluginNames, "b.so, c.so");
    EXPECT_EQ(host.GetUserDataFolder(), global.m_userDataRoot);
    EXPECT_EQ(host.GetProgramFolder(), global.m_programFolder);
    // This is a copy taken now; later changes to the globals show in a new GetOpenFacts call,
    // which is why it is called again below.
    const IPluginListHost::OpenFacts facts = host.GetOpenFacts();
    EXPECT_EQ(facts.LanguageId, 12);
    EXPECT_EQ(facts.ProgressMessage, 0xC003u);
    EXPECT_EQ(facts.SystemId, 2u);
    EXPECT_EQ(facts.BoardCount, 4u);
    EXPECT_EQ(facts.MasterBoardKind, 27u);
    // The register-access code is the driver binding's, never a plugin setting.
    const std::uint32_t savedCode = theDriverApi.RegisterAccessCode();
    theDriverApi.SetRegisterAccessCode(0x600DC0DE);
    EXPECT_EQ(host.GetOpenFacts().RegisterAccessCode, 0x600DC0DEu);
    theDriverApi.SetRegisterAccessCode(savedCode);
    // Without a master board the kind falls back to 0 from the 27 set above.
    global.m_masterBoard.reset();
    EXPECT_EQ(host.GetOpenFacts().MasterBoardKind, 0u);

    config = savedConfig;
    global.m_language = savedLanguage;
    global.WM_DSO_PROGRESS = savedProgress;
    global.m_userDataRoot = savedUserData;
    global.m_masterBoard = savedMaster;
}

} // namespace
