/*
 * Runs the bus benchmark wizard from its menu command over a simulated system and checks that it
 * leaves the user's settings alone. The test saves the settings, queues a handler that walks the
 * wizard's pages, and dispatches the command, which runs that handler. The comparisons afterwards
 * rely on the saved values, so those must be read before the dispatch.
 */
#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "mainwnd/MainWindowCommands.h"
#include "mainwnd/VerticalDlg.h"
#include "platform/ui/Ids.h"
#include "resources/CommandIds.h"
#include "resources/StringIds.h"
#include "tests/mainwnd/SimulatedMainWindowFixture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/WaitUntil.h"
#include "tools/bench/ui/BbmPropSheet.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using korvel::test::ScriptedPrompts;
using korvel::test::WaitUntil;
using O = CBbmOptionsPage;

class BusBenchmarkCommandTest : public korvel::test::SimulatedMainWindowFixture
{
protected:
    BusBenchmarkCommandTest() : SimulatedMainWindowFixture(1, 2)
    {
        config().ShowDemoDlg = false;
        config().StreamBufferCount = 4;
    }
};

// Tools > Benchmark > Bus on two simulated boards: the wizard opens with the master board's
// limits, Configure Input runs over it, a short run ends on the finish page with the rate and
// the reports, and the settings are as before.
TEST_F(BusBenchmarkCommandTest, TheCommandRunsTheWizardOverTheSimulatedSystem)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    EXPECT_FALSE(dlg.MainCommands().Router().IsStandIn(cmd::ToolsBenchmarkBus));
    dlg.Commands().Update(cmd::ToolsBenchmarkBus);
    EXPECT_EQ(dlg.Commands().Action(cmd::ToolsBenchmarkBus)->isEnabled(), System().GetBusBenchmarkAllowed() != 0);
    CBoard* master = System().GetMasterBoard();
    ASSERT_NE(master, nullptr);
    const double rate = config().SampleRateHz;
    const std::uint32_t debug = config().DebugFlags;
    const int method = config().TransferMethod;
    const double clock = config().Boards[1].InternalClockMHz;

    ScriptedPrompts prompts;
    bool finished = false;
    prompts.Dialog(sid::BusBenchmarkWizard, [&](platform::Dialog& d) {
        auto& sheet = static_cast<CBbmPropSheet&>(d);
        O& options = sheet.OptionsPage();
        EXPECT_EQ(options.BytesPerSample, master->GetBytesPerSample());
        // The smaller of the two limits is divided by the bytes per sample: limits of 1000000 and
        // 400000 at 2 bytes per sample give 200000.
        EXPECT_EQ(options.MaxSamplesPerTransfer,
                  std::min<std::int64_t>(master->GetSampleLimit(), config().MaxBytesPerTransfer) /
                      master->GetBytesPerSample());
        EXPECT_GE(options.TransfersPerAcquisition, 500);
        sheet.Click(platform::ID_WIZNEXT);
        // "..." is Configure Input, modal over the wizard.
        prompts.Dialog(CVerticalDlg::IDD, [](platform::Dialog& input) { input.Click(platform::IDCANCEL); });
        // The inner handler has to be queued before this click, because Configure Input is modal
        // and opens within it.
        options.Click(O::IDC_CONFIGURE_INPUT);
        // Small numbers keep the run short; the wizard itself proposes at least 500 transfers.
        options.Control<QLineEdit>(O::IDC_SAMPLES)->setText("4");
        options.Control<QComboBox>(O::IDC_UNIT)->setCurrentIndex(0);
        options.Control<QLineEdit>(O::IDC_TRANSFERS)->setText("20");
        sheet.Click(platform::ID_WIZNEXT);
        // A failed ASSERT here leaves only the handler, not the test. The finished flag then stays
        // false and is caught after the dispatch.
        ASSERT_TRUE(WaitUntil([&] { return sheet.GetActivePage() == &sheet.FinishPage(); }));
        const std::string sentence = sheet.FinishPage().Control<QTextEdit>(1915)->toPlainText().toStdString();
        // Position 0 means that the text begins with this sentence; the rate itself varies and is
        // not compared.
        EXPECT_EQ(sentence.find("The average transfer rate was "), 0u) << sentence;
        EXPECT_EQ(sheet.Run().FailedFlag(), 0u);
        finished = true;
        sheet.Click(platform::ID_WIZFINISH);
    });
    dlg.MainCommands().Router().Dispatch(cmd::ToolsBenchmarkBus);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(config().SampleRateHz, rate);
    EXPECT_EQ(config().DebugFlags, debug);
    EXPECT_EQ(config().TransferMethod, method);
    EXPECT_EQ(config().Boards[1].InternalClockMHz, clock);
    // The display must be switched on again once the wizard has closed, or later acquisitions
    // would not be drawn.
    EXPECT_EQ(Engine().UpdateDisplay.load(), 1);
    dlg.OnExit();
}

} // namespace
