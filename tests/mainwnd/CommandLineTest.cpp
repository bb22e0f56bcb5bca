/*
 * Checks how the program's words are split into switches and values, how these reach the global
 * configuration, and how a restart passes the old process id to the new process. A test typically
 * runs a word list through an application object, then reads the configuration singleton and the
 * captured log. The fixture points the user data folder into a temporary home and resets the
 * singletons around each test. Refused values must leave the settings alone and log one numbered
 * line.
 */
#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/Global.h"
#include "mainwnd/CommandLineInfoEx.h"
#include "mainwnd/KorvelDsoApp.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitUntil.h"

#include <QProcess>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using korvel::test::LogCapture;
using korvel::test::TempHome;

// Whether the process still runs: neither gone nor ended and waiting to be reaped.
bool Running(qint64 pid)
{
    // Linux writes one line here: the process id, the program's name in parentheses, then a state
    // letter. If the process is gone the file cannot be read and the answer is false.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    // The name may itself contain spaces and parentheses, so the last one is searched for. In
    // "4321 (sleep) S" it is at index 11 and the state letter two further on, at 13.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

class CommandLineTest : public ::testing::Test
{
protected:
    CommandLineTest()
    {
        // Tests write their settings and data files here, so the folder has to exist first.
        fs::create_directories(DataRoot());
        global.SetUserDataRoot(DataRoot());
        // Settings files name rows of the option tables.
        if (global.TimeDivTable.empty())
            global.BuildValueTables();
        // The singletons outlive a test, so they are overwritten here; otherwise the switches of
        // an earlier test would still be in force.
        CConfig::Instance() = CConfig();
        CConfig::Instance().SetDefaults(1, 1, 2, 0);
        CConfigList::Instance() = CConfigList();
        // Drops whatever the set-up logged, since several tests expect an empty log.
        log.Clear();
    }
    // Leaves no switch or recent file behind for other tests in the same process.
    ~CommandLineTest() override
    {
        CConfig::Instance() = CConfig();
        CConfigList::Instance() = CConfigList();
    }

    fs::path DataRoot() const { return home.Documents() / "KorvelTech"; }

    // Takes the words without the program's name. The application object is gone on return, so
    // effects have to be read from the singletons or the log.
    static void Parse(const std::vector<std::string>& words)
    {
        CKorvelDsoApp app;
        app.ParseCommandLine(words);
    }

    // A settings file that differs from the defaults in the values the checks read.
    fs::path WriteSettings(const std::string& name)
    {
        // Built on the same defaults as the fixture's, so a board count of 7 afterwards can come
        // only from this file.
        CConfig file;
        file.SetDefaults(1, 1, 2, 0);
        file.SimBoardCount = 7;
        file.RunAcquisitionOnStartup = true;
        const fs::path path = DataRoot() / name;
        // Not an ASSERT, because that returns without a value and this function has to return a
        // path.
        EXPECT_TRUE(file.Save(path));
        return path;
    }

    // Members are built in this order and destroyed in reverse, so the temporary home is there
    // before the other two and outlasts them.
    TempHome home;
    // Built before the capture: building it hooks the log's mirror up for itself.
    CGlobal& global = CGlobal::Instance();
    LogCapture log;
};

// One command line with its expected effect; the predicate gets the configuration as it stands
// after parsing.
struct Case
{
    const char* name;
    std::vector<std::string> words;
    std::function<bool(const CConfig&)> effect;
    std::string logLine; // empty: nothing is logged
};

TEST_F(CommandLineTest, SwitchesAndTheirValues)
{
    // A copy, because the loop overwrites the instance it is taken from.
    const CConfig defaults = CConfig::Instance();
    // The test for refused or ignored words: the settings listed here must still equal the
    // defaults. They are captured by value, so the predicate can be copied into the cases.
    const auto unchanged = [defaults](const CConfig& c) {
        return c.SimBoardType == defaults.SimBoardType && c.SimBoardCount == defaults.SimBoardCount &&
               c.SimBoardMaxKSamples == defaults.SimBoardMaxKSamples &&
               c.UseSimulator == defaults.UseSimulator && c.SystemId == defaults.SystemId &&
               c.StartupValues.ShowSplash == defaults.StartupValues.ShowSplash &&
               c.RunAcquisitionOnStartup == defaults.RunAcquisitionOnStartup;
    };
    // A board is given by kind id or by a model number 100 higher, so 9 and 109 both mean kind 9.
    // The exceptions are pinned: 152 gives 54, and 126 is refused although 26 is accepted. A
    // missing value or a word that is no number reads as 0 and then fails the range check; a word
    // with a hyphen is not taken as a value, so "-c -5" reports count 0. Values for -m are
    // multiplied by 1024, so 4 gives 4096 K. Where two switches conflict, the case pins the
    // winner.
    const std::vector<Case> cases = {
        {"kind id", {"-b", "9"}, [](const CConfig& c) { return c.SimBoardType == 9; }, ""},
        {"model number", {"/b", "109"}, [](const CConfig& c) { return c.SimBoardType == 9; }, ""},
        {"kind 4 not simulated", {"-b", "4"}, unchanged, "[245] Invalid board type 4"},
        {"model 104 not simulated", {"-b", "104"}, unchanged, "[245] Invalid board type 104"},
        {"152 stands for 154", {"-b", "152"}, [](const CConfig& c) { return c.SimBoardType == 54; }, ""},
        {"26 by its kind id", {"-b", "26"}, [](const CConfig& c) { return c.SimBoardType == 26; }, ""},
        {"126 refused", {"-b", "126"}, unchanged, "[245] Invalid board type 126"},
        {"not a number", {"-b", "KV109"}, unchanged, "[245] Invalid board type 0"},
        {"32 boards", {"-c", "32"}, [](const CConfig& c) { return c.SimBoardCount == 32; }, ""},
        {"0 boards", {"-c", "0"}, unchanged, "[246] Invalid board count 0"},
        {"33 boards", {"-c", "33"}, unchanged, "[246] Invalid board count 33"},
        {"count without value", {"-c"}, unchanged, "[246] Invalid board count 0"},
        {"a hyphen word is no value", {"-c", "-5"}, unchanged, "[246] Invalid board count 0"},
        {"k too small", {"-k", "127"}, unchanged, "[247] Invalid max samples per record 127 K"},
        {"k too large", {"-k", "131073"}, unchanged, "[247] Invalid max samples per record 131073 K"},
        {"m in M samples", {"-m", "4"}, [](const CConfig& c) { return c.SimBoardMaxKSamples == 4096; }, ""},
        {"m wins over k",
         {"-k", "1000", "-m", "8"},
         [](const CConfig& c) { return c.SimBoardMaxKSamples == 8192; },
         ""},
        {"m too large", {"-m", "129"}, unchanged, "[248] Invalid max samples per record 129 M"},
        {"sim after a slash", {"/sim"}, [](const CConfig& c) { return c.UseSimulator; }, ""},
        {"upper-case SIM ignored", {"-SIM"}, unchanged, ""},
        {"upper-case /SIM ignored", {"/SIM"}, unchanged, ""},
        {"unknown switch and its value ignored", {"-bogus", "5", "/tmp/x"}, unchanged, ""},
        {"nosplash", {"-nosplash"}, [](const CConfig& c) { return !c.StartupValues.ShowSplash; }, ""},
        {"splash wins over nosplash",
         {"-nosplash", "-splash", "500"},
         [](const CConfig& c) { return c.StartupValues.ShowSplash && c.StartupValues.SplashTime_ms == 500; },
         ""},
        {"the framework's flag also hides the splash",
         {"-Embedding"},
         [](const CConfig& c) { return !c.StartupValues.ShowSplash; },
         ""},
        {"autorun", {"-autorun"}, [](const CConfig& c) { return c.RunAcquisitionOnStartup; }, ""},
        {"s switches autorun off again",
         {"-autorun", "-s", "2"},
         [](const CConfig& c) { return c.SystemId == 2 && !c.RunAcquisitionOnStartup; },
         ""},
        {"lastcal", {"-lastcal"}, [](const CConfig& c) { return c.LastCalibrationFlag == 1; }, ""},
        {"absolute path after -f",
         {"-f", "/no/such/folder/settings.ini"},
         unchanged,
         "[391] File \"/no/such/folder/settings.ini\" not found"},
        {"absolute path after -o",
         {"-o", "/no/such/capture.kvb"},
         [](const CConfig& c) { return c.CommandLineFile.empty(); },
         "[1045] File \"/no/such/capture.kvb\" not found"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case starts from the defaults and an empty log, so the order of the cases does not
        // matter.
        CConfig::Instance() = defaults;
        log.Clear();
        Parse(test.words);
        EXPECT_TRUE(test.effect(CConfig::Instance()));
        // The text after << is built only when the check fails. Here that means a line was logged,
        // so front() has one to return; the other branch has to test for an empty log itself.
        if (test.logLine.empty())
            EXPECT_TRUE(log.Lines().empty()) << log.Lines().front();
        else
            EXPECT_TRUE(log.Has(test.logLine))
                << (log.Lines().empty() ? "nothing logged" : log.Lines().front());
    }
}

TEST_F(CommandLineTest, SlashStartsASwitchOnlyBeforeAKnownName)
{
    std::string_view name;
    // Absolute paths start with a slash too, so a slash needs a known name after it, while a
    // hyphen makes a switch of any name.
    EXPECT_TRUE(CCommandLineInfoEx::IsSwitchWord("/sim", name));
    EXPECT_EQ(name, "sim");
    EXPECT_TRUE(CCommandLineInfoEx::IsSwitchWord("-anything", name));
    EXPECT_EQ(name, "anything");
    EXPECT_FALSE(CCommandLineInfoEx::IsSwitchWord("/home/user/settings.ini", name));
    // A lone slash or hyphen has no name after it and counts as a plain word.
    EXPECT_FALSE(CCommandLineInfoEx::IsSwitchWord("/", name));
    EXPECT_FALSE(CCommandLineInfoEx::IsSwitchWord("-", name));

    CCommandLineInfoEx info;
    const std::vector<std::string> words = {"/f", "/home/user/a.ini", "b.ini", "-nosplash", "/sim"};
    info.ParseWords(words);
    std::string value;
    ASSERT_TRUE(info.Lookup("f", value));
    EXPECT_EQ(value, "/home/user/a.ini"); // only the first plain word is the value
    // A switch with no plain word after it still needs an entry to be found by, and gets TRUE as
    // its value.
    ASSERT_TRUE(info.Lookup("nosplash", value));
    EXPECT_EQ(value, "TRUE");
    EXPECT_TRUE(info.Lookup("sim", value));
    // Names are compared with their case, which is why the upper-case forms in the table of cases
    // have no effect.
    EXPECT_FALSE(info.Lookup("SIM", value));
    // The first plain word is kept as the file name as well, even though it already serves as the
    // value of f.
    EXPECT_EQ(info.m_strFileName, "/home/user/a.ini");
}

TEST_F(CommandLineTest, SettingsFileByBareNameOrPathAndTheRunFlag)
{
    const fs::path bare = WriteSettings("mine.ini");
    Parse({"-f", "mine.ini"});
    EXPECT_EQ(CConfig::Instance().SimBoardCount, 7);
    EXPECT_FALSE(CConfig::Instance().RunAcquisitionOnStartup); // the file's flag is cleared
    EXPECT_TRUE(log.Lines().empty()) << log.Lines().front();
    // The file stays in the recent-files list below the default file, which is saved at exit.
    ASSERT_GE(CConfigList::Instance().Entries().size(), 2u);
    // The size check before this keeps std::next within the list; the loaded file is its second
    // entry.
    EXPECT_EQ(*std::next(CConfigList::Instance().Entries().begin()), bare.string());

    // Back to the defaults, as the 7 from the first file would otherwise hide a failed load of the
    // second.
    CConfig::Instance() = CConfig();
    CConfig::Instance().SetDefaults(1, 1, 2, 0);
    const fs::path other = home.Root() / "elsewhere" / "other.ini";
    fs::create_directories(other.parent_path());
    // Moved out of the data folder, so the full path finds it and the bare name tried at the end
    // must fail.
    fs::rename(WriteSettings("other.ini"), other);
    // Loading clears the file's own run flag, so the true value checked below comes from the
    // switch.
    Parse({"-f", other.string(), "-autorun"});
    EXPECT_EQ(CConfig::Instance().SimBoardCount, 7);
    EXPECT_TRUE(CConfig::Instance().RunAcquisitionOnStartup); // autorun comes after f

    // A bare name is never looked for anywhere but the user data folder.
    log.Clear();
    Parse({"-f", "other.ini"});
    EXPECT_TRUE(log.Has("[391] File \"" + (DataRoot() / "other.ini").string() + "\" not found"));
}

TEST_F(CommandLineTest, StartupDataFileIsOnlyRemembered)
{
    const fs::path data = DataRoot() / "capture.kvb";
    // Four bytes will do, since the test needs the file to be found and not a capture that can be
    // read.
    korvel::test::WriteFileBytes(data, "KVXb");
    Parse({"-o", "capture.kvb", "-autorun"});
    EXPECT_EQ(CConfig::Instance().CommandLineFile, data.string());
    EXPECT_TRUE(CConfig::Instance().RunAcquisitionOnStartup);
}

TEST_F(CommandLineTest, ParentProcessWaitMarksTheRestart)
{
    // A process that has ended: no wait, nothing logged.
    QProcess ended;
    ended.start("true", {});
    ASSERT_TRUE(ended.waitForStarted(korvel::test::kProcessCeilingMs));
    // Read while the process is known to have started, because QProcess gives 0 once it has
    // finished.
    const qint64 gone = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(korvel::test::kProcessCeilingMs));
    // The restart mark is set although there is nothing to wait for; it comes from the switch and
    // not from the wait.
    Parse({"/p", std::to_string(gone)});
    EXPECT_EQ(CConfig::Instance().StartupValues.Restarted, 1);
    EXPECT_TRUE(log.Lines().empty());

    // A running one is waited for until it ends.
    CConfig::Instance().StartupValues.Restarted = 0;
    // Timed from before the start, so that a slow start cannot eat the process's 0.3 s.
    QProcess parent;
    const auto started = std::chrono::steady_clock::now();
    parent.start("sleep", {"0.3"});
    ASSERT_TRUE(parent.waitForStarted(korvel::test::kProcessCeilingMs));
    const qint64 pid = parent.processId();
    Parse({"/p", std::to_string(pid)});
    // The bound is below the 0.3 s of the sleep, which leaves some slack but still rules out a
    // wait that returns at once.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
    // The child may have ended without being collected by QProcess yet, a state that Running
    // counts as ended.
    EXPECT_FALSE(Running(pid)) << "the wait returned while the process still ran";
    EXPECT_EQ(CConfig::Instance().StartupValues.Restarted, 1);
    EXPECT_TRUE(log.Lines().empty());
    // Lets QProcess notice the end of the child, so its destructor does not take it for a running
    // process.
    parent.waitForFinished(korvel::test::kProcessCeilingMs);
}

TEST(RestartTest, NewProcessGetsTheProgramSlashPAndTheOldProcessId)
{
    // The path contains a space. It stays one word of the list, so no quoting is needed.
    const auto words = CKorvelDsoApp::RestartCommandLine("/opt/Korvel Tech/bin/KorvelDSO", 4321);
    const std::vector<std::string> expected = {"/opt/Korvel Tech/bin/KorvelDSO", "/p", "4321"};
    EXPECT_EQ(words, expected);

    // The new process reads them back as the parent-wait switch.
    CCommandLineInfoEx info;
    // The first word is the program itself, which the parser does not expect.
    info.ParseWords(std::vector<std::string>(words.begin() + 1, words.end()));
    std::string value;
    ASSERT_TRUE(info.Lookup("p", value));
    EXPECT_EQ(value, "4321");
}

TEST_F(CommandLineTest, RestartStartsTheProgramAgainWithoutAShellAndLogsAFailure)
{
    global.m_programPath = "/opt/Korvel Tech/bin/KorvelDSO";
    std::vector<std::vector<std::string>> started;
    CKorvelDsoApp app;
    // Records the call instead of starting anything, with the program put before its arguments so
    // that one list can be compared. It refers to the local list, which therefore has to be
    // declared before the application object.
    app.m_startProcess = [&](const std::string& program, const std::vector<std::string>& arguments) {
        started.push_back({program});
        started.back().insert(started.back().end(), arguments.begin(), arguments.end());
        return true;
    };
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_TRUE(started.empty()); // no restart asked for

    app.m_bRestart = 1;
    EXPECT_EQ(app.ExitInstance(), 0);
    // The old process is the one running this test, so its own id is the expected value.
    const std::vector<std::vector<std::string>> expected = {
        {"/opt/Korvel Tech/bin/KorvelDSO", "/p", std::to_string(getpid())}};
    EXPECT_EQ(started, expected);
    EXPECT_TRUE(log.Lines().empty());

    // A start that fails changes nothing in the exit code; the log line is its only trace here.
    app.m_startProcess = [](const std::string&, const std::vector<std::string>&) { return false; };
    EXPECT_EQ(app.ExitInstance(), 0); // the old process still ends normally
    ASSERT_EQ(log.Lines().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the line begins with this text. The rest of the line is left open.
    EXPECT_EQ(log.Lines().front().rfind("[357] CreateProcess() failed ", 0), 0u) << log.Lines().front();
}

} // namespace
