/*
 * Drives the modeless math channel dialog through its controls and checks what reaches the global
 * configuration, the host's counters and the stored window position. The dialog reads a channel's
 * block when it is shown, keeps edits to itself and writes them on Apply, OK or a Yes when
 * switching channels. The fixture prepares two math channels over four inputs, opens the dialog on
 * one of them and restores the configuration afterwards. Answers to message boxes and the colour
 * chooser have to be queued before the click that raises them.
 */
#include "analysis/ui/MathDlg.h"

#include "analysis/MathChannel.h"
#include "analysis/ui/IMathDlgHost.h"
#include "board/TraceTarget.h"
#include "core/Config.h"
#include "core/DisplaySettings.h"
#include "core/Global.h"
#include "core/MathChannelConfig.h"
#include "core/ui/ColorButton.h"
#include "kvx/Electrical.h"
#include "platform/Messages.h"
#include "platform/ui/UiContext.h"
#include "tests/analysis/MathRecords.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using korvel::test::ScriptedPrompts;

namespace {

// Counts the dialog's notifications by kind, so a test can tell a colour change, which leaves
// controls at 0, from switching a channel on or off, which raises it.
struct FakeHost : IMathDlgHost
{
    int controls = 0;
    int colors = 0;
    int settings = 0;
    void MathControlsChanged() override { ++controls; }
    void MathColorChanged() override { ++colors; }
    void MathSettingsChanged() override { ++settings; }
};

// The dialog works on the CConfig singleton, so each test saves it, edits it in place and puts it
// back. One dialog is open at a time, held in m_dlg.
class MathDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = CConfig::Instance();
        CGlobal::Instance().BuildValueTables();
        CConfig& c = CConfig::Instance();
        c.MathChannelCount = 2;
        c.ChannelCount = 4;
        c.FirstChannelLetter = 'A';
        // Both blocks start out equal, so a difference seen later comes from the test itself. List
        // position and id are set separately because they need not agree, as for the function at
        // position 4, whose id is 5.
        for (int a = 0; a < 2; ++a) {
            CMathChannelConfig& m = c.MathChannels[a];
            m.Disabled = false;
            m.Color = 0x00FF00;
            m.LineStyle = 1;
            m.OperationListItem = 0;
            m.OperationId = 0;
            m.Term1ListItem = m.Term1Id = 0;
            m.Term2ListItem = m.Term2Id = 1;
            m.HistogramEventListItem = m.HistogramEventId = 0;
            m.HistogramNumBins = 100;
            m.HistogramLowLevelPercent = 10.0;
            m.HistogramMidLevelPercent = 50.0;
            m.HistogramHighLevelPercent = 90.0;
        }
    }
    void TearDown() override
    {
        // m_dlg is null when the dialog has already been deleted. Otherwise Cancel closes it
        // without writing anything.
        if (m_dlg)
            m_dlg->Click(platform::IDCANCEL);
        // A closed dialog is deleted by a deferred event, which is delivered here by hand. It has
        // to go before m_host and m_pos, to which it holds pointers, are destroyed with the
        // fixture.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CConfig::Instance() = m_saved;
    }

    // The channel and the position record are set before Create(), which builds the dialog from
    // them. The dialog is not deleted by the caller: closing it schedules its deletion, and m_dlg
    // turns null when that happens.
    CMathDlg& Open(int channel = 0)
    {
        auto* dlg = new CMathDlg(&m_host);
        dlg->CurrentChannel = channel;
        dlg->m_pWindowPos = &m_pos;
        dlg->Create();
        m_dlg = dlg;
        return *dlg;
    }
    QComboBox* Combo(int id) { return m_dlg->Control<QComboBox>(id); }
    bool Enabled(int id) { return m_dlg->Item(id)->isEnabled(); }
    // Uses click() rather than setChecked() so the dialog reacts as to a user. A click toggles,
    // hence the check that the box is not already in the wanted state.
    void Tick(int id, bool on)
    {
        auto* box = m_dlg->Control<QCheckBox>(id);
        if (box->isChecked() != on)
            box->click();
    }
    // Returns the live block by reference, so tests can prepare values before Open() and read what
    // was written after Apply.
    static CMathChannelConfig& Block(int a) { return CConfig::Instance().MathChannels[a]; }

    korvel::test::TempHome m_home;
    CConfig m_saved;
    FakeHost m_host;
    // -1 marks a position not stored yet; the closing test looks for a change from it.
    CWindowPos m_pos{-1, -1, "MathDlg"};
    QPointer<CMathDlg> m_dlg;
};

// The controls that Disable greys. X and Y are left out because they are checked on their own: Y
// also depends on the chosen function.
const std::vector<int> kDisplayIds = {CMathDlg::IDC_DISPLAY_GROUP,  CMathDlg::IDC_COLOR_LABEL,
                                      CMathDlg::IDC_COLOR,          CMathDlg::IDC_STYLE_LABEL,
                                      CMathDlg::IDC_STYLE,          CMathDlg::IDC_OPTIONS_GROUP,
                                      CMathDlg::IDC_FUNCTION_LABEL, CMathDlg::IDC_FUNCTION};
const std::vector<int> kHistogramIds = {CMathDlg::IDC_HISTOGRAM_GROUP,
                                        CMathDlg::IDC_EVENT_LABEL,
                                        CMathDlg::IDC_EVENT,
                                        CMathDlg::IDC_BINS,
                                        CMathDlg::IDC_LOW,
                                        CMathDlg::IDC_MID,
                                        CMathDlg::IDC_HIGH};

} // namespace

// The dialog shows the current channel's settings; Apply is enabled only while a shown value differs.
TEST_F(MathDlgTest, LoadsTheChannelAndEnablesApplyOnlyWhileValuesDiffer)
{
    CMathDlg& dlg = Open();
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Configure Math");
    ASSERT_EQ(Combo(CMathDlg::IDC_CHANNEL)->count(), 2);
    EXPECT_EQ(Combo(CMathDlg::IDC_CHANNEL)->itemText(1).toStdString(), "Math B");
    EXPECT_EQ(Combo(CMathDlg::IDC_X)->count(), 4);
    // Operands are stored from 0 and shown from 1, so the second term's id 1 reads "Ch 2".
    EXPECT_EQ(dlg.ItemText(CMathDlg::IDC_Y), "Ch 2");
    EXPECT_EQ(Combo(CMathDlg::IDC_FUNCTION)->count(), 6);
    EXPECT_EQ(Combo(CMathDlg::IDC_FUNCTION)->itemText(4).toStdString(), "LSB 0");
    EXPECT_EQ(dlg.ItemText(CMathDlg::IDC_BINS), "100");
    EXPECT_FALSE(Enabled(CMathDlg::IDC_APPLY));
    // Function 0 is a sum, for which the histogram controls have no use.
    for (int id : kHistogramIds)
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(CMathDlg::IDC_Y));

    Combo(CMathDlg::IDC_STYLE)->setCurrentIndex(3);
    EXPECT_TRUE(Enabled(CMathDlg::IDC_APPLY));
    // Going back to the stored style 1 disables Apply again, so the state comes from comparing
    // values and not from a flag set by the first edit.
    Combo(CMathDlg::IDC_STYLE)->setCurrentIndex(1);
    EXPECT_FALSE(Enabled(CMathDlg::IDC_APPLY));
    dlg.Control<QLineEdit>(CMathDlg::IDC_MID)->setText("51");
    EXPECT_TRUE(Enabled(CMathDlg::IDC_APPLY));
    // The text "50" must compare equal to the stored 50.0.
    dlg.Control<QLineEdit>(CMathDlg::IDC_MID)->setText("50");
    EXPECT_FALSE(Enabled(CMathDlg::IDC_APPLY));

    ScriptedPrompts prompts;
    prompts.ChooseColor(0x123456u);
    dlg.Click(CMathDlg::IDC_COLOR);
    EXPECT_EQ(dlg.Control<CColorButton>(CMathDlg::IDC_COLOR)->BackgroundColor(), 0x123456u);
    EXPECT_TRUE(Enabled(CMathDlg::IDC_APPLY));
    EXPECT_EQ(Block(0).Color, 0x00FF00u); // nothing written before Apply
    dlg.Click(CMathDlg::IDC_APPLY);
    EXPECT_EQ(Block(0).Color, 0x123456u);
    EXPECT_EQ(m_host.colors, 1);
    EXPECT_EQ(m_host.controls, 0);
    // One Apply gives one settings notification, and the colour notification comes on top of it.
    EXPECT_EQ(m_host.settings, 1);
    EXPECT_FALSE(Enabled(CMathDlg::IDC_APPLY));
}

// Disable greys the display and option controls and leaves the histogram greyed; the histogram
// function enables its controls and greys Y; a digital bit greys both.
TEST_F(MathDlgTest, EnabledStatesFollowDisableAndFunction)
{
    CMathDlg& dlg = Open();
    Tick(CMathDlg::IDC_DISABLE, true);
    for (int id : kDisplayIds)
        EXPECT_FALSE(Enabled(id)) << id;
    for (int id : kHistogramIds)
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_FALSE(Enabled(CMathDlg::IDC_X));
    EXPECT_FALSE(Enabled(CMathDlg::IDC_Y));
    // The Disable box itself must stay usable, or the channel could not be switched on again.
    EXPECT_TRUE(Enabled(CMathDlg::IDC_DISABLE));
    dlg.Click(CMathDlg::IDC_APPLY);
    EXPECT_TRUE(Block(0).Disabled);
    EXPECT_EQ(m_host.controls, 1);

    Tick(CMathDlg::IDC_DISABLE, false);
    // Set after Disable is cleared, so the states below come from the function alone.
    Combo(CMathDlg::IDC_FUNCTION)->setCurrentIndex(3); // HIST X
    for (int id : kHistogramIds)
        EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_FALSE(Enabled(CMathDlg::IDC_Y));
    EXPECT_TRUE(Enabled(CMathDlg::IDC_X));
    Combo(CMathDlg::IDC_FUNCTION)->setCurrentIndex(4); // LSB 0
    for (int id : kHistogramIds)
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_FALSE(Enabled(CMathDlg::IDC_Y));
    dlg.Click(CMathDlg::IDC_APPLY);
    EXPECT_EQ(Block(0).OperationListItem, 4);
    // The list position 4 and the function id 5 differ, and both are stored; writing the position
    // into the id would select another function.
    EXPECT_EQ(Block(0).OperationId, 5);
    EXPECT_FALSE(Block(0).Disabled);
    // Apply raised this counter once for switching the channel off and now once more for switching
    // it on.
    EXPECT_EQ(m_host.controls, 2);
}

// Levels are shown as whole numbers and applied as shown; Apply writes ids, operands and the
// default label, and the next frame's snapshot draws the new function.
TEST_F(MathDlgTest, ApplyWritesTheShownValuesAndTheDefaultLabel)
{
    // 12.5 is shown as "12". Apply writes the shown text, so the stored value becomes 12.0
    // although nobody edited the field.
    Block(0).HistogramLowLevelPercent = 12.5;
    Block(0).Label = "mine";
    CMathDlg& dlg = Open();
    EXPECT_EQ(dlg.ItemText(CMathDlg::IDC_LOW), "12");
    Combo(CMathDlg::IDC_FUNCTION)->setCurrentIndex(1); // X - Y
    Combo(CMathDlg::IDC_X)->setCurrentIndex(2);
    // Both operands are trace 2, which the label shows counted from 1 as "3 - 3". It replaces the
    // label "mine" set above.
    Combo(CMathDlg::IDC_Y)->setCurrentIndex(2);
    Combo(CMathDlg::IDC_EVENT)->setCurrentIndex(5);
    dlg.Click(CMathDlg::IDC_APPLY);
    const CMathChannelConfig& m = Block(0);
    EXPECT_EQ(m.HistogramLowLevelPercent, 12.0);
    EXPECT_EQ(m.OperationId, 1);
    EXPECT_EQ(m.Term1Id, 2);
    EXPECT_EQ(m.Term2Id, 2);
    EXPECT_EQ(m.HistogramEventListItem, 5);
    EXPECT_EQ(m.HistogramEventId, 5);
    EXPECT_EQ(m.Label, "3 - 3");
    // A second Apply shows that the label is made anew from the current function and operands, not
    // just on the first change.
    Combo(CMathDlg::IDC_FUNCTION)->setCurrentIndex(0);
    Combo(CMathDlg::IDC_X)->setCurrentIndex(0);
    Combo(CMathDlg::IDC_Y)->setCurrentIndex(1);
    dlg.Click(CMathDlg::IDC_APPLY);
    EXPECT_EQ(Block(0).Label, "1 + 2");

    // The frame after Apply: X - Y of identical operands is flat at the 0 V code.
    Combo(CMathDlg::IDC_FUNCTION)->setCurrentIndex(1);
    Combo(CMathDlg::IDC_Y)->setCurrentIndex(0);
    dlg.Click(CMathDlg::IDC_APPLY);
    // Taken after Apply, so the snapshot carries the new function and operands into the drawing
    // code.
    auto snapshot = std::make_unique<CDisplaySettings>(CDisplaySettings::FromConfig(CConfig::Instance()));
    snapshot->ChannelsPerBoard = 2;
    snapshot->Channels[CDisplaySettings::kFirstMath].Disabled = false;
    snapshot->Channels[CDisplaySettings::kFirstMath].InputRangeId =
        static_cast<std::int32_t>(kvx::input_range_t::pm_4V);
    CCaptureBuffer record;
    // The first channel varies strongly on purpose. Trace 0 minus itself is 0 at every sample, so
    // a flat result can come only from the subtraction: 200 - 200 and 30 - 30 land on the same
    // code.
    korvel::test::MakeRecord(record, {{10, 200, 30, 250}, {0, 0, 0, 0}}, 1, 8);
    CMathChannel math;
    ASSERT_EQ(math.Init(0, &Block(0), 100), 1);
    TraceTarget target;
    target.Settings = snapshot.get();
    // Four columns for four samples, so each column stands for one sample.
    target.PlotWidth = 4;
    CCaptureBuffer* buffers[] = {&record};
    math.Draw(target, buffers, 0, 0, 4, 0.0, 1.0);
    for (int j = 0; j < 4; ++j) {
        std::uint32_t lo = 0;
        std::uint32_t hi = 0;
        ASSERT_TRUE(math.GetColumn(j, lo, hi));
        // Lowest and highest value of a column are equal because a single difference falls into
        // it.
        EXPECT_EQ(lo, 127u);
        EXPECT_EQ(hi, 127u);
    }
}

// A bin count of 0 or 501 is refused with the range message: nothing is written and OK stays open.
TEST_F(MathDlgTest, OutOfRangeValuesAreRefused)
{
    CMathDlg& dlg = Open();
    ScriptedPrompts prompts;
    for (const char* bins : {"0", "501"}) {
        SCOPED_TRACE(bins);
        // A valid edit made together with the invalid one. It must not be written either, so a
        // refused Apply changes nothing at all.
        Combo(CMathDlg::IDC_STYLE)->setCurrentIndex(4);
        dlg.Control<QLineEdit>(CMathDlg::IDC_BINS)->setText(bins);
        prompts.Answer(platform::IDOK, "between 1 and 500");
        dlg.Click(CMathDlg::IDC_APPLY);
        EXPECT_EQ(Block(0).HistogramNumBins, 100);
        EXPECT_EQ(Block(0).LineStyle, 1);
        // The message appears again for OK, and each appearance uses up one queued answer.
        prompts.Answer(platform::IDOK, "between 1 and 500");
        dlg.Click(platform::IDOK);
        EXPECT_TRUE(dlg.isVisible());
    }
    // The bin count is made valid again, so the next refusal can come only from the level of 101.
    dlg.Control<QLineEdit>(CMathDlg::IDC_BINS)->setText("100");
    dlg.Control<QLineEdit>(CMathDlg::IDC_HIGH)->setText("101");
    prompts.Answer(platform::IDOK);
    dlg.Click(CMathDlg::IDC_APPLY);
    EXPECT_EQ(Block(0).HistogramHighLevelPercent, 90.0);
    // Confirms that all queued answers were used, so each expected message did appear.
    EXPECT_TRUE(prompts.Done());
}

// Switching with unapplied changes asks: Cancel keeps Math A and its edits, No drops them, Yes
// applies them to A first; without changes the switch asks nothing.
TEST_F(MathDlgTest, SwitchingChannelsAsksAboutUnappliedChanges)
{
    CMathDlg& dlg = Open();
    ScriptedPrompts prompts;
    Combo(CMathDlg::IDC_STYLE)->setCurrentIndex(5);
    // Queued before the combo box changes, because the question is asked while setCurrentIndex()
    // is still running. After Cancel the box has to return to Math A.
    prompts.Answer(platform::IDCANCEL, "Apply changes to Math A configuration?");
    Combo(CMathDlg::IDC_CHANNEL)->setCurrentIndex(1);
    EXPECT_EQ(Combo(CMathDlg::IDC_CHANNEL)->currentIndex(), 0);
    EXPECT_EQ(Combo(CMathDlg::IDC_STYLE)->currentIndex(), 5);
    EXPECT_EQ(dlg.ShownChannel(), 0);

    prompts.Answer(platform::IDNO);
    // Switching from code asks the same question as the combo box. Style 1 shown afterwards is
    // Math B's own value, not the dropped 5.
    dlg.SelectChannel(1);
    EXPECT_EQ(dlg.ShownChannel(), 1);
    EXPECT_EQ(Block(0).LineStyle, 1);
    EXPECT_EQ(Combo(CMathDlg::IDC_STYLE)->currentIndex(), 1);

    Combo(CMathDlg::IDC_STYLE)->setCurrentIndex(2);
    // The question names the channel being left, so it mentions Math B. Its style 2 has to be
    // written to block 1, not to the block of the channel being opened.
    prompts.Answer(platform::IDYES, "Math B");
    dlg.SelectChannel(0);
    EXPECT_EQ(Block(1).LineStyle, 2);
    EXPECT_EQ(dlg.ShownChannel(), 0);
    // The combo box has to follow a switch made from code.
    EXPECT_EQ(Combo(CMathDlg::IDC_CHANNEL)->currentIndex(), 0);

    dlg.SelectChannel(1); // nothing changed: no question
    EXPECT_EQ(dlg.ShownChannel(), 1);
    EXPECT_TRUE(prompts.Done());
}

// An operand beyond this system's channels shows no selection and keeps its stored value.
TEST_F(MathDlgTest, OperandWithoutSelectionKeepsTheStoredValue)
{
    // With four channels the valid operands are 0 to 3, so 9 has no list entry and the box shows
    // no selection.
    Block(0).Term2ListItem = Block(0).Term2Id = 9;
    CMathDlg& dlg = Open();
    EXPECT_EQ(Combo(CMathDlg::IDC_Y)->currentIndex(), -1);
    // A change to X gives Apply something to write. Y's missing selection of -1 must not be
    // written along with it, neither as list position nor as id.
    Combo(CMathDlg::IDC_X)->setCurrentIndex(3);
    dlg.Click(CMathDlg::IDC_APPLY);
    EXPECT_EQ(Block(0).Term1Id, 3);
    EXPECT_EQ(Block(0).Term2ListItem, 9);
    EXPECT_EQ(Block(0).Term2Id, 9);
}

// OK applies and closes; closing announces template 140 and stores the position under "MathDlg".
TEST_F(MathDlgTest, ClosingAnnouncesItselfAndSavesItsPosition)
{
    std::vector<std::uintptr_t> heard;
    // Stands in for the main window and collects the first parameter of the dialog's closing
    // message. Window and message number have to be in place before the dialog closes.
    platform::HWND main = platform::CreateWindowHandle(
        [&](std::uint32_t msg, std::uintptr_t w, std::intptr_t) -> std::intptr_t {
            if (msg == platform::DialogDestroyedMessage())
                heard.push_back(w);
            return 0;
        });
    platform::SetMainWindowHandle(main);
    platform::SetDialogDestroyedMessage(platform::RegisterWindowMessage("KorvelMathDlgTest"));

    CMathDlg& dlg = Open(1);
    Combo(CMathDlg::IDC_STYLE)->setCurrentIndex(0);
    dlg.Click(platform::IDOK);
    EXPECT_EQ(Block(1).LineStyle, 0);
    // The dialog is hidden but not yet deleted, so the reference is still valid. It must not be
    // used after the deferred deletion is carried out below.
    EXPECT_FALSE(dlg.isVisible());
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], 140u);
    EXPECT_NE(m_pos.x, -1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(m_dlg.isNull());

    // Reset to -1 so that the check after Cancel cannot pass on the position stored by OK.
    m_pos = CWindowPos{-1, -1, "MathDlg"};
    CMathDlg& second = Open();
    Combo(CMathDlg::IDC_STYLE)->setCurrentIndex(4);
    second.Click(platform::IDCANCEL);
    EXPECT_EQ(Block(0).LineStyle, 1); // Cancel writes nothing
    // Cancel announces the closing just as OK does, which makes two messages in all.
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_NE(m_pos.x, -1);

    // Window handle and message number are global, so they are cleared for later tests. The handle
    // is withdrawn before its window is destroyed, and TearDown() finds no dialog that could still
    // send to it.
    platform::SetMainWindowHandle(nullptr);
    platform::SetDialogDestroyedMessage(0);
    platform::DestroyWindowHandle(main);
}
