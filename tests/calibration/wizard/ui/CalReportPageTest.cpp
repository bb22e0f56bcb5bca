// The calibration wizard's report page driven by control id: the folder chooser, the folder
// check on leaving, and More... by the sheet's task kind.
#include "tests/calibration/wizard/ui/CalWizardFixture.h"

#include "calibration/wizard/ui/CalDynReportDlg.h"
#include "calibration/wizard/ui/CalReportPage.h"

#include <QCheckBox>
#include <QLineEdit>

namespace korvel::test {
namespace {

// Walks the wizard to its report page and works the folder field, its browse button and More...
// while the sheet runs modally. Answers to message boxes, folder choosers and option dialogs are
// queued before the click that raises them. The folder text is read and set through the edit
// control, as a user would, and m_folder is compared once the page has been left. The sheet's last
// constructor argument selects batch mode, and the task kind in its shared state decides which
// options dialog More... opens.
class CalReportPageTest : public CalWizardTest
{
protected:
    static std::string Folder(CCalReportPage& page)
    {
        return page.Control<QLineEdit>(CCalReportPage::IDC_FOLDER)->text().toStdString();
    }
    static void SetFolder(CCalReportPage& page, const std::string& path)
    {
        page.Control<QLineEdit>(CCalReportPage::IDC_FOLDER)->setText(QString::fromStdString(path));
    }
};

TEST_F(CalReportPageTest, TheFolderIsChosenAndCheckedOnLeaving)
{
    ASSERT_TRUE(OpenSystem(1, true));
    const std::filesystem::path missing = home.Root() / "reports/new";
    const std::filesystem::path chosen = home.Root() / "chosen";
    // This folder exists beforehand so that it can stand for a real choice; the missing one must
    // not exist until Yes is answered.
    std::filesystem::create_directories(chosen);
    CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), false);
    ScriptedPrompts prompts;
    prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
        CCalPropSheet& s = Sheet(d);
        NextTo(s, CCalReportPage::IDD);
        CCalReportPage& page = s.ReportPage();
        EXPECT_EQ(s.HeaderTitleText(), "Calibrator report");
        EXPECT_EQ(Folder(page), CGlobal::Instance().m_calibrationReportsFolder.string());
        // isHidden tells whether the control itself was hidden, whereas isVisible would also
        // depend on its parents being shown.
        EXPECT_FALSE(page.Item(CCalReportPage::IDC_MORE)->isHidden());

        // "...": cancelled keeps the text, a choice fills it.
        prompts.Choose(platform::PromptKind::Folder, {});
        page.Click(CCalReportPage::IDC_BROWSE);
        EXPECT_EQ(Folder(page), CGlobal::Instance().m_calibrationReportsFolder.string());
        prompts.Choose(platform::PromptKind::Folder, {chosen.string()});
        page.Click(CCalReportPage::IDC_BROWSE);
        EXPECT_EQ(Folder(page), chosen.string());

        // An empty folder is refused outright with a message, without the offer to create it that
        // a missing folder gets.
        SetFolder(page, "");
        prompts.Answer(platform::IDOK, "Invalid directory");
        s.Click(platform::ID_WIZNEXT);
        EXPECT_EQ(ActiveId(s), CCalReportPage::IDD);

        // A missing folder: No stays, Yes creates it and goes on.
        SetFolder(page, missing.string());
        // The same text is tried twice. No must leave the disk untouched and the page active; Yes
        // then creates the folder during the second Next, before the page changes.
        prompts.Answer(platform::IDNO);
        s.Click(platform::ID_WIZNEXT);
        EXPECT_EQ(ActiveId(s), CCalReportPage::IDD);
        EXPECT_FALSE(std::filesystem::exists(missing));
        prompts.Answer(platform::IDYES);
        s.Click(platform::ID_WIZNEXT);
        EXPECT_NE(ActiveId(s), CCalReportPage::IDD);
        EXPECT_TRUE(std::filesystem::is_directory(missing));
        EXPECT_EQ(page.m_folder, missing.string());
        s.Click(platform::IDCANCEL);
    });
    sheet.DoModal();
    EXPECT_TRUE(prompts.Done());
}

TEST_F(CalReportPageTest, MoreIsHiddenInBatchMode)
{
    ASSERT_TRUE(OpenSystem(1, true));
    CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), true);
    ScriptedPrompts prompts;
    prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
        CCalPropSheet& s = Sheet(d);
        NextTo(s, CCalReportPage::IDD);
        EXPECT_TRUE(s.ReportPage().Item(CCalReportPage::IDC_MORE)->isHidden());
        s.Click(platform::IDCANCEL);
    });
    sheet.DoModal();
}

// More... opens the report options of the sheet's kind; OK writes the file at once.
TEST_F(CalReportPageTest, MoreOpensTheReportOptionsOfTheTaskKind)
{
    ASSERT_TRUE(OpenSystem(1, true));
    const auto& file = CGlobal::Instance().m_calibrationSettingsFile;
    CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), false);
    ScriptedPrompts prompts;
    prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
        CCalPropSheet& s = Sheet(d);
        NextTo(s, CCalReportPage::IDD);
        CCalReportPage& page = s.ReportPage();
        prompts.Dialog(283, [](platform::Dialog& dialog) { dialog.Click(platform::IDCANCEL); });
        page.Click(CCalReportPage::IDC_MORE);
        // This check has to come before the first OK, since OK creates the file. It shows that
        // Cancel in the options writes nothing, and the later check shows that OK writes while the
        // sheet is still open.
        EXPECT_FALSE(std::filesystem::exists(file));
        prompts.Dialog(283, [](platform::Dialog& dialog) { dialog.Click(platform::IDOK); });
        page.Click(CCalReportPage::IDC_MORE);
        EXPECT_TRUE(std::filesystem::exists(file));

        // The task kind is changed while the sheet is open, so the page must look it up at each
        // click. Kinds 2, 26 and 27 lead to dialog 290, kind 7 to 289, and the sheet's initial
        // kind led to 283 above.
        for (const std::int32_t kind : {2, 26, 27}) {
            s.State().taskKind = kind;
            prompts.Dialog(290, [](platform::Dialog& dialog) { dialog.Click(platform::IDCANCEL); });
            page.Click(CCalReportPage::IDC_MORE);
        }
        // Only SNR ticked: the mask is rebuilt from the boxes alone.
        s.State().taskKind = 7;
        // Starting with every bit set makes leftovers visible: a dialog that merged its boxes into
        // the old mask would keep bits that have no box. With the other seven boxes cleared, bit 6
        // remains, which is 0x40.
        CCalConfig::Instance().DynShowChartMask = 0xFFFFFFFFu;
        prompts.Dialog(289, [](platform::Dialog& dialog) {
            for (const int id :
                 {CCalDynReportDlg::IDC_SNR, CCalDynReportDlg::IDC_SNRFS, CCalDynReportDlg::IDC_THD,
                  CCalDynReportDlg::IDC_SINAD, CCalDynReportDlg::IDC_SFDR, CCalDynReportDlg::IDC_NOISE_FLOOR,
                  CCalDynReportDlg::IDC_ENOB, CCalDynReportDlg::IDC_WORST_SPUR})
                dialog.Control<QCheckBox>(id)->setChecked(id == CCalDynReportDlg::IDC_SNR);
            dialog.Click(platform::IDOK);
        });
        page.Click(CCalReportPage::IDC_MORE);
        EXPECT_EQ(CCalConfig::Instance().DynShowChartMask, 0x40u);
        s.Click(platform::IDCANCEL);
    });
    sheet.DoModal();
    EXPECT_TRUE(prompts.Done());
}

} // namespace
} // namespace korvel::test
