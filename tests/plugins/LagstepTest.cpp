#include "platform/Format.h"
#include "platform/ui/SpinButton.h"
#include "tests/plugins/PluginsFixture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/StandInDriver.h"

#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace korvel::test {
namespace {

inline const std::filesystem::path kLagstepLibrary = KORVEL_LAGSTEP_PLUGIN;
constexpr std::uint32_t kAccessCode = 0x5EC0DE42;

// The fifteen values in file order as "Key, value" lines after the header.
std::string LagstepFile(const std::string& name, const std::vector<std::string>& values)
{
    // Position ties the values to their keys: 0 to 4 are delays, 5 to 9 are flags, and 10 to 14
    // are the registers that go with those flags, five places further on. In {"7", "0", "0", "0",
    // "0", "0", "1", "0", "0", "0", "0", "5"} the 7 is the delay before configure, the 1 at index
    // 6 turns on the read before configure, and the 5 at index 11 is its register.
    static const char* const keys[] = {"DelayBeforeConfigure_ms",
                                       "DelayBeforeCapture_ms",
                                       "DelayAfterStartCapture_ms",
                                       "DelayBeforeTransfer_ms",
                                       "DelayAfterTransfer_ms",
                                       "ReadRegisterBeforeFirstConfigure",
                                       "ReadRegisterBeforeConfigure",
                                       "ReadRegisterBeforeCapture",
                                       "ReadRegisterAfterTransfer",
                                       "ReadRegisterAfterLastTransfer",
                                       "RegisterToReadBeforeFirstConfigure",
                                       "RegisterToReadBeforeConfigure",
                                       "RegisterToReadBeforeCapture",
                                       "RegisterToReadAfterTransfer",
                                       "RegisterToReadAfterLastTransfer"};
    std::string text = platform::Format("[%s.ini]\r\nFileVersion, 1\r\n\r\n[Preferences]\r\n", name);
    // A list shorter than fifteen is filled up with "0", so a test gives values only up to the
    // last one it needs, and {} makes a file of zeros.
    for (std::size_t i = 0; i < 15; ++i)
        text += std::string(keys[i]) + ", " + (i < values.size() ? values[i] : "0") + "\r\n";
    return text;
}

// The debug delay plugin over a system of two boards driven by the stand-in driver (system 1),
// its pauses recorded instead of slept.
class LagstepTest : public PluginsFixture
{
protected:
    // Host and driver both report two boards of system 1, and register 5 differs between them, so
    // a log line shows which value came from which board and in what order. Registers not set here
    // read as 0.
    LagstepTest()
    {
        platform::SetSleepSource([this](std::uint32_t ms) { sleeps.push_back(ms); });
        host.facts.SystemId = 1;
        host.facts.BoardCount = 2;
        host.facts.RegisterAccessCode = kAccessCode;
        std::lock_guard lock(driver.script.mutex);
        driver.script.boardCount = 2;
        driver.script.registers[{1, 5}] = 0xABCD;
        driver.script.registers[{2, 5}] = 0x1234;
    }
    // The lambda holds this and appends to sleeps, so it must be gone before the members are
    // destroyed.
    ~LagstepTest() override { platform::SetSleepSource({}); }

    // The order matters: a loaded plugin writes its settings when it is removed, so removing it
    // after the new file was in place would overwrite the test values. File name and header both
    // come from the library's stem, so "Lagstep.so" reads Lagstep.ini with the header
    // [Lagstep.ini].
    CPluginInfo& LoadWith(const std::vector<std::string>& values, const std::string& fileName = "Lagstep.so")
    {
        list.RemoveAll();
        const std::string stem = std::filesystem::path(fileName).stem().string();
        WriteWhole(UserPlugins() / (stem + ".ini"), LagstepFile(stem, values));
        return Load(kLagstepLibrary, fileName);
    }

    // The plugin's own log lines: register lines and its numbered failures.
    std::vector<std::string> PluginLines() const
    {
        // Register lines open with a four-digit number no higher than 0063 and failures with [A01]
        // or [A02], so two prefixes are enough. Host lines such as [126] are left out.
        std::vector<std::string> lines;
        for (const std::string& line : log.Lines())
            if (line.rfind("[0", 0) == 0 || line.rfind("[A0", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    StandInDriver driver;
    // Milliseconds of each requested pause, in call order; no real time passes while the recorder
    // is set.
    std::vector<std::uint32_t> sleeps;
};

TEST_F(LagstepTest, CommandsPausesAndLogLinesAsATable)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> values;
        bool simulated;
        // What the driver reports. The host facts stay at two boards, so 1 here makes the second
        // board fail to open.
        std::uint32_t boardsInDriver;
        std::uint32_t command;
        std::int32_t result;
        std::vector<std::uint32_t> sleeps;
        std::vector<std::string> lines;
    };
    // The failing case shows the order inside one command: with delays 3 and 9 the plugin pauses
    // 3, then cannot open board 2, and returns before the pause of 9, so only {3} is recorded. No
    // register line appears either, since it is logged once for all boards and not per board. With
    // both boards present the same values give {3, 9} and one line holding both readings.
    const Case cases[] = {
        {"defaults: nothing", {}, false, 2, PLUGIN_APPLY_SETTINGS, PLUGIN_OK, {}, {}},
        {"defaults: nothing", {}, false, 2, PLUGIN_BEFORE_CAPTURE, PLUGIN_OK, {}, {}},
        {"defaults: nothing", {}, false, 2, PLUGIN_BEGIN_ACQUISITION, PLUGIN_OK, {}, {}},
        {"register 5 before configure",
         {"7", "0", "0", "0", "0", "0", "1", "0", "0", "0", "0", "5"},
         false,
         2,
         PLUGIN_APPLY_SETTINGS,
         PLUGIN_OK,
         {7},
         {"[0005] = 0000ABCD 00001234 Before configure"}},
        {"board 2 missing: no after-capture pause",
         {"0", "3", "9", "0", "0", "0", "0", "1", "0", "0", "0", "0", "5"},
         false,
         1,
         PLUGIN_BEFORE_CAPTURE,
         PLUGIN_FAILED,
         {3},
         {"[A01] Open system Id 1 board Id 2 failed."}},
        {"before capture read, both pauses",
         {"0", "3", "9", "0", "0", "0", "0", "1", "0", "0", "0", "0", "5"},
         false,
         2,
         PLUGIN_BEFORE_CAPTURE,
         PLUGIN_OK,
         {3, 9},
         {"[0005] = 0000ABCD 00001234 Before start capture"}},
        {"20000 ms from the file in full",
         {"0", "0", "0", "0", "20000"},
         false,
         2,
         PLUGIN_DISPLAY_CAPTURE,
         PLUGIN_OK,
         {20000},
         {}},
        {"before transfer delay has no command",
         {"0", "0", "0", "500"},
         false,
         2,
         PLUGIN_DISPLAY_CAPTURE,
         PLUGIN_OK,
         {},
         {}},
        {"simulated: zeros, no driver",
         {"0", "0", "0", "0", "0", "0", "0", "0", "0", "1", "0", "0", "0", "0", "5"},
         true,
         0,
         PLUGIN_END_ACQUISITION,
         PLUGIN_OK,
         {},
         {"[0005] = 00000000 00000000 After last transfer"}},
        {"first configure, register 63",
         {"0", "0", "0", "0", "0", "1", "0", "0", "0", "0", "63"},
         false,
         2,
         PLUGIN_BEGIN_ACQUISITION,
         PLUGIN_OK,
         {},
         {"[0063] = 00000000 00000000 Before first configure"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.facts.Simulated = c.simulated;
        CPluginInfo& plugin = LoadWith(c.values);
        {
            // Changed after the load, with the recorded calls emptied, so the driver checks below
            // see this command alone. The block gives up the lock before the command reaches the
            // driver.
            std::lock_guard lock(driver.script.mutex);
            driver.script.boardCount = c.boardsInDriver;
            driver.script.entries.clear();
        }
        // Whatever the load paused or logged is dropped as well, which lets the comparisons below
        // demand exact equality.
        sleeps.clear();
        log.Clear();
        // Sent once per board where the host does so: each pauses and logs once per call.
        EXPECT_EQ(Call(plugin, c.command), c.result);
        EXPECT_EQ(sleeps, c.sleeps);
        EXPECT_EQ(PluginLines(), c.lines);
        // A simulated system must log its zeros without touching the driver, neither to find a
        // board nor to read a register.
        if (c.simulated) {
            EXPECT_EQ(driver.Calls("KorvelReadRegister"), 0);
            EXPECT_EQ(driver.Calls("KorvelGetBoardBySystemID"), 0);
        }
        // Picks the cases that expect a register line; "[A01]" does not start with "[00", so the
        // failed open is passed over.
        if (!c.lines.empty() && c.lines[0].rfind("[00", 0) == 0 && !c.simulated) {
            const auto args = driver.Entry("KorvelReadRegister").args;
            ASSERT_EQ(args.size(), 4u);
            // The register is taken from the expected line: "[0063] = ..." gives "0063", which
            // stoul reads in base 10 as 63 despite the leading zeros.
            EXPECT_EQ(args[1], std::stoul(c.lines[0].substr(1, 4)));
            EXPECT_EQ(args[3], kAccessCode);
        }
        char16_t error[PLUGIN_ERROR_TEXT_LENGTH];
        // Filled with x so that the terminator found at the front must have been written by the
        // plugin. The text is empty even after the command that failed.
        std::fill(std::begin(error), std::end(error), u'x');
        EXPECT_EQ(Call(plugin, PLUGIN_GET_LAST_ERROR, error), PLUGIN_OK);
        EXPECT_EQ(error[0], u'\0');
    }
}

TEST_F(LagstepTest, AFailedReadLogsItsRegisterAndStopsAtThatBoard)
{
    // Index 8 turns on the read after transfer and index 13 names register 42.
    CPluginInfo& plugin = LoadWith({"0", "0", "0", "0", "0", "0", "0", "0", "1", "0", "0", "0", "0", "42"});
    driver.Fail("KorvelReadRegister", 513);
    EXPECT_EQ(Call(plugin, PLUGIN_DISPLAY_CAPTURE), PLUGIN_FAILED);
    // Failures print the register as eight hexadecimal digits, so 42 becomes 0000002a, whereas
    // register lines print it as four decimal digits.
    EXPECT_EQ(PluginLines(), std::vector<std::string>{"[A02] KorvelReadRegister 0000002a failed"});
    // One call for two boards: the failure on the first ends the command before the second is
    // read.
    EXPECT_EQ(driver.Calls("KorvelReadRegister"), 1);
    // This 42 is a command number, not the register above; an unknown command is reported as not
    // handled rather than as failed.
    EXPECT_EQ(Call(plugin, 42), PLUGIN_NOT_HANDLED);
    EXPECT_EQ(Call(plugin, PLUGIN_GET_INFO), PLUGIN_FAILED);
}

TEST_F(LagstepTest, InfoVersionAndSettingsFile)
{
    CPluginInfo& plugin = LoadWith({});
    EXPECT_EQ(plugin.m_name, "Debug Delay");
    EXPECT_EQ(plugin.m_description,
              "This diagnostic plugin allows you pause and log FPGA values during an acquisition.");
    EXPECT_EQ(plugin.m_flags, std::uint32_t(PLUGIN_HAS_CONFIGURE));
    EXPECT_EQ(plugin.m_version, "0.0.2");

    // The writer's own file reads back, DelayBeforeTransfer_ms included; close writes it.
    const std::string golden = GoldenFile("Lagstep.ini");
    // The plugin loaded above is removed before the golden file is placed, as its closing write
    // would replace it. The second removal produces the file that is compared, byte for byte.
    list.RemoveAll();
    WriteWhole(UserPlugins() / "Lagstep.ini", golden);
    Load(kLagstepLibrary, "Lagstep.so");
    list.RemoveAll();
    EXPECT_EQ(ReadWhole(UserPlugins() / "Lagstep.ini"), golden);

    struct Case
    {
        const char* what;
        std::vector<std::string> values;
        // Holds only the leading values that matter, as the comparison stops at its length. An
        // empty string stands for the "7" of the first case.
        std::string expected; // the values written back at close, comma-joined
    };
    // A delay that is not a number costs only itself, while a flag or register out of range throws
    // away the whole file: in the flag case the valid delays 1 to 5 come back as 0 too. A delay of
    // -1 is taken as unsigned 32-bit and becomes 4294967295.
    const Case cases[] = {
        {"no blank: the first digit is lost", {"7", "0", "0", "0", "0"}, ""},
        {"bad optional delay reads 0, the rest goes on", {"1", "2", "abc", "x", "5", "1"}, "1,2,0,0,5,1"},
        {"minus wraps round", {"-1"}, "4294967295"},
        {"a bad flag rejects the file", {"1", "2", "3", "4", "5", "2"}, "0,0,0,0,0,0"},
        {"register 64 rejects the file",
         {"1", "0", "0", "0", "0", "1", "0", "0", "0", "0", "64"},
         "0,0,0,0,0,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = LagstepFile("Lagstep", c.values);
        if (std::string(c.what).find("no blank") == 0) {
            // Both texts are 26 characters long, so the rest of the file does not move. The reader
            // skips one character after the comma, expecting a blank; from ",17" it drops the 1
            // and keeps 7.
            const std::size_t at = text.find("DelayBeforeConfigure_ms, 7");
            text.replace(at, 26, "DelayBeforeConfigure_ms,17");
        }
        list.RemoveAll();
        WriteWhole(UserPlugins() / "Lagstep.ini", text);
        Load(kLagstepLibrary, "Lagstep.so");
        list.RemoveAll();
        const std::string written = ReadWhole(UserPlugins() / "Lagstep.ini");
        std::string values;
        // The search starts at [Preferences] so that the 1 of "FileVersion, 1" is not collected.
        // From each ", " the value runs to the carriage return, and the values are joined as
        // "1,2,0,0,5,1".
        for (std::size_t at = written.find(", ", written.find("[Preferences]")); at != std::string::npos;
             at = written.find(", ", at + 1)) {
            const std::size_t end = written.find('\r', at);
            values += (values.empty() ? "" : ",") + written.substr(at + 2, end - at - 2);
        }
        const std::string expected = c.expected.empty() ? "7" : c.expected;
        EXPECT_EQ(values.substr(0, expected.size()), expected);
    }

    // A copy under another file name keeps its own file under that name.
    list.RemoveAll();
    Load(kLagstepLibrary, "Lagslow.so");
    list.RemoveAll();
    EXPECT_EQ(ReadWhole(UserPlugins() / "Lagslow.ini").rfind("[Lagslow.ini]\r\nFileVersion, 1\r\n", 0), 0u);
}

TEST_F(LagstepTest, TheDialogHoldsThreeDelaysTo10000AndWritesOnOk)
{
    // The 20000 at index 2 and the 33 at index 3 have no limited edit field, so they must come
    // through each OK unchanged.
    CPluginInfo& plugin = LoadWith({"0", "0", "20000", "33", "0", "0", "1", "0", "0", "0", "0", "5"});
    // Each pass tests the limit on one delay field; the plugin stays loaded, so later passes start
    // from what the earlier OK stored.
    for (const int id : {12004, 12005, 12000}) {
        SCOPED_TRACE(id);
        ScriptedPrompts prompts;
        // The script runs while Configure has the dialog open, so its checks count only if the
        // dialog appears; prompts.Done() below guards against that.
        prompts.Dialog(12100, [&](platform::Dialog& dlg) {
            EXPECT_EQ(dlg.windowTitle().toStdString(), "Configure Debug Delay");
            EXPECT_EQ(dlg.Control<QLineEdit>(12013)->text().toStdString(), "20000");
            EXPECT_EQ(dlg.Control<QLineEdit>(12002)->text().toStdString(), "33");
            EXPECT_TRUE(dlg.Control<QLineEdit>(12002)->isReadOnly());
            EXPECT_TRUE(dlg.Item(12010)->isEnabled());
            // Ticked by the first pass's OK.
            const bool ticked = id != 12004;
            EXPECT_EQ(dlg.Control<QCheckBox>(12019)->isChecked(), ticked);
            EXPECT_EQ(dlg.Item(12020)->isEnabled(), ticked);
            EXPECT_EQ(dlg.Item(12021)->isEnabled(), ticked);
            EXPECT_EQ(dlg.Control<platform::SpinButton>(12021)->GetUpper(), 63);
            // Ticking the box enables the register edit and its spin button at once, without
            // waiting for OK.
            if (!ticked)
                dlg.Click(12019);
            EXPECT_TRUE(dlg.Control<QCheckBox>(12019)->isChecked());
            EXPECT_TRUE(dlg.Item(12020)->isEnabled());
            EXPECT_TRUE(dlg.Item(12021)->isEnabled());
            dlg.Control<QLineEdit>(id)->setText("20000");
            // Queued before the click, because the click itself raises the message naming the
            // limit. The dialog then stays open with 20000 refused, and 10000 is accepted, so the
            // limit is inclusive.
            prompts.Answer(platform::IDOK, "10000");
            dlg.Click(platform::IDOK);
            EXPECT_TRUE(dlg.IsOpen());
            dlg.Control<QLineEdit>(id)->setText("10000");
            dlg.Control<QLineEdit>(12020)->setText("17");
            dlg.Click(platform::IDOK);
            EXPECT_FALSE(dlg.IsOpen());
        });
        plugin.Configure(nullptr);
        EXPECT_TRUE(prompts.Done());
        // Read while the plugin is still loaded, so the values come from the OK and not from the
        // write at close.
        const std::string file = ReadWhole(UserPlugins() / "Lagstep.ini");
        EXPECT_NE(file.find("DelayAfterStartCapture_ms, 20000\r\n"), std::string::npos);
        EXPECT_NE(file.find("ReadRegisterBeforeFirstConfigure, 1\r\n"), std::string::npos);
        EXPECT_NE(file.find("RegisterToReadBeforeFirstConfigure, 17\r\n"), std::string::npos);
        EXPECT_NE(file.find("DelayBeforeTransfer_ms, 33\r\n"), std::string::npos);
    }
    // The values apply from the next command on.
    log.Clear();
    EXPECT_EQ(Call(plugin, PLUGIN_BEGIN_ACQUISITION), PLUGIN_OK);
    EXPECT_EQ(PluginLines(), std::vector<std::string>{"[0017] = 00000000 00000000 Before first configure"});
}

TEST_F(LagstepTest, AFailingReadInAnEngineRunDisablesThePlugin)
{
    // Ends the recording: the lambda appends to a plain vector without a lock, and here the engine
    // runs on while the test waits for it to stop.
    platform::SetSleepSource({});
    host.facts.BoardCount = 1;
    CPluginInfo& plugin = LoadWith({"0", "0", "0", "0", "0", "1", "0", "0", "0", "0", "3"});
    // Checked before the run, since otherwise the final check would also pass for a plugin that
    // was never enabled.
    ASSERT_TRUE(plugin.IsEnabled());
    driver.Fail("KorvelReadRegister", 513);
    OpenSystem(1, 2, 1024);
    ASSERT_TRUE(engine.Start(1, 1, 1, false, true));
    // The log and the enabled state are looked at only after the run has stopped, when the host
    // has dealt with the failed command.
    ASSERT_TRUE(WaitStopped());
    EXPECT_TRUE(log.Has("[A02] KorvelReadRegister 00000003 failed"));
    EXPECT_TRUE(log.Has("[126] Disabling plugin \"Lagstep.so\""));
    EXPECT_FALSE(plugin.IsEnabled());
}

} // namespace
} // namespace korvel::test
