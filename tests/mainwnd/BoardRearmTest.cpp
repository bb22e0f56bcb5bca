#include "mainwnd/BoardRearm.h"

#include "core/Config.h"
#include "core/Global.h"
#include "tests/support/TestBoard.h"

#include <gtest/gtest.h>

using korvel::test::TestBoard;

namespace {

class BoardRearmTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CGlobal::Instance().BuildValueTables();
        CConfig::Instance() = CConfig();
        CConfig::Instance().SetDefaults(1, 1, 2, 0);
        board.SetBoardIndex(0);
        board.GetSettings().m_boardRecord = &CConfig::Instance().Boards[0];
    }
    void TearDown() override { CConfig::Instance() = CConfig(); }

    TestBoard board;
};

// A held rearm re-derives the trigger (a dragged level) but leaves the board unrequested until
// the rearm at the button's release; the whole rebuild takes the pre-trigger percent.
TEST_F(BoardRearmTest, AHeldRearmDerivesWithoutRequestingAndTheWholeOneRebuildsEverything)
{
    CConfig& config = CConfig::Instance();
    CBoardSettings& settings = board.GetSettings();
    const std::uint32_t before = settings.GetRecord().TrigEngine1Level;
    config.Boards[0].TriggerEngine[0].LevelPercent = 50.0;
    settings.m_applyPending.store(1);
    RearmBoard(&board, kRearmTrigger | kRearmHeld);
    EXPECT_NE(settings.GetRecord().TrigEngine1Level, before);
    EXPECT_EQ(settings.m_applyPending.load(), 0);
    RearmBoard(&board, kRearmTrigger);
    EXPECT_EQ(settings.m_applyPending.load(), 1);

    settings.m_applyPending.store(0);
    const std::uint32_t pre = settings.GetRecord().PreTriggerSamples;
    config.PreTrigPercent = config.Boards[0].PreTrigPercent = pre == 0 ? 50.0 : 0.0;
    RearmBoard(&board, kRearmAll);
    EXPECT_NE(settings.GetRecord().PreTriggerSamples, pre);
    EXPECT_EQ(settings.m_applyPending.load(), 1);
    RearmBoard(nullptr, kRearmAll); // nothing for no board
}

} // namespace
