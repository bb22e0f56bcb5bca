/*
 * Checks which settings each CCalConfig reset touches and which values it leaves there. The first
 * tests start from NonDefault, run a reset and compare the names from Differences with an expected
 * list, partly typed in and partly read from the golden defaults file. The later ones open a
 * simulated board with chosen clock windows and check the limits and steps that the clock resets
 * derive from them. Both groups depend on the board system in CGlobal: the first needs it without
 * a master board, the second opens and closes it around each window.
 */
#include "calibration/wizard/CalConfig.h"

#include "board/BoardSystem.h"
#include "tests/board/BoardSystemFixture.h"
#include "tests/calibration/wizard/CalConfigFixture.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace korvel::test;

namespace {

const fs::path kGolden = fs::path(KORVEL_TEST_DATA_DIR) / "calibration" / "Calibrator-defaults.ini";

// "Section/Key" of every key of the golden file's section, but the ones left out.
std::vector<std::string> SectionKeys(const std::string& section, const std::vector<std::string>& except = {})
{
    // The names come from the golden file and not from the field tables, so a key that only one of
    // the two knows makes the comparison in EachResetSetsExactlyItsMembers fail.
    std::vector<std::string> keys;
    std::istringstream in(ReadFileBytes(kGolden));
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        // getline has removed the line feed, and this drops the character before it. The file
        // therefore needs CR LF line ends: with a bare LF a key without a comma would lose its
        // last letter, and a blank line would call pop_back on an empty string, which is
        // undefined.
        line.pop_back();
        if (line.empty())
            continue;
        if (line.front() == '[') {
            inside = line == "[" + section + "]";
            continue;
        }
        const std::string key = line.substr(0, line.find(','));
        const std::string name = section + "/" + key;
        // A key that occurs twice in the section is listed once, because Differences names it once
        // and the sorted lists are compared with their duplicates.
        if (inside && std::find(except.begin(), except.end(), key) == except.end() &&
            std::find(keys.begin(), keys.end(), name) == keys.end())
            keys.push_back(name);
    }
    return keys;
}

// An empty section gives "/Key", the form in which Differences names fields outside the file.
std::vector<std::string> Keys(const std::string& section, const std::vector<std::string>& keys)
{
    std::vector<std::string> names;
    for (const std::string& k : keys)
        names.push_back(section + "/" + k);
    return names;
}

// Differences follows table order and the expected lists do not, so both sides are sorted before
// they are compared.
std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

using Reset = void (CCalConfig::*)();

// members has to be complete: a changed setting missing from it fails the test just as a listed
// one that did not change.
struct ResetCase
{
    const char* name;
    Reset reset;
    std::vector<std::string> members;
};

std::vector<ResetCase> ResetCases()
{
    auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The three external clock resets leave their plugin paths alone, so those keys are taken out
    // of the golden section. Impedance names its single key by hand because its reset does not
    // cover the whole section.
    return {
        {"GeneralOptions", &CCalConfig::ResetGeneralOptions,
         Keys("Configure Dialog",
              {"EnableInterpolation", "CalibrateFromDefaults", "EnableTrace", "VerifyLevel_percent",
               "CalibrateLevel_percent", "SettlingTime_ms", "TransfersPerAcquisition", "TriggerLevel_percent",
               "UseSquareWave", "BeepOnError", "MaxSampleRate_MSPS", "LimitSampleRate", "VerifyFrequency_hz",
               "VerifyPowerCompensation_db", "CalibrateFrequency_hz", "CalibratePowerCompensation_db",
               "UseBipolarSignals", "CalibrateVaricap"})},
        {"FrequencyResponse", &CCalConfig::ResetFrequencyResponse,
         plus(
             Keys("Configure Dialog",
                  {"LowerFrequencyLimit_hz", "LowerFrequencyLimit50ohmAc_hz", "UpperFrequencyLimit_percent",
                   "UpperFrequencyLimit1MOhm_percent", "SignalAmplitude_percent", "UseCustomFrequencyStep",
                   "CustomFrequencyStep_hz", "MeasureVpp", "UpperPassRange_decibels",
                   "LowerPassRange_decibels", "FreqMinCyclesPerRecord", "LoadPowerDataFromFile",
                   "FreqMinOffsetFromNyquist_percent", "OverrideZeroDbReference", "ZeroDbReference_percent"}),
             Keys("Plugin Page", {"EnablePowerPlugin", "SavePowerDataToFile"}))},
        {"FrequencyReport", &CCalConfig::ResetFrequencyReport,
         Keys("Report Page", {"FreqCreateOneTablePerChannel", "CreateOneChartPerInputRange",
                              "ChartWidth_inch", "ChartHeight_inch", "ChartSizeUnits", "ChartMinValueY",
                              "ChartMaxValueY", "ChartMajorValueY", "ShowChartTitle",
                              "EnableChartInterpolation", "ShowChartMarkers", "IncludePowerDataInReport"})},
        {"ReportOptions", &CCalConfig::ResetReportOptions,
         Keys("Report Page", {"CreateOneTablePerChannel", "ShowDacValues", "DacWarningThreshold_percent"})},
        {"DynamicResponse", &CCalConfig::ResetDynamicResponse, SectionKeys("Dynamic Response Dialog")},
        {"DynamicReport", &CCalConfig::ResetDynamicReport,
         Keys("Report Page",
              {"DynCreateOneTablePerChannel", "DynCreateOneChartPerInputRange", "DynChartWidth_inch",
               "DynChartHeight_inch", "DynChartSizeUnits", "DynShowChartTitle", "DynEnableChartInterpolation",
               "DynShowChartMarkers", "DynShowChartMask"})},
        {"Reflection", &CCalConfig::ResetReflection, SectionKeys("Reflection Dialog")},
        {"FastExtClock", &CCalConfig::ResetFastExtClock,
         SectionKeys("External Clock Fast Dialog", {"ExtFastPluginPath"})},
        {"SlowExtClock", &CCalConfig::ResetSlowExtClock,
         SectionKeys("External Clock Slow Dialog", {"ExtSlowPluginPath"})},
        {"PllExtClock", &CCalConfig::ResetPllExtClock,
         SectionKeys("External Clock 10 MHz PLL Dialog", {"ExtPllPluginPath"})},
        {"IntClock", &CCalConfig::ResetIntClock, SectionKeys("Internal Clock Dialog")},
        {"PllIntClock", &CCalConfig::ResetPllIntClock, SectionKeys("Internal Clock 10 MHz PLL Dialog")},
        {"Unipolar", &CCalConfig::ResetUnipolar,
         plus(SectionKeys("Unipolar Offset Dialog"),
              Keys("", {"UnipolarCoarseStep_percent", "UnipolarFineStep1_percent",
                        "UnipolarFineStep2_percent"}))},
        {"PowerSupply", &CCalConfig::ResetPowerSupply, SectionKeys("Power Supply Measurement Dialog")},
        {"AuxIo", &CCalConfig::ResetAuxIo, SectionKeys("AUX IO Dialog")},
        {"ExtTrigger", &CCalConfig::ResetExtTrigger, SectionKeys("External Trigger Range Dialog")},
        {"Impedance", &CCalConfig::ResetImpedance,
         Keys("Impedance Measurement Dialog", {"ImpedanceCorrection_ohms"})},
        {"CrossTalk", &CCalConfig::ResetCrossTalk,
         plus(SectionKeys("CrossTalk Measurement Dialog"), Keys("", {"CrossTalkAveragingCount"}))},
    };
}

using CalConfigResetTest = CalConfigTest;

// Without an open board system the clock resets keep the defaults too.
TEST_F(CalConfigResetTest, EachResetSetsExactlyItsMembers)
{
    // With a master board open, the clock resets would take limits from its windows and the check
    // against plain defaults could fail.
    const auto& system = CGlobal::Instance().m_boardSystem;
    ASSERT_TRUE(!system || !system->GetMasterBoard());
    const CCalConfig before = NonDefault();
    const auto cases = ResetCases();
    ASSERT_EQ(cases.size(), 18u);
    for (const ResetCase& k : cases) {
        // A fresh copy for each case keeps one reset from hiding what the next one does.
        CCalConfig c = before;
        (c.*k.reset)();
        // This shows that the right members changed, but would accept any new value. The loop
        // below adds that none of them still differs from a default config.
        EXPECT_EQ(Sorted(Differences(c, before)), Sorted(k.members)) << k.name;
        // What changed went to its default.
        for (const std::string& name : Differences(c, CCalConfig()))
            EXPECT_EQ(std::find(k.members.begin(), k.members.end(), name), k.members.end()) << k.name << name;
    }
}

TEST_F(CalConfigResetTest, DefaultsKeepThePathsAndTheIdentity)
{
    CCalConfig c = NonDefault();
    c.SetDefaults();
    const std::vector<std::string> kept = {"Plugin Page/PluginPath",
                                           "Plugin Page/SwitchPluginPath",
                                           "Plugin Page/FilterPluginPath",
                                           "Plugin Page/PowerPluginPath",
                                           "Configure Dialog/PowerDataFilePath",
                                           "Report Page/ReportDirectory",
                                           "External Clock Fast Dialog/ExtFastPluginPath",
                                           "External Clock Slow Dialog/ExtSlowPluginPath",
                                           "External Clock 10 MHz PLL Dialog/ExtPllPluginPath"};
    // Compared with a default config, what still differs is what SetDefaults left alone.
    EXPECT_EQ(Sorted(Differences(c, CCalConfig())), Sorted(kept));
    EXPECT_EQ(c.PowerDataFileFolder, "");
    EXPECT_EQ(c.TaskOrder, CCalConfig().TaskOrder);
    // The list above has no entry for the identity, so its survival is checked directly.
    EXPECT_EQ(c.Manufacturer, "Maker");
    EXPECT_EQ(c.SerialNumber, "42");
}

// The clock resets on a board system whose master's clock windows the test gives.
class CalClockResetTest : public BoardSystemTest
{
protected:
    // Each range is keyed by clock source number and given in MHz, while the settings are in Hz.
    // The callback has to be set before System().Open, which creates the boards, and it captures
    // by value because it stays in place after this function returns.
    void Open(std::map<std::int32_t, std::pair<double, double>> ranges, bool pllInternalClock = false)
    {
        SimulatedSystem(1);
        simulated.onCreate = [=](TestBoard& board) {
            board.extClockRanges = ranges;
            board.SetPllInternalClock(pllInternalClock);
        };
        ASSERT_TRUE(System().Open(nullptr));
        ASSERT_NE(System().GetMasterBoard(), nullptr);
    }
    // The system is closed before the base class tears down its fixture, also when a failed
    // assertion left a test early.
    void TearDown() override
    {
        if (CGlobal::Instance().m_boardSystem)
            System().Close();
        BoardSystemTest::TearDown();
    }
};

TEST_F(CalClockResetTest, FastClockStepIsATenthOfTheRange)
{
    // A low end of 1 MHz is kept, and the step is (250 - 1) / 10 = 24.9 MHz. Low ends of 0 and 0.5
    // are raised to a tenth of the top, 25 and 10 MHz, but 0..2000 starts at 100 MHz and not 200.
    // The step then counts from the raised limit: (250 - 25) / 10 = 22.5 MHz.
    struct
    {
        double a, b, lower, step;
    } const cases[] = {
        {1, 250, 1e6, 24.9e6}, {0, 2000, 1e8, 1.9e8}, {0, 250, 25e6, 22.5e6}, {0.5, 100, 10e6, 9e6}};
    for (const auto& k : cases) {
        Open({{5, {k.a, k.b}}});
        CCalConfig c;
        // Cleared first, so that the 1 expected below must come from the reset.
        c.ExtfUseCustomFrequencyStep = 0;
        c.ResetFastExtClock();
        EXPECT_DOUBLE_EQ(c.ExtfLowerFreqLimit_hz, k.lower) << k.a << ".." << k.b;
        EXPECT_DOUBLE_EQ(c.ExtfLowerFreqLimit50ohmsAc_hz, k.lower);
        EXPECT_DOUBLE_EQ(c.ExtfCustomFrequencyStep_hz, k.step);
        EXPECT_EQ(c.ExtfUseCustomFrequencyStep, 1);
        EXPECT_EQ(c.ExtfAmplitude_volts, 0.5);
        System().Close();
    }
    // Sources 6 and then 2 are asked when the board lacks 5.
    Open({{2, {10, 110}}});
    CCalConfig c;
    c.ResetFastExtClock();
    // (110 - 10) / 10 MHz, from the window of source 2.
    EXPECT_DOUBLE_EQ(c.ExtfCustomFrequencyStep_hz, 10e6);
}

TEST_F(CalClockResetTest, SlowClockFromZeroStartsAtATenth)
{
    Open({{4, {0, 250}}});
    CCalConfig c;
    c.ResetSlowExtClock();
    EXPECT_DOUBLE_EQ(c.ExtsLowerFreqLimit_hz, 25e6);
    EXPECT_DOUBLE_EQ(c.ExtsLowerFreqLimit50ohmsAc_hz, 25e6);
    // The fast clock gets 22.5 MHz from this same window. Here the step is a tenth of the full 250
    // MHz, not of what remains above the raised limit.
    EXPECT_DOUBLE_EQ(c.ExtsCustomFrequencyStep_hz, 25e6);
    EXPECT_EQ(c.ExtsUseCustomFrequencyStep, 1);
    EXPECT_EQ(c.ExtsAmplitude_volts, 2.0);
    System().Close();

    // A window with a single frequency leaves nothing to step through, so the reset has to switch
    // the custom step off. The flag is set beforehand to make that visible.
    Open({{4, {10, 10}}});
    c.ExtsUseCustomFrequencyStep = 1;
    c.ResetSlowExtClock();
    EXPECT_DOUBLE_EQ(c.ExtsLowerFreqLimit_hz, 10e6);
    EXPECT_DOUBLE_EQ(c.ExtsCustomFrequencyStep_hz, 1e6);
    EXPECT_EQ(c.ExtsUseCustomFrequencyStep, 0);
}

TEST_F(CalClockResetTest, PllClockStepDividesTheRangeInWholeMegahertz)
{
    // A span of 1000 MHz gives steps of 100 MHz. A span of 3 gives 1 MHz and not 0.3, with the
    // custom step still on. Spans of 0.5 and 0 also report 1 MHz, but switch it off.
    struct
    {
        double a, b, step;
        std::int32_t use;
    } const cases[] = {
        {1000, 2000, 1e8, 1}, {1000, 1003, 1e6, 1}, {1000, 1000.5, 1e6, 0}, {300, 300, 1e6, 0}};
    for (const auto& k : cases) {
        Open({{7, {k.a, k.b}}}, true);
        CCalConfig c;
        c.ResetPllExtClock();
        EXPECT_DOUBLE_EQ(c.ExtpLowerFreqLimit_hz, k.a * 1e6) << k.a << ".." << k.b;
        EXPECT_DOUBLE_EQ(c.ExtpLowerFreqLimit50ohmsAc_hz, k.a * 1e6);
        EXPECT_DOUBLE_EQ(c.ExtpCustomFrequencyStep_hz, k.step);
        EXPECT_EQ(c.ExtpUseCustomFrequencyStep, k.use);
        // A second config keeps the internal clock's results apart from the external ones, though
        // both resets read the window of source 7.
        CCalConfig d;
        d.ResetPllIntClock();
        EXPECT_DOUBLE_EQ(d.IntPllLowerFreqLimit_hz, k.a * 1e6);
        EXPECT_DOUBLE_EQ(d.IntPllCustomFrequencyStep_hz, k.step);
        EXPECT_EQ(d.IntPllUseCustomFrequencyStep, k.use);
        System().Close();
    }
}

// Only a board with the 10 MHz PLL flag adapts the internal PLL settings.
TEST_F(CalClockResetTest, InternalPllNeedsThePllFlag)
{
    // This window gave a 100 MHz step in the test above, so the flag alone accounts for the
    // unchanged settings.
    Open({{7, {1000, 2000}}}, false);
    CCalConfig c;
    c.ResetPllIntClock();
    EXPECT_EQ(Differences(c, CCalConfig()), std::vector<std::string>{});
}

TEST_F(CalClockResetTest, BoardWithoutTheClockSourceKeepsTheDefaults)
{
    Open({});
    // Starting away from the defaults proves that the resets write them: the PLL step goes from
    // 33333333.333 back to 1 MHz even though the open board offers no window.
    CCalConfig c = NonDefault();
    c.ResetFastExtClock();
    c.ResetSlowExtClock();
    c.ResetPllExtClock();
    EXPECT_EQ(c.ExtfLowerFreqLimit_hz, 1e7);
    EXPECT_EQ(c.ExtsLowerFreqLimit_hz, 1e7);
    EXPECT_EQ(c.ExtpCustomFrequencyStep_hz, 1e6);
    EXPECT_EQ(c.ExtpUseCustomFrequencyStep, 0);
}

} // namespace
