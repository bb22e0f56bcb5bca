/*
 * Drives the Configure Input tool through its own controls and checks what reaches the channel
 * configuration, the boards and a running acquisition. Each test brings the window up with
 * OpenWindow, and OpenInput then posts the menu command and returns the tool that the window
 * holds. Edits stay in the tool until Apply or a confirmed channel switch writes them to the trace
 * records of config(), and Apply also raises m_applyPending on the boards concerned. Captions and
 * OpenInput count channels from 1, while GetTrace, SelectChannel and LoadedChannel count from 0.
 */
#include "acquisition/StateMachine.h"
#include "board/CaptureBuffer.h"
#include "core/ResString.h"
#include "kvx/BoardCapabilities.h"
#include "kvx/Electrical.h"
#include "mainwnd/FrontPanel.h"
#include "mainwnd/VerticalDlg.h"
#include "resources/StringIds.h"
#include "tests/mainwnd/ToolWindowFixture.h"
#include "tests/support/ScriptedPrompts.h"

#include <QCheckBox>
#include <QLineEdit>

using namespace korvel::test;

namespace {

class VerticalToolTest : public ToolWindowTest
{
protected:
    // The input tool by Configure > Input > Ch n (1-based).
    CVerticalDlg* OpenInput(int channelNumber)
    {
        // Ch 3 becomes command offset 2. The command is posted, not called, so Settle has to come
        // before the tool is asked for.
        dlg->PostCommand(cmd::ConfigureInput.At(static_cast<std::uint32_t>(channelNumber - 1)));
        Settle();
        return dlg->VerticalTool();
    }
    static QComboBox* Combo(CVerticalDlg& tool, int id) { return tool.Control<QComboBox>(id); }
    static void Tick(CVerticalDlg& tool, int id, bool on)
    {
        // A click toggles, so it is sent only when the state differs. Unlike setChecked, click()
        // also emits the clicked signal, as a user's click does.
        auto* box = tool.Control<QCheckBox>(id);
        if (box->isChecked() != on)
            box->click();
    }
    // Another row of the combo than the selected one.
    static void SelectOther(CVerticalDlg& tool, int id)
    {
        QComboBox* combo = Combo(tool, id);
        // A failed ASSERT leaves only this helper. The calling test goes on, with the selection
        // unchanged.
        ASSERT_GT(combo->count(), 1);
        // Row 0 goes to row 1; any other row, or no selection (-1), goes to row 0.
        combo->setCurrentIndex(combo->currentIndex() == 0 ? 1 : 0);
    }
};

} // namespace

TEST_F(VerticalToolTest, ConfigureInputOpensOneToolAndSwitchesItsChannel)
{
    OpenWindow();
    CVerticalDlg* tool = OpenInput(3);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->windowTitle().toStdString(), "Configure Input");
    EXPECT_EQ(tool->ItemText(CVerticalDlg::IDC_CHANNEL), "Ch 3");
    EXPECT_EQ(Combo(*tool, CVerticalDlg::IDC_CHANNEL)->count(), config().ChannelCount);
    EXPECT_FALSE(tool->Item(CVerticalDlg::IDC_APPLY)->isEnabled());
    // The same pointer comes back: an open tool is moved to the new channel instead of a second
    // one being made.
    EXPECT_EQ(OpenInput(1), tool);
    EXPECT_EQ(tool->ChannelIndex, 0);
    // The panel's button takes the channel from m_nSelectedInput, so index 1 brings up Ch 2.
    dlg->FrontPanel().m_nSelectedInput = 1;
    dlg->Click(CFrontPanel::IDC_INPUT_SETTINGS);
    EXPECT_EQ(tool->ChannelIndex, 1);
    tool->Click(platform::IDCANCEL);
    Settle();
    EXPECT_EQ(dlg->VerticalTool(), nullptr);
}

TEST_F(VerticalToolTest, DisableAndRangeFromScaleGateTheControlsAndStillApply)
{
    OpenWindow();
    CVerticalDlg* tool = OpenInput(1);
    ASSERT_NE(tool, nullptr);
    Tick(*tool, CVerticalDlg::IDC_RANGE_FROM_SCALE, true);
    EXPECT_FALSE(tool->Item(CVerticalDlg::IDC_RANGE)->isEnabled());
    Tick(*tool, CVerticalDlg::IDC_RANGE_FROM_SCALE, false);
    EXPECT_TRUE(tool->Item(CVerticalDlg::IDC_RANGE)->isEnabled());

    SelectOther(*tool, CVerticalDlg::IDC_SCALE);
    // Kept before the channel is disabled: Apply must still store this row although the scale list
    // is greyed by then.
    const int scale = Combo(*tool, CVerticalDlg::IDC_SCALE)->currentIndex();
    Tick(*tool, CVerticalDlg::IDC_DISABLE, true);
    for (int id : {CVerticalDlg::IDC_COLOR, CVerticalDlg::IDC_STYLE, CVerticalDlg::IDC_LABEL,
                   CVerticalDlg::IDC_SCALE, CVerticalDlg::IDC_PROBE, CVerticalDlg::IDC_IMPEDANCE,
                   CVerticalDlg::IDC_COUPLING, CVerticalDlg::IDC_RANGE, CVerticalDlg::IDC_BANDWIDTH,
                   CVerticalDlg::IDC_RANGE_FROM_SCALE, CVerticalDlg::IDC_APPLY_ALL})
        EXPECT_FALSE(tool->Item(id)->isEnabled()) << id;
    for (int id : {CVerticalDlg::IDC_CHANNEL, platform::IDOK, platform::IDCANCEL, CVerticalDlg::IDC_APPLY})
        EXPECT_TRUE(tool->Item(id)->isEnabled()) << id;
    tool->Click(CVerticalDlg::IDC_APPLY);
    // A reference into the configuration, so what later Apply clicks write shows through it
    // without another lookup.
    const CChannelConfig& record = *config().GetTrace(0);
    EXPECT_TRUE(record.Disabled);
    EXPECT_EQ(record.VoltsPerDivListItem, scale);
    EXPECT_EQ(record.VoltsPerDivision, global.VoltsDivTable[static_cast<std::size_t>(scale)].m_value);
    // No run is started in this test, so the request is still waiting. The last test shows a run
    // bringing the count back to 0.
    EXPECT_EQ(System().GetBoard(0)->GetSettings().m_applyPending.load(), 1);

    // From the scale: the range the main window chooses, shown in the (disabled) list.
    Tick(*tool, CVerticalDlg::IDC_DISABLE, false);
    Tick(*tool, CVerticalDlg::IDC_RANGE_FROM_SCALE, true);
    Combo(*tool, CVerticalDlg::IDC_SCALE)->setCurrentIndex(static_cast<int>(global.VoltsDivTable.size()) - 1);
    tool->Click(CVerticalDlg::IDC_APPLY);
    // The range chosen by Apply is kept, the record is spoilt with -1, and SetRangeFromScale must
    // arrive at the same range again. Without the -1 the comparison would hold even if the call
    // did nothing.
    const int applied = record.InputRangeId;
    config().GetTrace(0)->InputRangeId = -1;
    dlg->SetRangeFromScale(0);
    EXPECT_EQ(record.InputRangeId, applied);
    EXPECT_EQ(Combo(*tool, CVerticalDlg::IDC_RANGE)->currentData().toInt(), applied);
}

TEST_F(VerticalToolTest, ApplyToAllGivesTheOptionsToEveryChannelAndTheLookToOne)
{
    OpenWindow();
    CVerticalDlg* tool = OpenInput(2);
    ASSERT_NE(tool, nullptr);
    // A copy, not a reference: Apply changes records in place, and a reference would only be
    // compared with itself.
    const CChannelConfig before0 = *config().GetTrace(0);
    ScriptedPrompts prompts;
    // The answer is set up before the click, because the colour is asked for while the click is
    // handled.
    prompts.ChooseColor(0x123456u);
    tool->Click(CVerticalDlg::IDC_COLOR);
    EXPECT_EQ(tool->Color, 0x123456u);
    SelectOther(*tool, CVerticalDlg::IDC_STYLE);
    tool->SetItemText(CVerticalDlg::IDC_LABEL, "probe tip");
    SelectOther(*tool, CVerticalDlg::IDC_PROBE);
    const double probe = tool->ProbeAttenuation;
    SelectOther(*tool, CVerticalDlg::IDC_SCALE);
    const int scale = Combo(*tool, CVerticalDlg::IDC_SCALE)->currentIndex();
    Tick(*tool, CVerticalDlg::IDC_APPLY_ALL, true);
    tool->Click(CVerticalDlg::IDC_APPLY);

    const CChannelConfig& selected = *config().GetTrace(1);
    EXPECT_EQ(selected.Color, 0x123456u);
    EXPECT_EQ(selected.Label, "probe tip");
    // Scale and probe reach every channel, whereas colour, label and line style are checked
    // further down to have stayed as they were on Ch 1.
    for (int c = 0; c < config().ChannelCount; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(config().GetTrace(c)->ProbeAttenuation, probe);
        EXPECT_EQ(config().GetTrace(c)->VoltsPerDivListItem, scale);
    }
    const CChannelConfig& other = *config().GetTrace(0);
    EXPECT_EQ(other.Color, before0.Color);
    EXPECT_EQ(other.Label, before0.Label);
    EXPECT_EQ(other.LineStyle, before0.LineStyle);
    EXPECT_TRUE(config().VeritcalSetAll);
    // The channels are spread over two boards, and each board gets its own request.
    for (int b = 0; b < 2; ++b)
        EXPECT_EQ(System().GetBoard(b)->GetSettings().m_applyPending.load(), 1);
    // Every channel was marked as changed for the canvas.
    EXPECT_EQ(config().ScaleChangeMask & 0xF, 0xFu);
}

TEST_F(VerticalToolTest, GroundCouplingOnlyInTheResearchMode)
{
    OpenWindow();
    const CBoard& master = *System().GetMasterBoard();
    bool gnd = false;
    // If the query throws, gnd stays false and the loop below expects no ground row in any mode.
    try {
        gnd = kvu::coupling_supported(static_cast<kvx::board_type_t>(master.GetBoardType()),
                                      kvx::coupling_t::gnd, System().GetMasterBoard()->GetBoardRevision());
    } catch (const std::exception&) {
    }
    CVerticalDlg* tool = OpenInput(1);
    ASSERT_NE(tool, nullptr);
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        config().KorvelDSOMode = mode;
        tool->LoadChannel();
        // findData gives -1 for a missing row. On a board with ground coupling the modes 0, 1 and
        // 2 must therefore give false, true, false; on one without it, false each time.
        EXPECT_EQ(Combo(*tool, CVerticalDlg::IDC_COUPLING)->findData(4) >= 0, gnd && mode == 1);
    }
    // A stored position beyond the offered rows selects the last one.
    config().GetTrace(0)->CouplingListItem = 9;
    tool->LoadChannel();
    QComboBox* coupling = Combo(*tool, CVerticalDlg::IDC_COUPLING);
    EXPECT_EQ(coupling->currentIndex(), coupling->count() - 1);
}

TEST_F(VerticalToolTest, SwitchingChannelsWithEditsAsksAndALongLabelWritesNothing)
{
    OpenWindow();
    CVerticalDlg* tool = OpenInput(1);
    ASSERT_NE(tool, nullptr);
    // This unsaved text is what makes the next channel switch ask.
    tool->SetItemText(CVerticalDlg::IDC_LABEL, "x");
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDCANCEL, FormatResString(sid::ApplyChannelChanges, 1));
        tool->SelectChannel(2);
    }
    // Cancel stops the switch itself: the old channel stays loaded and the edit is kept.
    EXPECT_EQ(tool->LoadedChannel(), 0);
    EXPECT_EQ(tool->ItemText(CVerticalDlg::IDC_LABEL), "x");
    {
        ScriptedPrompts prompts;
        // The question is written out here, which also pins the wording that the resource string
        // gives.
        prompts.Answer(platform::IDYES, "Apply changes to Ch 1 configuration?");
        tool->SelectChannel(2);
    }
    EXPECT_EQ(tool->LoadedChannel(), 2);
    EXPECT_EQ(config().GetTrace(0)->Label, "x");

    const std::string label = config().GetTrace(2)->Label;
    // The edit takes 20 characters; a longer text (pasted past the limit) is refused.
    EXPECT_EQ(tool->Control<QLineEdit>(CVerticalDlg::IDC_LABEL)->maxLength(), 20);
    // QLineEdit cuts text to its maximum length, so the limit is raised first. Otherwise only 20
    // of the 21 characters would arrive and OK would have nothing to refuse.
    tool->Control<QLineEdit>(CVerticalDlg::IDC_LABEL)->setMaxLength(100);
    tool->SetItemText(CVerticalDlg::IDC_LABEL, "a label of twenty-one");
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "no more than 20 characters");
        tool->Click(platform::IDOK);
    }
    EXPECT_TRUE(tool->isVisible());
    EXPECT_EQ(config().GetTrace(2)->Label, label);
    {
        ScriptedPrompts prompts;
        // The refused text still counts as an edit, so leaving Ch 3 asks again. No drops it and
        // lets the switch go on.
        prompts.Answer(platform::IDNO, "Apply changes to Ch 3 configuration?");
        tool->SelectChannel(3);
    }
    EXPECT_EQ(tool->LoadedChannel(), 3);
    EXPECT_EQ(config().GetTrace(2)->Label, label);
}

TEST_F(VerticalToolTest, ANewInputRangeDuringARunShowsInTheNextCaptures)
{
    // The run has to last until OnStop; a counted run could end before the new range is taken
    // over.
    config().AcquireUntilStopButton = true;
    OpenWindow();
    CVerticalDlg* tool = OpenInput(1);
    ASSERT_NE(tool, nullptr);
    CStateMachine& engine = *System().GetEngine();
    dlg->OnRun();
    ASSERT_TRUE(platform::PumpUntil([&] { return engine.AcquisitionsFinished.load() >= 2; }, 5000));
    // While the range follows the scale its list is disabled, so the box is cleared before a range
    // is picked.
    Tick(*tool, CVerticalDlg::IDC_RANGE_FROM_SCALE, false);
    SelectOther(*tool, CVerticalDlg::IDC_RANGE);
    const int range = Combo(*tool, CVerticalDlg::IDC_RANGE)->currentData().toInt();
    tool->Click(CVerticalDlg::IDC_APPLY);
    EXPECT_EQ(config().GetTrace(0)->InputRangeId, range);
    CBoard& board = *System().GetBoard(0);
    // The count falls to 0 once the running board has taken the new settings.
    ASSERT_TRUE(platform::PumpUntil([&] { return board.GetSettings().m_applyPending.load() == 0; }, 5000));
    const int finished = engine.AcquisitionsFinished.load();
    // The acquisition under way may have begun with the old range, so two more must finish. With
    // finished at 7 the wait ends at 9, and the ninth began after the change.
    ASSERT_TRUE(platform::PumpUntil([&] { return engine.AcquisitionsFinished.load() > finished + 1; }, 5000));
    // Applying a range must not end the run.
    EXPECT_NE(engine.Running.load(), 0);
    dlg->OnStop();
    // The display buffers are read only after the engine has stopped, so that the run no longer
    // changes them.
    ASSERT_TRUE(platform::PumpUntil([&] { return engine.Running.load() == 0; }, 5000));
    const CCaptureBuffer* shown = engine.DisplayBuffers.empty() ? nullptr : engine.DisplayBuffers[0];
    ASSERT_NE(shown, nullptr);
    // The expected voltage is worked out from the chosen range id, so a buffer still scaled for
    // the old range would fail here.
    EXPECT_DOUBLE_EQ(shown->Channels[0].PeakToPeakInputRangeVolts,
                     kvx::input_range_pkpk_volts(kvx::from_c<kvx::input_range_t>(range)));
}
