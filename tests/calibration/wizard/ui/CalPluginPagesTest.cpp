// The plugin and switch pages, the configure flow, the plugin chooser and the optional-plugins
// dialog over test calibrators in the user's Plugins folder.
#include "tests/calibration/wizard/ui/CalWizardFixture.h"

#include "calibration/wizard/ui/CalPluginConfigDlg.h"
#include "calibration/wizard/ui/CalPluginConfigure.h"
#include "calibration/wizard/ui/CalPluginListBox.h"
#include "calibration/wizard/ui/CalPluginPage.h"
#include "calibration/wizard/ui/CalPluginSelectDlg.h"
#include "calibration/wizard/ui/CalSwitchPluginPage.h"

#include <QCheckBox>
#include <QLineEdit>

namespace korvel::test {
namespace {

// Runs the calibrator plugin pages and dialogs modally with test calibrator copies in place of
// real plugins. A test puts its calibrators in place first, then opens the system and fills a
// catalogue or builds a sheet, so the lists have something to find. Expected dialogs and message
// answers are queued on ScriptedPrompts before the call that raises them, and the queued handler
// then works the controls while DoModal is running. Results are read back from the dialog members,
// from the calibrator's script, which counts the commands it received, or from the shared
// CCalConfig instance.
class CalPluginPagesTest : public CalWizardTest
{
};

TEST_F(CalPluginPagesTest, LeavingWithoutAPluginNamesWhatIsMissing)
{
    ASSERT_TRUE(OpenSystem(1, false)); // no calibrator installed
    CCalPropSheet sheet(sid::CalWizardCaption, nullptr, CCalPropSheet::PagePlugin, QPixmap(), QPixmap(),
                        false);
    ScriptedPrompts prompts;
    prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
        CCalPropSheet& s = Sheet(d);
        EXPECT_EQ(ActiveId(s), CCalPluginPage::IDD);
        // The answer is queued before the click because the message comes up while Click is still
        // running. Next and Back are both refused and leave the page active, so each needs its own
        // answer; Cancel gets out without one.
        prompts.Answer(platform::IDOK, "No calibrator plugin was found.");
        s.Click(platform::ID_WIZNEXT);
        EXPECT_EQ(ActiveId(s), CCalPluginPage::IDD);
        prompts.Answer(platform::IDOK, "No calibrator plugin was found.");
        s.Click(platform::ID_WIZBACK);
        EXPECT_EQ(ActiveId(s), CCalPluginPage::IDD);
        s.Click(platform::IDCANCEL);
    });
    sheet.DoModal();
    EXPECT_TRUE(prompts.Done());
}

TEST_F(CalPluginPagesTest, TheSelectionShowsVersionAndDescriptionAndBecomesThePath)
{
    TestCalibratorCopy& first = Calibrator("A.so");
    TestCalibratorCopy& second = Calibrator("B.so");
    ASSERT_TRUE(OpenSystem(1, false));
    // Stored before the sheet is built, and different from the plugin page's starting choice
    // (A.so), so the switch page check below can tell the two paths apart.
    CCalConfig::Instance().SwitchPluginPath = second.path.string();
    {
        CCalPropSheet sheet(sid::CalWizardCaption, nullptr, CCalPropSheet::PagePlugin, QPixmap(), QPixmap(),
                            false);
        ScriptedPrompts prompts;
        prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
            CCalPropSheet& s = Sheet(d);
            CCalPluginPage& page = s.PluginPage();
            auto* list = page.Control<CCalPluginListBox>(CCalPluginPage::IDC_LIST);
            // Guards the row change below, which needs a second entry. A failed ASSERT inside a
            // lambda returns from the lambda, not from the test.
            ASSERT_EQ(list->count(), 2);
            // No stored path: the first plugin.
            EXPECT_EQ(page.m_path, first.path.string());
            EXPECT_EQ(page.ItemText(CCalPluginPage::IDC_VERSION), "3.0.0.7");
            EXPECT_EQ(page.ItemText(CCalPluginPage::IDC_DESCRIPTION), "Scripted for the tests");
            list->setCurrentRow(1);
            // Changing the row is enough to update m_path and m_displayName; no button has to be
            // pressed first.
            EXPECT_EQ(page.m_path, second.path.string());
            EXPECT_EQ(page.m_displayName, "Test calibrator");
            s.Click(platform::ID_WIZNEXT);
            // The switch page starts on the stored switch plugin and has no More....
            EXPECT_EQ(ActiveId(s), CCalSwitchPluginPage::IDD);
            EXPECT_EQ(s.SwitchPage().m_path, second.path.string());
            // The switch page is asked for the plugin page's control id, and a null result means
            // the control does not exist there, not that it is disabled or hidden.
            EXPECT_EQ(s.SwitchPage().Item(CCalPluginPage::IDC_MORE), nullptr);
            // Cancel closes the sheet here, yet the path check after the block still expects B.so:
            // the plugin choice is kept even when the wizard is abandoned.
            s.Click(platform::IDCANCEL);
        });
        sheet.DoModal();
    }
    // The sheet saves the pages' choices when it closes.
    EXPECT_EQ(CCalConfig::Instance().PluginPath, second.path.string());
}

TEST_F(CalPluginPagesTest, TheConfigureFlowTellsWhyThereIsNoDialog)
{
    TestCalibratorCopy& cal = Calibrator("A.so");
    ASSERT_TRUE(OpenSystem(1, false));
    CCalPluginInfoList list;
    // The catalogue is filled before any row touches the script, so the row that lowers the
    // version to 2 changes a plugin that is already listed.
    list.Fill();
    const struct
    {
        std::function<void()> setUp;
        std::string path;
        const char* message; // null: the plugin showed its dialog
    } cases[] = {
        {[&] { cal.script->result = CALIBRATOR_UNSUPPORTED_COMMAND; }, cal.path.string(),
         "This plugin does not have a configuration dialog box."},
        {[&] { cal.script->result = CALIBRATOR_ERROR; }, cal.path.string(),
         "The plugin was unable to display a configuration dialog box."},
        {[&] { cal.script->versionMajor = 2; }, cal.path.string(), "Open calibrator plugin failed."},
        {[] {}, (home.Root() / "A.so").string(), "Open calibrator plugin failed."},
        {[] {}, "", "Please select a calibrator plugin."},
        {[] {}, cal.path.string(), nullptr},
    };
    // The script is replaced at the start of each pass, then the row's change is applied, then
    // closeResultSet. The order matters: a reset after setUp would wipe the row's change. The
    // fresh script also restarts the command counts, without which the exact counts below would
    // add up over the rows.
    for (const auto& c : cases) {
        *cal.script = TestCalibratorScript();
        c.setUp();
        cal.script->closeResultSet = true; // CLOSE succeeds whatever the other commands answer
        ScriptedPrompts prompts;
        if (c.message)
            prompts.Answer(platform::IDOK, c.message);
        ConfigureCalibratorPlugin(c.path, nullptr, &list);
        EXPECT_TRUE(prompts.Done()) << c.path;
        const bool configured = cal.script->Count(CALIBRATOR_CONFIGURE) == 1;
        // CONFIGURE is expected when the path is the installed one and the major version is at
        // least 3. The unsupported and error rows therefore still count one CONFIGURE, since the
        // plugin was opened and asked before it refused. With major version 2, the wrong folder or
        // the empty path, the count is 0 and no CLOSE is due either.
        EXPECT_EQ(configured, c.path == cal.path.string() && cal.script->versionMajor >= 3);
        // Whatever opened was closed again.
        EXPECT_EQ(cal.script->Count(CALIBRATOR_CLOSE), configured ? 1u : 0u);
    }
}

TEST_F(CalPluginPagesTest, TheChooserShowsThePropertiesOfTheSelection)
{
    TestCalibratorCopy& first = Calibrator("A.so");
    TestCalibratorCopy& second = Calibrator("B.so");
    ASSERT_TRUE(OpenSystem(1, false));
    CCalPluginInfoList list;
    list.Fill();
    CCalPluginSelectDlg dlg(&list);
    // Set before DoModal, so the chooser opens on B.so instead of the first entry.
    dlg.m_path = second.path.string();
    ScriptedPrompts prompts;
    prompts.Dialog(CCalPluginSelectDlg::IDD, [&](platform::Dialog& d) {
        EXPECT_EQ(d.ItemText(CCalPluginSelectDlg::IDC_FILE), "B.so");
        EXPECT_EQ(d.ItemText(CCalPluginSelectDlg::IDC_VERSION), "3.0.0.7");
        EXPECT_FALSE(d.ItemText(CCalPluginSelectDlg::IDC_DATE).empty());
        EXPECT_TRUE(d.Item(CCalPluginSelectDlg::IDC_FILE_LABEL)->isEnabled());
        auto* box = d.Control<CCalPluginListBox>(CCalPluginSelectDlg::IDC_LIST);
        // A double click only shows the properties.
        box->setCurrentRow(0);
        // Emitting the signal does not move the selection, so the row is set beforehand. The
        // dialog has to stay open: a double click must not act as OK.
        emit box->itemDoubleClicked(box->item(0));
        EXPECT_TRUE(d.IsOpen());
        EXPECT_EQ(d.ItemText(CCalPluginSelectDlg::IDC_FILE), "A.so");
        // Row -1 leaves the list without a current item, which must blank the properties and grey
        // their labels. A row is selected again before OK so that there is a path to return.
        box->setCurrentRow(-1);
        EXPECT_EQ(d.ItemText(CCalPluginSelectDlg::IDC_FILE), "");
        EXPECT_FALSE(d.Item(CCalPluginSelectDlg::IDC_FILE_LABEL)->isEnabled());
        box->setCurrentRow(0);
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), platform::IDOK);
    EXPECT_EQ(dlg.m_path, first.path.string());
}

TEST_F(CalPluginPagesTest, TheOptionalPluginsDialogKeepsAPathOutsideTheCatalogue)
{
    TestCalibratorCopy& cal = Calibrator("A.so");
    ASSERT_TRUE(OpenSystem(1, false));
    CCalPluginInfoList list;
    list.Fill();
    CCalPluginConfigDlg dlg(&list);
    dlg.m_enable = 0;
    dlg.m_path = "/nowhere/RfSwitch.so";
    ScriptedPrompts prompts;
    prompts.Dialog(CCalPluginConfigDlg::IDD, [&](platform::Dialog& d) {
        EXPECT_EQ(d.ItemText(CCalPluginConfigDlg::IDC_PLUGIN), "");
        EXPECT_FALSE(d.Item(CCalPluginConfigDlg::IDC_SELECT)->isEnabled());
        // With the box unticked Select... is disabled, but Configure stays available, even for a
        // path the catalogue does not know and shows with an empty name.
        EXPECT_TRUE(d.Item(CCalPluginConfigDlg::IDC_CONFIGURE)->isEnabled());
        d.Control<QCheckBox>(CCalPluginConfigDlg::IDC_ENABLE)->click();
        EXPECT_TRUE(d.Item(CCalPluginConfigDlg::IDC_SELECT)->isEnabled());
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), platform::IDOK);
    EXPECT_EQ(dlg.m_enable, 1);
    EXPECT_EQ(dlg.m_path, "/nowhere/RfSwitch.so");

    // Select... takes the chooser's plugin and shows its name.
    prompts.Dialog(CCalPluginConfigDlg::IDD, [&](platform::Dialog& d) {
        // The chooser is queued from inside the outer handler, just before the click that opens
        // it. Its OK comes without a selection; A.so is the one installed plugin, so that is what
        // it returns.
        prompts.Dialog(CCalPluginSelectDlg::IDD,
                       [](platform::Dialog& chooser) { chooser.Click(platform::IDOK); });
        d.Click(CCalPluginConfigDlg::IDC_SELECT);
        EXPECT_EQ(d.ItemText(CCalPluginConfigDlg::IDC_PLUGIN), "Test calibrator");
        d.Click(platform::IDCANCEL);
    });
    // The same dialog object runs a second time and still has m_enable at 1 from the first run, so
    // Select... can be clicked at once. This run ends with Cancel, but m_path has changed all the
    // same: the chooser's result is taken over at once and Cancel does not take it back.
    dlg.DoModal();
    EXPECT_EQ(dlg.m_path, cal.path.string());
    EXPECT_TRUE(prompts.Done());
}

TEST_F(CalPluginPagesTest, MoreIsTheCalibrationStationsAndStoresTheRfSwitch)
{
    TestCalibratorCopy& cal = Calibrator("A.so");
    ASSERT_TRUE(OpenSystem(1, false));
    // Set before the sheet is built. Together with the sheet's last argument being true, this is
    // the setup in which More... is expected to be enabled.
    CConfig::Instance().KorvelDSOMode = 2;
    CCalPropSheet sheet(sid::CalWizardCaption, nullptr, CCalPropSheet::PagePlugin, QPixmap(), QPixmap(),
                        true);
    ScriptedPrompts prompts;
    prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
        CCalPropSheet& s = Sheet(d);
        ASSERT_TRUE(s.PluginPage().Item(CCalPluginPage::IDC_MORE)->isEnabled());
        prompts.Dialog(CCalPluginConfigDlg::IDD, [&](platform::Dialog& more) {
            // Ticked first, because Select... is disabled while the box is clear.
            more.Control<QCheckBox>(CCalPluginConfigDlg::IDC_ENABLE)->setChecked(true);
            prompts.Dialog(CCalPluginSelectDlg::IDD,
                           [](platform::Dialog& chooser) { chooser.Click(platform::IDOK); });
            more.Click(CCalPluginConfigDlg::IDC_SELECT);
            more.Click(platform::IDOK);
        });
        s.PluginPage().Click(CCalPluginPage::IDC_MORE);
        s.Click(platform::IDCANCEL);
    });
    sheet.DoModal();
    EXPECT_TRUE(prompts.Done());
    // The inner dialog's OK stores the choice in the filter fields of the configuration, and
    // cancelling the sheet afterwards does not undo it.
    EXPECT_EQ(CCalConfig::Instance().EnableFilter, 1);
    EXPECT_EQ(CCalConfig::Instance().FilterPluginPath, cal.path.string());
}

} // namespace
} // namespace korvel::test
