#include "platform/Format.h"
#include "platform/Messages.h"
#include "platform/ui/SpinButton.h"
#include "plugins/Voltwatch/MonitorFormat.h"
#include "tests/plugins/PluginsFixture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/plugins/PowerMonitorRecords.h"
#include "tests/support/StandInDriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPalette>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>

namespace korvel::test {
namespace {

inline const std::filesystem::path kVoltwatchLibrary = KORVEL_VOLTWATCH_PLUGIN;
constexpr std::uint32_t kAccessCode = 0x5EC0DE42;
constexpr std::uint32_t kVersion21 = 0x00020001;

// The open window of the plugin with this template, or null.
platform::Dialog* OpenWindow(int templateId)
{
    // The test is IsOpen() and not visibility, because a recorder that is hidden still counts as
    // open and keeps its timer. The cast drops top-level widgets that are not platform dialogs.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<platform::Dialog*>(widget);
        if (dialog && dialog->TemplateId() == templateId && dialog->IsOpen())
            return dialog;
    }
    return nullptr;
}

QTimer* WindowTimer(platform::Dialog& window, int id)
{
    // Timers are children of the window, with the decimal timer id as object name. A timer that
    // was never started can still be found here, so tests check isActive() as well as the pointer.
    return window.findChild<QTimer*>(QString::number(id));
}

void Tick(platform::Dialog& window, int timerId)
{
    // Delivers the timer message directly, so one call gives one sample without waiting for the
    // interval. It works whether or not the QTimer itself is running.
    platform::SendMessage(window.Handle(), platform::WM_TIMER, static_cast<std::uintptr_t>(timerId), 0);
}

// Escape or the window's close box.
void CloseBox(platform::Dialog& window)
{
    // The call goes through QDialog, where reject() is public. It is virtual, so an override in
    // the window class still runs.
    static_cast<QDialog&>(window).reject();
}

QColor BoxColour(platform::Dialog& window, int id)
{
    // Base is the palette role that fills a line edit, and the status window shows a reading's
    // state through it.
    return window.Control<QLineEdit>(id)->palette().color(QPalette::Base);
}

std::string BoxTip(platform::Dialog& window, int id)
{
    // The help event is sent before toolTip() is read, so a text that is only set while the event
    // is handled is already in place.
    auto* box = window.Control<QLineEdit>(id);
    QHelpEvent event(QEvent::ToolTip, QPoint(1, 1), box->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(box, &event);
    return box->toolTip().toStdString();
}

// The settings file: every key in file order with its default, but those given.
std::string VoltwatchFile(const std::string& name, const std::vector<std::string>& lines)
{
    // The entries stand in file order. A given line replaces the default with the same key, the
    // last one wins if a key is given twice, and a line whose key is not in this table is dropped
    // without notice.
    static const char* const defaults[] = {
        "ShowGraph, 0",         "SaveToFile, 0",          "File, 1-1-Vdd.log",         "Directory, /",
        "PositionLeft, 0",      "PositionTop, 0",         "PositionRight, 0",          "PositionBottom, 0",
        "UpdateInterval_ms, 1000", "BoardIndex, 0",       "DeviceIndex, 0",            "ChannelIndex, 0",
        "WarningLevel_fraction, 0.05", "ErrorLevel_fraction, 0.1", "Range_fraction, 0.12", "ShowWarningLevel, 0",
        "StatusWindowPosX, -1", "StatusWindowPosY, -1"};
    // The section name has to be the stem of the library's file name, which LoadWith also uses for
    // the name of the settings file.
    std::string text = platform::Format("[%s.ini]\r\nFileVersion, 1\r\n\r\n[Preferences]\r\n", name);
    for (const char* entry : defaults) {
        // The key is the text before the first comma: "ChannelIndex, 0" gives "ChannelIndex". The
        // comparison below puts the comma back, so a key cannot match a longer one that begins the
        // same way.
        const std::string key = std::string(entry).substr(0, std::string(entry).find(','));
        std::string line = entry;
        for (const std::string& given : lines)
            if (given.rfind(key + ",", 0) == 0)
                line = given;
        text += line + "\r\n";
    }
    return text;
}

// The power monitor over the stand-in driver (system 1, register access code set), a host of
// version 2.1; each test picks the master kind, the board count and whether it is simulated.
class VoltwatchTest : public PluginsFixture
{
protected:
    VoltwatchTest()
    {
        // The host and the driver are told the board kind separately. A test that changes the kind
        // and still reads through the driver must set both, as the one for kind 40 does.
        host.facts.SystemId = 1;
        host.facts.BoardCount = 1;
        host.facts.ProductVersionMS = kVersion21;
        host.facts.RegisterAccessCode = kAccessCode;
        host.facts.MasterBoardKind = 14;
        std::lock_guard lock(driver.script.mutex);
        driver.script.boardType = 14;
    }
    // The plugins must be unloaded here. The driver is a member of this class and is destroyed
    // before the inherited list, so a plugin left loaded would outlive the driver it calls.
    ~VoltwatchTest() override { list.RemoveAll(); }

    CPluginInfo& LoadWith(const std::vector<std::string>& lines = {}, const std::string& fileName = "Voltwatch.so")
    {
        // Unloading comes first because a closing plugin writes its settings, which would
        // overwrite the file prepared below. With no lines the file is removed, so the plugin
        // starts from its own defaults.
        list.RemoveAll();
        const std::string stem = std::filesystem::path(fileName).stem().string();
        if (lines.empty())
            std::filesystem::remove(UserPlugins() / (stem + ".ini"));
        else
            WriteWhole(UserPlugins() / (stem + ".ini"), VoltwatchFile(stem, lines));
        return Load(kVoltwatchLibrary, fileName);
    }

    // Devices count from 1, and the board is 1 unless given. The tests rely on a register that was
    // never set reading as 0.
    void SetRegister(std::uint32_t device, std::uint32_t reg, std::uint32_t value, std::uint32_t board = 1)
    {
        std::lock_guard lock(driver.script.mutex);
        driver.script.registers[{board, ChipRegister(device, reg)}] = value;
    }

    // Kind 14's AIN2 (channel 3): high byte 189, low bits 3, code 759, 5.00 V.
    void ScriptAin2()
    {
        // The code is put together from two registers: 189 * 4 + 3 = 759. The two low bits of this
        // channel sit in bits 2 and 3 of register 0x04, hence the shift.
        SetRegister(1, 0x09, 189);
        SetRegister(1, 0x04, 3u << 2);
    }

    // Opens the status window through the configuration dialog's "&Status..." button.
    platform::Dialog& OpenStatus(CPluginInfo& plugin)
    {
        // The script has to exist before PLUGIN_CONFIGURE is sent, since the dialog is worked
        // while that call runs. The status window stays open after the dialog that opened it is
        // cancelled.
        ScriptedPrompts prompts;
        prompts.Dialog(6500, [&](platform::Dialog& dlg) {
            dlg.Click(6617);
            dlg.Click(platform::IDCANCEL);
        });
        EXPECT_EQ(Call(plugin, PLUGIN_CONFIGURE), PLUGIN_OK);
        EXPECT_TRUE(prompts.Done());
        // The function returns a reference, so a missing window has to end the test by an
        // exception. A gtest ASSERT cannot be used in a function that returns a value.
        platform::Dialog* status = OpenWindow(6503);
        if (!status)
            throw std::runtime_error("no status window");
        return *status;
    }

    StandInDriver driver;
};

TEST_F(VoltwatchTest, InfoVersionAndTheHostVersionCheck)
{
    CPluginInfo& plugin = LoadWith();
    EXPECT_EQ(plugin.m_name, "Power Monitor");
    EXPECT_EQ(plugin.m_description,
              "This is plugin allows you to view and record data from ADT7411 devices on PCIE digitizer boards.");
    EXPECT_EQ(plugin.m_flags, std::uint32_t(PLUGIN_HAS_CONFIGURE));
    EXPECT_EQ(plugin.m_version, "0.0.19");
    // Two different refusals are pinned here: asking for the information again through Call is a
    // failure, while the two messages below are reported as not handled.
    EXPECT_EQ(Call(plugin, PLUGIN_GET_INFO), PLUGIN_FAILED);
    EXPECT_EQ(Call(plugin, PLUGIN_BEGIN_ACQUISITION), PLUGIN_NOT_HANDLED);
    EXPECT_EQ(Call(plugin, PLUGIN_GET_LAST_ERROR), PLUGIN_NOT_HANDLED);

    struct Case
    {
        std::uint32_t version;
        bool opens;
    };
    // The high word is the major version and the low word the minor one, so 0x00010001 is 1.1. 0.9
    // catches a check that looks at the minor number alone, and 2.0 one that wants both words to
    // be at least 1.
    for (const Case c : {Case{0x00010000, false}, Case{0x00000009, false}, Case{0x00010001, true},
                         Case{0x00020000, true}, Case{kVersion21, true}}) {
        SCOPED_TRACE(c.version);
        // The library is still in place from LoadWith, so list.Load() finds it again under the new
        // host version. Clearing the log keeps the [858] check to the current case.
        list.RemoveAll();
        log.Clear();
        host.facts.ProductVersionMS = c.version;
        list.Load();
        EXPECT_EQ(Find("Voltwatch.so") != nullptr, c.opens);
        EXPECT_EQ(log.Has("[858] Voltwatch.dll requires KorvelDSO 1.1.0 or later."), !c.opens);
    }
}

TEST_F(VoltwatchTest, ConfigureRefusesBoardsUpToKind10ByName)
{
    // Kind 10 is the upper end of the refused range and also has no model name, so the message has
    // to fall back to "Unknown".
    for (const auto& [kind, name] : {std::pair{5u, "KV105"}, std::pair{10u, "Unknown"}}) {
        SCOPED_TRACE(kind);
        host.facts.MasterBoardKind = kind;
        CPluginInfo& plugin = LoadWith();
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, platform::Format("This plugin works with PCI Express digitizer boards.\nIt is "
                                                        "not compatible with an %s.",
                                                        name));
        EXPECT_EQ(Call(plugin, PLUGIN_CONFIGURE), PLUGIN_FAILED);
        EXPECT_TRUE(prompts.Done());
        // No recorder for these boards, and readings only simulated: no driver call.
        EXPECT_EQ(Call(plugin, PLUGIN_ENABLE), PLUGIN_OK);
        EXPECT_EQ(OpenWindow(6501), nullptr);
        // The counters are not reset between the two kinds, so zero here covers every call made so
        // far.
        EXPECT_EQ(driver.Calls("KorvelReadRegister"), 0);
        EXPECT_EQ(driver.Calls("KorvelGetPowerMonitorChannels"), 0);
    }
}

TEST_F(VoltwatchTest, TheConfigurationDialogNamesTheLogFileAndChecksItsFields)
{
    // The driver is scripted for a single board of kind 14. Simulation is what allows two boards
    // of kind 25 here without matching driver data.
    host.facts.MasterBoardKind = 25;
    host.facts.BoardCount = 2;
    host.facts.Simulated = true;
    CPluginInfo& plugin = LoadWith();
    ScriptedPrompts prompts;
    prompts.Dialog(6500, [&](platform::Dialog& dlg) {
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Configure Power Monitor");
        EXPECT_EQ(dlg.ItemText(6602), "1-1-Vdd.log");
        EXPECT_EQ(dlg.ItemText(6606), "1000");
        // The label is derived from the interval in milliseconds: 1000 * 0.01 = 10 seconds per
        // division. The range below is a percentage, 12 standing for the fraction 0.12.
        EXPECT_EQ(dlg.ItemText(6611), "10 s");
        EXPECT_EQ(dlg.ItemText(6619), "12");
        EXPECT_EQ(dlg.Control<QComboBox>(6650)->count(), 2);
        EXPECT_EQ(dlg.Control<QComboBox>(6616)->count(), 3);
        EXPECT_EQ(dlg.Control<QComboBox>(6615)->itemText(8).toStdString(), "AIN7 +12V_VI");
        EXPECT_EQ(dlg.Control<platform::SpinButton>(6607)->GetUpper(), 3600000);
        // Unticked boxes leave their fields off.
        EXPECT_FALSE(dlg.Item(6619)->isEnabled());
        EXPECT_FALSE(dlg.Item(6609)->isEnabled());
        dlg.Click(6605);
        EXPECT_TRUE(dlg.Item(6619)->isEnabled());

        dlg.Control<QComboBox>(6650)->setCurrentIndex(1);
        dlg.Control<QComboBox>(6615)->setCurrentIndex(8);
        // The name is made of board, device and channel. The plus sign becomes an underscore in
        // the file name, while the recorder's title further down keeps it.
        EXPECT_EQ(dlg.ItemText(6602), "2-1-AIN7 _12V_VI.log");

        // 90000 ms gives 900 s, shown as 15 min. The largest interval, 3600000, leaves the label
        // empty just as text that is no number does, yet OK accepts it below.
        for (const auto& [typed, shown] : {std::pair{"90000", "15 min"}, std::pair{"3600000", ""},
                                           std::pair{"abc", ""}, std::pair{"1000", "10 s"}}) {
            dlg.Control<QLineEdit>(6606)->setText(typed);
            EXPECT_EQ(dlg.ItemText(6611), shown) << typed;
        }
        dlg.Control<QLineEdit>(6606)->setText("3600000");

        // The field check takes 0.005, OK does not.
        dlg.Control<QLineEdit>(6619)->setText("0.005");
        // The answer is queued from inside the running dialog, right before the click that raises
        // it. 0.005 is below the lower limit of 0.01, so OK must leave the dialog open for a
        // correction.
        prompts.Answer(platform::IDOK, "Enter a value in percent between 0.01 and 500");
        dlg.Click(platform::IDOK);
        EXPECT_TRUE(dlg.IsOpen());
        dlg.Control<QLineEdit>(6619)->setText("25");
        // Box 6601 was not clicked, and no question about the folder is scripted. A fixed path is
        // needed because the written file is compared with a stored text.
        dlg.Control<QLineEdit>(6609)->setText("/korvel-golden/");
        dlg.Click(platform::IDOK);
        EXPECT_FALSE(dlg.IsOpen());
    });
    EXPECT_EQ(Call(plugin, PLUGIN_CONFIGURE), PLUGIN_OK);
    EXPECT_TRUE(prompts.Done());
    // The plugin is still loaded at this point, so it is OK that must have written the file, not
    // unloading.
    EXPECT_EQ(ReadWhole(UserPlugins() / "Voltwatch.ini"), GoldenFile("Voltwatch.ini"));

    // The recorder took the new channel, interval and range.
    platform::Dialog* recorder = OpenWindow(6501);
    ASSERT_NE(recorder, nullptr);
    EXPECT_TRUE(recorder->isVisible());
    EXPECT_EQ(recorder->windowTitle().toStdString(), " 2-1-AIN7-+12V_VI - Power Monitor");
    EXPECT_EQ(WindowTimer(*recorder, 6504)->interval(), 3600000);
}

TEST_F(VoltwatchTest, TheFolderCheckAsksToCreateAMissingFolderInTheHostsLanguage)
{
    // Neither of the two levels exists, so answering yes has to create the parent folder as well.
    const std::filesystem::path missing = UserData() / "logs" / "deep";
    const DirectoryTexts english = MonitorDirectoryTexts(false), french = MonitorDirectoryTexts(true);
    // The expected prompts come from MonitorDirectoryTexts, so this literal is what shows that the
    // French set really is French.
    EXPECT_EQ(french.invalid, "Le r\u00E9pertoire est invalide");
    for (const bool inFrench : {false, true}) {
        SCOPED_TRACE(inFrench);
        list.RemoveAll();
        CPluginInfo& plugin = Load(kVoltwatchLibrary, "Voltwatch.so", inFrench);
        const DirectoryTexts& texts = inFrench ? french : english;
        ScriptedPrompts prompts;
        prompts.Dialog(6500, [&](platform::Dialog& dlg) {
            dlg.Click(6601);
            // One dialog goes through three attempts: an empty folder is refused, a missing folder
            // answered with no keeps the dialog open, and the same folder answered with yes
            // creates it and closes the dialog.
            dlg.Control<QLineEdit>(6609)->setText("");
            prompts.Answer(platform::IDOK, texts.invalid);
            dlg.Click(platform::IDOK);
            EXPECT_TRUE(dlg.IsOpen());
            dlg.Control<QLineEdit>(6609)->setText(QString::fromStdString(missing.string()));
            prompts.Answer(platform::IDNO, platform::Format(texts.createQuestion.c_str(), missing.string()));
            dlg.Click(platform::IDOK);
            EXPECT_TRUE(dlg.IsOpen());
            prompts.Answer(platform::IDYES, platform::Format(texts.createQuestion.c_str(), missing.string()));
            dlg.Click(platform::IDOK);
            EXPECT_FALSE(dlg.IsOpen());
        });
        Call(plugin, PLUGIN_CONFIGURE);
        EXPECT_TRUE(prompts.Done());
        EXPECT_TRUE(std::filesystem::is_directory(missing));
        // The folder must be gone again before the French pass, or no question would be asked
        // there.
        std::filesystem::remove_all(UserData() / "logs");
    }
}

TEST_F(VoltwatchTest, TheRecorderSamplesOnItsTimerPlotsAndLogs)
{
    ScriptAin2();
    const std::filesystem::path folder = UserData() / "logs";
    std::filesystem::create_directories(folder);
    // The log file exists but is empty, so its whole content later on is what the ticks appended,
    // without any heading line.
    WriteWhole(folder / "ain2.log", "");
    CPluginInfo& plugin = LoadWith({"ShowGraph, 1", "SaveToFile, 1", "File, ain2.log",
                                    "Directory, " + folder.string(), "PositionLeft, 30", "PositionTop, 40",
                                    "PositionRight, 530", "PositionBottom, 290", "UpdateInterval_ms, 1000",
                                    "BoardIndex, 0", "DeviceIndex, 0", "ChannelIndex, 3"});
    platform::Dialog* recorder = OpenWindow(6501);
    ASSERT_NE(recorder, nullptr);
    EXPECT_TRUE(recorder->isVisible());
    EXPECT_EQ(recorder->windowTitle().toStdString(), " 1-1-AIN2-TP41 5V - Power Monitor");
    // The size follows from the stored rectangle: 530 - 30 = 500 wide and 290 - 40 = 250 high.
    EXPECT_EQ(recorder->size(), QSize(500, 250));
    QTimer* timer = WindowTimer(*recorder, 6504);
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);

    // The first sample carries the time the clock already had, 05:06:07. The clock is then moved
    // by one second, so the two lines differ in their time only.
    Tick(*recorder, 6504);
    SetClock(2026, 3, 4, 5, 6, 8);
    Tick(*recorder, 6504);
    const std::string line = "2026/03/04, 05:06:07.000, 5.00317\r\n";
    EXPECT_EQ(ReadWhole(folder / "ain2.log"), line + "2026/03/04, 05:06:08.000, 5.00317\r\n");
    // The chip registers were read with the access code.
    EXPECT_EQ(driver.Entry("KorvelReadRegister").args.at(3), kAccessCode);

    // Width held to 256 .. 800, height fixed.
    recorder->resize(100, 400);
    EXPECT_EQ(recorder->size(), QSize(256, 250));
    recorder->resize(1000, 100);
    // This width is kept until the end of the test, where the stored right edge is 30 + 800 = 830.
    EXPECT_EQ(recorder->size(), QSize(800, 250));

    // The close box only hides: logging goes on, ShowGraph is cleared.
    CloseBox(*recorder);
    EXPECT_FALSE(recorder->isVisible());
    EXPECT_TRUE(timer->isActive());
    Tick(*recorder, 6504);
    // Every line has the same length, since date, time and value have the same number of
    // characters. Three times that length therefore means three samples.
    EXPECT_EQ(ReadWhole(folder / "ain2.log").size(), 3 * line.size());

    // The folder goes away: [855], and saving stops.
    std::filesystem::remove_all(folder);
    log.Clear();
    Tick(*recorder, 6504);
    // Error 2 is the system's code for a file or folder that does not exist. The recorder reports
    // it and does not create the folder again.
    EXPECT_TRUE(log.HasLineStarting("[855] Error opening file " + (folder / "ain2.log").string() + " -- 2 "));
    log.Clear();
    Tick(*recorder, 6504);
    // A second tick without any log line shows that saving was switched off after the first error,
    // so the log is not filled once per interval.
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(std::filesystem::exists(folder));

    // Disable hides and stops; close stores the rectangle and both flags off.
    EXPECT_EQ(Call(plugin, PLUGIN_DISABLE), PLUGIN_OK);
    EXPECT_FALSE(timer->isActive());
    // The settings are read after unloading, because closing is what stores them. ShowGraph was
    // cleared by the close box and SaveToFile by the failed write; both were loaded as 1.
    list.RemoveAll();
    const std::string file = ReadWhole(UserPlugins() / "Voltwatch.ini");
    for (const char* expected : {"ShowGraph, 0\r\n", "SaveToFile, 0\r\n", "PositionLeft, 30\r\n",
                                 "PositionRight, 830\r\n", "PositionBottom, 290\r\n"})
        EXPECT_NE(file.find(expected), std::string::npos) << expected << file;
}

TEST_F(VoltwatchTest, AFailedReadingPlotsZeroAndATooLongIntervalStartsNoTimer)
{
    CPluginInfo& plugin = LoadWith({"ShowGraph, 1", "SaveToFile, 0", "File, x.log", "Directory, /",
                                    "PositionLeft, 0", "PositionTop, 0", "PositionRight, 0", "PositionBottom, 0",
                                    "UpdateInterval_ms, 500", "BoardIndex, 0", "DeviceIndex, 0", "ChannelIndex, 3"});
    (void)plugin;
    platform::Dialog* recorder = OpenWindow(6501);
    ASSERT_NE(recorder, nullptr);
    driver.Fail("KorvelReadRegister", 513);
    log.Clear();
    Tick(*recorder, 6504);
    // The register with the low bits, 0x04 on chip 1, appears in the message. The timer keeps its
    // interval afterwards, so one failed reading does not change the sampling rate.
    EXPECT_TRUE(log.Has("[852] KorvelReadRegister 00000004 failed"));
    EXPECT_EQ(WindowTimer(*recorder, 6504)->interval(), 500);

    // An interval no timer takes starts none, and nothing more is applied.
    log.Clear();
    // 3000000000 fits in 32 unsigned bits but exceeds 2147483647, the largest int a QTimer
    // interval can hold. ShowGraph is 1 in this file, yet the window stays hidden because the
    // failure ends the setup.
    LoadWith({"ShowGraph, 1", "UpdateInterval_ms, 3000000000", "ChannelIndex, 3"});
    // The earlier pointer belongs to the plugin that LoadWith just unloaded, so the window has to
    // be looked up again.
    recorder = OpenWindow(6501);
    ASSERT_NE(recorder, nullptr);
    EXPECT_TRUE(log.HasLineStarting("[854] SetTimer failed -- "));
    EXPECT_FALSE(WindowTimer(*recorder, 6504)->isActive());
    EXPECT_FALSE(recorder->isVisible());
}

TEST_F(VoltwatchTest, TheStatusWindowShowsColoursTipsAndStopsOnAFailedRead)
{
    // The low bits of AIN3 are left unscripted, so the value 226 set below makes the code 226 * 4
    // = 904, and 904 * 3.0 / 1024 = 2.648 V.
    ScriptAin2();
    // AIN3 (channel 4, 3.0 V full scale): 904 reads 2.648 V, beyond its 2.625 V warning level
    // and without chip limits (0 and 0 read).
    SetRegister(1, 0x0A, 226);
    // AIN2's chip holds no limits (0 low, 255 high); VDD's (2.73 to 5.47 V) replace the defaults,
    // and its 0 V (registers not scripted) lies below them.
    SetRegister(1, 0x2B, 255);
    SetRegister(1, 0x2C, 0);
    // Register 0x23 holds the high limit and 0x24 the low one. Half the raw value is half the
    // voltage: 200 shows as 5.47 V and 100 as 2.73 V.
    SetRegister(1, 0x23, 200);
    SetRegister(1, 0x24, 100);
    CPluginInfo& plugin = LoadWith();
    platform::Dialog& status = OpenStatus(plugin);
    EXPECT_EQ(status.windowTitle().toStdString(), "Status");
    EXPECT_EQ(status.ItemText(6621), "5.00 V");
    EXPECT_EQ(status.ItemText(6622), "2.65 V");
    EXPECT_EQ(status.ItemText(6618), "0.00 V");
    EXPECT_EQ(status.ItemText(6631), ""); // chip 2's unassigned AIN2
    EXPECT_EQ(BoxColour(status, 6621), QColor(0, 255, 0));
    // AIN3 is already past its warning level but stays green, since warnings are not shown until
    // box 6614 is ticked below. Then it turns yellow, while AIN2, close to its ideal 5 V, remains
    // green.
    EXPECT_EQ(BoxColour(status, 6622), QColor(0, 255, 0));
    EXPECT_EQ(BoxColour(status, 6618), QColor(255, 0, 0));
    EXPECT_EQ(BoxColour(status, 6631), QColor(192, 192, 192));
    EXPECT_EQ(BoxColour(status, 6671), QColor(192, 192, 192)); // chip 4: none on this board
    status.Click(6614);
    EXPECT_EQ(BoxColour(status, 6622), QColor(255, 255, 0));
    EXPECT_EQ(BoxColour(status, 6621), QColor(0, 255, 0));

    // A low limit of 0 with a high limit of 255 spans the whole byte range and is shown as no
    // limit at all. The temperature below has 0 for both and is shown the same way.
    EXPECT_EQ(BoxTip(status, 6621), "TP41 5V\nIdeal: 5 V\nLimit low: None\nLimit high: None");
    EXPECT_EQ(BoxTip(status, 6618), "VDD\nIdeal: 3.3 V\nLimit low: 2.73 V\nLimit high: 5.47 V");
    EXPECT_EQ(BoxTip(status, 6619), "Internal Temperature\nIdeal: 35 \u00B0C\nLimit low: None\nLimit high: None");
    // An unassigned channel of a chip that is present still has its name and says "No input". A
    // box without such a channel behind it says "Not available".
    EXPECT_EQ(BoxTip(status, 6631), "AIN2\nNo input");
    EXPECT_EQ(BoxTip(status, 6690), "Not available");

    QTimer* timer = WindowTimer(status, 6505);
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);
    driver.Fail("KorvelReadRegister", 513);
    Tick(status, 6505);
    // A failed read stops the refresh timer instead of repeating the error each second.
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(status.ItemText(6621), "5.00 V"); // the values read before stay
    driver.ClearFailures();
    status.Control<QComboBox>(6613)->setCurrentIndex(0);
    // Only one board: choosing it again is no change; "Close" stores the warning flag.
    status.Click(platform::IDOK);
    EXPECT_EQ(OpenWindow(6503), nullptr);
    list.RemoveAll();
    EXPECT_NE(ReadWhole(UserPlugins() / "Voltwatch.ini").find("ShowWarningLevel, 1\r\n"), std::string::npos);
}

TEST_F(VoltwatchTest, ClearInterruptsReportsTheChipBitsReadAndClearedByReading)
{
    // The host reports two boards while the driver has one, which lets the last part of the test
    // choose a board that cannot be opened.
    host.facts.BoardCount = 2;
    // 0x21 sets bits 0 and 5, reported as internal temperature and AIN2. On chip 2, bit 4 of the
    // second status register is reported as VDD.
    SetRegister(1, 0x00, 0x21);
    SetRegister(2, 0x01, 0x10);
    CPluginInfo& plugin = LoadWith();
    platform::Dialog& status = OpenStatus(plugin);
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK,
                       "The following interrupts were cleared:\n\nDevice 1 Internal temperature value exceeds THIGH "
                       "limit.\nDevice 1 AIN2 voltage exceeds VHIGH or VLOW limits.\nDevice 2 VDD value exceeds "
                       "VHIGH or VLOW limits.");
        // The second click finds nothing because the first one read the status registers, and
        // reading clears them.
        prompts.Answer(platform::IDOK, "No interrupts detected.");
        status.Click(6655);
        status.Click(6655);
        EXPECT_TRUE(prompts.Done());
        const auto args = driver.Entry("KorvelReadRegister").args;
        // Nothing was scripted for chip 3, but its status registers are read all the same.
        EXPECT_EQ(args.at(1), ChipRegister(3, 0x01));
        EXPECT_EQ(args.at(3), kAccessCode);
    }
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "Error: KorvelReadRegister failed -- ApiFailed");
        // 513 has a name in the result table and 587 has none, so the second message ends in
        // "Unknown".
        prompts.Answer(platform::IDOK, "Error: KorvelReadRegister failed -- Unknown");
        driver.Fail("KorvelReadRegister", 513);
        status.Click(6655);
        driver.Fail("KorvelReadRegister", 587);
        status.Click(6655);
        driver.ClearFailures();
        // Board 2 is not in the driver's system.
        prompts.Answer(platform::IDOK, "Error: Open system Id 1 board Id 2 failed.");
        status.Control<QComboBox>(6613)->setCurrentIndex(1);
        status.Click(6655);
        EXPECT_TRUE(prompts.Done());
    }
    // No log line carries a register value or the access code.
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("5EC0DE42"), std::string::npos) << line;
    CloseBox(status);
    // The close box really closes this window, unlike the recorder's, which only hides.
    EXPECT_EQ(OpenWindow(6503), nullptr);
}

TEST_F(VoltwatchTest, DriverListedBoardsAndTheDriversAlarmMask)
{
    host.facts.MasterBoardKind = 40;
    {
        std::lock_guard lock(driver.script.mutex);
        driver.script.boardType = 40;
        // All 23 entries are filled first, so the channels not set below have a record too.
        driver.script.powerMonitor.assign(23, Record(0, "unused", 0, 0, 1, 0));
        // After the unit and the name come reading, ideal value, high limit and low limit. With
        // unit 3 the numbers are millionths, 3300000 being 3.30 V; with unit 2 they are
        // thousandths, 9000 being 9.00 A.
        driver.script.powerMonitor[0] = Record(3, "P3V3", 3300000, 3300000, 3630000, 2970000);
        driver.script.powerMonitor[1] = Record(0, "UNUSED", 100, 0, 1000, 0);
        // Reading, ideal value and both limits are all equal here, and the box 6620 is expected
        // grey like that of the entry named UNUSED.
        driver.script.powerMonitor[2] = Record(0, "P5V", 5000, 5000, 5000, 5000);
        driver.script.powerMonitor[22] = Record(2, "I12V", 9000, 1000, 2000, 0);
        // One bit per channel. There are ten channels to a device, so bit 22 belongs to device 22
        // / 10 + 1 = 3, and its box is 6618 + 22 = 6640.
        driver.script.powerMonitorWord = (1u << 0) | (1u << 22);
    }
    CPluginInfo& plugin = LoadWith();
    platform::Dialog& status = OpenStatus(plugin);
    EXPECT_EQ(status.ItemText(6618), "3.30 V");
    EXPECT_EQ(BoxColour(status, 6618), QColor(0, 255, 0));
    EXPECT_EQ(BoxColour(status, 6619), QColor(192, 192, 192));
    EXPECT_EQ(BoxColour(status, 6620), QColor(192, 192, 192));
    EXPECT_EQ(status.ItemText(6640), "9.00 A");
    EXPECT_EQ(BoxColour(status, 6640), QColor(255, 0, 0));
    EXPECT_EQ(BoxColour(status, 6641), QColor(192, 192, 192)); // beyond the 23 channels
    EXPECT_EQ(BoxTip(status, 6618), "P3V3\nIdeal: 3.3 V\nLimit low: 2.97 V\nLimit high: 3.63 V");

    ScriptedPrompts prompts;
    prompts.Answer(platform::IDOK, "The following interrupts were cleared:\n\nDevice 1 P3V3 value exceeds "
                                   "limits.\nDevice 3 I12V value exceeds limits.");
    status.Click(6655);
    EXPECT_TRUE(prompts.Done());
    // The alarms of these boards come from the driver's word alone, without reading a chip
    // register.
    EXPECT_EQ(driver.Calls("KorvelReadRegister"), 0);
    CloseBox(status);

    // Three devices for 23 channels.
    ScriptedPrompts config;
    config.Dialog(6500, [&](platform::Dialog& dlg) {
        EXPECT_EQ(dlg.Control<QComboBox>(6616)->count(), 3);
        EXPECT_EQ(dlg.Control<QComboBox>(6615)->itemText(0).toStdString(), "P3V3");
        dlg.Click(platform::IDCANCEL);
    });
    Call(plugin, PLUGIN_CONFIGURE);
    EXPECT_TRUE(config.Done());
}

TEST_F(VoltwatchTest, SimulatedReadingsNeedNoDriverAndClearNothing)
{
    host.facts.Simulated = true;
    for (const std::uint32_t kind : {14u, 16u}) {
        SCOPED_TRACE(kind);
        host.facts.MasterBoardKind = kind;
        CPluginInfo& plugin = LoadWith();
        platform::Dialog& status = OpenStatus(plugin);
        // Chip 3's AIN1, "ADC Temperature", near 80 degrees, within its limits.
        const std::string adc = status.ItemText(6640);
        // The tolerance is 80 * 0.105 + 1 = 9.4, so 70.6 to 89.4 passes. std::stod stops at the
        // unit after the number.
        EXPECT_NEAR(std::stod(adc), 80.0, 80 * 0.105 + 1) << adc;
        EXPECT_NE(adc.find("\u00B0C"), std::string::npos);
        EXPECT_EQ(BoxColour(status, 6640), QColor(0, 255, 0));
        status.Click(6655); // no prompt at all
        CloseBox(status);
    }
    EXPECT_EQ(driver.Calls("KorvelReadRegister"), 0);
    EXPECT_EQ(driver.Calls("KorvelGetPowerMonitorChannels"), 0);
    EXPECT_EQ(driver.Calls("KorvelGetBoardBySystemID"), 0);
}

TEST(VoltwatchFormatTest, EngineeringAndTimePerDivision)
{
    // The argument is in seconds: 90000 ms * 0.01 = 900 s, which is 15 min, and 36000 s is 10
    // hours.
    EXPECT_EQ(FormatTimePerDivision(1000 * 0.01), "10 s");
    EXPECT_EQ(FormatTimePerDivision(90000 * 0.01), "15 min");
    EXPECT_EQ(FormatTimePerDivision(3600000 * 0.01), "10 hours");
    EXPECT_EQ(FormatTimePerDivision(100 * 0.01), "1 s");
    EXPECT_EQ(FormatEngineering(0.0015, "s", false), "1.5 ms");
    // The last argument asks for a plus sign on positive values. A minus sign is shown without it,
    // as the next line checks.
    EXPECT_EQ(FormatEngineering(2.5e-6, "V", true), "+2.5 \u00B5V");
    EXPECT_EQ(FormatEngineering(-4.7e9, "Hz", false), "-4.7 GHz");
    // Pico is the smallest prefix used: 3e-12 still gives 3 ps, while 1e-13 lies below it and
    // becomes 0.
    EXPECT_EQ(FormatEngineering(1e-13, "s", false), "0 s");
    EXPECT_EQ(FormatEngineering(3e-12, "s", false), "3 ps");
    EXPECT_STREQ(MonitorResultCodeName(513), "ApiFailed");
    EXPECT_STREQ(MonitorResultCodeName(586), "ApiLockAndProbePagesFailed");
    EXPECT_STREQ(MonitorResultCodeName(589), "Unknown");
}

} // namespace
} // namespace korvel::test
