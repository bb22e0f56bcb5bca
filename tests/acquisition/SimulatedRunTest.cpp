// The engine inside the program's board system on simulated boards, as the main window's Run
// and Stop use it.
#include "acquisition/BoardSystemEngine.h"
#include "acquisition/StateMachine.h"

#include "board/Board.h"
#include "board/BoardSystem.h"
#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "core/Global.h"
#include "platform/Messages.h"
#include "resources/CommandIds.h"
#include "sim/SimBoardFactory.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingFrameTarget.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace korvel::test {
namespace {

// Takes the engine through two runs over two simulated boards: one of three acquisitions that ends
// by itself, then an endless one stopped with a command. SetUp puts the settings, board parts,
// board lookup and window in place before the test body opens the board system, and TearDown takes
// the process-wide ones out again. The end of a run reaches the test as a message to that window,
// whose handler records it in stopped, so the test waits on that vector before it checks results.
class SimulatedRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CGlobal& global = CGlobal::Instance();
        CConfig::Instance() = CConfig();
        global.BuildValueTables();
        m_log = std::make_unique<LogCapture>();
        m_savedTemp = global.m_tempFolder;
        global.m_tempFolder = home.Temp() / "KorvelDSO/";
        std::filesystem::create_directories(global.m_tempFolder);
        // An id that is already registered is kept; zero means none has been registered yet.
        if (!global.WM_DSO_ACQUIRE_STOPPED)
            global.WM_DSO_ACQUIRE_STOPPED = platform::RegisterWindowMessage(CGlobal::kMessageNames[0]);

        CConfig& config = CConfig::Instance();
        config.SystemId = 2;
        config.UseSimulator = true;
        config.SimBoardType = 9;
        config.SimBoardCount = 2;
        config.SimBoardMaxKSamples = 64;

        CBoardSystemEngine::Install();
        CGlobal::BoardParts parts;
        parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<CSimBoardFactory>(); };
        parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
        parts.driverLoaded = [] { return false; };
        global.SetBoardParts(std::move(parts));
        // The global is read at each call, not captured here, so the lookup follows whichever
        // board system is current and gives null when there is none.
        CSimBoardFactory::SetOpenBoardLookup([](std::uint32_t boardId) -> CBoard* {
            const auto& system = CGlobal::Instance().m_boardSystem;
            return system ? system->FindBoard(boardId) : nullptr;
        });

        m_window = platform::CreateWindowHandle([this](std::uint32_t msg, std::uintptr_t w, std::intptr_t) {
            if (msg == CGlobal::Instance().WM_DSO_ACQUIRE_STOPPED)
                stopped.push_back(w);
            return std::intptr_t(0);
        });
        canvas.SetParentWindow(m_window);
    }

    void TearDown() override
    {
        CGlobal& global = CGlobal::Instance();
        // Parts, hooks and lookup are process-wide and would otherwise carry over into the next
        // test.
        global.SetBoardParts({});
        CBoardSystem::SetEngineHooks({});
        CSimBoardFactory::SetOpenBoardLookup(nullptr);
        // The window's handler holds this fixture's pointer and writes to stopped, so the window
        // must go before the fixture does.
        platform::DestroyWindowHandle(m_window);
        global.m_tempFolder = m_savedTemp;
        m_log.reset();
        CConfig::Instance() = CConfig();
    }

    // What the main window's start of acquisition does before it starts the engine.
    static void DeriveBoardSettings(CBoardSystem& system)
    {
        for (int i = 0; i < system.GetBoardCount(); ++i)
            system.GetBoard(i)->PrepareRun();
    }

    TempHome home;
    RecordingFrameTarget canvas;
    // First parameter of each stop message, oldest first; it is not cleared between the runs.
    std::vector<std::uintptr_t> stopped;

private:
    std::unique_ptr<LogCapture> m_log;
    std::filesystem::path m_savedTemp;
    platform::HWND m_window = nullptr;
};

TEST_F(SimulatedRunTest, RunAndStopOnSimulatedBoards)
{
    CBoardSystem& system = *CGlobal::Instance().m_boardSystem;
    ASSERT_TRUE(system.Open(&canvas));
    ASSERT_EQ(system.GetBoardCount(), 2);
    CStateMachine* engine = system.GetEngine();
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->WaitDrawn(kWaitCeilingMs));

    DeriveBoardSettings(system);
    // One record, one transfer, three acquisitions, without saving.
    ASSERT_TRUE(engine->Start(1, 1, 3, false, true));
    ASSERT_TRUE(WaitUntil([&] { return !stopped.empty(); }));
    EXPECT_EQ(stopped.back(), 0u);
    EXPECT_EQ(engine->AcquisitionsFinished, 3);
    EXPECT_EQ(engine->RunErrorText, "");

    // Both boards delivered a capture with a synthesized signal in it.
    const std::vector<CCaptureBuffer*>* shown = engine->GetCaptureBuffers();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->size(), 2u);
    for (CCaptureBuffer* buffer : *shown) {
        ASSERT_NE(buffer, nullptr);
        // An empty record would make minmax_element return the end pointer, which the comparison
        // below would then dereference.
        ASSERT_GT(buffer->SamplesPerRecord, 0u);
        const auto* samples = reinterpret_cast<const std::uint16_t*>(buffer->GetSamplePointer(0, 0, 0));
        ASSERT_NE(samples, nullptr);
        const auto [low, high] = std::minmax_element(samples, samples + buffer->SamplesPerRecord);
        // Strictly less, because a constant record has equal extremes.
        EXPECT_LT(*low, *high) << "a flat record: nothing was synthesized";
    }

    // An endless run, then the stop of a deferred command.
    DeriveBoardSettings(system);
    // A count of 0 makes the run endless, so only the Stop below ends it.
    ASSERT_TRUE(engine->Start(1, 1, 0, false, true));
    ASSERT_TRUE(WaitUntil([&] { return engine->BuffersDone >= 2; }));
    ASSERT_TRUE(engine->Stop(cmd::FileOpen, 0));
    // Two, because the first run's message is still in the vector.
    ASSERT_TRUE(WaitUntil([&] { return stopped.size() == 2; }));
    // The message brings back the command given to Stop, where the run that ended by itself
    // brought 0.
    EXPECT_EQ(stopped.back(), 32771u);

    system.Close();
    // Counted over the whole test, so neither run's end may shut the display down as well.
    EXPECT_EQ(canvas.ShutdownCount(), 1);
}

} // namespace
} // namespace korvel::test
