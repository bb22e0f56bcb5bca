/*
 * Checks that an installed engine belongs to the simulated board system once that is open, works
 * on the system's own boards and buffers, and has ended its worker thread when the system is
 * closed.
 */
#include "acquisition/BoardSystemEngine.h"

#include "board/Board.h"
#include "tests/board/BoardSystemFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using namespace korvel::test;

namespace {

class BoardSystemEngine : public BoardSystemTest
{
protected:
    void SetUp() override
    {
        // The system is made between Install() and the clearing of the hooks, so it is created
        // with them in place and later tests do not inherit them.
        BoardSystemTest::SetUp();
        CBoardSystemEngine::Install();
        CGlobal::Instance().m_boardSystem = CGlobal::MakeBoardSystem<CBoardSystem>();
        CBoardSystem::SetEngineHooks({});
    }
};

TEST_F(BoardSystemEngine, TheEngineDrivesTheOpenSystemsBoards)
{
    SimulatedSystem(3);
    ASSERT_TRUE(System().Open(nullptr));
    auto* engine = static_cast<CBoardSystemEngine*>(System().GetEngine());
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->WorkerThread != nullptr);
    ASSERT_EQ(engine->Boards.size(), 3u);
    EXPECT_EQ(engine->Boards[0], System().GetMasterBoard());
    EXPECT_EQ(engine->GetRingSize(), System().GetRingSize());

    // The loops work on the engine's current buffer of each board: the ring's entry 1 first.
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(engine->CaptureBuffers[static_cast<std::size_t>(i)], nullptr);
        EXPECT_EQ(engine->CaptureBuffers[static_cast<std::size_t>(i)],
                  System().GetBoard(i)->GetCaptureBuffer(1));
    }
    ASSERT_TRUE(System().ConfigureBoards());
    // Board ids count from 1 and the engine's buffers from 0, hence id - 1.
    for (std::uint32_t id = 1; id <= 3; ++id)
        EXPECT_EQ(simulated.Board(id)->configured.back(), engine->CaptureBuffers[id - 1]);

    // Closing ends the worker before the boards go.
    System().Close();
    EXPECT_EQ(engine->WorkerThread, nullptr);
    EXPECT_EQ(simulated.LiveBoards(), 0u);
}

} // namespace
