/*
 * Starts the built program as a child process and judges it from outside, by its exit code, its
 * output, its log and the settings files it leaves. Each test describes the expected prompts in a
 * script, lets Start() run the child in a temporary home, and then reads the files back with the
 * fixture's helpers. A test may call Start() several times: the home stays the same, so a later
 * start finds the settings the earlier one saved, often edited in between, and the log goes on
 * growing. The child ends through a timer, a screenshot, a list of commands, a prompt answer or a
 * signal.
 */
#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "platform/ColorRef.h"
#include "resources/CommandIds.h"
#include "tests/support/Python.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitUntil.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

// The real program, started as a child on the offscreen platform with a temporary HOME; its
// prompts are answered by a script file and it ends itself through File > Exit.
namespace {

namespace fs = std::filesystem;
using korvel::test::ReadFileBytes;
using korvel::test::TempHome;
using korvel::test::WriteFileBytes;

// Result of one start. The initial values stand when the child could not be started, so a test
// checks "finished" before it relies on the rest.
struct ProgramRun
{
    int exitCode = -1;
    bool finished = false;
    std::string errors; // stderr: the prompt script's report
    std::string output;
};

class ProgramTest : public ::testing::Test
{
protected:
    fs::path DataRoot() const { return home.Documents() / "KorvelTech"; }
    fs::path SettingsFile() const { return DataRoot() / "KorvelDSO-2.1.5.ini"; }
    fs::path RecentFile() const { return DataRoot() / ".KorvelDSO-2.1.5.ini"; }
    fs::path LogFile() const { return DataRoot() / "KorvelDSO.log"; }

    // exitAfterMs < 0: the program must end on its own.
    ProgramRun Start(const std::vector<std::string>& arguments, const std::string& script, int exitAfterMs,
                     const std::vector<std::pair<std::string, std::string>>& extraEnv = {},
                     const std::function<void(QProcess&)>& whileRunning = {})
    {
        // The prompt script lies in the temporary home and is rewritten by every start, so nothing
        // from an earlier script is left for the next one.
        const fs::path scriptFile = home.Root() / "prompts.txt";
        WriteFileBytes(scriptFile, script);
        // The child inherits the caller's environment; the entries below then point its home,
        // configuration and temporary files into the test's own folders.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", QString::fromStdString(home.Home().string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(home.Config().string()));
        env.insert("TMPDIR", QString::fromStdString(home.Temp().string()));
        // An inherited documents folder could lead away from the temporary home, where DataRoot()
        // expects the files.
        env.remove("XDG_DOCUMENTS_DIR");
        env.insert("KORVEL_PROMPT_SCRIPT", QString::fromStdString(scriptFile.string()));
        // The variable is removed, not just left unset, when no timer is wanted: a value inherited
        // from the caller would otherwise end the program early.
        if (exitAfterMs >= 0)
            env.insert("KORVEL_EXIT_AFTER_MS", QString::number(exitAfterMs));
        else
            env.remove("KORVEL_EXIT_AFTER_MS");

        // Inserted last, so a test can also override one of the values set above.
        for (const auto& [name, value] : extraEnv)
            env.insert(QString::fromStdString(name), QString::fromStdString(value));
        QProcess program;
        program.setProcessEnvironment(env);
        QStringList list;
        for (const std::string& a : arguments)
            list << QString::fromStdString(a);
        program.start(QString::fromStdString(ProgramPath().string()), list);
        ProgramRun run;
        if (!program.waitForStarted(korvel::test::kProcessCeilingMs))
            return run;
        // Called on the test's thread while the child is alive; the wait for its end begins after
        // this returns, so the callback has to come back by itself.
        if (whileRunning)
            whileRunning(program);
        run.finished = program.waitForFinished(korvel::test::kProcessCeilingMs);
        // A child that outlives the ceiling is killed and then waited for, so it is gone before
        // the test ends. "finished" stays false and the test fails on that.
        if (!run.finished) {
            program.kill();
            program.waitForFinished(5000);
        }
        run.exitCode = program.exitCode();
        run.errors = program.readAllStandardError().toStdString();
        // Holds what is still buffered; output that a whileRunning callback has already read is
        // missing here.
        run.output = program.readAllStandardOutput().toStdString();
        return run;
    }

    static fs::path ProgramPath() { return fs::path(KORVEL_TEST_BIN_DIR) / ".." / "bin" / "KorvelDSO"; }

    // The text of the log lines, without their time stamps.
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        const QString text = QString::fromStdString(ReadFileBytes(LogFile()));
        // The pattern removes the first two blank-separated words and the blanks after them: "date
        // time Normal exit" becomes "Normal exit". Splitting on \r\n leaves no line ends in the
        // result.
        for (QString line : text.split("\r\n", Qt::SkipEmptyParts))
            lines.push_back(line.remove(QRegularExpression("^\\S+\\s+\\S+\\s+")).toStdString());
        return lines;
    }
    // Reads one value from the saved settings. The first line that starts with the key counts,
    // whatever section it is in, so a key that several sections use gives the first one's value.
    std::string Setting(const std::string& key) const
    {
        const QString text = QString::fromStdString(ReadFileBytes(SettingsFile()));
        // With the multiline option ^ and $ match at every line. For "ViewMode, 0\r" the group
        // captures "0\r", and trimmed() drops the carriage return.
        const auto match = QRegularExpression("^" + QString::fromStdString(key) + ", (.*)$",
                                              QRegularExpression::MultilineOption)
                               .match(text);
        // The marker keeps an absent key apart from a key with an empty value.
        return match.hasMatch() ? match.captured(1).trimmed().toStdString() : std::string("<missing>");
    }

    // One temporary home per test object: the starts within a test share it, different tests do
    // not.
    TempHome home;
};

TEST_F(ProgramTest, OpensItsMainWindowOnSimulatedBoardsAndExitsCleanly)
{
    // Continue in the missing-driver prompt: the simulator.
    const ProgramRun run = Start({"-sim", "-nosplash"}, "dialog 210 click:1\n", 300);
    ASSERT_TRUE(run.finished) << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.errors.find("prompt-script: dialog 210 ended 1"), std::string::npos) << run.errors;
    // The prompt script reports a prompt it has no line for as "unexpected", so this also fails on
    // an additional prompt, not just on a missing one.
    EXPECT_EQ(run.errors.find("unexpected"), std::string::npos) << run.errors;

    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "KorvelDSO v2.1.5");
    EXPECT_EQ(lines.back(), "Normal exit");
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("System 1", 0) == 0; }),
              lines.end());

    ASSERT_TRUE(fs::exists(SettingsFile()));
    ASSERT_TRUE(fs::exists(RecentFile()));
    EXPECT_NE(ReadFileBytes(RecentFile()).find("[KorvelDSO Config List]"), std::string::npos);
    EXPECT_EQ(Setting("UseSimulator"), "1");
    // The simulator choice started a run, and Exit during a run acquires again at the next start.
    EXPECT_EQ(Setting("RunAcquisitionOnStartup"), "1");
    // Exit stored the placement of the window it had shown.
    const std::string size = Setting("WindowSize");
    EXPECT_NE(size, "<missing>");
    // rfind at position 0 returns 0 when the text starts with "0,", so a stored size whose first
    // number is zero fails.
    EXPECT_NE(size.rfind("0,", 0), 0u) << size;
}

TEST_F(ProgramTest, ExitInTheMissingDriverPromptEndsTheProgramWithItsSettingsSaved)
{
    // No timer is set: the answer 2 to the prompt has to end the program, or the start runs into
    // the ceiling.
    const ProgramRun run = Start({"-nosplash"}, "dialog 210 click:2\n", -1);
    ASSERT_TRUE(run.finished) << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.errors.find("prompt-script: dialog 210 ended 2"), std::string::npos) << run.errors;
    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Normal exit");
    EXPECT_TRUE(fs::exists(SettingsFile()));
    EXPECT_TRUE(fs::exists(RecentFile()));
}

TEST_F(ProgramTest, WithShowDemoDlgOffNoPromptIsShown)
{
    // This first start is there to produce a settings file with the program's own defaults, which
    // is then edited.
    ASSERT_TRUE(Start({"-sim", "-nosplash"}, "dialog 210 click:1\n", 0).finished);
    std::string settings = ReadFileBytes(SettingsFile());
    const std::string on = "ShowDemoDlg, 1";
    // Checked before the replacement, because replace() at npos would throw and hide the real
    // cause.
    ASSERT_NE(settings.find(on), std::string::npos);
    settings.replace(settings.find(on), on.size(), "ShowDemoDlg, 0");
    WriteFileBytes(SettingsFile(), settings);

    // The empty script has no answer ready, so a prompt would show up in the error output.
    const ProgramRun run = Start({"-sim", "-nosplash"}, "", 200);
    ASSERT_TRUE(run.finished) << run.errors;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors.find("prompt-script:"), std::string::npos) << run.errors;
    const std::vector<std::string> lines = LogLines();
    // Both starts write to the same log, hence two normal exits.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Normal exit"), 2);
    EXPECT_EQ(Setting("ShowDemoDlg"), "0");
}

TEST_F(ProgramTest, AcquiresOnSimulatedBoardsAndResumesAtTheNextStart)
{
    // Continue in the missing-driver prompt posts Run; the window saves its image after the first
    // acquisitions and exits during the run.
    const fs::path shot = home.Root() / "shot.png";
    const ProgramRun run =
        Start({"-sim", "-nosplash", "-autorun"}, "dialog 210 click:1\n", -1,
              {{"KORVEL_SCREENSHOT", shot.string()}, {"KORVEL_EXIT_AFTER_SCREENSHOT", "1"}});
    ASSERT_TRUE(run.finished) << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // The path in the output shows that the image read below is the one this start saved.
    EXPECT_NE(run.output.find("Screenshot of the main window: " + shot.string()), std::string::npos)
        << run.output;
    EXPECT_EQ(run.errors.find("unexpected"), std::string::npos) << run.errors;
    const QImage image(QString::fromStdString(shot.string()));
    EXPECT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 600);
    // Channel 1's trace in its default colour.
    CConfig defaults;
    // The expected colour is taken from fresh defaults instead of being written down, so the test
    // follows a change of the default colour.
    defaults.SetDefaults(1, 1, 2, 0);
    const QRgb trace = platform::ColorRefToQColor(defaults.GetTrace(0)->Color).rgb();
    int tracePixels = 0;
    // Counts the pixels that match the trace colour exactly. More than 300 in an image over 600
    // wide is more than a small label or marker in that colour would be expected to give.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            tracePixels += image.pixel(x, y) == trace ? 1 : 0;
    EXPECT_GT(tracePixels, 300);

    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Normal exit");
    // After the system opened (the missing driver library is logged before).
    const auto opened = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& l) { return l.rfind("System 1", 0) == 0; });
    ASSERT_NE(opened, lines.end());
    // Lines after the opening must not begin with a number in brackets, such as "[243]"; the lines
    // before it are left out on purpose.
    for (const std::string& line : std::vector<std::string>(opened, lines.end()))
        EXPECT_FALSE(QRegularExpression("^\\[\\d+\\]").match(QString::fromStdString(line)).hasMatch())
            << line;
    // Exit stopped the run first; the settings ask for a run at the next start.
    EXPECT_EQ(Setting("RunAcquisitionOnStartup"), "1");
}

TEST_F(ProgramTest, OpeningARecordFileAtStartUpShowsItAsReferenceR)
{
    // A binary record file of a 16-bit sine, 4000 samples at 100 MS/s in a 2 V range.
    const fs::path base = home.Root() / "sine";
    {
        // The buffer lives in its own block, so it is released before the program starts and the
        // exported file is all that is left of it.
        CCaptureBuffer b;
        // 4000 samples of 2 bytes each: 8000 bytes for the one record.
        ASSERT_TRUE(b.Allocate(1, 4000 * 2, 1, 16, 0));
        b.BytesPerSample = 2;
        b.BitsPerSample = 16;
        b.SamplesPerRecord = 4000;
        b.RecordsPerCapture = 1;
        b.SamplesPerSecond = 1e8;
        b.FullScaleCode = 65535.5;
        b.Channels[0].PeakToPeakInputRangeVolts = 2.0;
        b.Channels[0].ProbeAttenuation = 1.0;
        auto* p = b.GetSamplePointer(0, 0, 0);
        for (std::uint32_t i = 0; i < 4000; ++i) {
            // The codes run from 32768 - 16000 = 16768 to 32768 + 16000 = 48768, inside the 16-bit
            // range, so the sine is not clipped. At 0.01 radian per sample a period takes about
            // 628 samples, which gives a little over six periods.
            const auto code = static_cast<std::uint16_t>(32768 + 16000 * std::sin(i * 0.01));
            std::memcpy(p + 2 * i, &code, 2);
        }
        ASSERT_TRUE(b.ExportRecord(0, 0, 0, 0, 3999, base, 1, nullptr, false, 0, 1, false, 0));
    }
    // The export got a base name without an extension and adds ".bin" itself; the program is then
    // given the full name.
    const fs::path file = base.string() + ".bin";
    ASSERT_TRUE(fs::exists(file));
    // "Open a sample acquisition" posts File > Open; the open dialog takes the file into the panel's
    // reference, R.
    const ProgramRun run =
        Start({"-sim", "-nosplash"},
              "dialog 210 click:1441 click:1\ndialog 239 text:1152=" + file.string() + " click:1\n", 1500);
    ASSERT_TRUE(run.finished) << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // The second dialog appears because of the button clicked in the first, so its end with 1
    // shows that the posted open command ran.
    EXPECT_NE(run.errors.find("prompt-script: dialog 239 ended 1"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("unexpected"), std::string::npos) << run.errors;
    // The settings kept at exit: reference R enabled on the file.
    const std::string settings = ReadFileBytes(SettingsFile());
    const std::size_t section = settings.find("[Reference Channel");
    ASSERT_NE(section, std::string::npos);
    // Cuts out the first reference section, from its heading up to the next line that starts with
    // a bracket. If no section follows, find() returns npos and substr() takes the rest of the
    // file.
    const std::string first = settings.substr(section, settings.find("\n[", section + 1) - section);
    EXPECT_NE(first.find("Path, " + file.string()), std::string::npos) << first;
    EXPECT_NE(first.find("Disabled, 0"), std::string::npos) << first;
    const std::vector<std::string> lines = LogLines();
    // Each number is looked for at the start of a line only, so the same digits inside a path or a
    // value do not count.
    for (const char* failure : {"[243]", "[398]", "[258]"})
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [failure](const std::string& l) { return l.rfind(failure, 0) == 0; }),
                  0)
            << failure;
}

TEST_F(ProgramTest, ASystemWithoutBoardsEndsTheProgram)
{
    // System 5 has no simulated boards: the user declines system 1 and is told the program ends.
    const ProgramRun run =
        Start({"-sim", "-nosplash", "-s", "5"},
              "message 7 No boards found in system Id 5\nmessage 1 No boards found.\n", -1);
    ASSERT_TRUE(run.finished) << run.errors;
    // The exit code is 1 although the log ends with "Normal exit": the program shuts down in order
    // but still tells its caller that it could not work.
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    // 7 and 1 are the answers the script gives to the two messages, the question first and the
    // notice second.
    EXPECT_NE(run.errors.find("answered 7"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("answered 1"), std::string::npos) << run.errors;
    // The missing-driver prompt must not appear here; the script has no line for it either.
    EXPECT_EQ(run.errors.find("dialog 210"), std::string::npos) << run.errors;
    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Normal exit");
    // The user declined the other system, so the one asked for on the command line is what gets
    // saved.
    EXPECT_EQ(Setting("SystemId"), "5");
}

TEST_F(ProgramTest, AnUnreadableSettingsFileIsKeptAsideAndTheUserToldOnce)
{
    ASSERT_TRUE(Start({"-sim", "-nosplash"}, "dialog 210 click:1\n", 0).finished);
    std::string settings = ReadFileBytes(SettingsFile());
    // The first change spoils a section heading and so makes the file unreadable. The second sets
    // a value that differs from the default, so a ViewMode of 0 afterwards shows that the defaults
    // were used and not parts of the damaged file.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"[Board System]", "[Board Systen]"},
                                   {"ViewMode, 0", "ViewMode, 2"}}) {
        ASSERT_NE(settings.find(from), std::string::npos) << from;
        settings.replace(settings.find(from), from.size(), to);
    }
    WriteFileBytes(SettingsFile(), settings);
    // The copy's name is the settings file's full name with a suffix added, so it lies beside the
    // original.
    const fs::path kept = SettingsFile().string() + ".unreadable";

    // Asked before the main window, naming the file and its copy.
    const ProgramRun run =
        Start({"-sim", "-nosplash"},
              "message 1 " + SettingsFile().string() + " could not be read.\ndialog 210 click:1\n", 200);
    ASSERT_TRUE(run.finished) << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors.find("unexpected"), std::string::npos) << run.errors;
    const auto asked = run.errors.find("prompt-script: message");
    ASSERT_NE(asked, std::string::npos) << run.errors;
    // Searching again from one character past the first hit proves that the message was shown once
    // and not twice.
    EXPECT_EQ(run.errors.find("prompt-script: message", asked + 1), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("It was kept as " + kept.string()), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("prompt-script: dialog 210 ended 1"), std::string::npos) << run.errors;
    // The copy is compared with the damaged text byte for byte: the user's edits survive even
    // though the program saved defaults over the original.
    EXPECT_EQ(ReadFileBytes(kept), settings);
    // No second, numbered copy was made of the same file.
    EXPECT_FALSE(fs::exists(kept.string() + ".1"));
    // The defaults ran and were saved.
    EXPECT_EQ(Setting("ViewMode"), "0");
    EXPECT_NE(ReadFileBytes(SettingsFile()).find("[Board System]"), std::string::npos);

    // The settings file was written anew by the previous start, so this one must read it without a
    // message; the script therefore has no line for one.
    const ProgramRun next = Start({"-sim", "-nosplash"}, "dialog 210 click:1\n", 200);
    ASSERT_TRUE(next.finished) << next.errors;
    EXPECT_EQ(next.exitCode, 0) << next.errors;
    EXPECT_EQ(next.errors.find("unexpected"), std::string::npos) << next.errors;
    EXPECT_EQ(next.errors.find("prompt-script: message"), std::string::npos) << next.errors;
    EXPECT_FALSE(fs::exists(kept.string() + ".1"));
    // A later start leaves the copy as it was.
    EXPECT_EQ(ReadFileBytes(kept), settings);

    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Normal exit"), 3);
    // Counted over the log of all three starts: the reading problem was logged once, in the second
    // of them.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("[074] Read ", 0) == 0; }),
              1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("[081]", 0) == 0; }),
              0);
}

TEST_F(ProgramTest, ADamagedOrEmptyRecentListStartsOnTheSettingsFileAndKeepsIt)
{
    ASSERT_TRUE(Start({"-sim", "-nosplash"}, "dialog 210 click:1\n", 0).finished);
    std::string settings = ReadFileBytes(SettingsFile());
    // The carriage return belongs to the search text, so "10" has to be the whole value and "100"
    // would not match. The new value differs from the default, so finding it after a start proves
    // that this file was read.
    const std::string from = "ViewDelay_ms, 10\r";
    ASSERT_NE(settings.find(from), std::string::npos);
    settings.replace(settings.find(from), from.size(), "ViewDelay_ms, 250\r");
    // Removes the text from the key up to, but not including, the line end, so both sides of the
    // comparison keep the same number of lines. A text without the key is returned unchanged.
    const auto WithoutWindowSize = [](std::string text) {
        const std::size_t at = text.find("WindowSize, ");
        return at == std::string::npos ? text : text.erase(at, text.find('\n', at) - at);
    };
    const fs::path kept = RecentFile().string() + ".unreadable";

    struct Case
    {
        const char* name;
        // An empty string stands for a file that exists without content, which counts as damaged,
        // while no value stands for no file at all, which is normal.
        std::optional<std::string> list; // none: no list file
        bool damaged;
    };
    // Two lists that cannot be read and two that are acceptable but name no usable file. In all
    // four cases the program has to fall back on its settings file.
    const Case cases[] = {
        {"garbage", std::string("\x01\xff garbage\n[MRU\nFileCount, x\n"), true},
        {"empty", std::string(), true},
        {"missing", std::nullopt, false},
        {"names only a missing file",
         "[KorvelDSO Config List]\nFileVersion, 1\nLanguage, 1033\n\n[MRU]\nFileCount, 1\nFile0, " +
             (home.Root() / "gone.ini").string() + "\n",
         false},
    };
    // Every case begins from the same three files: the edited settings, no recent list and no kept
    // copy. Each start writes the settings and the list again, so without this reset a case would
    // depend on the one before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(SettingsFile(), settings);
        fs::remove(RecentFile());
        fs::remove(kept);
        if (c.list)
            WriteFileBytes(RecentFile(), *c.list);
        // The message is scripted for the damaged lists alone; in the other cases its appearance
        // would be reported as unexpected.
        const std::string script =
            (c.damaged ? "message 1 " + RecentFile().string() + " could not be read.\n" : std::string()) +
            "dialog 210 click:1\n";
        const ProgramRun run = Start({"-sim", "-nosplash"}, script, 0);
        ASSERT_TRUE(run.finished) << run.errors;
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.errors.find("unexpected"), std::string::npos) << run.errors;
        // Compares two truth values, so it fails both when the message is missing and when it
        // appears without need.
        EXPECT_EQ(run.errors.find("prompt-script: message") != std::string::npos, c.damaged) << run.errors;
        if (c.damaged) {
            EXPECT_NE(run.errors.find("It was kept as " + kept.string()), std::string::npos) << run.errors;
            // The dereference is valid because both damaged cases carry a list.
            EXPECT_EQ(ReadFileBytes(kept), *c.list);
        }
        // The user's settings were read and saved back unchanged (but the window's size, which
        // every start stores anew).
        EXPECT_EQ(WithoutWindowSize(ReadFileBytes(SettingsFile())), WithoutWindowSize(settings));
        // The rewritten list names the settings file first, so the next start finds it through the
        // list again.
        EXPECT_NE(ReadFileBytes(RecentFile()).find("File0, " + SettingsFile().string()), std::string::npos);
    }
}

} // namespace

// Defined after the unnamed namespace has closed; the fixture is still visible, because the names
// of an unnamed namespace can be used in the rest of the same source file.
TEST_F(ProgramTest, SigtermDuringARunEndsTheProgramInOrderWithItsSettingsSaved)
{
    // The window's image is saved after the first acquisitions: from then on a run is going.
    const fs::path shot = home.Root() / "shot.png";
    const ProgramRun run = Start({"-sim", "-nosplash", "-autorun"}, "dialog 210 click:1\n", -1,
                                 {{"KORVEL_SCREENSHOT", shot.string()}}, [](QProcess& program) {
                                     QByteArray output;
                                     // The text may arrive in several pieces, so the pieces are
                                     // collected and the whole is searched. The loop also ends
                                     // when nothing more arrives before the ceiling.
                                     while (!output.contains("Screenshot of the main window") &&
                                            program.waitForReadyRead(korvel::test::kProcessCeilingMs))
                                         output += program.readAllStandardOutput();
                                     ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
                                 });
    ASSERT_TRUE(run.finished) << run.errors;
    // The default action of SIGTERM would end the process as killed by a signal; exit code 0
    // together with the log lines shows that the program handled it.
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Normal exit");
    // 15 is the number of SIGTERM on Linux. Any position in the log is accepted, since the
    // shutdown writes further lines after it.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Signal 15: ending"), lines.end());
    ASSERT_TRUE(fs::exists(SettingsFile()));
    ASSERT_TRUE(fs::exists(RecentFile()));
    // The run stopped for the end of the session resumes at the next start.
    EXPECT_EQ(Setting("RunAcquisitionOnStartup"), "1");
}

// Stop, then every tool window opened as a user picks them, then Exit: the tools go before the
// boards and the program ends as usual.
TEST_F(ProgramTest, ExitWithEveryToolOpenEndsNormally)
{
    // Tools that come in a range of commands are represented by the range's first id, which opens
    // the first of their kind.
    const cmd::Id tools[] = {cmd::ConfigureTrigger.first,
                             cmd::ConfigureHorizontal,
                             cmd::ConfigureMath.first,
                             cmd::ConfigureInput.first,
                             cmd::ConfigureReference.first,
                             cmd::ConfigureSimulator.first,
                             cmd::ToolsRegisters,
                             cmd::ToolsDacVca,
                             cmd::ToolsRelay,
                             cmd::ToolsAuxIo.first,
                             cmd::ToolsLogWindow,
                             cmd::ToolsCoprocessor.first,
                             cmd::EditFind,
                             cmd::ToolsDigitalFilter,
                             cmd::ConfigureInputEnables,
                             cmd::ConfigureView,
                             cmd::ToolsPowerMonitor};
    // Builds one comma-separated list: Stop, the tools in the order of the array, then Exit. Exit
    // has to be last so that all the tools are open when the program closes.
    std::string commands = std::to_string(cmd::Stop);
    for (const cmd::Id id : tools)
        commands += "," + std::to_string(id);
    commands += "," + std::to_string(cmd::FileExit);
    const ProgramRun run = Start({"-sim", "-nosplash", "-autorun"}, "dialog 210 click:1\n", -1,
                                 {{"KORVEL_COMMANDS_AFTER_ACQUISITIONS", commands}});
    ASSERT_TRUE(run.finished) << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors.find("unexpected"), std::string::npos) << run.errors;
    // The power monitor is the last tool in the list, so its id in the report shows that the
    // commands were carried out up to that point.
    EXPECT_NE(run.errors.find("command-script: " + std::to_string(cmd::ToolsPowerMonitor)), std::string::npos)
        << run.errors;
    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Normal exit");
    // A tool that could not be created would leave such a line and the program could still exit
    // normally, so the log is searched as well.
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("Dlg failed"), std::string::npos) << line;
}

TEST_F(ProgramTest, RunStopAndSaveAsWriteRecordFilesThatNumpyReadsBack)
{
    // The check needs numpy to read the files; without it the test is skipped before the program
    // is started.
    if (!korvel::test::HavePython("numpy"))
        GTEST_SKIP() << "no numpy for " << korvel::test::kPython;
    const fs::path out = home.Root() / "saved";
    fs::create_directories(out);
    // Run (the start-up run), Stop, Save As in text volts, Exit.
    const std::string script = "dialog 210 click:1\n"
                               "dialog 185 text:1270=rec text:1269=" +
                               out.string() + " click:1\nmessage 1 Saved " + (out / "rec").string() +
                               "*.txt\n";
    // The commands are sent in the listed order once acquisitions have been made, so there is data
    // to save and the run is already stopped when it is saved.
    const ProgramRun run = Start({"-sim", "-nosplash", "-autorun"}, script, -1,
                                 {{"KORVEL_COMMANDS_AFTER_ACQUISITIONS", "1051,32878,32789"}});
    ASSERT_TRUE(run.finished) << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors.find("unexpected"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("prompt-script: dialog 185 ended 1"), std::string::npos) << run.errors;
    std::string output;
    // The script reads the files with numpy alone, independently of the program's own reader. The
    // channel is the part before the extension: a name ending in ".A.txt" gives "A". Each file
    // must hold one column of more than 100 finite values below 100 in size that are not all
    // equal, and all files must have the same length, so a truncated one is noticed. The folder is
    // the script's own, so the relative pattern works from any working directory.
    ASSERT_EQ(korvel::test::RunPythonScript(out, R"(
import glob, os, numpy as np
os.chdir(os.path.dirname(os.path.abspath(__file__)))
names = sorted(glob.glob('rec_1.1.1.*.txt'))
channels = sorted({n.rsplit('.', 2)[1] for n in names})
assert channels == ['A', 'B'], names
lengths = set()
for n in names:
    v = np.loadtxt(n, ndmin=1)
    assert v.ndim == 1 and v.size > 100, (n, v.shape)
    assert np.all(np.isfinite(v)) and np.abs(v).max() < 100.0, n
    assert v.std() > 0.0, n
    lengths.add(v.size)
assert len(lengths) == 1, lengths
print(len(names), lengths.pop())
)",
                                            &output),
              0)
        << output << run.errors;
}

// Acquire To File from the live run; the signal comes once the file holds acquisitions. Nobody
// answers: the program must end by itself, keeping the completed acquisitions.
TEST_F(ProgramTest, SigtermDuringAcquireToFileKeepsTheCompletedAcquisitionsWithoutAsking)
{
    // The folder is created beforehand because the scripted dialog is given its path as the
    // destination.
    const fs::path folder = home.Root() / "recordings";
    fs::create_directories(folder);
    const fs::path file = folder / "rec.kvb";
    const std::string script = "dialog 210 click:1\ndialog 188 text:1308=rec text:1309=" + folder.string() +
                               " text:1321=100000 click:1\n";
    // Kept outside the callback so that it can be checked after the child has ended, when the
    // file's size may have changed.
    std::uintmax_t sizeAtSignal = 0;
    const ProgramRun run =
        Start({"-sim", "-nosplash", "-autorun"}, script, -1,
              {{"KORVEL_COMMANDS_AFTER_ACQUISITIONS", "1051,32935"}}, [&](QProcess& program) {
                  // Well past the header area: some acquisitions are complete.
                  std::error_code error;
                  QElapsedTimer waited;
                  waited.start();
                  // Waits until the file reaches 1 << 20 = 1048576 bytes. It also gives up when
                  // the program ends or the ceiling is reached, so a recording that never starts
                  // cannot hang the test. waitForFinished(20) serves as a pause of 20 ms that ends
                  // early if the program exits.
                  while (program.state() == QProcess::Running &&
                         waited.elapsed() < korvel::test::kProcessCeilingMs &&
                         (!fs::exists(file, error) || fs::file_size(file, error) < (1u << 20)))
                      program.waitForFinished(20);
                  // Measured just before the signal. If the wait was given up, the value is too
                  // small and the check after the run fails.
                  sizeAtSignal = fs::exists(file, error) ? fs::file_size(file, error) : 0;
                  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
              });
    // The hang guard: a question left on screen would keep the program alive past the ceiling.
    ASSERT_TRUE(run.finished) << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_GE(sizeAtSignal, 1u << 20) << run.errors;
    // The search for prompts starts at the recording command, because the answers to the two
    // dialogs are legitimate.
    const std::size_t signalled = run.errors.find("command-script: 32935");
    ASSERT_NE(signalled, std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("prompt-script: unexpected", signalled), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("prompt-script: message", signalled), std::string::npos) << run.errors;

    // The header names the acquisitions the file holds, every one of them whole.
    ASSERT_TRUE(fs::exists(file));
    const std::string bytes = ReadFileBytes(file);
    // Makes the two reads below valid: the later one ends at byte 128 + 4 = 132.
    ASSERT_GE(bytes.size(), 192u);
    std::uint32_t acquisitions = 0, headerArea = 0;
    // Copied with memcpy because the bytes of a string need not be aligned for a 32-bit value; the
    // result is in the byte order of the machine.
    std::memcpy(&acquisitions, bytes.data() + 52, 4);
    std::memcpy(&headerArea, bytes.data() + 128, 4);
    ASSERT_GE(acquisitions, 1u);
    // Fewer than the 100000 asked for in the dialog, so the recording was really cut short by the
    // signal.
    EXPECT_LT(acquisitions, 100000u);
    ASSERT_GT(bytes.size(), headerArea);
    // What follows the header area must divide evenly by the count in the header. With 3
    // acquisitions, for example, a remainder of 1 or 2 bytes would mean that one was cut off or
    // the count is wrong.
    EXPECT_EQ((bytes.size() - headerArea) % acquisitions, 0u) << bytes.size();
    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Normal exit");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Signal 15: ending"), lines.end());
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& l) {
                               // The count read from the file goes into the expected text, so the
                               // log and the header have to agree.
                               return l.rfind("[408] Saved " + std::to_string(acquisitions) + " acquisitions",
                                              0) == 0;
                           }),
              lines.end());
}

// Settings of one board that select the two-board simulated system: the system's defaults replace
// them at the opening, and the run asked for on the command line still starts.
TEST_F(ProgramTest, AutorunOnASystemTheSettingsDoNotDescribeStillAcquires)
{
    // Produces the default settings for system 1, which the edits below turn into a mismatch.
    ASSERT_TRUE(Start({"-sim", "-nosplash"}, "dialog 210 click:1\n", 0).finished);
    std::string settings = ReadFileBytes(SettingsFile());
    // Two changes make the file ask for system 2 with two simulated boards while the rest still
    // describes one board. The other two switch off the prompt and the saved start-up run, so the
    // command line is the one thing left that asks for acquisitions.
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"SimBoardCount, 3", "SimBoardCount, 2"},
          {"SystemId, 1", "SystemId, 2"},
          {"ShowDemoDlg, 1", "ShowDemoDlg, 0"},
          {"RunAcquisitionOnStartup, 1", "RunAcquisitionOnStartup, 0"}}) {
        ASSERT_NE(settings.find(from), std::string::npos) << from;
        settings.replace(settings.find(from), from.size(), to);
    }
    WriteFileBytes(SettingsFile(), settings);
    // The window's image is saved after the first acquisitions, and the program then exits: a
    // start that never acquires runs into the ceiling instead.
    const fs::path shot = home.Root() / "shot.png";
    const ProgramRun run =
        Start({"-sim", "-nosplash", "-autorun"}, "", -1,
              {{"KORVEL_SCREENSHOT", shot.string()}, {"KORVEL_EXIT_AFTER_SCREENSHOT", "1"}});
    ASSERT_TRUE(run.finished) << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.output.find("Screenshot of the main window"), std::string::npos) << run.output;
    const std::vector<std::string> lines = LogLines();
    // The whole line is compared here, not its beginning, so both the system's number and its two
    // boards must be right.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "System 2 Sim109-8M x 2"), lines.end());
    // The saved settings now describe two boards, which shows that the system's defaults took the
    // place of the old ones.
    EXPECT_EQ(Setting("BoardCount"), "2");
}
