/*
 * Drives the main window's per-channel commands by posting command ids to its queue, then checks
 * the trace settings and the tool windows they open. The fixture's helper stores the global
 * context channel first, since the context commands take their target from there and not from the
 * id. Channels share one index space: inputs from 0, math channels from 64 and references from 72.
 * A test opens the window before it posts and settles the queue before it looks at the result.
 */
#include "analysis/ReferenceChannel.h"
#include "analysis/ui/MathDlg.h"
#include "analysis/ui/ReferenceDlg.h"
#include "display/CanvasEngineHost.h"
#include "mainwnd/FrontPanel.h"
#include "tests/mainwnd/ToolWindowFixture.h"

#include <QComboBox>

using namespace korvel::test;

namespace {

class ChannelCommandsTest : public ToolWindowTest
{
protected:
    // A context-menu command over display channel n.
    void Context(int n, std::uint32_t id)
    {
        global.ContextChannel = n;
        dlg->PostCommand(id);
        // Posted commands run when the queue does; without this the caller would read the state
        // from before the command.
        Settle();
    }
    // Gives a reference into the live settings, so a test can preset a trace and then see what a
    // command did to it. The index must name an existing trace, as the result is dereferenced at
    // once.
    static CChannelConfig& Trace(int n) { return *config().GetTrace(n); }
};

} // namespace

TEST_F(ChannelCommandsTest, ScaleStepsStopAtTheEndsOfTheTableForEveryKindOfChannel)
{
    OpenWindow();
    const CArrayIdValue<double>& table = CGlobal::Instance().VoltsDivTable;
    // One channel of each kind: input 1, the first math channel and the first reference.
    for (int n : {1, 64, 72}) {
        SCOPED_TRACE(n);
        CChannelConfig& c = Trace(n);
        // A decrease moves up the table and an increase moves down, so from row 12 a decrease has
        // nowhere to go and an increase gives row 11.
        c.VoltsPerDivListItem = 12;
        c.VoltsPerDivision = table[12].m_value;
        Context(n, cmd::ContextDecreaseVertical);
        EXPECT_EQ(c.VoltsPerDivListItem, 12);
        Context(n, cmd::ContextIncreaseVertical);
        EXPECT_EQ(c.VoltsPerDivListItem, 11);
        EXPECT_EQ(c.VoltsPerDivision, table[11].m_value);
        // Just the row is preset here, so the last check shows that a step takes the volts from
        // the new row.
        c.VoltsPerDivListItem = 0;
        Context(n, cmd::ContextIncreaseVertical);
        EXPECT_EQ(c.VoltsPerDivListItem, 0);
        Context(n, cmd::ContextDecreaseVertical);
        EXPECT_EQ(c.VoltsPerDivListItem, 1);
        EXPECT_EQ(c.VoltsPerDivision, table[1].m_value);
    }
    // Nothing for a channel beyond the traces.
    Context(80, cmd::ContextDecreaseVertical);
}

TEST_F(ChannelCommandsTest, TogglesFlipDisableOfInputsAndReferences)
{
    OpenWindow();
    for (int n : {0, 73}) {
        SCOPED_TRACE(n);
        const bool before = Trace(n).Disabled;
        Context(n, cmd::ContextDisable);
        EXPECT_EQ(Trace(n).Disabled, !before);
        // The meter's command flips the same flag as the context menu's, so the second toggle
        // restores the starting state.
        Context(n, cmd::MeterDisable);
        EXPECT_EQ(Trace(n).Disabled, before);
    }
}

TEST_F(ChannelCommandsTest, DisablingTheOtherInputsLeavesOnlyTheContextChannel)
{
    OpenWindow();
    ASSERT_EQ(config().ChannelCount, 4);
    Context(3, cmd::ContextDisableOtherInputs);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Trace(i).Disabled, i != 3) << i;
    Context(3, cmd::ContextEnableOtherInputs);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(Trace(i).Disabled) << i;
    // A math channel is no input: nothing changes.
    Trace(1).Disabled = true;
    // Input 1 is off and input 0 on beforehand; had channel 64 been treated as an input, input 0
    // would be off afterwards.
    Context(64, cmd::ContextDisableOtherInputs);
    EXPECT_TRUE(Trace(1).Disabled);
    EXPECT_FALSE(Trace(0).Disabled);
}

TEST_F(ChannelCommandsTest, ConfigureReferenceOpensOneToolBySeveralWays)
{
    OpenWindow();
    dlg->PostCommand(cmd::ConfigureReference.At(1));
    Settle();
    CReferenceDlg* tool = dlg->ReferenceTool();
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->windowTitle().toStdString(), "Configure Reference");
    EXPECT_EQ(tool->ShownChannel(), 1);
    // Channel 72 is reference 0. The open tool switches to it, and the pointer check shows that no
    // second one was made.
    Context(72, cmd::ContextConfigure);
    EXPECT_EQ(dlg->ReferenceTool(), tool);
    EXPECT_EQ(tool->ShownChannel(), 0);
    // The panel's command follows the panel's own selection and not the context channel, which is
    // still 72 here.
    dlg->FrontPanel().m_nSelectedReference = 1;
    dlg->PostCommand(cmd::PanelReferenceSettings);
    Settle();
    EXPECT_EQ(tool->ShownChannel(), 1);
    // A scale step on the shown channel refills the tool.
    Trace(73).VoltsPerDivListItem = 5;
    // Row 5 less one step is 4, and the combo box index follows the table row.
    Context(73, cmd::ContextIncreaseVertical);
    EXPECT_EQ(tool->Control<QComboBox>(CReferenceDlg::IDC_SCALE)->currentIndex(), 4);
    // The tool's channel is the board system's reference channel.
    EXPECT_EQ(dlg->ReferenceChannel(1), System().GetReferenceChannel(1));
    tool->Click(platform::IDCANCEL);
    Settle();
    EXPECT_EQ(dlg->ReferenceTool(), nullptr);
}

TEST_F(ChannelCommandsTest, TheCanvasHostAnswersTheSystemsReferenceChannels)
{
    OpenWindow();
    ASSERT_NE(System().GetEngine(), nullptr);
    CCanvasEngineHost host(*System().GetEngine());
    // Both ends of the valid range; 8 is one past it and gives null.
    for (int k : {0, 7})
        EXPECT_EQ(host.GetReferenceChannel(k), System().GetReferenceChannel(k));
    EXPECT_EQ(host.GetReferenceChannel(8), nullptr);
}

TEST_F(ChannelCommandsTest, ConfigureMathOpensTheMathToolByMenuPanelAndContext)
{
    config().MathChannelCount = 2;
    OpenWindow();
    dlg->PostCommand(cmd::ConfigureMath.At(1));
    Settle();
    CMathDlg* tool = dlg->MathTool();
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->ShownChannel(), 1);
    Context(64, cmd::ContextConfigure);
    EXPECT_EQ(dlg->MathTool(), tool);
    EXPECT_EQ(tool->ShownChannel(), 0);
    // The panel's selection decides again, although the context channel is still 64, which is math
    // channel 0.
    dlg->FrontPanel().m_nSelectedMath = 1;
    dlg->PostCommand(cmd::PanelMathSettings);
    Settle();
    EXPECT_EQ(tool->ShownChannel(), 1);
    tool->Click(platform::IDCANCEL);
    Settle();
    EXPECT_EQ(dlg->MathTool(), nullptr);
}
