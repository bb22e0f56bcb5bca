// The clock and impedance dialogs: their checks, the increment and plugin rules, the clock
// resets adapted to the master board, and the 33 MHz step of a KV146.
#include "calibration/wizard/ui/CalExtFastConfigDlg.h"
#include "calibration/wizard/ui/CalExtPllConfigDlg.h"
#include "calibration/wizard/ui/CalExtSlowConfigDlg.h"
#include "calibration/wizard/ui/CalImpedanceConfigDlg.h"
#include "calibration/wizard/ui/CalIntClkConfigDlg.h"
#include "calibration/wizard/ui/CalIntPllConfigDlg.h"
#include "calibration/wizard/ui/CalPluginSelectDlg.h"
#include "tests/calibration/wizard/ui/CalOptionsDlgFixture.h"

#include "platform/Format.h"

#include <QListWidget>
#include <QPlainTextEdit>

#include <memory>

namespace korvel::test {
namespace {

using Fast = CCalExtFastConfigDlg;
using Slow = CCalExtSlowConfigDlg;
using Pll = CCalExtPllConfigDlg;

// Limits belong to the dialog, not to the kind of field: an amplitude of 4 passes in the slow
// clock dialog but exceeds the limit of 3 in the fast and PLL dialogs, and 120 % passes for the
// fast clock while 110 % is too much for the internal clock.
TEST_F(CalOptionsDlgTest, ClockAmplitudesAndSignalLevelsByDialog)
{
    struct
    {
        const char* name;
        // A factory instead of a finished dialog, so each row's dialog is built only when its turn
        // comes and starts without state from the rows before it.
        std::function<std::unique_ptr<CCalOptionsDlg>()> make;
        int id;
        const char* text;
        const char* refusal; // null: accepted
    } const cases[] = {
        {"slow 4 Vpp", [] { return std::make_unique<Slow>(); }, Slow::IDC_CLOCK_AMPLITUDE, "4", nullptr},
        {"fast 4 Vpp", [] { return std::make_unique<Fast>(); }, Fast::IDC_CLOCK_AMPLITUDE, "4",
         "Please enter a number between 0.001 and 3."},
        {"PLL 4 Vpp", [] { return std::make_unique<Pll>(); }, Pll::IDC_CLOCK_AMPLITUDE, "4",
         "Please enter a number between 0.001 and 3."},
        {"internal 110 %", [] { return std::make_unique<CCalIntClkConfigDlg>(); },
         CCalIntClkConfigDlg::IDC_SIGNAL_AMPLITUDE, "110", "Please enter a number between 0.001 and 100."},
        {"internal pass range 5000", [] { return std::make_unique<CCalIntClkConfigDlg>(); },
         CCalIntClkConfigDlg::IDC_PASS_RANGE, "5000", nullptr},
        {"fast 120 %", [] { return std::make_unique<Fast>(); }, Fast::IDC_SIGNAL_AMPLITUDE, "120", nullptr},
        {"slow 121 %", [] { return std::make_unique<Slow>(); }, Slow::IDC_SIGNAL_AMPLITUDE, "121",
         "Please enter a number between 0 and 120."},
        {"PLL internal 120 %", [] { return std::make_unique<CCalIntPllConfigDlg>(); },
         CCalIntPllConfigDlg::IDC_SIGNAL_AMPLITUDE, "120", nullptr},
        {"slow offset -101", [] { return std::make_unique<Slow>(); }, Slow::IDC_CLOCK_OFFSET, "-101",
         "Please enter a number between -100 and 100."},
        {"impedance 75 ohms", [] { return std::make_unique<CCalImpedanceConfigDlg>(); },
         CCalImpedanceConfigDlg::IDC_IMPEDANCE, "75", nullptr},
        {"samples 2049", [] { return std::make_unique<Pll>(); }, Pll::IDC_SAMPLES, "2049",
         "Please enter an integer between 2 and 2048."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        CCalConfig c;
        auto dlg = k.make();
        const int result = Run(*dlg, c, [&](platform::Dialog& d) {
            Set(d, k.id, k.text);
            // A refusal keeps the dialog open with the focus on the offending field, so the row
            // has to leave through Cancel. An accepted text closes the dialog with OK.
            if (k.refusal) {
                ExpectRefused(d, k.refusal);
                EXPECT_EQ(d.focusWidget(), d.Item(k.id));
                d.Click(platform::IDCANCEL);
            } else {
                d.Click(platform::IDOK);
            }
        });
        EXPECT_EQ(result, k.refusal ? platform::IDCANCEL : platform::IDOK);
    }
}

TEST_F(CalOptionsDlgTest, IncrementRadiosEnableTheStepWhichIsCheckedEvenWhenDisabled)
{
    CCalConfig c;
    c.ExtsUseCustomFrequencyStep = 1;
    Slow dlg;
    Run(dlg, c, [&](platform::Dialog& d) {
        EXPECT_TRUE(Checked(d, Slow::IDC_USER_DEFINED));
        EXPECT_TRUE(Enabled(d, Slow::IDC_STEP));
        // Choosing the ratio disables the step field but does not exempt it from the check: its 0
        // is still refused, and OK works only after a valid step is entered.
        d.Click(Slow::IDC_RATIO);
        EXPECT_FALSE(Enabled(d, Slow::IDC_STEP));
        Set(d, Slow::IDC_STEP, "0");
        ExpectRefused(d, "Please enter a number between 1e-06 and 1000000.");
        Set(d, Slow::IDC_STEP, "2.5");
        Set(d, Slow::IDC_LOWER, "0.25");
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(c.ExtsUseCustomFrequencyStep, 0);
    // The fields are in MHz and the configuration in Hz, so 2.5 becomes 2.5e6. The step is stored
    // even though the ratio was chosen and the custom step flag is 0.
    EXPECT_DOUBLE_EQ(c.ExtsCustomFrequencyStep_hz, 2.5e6);
    EXPECT_DOUBLE_EQ(c.ExtsLowerFreqLimit_hz, 250000.0);
    // One lower limit field feeds two settings, the general limit and the one for 50 ohms AC, so
    // both must change together.
    EXPECT_DOUBLE_EQ(c.ExtsLowerFreqLimit50ohmsAc_hz, 250000.0);

    CCalConfig p;
    CCalIntPllConfigDlg pll;
    Run(pll, p, [&](platform::Dialog& d) {
        // A default configuration has no custom step, so the field starts disabled and the user
        // defined radio has to enable it.
        EXPECT_FALSE(Enabled(d, CCalIntPllConfigDlg::IDC_STEP));
        d.Click(CCalIntPllConfigDlg::IDC_USER_DEFINED);
        EXPECT_TRUE(Enabled(d, CCalIntPllConfigDlg::IDC_STEP));
        Set(d, CCalIntPllConfigDlg::IDC_LOWER, "3");
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(p.IntPllUseCustomFrequencyStep, 1);
    EXPECT_DOUBLE_EQ(p.IntPllLowerFreqLimit_hz, 3e6);
    EXPECT_DOUBLE_EQ(p.IntPllLowerFreqLimit50ohmsAc_hz, 3e6);
}

TEST_F(CalOptionsDlgTest, PluginNameChooserAndConfigure)
{
    int configured = 0;
    std::string configuredPath;
    // This hook takes the place of the plugin's own configuration and just counts the calls and
    // keeps the path, which shows what the dialog would have configured.
    CCalOptionsDlg::ConfigurePluginHook() = [&](platform::Dialog&, const std::string& path) {
        ++configured;
        configuredPath = path;
    };
    CCalOptionsDlg::ChoosePluginHook() = [&](platform::Dialog&, const CCalPluginInfoList& list,
                                             std::string& path) {
        // The chooser must get the very list lent through PluginList, hence the comparison of
        // addresses. The path goes in as the current choice and comes back as the new one;
        // returning true accepts it.
        EXPECT_EQ(&list, &plugins);
        EXPECT_EQ(path, "/nowhere/clock.so");
        path = PluginPath();
        return true;
    };
    CCalConfig c;
    c.ExtFastPluginPath = "/nowhere/clock.so";
    Fast dlg;
    dlg.PluginList = &plugins;
    Run(dlg, c, [&](platform::Dialog& d) {
        // Not in the list: no name, Configure... disabled.
        EXPECT_EQ(d.ItemText(Fast::IDC_PLUGIN), "");
        EXPECT_FALSE(Enabled(d, Fast::IDC_CONFIGURE));
        d.Click(Fast::IDC_CHOOSE);
        // The choice refreshes the name and the Configure... button at once, before OK. The
        // configuration itself is compared only after the dialog has closed.
        EXPECT_EQ(d.ItemText(Fast::IDC_PLUGIN), "Simulator calibrator plugin");
        EXPECT_TRUE(Enabled(d, Fast::IDC_CONFIGURE));
        d.Click(Fast::IDC_CONFIGURE);
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(configured, 1);
    EXPECT_EQ(configuredPath, PluginPath());
    EXPECT_EQ(c.ExtFastPluginPath, PluginPath());

    // An empty path asks for a plugin and configures nothing.
    CCalConfig empty;
    Pll pll;
    pll.PluginList = &plugins;
    Run(pll, empty, [&](platform::Dialog& d) {
        EXPECT_EQ(d.ItemText(Pll::IDC_PLUGIN), "");
        EXPECT_FALSE(Enabled(d, Pll::IDC_CONFIGURE));
        // Click reaches the command although the button is disabled, so the handler needs its own
        // check for an empty path. The answer is queued first because the message appears during
        // the click.
        prompts.Answer(platform::IDOK, "Please select a calibrator plugin.");
        d.Click(Pll::IDC_CONFIGURE);
        d.Click(platform::IDCANCEL);
    });
    // Still the one call from the first dialog: the empty path never reached the hook.
    EXPECT_EQ(configured, 1);
}

// A path that names the catalogue's plugin only when letter case is ignored shows its name,
// but is not opened.
TEST_F(CalOptionsDlgTest, ConfigureOpensOnlyAPathTheCatalogueHoldsExactly)
{
    int configured = 0;
    CCalOptionsDlg::ConfigurePluginHook() = [&](platform::Dialog&, const std::string&) { ++configured; };
    std::string path = PluginPath();
    path.back() = 'o'; // ".../KorvelDSo"
    CCalConfig c;
    c.ExtSlowPluginPath = path;
    Slow dlg;
    dlg.PluginList = &plugins;
    Run(dlg, c, [&](platform::Dialog& d) {
        EXPECT_EQ(d.ItemText(Slow::IDC_PLUGIN), "Simulator calibrator plugin");
        // The button follows the same lookup as the name, so it is enabled here. The exact
        // comparison happens only on the click, which ends in the message queued below and not in
        // the hook.
        ASSERT_TRUE(Enabled(d, Slow::IDC_CONFIGURE));
        prompts.Answer(platform::IDOK, "Open calibrator plugin failed.");
        d.Click(Slow::IDC_CONFIGURE);
        d.Click(platform::IDCANCEL);
    });
    EXPECT_EQ(configured, 0);
}

TEST_F(CalOptionsDlgTest, FastClockResetAdaptsToTheBoardAndKeepsThePluginPath)
{
    // The board has to be open before Reset is pressed, because Reset adapts the defaults to it.
    // The expected step of 24.9 is a tenth of the span from 1 to 250 given here.
    OpenBoard({{5, {1, 250}}});
    CCalConfig c;
    c.ExtFastPluginPath = PluginPath();
    Fast dlg;
    dlg.PluginList = &plugins;
    Run(dlg, c, [&](platform::Dialog& d) {
        ResetYes(d, Fast::IDC_RESET);
        EXPECT_EQ(d.ItemText(Fast::IDC_LOWER), "1");
        EXPECT_EQ(d.ItemText(Fast::IDC_STEP), "24.9");
        EXPECT_TRUE(Checked(d, Fast::IDC_USER_DEFINED));
        EXPECT_TRUE(Enabled(d, Fast::IDC_STEP));
        EXPECT_EQ(d.ItemText(Fast::IDC_PLUGIN), "Simulator calibrator plugin");
        EXPECT_TRUE(Enabled(d, Fast::IDC_CONFIGURE));
        // Reset has already written to the configuration, so Cancel does not bring the old clock
        // values back. The expectations after the run rely on this.
        d.Click(platform::IDCANCEL);
    });
    // The plugin path is the one setting checked here that Reset leaves alone, so the name and the
    // Configure... button also stayed as they were.
    EXPECT_EQ(c.ExtFastPluginPath, PluginPath());
    EXPECT_DOUBLE_EQ(c.ExtfLowerFreqLimit_hz, 1e6);
    EXPECT_DOUBLE_EQ(c.ExtfLowerFreqLimit50ohmsAc_hz, 1e6);
    EXPECT_DOUBLE_EQ(c.ExtfCustomFrequencyStep_hz, 24.9e6);
    EXPECT_EQ(c.ExtfUseCustomFrequencyStep, 1);
}

TEST_F(CalOptionsDlgTest, ImpedanceResetShowsZero)
{
    CCalConfig c;
    c.ImpedanceCorrection_ohms = 42.5;
    CCalImpedanceConfigDlg dlg;
    Run(dlg, c, [&](platform::Dialog& d) {
        EXPECT_EQ(d.ItemText(CCalImpedanceConfigDlg::IDC_IMPEDANCE), "42.5");
        ResetYes(d, CCalImpedanceConfigDlg::IDC_RESET);
        EXPECT_EQ(d.ItemText(CCalImpedanceConfigDlg::IDC_IMPEDANCE), "0");
        d.Click(platform::IDCANCEL);
    });
    // Zero after Cancel shows that Reset changed the configuration itself and not just the field.
    EXPECT_EQ(c.ImpedanceCorrection_ohms, 0.0);
}

TEST_F(CalOptionsDlgTest, PllStepOf33MHzIsAThirdOf100MHzOnlyOnAKv146)
{
    for (std::uint32_t type : {46u, 13u}) {
        SCOPED_TRACE(type);
        OpenBoard({}, type);
        CCalConfig c;
        Pll dlg;
        Run(dlg, c, [&](platform::Dialog& d) {
            d.Click(Pll::IDC_USER_DEFINED);
            Set(d, Pll::IDC_STEP, "33");
            d.Click(platform::IDOK);
        });
        // The comparison is exact on purpose. The stored value is 33333333.333 with three
        // decimals, which is a different double from 1e8 / 3, so computing the third instead of
        // using this constant would fail here. With the other type, 33 is simply scaled to 33e6.
        EXPECT_EQ(c.ExtpCustomFrequencyStep_hz, type == 46 ? 33333333.333 : 33e6);
        // Closes this board so that the next round can open one of the other type.
        System().Close();
    }
}

TEST_F(CalOptionsDlgTest, InternalClockListsTheMasterSampleRatesAndOpensItsHelp)
{
    // The dialog's constructor already fills FrequenciesTested from the master board, as the check
    // before Run shows, so the board must be open before the dialog is built.
    OpenBoard();
    std::string expected;
    // One line for each row of the table, with two decimals and an exponent: 1e8 gives "1.00e+08
    // Hz".
    for (const auto& row : System().GetMasterBoard()->GetSampleRateTable())
        expected += platform::Format("%.2e Hz\r\n", row.m_value);
    // An empty table would make both comparisons below pass without testing anything.
    ASSERT_FALSE(expected.empty());
    CCalConfig c;
    CCalIntClkConfigDlg dlg;
    EXPECT_EQ(dlg.FrequenciesTested, expected);
    Run(dlg, c, [&](platform::Dialog& d) {
        auto* list = d.Control<QPlainTextEdit>(CCalIntClkConfigDlg::IDC_FREQUENCIES);
        EXPECT_FALSE(list->isEnabled());
        // QPlainTextEdit returns its lines separated by a plain newline, so the carriage returns
        // of the expected text are removed before comparing.
        EXPECT_EQ(list->toPlainText().toStdString(),
                  QString::fromStdString(expected).remove('\r').toStdString());
        PressF1(d);
        d.Click(platform::IDOK);
    });
    EXPECT_TRUE(OpenedTopic(0x20000 + 300));
}

} // namespace
// Without a test's own hooks, "..." runs the plugin chooser on the lent catalogue and Configure...
// the chosen plugin's own dialog flow.
TEST_F(CalOptionsDlgTest, TheChooserPicksThePluginConfigureReaches)
{
    CCalConfig c;
    c.ExtFastPluginPath = "/nowhere/clock.so";
    Fast dlg;
    dlg.PluginList = &plugins;
    // The catalogue's built-in calibrator is the program's own path.
    auto& program = CGlobal::Instance().m_programPath;
    // The program path is shared by the whole process, so it is kept here and put back after the
    // run for the tests that follow.
    const auto savedProgram = program;
    program = PluginPath();
    int chooserShown = 0;
    Run(dlg, c, [&](platform::Dialog& d) {
        // The chooser is modal and runs inside the click on "...", so its script has to be
        // registered before that click. The inner d is the chooser and hides the clock dialog's d.
        prompts.Dialog(CCalPluginSelectDlg::IDD, [&](platform::Dialog& d) {
            ++chooserShown;
            auto* list = d.Control<QListWidget>(CCalPluginSelectDlg::IDC_LIST);
            // A failed ASSERT leaves only this lambda, not the test. The null check must come
            // before the list is used.
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->count(), 1);
            list->setCurrentRow(0);
            d.Click(platform::IDOK);
        });
        d.Click(Fast::IDC_CHOOSE);
        EXPECT_EQ(d.ItemText(Fast::IDC_PLUGIN), "Simulator calibrator plugin");
        // The built-in calibrator shows no dialog of its own here and asks nothing.
        d.Click(Fast::IDC_CONFIGURE);
        d.Click(platform::IDOK);
    });
    program = savedProgram;
    EXPECT_EQ(chooserShown, 1);
    // The path comes from the catalogue entry picked in row 0 and replaces the unknown one once OK
    // is pressed.
    EXPECT_EQ(c.ExtFastPluginPath, PluginPath());
    // Nothing queued may be left over, which also proves that the chooser script was used.
    EXPECT_TRUE(prompts.Done());
}

} // namespace korvel::test
