/*
 * Works the horizontal settings tool through the full main window on a simulated two-board system.
 * Edits stay in the tool until Apply: it checks the fields, may ask for confirmation, and only
 * then writes the configuration of both boards and flags them for applying. Refused input brings
 * up a message and leaves the configuration as it was. Prompts are scripted ahead of the action
 * that raises them, because they appear while that call is still running. The last test lets the
 * acquisition engine run, to follow a new rate from the tool into the captured buffers.
 */
#include "acquisition/StateMachine.h"
#include "board/CaptureBuffer.h"
#include "core/ResString.h"
#include "mainwnd/HorizontalDlg.h"
#include "resources/StringIds.h"
#include "tests/mainwnd/ToolWindowFixture.h"
#include "tests/support/ScriptedPrompts.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

using namespace korvel::test;

namespace {

// On the simulated board's model: clock type 4 ("Slow") allows no decimation, type 7 ("10 MHz
// PLL") runs 100 .. 130 MHz in whole MHz, of which the reference PLL makes 100 and 130 only.
class HorizontalToolTest : public ToolWindowTest
{
protected:
    // Lets the events settle before fetching the tool, since the command opens a window. Calling
    // it again returns the tool that is already open.
    CHorizontalDlg* OpenHorizontal()
    {
        EXPECT_TRUE(dlg->Commands().Execute(cmd::ConfigureHorizontal));
        Settle();
        return dlg->HorizontalTool();
    }
    // Tries the entries in turn and reads back the type, because a type's position in the list is
    // not fixed here. If none matches, the test is marked as failed but goes on with the last
    // entry selected.
    static void SelectClockType(CHorizontalDlg& tool, int id)
    {
        QComboBox* types = tool.Control<QComboBox>(CHorizontalDlg::IDC_CLOCK_TYPE);
        for (int i = 0; i < types->count(); ++i) {
            types->setCurrentIndex(i);
            if (tool.ClockTypeId == id)
                return;
        }
        ADD_FAILURE() << "no clock type " << id;
    }
};

} // namespace

TEST_F(HorizontalToolTest, PositionInRecordGivesAlignedPreTriggerSamples)
{
    config().SamplesPerRecord = 1000;
    config().PreTriggerAlignment = 16;
    OpenWindow();
    // Set again so that the tool reads these values whatever opening the window has left in the
    // configuration.
    config().SamplesPerRecord = 1000;
    config().PreTriggerAlignment = 16;
    for (int b = 0; b < 2; ++b)
        config().Boards[b].PreTrigPercent = 50.0;
    CHorizontalDlg* tool = OpenHorizontal();
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->windowTitle().toStdString(), "Configure Horizontal");
    // 50 % of 1000 samples is 500, and the next lower multiple of 16 is 31 * 16 = 496.
    EXPECT_EQ(tool->ItemText(CHorizontalDlg::IDC_PRETRIGGER), "496");
    EXPECT_FALSE(tool->Item(CHorizontalDlg::IDC_APPLY)->isEnabled());
    // 505 samples align down to 496 too: no change to apply.
    tool->SetItemText(CHorizontalDlg::IDC_POSITION, "50.5");
    EXPECT_EQ(tool->ItemText(CHorizontalDlg::IDC_PRETRIGGER), "496");
    EXPECT_FALSE(tool->IsModified());
    tool->SetItemText(CHorizontalDlg::IDC_POSITION, "60");
    // 60 % gives 600 samples, aligned down to 37 * 16 = 592. This differs from 496, so there is
    // something to apply.
    EXPECT_EQ(tool->ItemText(CHorizontalDlg::IDC_PRETRIGGER), "592");
    EXPECT_TRUE(tool->Item(CHorizontalDlg::IDC_APPLY)->isEnabled());
    // A second command only raises it.
    EXPECT_EQ(OpenHorizontal(), tool);

    // The canvas's drags are shown, not written.
    EXPECT_EQ(tool->SetTriggerPosition(25.0), 25.0);
    EXPECT_EQ(tool->ItemText(CHorizontalDlg::IDC_POSITION), "25.000000");
    // The canvas passes a delay in samples, which is why Apply stores unit 1 below.
    tool->SetTriggerDelay(1234);
    EXPECT_EQ(tool->ItemText(CHorizontalDlg::IDC_DELAY), "1234");
    EXPECT_EQ(config().Boards[0].TrigDelaySamples, 0u);

    tool->Click(CHorizontalDlg::IDC_APPLY);
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(config().Boards[b].PreTrigPercent, 25.0);
        EXPECT_EQ(config().Boards[b].TrigDelaySamples, 1234u);
        // Both boards must be flagged, or one would go on with its old trigger settings.
        EXPECT_EQ(System().GetBoard(b)->GetSettings().m_applyPending.load(), 1);
    }
    EXPECT_EQ(config().TrigDelayUnits, 1);
    EXPECT_FALSE(tool->Item(CHorizontalDlg::IDC_APPLY)->isEnabled());
}

// Apply checks the fields first and asks about the external clock only once they are valid. The
// question comes when the source changes to external, not on later changes of type or frequency.
TEST_F(HorizontalToolTest, ExternalClockIsCheckedAndConfirmedOnce)
{
    OpenWindow();
    CHorizontalDlg* tool = OpenHorizontal();
    ASSERT_NE(tool, nullptr);
    const std::string question = LoadResString(sid::ConfirmExternalClock);
    tool->Click(CHorizontalDlg::IDC_EXTERNAL);
    SelectClockType(*tool, 4);
    tool->SetItemText(CHorizontalDlg::IDC_EXT_MHZ, "5");
    // Clock type 4 allows no decimation, so its range is 1 to 1 and 2 is refused.
    tool->SetItemText(CHorizontalDlg::IDC_DECIMATION, "2");
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "Please enter an integer between 1 and 1");
        EXPECT_FALSE(tool->Apply());
        // The focus goes to the refused field, so the user can correct it at once.
        EXPECT_EQ(tool->focusWidget(), tool->Item(CHorizontalDlg::IDC_DECIMATION));
        tool->SetItemText(CHorizontalDlg::IDC_DECIMATION, "1");
        prompts.Answer(platform::IDNO, question);
        EXPECT_FALSE(tool->Apply());
        // The second button is the default, so pressing Enter alone does not switch the clock
        // source.
        EXPECT_EQ(prompts.Asked().back().type & platform::MB_DEFMASK, platform::MB_DEFBUTTON2);
    }
    // Neither the refused field nor the declined question may have written anything: the source is
    // still internal.
    EXPECT_EQ(config().Boards[0].UseIntClockSource, 1);
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDYES, question);
        EXPECT_TRUE(tool->Apply());
    }
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(config().Boards[b].UseIntClockSource, 0);
        EXPECT_EQ(config().Boards[b].ExtClockTypeId, 4);
        EXPECT_EQ(config().Boards[b].ExternalClockMHz, 5.0);
    }

    // The PLL type: 115 MHz is no PLL rate; the nearest ones below and above are offered.
    SelectClockType(*tool, 7);
    // 115 lies inside 100 to 130 MHz, so it passes the range check and fails only at the PLL step.
    // The 140 below fails the range check and gets the other message.
    tool->SetItemText(CHorizontalDlg::IDC_EXT_MHZ, "115");
    {
        ScriptedPrompts prompts; // no second question about the external clock
        prompts.Answer(platform::IDOK,
                       "Unable to generate a 115 MHz sample clock\nfrom a 10 MHz reference.\n\n"
                       "Try 100 or 130 MHz.");
        EXPECT_FALSE(tool->Apply());
        prompts.Answer(platform::IDOK, "Please enter a frequency between 100 and 130 MHz.");
        tool->SetItemText(CHorizontalDlg::IDC_EXT_MHZ, "140");
        EXPECT_FALSE(tool->Apply());
        EXPECT_EQ(tool->focusWidget(), tool->Item(CHorizontalDlg::IDC_EXT_MHZ));
        // Out of the framework's range: its own message.
        prompts.Answer(platform::IDOK, "between 1 and 100000");
        // A valid frequency again, so that the decimation of 0 is the only thing left to refuse.
        tool->SetItemText(CHorizontalDlg::IDC_EXT_MHZ, "130");
        tool->SetItemText(CHorizontalDlg::IDC_DECIMATION, "0");
        EXPECT_FALSE(tool->Apply());
        tool->SetItemText(CHorizontalDlg::IDC_DECIMATION, "1");
        // The boards already use the external clock from the Apply above, so this goes through
        // without the confirmation.
        EXPECT_TRUE(tool->Apply());
    }
    EXPECT_EQ(config().Boards[1].ExtClockTypeId, 7);
    EXPECT_EQ(config().Boards[1].ExternalClockMHz, 130.0);
}

TEST_F(HorizontalToolTest, TriggerDelayIsNeverNegativeAndFitsThirtyTwoBits)
{
    OpenWindow();
    CHorizontalDlg* tool = OpenHorizontal();
    ASSERT_NE(tool, nullptr);
    tool->Control<QComboBox>(CHorizontalDlg::IDC_DELAY_UNIT)->setCurrentIndex(1); // samples
    {
        ScriptedPrompts prompts;
        // Typing shows it at once; Apply again, and writes nothing.
        prompts.Answer(platform::IDOK, "Trigger delay cannot be negative");
        // Needs its answer queued already, because the warning comes up during typing. Apply then
        // uses the second one.
        tool->SetItemText(CHorizontalDlg::IDC_DELAY, "-5");
        EXPECT_EQ(prompts.Asked().back().type & platform::MB_ICONMASK, platform::MB_ICONWARNING);
        prompts.Answer(platform::IDOK, "Trigger delay cannot be negative");
        EXPECT_FALSE(tool->Apply());
    }
    EXPECT_EQ(config().Boards[0].TrigDelaySamples, 0u);
    // Seconds at the system's current rate, limited to what 32 bits hold.
    config().SampleRateHz = 1e9;
    tool->Control<QComboBox>(CHorizontalDlg::IDC_DELAY_UNIT)->setCurrentIndex(0);
    // 0.000002 s at 1e9 samples per second is 2000 samples.
    tool->SetItemText(CHorizontalDlg::IDC_DELAY, "0.000002");
    EXPECT_TRUE(tool->Apply());
    EXPECT_EQ(config().Boards[0].TrigDelaySamples, 2000u);
    // 100 s would be 1e11 samples. Apply still succeeds but stores the largest 32-bit value,
    // 4294967295.
    tool->SetItemText(CHorizontalDlg::IDC_DELAY, "100");
    EXPECT_TRUE(tool->Apply());
    EXPECT_EQ(config().Boards[1].TrigDelaySamples, 4294967295u);

    // Text that is no number, where the delay was 0: a change, refused with the framework's
    // message of the unit instead of read as 0.
    tool->SetItemText(CHorizontalDlg::IDC_DELAY, "0");
    // Makes 0 the stored delay. A text wrongly read as 0 would then look unchanged, and Apply
    // would have nothing to refuse.
    ASSERT_TRUE(tool->Apply());
    // Seconds accept any number and samples only whole ones, hence the two messages. "12x" shows
    // that leading digits are not enough.
    for (const auto& [unit, text, message] : {std::tuple{0, "abc", "Please enter a number."},
                                              std::tuple{1, "12x", "Please enter an integer."}}) {
        SCOPED_TRACE(text);
        tool->Control<QComboBox>(CHorizontalDlg::IDC_DELAY_UNIT)->setCurrentIndex(unit);
        tool->SetItemText(CHorizontalDlg::IDC_DELAY, text);
        EXPECT_TRUE(tool->IsModified());
        // Scripted only after the typing: unlike a negative delay, such text is reported by Apply
        // alone.
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, message);
        EXPECT_FALSE(tool->Apply());
        EXPECT_TRUE(prompts.Done());
        // The refused text stays in the field for the user to correct.
        EXPECT_EQ(tool->ItemText(CHorizontalDlg::IDC_DELAY), text);
    }
}

TEST_F(HorizontalToolTest, ANewInternalRateDuringARunShowsInTheNextCaptures)
{
    // Keeps the run going until OnStop, so that the rate really changes in the middle of it.
    config().AcquireUntilStopButton = true;
    OpenWindow();
    CHorizontalDlg* tool = OpenHorizontal();
    ASSERT_NE(tool, nullptr);
    CStateMachine& engine = *System().GetEngine();
    dlg->OnRun();
    // Waits for two finished acquisitions, so the run is well under way before the tool is
    // touched.
    ASSERT_TRUE(platform::PumpUntil([&] { return engine.AcquisitionsFinished.load() >= 2; }, 5000));
    tool->Click(CHorizontalDlg::IDC_SELECT_RATE);
    QComboBox* rates = tool->Control<QComboBox>(CHorizontalDlg::IDC_RATE);
    ASSERT_TRUE(rates->isEnabled());
    ASSERT_GT(rates->count(), 2);
    // Picks a neighbour of the current rate, the one before it or else entry 1, so the choice is a
    // real change. The count check above makes sure that entry 1 exists.
    rates->setCurrentIndex(rates->currentIndex() > 0 ? rates->currentIndex() - 1 : 1);
    const double hz = tool->GetSampleRate();
    tool->Click(CHorizontalDlg::IDC_APPLY);
    // Choosing a rate by hand must end the mode in which the time scale sets it, or the next scale
    // change would replace the choice.
    EXPECT_FALSE(config().SetSampleRateFromScale);
    EXPECT_DOUBLE_EQ(config().SampleRateHz, hz);
    CBoard& board = *System().GetBoard(0);
    // The flag falls back to 0 once the running engine has taken over the new settings.
    ASSERT_TRUE(platform::PumpUntil([&] { return board.GetSettings().m_applyPending.load() == 0; }, 5000));
    const int finished = engine.AcquisitionsFinished.load();
    // Waits for at least two more acquisitions, for example from 7 to 9, because the first one to
    // finish may have begun at the old rate.
    ASSERT_TRUE(platform::PumpUntil([&] { return engine.AcquisitionsFinished.load() > finished + 1; }, 5000));
    // The change must not have stopped the run.
    EXPECT_NE(engine.Running.load(), 0);
    dlg->OnStop();
    // The display buffers are read only after the engine has stopped, so they no longer change
    // during the check.
    ASSERT_TRUE(platform::PumpUntil([&] { return engine.Running.load() == 0; }, 5000));
    ASSERT_FALSE(engine.DisplayBuffers.empty());
    EXPECT_DOUBLE_EQ(engine.DisplayBuffers[0]->SamplesPerSecond, hz);
}
