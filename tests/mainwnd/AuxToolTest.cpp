/*
 * Drives the auxiliary I/O tool by commands and control ids and compares what it shows with the
 * board records in the settings. Edits stay in the tool until Apply, OK or a confirmed board
 * switch writes them to the record of the loaded board. The tests cover opening and switching, the
 * output modes, the settings shared with the trigger tool, and the caption. Commands that open or
 * close a tool are followed by Settle, since the window is looked up only after pending events
 * have run.
 */
#include "mainwnd/AuxDlg.h"
#include "mainwnd/TriggerDlg.h"
#include "resources/MenuResources.h"
#include "tests/mainwnd/ToolWindowFixture.h"
#include "tests/support/ScriptedPrompts.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QRadioButton>

using namespace korvel::test;

namespace {

using X = CAuxDlg;

class AuxToolTest : public ToolWindowTest
{
protected:
    // Takes the board number as the user sees it, from 1, while the command range and BoardIndex
    // count from 0. If the tool is already open it is switched, and the same pointer comes back.
    X* OpenAux(int boardNumber)
    {
        EXPECT_TRUE(dlg->Commands().Execute(cmd::ToolsAuxIo.At(static_cast<std::uint32_t>(boardNumber - 1))));
        Settle();
        return dlg->AuxTool();
    }
    static bool Checked(X& tool, int id)
    {
        // Ids may belong to radio buttons or check boxes, so the cast decides which one is asked.
        if (auto* radio = qobject_cast<QRadioButton*>(tool.Item(id)))
            return radio->isChecked();
        return tool.Control<QCheckBox>(id)->isChecked();
    }
    // A click, unlike setChecked, also emits clicked, as a user's choice does.
    static void Choose(X& tool, int id) { tool.Control<QRadioButton>(id)->click(); }
    static bool Enabled(X& tool, int id) { return tool.Item(id)->isEnabled(); }
    static CBoardConfig& Record(int b) { return config().Boards[b]; }
};

} // namespace

TEST_F(AuxToolTest, CtrlF8OpensBoardOneAndTheOtherCommandsSwitchTheOpenTool)
{
    OpenWindow();
    // Ctrl+F8, with the key table the program gives the window.
    dlg->Commands().SetAccelerators(AcceleratorResource(kMainAcceleratorTable));
    QAction* key = dlg->Commands().Action(cmd::ToolsAuxIo.first);
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_F8)));
    key->trigger();
    Settle();
    ASSERT_NE(dlg->AuxTool(), nullptr);
    X* tool = OpenAux(1);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->BoardIndex, 0);
    EXPECT_EQ(tool->windowTitle().toStdString(), "Configure Board 1 Auxiliary I/O");
    EXPECT_EQ(tool->Control<QComboBox>(X::IDC_BOARD)->count(), 2);
    EXPECT_FALSE(Enabled(*tool, X::IDC_APPLY));

    // The same window is reused for the other board; with nothing edited it switches without a
    // question.
    EXPECT_EQ(OpenAux(2), tool);
    EXPECT_EQ(tool->BoardIndex, 1);
    EXPECT_EQ(tool->windowTitle().toStdString(), "Configure Board 2 Auxiliary I/O");
    // A board beyond the system's switches nothing.
    dlg->Commands().Execute(cmd::ToolsAuxIo.At(2));
    EXPECT_EQ(tool->BoardIndex, 1);

    // Pending edits: the switch asks (string 2449 with the loaded board); Yes applies them first.
    Choose(*tool, X::IDC_OUT_BUSY);
    EXPECT_TRUE(Enabled(*tool, X::IDC_APPLY));
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDYES, "Apply changes to Board 2 Auxiliary I/O configuration?");
        OpenAux(1);
    }
    // The edit went to board 2, which was loaded when the question came, and not to board 1, the
    // target of the switch.
    EXPECT_EQ(Record(1).AuxOutputMode, 2);
    EXPECT_EQ(tool->BoardIndex, 0);

    // A reopened system closes the tool, which announces 257.
    dlg->ReopenSystem();
    Settle();
    EXPECT_EQ(dlg->AuxTool(), nullptr);
    // The main window's own list must drop the tool too, not just the pointer that AuxTool
    // returns.
    EXPECT_EQ(dlg->m_toolWindows.count(X::IDD), 0u);
}

TEST_F(AuxToolTest, OutputSignalsWriteTheirModes)
{
    OpenWindow();
    // Without trigger-enable support the tool opens on Output, whatever is stored.
    Record(0).AuxIoConfigureAsInput = true;
    X* tool = OpenAux(1);
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(Checked(*tool, X::IDC_OUTPUT));
    EXPECT_FALSE(Enabled(*tool, X::IDC_INPUT));
    EXPECT_FALSE(Enabled(*tool, X::IDC_IN_TRIGGER_ENABLE));

    Choose(*tool, X::IDC_OUT_PACER);
    EXPECT_TRUE(Enabled(*tool, X::IDC_DIVIDER));
    EXPECT_TRUE(Enabled(*tool, X::IDC_DISABLE_RESET));
    tool->SetItemText(X::IDC_DIVIDER, "12");
    tool->Click(X::IDC_APPLY);
    EXPECT_EQ(Record(0).AuxOutputMode, 1);
    EXPECT_EQ(Record(0).AuxOutputPacerDivider, 12);
    EXPECT_FALSE(Record(0).AuxIoConfigureAsInput);
    EXPECT_FALSE(Enabled(*tool, X::IDC_APPLY));
    tool->Control<QCheckBox>(X::IDC_TRIGGER_ENABLE_OUT)->click();
    tool->Click(X::IDC_APPLY);
    // Trigger enable adds 16 to the mode of the chosen signal: pacer 1 + 16 = 17.
    EXPECT_EQ(Record(0).AuxOutputMode, 17);

    Choose(*tool, X::IDC_OUT_BUSY);
    EXPECT_FALSE(Enabled(*tool, X::IDC_DIVIDER));
    EXPECT_FALSE(Enabled(*tool, X::IDC_DIVIDER_SPIN));
    // The box was still checked from the step before, so this click clears it and leaves plain
    // busy, 2, rather than 18.
    tool->Control<QCheckBox>(X::IDC_TRIGGER_ENABLE_OUT)->click();
    tool->Click(X::IDC_APPLY);
    EXPECT_EQ(Record(0).AuxOutputMode, 2);

    // A divider out of range is refused with nothing written.
    Choose(*tool, X::IDC_OUT_PACER);
    tool->SetItemText(X::IDC_DIVIDER, "0");
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "between 1 and 2147483647");
        tool->Click(platform::IDOK);
    }
    // The refused OK keeps the tool open, and the record still holds mode 2 and divider 12 from
    // the earlier Apply.
    EXPECT_NE(dlg->AuxTool(), nullptr);
    EXPECT_EQ(Record(0).AuxOutputMode, 2);
    EXPECT_EQ(Record(0).AuxOutputPacerDivider, 12);
}

TEST_F(AuxToolTest, ShowsTheTriggerEnableTheTriggerToolWrote)
{
    OpenWindow();
    // Must come before the tools open, because they enable their trigger-enable controls by what
    // the master board supports.
    System().GetMasterBoard()->SetTriggerEnableSupport(true, true);
    // The trigger tool's trigger enable as an input, then as an output of board 1.
    const auto writeTriggerEnable = [&](int direction) {
        dlg->PostCommand(cmd::ConfigureTrigger.At(0));
        Settle();
        CTriggerDlg* trigger = dlg->TriggerTool();
        // ASSERT_NE returns from the lambda only, not from the test, so the caller checks the
        // record itself after each call.
        ASSERT_NE(trigger, nullptr);
        trigger->Control<QCheckBox>(CTriggerDlg::IDC_TRIG_ENABLE)->setChecked(true);
        trigger->Control<QComboBox>(CTriggerDlg::IDC_TE_DIRECTION)->setCurrentIndex(direction);
        trigger->Click(platform::IDOK);
        Settle();
    };
    writeTriggerEnable(0);
    ASSERT_EQ(Record(0).AuxInputMode, 1);
    ASSERT_TRUE(Record(0).AuxIoConfigureAsInput);
    X* tool = OpenAux(1);
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(Checked(*tool, X::IDC_INPUT));
    EXPECT_TRUE(Checked(*tool, X::IDC_IN_TRIGGER_ENABLE));
    EXPECT_TRUE(Enabled(*tool, X::IDC_EDGE));
    EXPECT_FALSE(Enabled(*tool, X::IDC_OUT_TRIGGER));
    // Counts on the ids of the input radio buttons being consecutive.
    Choose(*tool, X::IDC_IN_TRIGGER_ENABLE + 2); // "&Gate"
    EXPECT_FALSE(Enabled(*tool, X::IDC_EDGE));
    // Cancel discards the Gate choice and closes the tool, so the next OpenAux loads the record
    // afresh.
    tool->Click(platform::IDCANCEL);
    Settle();

    writeTriggerEnable(1);
    // The 16 of trigger enable stands alone here, as the trigger signal adds 0; the tool must take
    // it apart into the two controls checked below.
    ASSERT_EQ(Record(0).AuxOutputMode, 16);
    tool = OpenAux(1);
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(Checked(*tool, X::IDC_OUTPUT));
    EXPECT_TRUE(Checked(*tool, X::IDC_OUT_TRIGGER));
    EXPECT_TRUE(Checked(*tool, X::IDC_TRIGGER_ENABLE_OUT));
    // Filling the controls from the record must not count as an edit.
    EXPECT_FALSE(tool->IsModified());
}

TEST_F(AuxToolTest, CaptionNamesTheBoardNumberFromTheTenthBoardOn)
{
    OpenWindow();
    // One board: the template's caption.
    config().BoardCount = 1;
    X* tool = OpenAux(1);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->windowTitle().toStdString(), "Configure Auxiliary I/O");
    tool->Click(platform::IDCANCEL);
    Settle();
    // Ten boards in the settings: the tenth shows "10", not the character after '9'.
    config().BoardCount = 10;
    tool = OpenAux(1);
    ASSERT_NE(tool, nullptr);
    // Index 9 is the tenth entry. The list follows BoardCount in the settings, not the boards that
    // are really open.
    tool->Control<QComboBox>(X::IDC_BOARD)->setCurrentIndex(9);
    EXPECT_EQ(tool->BoardIndex, 9);
    EXPECT_EQ(tool->windowTitle().toStdString(), "Configure Board 10 Auxiliary I/O");
}
