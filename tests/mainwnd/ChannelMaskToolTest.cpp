/*
 * Exercises the tool window that enables and disables inputs through a bit mask, where bit k
 * stands for channel k and a set bit means enabled. Clicks on patterns and boxes change the tool's
 * own mask; Apply or OK posts it to the main window, which writes the traces' Disabled flags when
 * its queue runs. A change made to those flags in the input tool comes back into the boxes and
 * into the applied mask.
 */
#include "mainwnd/ChannelMaskDlg.h"
#include "mainwnd/VerticalDlg.h"
#include "tests/mainwnd/ToolWindowFixture.h"

#include <QCheckBox>

using namespace korvel::test;

namespace {

using D = CChannelMaskDlg;

class ChannelMaskToolTest : public ToolWindowTest
{
protected:
    // Calling this while the tool is open returns the same window; null means that it did not
    // open.
    D* OpenMask()
    {
        dlg->PostCommand(cmd::ConfigureInputEnables);
        Settle();
        return dlg->ChannelMaskTool();
    }
    // Relies on the check box ids running on without gaps from the first channel's id.
    static bool Box(D& tool, int channel)
    {
        return tool.Control<QCheckBox>(D::IDC_CH1 + channel)->isChecked();
    }
    // Gathers the boxes as shown, apart from the tool's Mask, so a test can see whether the two
    // agree. Boxes 1 and 3 of four give 0b1010. The bool is widened before the shift, which
    // therefore holds up to channel 63.
    static std::uint64_t Boxes(D& tool, int n)
    {
        std::uint64_t mask = 0;
        for (int k = 0; k < n; ++k)
            mask |= std::uint64_t{Box(tool, k)} << k;
        return mask;
    }
    static bool Disabled(int channel) { return config().GetTrace(channel)->Disabled; }
};

} // namespace

TEST_F(ChannelMaskToolTest, PatternsOnFourChannelsAndAnAppliedMaskReachesTheSettings)
{
    OpenWindow();
    D* tool = OpenMask();
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(OpenMask(), tool);
    EXPECT_EQ(tool->windowTitle().toStdString(), "Configure Input Enables");
    ASSERT_EQ(tool->ChannelCount, 4);
    EXPECT_EQ(Boxes(*tool, 4), 0xFu);
    // Four inputs leave the pattern for eight and the fifth box without a use. Apply is grey too,
    // as nothing has been changed yet.
    EXPECT_FALSE(tool->Item(D::IDC_ENABLE_8)->isEnabled());
    EXPECT_TRUE(tool->Item(D::IDC_ENABLE_4)->isEnabled());
    EXPECT_FALSE(tool->Item(D::IDC_CH1 + 4)->isEnabled());
    EXPECT_FALSE(tool->Item(D::IDC_APPLY)->isEnabled());

    // The pattern leaves channel 0 alone (0001) and the box adds channel 2. Inverting must stay
    // within the four channels, so 0101 gives 1010 with no higher bits set.
    tool->Click(D::IDC_ENABLE_1);
    tool->Control<QCheckBox>(D::IDC_CH1 + 2)->click(); // 0101
    EXPECT_EQ(tool->Mask, 0b0101u);
    tool->Click(D::IDC_INVERT);
    EXPECT_EQ(tool->Mask, 0b1010u);
    EXPECT_EQ(Boxes(*tool, 4), 0b1010u);
    EXPECT_TRUE(tool->Item(D::IDC_APPLY)->isEnabled());

    // Posted: the settings change only once the window's queue runs.
    tool->Click(D::IDC_APPLY);
    EXPECT_FALSE(Disabled(0));
    Settle();
    EXPECT_TRUE(Disabled(0));
    EXPECT_FALSE(Disabled(1));
    EXPECT_TRUE(Disabled(2));
    EXPECT_FALSE(Disabled(3));
    EXPECT_EQ(tool->AppliedMask, 0b1010u);
    EXPECT_FALSE(tool->Item(D::IDC_APPLY)->isEnabled());

    // Back to 1111, so OK has channels 0 and 2 to enable again before the tool closes.
    tool->Click(D::IDC_ENABLE_4);
    tool->Click(platform::IDOK); // OK always applies
    Settle();
    EXPECT_EQ(dlg->ChannelMaskTool(), nullptr);
    for (int c = 0; c < 4; ++c)
        EXPECT_FALSE(Disabled(c)) << c;
}

TEST_F(ChannelMaskToolTest, EnableAllCoversEveryChannelUpToSixtyFour)
{
    OpenWindow();
    D* tool = OpenMask();
    ASSERT_NE(tool, nullptr);
    // At 32 and 64 channels, shifting a 1 of that same width by the count would be undefined, so
    // these are the counts where a mask is easily built wrongly.
    for (const auto& [n, all] : {std::pair{4, std::uint64_t{0xF}}, std::pair{32, std::uint64_t{0xFFFFFFFF}},
                                 std::pair{64, ~std::uint64_t{0}}}) {
        tool->ChannelCount = n;
        tool->Click(D::IDC_ENABLE_1);
        tool->Click(D::IDC_ENABLE_ALL);
        EXPECT_EQ(tool->Mask, all) << n;
        // A stray bit above the channel count would survive the inversion and show here.
        tool->Click(D::IDC_INVERT);
        EXPECT_EQ(tool->Mask, 0u) << n;
    }
}

TEST_F(ChannelMaskToolTest, CancelPostsNothingAndTheInputToolsChangesShowInTheBoxes)
{
    OpenWindow();
    D* tool = OpenMask();
    ASSERT_NE(tool, nullptr);
    // Leaves 0001 pending, which Cancel has to drop: the flags stay clear and a reopened tool
    // starts from 1111.
    tool->Click(D::IDC_ENABLE_1);
    tool->Click(platform::IDCANCEL);
    Settle();
    for (int c = 0; c < 4; ++c)
        EXPECT_FALSE(Disabled(c)) << c;
    tool = OpenMask();
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(Boxes(*tool, 4), 0xFu);

    // Disabling channel 2 in the input tool reloads the mask and drops nothing pending.
    dlg->PostCommand(cmd::ConfigureInput.At(1));
    Settle();
    CVerticalDlg* input = dlg->VerticalTool();
    ASSERT_NE(input, nullptr);
    input->Control<QCheckBox>(CVerticalDlg::IDC_DISABLE)->click();
    input->Click(CVerticalDlg::IDC_APPLY);
    Settle();
    ASSERT_TRUE(Disabled(1));
    // Channel index 1 is bit 1, so 1111 becomes 1101. The applied mask moves along with it, which
    // keeps Apply grey.
    EXPECT_EQ(Boxes(*tool, 4), 0b1101u);
    EXPECT_EQ(tool->AppliedMask, 0b1101u);
    EXPECT_FALSE(tool->Item(D::IDC_APPLY)->isEnabled());
}
