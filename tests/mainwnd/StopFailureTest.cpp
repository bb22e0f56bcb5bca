// A Stop that cannot wind the run down within ten seconds tells the user so, once.
#include "acquisition/AcquireState.h"
#include "acquisition/StateMachine.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "mainwnd/FrontPanel.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "resources/StringIds.h"
#include "tests/mainwnd/SimulatedMainWindowFixture.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TestBoardFactory.h"
#include "tests/support/WaitUntil.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace korvel::test;

namespace {

// The main window and its real engine on one test board of the fixture's factory, borrowed as
// the simulated one.
class StopFailureTest : public SimulatedMainWindowFixture
{
protected:
    StopFailureTest()
    {
        config().ShowDemoDlg = false;
        config().UseSimulator = true;
        config().AcquireUntilStopButton = true;
        factory.systems[1] = TestBoardFactory::System{};
        // Real buffers: the board's own transfers, and configuring takes the settings as applied.
        factory.onCreate = [](TestBoard& board) { board.scriptedTransfers = false; };
        CGlobal::BoardParts parts;
        parts.makeSimulatedFactory = [this] {
            return CGlobal::BoardFactoryPtr(&factory, BoardFactoryDeleter{});
        };
        parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
        global.SetBoardParts(std::move(parts));
        CBoardSystem::SetEngineHooks({});
    }
    // The board system goes before the factory it borrows.
    ~StopFailureTest() override { global.SetBoardParts({}); }

    CStateMachine& Engine() { return *global.m_boardSystem->GetEngine(); }
    // Off the UI thread: sleeps until done() holds, at most the ceiling; whether it held.
    static bool WaitOffUi(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitCeilingMs);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    }
    long CountLines(const std::string& prefix) const
    {
        const auto lines = log.Lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }

    TestBoardFactory factory{true};
};

} // namespace

TEST_F(StopFailureTest, StopOfACaptureThatNeverEndsShowsItsBoxOnceAfter10000Ms)
{
    ManualClock clock(5000);
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    TestBoard* board = factory.Board(1);
    ASSERT_NE(board, nullptr);
    board->busy = true;
    // However the test ends, the capture ends before the window does.
    std::unique_ptr<TestBoard, void (*)(TestBoard*)> letGo(board, [](TestBoard* b) { b->busy = false; });
    CStateMachine& engine = Engine();
    dlg.OnRun();
    ASSERT_TRUE(WaitUntil([&] { return engine.State.load() == AcquireBusy; }));
    ASSERT_TRUE(dlg.Item(CFrontPanel::IDC_STOP)->isEnabled());
    log.Clear();

    ScriptedPrompts prompts;
    prompts.Answer(platform::IDOK, LoadResString(sid::StopAcquisitionFailed));
    std::atomic<bool> returned{false};
    std::thread hand([&] {
        // Stop has taken its start tick once it asks the worker to stop.
        if (WaitOffUi([&] { return engine.StopRequest.load() != 0; }))
            clock.Advance(10000);
        // A Stop that waits longer returns only once the board lets the capture end.
        WaitOffUi([&] { return returned.load(); });
        board->busy = false;
    });
    dlg.Click(CFrontPanel::IDC_STOP);
    returned = true;
    hand.join();

    ASSERT_EQ(prompts.Asked().size(), 1u);
    EXPECT_EQ(prompts.Asked()[0].text, "Failed to stop acquisition");
    EXPECT_EQ(prompts.Asked()[0].type, platform::MB_OK);
    EXPECT_EQ(CountLines("[121] Acquire state machine did not stop after 10000 ms -- "), 1);
    // The run still ends once the capture does, and asks nothing more.
    EXPECT_TRUE(
        WaitUntil([&] { return engine.Running.load() == 0 && dlg.Item(CFrontPanel::IDC_RUN)->isEnabled(); }));
    EXPECT_EQ(prompts.Asked().size(), 1u);
    // Exit deletes the board: let it go first.
    letGo.reset();
    dlg.OnExit();
}
