/*
 * Drives the front panel inside a dialog of its own, with a recording host in place of the main
 * window and two test boards in place of hardware. The tests act through clicks, combo and tab
 * selections or direct panel calls. They then look for the effect in the global configuration, in
 * the boards' settings with their pending-apply flags, and in the calls the host recorded. The
 * configuration is a process-wide singleton, so the fixture resets it around each test. A test
 * that writes to the configuration directly has to call the matching update method, or change the
 * tab, before the controls show the new values.
 */
#include "mainwnd/FrontPanel.h"

#include "core/Config.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "core/ui/ColorTabCtrl.h"
#include "mainwnd/IFrontPanelHost.h"
#include "mainwnd/InputRangeChoice.h"
#include "platform/ui/Dialog.h"
#include "resources/StringIds.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TestBoard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace korvel::test;

namespace {

// Records what the panel asks of the main window.
class RecordingHost : public IFrontPanelHost
{
public:
    // Hands out borrowed pointers. The fixture's boards vector owns the objects, so the list is
    // valid only until TearDown clears that vector.
    std::vector<CBoard*> PanelBoards() override { return boards; }
    bool PanelAcquisitionRunning() override { return running; }
    void PanelRefresh() override { ++refreshes; }
    void PanelClearPersistence() override { ++persistenceClears; }
    void PanelUpdateHorizontalSpan() override { ++spanUpdates; }
    void PanelMarkScaleChange(int channel) override { scaleMarks.push_back(channel); }
    // Counts the request even when it is about to report failure, so a test can check both the
    // call and the panel's reaction to a false result.
    bool PanelForceTrigger() override
    {
        ++forces;
        return forceResult;
    }
    // References below the limit have data: with 1 only reference 0 does, with 2 references 0 and
    // 1. A gap, such as data in reference 1 alone, cannot be set up this way.
    bool PanelReferenceHasData(int reference) override { return reference < referencesWithData; }
    void UpdateSampleRate() override { ++sampleRateUpdates; }
    void SetRangeFromScale(int channel) override { rangeFromScale.push_back(channel); }
    void UpdateControls() override { ++controlUpdates; }
    void PanelCommand(int id) override { commands.push_back(id); }
    // Keeps the control id together with the zero-based channel, in call order, so that back() is
    // the latest change.
    void PanelChanged(int id, int channel) override { changes.push_back({id, channel}); }

    std::vector<CBoard*> boards;
    bool running = false;
    bool forceResult = true;
    int referencesWithData = 0;
    int refreshes = 0, persistenceClears = 0, spanUpdates = 0, forces = 0, sampleRateUpdates = 0,
        controlUpdates = 0;
    std::vector<int> scaleMarks, rangeFromScale, commands;
    std::vector<std::pair<int, int>> changes;
};

// Builds the panel the way a window would, but leaves the host and both boards open to inspection.
// The panel pointer does not own its object.
class FrontPanelTest : public ::testing::Test
{
protected:
    // The order matters: the value tables come first because the combos are filled from them, and
    // the configuration gets its defaults before the boards and the panel read it.
    void SetUp() override
    {
        CGlobal::Instance().BuildValueTables();
        CConfig::Instance() = CConfig();
        // The tests depend on these defaults giving four input channels, two per board: input 3 is
        // channel 1 of board 1.
        config().SetDefaults(1, 2, 2, 0);
        for (int b = 0; b < 2; ++b) {
            boards.push_back(std::make_unique<TestBoard>());
            boards.back()->SetBoardIndex(b);
            // Each board's settings point at its record inside the configuration singleton, so the
            // reset and the defaults above must be finished before the address is taken.
            boards.back()->GetSettings().m_boardRecord = &config().Boards[b];
            host.boards.push_back(boards.back().get());
        }
        dialog = std::make_unique<platform::Dialog>(102);
        // No delete follows for this pointer: the dialog is handed over as the last argument, and
        // TearDown releases just the dialog.
        panel = new CFrontPanel(*dialog, host, dialog.get());
        // Lists and tabs are created before the three update calls, which select entries and
        // enable controls among them.
        panel->FillTriggerCombo();
        panel->FillTimebaseCombo();
        panel->BuildInputTabs();
        panel->BuildMathTabs();
        panel->BuildReferenceTabs();
        panel->UpdateInputPanel();
        panel->UpdateMathPanel();
        panel->UpdateReferencePanel();
        // Zeroes the flags after the panel is filled, so that a 1 seen later comes from the test's
        // own action and not from this setup.
        for (auto& b : boards)
            b->GetSettings().m_applyPending.store(0);
    }
    // Takes things down in reverse: the dialog while the boards its host points to still exist,
    // then the boards, and last the configuration their settings point into.
    void TearDown() override
    {
        dialog.reset();
        boards.clear();
        CConfig::Instance() = CConfig();
    }

    static CConfig& config() { return CConfig::Instance(); }
    template <class T> T* Control(int id) { return dialog->Control<T>(id); }

    RecordingHost host;
    std::vector<std::unique_ptr<TestBoard>> boards;
    std::unique_ptr<platform::Dialog> dialog;
    CFrontPanel* panel = nullptr;
};

} // namespace

// Control ids double as command ids. A click on IDC_RUN reaches the host as cmd::Run, and the
// second half of the test fetches the same buttons by their cmd values.
TEST_F(FrontPanelTest, ControlsByIdWithTheirTexts)
{
    EXPECT_EQ(Control<QPushButton>(CFrontPanel::IDC_RUN)->text(), "&Run");
    EXPECT_EQ(Control<QPushButton>(CFrontPanel::IDC_SIMULATOR)->text(), "Simulator...");
    EXPECT_EQ(Control<QCheckBox>(CFrontPanel::IDC_MATH_DISABLE)->text(), "&Disable");
    // Two boards with two channels each give four tabs. The blanks around the captions are part of
    // the text and are compared too.
    EXPECT_EQ(Control<CColorTabCtrl>(CFrontPanel::IDC_INPUT_TAB)->count(), 4);
    EXPECT_EQ(Control<CColorTabCtrl>(CFrontPanel::IDC_INPUT_TAB)->tabText(3), "  4  ");
    EXPECT_EQ(Control<CColorTabCtrl>(CFrontPanel::IDC_MATH_TAB)->tabText(1), " B ");
    EXPECT_EQ(Control<CColorTabCtrl>(CFrontPanel::IDC_REFERENCE_TAB)->tabText(0), " R ");
    EXPECT_EQ(Control<QLabel>(CFrontPanel::IDC_INPUT_LABEL)->text(), "Input Ch 1");
    EXPECT_EQ(Control<QComboBox>(CFrontPanel::IDC_TIMEBASE)->count(),
              static_cast<int>(CGlobal::Instance().TimeDivTable.size()));

    dialog->Click(CFrontPanel::IDC_RUN);
    dialog->Click(CFrontPanel::IDC_INPUT_SETTINGS);
    EXPECT_EQ(host.commands, (std::vector<int>{cmd::Run, cmd::PanelInputSettings}));

    panel->UpdateRunControls(false);
    EXPECT_TRUE(Control<QPushButton>(cmd::Run)->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(cmd::Stop)->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(cmd::PanelForceTrigger)->isEnabled());
    // Force depends on the trigger mode as well as on the run state: during a run it is enabled
    // with mode 1 and disabled with mode 0. UpdateRunControls reads the mode on each call, so it
    // is called again after the change.
    config().TrigModeId = 1;
    panel->UpdateRunControls(true);
    EXPECT_FALSE(Control<QPushButton>(cmd::Run)->isEnabled());
    EXPECT_TRUE(Control<QPushButton>(cmd::Stop)->isEnabled());
    EXPECT_TRUE(Control<QPushButton>(cmd::PanelForceTrigger)->isEnabled());
    config().TrigModeId = 0;
    panel->UpdateRunControls(true);
    EXPECT_FALSE(Control<QPushButton>(cmd::PanelForceTrigger)->isEnabled());
}

TEST_F(FrontPanelTest, StepButtonsStopAtTheEnds)
{
    auto* combo = Control<QComboBox>(CFrontPanel::IDC_TIMEBASE);
    const int last = combo->count() - 1;
    combo->setCurrentIndex(last);
    // Selecting an entry from code runs the panel's handler as well, so the counters are cleared
    // after it and count just the clicks that follow.
    host.refreshes = host.sampleRateUpdates = host.spanUpdates = 0;
    // At the last entry the plus button neither wraps round nor runs the change handler, hence no
    // refresh.
    dialog->Click(CFrontPanel::IDC_TIMEBASE_PLUS);
    EXPECT_EQ(combo->currentIndex(), last);
    EXPECT_EQ(host.refreshes, 0);
    // One real step takes the whole path once: the index is stored, the value is read from the
    // same row of the time table, and the host is asked once each for sample rate, span and
    // refresh.
    dialog->Click(CFrontPanel::IDC_TIMEBASE_MINUS);
    EXPECT_EQ(combo->currentIndex(), last - 1);
    EXPECT_EQ(config().HorzScaleListItem, last - 1);
    EXPECT_DOUBLE_EQ(config().SecondsPerDivision, CGlobal::Instance().TimeDivTable[last - 1].m_value);
    EXPECT_EQ(host.sampleRateUpdates, 1);
    EXPECT_EQ(host.spanUpdates, 1);
    EXPECT_EQ(host.refreshes, 1);

    combo->setCurrentIndex(0);
    // Read after the jump to entry 0, which may itself have refreshed. The minus click must add
    // nothing to it.
    const int refreshes = host.refreshes;
    dialog->Click(CFrontPanel::IDC_TIMEBASE_MINUS);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(host.refreshes, refreshes);
}

// With ViewMode 1 the same combo holds frequencies per division, with a list index and a value of
// its own in the configuration.
TEST_F(FrontPanelTest, SpectrumViewTimebaseIsFrequency)
{
    config().ViewMode = 1;
    // Assigning ViewMode does not tell the panel anything, so the combo has to be refilled from
    // the frequency table by hand.
    panel->FillTimebaseCombo();
    // Remembered to show that a frequency choice leaves the time scale's index alone, so it is
    // still there on return to the time view.
    const int horz = config().HorzScaleListItem;
    auto* combo = Control<QComboBox>(CFrontPanel::IDC_TIMEBASE);
    EXPECT_EQ(combo->count(), static_cast<int>(CGlobal::Instance().HzDivTable.size()));
    combo->setCurrentIndex(2);
    EXPECT_EQ(config().FreqScaleListItem, 2);
    EXPECT_DOUBLE_EQ(config().HertzPerDivision, CGlobal::Instance().HzDivTable[2].m_value);
    EXPECT_EQ(config().HorzScaleListItem, horz);
    // A frequency scale does not affect the sampling, so no new rate is requested. The counters
    // were not cleared here, so the single refresh also shows that filling the combos causes none.
    EXPECT_EQ(host.sampleRateUpdates, 0);
    EXPECT_EQ(host.refreshes, 1);
}

// The mode is kept in the global configuration, in each board's record and in each board's live
// settings. All three must agree, and both boards must be flagged for applying, not just the
// first.
TEST_F(FrontPanelTest, TriggerModeGoesToEveryBoard)
{
    // Sets a source on board 1 alone; the mode must reach that board in the same way as board 0.
    config().Boards[1].TriggerEngine[0].SourceListItem = 1;
    Control<QComboBox>(CFrontPanel::IDC_TRIGGER_MODE)->setCurrentIndex(2); // Single
    EXPECT_EQ(config().TrigModeListItem, 2);
    EXPECT_EQ(config().TrigModeId, 2);
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(config().Boards[b].TrigModeId, 2) << b;
        EXPECT_EQ(boards[b]->GetSettings().m_triggerMode, 2) << b;
        EXPECT_EQ(boards[b]->GetSettings().m_applyPending.load(), 1) << b;
    }
    EXPECT_EQ(host.controlUpdates, 1);
}

TEST_F(FrontPanelTest, ForceFailureIsShown)
{
    // The host reports success at first, so this click is made with no prompt scripted.
    dialog->Click(CFrontPanel::IDC_FORCE);
    EXPECT_EQ(host.forces, 1);
    host.forceResult = false;
    ScriptedPrompts prompts;
    // The answer is queued before the click because the message comes up while Click is still
    // running. Done() afterwards confirms that it was really asked for.
    prompts.Answer(platform::IDOK, LoadResString(sid::ForceTriggerFailed));
    dialog->Click(CFrontPanel::IDC_FORCE);
    EXPECT_TRUE(prompts.Done());
}

TEST_F(FrontPanelTest, TabsPickTheChannelWithinTheCount)
{
    // Trace indices count from 0 and captions from 1, so trace 2 is shown as "Ch 3". The label is
    // set before the tab change, which then picks it up.
    config().GetTrace(2)->Label = "Probe";
    auto* tabs = Control<CColorTabCtrl>(CFrontPanel::IDC_INPUT_TAB);
    tabs->setCurrentIndex(2);
    EXPECT_EQ(panel->m_nSelectedInput, 2);
    EXPECT_EQ(Control<QLabel>(CFrontPanel::IDC_INPUT_LABEL)->text(), "Ch 3: Probe");
    // With four inputs the valid indices are 0 to 3, so 4 is the first one past the end. The
    // handler ignores it and the selection stays at 2.
    panel->OnSelchangeInputTab(4);
    EXPECT_EQ(panel->m_nSelectedInput, 2);
    // Math channels have their own limit and their own selection: 5 is refused and leaves 0.
    panel->OnSelchangeMathTab(5);
    EXPECT_EQ(panel->m_nSelectedMath, 0);
    Control<CColorTabCtrl>(CFrontPanel::IDC_MATH_TAB)->setCurrentIndex(1);
    EXPECT_EQ(panel->m_nSelectedMath, 1);
    EXPECT_EQ(Control<QLabel>(CFrontPanel::IDC_MATH_LABEL)->text().toStdString(),
              "Math B: " + config().MathChannels[1].Label);
}

TEST_F(FrontPanelTest, InputDisableResetsOffsetsAndRearmsItsBoard)
{
    // Input 3 lies on board 1 as its channel 1, which is why the checks below expect board 0 to
    // stay untouched.
    Control<CColorTabCtrl>(CFrontPanel::IDC_INPUT_TAB)->setCurrentIndex(3);
    CChannelConfig& ch = *config().GetTrace(3);
    ch.Disabled = true;
    ch.VerticalOffset_volts = 0.25;
    ch.VerticalOffset_db = -3.0;
    // Brings the check box in line with the stored state. Without this the box would still be
    // clear and the click below would tick it instead.
    panel->UpdateInputPanel();
    EXPECT_FALSE(Control<QComboBox>(CFrontPanel::IDC_INPUT_SCALE)->isEnabled());
    dialog->Click(CFrontPanel::IDC_INPUT_DISABLE); // unticks it
    EXPECT_FALSE(ch.Disabled);
    // Enabling the channel again drops both offsets, volts and dB alike, so the 0.25 and -3.0 set
    // above must be gone.
    EXPECT_EQ(ch.VerticalOffset_volts, 0.0);
    EXPECT_EQ(ch.VerticalOffset_db, 0.0);
    EXPECT_EQ(host.sampleRateUpdates, 1);
    // Only the board that owns the channel is flagged. The snapshot of its settings already
    // carries the new state, under the board's own channel number 1 rather than the global 3.
    EXPECT_EQ(boards[0]->GetSettings().m_applyPending.load(), 0);
    EXPECT_EQ(boards[1]->GetSettings().m_applyPending.load(), 1);
    EXPECT_FALSE(boards[1]->GetSettings().GetSnapshot().Channels[1].Disabled);
    EXPECT_TRUE(Control<QComboBox>(CFrontPanel::IDC_INPUT_SCALE)->isEnabled());
    EXPECT_EQ(host.changes.back(), std::make_pair(int(CFrontPanel::IDC_INPUT_DISABLE), 3));
    // A click that matches the stored state does nothing.
    const int refreshes = host.refreshes;
    // Calls the handler without toggling the box, so box and configuration already agree and it
    // has to return early.
    panel->OnDisableInput();
    EXPECT_EQ(host.refreshes, refreshes);
}

// Follows one channel through both units. Volts and dB keep separate list items, so a change in
// one view must not disturb the other.
TEST_F(FrontPanelTest, InputScaleStoresTheScaleAndRearms)
{
    Control<CColorTabCtrl>(CFrontPanel::IDC_INPUT_TAB)->setCurrentIndex(1);
    CChannelConfig& ch = *config().GetTrace(1);
    // With this set, a new volts scale also makes the panel ask the host to derive the input range
    // for that channel.
    ch.SetRangeFromScale = true;
    dialog->Click(CFrontPanel::IDC_INPUT_PLUS);
    // Read back after the click, so the test does not depend on the default entry. The value must
    // come from the same table row.
    const int item = ch.VoltsPerDivListItem;
    EXPECT_DOUBLE_EQ(ch.VoltsPerDivision, CGlobal::Instance().VoltsDivTable[item].m_value);
    EXPECT_EQ(host.rangeFromScale, std::vector<int>{1});
    EXPECT_EQ(host.scaleMarks, std::vector<int>{1});
    EXPECT_EQ(boards[0]->GetSettings().m_applyPending.load(), 1);
    EXPECT_EQ(host.persistenceClears, 1);
    EXPECT_EQ(host.refreshes, 1);

    config().ViewMode = 1;
    // Switches the combo to dB entries; from here on its index counts rows of the dB table.
    panel->UpdateInputPanel();
    EXPECT_EQ(panel->m_nInputScaleMode, CFrontPanel::ModeDb);
    Control<QComboBox>(CFrontPanel::IDC_INPUT_SCALE)->setCurrentIndex(0);
    EXPECT_EQ(ch.DbPerDivListItem, 0);
    EXPECT_DOUBLE_EQ(ch.DbPerDivision, CGlobal::Instance().DbDivTable[0].m_value);
    EXPECT_EQ(ch.VoltsPerDivListItem, item);
    // Still the one entry from the volts step: a dB scale does not ask for an input range.
    EXPECT_EQ(host.rangeFromScale.size(), 1u);
}

// The peak-to-peak range is sixteen times the scale, so 0.5 V per division needs 8 V. Where no
// such range exists the scale is still stored and the old range stays.
TEST_F(FrontPanelTest, MathScaleTakesTheSixteenDivisionRange)
{
    LogCapture log;
    const auto& volts = CGlobal::Instance().VoltsDivTable;
    int half = -1, odd = -1;
    // Looks the rows up by value so that the test survives a change of the table: half is the 0.5
    // V row, odd the first row without a matching range, or -1 if there is none.
    for (std::size_t i = 0; i < volts.size(); ++i) {
        if (volts[i].m_value == 0.5)
            half = static_cast<int>(i);
        if (!FindSymmetricRange(volts[i].m_value) && odd < 0)
            odd = static_cast<int>(i);
    }
    ASSERT_GE(half, 0);
    // Moves to another entry first. Qt emits no signal when the current index is set again, so the
    // handler would not run if the combo already stood at half.
    Control<QComboBox>(CFrontPanel::IDC_MATH_SCALE)->setCurrentIndex(half == 0 ? 1 : 0);
    Control<QComboBox>(CFrontPanel::IDC_MATH_SCALE)->setCurrentIndex(half);
    CMathChannelConfig& math = config().MathChannels[0];
    EXPECT_DOUBLE_EQ(kvx::input_range_pkpk_volts(kvx::from_c<kvx::input_range_t>(math.InputRangeId)), 8.0);
    if (odd >= 0) {
        // Taken just before the unmatched scale is chosen, to prove that the range survives while
        // the list item changes.
        const int range = math.InputRangeId;
        Control<QComboBox>(CFrontPanel::IDC_MATH_SCALE)->setCurrentIndex(odd);
        EXPECT_EQ(math.InputRangeId, range);
        EXPECT_EQ(math.VoltsPerDivListItem, odd);
        EXPECT_TRUE(log.Has("OnSelchangeComboScaleChMath could not find appropriate range."));
    }
}

// The unit comes from the math operation, even in the time view: operation 4 gives percent and
// operation 3 dB. The combo is refilled on update, so its texts carry the new unit.
TEST_F(FrontPanelTest, MathPanelUnitsFollowTheFunction)
{
    config().MathChannels[0].OperationId = 4;
    panel->UpdateMathPanel();
    EXPECT_EQ(panel->m_nMathScaleMode, CFrontPanel::ModePercent);
    EXPECT_TRUE(Control<QComboBox>(CFrontPanel::IDC_MATH_SCALE)->itemText(0).endsWith("%"));
    config().MathChannels[0].OperationId = 3;
    panel->UpdateMathPanel();
    EXPECT_EQ(panel->m_nMathScaleMode, CFrontPanel::ModeDb);
    EXPECT_TRUE(Control<QComboBox>(CFrontPanel::IDC_MATH_SCALE)->itemText(0).endsWith("dB"));

    // Stored as enabled and shown that way first, so that the click ticks the box and disables the
    // channel.
    config().MathChannels[0].Disabled = false;
    panel->UpdateMathPanel();
    dialog->Click(CFrontPanel::IDC_MATH_DISABLE);
    EXPECT_TRUE(config().MathChannels[0].Disabled);
    EXPECT_FALSE(Control<QComboBox>(CFrontPanel::IDC_MATH_SCALE)->isEnabled());
    EXPECT_EQ(host.changes.back(), std::make_pair(int(CFrontPanel::IDC_MATH_DISABLE), 0));
}

// No reference has data in the fixture's host, so the whole panel is greyed out, though the label
// still names the selected reference.
TEST_F(FrontPanelTest, ReferenceWithoutDataIsDisabled)
{
    panel->UpdateReferencePanel();
    for (int id : {cmd::PanelDisableReference, cmd::PanelReferenceScale, cmd::PanelReferencePlus,
                   cmd::PanelReferenceMinus})
        EXPECT_FALSE(dialog->Item(id)->isEnabled()) << id;
    EXPECT_EQ(Control<QLabel>(CFrontPanel::IDC_REFERENCE_LABEL)->text(), "Reference R");
    // Data alone is not enough for the scale controls, which also need an enabled channel. The
    // panel asks the host about data when it is updated, not when the data changes.
    host.referencesWithData = 1;
    config().ReferenceChannels[0].Disabled = false;
    panel->UpdateReferencePanel();
    for (int id : {cmd::PanelDisableReference, cmd::PanelReferenceScale, cmd::PanelReferencePlus,
                   cmd::PanelReferenceMinus})
        EXPECT_TRUE(dialog->Item(id)->isEnabled()) << id;
}

// The texts are put together on each call from the selected tab and the current ViewMode, so no
// panel update is needed after the switch. An id without a tip gives an empty string.
TEST_F(FrontPanelTest, TooltipsFollowTheChannelAndTheView)
{
    Control<CColorTabCtrl>(CFrontPanel::IDC_INPUT_TAB)->setCurrentIndex(1);
    EXPECT_EQ(panel->ToolTipText(cmd::PanelInputPlus), "Increase Ch 2 volts per vertical division");
    EXPECT_EQ(panel->ToolTipText(cmd::PanelTimebaseMinus), "Decrease time per horizontal divison");
    config().ViewMode = 1;
    EXPECT_EQ(panel->ToolTipText(cmd::PanelInputPlus), "Increase Ch 2 dB per vertical division");
    EXPECT_EQ(panel->ToolTipText(cmd::PanelTimebase), "Select frequency per horizontal division");
    EXPECT_EQ(panel->ToolTipText(cmd::Run), "");
}

namespace {

// The three channel panels by their control ids, and the trace-table index of their channel 1.
struct PanelCase
{
    const char* kind;
    int tab, label, disable, scale, plus, minus, settings;
    // The trace before this one is the panel's first channel, which the tests use to catch writes
    // to the wrong channel.
    int trace;
    // Whether a scale change is also reported through PanelChanged. Of the three panels just the
    // input one does so.
    bool scaleReachesTools;
    // The label text while the channel's own label is empty; the next field is the text once it is
    // "Probe".
    const char* unnamed;
    const char* named;
    const char* tabText;
};

// Each row describes the panel's second tab, so the trace is the first of its kind plus one.
// Inputs start at 0, which gives 1. The math text ends in a blank because the empty label is
// appended after it.
const PanelCase kPanels[] = {
    {"input", CFrontPanel::IDC_INPUT_TAB, CFrontPanel::IDC_INPUT_LABEL, CFrontPanel::IDC_INPUT_DISABLE,
     CFrontPanel::IDC_INPUT_SCALE, CFrontPanel::IDC_INPUT_PLUS, CFrontPanel::IDC_INPUT_MINUS,
     CFrontPanel::IDC_INPUT_SETTINGS, 1, true, "Input Ch 2", "Ch 2: Probe", "  2  "},
    {"math", CFrontPanel::IDC_MATH_TAB, CFrontPanel::IDC_MATH_LABEL, CFrontPanel::IDC_MATH_DISABLE,
     CFrontPanel::IDC_MATH_SCALE, CFrontPanel::IDC_MATH_PLUS, CFrontPanel::IDC_MATH_MINUS,
     CFrontPanel::IDC_MATH_SETTINGS, CConfig::kFirstMathTrace + 1, false, "Math B: ", "Math B: Probe", " B "},
    {"reference", CFrontPanel::IDC_REFERENCE_TAB, CFrontPanel::IDC_REFERENCE_LABEL,
     CFrontPanel::IDC_REFERENCE_DISABLE, CFrontPanel::IDC_REFERENCE_SCALE, CFrontPanel::IDC_REFERENCE_PLUS,
     CFrontPanel::IDC_REFERENCE_MINUS, CFrontPanel::IDC_REFERENCE_SETTINGS, CConfig::kFirstReferenceTrace + 1,
     false, "Reference S", "Ref S: Probe", " S "},
};

} // namespace

// Runs one script over the three panels, with the second channel selected and the first as a
// control that must not change.
TEST_F(FrontPanelTest, EachPanelStepsAndDisablesItsSelectedChannel)
{
    // Gives every reference data, or the reference panel's controls would stay disabled and ignore
    // the clicks.
    host.referencesWithData = CConfig::kMaxReferenceChannels;
    const auto& volts = CGlobal::Instance().VoltsDivTable;
    for (const PanelCase& p : kPanels) {
        SCOPED_TRACE(p.kind);
        CChannelConfig& first = *config().GetTrace(p.trace - 1);
        CChannelConfig& second = *config().GetTrace(p.trace);
        first.Disabled = second.Disabled = false;
        // Entry 3 leaves room for a step up and a step down, and equal starting values make a
        // write to the wrong channel visible.
        first.VoltsPerDivListItem = second.VoltsPerDivListItem = 3;
        // Loads the values above into the panel, so it must follow them. It also comes before the
        // counters are cleared, so its own calls are not counted.
        Control<CColorTabCtrl>(p.tab)->setCurrentIndex(1);
        host.persistenceClears = host.refreshes = 0;
        host.changes.clear();
        host.commands.clear();

        // Plus takes the second channel from 3 to 4 and minus takes it back to 3, while the first
        // stays at 3. Each click clears the persistence and refreshes once, hence the two of each
        // below.
        dialog->Click(p.plus);
        EXPECT_EQ(second.VoltsPerDivListItem, 4);
        EXPECT_DOUBLE_EQ(second.VoltsPerDivision, volts[4].m_value);
        EXPECT_EQ(first.VoltsPerDivListItem, 3);
        dialog->Click(p.minus);
        EXPECT_EQ(second.VoltsPerDivListItem, 3);
        EXPECT_EQ(Control<QComboBox>(p.scale)->currentIndex(), 3);
        EXPECT_EQ(host.persistenceClears, 2);
        EXPECT_EQ(host.refreshes, 2);
        const auto scaleChanges =
            std::count(host.changes.begin(), host.changes.end(), std::make_pair(p.scale, 1));
        EXPECT_EQ(scaleChanges, p.scaleReachesTools ? 2 : 0);

        dialog->Click(p.settings);
        EXPECT_EQ(host.commands, std::vector<int>{p.settings});

        // The first click disables the channel and its scale controls. The check box itself stays
        // usable, so the second click can undo it.
        dialog->Click(p.disable);
        EXPECT_TRUE(second.Disabled);
        EXPECT_FALSE(first.Disabled);
        for (int id : {p.scale, p.plus, p.minus})
            EXPECT_FALSE(dialog->Item(id)->isEnabled()) << id;
        EXPECT_EQ(host.changes.back(), std::make_pair(p.disable, 1));
        dialog->Click(p.disable);
        EXPECT_FALSE(second.Disabled);
        for (int id : {p.scale, p.plus, p.minus})
            EXPECT_TRUE(dialog->Item(id)->isEnabled()) << id;
    }
}

TEST_F(FrontPanelTest, EachPanelNamesItsChannelsAndColoursItsTabs)
{
    config().ScopeBackgroundColor = 0x102030;
    for (const PanelCase& p : kPanels) {
        SCOPED_TRACE(p.kind);
        auto* tabs = Control<CColorTabCtrl>(p.tab);
        EXPECT_EQ(tabs->tabText(1).toStdString(), p.tabText);
        CChannelConfig& second = *config().GetTrace(p.trace);
        // Cleared before the tab change, which rewrites the label from the configuration.
        second.Label.clear();
        tabs->setCurrentIndex(1);
        EXPECT_EQ(Control<QLabel>(p.label)->text().toStdString(), p.unnamed);
        second.Label = "Probe";
        // Changing a label in the configuration leaves the panel as it is. All three are updated
        // because the loop body serves each panel in turn.
        panel->UpdateInputPanel();
        panel->UpdateMathPanel();
        panel->UpdateReferencePanel();
        EXPECT_EQ(Control<QLabel>(p.label)->text().toStdString(), p.named);

        // The two colours differ so that swapped tabs would be noticed. They are collected for all
        // panels first and then taken over by a single UpdateTabColors call.
        config().GetTrace(p.trace - 1)->Color = 0x0000AA;
        second.Color = 0x00BB00;
    }
    panel->UpdateTabColors();
    for (const PanelCase& p : kPanels) {
        SCOPED_TRACE(p.kind);
        const auto& info = Control<CColorTabCtrl>(p.tab)->m_tabInfo;
        // Stops here if tabs are missing, since the lines below index the first two entries
        // directly.
        ASSERT_GE(info.size(), 2u);
        EXPECT_EQ(info[0].m_textColor, 0x0000AAu);
        EXPECT_EQ(info[1].m_textColor, 0x00BB00u);
        EXPECT_EQ(info[1].m_backgroundColor, 0x102030u);
    }
}

TEST_F(FrontPanelTest, ReferencePanelFollowsTheSelectedReferencesData)
{
    LogCapture log;
    host.referencesWithData = 1; // only R holds a waveform
    CReferenceChannelConfig& s = config().ReferenceChannels[1];
    // The channel counts as enabled, so the greyed controls below can only come from its missing
    // data.
    s.Disabled = false;
    auto* tabs = Control<CColorTabCtrl>(CFrontPanel::IDC_REFERENCE_TAB);
    tabs->setCurrentIndex(1);
    EXPECT_FALSE(dialog->Item(CFrontPanel::IDC_REFERENCE_DISABLE)->isEnabled());
    EXPECT_FALSE(dialog->Item(CFrontPanel::IDC_REFERENCE_SCALE)->isEnabled());
    host.referencesWithData = 2;
    // Goes to R and back because selecting the current tab again would emit no signal, and the
    // panel would not ask the host for the new data state.
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(1);
    EXPECT_TRUE(dialog->Item(CFrontPanel::IDC_REFERENCE_DISABLE)->isEnabled());

    // A volts scale picks the reference's 16-division range, or keeps its range and logs.
    const auto& volts = CGlobal::Instance().VoltsDivTable;
    auto* combo = Control<QComboBox>(CFrontPanel::IDC_REFERENCE_SCALE);
    for (std::size_t i = 0; i < volts.size(); ++i) {
        // Selecting the current entry runs no handler. This can skip only entry 0, since on later
        // passes the combo stands at the entry before.
        if (static_cast<int>(i) == combo->currentIndex())
            continue;
        // The range left by the previous entry; a scale without a matching range must keep exactly
        // this one.
        const int range = s.InputRangeId;
        combo->setCurrentIndex(static_cast<int>(i));
        if (const auto symmetric = FindSymmetricRange(volts[i].m_value))
            EXPECT_EQ(s.InputRangeId, static_cast<int>(kvx::to_c(*symmetric))) << i;
        else
            EXPECT_EQ(s.InputRangeId, range) << i;
    }
    // All the choices went to S, so R still has the list item of a freshly built channel.
    EXPECT_EQ(config().ReferenceChannels[0].VoltsPerDivListItem, CChannelConfig{}.VoltsPerDivListItem);
    bool odd = false;
    for (const auto& row : volts)
        odd = odd || !FindSymmetricRange(row.m_value);
    // The message is expected exactly when the table holds a scale without a matching range, so
    // the test does not depend on the table's contents.
    EXPECT_EQ(log.Has("OnSelchangeComboScaleReference could not find appropriate range."), odd);

    // In the spectrum view the combo holds dB per division.
    config().ViewMode = 1;
    panel->UpdateReferencePanel();
    combo->setCurrentIndex(1);
    EXPECT_EQ(s.DbPerDivListItem, 1);
    EXPECT_DOUBLE_EQ(s.DbPerDivision, CGlobal::Instance().DbDivTable[1].m_value);
}

TEST_F(FrontPanelTest, KeyboardRunsThroughEachPanelInOrder)
{
    // Creation order alone would do; move Disable after "-" first.
    for (const PanelCase& p : kPanels)
        QWidget::setTabOrder(dialog->Item(p.minus), dialog->Item(p.disable));
    // Has to restore the order after the shuffle above, in each of the three panels.
    panel->OrderPanelControls();
    // The label takes no focus, and the tab control's own scroll buttons have no id: the
    // keyboard goes from the tabs to Disable and on.
    const auto nextStop = [this](QWidget* w) {
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus) || dialog->IdOf(w) == 0);
        return w;
    };
    for (const PanelCase& p : kPanels) {
        SCOPED_TRACE(p.kind);
        const int ids[] = {p.tab, p.disable, p.scale, p.plus, p.minus, p.settings};
        // Compares neighbours, five pairs for the six controls of a panel. The step from one panel
        // to the next is not checked.
        for (std::size_t i = 0; i + 1 < std::size(ids); ++i)
            EXPECT_EQ(nextStop(dialog->Item(ids[i])), dialog->Item(ids[i + 1])) << ids[i];
    }
}
