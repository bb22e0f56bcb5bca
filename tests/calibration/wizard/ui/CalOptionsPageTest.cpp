// The calibration wizard's options page driven by control id: the impedance and range lists by
// board and task kind, the groups shown by kind, task count and board, More..., the positions
// stored on leaving, and a board without input ranges.
#include "tests/calibration/wizard/ui/CalWizardFixture.h"

#include "calibration/wizard/CalTaskKind.h"
#include "calibration/wizard/ui/CalConfirmPage.h"
#include "calibration/wizard/ui/CalModeBasicPage.h"
#include "calibration/wizard/ui/CalOptionsPage.h"

#include <QComboBox>
#include <QRadioButton>

#include <string>
#include <vector>

namespace korvel::test {
namespace {

using Page = CCalOptionsPage;

class CalOptionsPageTest : public CalWizardTest
{
protected:
    static std::vector<std::string> Texts(const Page& page, int id)
    {
        std::vector<std::string> texts;
        const auto* combo = page.Control<QComboBox>(id);
        for (int i = 0; i < combo->count(); ++i)
            texts.push_back(combo->itemText(i).toStdString());
        return texts;
    }
    static QComboBox* Combo(const Page& page, int id) { return page.Control<QComboBox>(id); }
    static bool Shown(const Page& page, int id) { return !page.Item(id)->isHidden(); }
    static bool Checked(const Page& page, int id) { return page.Control<QRadioButton>(id)->isChecked(); }
    // The sheet's tasks as a mode page leaves them; the options page is then activated again.
    static void SetTasks(CCalPropSheet& s, std::int32_t kind, std::uint32_t mask)
    {
        CCalSheetState& state = s.State();
        state.taskKind = kind;
        state.taskMask = mask;
        state.taskCount = CountCalTasks(mask);
        s.Click(platform::ID_WIZNEXT);
        s.Click(platform::ID_WIZBACK);
        EXPECT_EQ(ActiveId(s), Page::IDD);
    }
};

// Verifying and calibrating leave out 50 Ohm on the boards that do not allow it there; other
// kinds and other boards offer it.
TEST_F(CalOptionsPageTest, FiftyOhmIsLeftOutForVerifyAndCalibrateOnBoardsThatDisallowIt)
{
    const std::vector<std::string> both = {"1 MΩ", "50 Ω"};
    const std::vector<std::string> oneMeg = {"1 MΩ"};
    const struct
    {
        std::uint32_t type;
        bool allowed;
    } boards[] = {{1, false}, {2, false}, {3, false}, {32, false}, {34, false}, {7, true}, {9, true}};
    for (const auto& board : boards) {
        ASSERT_TRUE(OpenBoard(board.type)) << board.type;
        ScriptedPrompts prompts;
        RunWizardAt(prompts, false, Page::IDD, [&](CCalPropSheet& s) {
            for (const std::int32_t kind : {0, 1, 21, 22, 5, 6, 2, 30}) {
                SetTasks(s, kind, CalTaskBit(kind));
                const bool dual = kind == 0 || kind == 1 || kind == 21 || kind == 22;
                EXPECT_EQ(Texts(s.OptionsPage(), Page::IDC_IMPEDANCES),
                          dual && !board.allowed ? oneMeg : both)
                    << "type " << board.type << " kind " << kind;
            }
        });
    }
}

// A stored impedance the board does not list leaves the last listed one selected; a stored
// range position past the list becomes 0. The ranges are those of the selected impedance.
TEST_F(CalOptionsPageTest, StoredImpedanceAndRangePositionsOutsideTheListsFallBack)
{
    ASSERT_TRUE(OpenBoard(9));
    ScriptedPrompts prompts;
    RunWizardAt(prompts, false, CCalModeBasicPage::IDD, [&](CCalPropSheet& s) {
        Page& page = s.OptionsPage();
        page.m_impedance = 8; // 300 Ohm
        page.m_rangeItem = 99;
        page.m_allRanges = 0;
        NextTo(s, Page::IDD);
        EXPECT_EQ(s.HeaderTitleText(), "Calibrator options");
        QComboBox* impedances = Combo(page, Page::IDC_IMPEDANCES);
        EXPECT_EQ(impedances->currentIndex(), impedances->count() - 1);
        EXPECT_EQ(page.m_impedance, 2);
        EXPECT_EQ(Texts(page, Page::IDC_RANGES),
                  (std::vector<std::string>{"+/-200mV", "+/-400mV", "+/-800mV", "+/-2V", "+/-4V"}));
        EXPECT_EQ(Combo(page, Page::IDC_RANGES)->currentIndex(), 0);
        EXPECT_EQ(page.m_rangeItem, 0);
        EXPECT_EQ(page.m_selectedRange, 6u);
        EXPECT_EQ(Combo(page, Page::IDC_RANGES)->currentData().toUInt(), 6u);
    });
}

// The range list follows the impedance only while one range is chosen; a refill takes the
// stored position when the new list has it, else 0, and the selected range at once.
TEST_F(CalOptionsPageTest, TheRangeListIsRefilledOnAnImpedanceChangeOnlyWhileOneRangeIsChosen)
{
    ASSERT_TRUE(OpenBoard(9));
    CConfig::Instance().DebugFlags = 0x200; // the coupling group for kind 5
    ScriptedPrompts prompts;
    RunWizardAt(prompts, false, CCalModeBasicPage::IDD, [&](CCalPropSheet& s) {
        Page& page = s.OptionsPage();
        page.m_impedance = 1; // 1 MOhm: seven ranges
        page.m_rangeItem = 6;
        page.m_allImpedances = 0;
        s.ModeBasicPage().Click(CCalModeBasicPage::IDC_VERIFY + 2); // kind 5: both impedances
        NextTo(s, Page::IDD);
        QComboBox* impedances = Combo(page, Page::IDC_IMPEDANCES);
        QComboBox* ranges = Combo(page, Page::IDC_RANGES);
        ASSERT_EQ(Texts(page, Page::IDC_IMPEDANCES), (std::vector<std::string>{"1 MΩ", "50 Ω"}));
        EXPECT_EQ(impedances->currentIndex(), 0);
        EXPECT_EQ(ranges->count(), 7);
        EXPECT_EQ(ranges->currentText().toStdString(), "+/-16V");
        EXPECT_FALSE(ranges->isEnabled());
        EXPECT_TRUE(impedances->isEnabled());

        // All ranges: the 1 MOhm ranges stay, and are the list once one range is chosen.
        impedances->setCurrentIndex(1);
        EXPECT_EQ(page.m_impedance, 2);
        EXPECT_EQ(ranges->count(), 7);
        page.Click(Page::IDC_SELECTED_RANGE);
        EXPECT_EQ(page.m_allRanges, 0);
        EXPECT_TRUE(ranges->isEnabled());
        EXPECT_EQ(ranges->count(), 7);

        // One range: 50 Ohm has five, position 6 is past them.
        impedances->setCurrentIndex(0);
        EXPECT_EQ(ranges->count(), 7);
        EXPECT_EQ(page.m_selectedRange, 18u);
        impedances->setCurrentIndex(1);
        EXPECT_EQ(Texts(page, Page::IDC_RANGES),
                  (std::vector<std::string>{"+/-200mV", "+/-400mV", "+/-800mV", "+/-2V", "+/-4V"}));
        EXPECT_EQ(page.m_rangeItem, 0);
        EXPECT_EQ(page.m_selectedRange, 6u);

        // The user's choices; leaving stores the three positions.
        ranges->setCurrentIndex(3);
        EXPECT_EQ(page.m_selectedRange, 11u);
        page.Click(Page::IDC_SELECTED_CHANNEL);
        Combo(page, Page::IDC_CHANNELS)->setCurrentIndex(1);
        EXPECT_EQ(page.m_selectedChannel, 1);
        page.Click(Page::IDC_SELECTED_COUPLING);
        EXPECT_EQ(Texts(page, Page::IDC_COUPLINGS),
                  (std::vector<std::string>{"DC", "AC"})); // the board's couplings
        Combo(page, Page::IDC_COUPLINGS)->setCurrentIndex(1);
        EXPECT_EQ(page.m_selectedCoupling, 1);
        NextTo(s, CCalConfirmPage::IDD);
        EXPECT_EQ(page.m_rangeItem, 3);
        EXPECT_EQ(page.m_channelItem, 1);
        EXPECT_EQ(page.m_couplingItem, 1);
        EXPECT_EQ(s.ConfirmPage().ItemText(CCalConfirmPage::IDC_RANGE), "+/-2V");
        EXPECT_EQ(s.ConfirmPage().ItemText(CCalConfirmPage::IDC_IMPEDANCE), "50 Ω");
        EXPECT_EQ(s.ConfirmPage().ItemText(CCalConfirmPage::IDC_COUPLING), "AC");
    });
    const CCalConfig& cal = CCalConfig::Instance();
    EXPECT_EQ(cal.RangeListItem, 3);
    EXPECT_EQ(cal.ChannelListItem, 1);
    EXPECT_EQ(cal.CouplingListItem, 1);
    EXPECT_EQ(cal.Impedance, 2);
    EXPECT_EQ(cal.CalibrateAllInputRanges, 0);
    CCalConfig reread;
    ASSERT_TRUE(reread.Read(CGlobal::Instance().m_calibrationSettingsFile));
    EXPECT_EQ(reread.RangeListItem, 3);
    EXPECT_EQ(reread.CouplingListItem, 1);
}

// One task in basic mode: the coupling group by kind, the board's AC calibration and the debug
// flag; nulling the offset on a board that calibrates DC only forces a chosen coupling.
TEST_F(CalOptionsPageTest, TheCouplingGroupFollowsTheKindAndTheBoardInBasicMode)
{
    const struct
    {
        std::uint32_t type; // 16 calibrates AC coupling, 9 does not
        int mode;           // basic radio: kinds 0, 1, 5, 6
        std::uint32_t debugFlags;
        bool shown;
        bool allEnabled;
        bool forced; // "Selected coupling" checked, all couplings 0
    } cases[] = {
        {9, 0, 0, false, false, false}, {16, 0, 0, true, true, false},    {9, 1, 0, false, false, false},
        {16, 1, 0, true, true, false},  {9, 2, 0, false, false, false},   {9, 2, 0x200, true, true, false},
        {9, 3, 0, false, false, true},  {9, 3, 0x200, true, false, true}, {16, 3, 0, true, true, false},
    };
    for (const auto& c : cases) {
        const std::string which = "type " + std::to_string(c.type) + " mode " + std::to_string(c.mode) +
                                  " flags " + std::to_string(c.debugFlags);
        ASSERT_TRUE(OpenBoard(c.type)) << which;
        CConfig::Instance().DebugFlags = c.debugFlags;
        std::filesystem::remove(CGlobal::Instance().m_calibrationSettingsFile); // the last case's
        CCalConfig::Instance() = CCalConfig();
        ScriptedPrompts prompts;
        RunWizardAt(prompts, false, CCalModeBasicPage::IDD, [&](CCalPropSheet& s) {
            s.ModeBasicPage().Click(CCalModeBasicPage::IDC_VERIFY + c.mode);
            NextTo(s, Page::IDD);
            const Page& page = s.OptionsPage();
            for (const int id : {Page::IDC_COUPLING_LABEL, Page::IDC_ALL_COUPLINGS,
                                 Page::IDC_SELECTED_COUPLING, Page::IDC_COUPLINGS})
                EXPECT_EQ(Shown(page, id), c.shown) << which << " control " << id;
            EXPECT_EQ(page.Item(Page::IDC_ALL_COUPLINGS)->isEnabled(), c.allEnabled) << which;
            EXPECT_EQ(Checked(page, Page::IDC_SELECTED_COUPLING), c.forced) << which;
            EXPECT_EQ(page.m_allCouplings, c.forced ? 0 : 1) << which;
            EXPECT_EQ(Combo(page, Page::IDC_COUPLINGS)->isEnabled(), c.forced) << which;
            EXPECT_TRUE(Shown(page, Page::IDC_IMPEDANCES)) << which;
            EXPECT_TRUE(Shown(page, Page::IDC_MORE)) << which;
        });
    }
}

// Several tasks: the power-supply task does not count, so 14 with 5 follows kind 5's row;
// capacitance alone hides the impedance group. More... is never shown in batch mode.
TEST_F(CalOptionsPageTest, GroupsInBatchModeFollowTheTaskCountWithoutThePowerSupplyTask)
{
    ASSERT_TRUE(OpenBoard(9));
    ScriptedPrompts prompts;
    RunWizardAt(prompts, true, Page::IDD, [&](CCalPropSheet& s) {
        const Page& page = s.OptionsPage();
        const struct
        {
            std::int32_t kind;
            std::uint32_t mask;
            bool couplings;
            bool allCouplingsEnabled;
            bool impedances;
        } cases[] = {
            {5, CalTaskBit(14) | CalTaskBit(5), false, true, true},
            {2, CalTaskBit(14) | CalTaskBit(2), true, true, true},
            {5, CalTaskBit(1) | CalTaskBit(5), true, true, true},
            {4, CalTaskBit(4), false, false, false},
            {4, CalTaskBit(4) | CalTaskBit(5), true, true, true},
        };
        for (const auto& c : cases) {
            SetTasks(s, c.kind, c.mask);
            EXPECT_EQ(Shown(page, Page::IDC_COUPLINGS), c.couplings) << c.mask;
            EXPECT_EQ(Shown(page, Page::IDC_COUPLING_LABEL), c.couplings) << c.mask;
            EXPECT_EQ(page.Item(Page::IDC_ALL_COUPLINGS)->isEnabled(), c.allCouplingsEnabled) << c.mask;
            for (const int id : {Page::IDC_IMPEDANCE_LABEL, Page::IDC_ALL_IMPEDANCES,
                                 Page::IDC_SELECTED_IMPEDANCE, Page::IDC_IMPEDANCES})
                EXPECT_EQ(Shown(page, id), c.impedances) << c.mask << " control " << id;
            EXPECT_FALSE(Shown(page, Page::IDC_MORE));
        }
    });
}

// More... opens the general options; OK writes "Calibrator.ini", Cancel changes nothing.
TEST_F(CalOptionsPageTest, MoreOpensTheGeneralOptionsAndOkWritesTheSettings)
{
    ASSERT_TRUE(OpenBoard(9));
    const auto& file = CGlobal::Instance().m_calibrationSettingsFile;
    ScriptedPrompts prompts;
    RunWizardAt(prompts, false, Page::IDD, [&](CCalPropSheet& s) {
        Page& page = s.OptionsPage();
        CCalConfig::Instance().SettlingTime_ms = 4321;
        prompts.Dialog(267, [](platform::Dialog& dialog) { dialog.Click(platform::IDCANCEL); });
        page.Click(Page::IDC_MORE);
        EXPECT_FALSE(std::filesystem::exists(file));
        prompts.Dialog(267, [](platform::Dialog& dialog) { dialog.Click(platform::IDOK); });
        page.Click(Page::IDC_MORE);
        ASSERT_TRUE(std::filesystem::exists(file));
        CCalConfig reread;
        ASSERT_TRUE(reread.Read(file));
        EXPECT_EQ(reread.SettlingTime_ms, 4321);
    });
    EXPECT_TRUE(prompts.Done());
}

// No input ranges at all: the range fill's error is logged, the lists stay empty, the wizard
// goes on and the confirm page cannot name the range.
TEST_F(CalOptionsPageTest, ABoardWithoutRangesLogsTheFillAndLeavesTheRangeListEmpty)
{
    ASSERT_TRUE(OpenBoard(12));
    ScriptedPrompts prompts;
    RunWizardAt(prompts, false, Page::IDD, [&](CCalPropSheet& s) {
        Page& page = s.OptionsPage();
        EXPECT_TRUE(log.Has("[3240] Fill input range list failed -- No impedance available"));
        EXPECT_EQ(Combo(page, Page::IDC_IMPEDANCES)->count(), 0);
        EXPECT_EQ(Combo(page, Page::IDC_RANGES)->count(), 0);
        page.Click(Page::IDC_SELECTED_RANGE);
        EXPECT_TRUE(Combo(page, Page::IDC_RANGES)->isEnabled());
        NextTo(s, CCalConfirmPage::IDD);
        EXPECT_EQ(s.ConfirmPage().ItemText(CCalConfirmPage::IDC_RANGE), "?");
    });
}

} // namespace
} // namespace korvel::test
