/*
 * Opens the register, coprocessor, DAC/VCA and relay tools through the main window's commands and
 * checks what happens when the command is repeated, when creation fails and when the board system
 * is reopened. The tests send a command, read the tool's pointer back from the main window and let
 * pending events run before they judge a closing. The download and map tests script their prompts
 * first, because the tool asks for them while its handler is still running. The map test also
 * replaces the clock and the sleep, so its waits cost no real time.
 */
#include "acquisition/StateMachine.h"
#include "core/ui/ProgressWnd.h"
#include "platform/Tick.h"
#include "tests/mainwnd/ToolWindowFixture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/WaitUntil.h"
#include "platform/RegistryStore.h"
#include "tools/diag/ui/CoprocDlg.h"
#include "tools/diag/ui/DacDlg.h"
#include "tools/diag/ui/RelayDlg.h"
#include "tools/diag/ui/FpgaDlg.h"

#include <QComboBox>
#include <QLineEdit>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <fstream>

using namespace korvel::test;

namespace {

class DiagToolsTest : public ToolWindowTest
{
protected:
    // board counts from zero, so 1 is the command for board 2. The result is what the window holds
    // afterwards and may be null, so a test asserts it before looking inside.
    CCoprocDlg* OpenCoprocessor(int board)
    {
        EXPECT_TRUE(
            dlg->OnCommand(static_cast<int>(cmd::ToolsCoprocessor.At(static_cast<std::uint32_t>(board)))));
        return dlg->CoprocTool();
    }
};

// Sleeps take no time; the tick moves with them.
struct InstantSleeps
{
    // Both callbacks hold this, so the object must outlive any sleep made through them; the
    // destructor takes them out first. The tick moves before onSleep runs, so a callback sees the
    // time after the sleep.
    InstantSleeps()
    {
        platform::SetTickSource([this] { return now; });
        platform::SetSleepSource([this](std::uint32_t ms) {
            now += ms;
            if (onSleep)
                onSleep();
        });
    }
    ~InstantSleeps()
    {
        platform::ResetTickSource();
        platform::SetSleepSource({});
    }
    std::uint32_t now = 1000;
    std::function<void()> onSleep;
};

} // namespace

TEST_F(DiagToolsTest, ToolsOpenOnceAndAReopenClosesThem)
{
    OpenWindow();
    ASSERT_TRUE(dlg->OnCommand(cmd::ToolsRegisters));
    CFpgaDlg* registers = dlg->FpgaTool();
    ASSERT_NE(registers, nullptr);
    EXPECT_TRUE(registers->isVisible());
    EXPECT_EQ(registers->windowTitle().toStdString(), "Registers");
    ASSERT_TRUE(dlg->OnCommand(cmd::ToolsRegisters));
    EXPECT_EQ(dlg->FpgaTool(), registers);

    CCoprocDlg* coprocessor = OpenCoprocessor(0);
    ASSERT_NE(coprocessor, nullptr);
    EXPECT_EQ(coprocessor->BoardIndex, 0);
    // Board 2 on the open tool: the same tool, switched.
    EXPECT_EQ(OpenCoprocessor(1), coprocessor);
    EXPECT_EQ(coprocessor->BoardIndex, 1);
    EXPECT_EQ(coprocessor->Control<QComboBox>(CCoprocDlg::IDC_BOARD)->currentIndex(), 1);
    // Board 3 of 2: nothing.
    dlg->OnCommand(static_cast<int>(cmd::ToolsCoprocessor.At(2)));
    EXPECT_EQ(coprocessor->BoardIndex, 1);

    dlg->ReopenSystem();
    Settle();
    EXPECT_EQ(dlg->FpgaTool(), nullptr);
    EXPECT_EQ(dlg->CoprocTool(), nullptr);
}

TEST_F(DiagToolsTest, AFailedCreationLogsTheRowsLine)
{
    OpenWindow();
    std::vector<int> asked;
    // Returning null plays a failed creation. The recorded template ids prove that both commands
    // got as far as the maker, registers first.
    dlg->SetToolMaker([&](int templateId, const std::function<QWidget*()>&) -> QWidget* {
        asked.push_back(templateId);
        return nullptr;
    });
    log.Clear();
    dlg->OnCommand(cmd::ToolsRegisters);
    dlg->OnCommand(static_cast<int>(cmd::ToolsCoprocessor.first));
    EXPECT_EQ(asked, (std::vector<int>{240, 285}));
    EXPECT_TRUE(log.Has("[565] New CFpgaDlg failed"));
    EXPECT_TRUE(log.Has("[1185] Alloc CCoprocDlg failed"));
    EXPECT_EQ(dlg->FpgaTool(), nullptr);
    EXPECT_EQ(dlg->CoprocTool(), nullptr);
    // Put back, the maker makes them.
    dlg->SetToolMaker({});
    dlg->OnCommand(cmd::ToolsRegisters);
    EXPECT_NE(dlg->FpgaTool(), nullptr);
}

TEST_F(DiagToolsTest, F5OpensNothingWithoutACoprocessor)
{
    OpenWindow();
    ASSERT_FALSE(System().GetBoard(0)->HasCoprocessor());
    // The command counts as handled although it opens nothing, so the tool's pointer is what has
    // to be checked.
    ASSERT_TRUE(dlg->OnCommand(cmd::ToolsCoprocessorSelected));
    EXPECT_EQ(dlg->CoprocTool(), nullptr);
}

TEST_F(DiagToolsTest, F5OpensTheSelectedBoardsCoprocessor)
{
    // Set before the window opens, so that the simulated boards are created with this type.
    config().SimBoardType = 22;
    OpenWindow();
    ASSERT_TRUE(System().GetBoard(1)->HasCoprocessor());
    dlg->OnCommand(static_cast<int>(cmd::ConfigureTrigger.At(1))); // selects board 2
    Settle();
    ASSERT_TRUE(dlg->OnCommand(cmd::ToolsCoprocessorSelected));
    ASSERT_NE(dlg->CoprocTool(), nullptr);
    EXPECT_EQ(dlg->CoprocTool()->BoardIndex, 1);
}

// The simulated download takes its real second here: the engine's threads sleep too.
TEST_F(DiagToolsTest, DownloadDuringARunStopsItAndTheRunResumes)
{
    OpenWindow();
    CCoprocDlg* tool = OpenCoprocessor(0);
    ASSERT_NE(tool, nullptr);
    CStateMachine& engine = *System().GetEngine();

    // None running: none starts.
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "FPGA download complete");
        tool->SetImagePath("/images/a.rbf");
        tool->Download();
        Settle();
        EXPECT_TRUE(prompts.Done());
    }
    EXPECT_EQ(engine.Running.load(), 0);

    ASSERT_TRUE(dlg->OnCommand(cmd::Run));
    ASSERT_TRUE(WaitUntil([&] { return engine.Running.load() != 0; }));
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "FPGA download complete");
        tool->SetImagePath("/images/a.rbf");
        tool->Download();
        // Stopped, downloaded once the stop is reported, then running again.
        EXPECT_TRUE(WaitUntil([&] {
            // Events are handled between looks at the flags, since the download goes on once the
            // stop is reported. Running alone could pass before the run has stopped;
            // prompts.Done() ties it to the finished download.
            Settle();
            return prompts.Done() && engine.Running.load() != 0;
        }));
    }
    EXPECT_TRUE(tool->ImagePath().empty());
    dlg->OnCommand(cmd::Stop);
    WaitUntil([&] { return engine.Running.load() == 0; });
}

TEST_F(DiagToolsTest, AReopenDuringAMapWriteClosesTheToolAfterItsHandler)
{
    InstantSleeps sleeps;
    OpenWindow();
    CCoprocDlg* tool = OpenCoprocessor(0);
    ASSERT_NE(tool, nullptr);
    const std::filesystem::path map = home.Root() / "map.txt";
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before the tool reads it. The SLEEP stands between two register lines, so the reopen comes
    // with a write still outstanding.
    std::ofstream(map, std::ios::binary)
        << "% CPF Register Map File, Rev 1.0\r\n1 : 2 ;\r\n% SLEEP 500\r\n3 : 4 ;\r\n";
    int reopened = 0;
    // The counter lets the first sleep alone reopen the system; a later one would just move the
    // tick.
    sleeps.onSleep = [&] {
        if (reopened++ == 0)
            dlg->ReopenSystem();
    };
    // A QPointer becomes null when its object is destroyed and does not keep it alive, so it tells
    // a pending deletion from a finished one.
    QPointer<CCoprocDlg> alive(tool);
    {
        ScriptedPrompts prompts;
        prompts.Choose(platform::PromptKind::OpenFile, {map.string()});
        tool->Click(CCoprocDlg::IDC_LOAD); // cancelled by the closing: silent
        EXPECT_TRUE(prompts.Done());
    }
    EXPECT_EQ(dlg->CoprocTool(), nullptr);
    // The tick starts at 1000. A wait run to its end would give 1500 - 1000 = 500 and fail, so
    // passing shows that it was cut short.
    EXPECT_LT(sleeps.now - 1000, 500u);
    // Deleted once control is back in the event loop, not under its own handler.
    EXPECT_FALSE(alive.isNull());
    Settle();
    // Qt holds deferred deletes until control returns to an event loop, which does not happen
    // inside a test body, so they are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST_F(DiagToolsTest, DacToolOpensOnceAndAReopenClosesIt)
{
    OpenWindow();
    ASSERT_TRUE(dlg->OnCommand(cmd::ToolsDacVca));
    CDacDlg* dac = dlg->DacTool();
    ASSERT_NE(dac, nullptr);
    EXPECT_TRUE(dac->isVisible());
    EXPECT_EQ(dac->windowTitle().toStdString(), "DAC/VCA Control");
    ASSERT_TRUE(dlg->OnCommand(cmd::ToolsDacVca));
    EXPECT_EQ(dlg->DacTool(), dac);
    // The value is typed but not confirmed; the closing caused by the reopen has to store it.
    dac->Control<QLineEdit>(CDacDlg::Edit(1))->setText("42");
    dlg->ReopenSystem();
    Settle();
    EXPECT_EQ(dlg->DacTool(), nullptr);
    EXPECT_EQ(platform::RegistryStore().GetDword(CDacDlg::kRegistryKey, "Dac1"), 42u);

    // Installed after the tool has closed: an open tool would be reused, and no creation could
    // fail.
    dlg->SetToolMaker([](int, const std::function<QWidget*()>&) -> QWidget* { return nullptr; });
    log.Clear();
    dlg->OnCommand(cmd::ToolsDacVca);
    EXPECT_TRUE(log.Has("[566] New CDacDlg failed"));
    EXPECT_EQ(dlg->DacTool(), nullptr);
}

TEST_F(DiagToolsTest, RelayToolOpensOnceAndAReopenClosesIt)
{
    OpenWindow();
    ASSERT_TRUE(dlg->OnCommand(cmd::ToolsRelay));
    CRelayDlg* relayTool = dlg->RelayTool();
    ASSERT_NE(relayTool, nullptr);
    EXPECT_EQ(relayTool->windowTitle().toStdString(), "Relay Control");
    ASSERT_TRUE(dlg->OnCommand(cmd::ToolsRelay));
    EXPECT_EQ(dlg->RelayTool(), relayTool);
    dlg->ReopenSystem();
    Settle();
    EXPECT_EQ(dlg->RelayTool(), nullptr);
}
