// The manual calibrator plugin, Calprompt.so, loaded by path: its commands, prompts, settings
// file and dialogs.
#include "calibration/wizard/CalPlugin.h"
#include "core/Global.h"
#include "core/Tchar_exception.h"
#include "kvx/CalibratorDate.h"
#include "platform/Format.h"
#include "platform/Tick.h"
#include "platform/ui/SpinButton.h"
#include "tests/plugins/CalibratorPluginFixture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScriptedPrompts.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <clocale>
#include <ctime>
#include <thread>

namespace korvel::test {
namespace {

inline const std::filesystem::path kCalpromptLibrary = KORVEL_CALPROMPT_PLUGIN;

using platform::IDCANCEL;
using platform::IDOK;

// The last two entries are bare numbers without a named command; the plugin has to answer them
// like the named ones. All are sent with a null argument, so the refusal must come before any use
// of it.
constexpr std::uint32_t kUnsupported[] = {CALIBRATOR_PREPARE_IMPEDANCE,
                                          CALIBRATOR_MEASURE_IMPEDANCE,
                                          CALIBRATOR_PREPARE_CAPACITANCE,
                                          CALIBRATOR_MEASURE_CAPACITANCE,
                                          CALIBRATOR_GET_SWITCH_INFO,
                                          CALIBRATOR_SET_SWITCH_PATHS,
                                          CALIBRATOR_GET_FILTERS,
                                          CALIBRATOR_SET_FILTER,
                                          CALIBRATOR_GET_POWER_LIMITS,
                                          CALIBRATOR_MEASURE_POWER,
                                          24,
                                          1000};

// Values are kept as text so that a test can put in malformed ones. The defaults are spelled the
// way the plugin prints them, 1e+06 and not 1000000, because several tests expect the file back
// byte for byte.
struct Settings
{
    std::string minFrequency = "1e+06", maxFrequency = "2e+07", minAmplitude = "0.01", maxAmplitude = "10";
    std::string minLevel = "-5", maxLevel = "5", minTrigger = "0", maxTrigger = "2.5";
    std::string manufacturer = "Acme", model = "Gen 9", serial = "SN-1";
    std::string offset = "0.0125", lastCal = "2025/6/30", nextCal = "2026/6/30", noPrompt = "0";
    std::string version = "3";
};

// A settings file as the plugin writes it (CR LF); lines after `until` (1-based) are left out.
std::string SettingsFile(const Settings& s, int until = 20)
{
    // The order matters: the reader goes through the file step by step, and a failing line ends
    // the reading. The first 15 lines run up to the serial number; the offset and what follows are
    // optional.
    const std::string lines[] = {"[ManualCalibrator]",
                                 "FileVersion, " + s.version,
                                 "",
                                 "[Options]",
                                 "MinFrequency_hz, " + s.minFrequency,
                                 "MaxFrequency_hz, " + s.maxFrequency,
                                 "MinAmplitude_Vpp, " + s.minAmplitude,
                                 "MaxAmplitude_Vpp, " + s.maxAmplitude,
                                 "MinLevel_volts, " + s.minLevel,
                                 "MaxLevel_volts, " + s.maxLevel,
                                 "MinTrigger_volts, " + s.minTrigger,
                                 "MaxTrigger_volts, " + s.maxTrigger,
                                 "Manufacturer, " + s.manufacturer,
                                 "Model, " + s.model,
                                 "SerialNumber, " + s.serial,
                                 "Offset_volts, " + s.offset,
                                 "LastCalDate, " + s.lastCal,
                                 "NextCalDate, " + s.nextCal,
                                 "NoPrompt, " + s.noPrompt,
                                 ""};
    std::string text;
    // The array has 20 lines, so `until` must not exceed 20.
    for (int i = 0; i < until; ++i)
        text += lines[i] + "\r\n";
    return text;
}

// Collects what the plugin spreads over three commands, so that a test can look at all ranges at
// once.
struct Limits
{
    double minFrequency, maxFrequency, minAmplitude, maxAmplitude, minLevel, maxLevel, minTrigger, maxTrigger;
};

class CalpromptTest : public CalibratorPluginFixture
{
protected:
    CalpromptTest() : CalibratorPluginFixture(kCalpromptLibrary) {}

    std::filesystem::path SettingsPath() const { return std::filesystem::path(folder) / "Calprompt.ini"; }
    void WriteSettings(const std::string& text) { WriteFileBytes(SettingsPath(), text); }

    // Asks for the waveform, DC and trigger limits in turn. The DC and trigger answers use the
    // same two level fields, hence a zeroed structure of their own for each.
    Limits GetLimits()
    {
        Limits l{};
        CALIBRATOR_LIMITS waveform{};
        // A value the plugin has no setting for; it must come back unchanged.
        waveform.minPulseWidth = 5.0;
        EXPECT_EQ(entry(CALIBRATOR_GET_WAVEFORM_LIMITS, &waveform), CALIBRATOR_OK);
        EXPECT_EQ(waveform.minPulseWidth, 5.0); // not written
        CALIBRATOR_LIMITS dc{};
        EXPECT_EQ(entry(CALIBRATOR_GET_DC_LIMITS, &dc), CALIBRATOR_OK);
        CALIBRATOR_LIMITS trigger{};
        EXPECT_EQ(entry(CALIBRATOR_GET_TRIGGER_LIMITS, &trigger), CALIBRATOR_OK);
        l.minFrequency = waveform.minFrequency;
        l.maxFrequency = waveform.maxFrequency;
        l.minAmplitude = waveform.minAmplitude;
        l.maxAmplitude = waveform.maxAmplitude;
        l.minLevel = dc.minLevel;
        l.maxLevel = dc.maxLevel;
        l.minTrigger = trigger.minLevel;
        l.maxTrigger = trigger.maxLevel;
        return l;
    }

    // Sends one waveform request and returns the plugin's result. A highImpedance of 0 is prompted
    // as 50 ohms and 1 as 1M ohm, and the offset travels in the signal's level field.
    std::int32_t Waveform(double frequency, double amplitude, double offset, std::int32_t highImpedance = 0,
                          std::int32_t waveform = CALIBRATOR_WAVEFORM_SINE)
    {
        CALIBRATOR_SIGNAL signal{};
        signal.waveform = waveform;
        signal.highImpedance = highImpedance;
        signal.frequency = frequency;
        signal.amplitude = amplitude;
        signal.level = offset;
        return entry(CALIBRATOR_SET_WAVEFORM, &signal);
    }
    // The waveform and the other fields stay zero; level and impedance are what the DC prompt
    // shows.
    std::int32_t Dc(double level, std::int32_t highImpedance = 0)
    {
        CALIBRATOR_SIGNAL signal{};
        signal.highImpedance = highImpedance;
        signal.level = level;
        return entry(CALIBRATOR_SET_DC_LEVEL, &signal);
    }
    // The voltage starts at -1, so a caller can tell a cancelled dialog, which leaves it alone,
    // from a reading of 0.
    std::int32_t Measure(double& volts)
    {
        CALIBRATOR_MEASUREMENT m{};
        m.voltage = -1.0;
        const std::int32_t result = entry(CALIBRATOR_MEASURE_VOLTAGE, &m);
        volts = m.voltage;
        return result;
    }
};

TEST_F(CalpromptTest, AFirstOpenAnswersZerosAndCloseWritesTheEmptyFile)
{
    const CALIBRATOR_OPEN_PARAMS open = Open();
    EXPECT_EQ(open.versionMajor, 3u);
    EXPECT_EQ(open.versionMinor, 7u);
    EXPECT_EQ(open.versionPatch, 0u);
    const Limits l = GetLimits();
    for (const double v : {l.minFrequency, l.maxFrequency, l.minAmplitude, l.maxAmplitude, l.minLevel,
                           l.maxLevel, l.minTrigger, l.maxTrigger})
        EXPECT_EQ(v, 0.0);
    // Three commas separate manufacturer, model, serial number and a last field that stays empty,
    // so they remain even when no settings are known.
    EXPECT_EQ(Identity(), ",,,");
    const CALIBRATOR_DEVICE device = GetDevice();
    EXPECT_STREQ(device.name, "Manual Calibrator");
    EXPECT_EQ(device.calibrationDate, 0u);
    EXPECT_EQ(device.dueDate, 0u);
    // Preparing a voltage measurement needs no data and shows no prompt here.
    EXPECT_EQ(entry(CALIBRATOR_PREPARE_VOLTAGE, nullptr), CALIBRATOR_OK);
    for (const std::uint32_t command : kUnsupported)
        EXPECT_EQ(entry(command, nullptr), CALIBRATOR_UNSUPPORTED_COMMAND) << command;
    Close();
    // Closing writes a file even though none was read and nothing was changed.
    const std::string golden =
        ReadFileBytes(std::filesystem::path(KORVEL_TEST_DATA_DIR) / "plugins/Calprompt-empty.ini");
    EXPECT_EQ(ReadFileBytes(SettingsPath()), golden);

    // It reads back, and a full file comes back byte for byte.
    Open();
    EXPECT_EQ(Identity(), ",,,");
    // Reading its own empty file must not log an error, which would mean that the writer and the
    // reader disagree.
    EXPECT_TRUE(log.Lines().empty());
    Close();
    EXPECT_EQ(ReadFileBytes(SettingsPath()), golden);
    const std::string full = SettingsFile(Settings{});
    WriteSettings(full);
    Open();
    Close();
    EXPECT_EQ(ReadFileBytes(SettingsPath()), full);
}

TEST_F(CalpromptTest, ASettingsFileAnswersLimitsIdentityAndDates)
{
    Settings s;
    // The character outside ASCII checks the path from the file's bytes through the plugin's
    // UTF-16 identity text and back to UTF-8.
    s.manufacturer = "Acme Ω";
    WriteSettings(SettingsFile(s));
    Open();
    const Limits l = GetLimits();
    EXPECT_EQ(l.minFrequency, 1e6);
    EXPECT_EQ(l.maxFrequency, 2e7);
    EXPECT_EQ(l.minAmplitude, 0.01);
    EXPECT_EQ(l.maxAmplitude, 10.0);
    EXPECT_EQ(l.minLevel, -5.0);
    EXPECT_EQ(l.maxLevel, 5.0);
    EXPECT_EQ(l.minTrigger, 0.0);
    EXPECT_EQ(l.maxTrigger, 2.5);
    EXPECT_EQ(Identity(), "Acme Ω,Gen 9,SN-1,");
    const CALIBRATOR_DEVICE device = GetDevice();
    EXPECT_EQ(device.calibrationDate, CalibratorPackDate(2025, 6, 30));
    EXPECT_EQ(device.dueDate, CalibratorPackDate(2026, 6, 30));
}

TEST_F(CalpromptTest, AnOpenAfterTheLastCloseStartsFromAFreshLoadsSettings)
{
    // The library stays mapped between opens, so values held in it could leak from one use to the
    // next. The first use loads real settings to have something that could leak.
    WriteSettings(SettingsFile(Settings{}));
    Open();
    EXPECT_EQ(GetLimits().maxAmplitude, 10.0);
    Close();
    // A broken file leaves what a fresh load has, not the last use's values.
    Settings broken;
    // The version is the second line, so this file is refused before any limit is read.
    broken.version = "2";
    WriteSettings(SettingsFile(broken));
    Open();
    EXPECT_EQ(GetLimits().maxAmplitude, 0.0);
    EXPECT_EQ(Identity(), ",,,");
}

TEST_F(CalpromptTest, AFailingLineKeepsWhatWasReadBeforeItAndLogsThroughTheHost)
{
    // The same text is expected for each kind of broken line: the message names the file but not
    // the line that failed.
    const std::string failed = platform::Format("Error: Read \"%s\" failed -- 0", SettingsPath().string());
    Settings version;
    version.version = "2";
    WriteSettings(SettingsFile(version));
    Open();
    EXPECT_EQ(GetLimits().minFrequency, 0.0);
    EXPECT_TRUE(log.Has(failed));
    Close();

    // Without clearing, the line logged by the first case would satisfy the later check.
    log.Clear();
    Settings amplitude;
    // 150 is refused as an amplitude. The three values before it stay, while this one and those
    // after it remain 0.
    amplitude.maxAmplitude = "150";
    WriteSettings(SettingsFile(amplitude));
    Open();
    const Limits l = GetLimits();
    EXPECT_EQ(l.minFrequency, 1e6);
    EXPECT_EQ(l.maxFrequency, 2e7);
    EXPECT_EQ(l.minAmplitude, 0.01);
    EXPECT_EQ(l.maxAmplitude, 0.0);
    EXPECT_EQ(l.maxLevel, 0.0);
    EXPECT_TRUE(log.Has(failed));
    Close();

    // A manufacturer longer than the line read continues into the model step, which fails.
    log.Clear();
    Settings longName;
    longName.manufacturer = std::string(300, 'x');
    WriteSettings(SettingsFile(longName));
    Open();
    // One read takes 259 characters, of which "Manufacturer, " uses 14, leaving 245 for the name.
    // The other 55 of the 300 are then read as the model line, and that step fails.
    EXPECT_EQ(Identity(), std::string(259 - 14, 'x') + ",,,");
    EXPECT_TRUE(log.Has(failed));
    Close();

    // Missing optional lines fall back: the offset and everything after it.
    log.Clear();
    // Fifteen lines end after the serial number. Missing optional lines are no error, so the log
    // stays empty.
    WriteSettings(SettingsFile(Settings{}, 15));
    Open();
    EXPECT_EQ(Identity(), "Acme,Gen 9,SN-1,");
    EXPECT_EQ(GetDevice().dueDate, 0u);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(CalpromptTest, DateLinesReadOnlyRealDays)
{
    // A date of 0 means none. The leap year rule is covered from both sides: 2000 has a 29
    // February and 1900 has not. 0x7E8 is 2024, so the year may also be given in hexadecimal.
    const struct
    {
        const char* text;
        CALIBRATOR_DATE date;
    } cases[] = {{"2024/2/29", CalibratorPackDate(2024, 2, 29)},
                 {"2023/2/29", 0},
                 {"0x7E8/2/29", CalibratorPackDate(2024, 2, 29)},
                 {"2000/2/29", CalibratorPackDate(2000, 2, 29)},
                 {"1900/2/29", 0},
                 {"2024/12/31", CalibratorPackDate(2024, 12, 31)},
                 {"2024/13/1", 0},
                 {"2024/4/31", 0},
                 {"-32768/1/1", 0},
                 {"0/0/0", 0},
                 {"garbage", 0}};
    // The due date line is varied, and each pass opens and closes on its own, since the file is
    // read at the open.
    for (const auto& c : cases) {
        Settings s;
        s.nextCal = c.text;
        WriteSettings(SettingsFile(s));
        Open();
        EXPECT_EQ(GetDevice().dueDate, c.date) << c.text;
        Close();
    }
}

TEST_F(CalpromptTest, AFailedWriteKeepsTheOldFile)
{
    // Without its optional lines the old file is shorter than the one the close writes.
    const std::string old = SettingsFile(Settings{}, 15);
    WriteSettings(old);
    Open();
    {
        // The new file adds the five optional lines, more than the 8 bytes of room, so the write
        // breaks off. The limit ends with the block, before the checks read the file.
        const FileSizeLimit limit(old.size() + 8); // room for the log's line
        Close();
    }
    EXPECT_EQ(ReadFileBytes(SettingsPath()), old);
    // Only the start of the line is compared, because the text after it depends on the system's
    // error.
    EXPECT_TRUE(
        log.HasLineStarting(platform::Format("Error: Write \"%s\" failed - ", SettingsPath().string())));
    // One entry in the folder: the failed write leaves no partial file beside the old one.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

TEST_F(CalpromptTest, AFolderLongerThan260CharactersNamesItsOwnFile)
{
    std::filesystem::path deep = home.Root();
    for (int i = 0; i < 6; ++i)
        deep /= std::string(50, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    const std::string longFolder = deep.string() + "/";
    // Makes sure that the folder really is past the length under test, whatever the temporary root
    // is.
    ASSERT_GT(longFolder.size(), 260u);
    // Written before the open, so a path cut short would show as empty identity text and not just
    // as a missing file later.
    WriteFileBytes(deep / "Calprompt.ini", SettingsFile(Settings{}));
    Open(true, longFolder);
    EXPECT_EQ(Identity(), "Acme,Gen 9,SN-1,");
    Close();
    EXPECT_EQ(ReadFileBytes(deep / "Calprompt.ini"), SettingsFile(Settings{}));
}

TEST_F(CalpromptTest, AWaveformEqualToTheLastOnePromptsOnce)
{
    Open();
    EXPECT_EQ(Waveform(1e6, 1.0, 0.0), CALIBRATOR_OK);
    ASSERT_EQ(owner.Count(), 1u);
    // The rms value of a sine is the peak-to-peak value divided by 2 * sqrt(2): 1 / 2.828 = 0.3536
    // V.
    EXPECT_EQ(owner.Last(), "Please generate the following signal:\nFunction: Sine\nFrequency: 1 MHz\n"
                            "Amplitude: 1 Vpp (353.6 mVrms)\nOffset: 0 V\nImpedance: 50 \u03A9");
    EXPECT_EQ(owner.boards.back(), -1);
    EXPECT_EQ(Waveform(1e6, 1.0, 0.0), CALIBRATOR_OK);
    EXPECT_EQ(owner.Count(), 1u);

    // Each differing field prompts again.
    EXPECT_EQ(Waveform(2e6, 1.0, 0.0), CALIBRATOR_OK);
    // The plugin compares with the last accepted signal, so every step differs from its
    // predecessor in one field. Five changes after the first prompt make six.
    EXPECT_EQ(Waveform(2e6, 0.5, 0.0), CALIBRATOR_OK);
    EXPECT_EQ(Waveform(2e6, 0.5, 0.1), CALIBRATOR_OK);
    EXPECT_EQ(Waveform(2e6, 0.5, 0.1, 1), CALIBRATOR_OK);
    EXPECT_NE(owner.Last().find("Impedance: 1M \u03A9"), std::string::npos);
    EXPECT_EQ(Waveform(2e6, 0.5, 0.1, 1, CALIBRATOR_WAVEFORM_SQUARE), CALIBRATOR_OK);
    EXPECT_EQ(owner.Count(), 6u);
    // A DC request between makes the same waveform prompt again.
    EXPECT_EQ(Dc(0.1, 1), CALIBRATOR_OK);
    // The DC prompt is the seventh, and this identical waveform the eighth, since the generator
    // has been set to something else meanwhile.
    EXPECT_EQ(Waveform(2e6, 0.5, 0.1, 1, CALIBRATOR_WAVEFORM_SQUARE), CALIBRATOR_OK);
    EXPECT_EQ(owner.Count(), 8u);
    // An id without a name is still accepted; the prompt shows the number.
    EXPECT_EQ(Waveform(1e3, 1.0, 0.0, 0, 9), CALIBRATOR_OK);
    EXPECT_NE(owner.Last().find("Function: Unknown function Id 9\n"), std::string::npos);
}

TEST_F(CalpromptTest, AZeroLevelIsNotAskedAgainForTheOtherImpedance)
{
    Open();
    EXPECT_EQ(Dc(0.0, 1), CALIBRATOR_OK);
    EXPECT_EQ(owner.Last(), "Please generate the following DC voltage:\nOffset: 0 V\nImpedance: 1M \u03A9");
    // At 0 V the impedance makes no difference, so the change from 1M to 50 ohms is passed over.
    // At 0.5 V below, the same change prompts.
    EXPECT_EQ(Dc(0.0, 0), CALIBRATOR_OK);
    EXPECT_EQ(owner.Count(), 1u);
    EXPECT_EQ(Dc(0.5, 0), CALIBRATOR_OK);
    EXPECT_EQ(Dc(0.5, 0), CALIBRATOR_OK);
    EXPECT_EQ(owner.Count(), 2u);
    EXPECT_EQ(Dc(0.5, 1), CALIBRATOR_OK);
    EXPECT_EQ(owner.Count(), 3u);
}

TEST_F(CalpromptTest, ValueTextsChooseTheirPrefix)
{
    Open();
    // Numbers are shown with four significant digits, so 12.34567 becomes 12.35. A magnitude of
    // 1e-12 already counts as zero while 1.5e-12 is shown in pV, and G is the largest prefix, so
    // 2.5e12 reads 2500 GV.
    const struct
    {
        double level;
        const char* text;
    } levels[] = {{0.5, "500 mV"},     {-0.0125, "-12.5 mV"}, {0.0, "0 V"},   {1e-12, "0 V"},
                  {1.5e-12, "1.5 pV"}, {2e-6, "2 \u00B5V"},   {3e-9, "3 nV"}, {12.34567, "12.35 V"},
                  {1500.0, "1.5 KV"},  {2.5e12, "2500 GV"},   {-7e6, "-7 MV"}};
    for (const auto& c : levels) {
        // Neighbouring levels in the table differ, because a repeated one would not prompt and
        // Last would return the older text.
        EXPECT_EQ(Dc(c.level), CALIBRATOR_OK);
        EXPECT_EQ(owner.Last(), std::string("Please generate the following DC voltage:\nOffset: ") + c.text +
                                    "\nImpedance: 50 \u03A9")
            << c.level;
    }
    EXPECT_EQ(Waveform(2.5e12, 2.0, 0.0), CALIBRATOR_OK);
    // 2 Vpp / 2.828 = 0.7071 V, which also moves to the milli prefix.
    EXPECT_NE(owner.Last().find("Frequency: 2500 GHz\nAmplitude: 2 Vpp (707.1 mVrms)"), std::string::npos);
}

TEST_F(CalpromptTest, CancelLeavesStateAndMemoryAsTheyWere)
{
    // With no owner window the plugin uses message boxes, so the scripted prompts see their type
    // as well as their text.
    Open(false);
    ScriptedPrompts prompts;
    prompts.Answer(IDOK, "Function: Sine");
    EXPECT_EQ(Waveform(1e6, 1.0, 0.0), CALIBRATOR_OK);
    // The answers are queued before the request, as the prompt runs inside it.
    prompts.Answer(IDCANCEL, "Frequency: 2 MHz");
    EXPECT_EQ(Waveform(2e6, 1.0, 0.0), CALIBRATOR_ABORTED);
    // The remembered signal is still the first one.
    EXPECT_EQ(Waveform(1e6, 1.0, 0.0), CALIBRATOR_OK);
    prompts.Answer(IDCANCEL, "DC voltage");
    EXPECT_EQ(Dc(0.5), CALIBRATOR_ABORTED);
    // A cancelled DC request does not replace the waveform either, so the plugin does not ask
    // again. Three prompts in all: the sine, 2 MHz and the DC voltage.
    EXPECT_EQ(Waveform(1e6, 1.0, 0.0), CALIBRATOR_OK);
    ASSERT_EQ(prompts.Asked().size(), 3u);
    EXPECT_EQ(prompts.Asked()[0].type, platform::MB_OKCANCEL | platform::MB_ICONINFORMATION);
    EXPECT_TRUE(prompts.Done());
}

TEST_F(CalpromptTest, ResetPromptsOnceWhileInputsStayDisconnectedAndTriggerEveryTime)
{
    Open();
    // The cancelled reset does not reach the disconnected state, so the second call prompts again.
    // After that one is accepted, the third is silent.
    owner.answers = {IDCANCEL};
    EXPECT_EQ(entry(CALIBRATOR_RESET, nullptr), CALIBRATOR_ABORTED);
    EXPECT_EQ(entry(CALIBRATOR_RESET, nullptr), CALIBRATOR_OK);
    EXPECT_EQ(entry(CALIBRATOR_RESET, nullptr), CALIBRATOR_OK);
    EXPECT_EQ(owner.texts, (std::vector<std::string>(2, "Please disconnect inputs to digitizer")));
    CALIBRATOR_SIGNAL trigger{};
    trigger.level = 1.0;
    // Two accepted triggers and a cancelled one all prompt, bringing the count from 2 to 5: the
    // plugin does not remember this signal.
    EXPECT_EQ(entry(CALIBRATOR_SET_TRIGGER, &trigger), CALIBRATOR_OK);
    EXPECT_EQ(entry(CALIBRATOR_SET_TRIGGER, &trigger), CALIBRATOR_OK);
    owner.answers = {IDCANCEL};
    EXPECT_EQ(entry(CALIBRATOR_SET_TRIGGER, &trigger), CALIBRATOR_ABORTED);
    EXPECT_EQ(owner.Count(), 5u);
    EXPECT_EQ(owner.Last(), "Please generate the trigger signal\n");
    // The trigger leaves the state: still disconnected.
    EXPECT_EQ(entry(CALIBRATOR_RESET, nullptr), CALIBRATOR_OK);
    EXPECT_EQ(owner.Count(), 5u);
    // Accepting a DC level means that something is connected again, so the reset after it prompts:
    // the sixth and seventh prompts.
    EXPECT_EQ(Dc(1.0), CALIBRATOR_OK);
    EXPECT_EQ(entry(CALIBRATOR_RESET, nullptr), CALIBRATOR_OK);
    EXPECT_EQ(owner.Count(), 7u);
}

TEST_F(CalpromptTest, OffsetDialogTakesTheReadingInMillivolts)
{
    Open();
    ScriptedPrompts prompts;
    // The handler runs later, inside Measure, when the plugin opens its dialog. It must be queued
    // before that call.
    prompts.Dialog(8002, [&](platform::Dialog& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Measure CHA offset");
        EXPECT_EQ(d.ItemText(8011),
                  "Please measure the DC voltage between the center and outer contacts on the "
                  "SMA connector of board ID 1 channel A.");
        // There was no settings file, so the remembered offset starts at 0.
        EXPECT_EQ(d.ItemText(8009), "0");
        EXPECT_EQ(d.Control<platform::SpinButton>(8013)->GetUpper(), 10000);
        // The range message appears during the click that follows, so its answer has to be waiting
        // already.
        prompts.Answer(IDOK, "between -10000 and 10000");
        d.Control<QLineEdit>(8009)->setText("20000");
        d.Click(IDOK);
        // A value out of range keeps the dialog open, which allows the correction in the same run.
        EXPECT_TRUE(d.IsOpen());
        d.Control<QLineEdit>(8009)->setText("12.5");
        d.Click(IDOK);
    });
    double volts = 0;
    EXPECT_EQ(Measure(volts), CALIBRATOR_OK);
    // The box is in millivolts and the result in volts: 12.5 / 1000 = 0.0125.
    EXPECT_DOUBLE_EQ(volts, 0.0125);

    // The dialog starts from the last accepted reading, shown in millivolts again.
    prompts.Dialog(8002, [&](platform::Dialog& d) {
        EXPECT_EQ(d.ItemText(8009), "12.5");
        d.Click(IDCANCEL);
    });
    // This reset brings the plugin into the disconnected state with the first owner prompt, so
    // that the next one can show whether the cancelled measurement left it.
    EXPECT_EQ(entry(CALIBRATOR_RESET, nullptr), CALIBRATOR_OK);
    EXPECT_EQ(Measure(volts), CALIBRATOR_ABORTED);
    EXPECT_EQ(volts, -1.0);
    // The cancelled reading still left the disconnected state.
    EXPECT_EQ(entry(CALIBRATOR_RESET, nullptr), CALIBRATOR_OK);
    EXPECT_EQ(owner.Count(), 2u);
    Close();
    // The accepted reading is stored with the settings in volts; the cancelled one did not change
    // it.
    EXPECT_NE(ReadFileBytes(SettingsPath()).find("\r\nOffset_volts, 0.0125\r\n"), std::string::npos);
    EXPECT_TRUE(prompts.Done());
}

TEST_F(CalpromptTest, TheReadingDialogRunsOnTheUiThreadForTheWorker)
{
    Open();
    ScriptedPrompts prompts;
    bool onUiThread = false;
    prompts.Dialog(8002, [&](platform::Dialog& d) {
        onUiThread = platform::IsUiThread();
        d.Control<QLineEdit>(8009)->setText("-3");
        d.Click(IDOK);
    });
    // The worker writes result and volts before it sets this flag, and they are read after the
    // join, so they need no atomics of their own.
    std::atomic<bool> done{false};
    std::int32_t result = -1;
    double volts = 0;
    std::thread worker([&] {
        // The signal prompt goes to the owner window, which also answers on the UI thread. It
        // accounts for the single prompt counted at the end.
        EXPECT_EQ(Dc(0.25), CALIBRATOR_OK);
        result = Measure(volts);
        done = true;
    });
    // The UI thread has to keep handling events while the worker waits for its prompts. Joining at
    // once would leave both waiting for each other.
    platform::PumpUntil([&] { return done.load(); }, 60000);
    worker.join();
    EXPECT_EQ(result, CALIBRATOR_OK);
    EXPECT_DOUBLE_EQ(volts, -0.003);
    EXPECT_TRUE(onUiThread);
    EXPECT_EQ(owner.Count(), 1u);
}

TEST_F(CalpromptTest, NoPromptShowsNoSignalPromptButStillTheReadingDialog)
{
    Settings s;
    s.noPrompt = "1";
    WriteSettings(SettingsFile(s));
    // No owner window, so a signal prompt would come up as a message box and be noticed.
    Open(false);
    ScriptedPrompts prompts; // any message box would fail the test
    EXPECT_EQ(entry(CALIBRATOR_RESET, nullptr), CALIBRATOR_OK);
    EXPECT_EQ(Waveform(1e6, 1.0, 0.0), CALIBRATOR_OK);
    CALIBRATOR_SIGNAL trigger{};
    EXPECT_EQ(entry(CALIBRATOR_SET_TRIGGER, &trigger), CALIBRATOR_OK);
    // The reading is input and not a question, so the dialog appears even with NoPrompt set. OK
    // without an edit returns the 0.0125 V from the file.
    prompts.Dialog(8002, [](platform::Dialog& d) { d.Click(IDOK); });
    double volts = 1;
    EXPECT_EQ(Measure(volts), CALIBRATOR_OK);
    EXPECT_DOUBLE_EQ(volts, 0.0125);
    // Sent again after the reading, so that this waveform is the last request when prompts are
    // switched back on.
    EXPECT_EQ(Waveform(1e6, 1.0, 0.0), CALIBRATOR_OK);

    // The memory was kept as if answered: with prompts on again, the same signal asks nothing.
    prompts.Dialog(8000, [](platform::Dialog& d) {
        EXPECT_EQ(d.Control<QCheckBox>(8020)->isChecked(), true);
        d.Control<QCheckBox>(8020)->setChecked(false);
        d.Click(IDOK);
    });
    EXPECT_EQ(entry(CALIBRATOR_CONFIGURE, nullptr), CALIBRATOR_OK);
    EXPECT_EQ(Waveform(1e6, 1.0, 0.0), CALIBRATOR_OK);
    // A changed frequency does prompt, which shows that the silence before came from the
    // remembered signal and not from NoPrompt still being set.
    prompts.Answer(IDOK, "Frequency: 2 MHz");
    EXPECT_EQ(Waveform(2e6, 1.0, 0.0), CALIBRATOR_OK);
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(prompts.Asked().size(), 1u);
}

// The configuration dialog through CALIBRATOR_CONFIGURE, over the fixture's file.
class CalpromptDialogTest : public CalpromptTest
{
protected:
    // Fixes today as 4 March 2026 before the plugin opens; months count from 0, so 2 is March.
    // Noon keeps the date clear of midnight, and -1 lets mktime work out daylight saving itself.
    CalpromptDialogTest()
    {
        std::tm tm{};
        tm.tm_year = 2026 - 1900;
        tm.tm_mon = 2;
        tm.tm_mday = 4;
        tm.tm_hour = 12;
        tm.tm_isdst = -1;
        const auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
        platform::SetWallClockSource([when] { return when; });
        WriteSettings(SettingsFile(Settings{}));
        Open();
    }
    // Runs before the base class closes the plugin, so the close already sees the real clock.
    ~CalpromptDialogTest() override { platform::ResetWallClockSource(); }

    // Opens the configuration dialog once and hands it to the given function, which has to end it
    // with OK or Cancel. The final check catches a dialog that did not appear and message answers
    // that were queued but not used.
    void Configure(std::function<void(platform::Dialog&)> drive)
    {
        prompts.Dialog(8000, std::move(drive));
        EXPECT_EQ(entry(CALIBRATOR_CONFIGURE, nullptr), CALIBRATOR_OK);
        EXPECT_TRUE(prompts.Done());
    }
    static void Set(platform::Dialog& d, int id, const char* text)
    {
        d.Control<QLineEdit>(id)->setText(text);
    }

    ScriptedPrompts prompts;
};

TEST_F(CalpromptDialogTest, ShowsTheSettingsInMegahertzAndOkWritesThem)
{
    Configure([&](platform::Dialog& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Configure Manual Plugin");
        // The dialog works in megahertz while the file holds hertz: 1e+06 is shown as 1 and 2e+07
        // as 20.
        EXPECT_EQ(d.ItemText(8003), "1");
        EXPECT_EQ(d.ItemText(8004), "20");
        EXPECT_EQ(d.ItemText(8000), "Acme");
        EXPECT_EQ(d.ItemText(8013), "10");
        EXPECT_EQ(d.ItemText(8021), "2.5");
        EXPECT_EQ(d.Control<QDateEdit>(8017)->date(), QDate(2025, 6, 30));
        EXPECT_EQ(d.Control<QDateEdit>(8018)->date(), QDate(2026, 6, 30));
        EXPECT_EQ(d.Control<QDateEdit>(8018)->displayFormat(), d.locale().dateFormat(QLocale::ShortFormat));
        // 1000000 MHz is 1e12 Hz, the top of the range. Both boxes get it, so equal minimum and
        // maximum must pass too.
        Set(d, 8003, "1000000"); // the ceiling is taken
        Set(d, 8004, "1000000");
        Set(d, 8001, "Model 2");
        d.Control<QDateEdit>(8018)->setDate(QDate(2027, 1, 15));
        d.Click(IDOK);
    });
    EXPECT_EQ(GetLimits().maxFrequency, 1e12);
    EXPECT_EQ(Identity(), "Acme,Model 2,SN-1,");
    EXPECT_EQ(GetDevice().dueDate, CalibratorPackDate(2027, 1, 15));
    // Read while the plugin is still open: OK writes the file at once and does not wait for the
    // close.
    const std::string file = ReadFileBytes(SettingsPath());
    EXPECT_NE(file.find("\r\nMinFrequency_hz, 1e+12\r\nMaxFrequency_hz, 1e+12\r\n"), std::string::npos);
    EXPECT_NE(file.find("\r\nNextCalDate, 2027/1/15\r\n"), std::string::npos);

    // Cancel changes nothing and writes nothing.
    std::filesystem::remove(SettingsPath());
    Configure([&](platform::Dialog& d) {
        Set(d, 8001, "Other");
        d.Click(IDCANCEL);
    });
    EXPECT_EQ(Identity(), "Acme,Model 2,SN-1,");
    EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
}

TEST_F(CalpromptDialogTest, RangesAndPairsKeepTheDialogOpenOnTheirBox)
{
    Configure([&](platform::Dialog& d) {
        // 2000000 MHz is twice the upper end of the range. The range of a box is reported
        // separately from the order of a pair, which comes next.
        prompts.Answer(IDOK, "between 0.001 and 1000000");
        Set(d, 8004, "2000000");
        d.Click(IDOK);
        EXPECT_TRUE(d.IsOpen());
        Set(d, 8004, "5");
        Set(d, 8003, "10");
        prompts.Answer(IDOK, "The maximum frequency must be greater than minimum frequency.");
        d.Click(IDOK);
        EXPECT_TRUE(d.IsOpen());
        // The focus goes to the maximum box of the failing pair, so the user lands on the value to
        // correct.
        EXPECT_EQ(d.focusWidget(), d.Item(8004));
        // With the frequencies accepted, the check moves on and the trigger pair is the next to
        // complain.
        Set(d, 8003, "5"); // equal passes
        Set(d, 8019, "2");
        Set(d, 8021, "1");
        prompts.Answer(IDOK, "The maximum trigger level must be greater than the minimum trigger level.");
        d.Click(IDOK);
        EXPECT_TRUE(d.IsOpen());
        EXPECT_EQ(d.focusWidget(), d.Item(8021));
        // 20 lies above the maximum amplitude of 10. The trigger pair is put right below, at 1 and
        // 1, so the amplitude is the remaining fault.
        Set(d, 8011, "20");
        prompts.Answer(IDOK, "The maximum amplitude must be greater than the minimum amplitude.");
        Set(d, 8019, "1");
        d.Click(IDOK);
        EXPECT_EQ(d.focusWidget(), d.Item(8013));
        d.Click(IDCANCEL);
    });
    const std::vector<platform::Prompt>& asked = prompts.Asked();
    // One range message and three pair messages; a click on OK reports one problem at a time.
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[1].type, platform::MB_OK);
}

TEST_F(CalpromptDialogTest, ADateOfZeroShowsTodayAndOkStoresIt)
{
    Settings s;
    // The constructor has already opened the plugin with a real date, so the dialog can show today
    // only if the configure command reads the file again.
    s.lastCal = "0/0/0";
    WriteSettings(SettingsFile(s));
    Configure([&](platform::Dialog& d) {
        EXPECT_EQ(d.Control<QDateEdit>(8017)->date(), QDate(2026, 3, 4));
        d.Click(IDOK);
    });
    // Although the user touched nothing, OK turns the missing date into the day that was shown.
    EXPECT_EQ(GetDevice().calibrationDate, CalibratorPackDate(2026, 3, 4));
}

TEST_F(CalpromptDialogTest, SpinsStepTheNumberInTheirBox)
{
    Configure([&](platform::Dialog& d) {
        auto* amplitude = d.Control<platform::SpinButton>(8014);
        // A step is 0.1, so 99.95 would become 100.05; the result is held at 100. The level box
        // below is held at -100 in the same way.
        Set(d, 8013, "99.95");
        amplitude->UpButton()->click();
        EXPECT_EQ(d.ItemText(8013), "100");
        auto* level = d.Control<platform::SpinButton>(8008);
        Set(d, 8006, "1.2");
        level->UpButton()->click();
        EXPECT_EQ(d.ItemText(8006), "1.3");
        // From 1.3 two steps down give 1.1, without digits left over from binary rounding.
        level->DownButton()->click();
        level->DownButton()->click();
        EXPECT_EQ(d.ItemText(8006), "1.1");
        Set(d, 8005, "-99.95");
        d.Control<platform::SpinButton>(8007)->DownButton()->click();
        EXPECT_EQ(d.ItemText(8005), "-100");
        for (const int spin : {8009, 8010})
            EXPECT_EQ(d.Control<platform::SpinButton>(spin)->GetUpper(), 32767) << spin;
        d.Click(IDCANCEL);
    });

    // The boxes are written and read in the widgets' locale.
    const QLocale before;
    // Set before the dialog is created, so that its widgets pick up the decimal comma. The default
    // applies to the whole process and is put back at the end.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Configure([&](platform::Dialog& d) {
        Set(d, 8006, "1,2");
        d.Control<platform::SpinButton>(8008)->UpButton()->click();
        EXPECT_EQ(d.ItemText(8006), "1,3");
        d.Click(IDCANCEL);
    });
    QLocale::setDefault(before);
}

TEST_F(CalpromptTest, TheFileKeepsThePointUnderACommaLocale)
{
    // Copied into a string, because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // Either locale will do, as both write a decimal comma. The second is tried when the first is
    // not installed.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    const std::string comma = std::setlocale(LC_NUMERIC, nullptr);
    WriteSettings(SettingsFile(Settings{}));
    Open();
    // Parsed by the rules of the current locale, 0.01 would stop at the point and give 0.
    EXPECT_EQ(GetLimits().minAmplitude, 0.01);
    Close();
    EXPECT_EQ(ReadFileBytes(SettingsPath()), SettingsFile(Settings{}));
    // The plugin shares the process with its host, so it must leave the host's locale as it found
    // it.
    EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), comma);
    std::setlocale(LC_NUMERIC, before.c_str());
}

TEST_F(CalpromptTest, TheHostRaisesAnAbortForACancelledPrompt)
{
    const CalibratorHostScope hostFacts(home.Root(), owner.message);
    {
        // Close is not called here. The file checked after this block shows that destroying the
        // plugin object closes the plugin.
        CCalPlugin plugin(kCalpromptLibrary, owner.handle);
        plugin.Open();
        plugin.Identify();
        EXPECT_EQ(plugin.GetDisplayName(), "Manual calibrator plugin");
        ASSERT_EQ(plugin.GetDevices().size(), 1u);
        EXPECT_EQ(plugin.GetDevices()[0].name, "Manual Calibrator");
        owner.answers = {IDCANCEL};
        std::string thrown;
        try {
            // The abort code from the plugin arrives as an exception, and the raw result stays
            // available through GetLastResult.
            plugin.SetWaveform(CALIBRATOR_WAVEFORM_SINE, 2, 1e6, 1.0, 0.0, 0.0, false);
        } catch (const Tchar_exception& e) {
            thrown = e.Message();
        }
        EXPECT_EQ(thrown, "[776] Calibrator operation aborted by user");
        EXPECT_EQ(plugin.GetLastResult(), CALIBRATOR_ABORTED);
        // The cancelled signal was not remembered, so the same request prompts a second time; with
        // no answer left in the queue it is accepted.
        plugin.SetWaveform(CALIBRATOR_WAVEFORM_SINE, 2, 1e6, 1.0, 0.0, 0.0, false);
        EXPECT_EQ(owner.Count(), 2u);
    }
    EXPECT_TRUE(std::filesystem::exists(home.Root() / "data/Plugins/Calprompt.ini"));
}

} // namespace
} // namespace korvel::test
