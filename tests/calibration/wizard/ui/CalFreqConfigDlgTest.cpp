// The frequency response options: conversions, the power correction choice with its file and
// plugin, the enable rules, Reset and help.
#include "calibration/wizard/ui/CalFreqConfigDlg.h"

#include "tests/calibration/wizard/ui/CalOptionsDlgFixture.h"

#include <filesystem>
#include <fstream>

namespace korvel::test {
namespace {

using F = CCalFreqConfigDlg;

// Stored limits are percentages of the sampling rate, while the dialog shows percentages of
// Nyquist, which is half that rate, so the shown number is twice the stored one. The lower limit
// is stored in Hz and shown in MHz.
TEST_F(CalOptionsDlgTest, FrequencyResponseShowsNyquistPercentAndMegahertz)
{
    CCalConfig c;
    c.UpperFrequencyLimit_percent = 25;
    c.UpperFrequencyLimit1MOhm_percent = 40;
    c.LowerFrequencyLimit_hz = 10;
    F dlg;
    Run(dlg, c, [&](platform::Dialog& d) {
        // 25 stored gives 50 here, and 40 gives 80 below.
        EXPECT_EQ(d.ItemText(F::IDC_UPPER_50_OHM), "50");
        EXPECT_EQ(d.ItemText(F::IDC_UPPER_1_MOHM), "80");
        // 10 Hz is 0.00001 MHz, which the box shows in exponent form.
        EXPECT_EQ(d.ItemText(F::IDC_LOWER), "1e-05");
        for (int label :
             {F::IDC_UPPER_50_OHM_LABEL, F::IDC_UPPER_1_MOHM_LABEL, F::IDC_LOWER_50_OHM_AC_LABEL}) {
            EXPECT_EQ(d.ItemText(label).find("Ohm"), std::string::npos) << label;
            EXPECT_NE(d.ItemText(label).find("Ω"), std::string::npos) << label;
        }
        Set(d, F::IDC_UPPER_50_OHM, "100");
        Set(d, F::IDC_LOWER, "0.1");
        // Zero lies just above the allowed range. The refusal leaves the dialog open, so the next
        // value can be typed, and -0.01 shows that the upper bound itself is accepted.
        Set(d, F::IDC_LOWER_PASS, "0");
        ExpectRefused(d, "Please enter a number between -100 and -0.01.");
        Set(d, F::IDC_LOWER_PASS, "-0.01");
        d.Click(platform::IDOK);
    });
    // OK converts back: 100 is halved to 50, and 0.1 MHz becomes 100000 Hz. The 1 MOhm limit was
    // never edited and must survive the round trip as 40.
    EXPECT_EQ(c.UpperFrequencyLimit_percent, 50.0);
    EXPECT_EQ(c.UpperFrequencyLimit1MOhm_percent, 40.0);
    EXPECT_EQ(c.LowerFrequencyLimit_hz, 100000.0);
    EXPECT_EQ(c.LowerPassRange_decibels, -0.01);
}

TEST_F(CalOptionsDlgTest, FrequencyResponseEnableRules)
{
    CCalConfig c;
    // A plugin path alone doesn't choose the sensor. With both power flags at their defaults the
    // dialog opens on no correction, and everything below stays disabled.
    c.PowerPluginPath = PluginPath();
    F dlg;
    dlg.PluginList = &plugins;
    Run(dlg, c, [&](platform::Dialog& d) {
        EXPECT_TRUE(Checked(d, F::IDC_POWER_NONE));
        for (int id : {F::IDC_STEP, F::IDC_REFERENCE, F::IDC_FILE_LABEL, F::IDC_FILE, F::IDC_CHOOSE_FILE,
                       F::IDC_PLUGIN_LABEL, F::IDC_PLUGIN, F::IDC_CHOOSE_PLUGIN, F::IDC_CONFIGURE})
            EXPECT_FALSE(Enabled(d, id)) << id;
        d.Click(F::IDC_USER_DEFINED);
        EXPECT_TRUE(Enabled(d, F::IDC_STEP));
        d.Click(F::IDC_OVERRIDE_REFERENCE);
        EXPECT_TRUE(Enabled(d, F::IDC_REFERENCE));
        // The three power choices exclude each other, so picking one enables its own controls and
        // disables those of the other.
        d.Click(F::IDC_POWER_FILE);
        for (int id : {F::IDC_FILE_LABEL, F::IDC_FILE, F::IDC_CHOOSE_FILE})
            EXPECT_TRUE(Enabled(d, id)) << id;
        EXPECT_FALSE(Enabled(d, F::IDC_PLUGIN));
        d.Click(F::IDC_POWER_SENSOR);
        EXPECT_FALSE(Enabled(d, F::IDC_FILE));
        for (int id : {F::IDC_PLUGIN_LABEL, F::IDC_PLUGIN, F::IDC_CHOOSE_PLUGIN, F::IDC_CONFIGURE})
            EXPECT_TRUE(Enabled(d, id)) << id;
        // The box shows the name found in PluginList for the stored path, not the path itself.
        EXPECT_EQ(d.ItemText(F::IDC_PLUGIN), "Simulator calibrator plugin");
        d.Click(F::IDC_PEAK_TO_PEAK);
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(c.UseCustomFrequencyStep, 1);
    EXPECT_EQ(c.OverrideZeroDbReference, 1);
    EXPECT_EQ(c.MeasureVpp, 1);
    // The radio choice is stored as two flags, and the sensor choice must leave the file flag at
    // 0.
    EXPECT_EQ(c.EnablePowerPlugin, 1);
    EXPECT_EQ(c.LoadPowerDataFromFile, 0);
    // Reading from a sensor gives the power data a folder.
    EXPECT_EQ(c.PowerDataFileFolder, CGlobal::Instance().m_calibrationDataFolder.string());

    // A path not in the list: no name, Configure... disabled.
    c.PowerPluginPath = "/nowhere/sensor.so";
    F other;
    other.PluginList = &plugins;
    // This second dialog starts from the configuration the first one stored, so the sensor is
    // already chosen.
    Run(other, c, [&](platform::Dialog& d) {
        EXPECT_TRUE(Checked(d, F::IDC_POWER_SENSOR));
        EXPECT_EQ(d.ItemText(F::IDC_PLUGIN), "");
        EXPECT_FALSE(Enabled(d, F::IDC_CONFIGURE));
        // Passing through the file choice before none checks that only the final choice is stored:
        // both flags end at 0.
        d.Click(F::IDC_POWER_FILE);
        d.Click(F::IDC_POWER_NONE);
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(c.EnablePowerPlugin, 0);
    EXPECT_EQ(c.LoadPowerDataFromFile, 0);
}

TEST_F(CalOptionsDlgTest, FrequencyResponsePowerChoiceNeedsItsFileOrPlugin)
{
    const std::filesystem::path file = home.Root() / "sensor.power";
    // The content is arbitrary, because OK accepts this file again at the end of the test.
    std::ofstream(file) << "data";
    CCalConfig c;
    c.LoadPowerDataFromFile = 1;
    F dlg;
    dlg.PluginList = &plugins;
    Run(dlg, c, [&](platform::Dialog& d) {
        EXPECT_TRUE(Checked(d, F::IDC_POWER_FILE));
        // The file choice is set but no path is, so OK is refused and the focus goes to the box
        // that needs filling.
        ExpectRefused(d, "Please select a file.");
        EXPECT_EQ(d.focusWidget(), d.Item(F::IDC_FILE));
        prompts.Choose(platform::PromptKind::OpenFile, {file.string()});
        d.Click(F::IDC_CHOOSE_FILE);
        EXPECT_EQ(d.ItemText(F::IDC_FILE), file.string());
        // The path is still in the box, but the file is gone by the time OK is pressed, so
        // existence is checked then and not just when choosing.
        std::filesystem::remove(file);
        ExpectRefused(d, "File not found.\n" + file.string());
        // Put the file back so that the last OK can succeed.
        std::ofstream(file) << "data";
        d.Click(F::IDC_POWER_SENSOR);
        ExpectRefused(d, "Please select a calibrator plugin.");
        EXPECT_EQ(d.focusWidget(), d.Item(F::IDC_PLUGIN));
        // The path chosen earlier is kept while the sensor choice is active, so going back needs
        // no new selection.
        d.Click(F::IDC_POWER_FILE);
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(c.PowerDataFilePath, file.string());
    EXPECT_EQ(c.LoadPowerDataFromFile, 1);
    EXPECT_EQ(c.EnablePowerPlugin, 0);
}

TEST_F(CalOptionsDlgTest, FrequencyResponsePluginChooserAndConfigure)
{
    int configured = 0;
    // The hooks take the place of the chooser and the plugin's own settings dialog. The chooser
    // receives the current path, empty here, and returns true to have its replacement taken over.
    CCalOptionsDlg::ChoosePluginHook() = [&](platform::Dialog&, const CCalPluginInfoList&,
                                             std::string& path) {
        EXPECT_EQ(path, "");
        path = PluginPath();
        return true;
    };
    CCalOptionsDlg::ConfigurePluginHook() = [&](platform::Dialog& owner, const std::string& path) {
        EXPECT_EQ(owner.TemplateId(), F::IDD);
        EXPECT_EQ(path, PluginPath());
        ++configured;
    };
    CCalConfig c;
    c.EnablePowerPlugin = 1;
    F dlg;
    dlg.PluginList = &plugins;
    Run(dlg, c, [&](platform::Dialog& d) {
        EXPECT_FALSE(Enabled(d, F::IDC_CONFIGURE));
        // With no plugin chosen, the click brings up this message and doesn't reach the configure
        // hook.
        prompts.Answer(platform::IDOK, "Please select a calibrator plugin.");
        d.Click(F::IDC_CONFIGURE);
        d.Click(F::IDC_CHOOSE_PLUGIN);
        EXPECT_TRUE(Enabled(d, F::IDC_CONFIGURE));
        d.Click(F::IDC_CONFIGURE);
        d.Click(platform::IDOK);
    });
    // Of the two Configure clicks only the one after choosing a plugin counts.
    EXPECT_EQ(configured, 1);
    EXPECT_EQ(c.PowerPluginPath, PluginPath());
}

TEST_F(CalOptionsDlgTest, FrequencyResponseResetAlsoEmptiesThePowerDataFolder)
{
    CCalConfig c;
    c.UpperFrequencyLimit_percent = 10;
    c.UpperFrequencyLimit1MOhm_percent = 20;
    c.EnablePowerPlugin = 1;
    c.PowerDataFileFolder = "/data/power/";
    c.PowerDataFilePath = "/data/power/a.power";
    c.PowerPluginPath = PluginPath();
    c.UseCustomFrequencyStep = 1;
    F dlg;
    dlg.PluginList = &plugins;
    Run(dlg, c, [&](platform::Dialog& d) {
        // Reset acts on the configuration itself, so the values checked after the dialog closes
        // hold although it is left with Cancel.
        ResetYes(d, F::IDC_RESET);
        // The default limit is 50 percent of the sampling rate, shown as 100 percent of Nyquist.
        EXPECT_EQ(d.ItemText(F::IDC_UPPER_50_OHM), "100");
        EXPECT_EQ(d.ItemText(F::IDC_UPPER_1_MOHM), "100");
        EXPECT_TRUE(Checked(d, F::IDC_POWER_NONE));
        EXPECT_TRUE(Checked(d, F::IDC_RATIO));
        EXPECT_FALSE(Enabled(d, F::IDC_STEP));
        EXPECT_FALSE(Enabled(d, F::IDC_PLUGIN));
        // The file and plugin paths outlive Reset, even though the choice that used them goes back
        // to none.
        EXPECT_EQ(d.ItemText(F::IDC_FILE), "/data/power/a.power");
        PressF1(d);
        d.Click(platform::IDCANCEL);
    });
    EXPECT_EQ(c.PowerDataFileFolder, "");
    EXPECT_EQ(c.PowerDataFilePath, "/data/power/a.power");
    EXPECT_EQ(c.PowerPluginPath, PluginPath());
    // Apart from the two kept paths, the configuration must equal a freshly constructed one.
    // Copying those paths over leaves the comparison to catch any other setting Reset misses.
    CCalConfig expected;
    expected.PowerDataFilePath = c.PowerDataFilePath;
    expected.PowerPluginPath = c.PowerPluginPath;
    EXPECT_EQ(Differences(c, expected), std::vector<std::string>{});
    EXPECT_TRUE(OpenedTopic(131359));
}

} // namespace
} // namespace korvel::test
