/*
 * Checks how CCalConfig writes its settings file and reads it back, and how it reads the separate
 * identity file. Most tests take the default text, from the writer or from the golden file, change
 * a copy with the text helpers, read it through ReadText and then look at the members and the log.
 * The helpers work on the exact bytes: lines end in CR LF, a key and its value are parted by a
 * comma and a space, and an empty line closes each section. Members are often set to unusual
 * values before a read, to tell a value that was read from one that was left alone.
 */
#include "calibration/wizard/CalConfig.h"

#include "tests/calibration/wizard/CalConfigFixture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Python.h"

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace korvel::test;

namespace {

// Many tests start from this file instead of the writer's text. DefaultFileEqualsTheGoldenFile
// keeps the two the same.
const fs::path kGolden = fs::path(KORVEL_TEST_DATA_DIR) / "calibration" / "Calibrator-defaults.ini";

// Compares only the beginning of each line, for messages whose end is not fixed by the test.
bool HasLineStarting(const LogCapture& log, const std::string& start)
{
    const auto lines = log.Lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

// The index of the first log line that starts with the text; -1 when none.
long LineIndex(const LogCapture& log, const std::string& start)
{
    // One copy of the lines, so that the iterators compared and subtracted below belong to the
    // same container.
    const auto lines = log.Lines();
    const auto it = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    return it == lines.end() ? -1 : static_cast<long>(it - lines.begin());
}

// The section's text from its name line to the empty line after it, both included.
std::size_t SectionStart(const std::string& text, const std::string& section)
{
    // The brackets and the line end make the whole name match, so one section name inside another
    // is no hit. The result is the position of the opening bracket.
    const auto s = text.find("[" + section + "]\r\n");
    EXPECT_NE(s, std::string::npos) << section;
    return s;
}

// The text is taken by value here and in the other helpers, so the caller's text stays whole and
// calls can be nested.
std::string WithoutSection(std::string text, const std::string& section)
{
    const auto s = SectionStart(text, section);
    const auto end = text.find("\r\n\r\n", s);
    // The four extra characters are the closing CR LF pair, so the section's empty line goes too
    // and the next section follows the previous one as usual.
    return text.erase(s, end + 4 - s);
}

// Without the first line of the section that holds the key.
std::string WithoutKey(std::string text, const std::string& section, const std::string& key)
{
    const auto s = SectionStart(text, section);
    // The line end in front and the comma behind make the whole key match: Amplitude_percent does
    // not hit CrossTalkAmplitude_percent. The search does not stop at the end of the section, so
    // the key must be one that the section holds.
    const auto k = text.find("\r\n" + key + ", ", s);
    EXPECT_NE(k, std::string::npos) << key;
    const auto end = text.find("\r\n", k + 2);
    // Takes out the line end before the key and keeps the one after its value, which leaves the
    // neighbouring lines intact.
    return text.erase(k, end - k);
}

std::string WithValue(std::string text, const std::string& section, const std::string& key,
                      const std::string& value)
{
    const auto s = SectionStart(text, section);
    // Two characters on from the match is the key itself, past the line end. The key must already
    // be in the section; WithLine adds a new one.
    const auto k = text.find("\r\n" + key + ", ", s) + 2;
    const auto end = text.find("\r\n", k);
    // The whole rest of the line is replaced, so old and new values may contain commas, as
    // TaskOrder does.
    return text.replace(k, end - k, key + ", " + value);
}

std::string WithLine(std::string text, const std::string& section, const std::string& line)
{
    const auto s = SectionStart(text, section);
    const auto end = text.find("\r\n", s);
    // The new line goes directly under the section's name, ahead of its other keys.
    return text.insert(end + 2, line + "\r\n");
}

class CalConfigFileTest : public CalConfigTest
{
protected:
    std::string DefaultText()
    {
        // The file stays in the home folder after the call, and LocaleIsUntouched reads it again.
        const fs::path p = File("defaults.ini");
        EXPECT_TRUE(CCalConfig().Write(p));
        return ReadFileBytes(p);
    }

    // Reads the text as a file into c.
    bool ReadText(CCalConfig& c, const std::string& text)
    {
        // The same name for every case, which is why the log checks below look for case.ini. The
        // settings passed in are not reset first, so a member that the read does not touch keeps
        // what the test put there.
        const fs::path p = File("case.ini");
        WriteFileBytes(p, text);
        return c.Read(p);
    }
};

TEST_F(CalConfigFileTest, DefaultFileEqualsTheGoldenFile)
{
    const std::string text = DefaultText();
    EXPECT_EQ(text, ReadFileBytes(kGolden));
    // The head, some chosen lines and the end are also spelled out here, so a change made to the
    // writer and the golden file together still shows.
    EXPECT_EQ(text.rfind("[KorvelCalibrator]\r\nFileVersion, 1\r\n\r\n[Mode Page]\r\n", 0), 0u);
    for (const char* line :
         {"TaskOrder, 0, 1, 5, 6, 2, 7, 3, 4, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, "
          "19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30\r\n",
          "Impedance, 50 Ohm\r\n", "DynShowChartMask, 0xFFFFFFFF\r\n", "WindowPosition, -1, -1\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The last section too ends with an empty line, which WithoutSection needs to find its end.
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
}

// The writer and the reader leave the process locale as it was, and write the same text
// whatever it is.
TEST_F(CalConfigFileTest, LocaleIsUntouched)
{
    // Kept as a string, because a later setlocale call may overwrite the text behind the returned
    // pointer.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "C.UTF-8"), nullptr);
    const std::string text = DefaultText();
    CCalConfig c;
    EXPECT_TRUE(c.Read(File("defaults.ini")));
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C.UTF-8");
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(text, ReadFileBytes(kGolden));
}

TEST_F(CalConfigFileTest, EveryKeyReadsBackAsWritten)
{
    const CCalConfig written = NonDefault();
    // Every field must differ from its default. A field that NonDefault left alone would seem to
    // read back even if the file never held it.
    EXPECT_EQ(Differences(written, CCalConfig()).size(), AllFields().size());

    // A space and letters outside ASCII in the path go through both the writer and the reader.
    const fs::path folder = home.Root() / "Kalibrierung ü";
    fs::create_directories(folder);
    const fs::path p = folder / "Calibrator.ini";
    ASSERT_TRUE(written.Write(p));
    // Starts from defaults, so any value lost on the way shows up as a difference.
    CCalConfig read;
    ASSERT_TRUE(read.Read(p));
    // The values outside the file are neither written nor read.
    EXPECT_EQ(Differences(written, read),
              (std::vector<std::string>{"/UnipolarCoarseStep_percent", "/UnipolarFineStep1_percent",
                                        "/UnipolarFineStep2_percent", "/CrossTalkAveragingCount"}));
    // Compared exactly: the three decimals in the file must lead back to the very same double.
    EXPECT_EQ(read.ExtpCustomFrequencyStep_hz, 33333333.333);
    EXPECT_EQ(read.PluginPath, "/home/kö/PluginPath ü");
    // The identity is not in the settings file.
    EXPECT_EQ(read.Manufacturer, "");

    const std::string text = ReadFileBytes(p);
    EXPECT_NE(text.find("\r\nImpedance, 1 MOhm\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nExtpCustomFrequencyStep_hz, 33333333.333\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nDynShowChartMask, 0x00000006\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nTaskOrder, 30, 29, 28,"), std::string::npos);
    // The older Mode key is only read, never written.
    EXPECT_EQ(text.find("\r\nMode, "), std::string::npos);

    // The mask is written signed: bit 31 too reads back.
    CCalConfig high;
    // Bits 31, 5 and 1. As a signed number that is -2147483648 + 34 = -2147483614, the text
    // expected below.
    high.TaskIds = 0x80000022u;
    ASSERT_TRUE(high.Write(p));
    EXPECT_NE(ReadFileBytes(p).find("\r\nTaskIds, -2147483614\r\n"), std::string::npos);
    ASSERT_TRUE(read.Read(p));
    EXPECT_EQ(read.TaskIds, 0x80000022u);
}

// An independent reader finds every key with its value: Python's configparser with "," as
// the delimiter, keys as they stand, the doubled amplitude key allowed.
TEST_F(CalConfigFileTest, PythonConfigParserReadsEveryKey)
{
    if (!HavePython("configparser"))
        GTEST_SKIP() << "no " << kPython;
    const fs::path p = File("Calibrator.ini");
    ASSERT_TRUE(NonDefault().Write(p));
    // Interpolation is off so that a percent sign in a value is plain text, and newline='' keeps
    // the CR LF pairs for the assertion that no line ends in a bare LF.
    const std::string script =
        "import configparser\n"
        "c = configparser.ConfigParser(delimiters=(',',), strict=False, interpolation=None)\n"
        "c.optionxform = str\n"
        "with open('" +
        p.string() +
        "', encoding='utf-8', newline='') as f:\n"
        "    text = f.read()\n"
        "assert '\\n' not in text.replace('\\r\\n', '')\n"
        "c.read_string(text)\n"
        "for s in c.sections():\n"
        "    for k, v in c.items(s):\n"
        "        print(s + '|' + k + '|' + v)\n";
    std::string output;
    // The script's own assertion makes it exit with an error, so this check covers the line ends
    // as well.
    ASSERT_EQ(RunPythonScript(home.Root(), script, &output), 0);

    // Each "key, value" line of the file, as the section it stands in and its two halves.
    std::vector<std::string> expected;
    std::istringstream in(ReadFileBytes(p));
    std::string section;
    for (std::string line; std::getline(in, line);) {
        // getline stops at LF and leaves the CR, which also means that an empty line is not empty
        // until this is done.
        line.pop_back(); // CR
        if (line.empty())
            continue;
        if (line.front() == '[') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        // Split at the first comma only, as configparser does: "TaskOrder, 30, 29" becomes the key
        // TaskOrder and the value "30, 29".
        const auto comma = line.find(", ");
        expected.push_back(section + "|" + line.substr(0, comma) + "|" + line.substr(comma + 2));
    }
    std::vector<std::string> found;
    std::istringstream out(output);
    for (std::string line; std::getline(out, line);)
        found.push_back(line);
    // The doubled key is one key for both readers.
    std::sort(expected.begin(), expected.end());
    // The parser reports a repeated key once, with its last value, so the two lines in the file
    // must be identical to fall together here.
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    // The lists compared above both come from the same file, so a key that the writer dropped
    // would be missing from both. The fixed count catches that, and has to change when keys are
    // added or removed.
    EXPECT_EQ(found.size(), 191u);
}

TEST_F(CalConfigFileTest, OlderModeKeyTakesThePlaceOfTheModeKeys)
{
    // Both newer keys have to go before the older one is added, so the values checked below can
    // come only from Mode.
    const std::string text =
        WithLine(WithoutKey(WithoutKey(DefaultText(), "Mode Page", "ModeBasic"), "Mode Page", "TaskIds"),
                 "Mode Page", "Mode, 5");
    CCalConfig c;
    // The file's own order begins with 0. That 30 is still there after the read shows that
    // TaskOrder is passed over when Mode is used.
    c.TaskOrder[0] = 30;
    ASSERT_TRUE(ReadText(c, text));
    EXPECT_EQ(c.ModeBasic, 2);
    // The task is the bit with the mode's number: 1 << 5 = 32.
    EXPECT_EQ(c.TaskIds, 32u);
    EXPECT_EQ(c.TaskOrder[0], 30);

    struct
    {
        int mode, basic;
        std::uint32_t tasks;
    } const cases[] = {{1, 1, 2}, {6, 3, 64}, {0, 0, 1}, {9, 0, 1}};
    for (const auto& k : cases) {
        CCalConfig d;
        ASSERT_TRUE(ReadText(d, WithValue(text, "Mode Page", "Mode", std::to_string(k.mode))));
        EXPECT_EQ(d.ModeBasic, k.basic) << k.mode;
        EXPECT_EQ(d.TaskIds, k.tasks) << k.mode;
    }
}

TEST_F(CalConfigFileTest, ABadTaskOrderGivesTheDefaultOrder)
{
    // The numbers 0 to 29, one short of a full order. With 31 added the count is right, but 31 is
    // no task and 30 is missing.
    std::string thirty = "0";
    for (int i = 1; i < 30; ++i)
        thirty += ", " + std::to_string(i);
    std::string withThirtyOne = thirty + ", 31";
    std::string reversed = "30";
    for (int i = 29; i >= 0; --i)
        reversed += ", " + std::to_string(i);
    const std::string text = DefaultText();
    for (const std::string& order : {thirty, withThirtyOne}) {
        CCalConfig c;
        // An order that is not the default, so the default found afterwards must have been put
        // back by the read. It is set again before the read without the key.
        c.TaskOrder[0] = 30;
        ASSERT_TRUE(ReadText(c, WithValue(text, "Mode Page", "TaskOrder", order))) << order;
        EXPECT_EQ(c.TaskOrder, CCalConfig().TaskOrder) << order;
        c.TaskOrder[0] = 30;
        ASSERT_TRUE(ReadText(c, WithoutKey(text, "Mode Page", "TaskOrder")));
        EXPECT_EQ(c.TaskOrder, CCalConfig().TaskOrder);
    }
    CCalConfig c;
    // A complete order is kept as it stands, however unlike the default.
    ASSERT_TRUE(ReadText(c, WithValue(text, "Mode Page", "TaskOrder", reversed)));
    EXPECT_EQ(c.GetTaskOrderItem(0), 30);
    EXPECT_EQ(c.GetTaskOrderItem(30), 0);
}

// Single values in the file, each read into fresh settings: whether the read passes, and the
// member it sets.
TEST_F(CalConfigFileTest, ValuesOfTheOptionsPage)
{
    struct Case
    {
        const char* key;
        const char* value;
        bool ok;
        std::int32_t CCalConfig::*member;
        std::int32_t expected;
    };
    // Whole numbers follow the C prefixes: 0x10 is 16 and 010 is octal 8, while 1.0 is refused.
    // CalibrateAllChannels stops at 1 where CalibrateAllImpedances takes 2. A coupling item
    // outside its bounds turns into 0 without failing the read, unlike the other bad values here.
    const Case cases[] = {
        {"ChannelListItem", "0x10", true, &CCalConfig::ChannelListItem, 16},
        {"ChannelListItem", "010", true, &CCalConfig::ChannelListItem, 8},
        {"ChannelListItem", "1.0", false, &CCalConfig::ChannelListItem, 0},
        {"CalibrateAllChannels", "2", false, &CCalConfig::CalibrateAllChannels, 1},
        {"CalibrateAllImpedances", "2", true, &CCalConfig::CalibrateAllImpedances, 2},
        {"Impedance", "50 Ohm", true, &CCalConfig::Impedance, 2},
        {"Impedance", "1 MOhm", true, &CCalConfig::Impedance, 1},
        {"Impedance", "50", false, &CCalConfig::Impedance, 16},
        {"CouplingListItem", "2", true, &CCalConfig::CouplingListItem, 2},
        {"CouplingListItem", "3", true, &CCalConfig::CouplingListItem, 0},
        {"CouplingListItem", "-1", true, &CCalConfig::CouplingListItem, 0},
    };
    const std::string text = DefaultText();
    for (const Case& k : cases) {
        CCalConfig c;
        // A value that neither impedance text gives. The row with a bare 50, which has no unit,
        // expects it to be still there.
        c.Impedance = 16;
        // Each case needs a log of its own, since a failure line from an earlier one would answer
        // for it.
        log.Clear();
        EXPECT_EQ(ReadText(c, WithValue(text, "Options Page", k.key, k.value)), k.ok)
            << k.key << " " << k.value;
        EXPECT_EQ(c.*k.member, k.expected) << k.key << " " << k.value;
        // The failure line must appear when the read fails and stay away when it passes.
        EXPECT_EQ(HasLineStarting(log, "[765] Read \"" + File("case.ini").string() + "\" failed -- "), !k.ok);
    }
}

// Each getter logs a bad value with its own numbers; the required keys then fail the read.
TEST_F(CalConfigFileTest, BadValuesAreLoggedByTheirGetters)
{
    struct Case
    {
        const char *section, *key, *value, *line;
        bool ok;
    };
    // The log numbers come in pairs, the first for text that does not parse and the second for a
    // number out of range: 1133 and 1134, 1139 and 1140. The last case is logged like the rest but
    // does not fail the read.
    const Case cases[] = {
        {"Options Page", "CalibrateAllChannels", "2",
         "[1134] Value out of range -- sect=\"Options Page\" key=\"CalibrateAllChannels\" value=2 min=0 "
         "max=1",
         false},
        {"Options Page", "RangeListItem", "x",
         "[1133] Unexpected key value -- sect=\"Options Page\" key=\"RangeListItem\" value=\"x\"", false},
        {"Configure Dialog", "SettlingTime_ms", "ms",
         "[1139] Unexpected key value -- sect=\"Configure Dialog\" key=\"SettlingTime_ms\" value=\"ms\"",
         false},
        {"Configure Dialog", "VerifyLevel_percent", "1,5",
         "[1141] Unexpected key value -- sect=\"Configure Dialog\" key=\"VerifyLevel_percent\" value=\"1,5\"",
         false},
        {"External Trigger Range Dialog", "AcqSleep_ms", "10001",
         "[1140] Value out of range -- sect=\"External Trigger Range Dialog\" key=\"AcqSleep_ms\" "
         "value=10001 "
         "min=0 max=10000",
         true},
    };
    const std::string text = ReadFileBytes(kGolden);
    for (const Case& k : cases) {
        log.Clear();
        CCalConfig c;
        EXPECT_EQ(ReadText(c, WithValue(text, k.section, k.key, k.value)), k.ok) << k.key;
        EXPECT_TRUE(log.Has(k.line)) << k.line;
    }
}

TEST_F(CalConfigFileTest, CouplingBoundNeedsRows)
{
    // Without rows there is nothing to hold the item against, so 5 is kept. With the table filled,
    // 3 already becomes 0 in ValuesOfTheOptionsPage.
    CGlobal::Instance().CouplingTable.clear();
    CCalConfig c;
    EXPECT_TRUE(ReadText(c, WithValue(DefaultText(), "Options Page", "CouplingListItem", "5")));
    EXPECT_EQ(c.CouplingListItem, 5);
}

// A required section or key missing ends the read: what came before is applied, what comes
// after stays.
TEST_F(CalConfigFileTest, AMissingRequiredPieceStopsTheRead)
{
    const std::string text = ReadFileBytes(kGolden);
    {
        CCalConfig c;
        // Marks for two values that must not be reached: the window position belongs to the
        // missing section, and the amplitude to one read after it.
        c.WindowPosition[0] = 5;
        c.Amplitude_percent = 7;
        ASSERT_FALSE(
            ReadText(c, WithValue(WithoutSection(text, "Common"), "Report Page", "ReportFormat", "1")));
        // The report page is read before the common section, so its change has already been
        // applied when the read fails.
        EXPECT_EQ(c.ReportFormat, 1);
        EXPECT_EQ(c.WindowPosition[0], 5);
        EXPECT_EQ(c.Amplitude_percent, 7);
        EXPECT_TRUE(HasLineStarting(log, "[765] Read \"" + File("case.ini").string() + "\" failed -- "));
    }
    {
        // The 1 MOhm limit is read after the section's other keys, so a failing key leaves it.
        CCalConfig c;
        c.UpperFrequencyLimit1MOhm_percent = 12;
        c.UseSquareWave = 0;
        // The new limit is in the file, so finding the old 12 afterwards means that the read
        // stopped before it got there.
        std::string t = WithValue(text, "Configure Dialog", "UpperFrequencyLimit1MOhm_percent", "33");
        ASSERT_FALSE(ReadText(c, WithoutKey(t, "Configure Dialog", "MeasureVpp")));
        EXPECT_EQ(c.UpperFrequencyLimit1MOhm_percent, 12);
        // Still the value set above, so this key too was not taken before the missing one ended
        // the read.
        EXPECT_EQ(c.UseSquareWave, 0);
        ASSERT_TRUE(ReadText(c, t));
        EXPECT_EQ(c.UpperFrequencyLimit1MOhm_percent, 33);
        ASSERT_TRUE(
            ReadText(c, WithValue(WithoutKey(t, "Configure Dialog", "UpperFrequencyLimit1MOhm_percent"),
                                  "Configure Dialog", "UpperFrequencyLimit_percent", "41")));
        // With its own key missing, the 1 MOhm limit takes the general limit, 41 here, and not the
        // 33 left from the read before.
        EXPECT_EQ(c.UpperFrequencyLimit1MOhm_percent, 41);
    }
    // Each of these sections is needed, so taking out any one of them fails the read.
    for (const char* section : {"KorvelCalibrator", "Mode Page", "Options Page", "Plugin Page",
                                "Configure Dialog", "Report Page"}) {
        CCalConfig c;
        EXPECT_FALSE(ReadText(c, WithoutSection(text, section))) << section;
    }
    CCalConfig c;
    // Any version other than the written one may be refused; 2 is. Of the two plugin paths only
    // the switch's must be there, and Common must exist but need not hold a window position.
    EXPECT_FALSE(ReadText(c, WithValue(text, "KorvelCalibrator", "FileVersion", "2")));
    EXPECT_FALSE(ReadText(c, WithoutKey(text, "Plugin Page", "SwitchPluginPath")));
    EXPECT_TRUE(ReadText(c, WithoutKey(text, "Plugin Page", "FilterPluginPath")));
    EXPECT_TRUE(ReadText(c, WithoutKey(text, "Common", "WindowPosition")));
}

TEST_F(CalConfigFileTest, AbsentOptionalSectionsKeepTheirMembers)
{
    const std::string text = ReadFileBytes(kGolden);
    // Every member differs from the file's value, so a kept value cannot be mistaken for one that
    // was read.
    CCalConfig c = NonDefault();
    const CCalConfig before = c;
    ASSERT_TRUE(ReadText(
        c, WithoutSection(WithoutSection(text, "Reflection Dialog"), "CrossTalk Measurement Dialog")));
    EXPECT_EQ(c.Amplitude_percent, before.Amplitude_percent);
    EXPECT_EQ(c.SamplesPerWindow, before.SamplesPerWindow);
    EXPECT_EQ(c.SamplingSource, before.SamplingSource);
    EXPECT_EQ(c.StepFrequency_mhz, before.StepFrequency_mhz);
    // A value from outside the two missing sections has changed to the file's 95, so the rest of
    // the file was still read.
    EXPECT_EQ(c.DynMinAmplitude_percent, 95.0);

    // Present but empty: every cross-talk value falls back to 0.
    std::string empty =
        WithoutSection(text, "CrossTalk Measurement Dialog") + "[CrossTalk Measurement Dialog]\r\n";
    // The members still hold their unusual values from the read before, so the zeros below come
    // from this read. A missing section keeps its members, while an empty one resets them.
    ASSERT_TRUE(ReadText(c, empty));
    EXPECT_EQ(c.SamplingSource, 0);
    for (double v :
         {c.SampleRate_mhz, c.ClockFrequency_mhz, c.CrossTalkAmplitude_percent, c.MaxCrossTalk_decibels,
          c.LowerFrequency_mhz, c.UpperFrequency_mhz, c.StepFrequency_mhz})
        EXPECT_EQ(v, 0.0);
}

TEST_F(CalConfigFileTest, FallBacksUnlikeTheDefaults)
{
    const std::string text = ReadFileBytes(kGolden);
    CCalConfig c;
    std::string t =
        WithoutKey(WithoutKey(text, "Report Page", "ChartMaxValueY"), "Report Page", "ChartMajorValueY");
    // Without a height key the height follows the width at three quarters: 8 gives 6 here, and 2
    // gives 1.5 for the other chart below.
    t = WithoutKey(WithValue(t, "Report Page", "ChartWidth_inch", "8"), "Report Page", "ChartHeight_inch");
    t = WithoutKey(WithValue(t, "Report Page", "DynChartWidth_inch", "2"), "Report Page",
                   "DynChartHeight_inch");
    for (const char* key : {"ExtfMinInputRange_volts", "ExtfSamplesPerCycle"})
        t = WithoutKey(t, "External Clock Fast Dialog", key);
    t = WithoutKey(t, "External Clock Slow Dialog", "ExtsMinInputRange_volts");
    t = WithoutKey(t, "External Clock 10 MHz PLL Dialog", "ExtpMinInputRange_volts");
    t = WithoutKey(t, "Internal Clock Dialog", "IntClkMinInputRange_volts");
    t = WithoutKey(t, "Internal Clock 10 MHz PLL Dialog", "IntPllMinInputRange_volts");
    // One value just above its limit and one that is no number, both in optional sections. Each is
    // logged and replaced by a fall-back, 50 and 0, and the read passes.
    t = WithValue(t, "Reflection Dialog", "Amplitude_percent", "201");
    t = WithValue(t, "External Trigger Range Dialog", "MeasureAllRanges", "x");
    // Set away from 0.1 first, so the value checked below must have been put there by the read.
    c.ExtfMinInputRange_volts = c.ExtsMinInputRange_volts = c.ExtpMinInputRange_volts = 5;
    c.IntClkMinInputRange_volts = c.IntPllMinInputRange_volts = 5;
    ASSERT_TRUE(ReadText(c, t));
    EXPECT_EQ(c.ChartMaxValueY, -6.0);
    EXPECT_EQ(c.ChartMajorValueY, 2.0);
    EXPECT_EQ(c.ChartHeight_inch, 6.0);
    EXPECT_EQ(c.DynChartHeight_inch, 1.5);
    EXPECT_EQ(c.ExtfSamplesPerCycle, 100);
    for (double v : {c.ExtfMinInputRange_volts, c.ExtsMinInputRange_volts, c.ExtpMinInputRange_volts,
                     c.IntClkMinInputRange_volts, c.IntPllMinInputRange_volts})
        EXPECT_EQ(v, 0.1);
    EXPECT_EQ(c.Amplitude_percent, 50.0);
    EXPECT_EQ(c.MeasureAllRanges, 0);
    EXPECT_TRUE(HasLineStarting(
        log, "[1142] Value out of range -- sect=\"Reflection Dialog\" key=\"Amplitude_percent\""));
    EXPECT_TRUE(HasLineStarting(log, "[1133] Unexpected key value -- sect=\"External Trigger Range Dialog\" "
                                     "key=\"MeasureAllRanges\" value=\"x\""));
}

TEST_F(CalConfigFileTest, CalibratorChannelOfTheAuxIoSection)
{
    const std::string text = ReadFileBytes(kGolden);
    CCalConfig c;
    // 16 is the highest channel allowed. The external trigger's channel stays at 1, so the two
    // settings do not share a value.
    ASSERT_TRUE(ReadText(c, WithValue(text, "AUX IO Dialog", "CalChannel", "16")));
    EXPECT_EQ(c.AuxIoCalChannel, 16);
    EXPECT_EQ(c.ExtTrigCalChannel, 1);
    // One above the limit gives channel 1 again and a log line, and the read still passes.
    ASSERT_TRUE(ReadText(c, WithValue(text, "AUX IO Dialog", "CalChannel", "17")));
    EXPECT_EQ(c.AuxIoCalChannel, 1);
    EXPECT_TRUE(HasLineStarting(log, "[1134] Value out of range -- sect=\"AUX IO Dialog\" key=\"CalChannel\" "
                                     "value=17 min=1 max=16"));
}

TEST_F(CalConfigFileTest, SlowClockOffsetIsRequiredWithinItsSection)
{
    const std::string text =
        WithoutKey(ReadFileBytes(kGolden), "External Clock Slow Dialog", "ExtsOffset_percents");
    CCalConfig c;
    EXPECT_FALSE(ReadText(c, text));
    const long missing = LineIndex(log, "[769] Error: ExtsOffset_percents key is missing");
    const long failed = LineIndex(log, "[765] Read \"" + File("case.ini").string() + "\" failed -- ");
    // LineIndex returns -1 for a missing line. Without this check a failure line at index 0 would
    // satisfy -1 + 1 below.
    ASSERT_GE(missing, 0);
    // The missing key is named directly before the line that reports the failed read.
    EXPECT_EQ(failed, missing + 1);
    // The section may be missing as a whole; only when it is there must it hold the offset.
    EXPECT_TRUE(ReadText(c, WithoutSection(text, "External Clock Slow Dialog")));
}

TEST_F(CalConfigFileTest, MissingAndUnreadableFiles)
{
    CCalConfig c = NonDefault();
    const CCalConfig before = c;
    EXPECT_FALSE(c.Read(File("none.ini")));
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>{"[391] File \"" + File("none.ini").string() + "\" not found"});
    log.Clear();
    // A folder of that name exists but cannot be read as a file, which leads past the "not found"
    // case to the failure on opening.
    fs::create_directories(File("folder.ini"));
    EXPECT_FALSE(c.Read(File("folder.ini")));
    EXPECT_TRUE(HasLineStarting(log, "[074] Open \"" + File("folder.ini").string() + "\" failed -- "));
    // A file that could not be opened is reported once, without the line for a read that failed on
    // its contents.
    EXPECT_FALSE(HasLineStarting(log, "[765]"));
    // Neither attempt may touch the settings, and this covers both at once.
    EXPECT_EQ(Differences(c, before), std::vector<std::string>{});
}

// A write that fails part way (a full disk) leaves the old file as it was and nothing else.
TEST_F(CalConfigFileTest, AFailedWriteKeepsTheOldFile)
{
    const fs::path p = File("Calibrator.ini");
    ASSERT_TRUE(CCalConfig().Write(p));
    const std::string old = ReadFileBytes(p);
    {
        // The TaskOrder line alone is longer than 100 bytes, so the write is bound to hit the
        // limit part way. The block ends the limit before the checks that follow.
        FileSizeLimit limit(100);
        EXPECT_FALSE(NonDefault().Write(p));
    }
    EXPECT_TRUE(HasLineStarting(log, "[762] Write \"" + p.string() + "\" failed - "));
    EXPECT_EQ(ReadFileBytes(p), old);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(home.Root()))
        files += entry.is_regular_file();
    // Only the old file may be left, so a partly written file under another name would be counted
    // too.
    EXPECT_EQ(files, 1u);
    // A missing folder is not created; the write just fails.
    EXPECT_FALSE(CCalConfig().Write(home.Root() / "missing" / "Calibrator.ini"));
}

TEST_F(CalConfigFileTest, IdentityFile)
{
    const fs::path p = File("FactoryCalibrator.ini");
    const std::string text = "[KorvelFactoryCalibrator]\r\nFileVersion, 1\r\n\r\n[Calibrator]\r\n"
                             "Manufacturer, Korvel Labs\r\nModel, KC-9\r\nSerialNumber, 0042\r\n\r\n";
    WriteFileBytes(p, text);
    CCalConfig c;
    ASSERT_TRUE(c.ReadIdentity(p));
    EXPECT_EQ(c.Manufacturer, "Korvel Labs");
    EXPECT_EQ(c.Model, "KC-9");
    // The serial number is kept as text, with its leading zeros.
    EXPECT_EQ(c.SerialNumber, "0042");

    // The first missing piece ends the read; what was read before stays.
    CCalConfig d;
    // Marks that show how far the read came. The file still holds a serial number, but it comes
    // after the missing model and so is not taken.
    d.Model = "old";
    d.SerialNumber = "old";
    WriteFileBytes(p,
                   WithoutKey(WithValue(text, "Calibrator", "Manufacturer", "New"), "Calibrator", "Model"));
    EXPECT_FALSE(d.ReadIdentity(p));
    EXPECT_EQ(d.Manufacturer, "New");
    EXPECT_EQ(d.Model, "old");
    EXPECT_EQ(d.SerialNumber, "old");
    // Reading the identity logs its failure under its own number, 768, where the settings file
    // uses 765.
    EXPECT_TRUE(HasLineStarting(log, "[768] Read \"" + p.string() + "\" failed -- "));
    WriteFileBytes(p, WithValue(text, "KorvelFactoryCalibrator", "FileVersion", "2"));
    EXPECT_FALSE(d.ReadIdentity(p));

    log.Clear();
    EXPECT_FALSE(d.ReadIdentity(File("none.ini")));
    // A missing identity file fails without a word in the log, unlike a missing settings file,
    // which logs that it was not found.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{});
}

} // namespace
