#include "analysis/ui/MathDlg.h"
#include "mainwnd/FrontPanel.h"
#include "tests/mainwnd/ToolWindowFixture.h"

#include <QCheckBox>

using namespace korvel::test;

// The main window keeps one math dialog: opening it again switches its channel; Apply reaches the
// settings and the panels; the panel's Disable box refills the open dialog; closing forgets it.
TEST_F(ToolWindowTest, MathDialogOpensOnceAppliesAndFollowsThePanel)
{
    OpenWindow();
    config().MathChannelCount = 2;
    dlg->OpenMathDlg(1);
    CMathDlg* tool = dlg->MathTool();
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->ShownChannel(), 1);
    dlg->OpenMathDlg(0);
    EXPECT_EQ(dlg->MathTool(), tool);
    EXPECT_EQ(tool->ShownChannel(), 0);
    dlg->OpenMathDlg(5); // beyond the math channels: nothing
    EXPECT_EQ(tool->ShownChannel(), 0);

    tool->Control<QComboBox>(CMathDlg::IDC_FUNCTION)->setCurrentIndex(1);
    tool->Click(CMathDlg::IDC_APPLY);
    EXPECT_EQ(config().MathChannels[0].OperationId, 1);
    EXPECT_EQ(config().MathChannels[0].Label, config().GetMathChannelLabel(0));

    const bool disabled = config().MathChannels[0].Disabled;
    config().MathChannels[0].Disabled = !disabled;
    dlg->PanelChanged(CFrontPanel::IDC_MATH_DISABLE, 0);
    EXPECT_EQ(tool->Control<QCheckBox>(CMathDlg::IDC_DISABLE)->isChecked(), !disabled);

    tool->Click(platform::IDCANCEL);
    Settle();
    EXPECT_EQ(dlg->MathTool(), nullptr);
}
