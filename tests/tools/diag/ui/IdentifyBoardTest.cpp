#include "tools/diag/ui/LedDlg.h"

#include "core/ui/LedCtrl.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/tools/diag/ui/DiagToolFixture.h"

#include <QTimer>

using namespace korvel::test;

namespace {

class IdentifyBoard : public DiagToolFixture
{
protected:
    CBoardFactory* Factory() { return CGlobal::Instance().GetBoardFactory(0); }
    // The state is the last argument of the driver call. Failed calls are listed as well, since
    // the log holds what was called, not what succeeded.
    std::vector<std::uint64_t> LedStates()
    {
        std::vector<std::uint64_t> states;
        for (const auto& args : Calls("KorvelSetLED"))
            states.push_back(args.back());
        return states;
    }
};

} // namespace

TEST_F(IdentifyBoard, TicksBlinkAndOkLeavesTheLedOff)
{
    for (int button : {platform::IDOK, platform::IDCANCEL}) {
        script().callLog.clear();
        CLedDlg dlg(1, 2, Factory());
        ScriptedPrompts prompts;
        prompts.Dialog(CLedDlg::IDD, [&](platform::Dialog& d) {
            auto& led = static_cast<CLedDlg&>(d);
            EXPECT_EQ(led.ItemText(CLedDlg::IDC_SYSTEM), "1");
            EXPECT_EQ(led.ItemText(CLedDlg::IDC_BOARD), "2");
            EXPECT_TRUE(led.Timer()->isActive());
            EXPECT_EQ(led.Timer()->interval(), 500);
            // The first tick turns the LED on, and each later one inverts it.
            for (int expected : {1, 0, 1}) {
                led.OnTimer();
                EXPECT_EQ(led.Control<CLedCtrl>(CLedDlg::IDC_LED)->GetState(), expected);
            }
            d.Click(button); // Esc takes the OK path too
        });
        EXPECT_EQ(dlg.DoModal(), platform::IDOK);
        EXPECT_TRUE(prompts.Done());
        // Three ticks give 1, 0, 1; the final 0 is sent on closing, so the board is not left lit.
        EXPECT_EQ(LedStates(), (std::vector<std::uint64_t>{1, 0, 1, 0})) << button;
    }
}

TEST_F(IdentifyBoard, AFailingCallEndsWithCancel)
{
    driver->Fail("KorvelSetLED", 513);
    CLedDlg dlg(1, 1, Factory());
    ScriptedPrompts prompts;
    // No button is clicked: the failing tick itself stops the timer, raises the message and ends
    // the dialog.
    prompts.Dialog(CLedDlg::IDD, [&](platform::Dialog& d) {
        static_cast<CLedDlg&>(d).OnTimer();
        EXPECT_FALSE(static_cast<CLedDlg&>(d).Timer()->isActive());
    });
    prompts.Answer(platform::IDOK, "Set LED state failed");
    EXPECT_EQ(dlg.DoModal(), platform::IDCANCEL);
    // The one failed attempt is the whole list, so after an error no call to switch the LED off
    // follows.
    EXPECT_EQ(LedStates(), (std::vector<std::uint64_t>{1}));
}
