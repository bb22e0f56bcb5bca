// The calibration wizard's mode pages driven by control id: the basic page's radios and the
// task mask they give, and its Reset; the batch page's task list by board, its order, checks
// and the option and report dialogs it opens.
#include "tests/calibration/wizard/ui/CalWizardFixture.h"

#include "calibration/wizard/CalTaskKind.h"
#include "calibration/wizard/ui/CalModeBasicPage.h"
#include "calibration/wizard/ui/CalModeBatchPage.h"
#include "core/Tchar_exception.h"
#include "core/ui/DragCheckListBox.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestBoard.h"

#include <QRadioButton>

#include <algorithm>
#include <fstream>

namespace korvel::test {
namespace {

class CalModePages : public CalWizardTest
{
};

TEST_F(CalModePages, TheBasicRadiosGiveTheirSingleTaskMasks)
{
    ASSERT_TRUE(OpenSystem(1, true));
    {
        CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), false);
        ScriptedPrompts prompts;
        prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
            CCalPropSheet& s = Sheet(d);
            NextTo(s, CCalModeBasicPage::IDD);
            EXPECT_TRUE(s.ModeBasicPage().Control<QRadioButton>(CCalModeBasicPage::IDC_VERIFY)->isChecked());
            const std::uint32_t masks[] = {1, 2, 32, 64};
            for (int i = 0; i < 4; ++i) {
                s.ModeBasicPage().Click(CCalModeBasicPage::IDC_VERIFY + i);
                s.Click(platform::ID_WIZNEXT);
                EXPECT_EQ(ActiveId(s), 261);
                EXPECT_EQ(s.State().taskMask, masks[i]) << i;
                EXPECT_EQ(s.State().taskCount, 1u);
                s.Click(platform::ID_WIZBACK);
            }
            s.Click(platform::IDCANCEL);
        });
        sheet.DoModal();
    }
    // The choice is kept with the settings once the sheet is gone.
    EXPECT_EQ(CCalConfig::Instance().ModeBasic, 3);
}

TEST_F(CalModePages, BasicResetAsksThenWritesTheDefaultsAndChecksVerify)
{
    ASSERT_TRUE(OpenSystem(1, true));
    const auto& file = CGlobal::Instance().m_calibrationSettingsFile;
    CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), false);
    ScriptedPrompts prompts;
    prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
        CCalPropSheet& s = Sheet(d);
        NextTo(s, CCalModeBasicPage::IDD);
        CCalModeBasicPage& page = s.ModeBasicPage();
        page.Click(CCalModeBasicPage::IDC_VERIFY + 2);
        CCalConfig::Instance().SettlingTime_ms = 12345;
        // No changes nothing.
        prompts.Answer(platform::IDNO, "Reset all settings to default values?");
        page.Click(CCalModeBasicPage::IDC_RESET);
        EXPECT_EQ(page.m_modeIndex, 2);
        EXPECT_EQ(CCalConfig::Instance().SettlingTime_ms, 12345);
        prompts.Answer(platform::IDYES, "Reset all settings to default values?");
        page.Click(CCalModeBasicPage::IDC_RESET);
        EXPECT_EQ(page.m_modeIndex, 0);
        EXPECT_TRUE(page.Control<QRadioButton>(CCalModeBasicPage::IDC_VERIFY)->isChecked());
        EXPECT_FALSE(page.Control<QRadioButton>(CCalModeBasicPage::IDC_VERIFY + 2)->isChecked());
        EXPECT_NE(CCalConfig::Instance().SettlingTime_ms, 12345);
        // Written at once, before the sheet closes.
        const std::string text = ReadFileBytes(file);
        EXPECT_NE(text.find("ModeBasic, 0"), std::string::npos) << text;
        EXPECT_EQ(text.find("12345"), std::string::npos);
        s.Click(platform::IDCANCEL);
    });
    sheet.DoModal();
    EXPECT_TRUE(prompts.Done());
}

// What a dual-edge board of type 29 with every clock lists, in the default order.
const std::vector<std::int32_t> kType29Kinds = {0,  1,  5,  6,  2,  7,  3,  8,  9,  10, 11, 12, 13, 14,
                                                15, 16, 17, 18, 20, 19, 21, 22, 23, 24, 25, 26, 29, 30};

class CalBatchPage : public CalWizardTest
{
protected:
    // External clock windows for clock types 2, 4 and 7 (the 10 MHz PLL reference).
    static void AllClocks(TestBoard& board)
    {
        board.extClockRanges =
            std::map<std::int32_t, std::pair<double, double>>{{2, {10, 100}}, {4, {1, 10}}, {7, {10, 10}}};
    }
    // A master of that type; allClocks: AllClocks, else the type's own clocks.
    bool OpenBoard(std::uint32_t type, bool allClocks)
    {
        return CalWizardTest::OpenBoard(type, allClocks ? AllClocks : std::function<void(TestBoard&)>{});
    }
    static std::vector<std::int32_t> Kinds(const CDragCheckListBox& list)
    {
        std::vector<std::int32_t> kinds;
        for (int i = 0; i < list.count(); ++i)
            kinds.push_back(static_cast<std::int32_t>(list.GetItemData(i)));
        return kinds;
    }
    static int RowOf(const CDragCheckListBox& list, std::int32_t kind)
    {
        for (int i = 0; i < list.count(); ++i)
            if (static_cast<std::int32_t>(list.GetItemData(i)) == kind)
                return i;
        return -1;
    }
    // The user clicks the item's check box.
    static void ToggleCheck(CDragCheckListBox& list, int row)
    {
        list.setCurrentRow(row);
        list.SetCheck(row, list.GetCheck(row) ? 0 : 1);
        emit list.Command(CCalModeBatchPage::IDC_TASKS, CDragCheckListBox::kCheckChange);
    }
};

TEST_F(CalBatchPage, ABoardWithoutDualEdgeSamplingListsNoneOfItsKinds)
{
    ASSERT_TRUE(OpenBoard(13, false));
    CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), true);
    ScriptedPrompts prompts;
    prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
        CCalPropSheet& s = Sheet(d);
        NextTo(s, CCalModeBatchPage::IDD);
        EXPECT_EQ(s.HeaderTitleText(), "Calibrator tasks");
        const auto& list = *s.ModeBatchPage().TaskList();
        const std::vector<std::int32_t> kinds = Kinds(list);
        for (const std::int32_t kind : {16, 17, 18, 21, 22, 23, 24, 25, 26, 27, 28})
            EXPECT_EQ(std::count(kinds.begin(), kinds.end(), kind), 0) << kind;
        for (const std::int32_t kind : {0, 1, 2, 5, 6, 7, 8, 12, 13, 19, 30})
            EXPECT_EQ(std::count(kinds.begin(), kinds.end(), kind), 1) << kind;
        // In the default order, with the labels of the list.
        EXPECT_EQ(std::vector<std::int32_t>(kinds.begin(), kinds.begin() + 5),
                  (std::vector<std::int32_t>{0, 1, 5, 6, 2}));
        EXPECT_EQ(list.item(0)->text().toStdString(), " Verify calibration");
        EXPECT_EQ(list.item(4)->text().toStdString(), " Measure frequency response");
        // The defaults select kind 0.
        EXPECT_EQ(list.GetCheck(0), 1);
        EXPECT_EQ(s.ModeBatchPage().m_selectedMask, 1u);
        // A clock the board lacks is logged while the list fills.
        if (std::count(kinds.begin(), kinds.end(), 10) == 0)
            EXPECT_TRUE(log.Has("[GetExtClockRangeByType] Board does not support external clock range 4"));
        if (std::count(kinds.begin(), kinds.end(), 11) == 0)
            EXPECT_TRUE(log.Has("[GetExtClockRangeByType] Board does not support external clock range 7"));
        s.Click(platform::IDCANCEL);
    });
    sheet.DoModal();
}

// Kind 30 dragged to the top: the listed kinds fill the positions listed kinds held, in the
// list's order; 4, 27 and 28, not listed, keep theirs. Stored with the settings on closing.
TEST_F(CalBatchPage, TheDraggedOrderGoesBackIntoTheTaskOrderOnNext)
{
    ASSERT_TRUE(OpenBoard(29, true));
    const std::vector<std::int32_t> before = CCalConfig::Instance().TaskOrder;
    ScriptedPrompts prompts;
    RunWizardAt(prompts, true, CCalModeBatchPage::IDD, [&](CCalPropSheet& s) {
        auto& list = *s.ModeBatchPage().TaskList();
        ASSERT_EQ(Kinds(list), kType29Kinds);
        list.insertItem(0, list.takeItem(RowOf(list, 30)));
        s.Click(platform::ID_WIZNEXT);
        EXPECT_EQ(ActiveId(s), 261);
    });
    const std::vector<std::int32_t>& order = CCalConfig::Instance().TaskOrder;
    ASSERT_EQ(order.size(), 31u);
    std::vector<std::int32_t> expected = {30, 0, 1, 5, 6, 2, 7, 4, 3};
    for (std::int32_t kind = 8; kind <= 18; ++kind)
        expected.push_back(kind);
    for (const std::int32_t kind : {20, 19, 21, 22, 23, 24, 25, 27, 28, 26, 29})
        expected.push_back(kind);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(before[7], 4);
    EXPECT_EQ(before[27], 27);
    EXPECT_EQ(before[28], 28);
    CCalConfig reread;
    ASSERT_TRUE(reread.Read(CGlobal::Instance().m_calibrationSettingsFile));
    EXPECT_EQ(reread.TaskOrder, order);
}

// The whole list in the default order: a dual-edge board with every clock (all kinds but 4,
// which needs 1 MOhm ranges, and 27 and 28, never listed), and a board of 1 MOhm ranges
// without dual-edge sampling, 10 MHz PLL, power sensors or AUX IO.
TEST_F(CalBatchPage, BoardsListTheirKindsInTheDefaultOrder)
{
    const struct
    {
        std::uint32_t type;
        std::vector<std::int32_t> kinds;
    } boards[] = {{29, kType29Kinds}, {1, {0, 1, 5, 6, 2, 7, 3, 4, 8, 9, 10, 11, 12, 13, 19, 30}}};
    for (const auto& board : boards) {
        ASSERT_TRUE(OpenBoard(board.type, true));
        ScriptedPrompts prompts;
        RunWizardAt(prompts, true, CCalModeBatchPage::IDD, [&](CCalPropSheet& s) {
            EXPECT_EQ(Kinds(*s.ModeBatchPage().TaskList()), board.kinds) << board.type;
        });
    }
}

// Kind 17 needs dual-edge sampling, the variable-rate 10 MHz PLL and the PLL reference clock;
// kind 20 the AUX IO connector.
TEST_F(CalBatchPage, KindsSeventeenAndTwentyFollowThePllAndAuxFlagsOfTheModel)
{
    const struct
    {
        std::uint32_t type;
        bool pllClock;
        bool kind17;
        bool kind20;
    } cases[] = {
        {29, true, true, true},   // all three
        {29, false, false, true}, // without the PLL reference clock
        {50, true, false, true},  // dual-edge, no variable-rate PLL
        {16, true, false, true},  // variable-rate PLL, no dual-edge sampling
        {1, true, false, false},  // no AUX IO
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(CalWizardTest::OpenBoard(c.type, [&c](TestBoard& board) {
            AllClocks(board);
            if (!c.pllClock)
                board.extClockRanges->erase(7);
        }));
        CBoard* master = CGlobal::Instance().m_boardSystem->GetMasterBoard();
        ASSERT_NE(master, nullptr);
        EXPECT_EQ(CCalModeBatchPage::IsKindListed(master, 17), c.kind17) << c.type << " " << c.pllClock;
        EXPECT_EQ(CCalModeBatchPage::IsKindListed(master, 20), c.kind20) << c.type;
    }
}

TEST_F(CalBatchPage, ChecksSelectAllClearAllAndAnEmptySelectionThatStays)
{
    ASSERT_TRUE(OpenBoard(13, false));
    {
        CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), true);
        ScriptedPrompts prompts;
        prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
            CCalPropSheet& s = Sheet(d);
            CCalModeBatchPage& page = s.ModeBatchPage();
            page.m_selectedMask = 0; // as TaskIds 0 loaded
            NextTo(s, CCalModeBatchPage::IDD);
            auto& list = *page.TaskList();
            for (int i = 0; i < list.count(); ++i)
                EXPECT_EQ(list.GetCheck(i), 0);
            prompts.Answer(platform::IDOK, "Select a calibration task.");
            s.Click(platform::ID_WIZNEXT);
            EXPECT_EQ(ActiveId(s), CCalModeBatchPage::IDD);

            // A check makes its kind the current one; clearing it falls back to the first checked.
            ToggleCheck(list, RowOf(list, 7));
            EXPECT_EQ(page.m_currentKind, 7);
            ToggleCheck(list, RowOf(list, 5));
            EXPECT_EQ(page.m_currentKind, 5);
            EXPECT_EQ(page.m_selectedMask, CalTaskBit(5) | CalTaskBit(7));
            ToggleCheck(list, RowOf(list, 5));
            EXPECT_EQ(page.m_currentKind, 7);
            EXPECT_EQ(page.m_selectedMask, CalTaskBit(7));

            page.Click(CCalModeBatchPage::IDC_SELECT_ALL);
            EXPECT_EQ(page.m_selectedMask, page.m_listedMask);
            for (int i = 0; i < list.count(); ++i)
                EXPECT_EQ(list.GetCheck(i), 1);
            page.Click(CCalModeBatchPage::IDC_CLEAR_ALL);
            EXPECT_EQ(page.m_selectedMask, 0u);
            EXPECT_EQ(page.m_currentKind, 7);
            for (int i = 0; i < list.count(); ++i)
                EXPECT_EQ(list.GetCheck(i), 0);
            ToggleCheck(list, RowOf(list, 30));
            s.Click(platform::ID_WIZNEXT);
            EXPECT_EQ(ActiveId(s), 261);
            EXPECT_EQ(s.State().taskMask, CalTaskBit(30));
            EXPECT_EQ(s.State().taskKind, 30);
            s.Click(platform::IDCANCEL);
        });
        sheet.DoModal();
        EXPECT_TRUE(prompts.Done());
    }
    EXPECT_EQ(CCalConfig::Instance().TaskIds, CalTaskBit(30));
}

// Configure... and Report... open the dialog of the selected kind; only OK stores, and only
// the general options and the report dialogs write the file at once.
TEST_F(CalBatchPage, ConfigureAndReportOpenTheDialogOfTheSelectedKind)
{
    ASSERT_TRUE(OpenBoard(29, true));
    const auto& file = CGlobal::Instance().m_calibrationSettingsFile;
    const struct
    {
        std::int32_t kind;
        int configure;
        int report;
    } rows[] = {{2, 287, 290},  {7, 286, 289},  {8, 291, 283},  {9, 297, 283},  {10, 299, 283},
                {11, 298, 283}, {12, 300, 283}, {13, 301, 283}, {14, 316, 283}, {15, 317, 283},
                {19, 319, 283}, {20, 318, 283}, {3, 330, 283},  {30, 337, 283}, {0, 267, 283}};
    CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), true);
    ScriptedPrompts prompts;
    int opened = 0;
    prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
        CCalPropSheet& s = Sheet(d);
        NextTo(s, CCalModeBatchPage::IDD);
        CCalModeBatchPage& page = s.ModeBatchPage();
        auto& list = *page.TaskList();
        for (const auto& row : rows) {
            const int index = RowOf(list, row.kind);
            ASSERT_GE(index, 0) << row.kind;
            ++opened;
            list.setCurrentRow(index);
            prompts.Dialog(row.configure, [](platform::Dialog& dialog) { dialog.Click(platform::IDCANCEL); });
            page.Click(CCalModeBatchPage::IDC_CONFIGURE);
            prompts.Dialog(row.report, [](platform::Dialog& dialog) { dialog.Click(platform::IDCANCEL); });
            page.Click(CCalModeBatchPage::IDC_REPORT);
        }
        EXPECT_FALSE(std::filesystem::exists(file));

        // OK of a task dialog keeps the values in memory only; of the general options, in the file.
        list.setCurrentRow(RowOf(list, 8));
        CCalConfig::Instance().SamplesToIgnore = 77;
        prompts.Dialog(291, [](platform::Dialog& dialog) { dialog.Click(platform::IDOK); });
        page.Click(CCalModeBatchPage::IDC_CONFIGURE);
        EXPECT_EQ(CCalConfig::Instance().SamplesToIgnore, 77);
        EXPECT_FALSE(std::filesystem::exists(file));
        list.setCurrentRow(0);
        prompts.Dialog(267, [](platform::Dialog& dialog) { dialog.Click(platform::IDOK); });
        page.Click(CCalModeBatchPage::IDC_CONFIGURE);
        EXPECT_TRUE(std::filesystem::exists(file));
        std::filesystem::remove(file);
        prompts.Dialog(283, [](platform::Dialog& dialog) { dialog.Click(platform::IDOK); });
        page.Click(CCalModeBatchPage::IDC_REPORT);
        EXPECT_TRUE(std::filesystem::exists(file));

        // Nothing selected: the general and the calibration report options.
        list.clear();
        prompts.Dialog(267, [](platform::Dialog& dialog) { dialog.Click(platform::IDCANCEL); });
        page.Click(CCalModeBatchPage::IDC_CONFIGURE);
        prompts.Dialog(283, [](platform::Dialog& dialog) { dialog.Click(platform::IDCANCEL); });
        page.Click(CCalModeBatchPage::IDC_REPORT);
        s.Click(platform::IDCANCEL);
    });
    sheet.DoModal();
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(opened, 15);
}

// A dialog that raises while it opens (the cross-talk dialog's rate list) shows the error's
// text and changes nothing; the page stays usable.
TEST_F(CalBatchPage, AnErrorOfTheOpenedDialogIsShownAndChangesNothing)
{
    ASSERT_TRUE(OpenBoard(13, false));
    CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), true);
    ScriptedPrompts prompts;
    prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
        CCalPropSheet& s = Sheet(d);
        NextTo(s, CCalModeBatchPage::IDD);
        CCalModeBatchPage& page = s.ModeBatchPage();
        auto& list = *page.TaskList();
        list.setCurrentRow(RowOf(list, 30));
        const CCalConfig before = CCalConfig::Instance();
        prompts.Dialog(337, [](platform::Dialog&) { throw Tchar_exception("Sampling rate is invalid."); });
        prompts.Answer(platform::IDOK, "Sampling rate is invalid.");
        page.Click(CCalModeBatchPage::IDC_CONFIGURE);
        EXPECT_EQ(CCalConfig::Instance().SampleRate_mhz, before.SampleRate_mhz);
        EXPECT_EQ(ActiveId(s), CCalModeBatchPage::IDD);
        s.Click(platform::IDCANCEL);
    });
    sheet.DoModal();
    EXPECT_TRUE(prompts.Done());
}

// Load... fills the list from the chosen file (TaskIds 0: nothing checked, Next refused); a file
// that fails to load is reported and "Calibrator.ini" is read again. Save... reports the path
// or the failure; Reset writes the defaults at once.
TEST_F(CalBatchPage, LoadSaveAndResetTheSettings)
{
    ASSERT_TRUE(OpenBoard(13, false));
    const auto& file = CGlobal::Instance().m_calibrationSettingsFile;
    const std::filesystem::path zero = home.Root() / "zero.ini";
    const std::filesystem::path saved = home.Root() / "saved.ini";
    const std::filesystem::path corrupt = home.Root() / "corrupt.ini";
    {
        CCalConfig cal;
        cal.TaskIds = 0;
        ASSERT_TRUE(cal.Write(zero));
        cal.TaskIds = CalTaskBit(7);
        ASSERT_TRUE(cal.Write(file));
    }
    std::ofstream(corrupt) << "no settings here\n";
    CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), true);
    ScriptedPrompts prompts;
    prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
        CCalPropSheet& s = Sheet(d);
        NextTo(s, CCalModeBatchPage::IDD);
        CCalModeBatchPage& page = s.ModeBatchPage();
        auto& list = *page.TaskList();
        EXPECT_EQ(page.m_selectedMask, CalTaskBit(7));

        prompts.Choose(platform::PromptKind::OpenFile, {zero.string()});
        page.Click(CCalModeBatchPage::IDC_LOAD);
        EXPECT_EQ(prompts.Asked().back().text, "Load calibrator settings");
        EXPECT_EQ(prompts.Asked().back().filter, "Calibrator settings files (*.ini)|*.ini|All Files|*|");
        EXPECT_EQ(page.m_selectedMask, 0u);
        for (int i = 0; i < list.count(); ++i)
            EXPECT_EQ(list.GetCheck(i), 0);
        prompts.Answer(platform::IDOK, "Select a calibration task.");
        s.Click(platform::ID_WIZNEXT);
        EXPECT_EQ(ActiveId(s), CCalModeBatchPage::IDD);

        prompts.Choose(platform::PromptKind::OpenFile, {corrupt.string()});
        prompts.Answer(platform::IDOK, "Load calibration config file failed.");
        page.Click(CCalModeBatchPage::IDC_LOAD);
        EXPECT_EQ(page.m_selectedMask, CalTaskBit(7));
        EXPECT_EQ(list.GetCheck(RowOf(list, 7)), 1);

        prompts.Choose(platform::PromptKind::SaveFile, {saved.string()});
        prompts.Answer(platform::IDOK, "Saved " + saved.string());
        page.Click(CCalModeBatchPage::IDC_SAVE);
        CCalConfig reread;
        ASSERT_TRUE(reread.Read(saved));
        EXPECT_EQ(reread.TaskIds, CalTaskBit(7));
        const std::string missing = (home.Root() / "missing/saved.ini").string();
        prompts.Choose(platform::PromptKind::SaveFile, {missing});
        prompts.Answer(platform::IDOK, "Save file " + missing + " failed.");
        page.Click(CCalModeBatchPage::IDC_SAVE);

        prompts.Answer(platform::IDNO, "Reset all settings to default values?");
        page.Click(CCalModeBatchPage::IDC_RESET);
        EXPECT_EQ(page.m_selectedMask, CalTaskBit(7));
        prompts.Answer(platform::IDYES, "Reset all settings to default values?");
        page.Click(CCalModeBatchPage::IDC_RESET);
        EXPECT_EQ(page.m_selectedMask, 1u);
        EXPECT_EQ(list.GetCheck(0), 1);
        EXPECT_EQ(list.GetCheck(RowOf(list, 7)), 0);
        ASSERT_TRUE(reread.Read(file));
        EXPECT_EQ(reread.TaskIds, 1u);
        s.Click(platform::IDCANCEL);
    });
    sheet.DoModal();
    EXPECT_TRUE(prompts.Done());
}

// Save... asks for an ".ini" file in the calibration folder, confirming an overwrite; the
// chosen file is replaced by the settings.
TEST_F(CalBatchPage, SaveAsksForAnIniFileAndReplacesTheOneChosen)
{
    ASSERT_TRUE(OpenBoard(13, false));
    const std::filesystem::path old = home.Root() / "old.ini";
    std::ofstream(old) << "[Stale Section]\nLeftOver=1\n";
    ScriptedPrompts prompts;
    RunWizardAt(prompts, true, CCalModeBatchPage::IDD, [&](CCalPropSheet& s) {
        prompts.Choose(platform::PromptKind::SaveFile, {old.string()});
        prompts.Answer(platform::IDOK, "Saved " + old.string());
        s.ModeBatchPage().Click(CCalModeBatchPage::IDC_SAVE);
        const auto chooser = std::find_if(prompts.Asked().begin(), prompts.Asked().end(), [](const auto& p) {
            return p.kind == platform::PromptKind::SaveFile;
        });
        ASSERT_NE(chooser, prompts.Asked().end());
        EXPECT_EQ(chooser->text, "Save calibrator settings");
        EXPECT_EQ(chooser->filter, "Calibrator settings files (*.ini)|*.ini|All Files|*|");
        EXPECT_EQ(chooser->defaultExt, "ini");
        EXPECT_TRUE(chooser->overwritePrompt);
        EXPECT_EQ(chooser->path, CGlobal::Instance().m_calibrationSettingsFile.parent_path().string());
    });
    EXPECT_TRUE(prompts.Done());
    const std::string text = ReadFileBytes(old);
    EXPECT_EQ(text.find("LeftOver"), std::string::npos) << text;
    CCalConfig reread;
    ASSERT_TRUE(reread.Read(old));
    EXPECT_EQ(reread.TaskIds, 1u);
}

} // namespace
} // namespace korvel::test
