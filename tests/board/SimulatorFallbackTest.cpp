// The simulator offered when the hardware has no boards opens simulated system 1, whatever
// system was asked for.
#include "board/BoardSystem.h"
#include "platform/ui/Ids.h"
#include "tests/board/BoardSystemFixture.h"
#include "tests/support/ScriptedPrompts.h"

#include <gtest/gtest.h>

namespace korvel::test {
namespace {

class SimulatorFallbackTest : public BoardSystemTest
{
};

TEST_F(SimulatorFallbackTest, YesToStartSimulatorOpensSimulatedSystemOneFromAnotherSystem)
{
    driverLoaded = true;
    SimulatedSystem(1);
    // A simulated system 2 exists too, with a count of its own: opening it would go unnoticed
    // without the count.
    TestBoardFactory::System second;
    second.boardCount = 3;
    simulated.systems[2] = second;
    Config().UseSimulator = false;
    Config().SystemId = 2;

    // Either answer to "Try system Id 1?" on the hardware ends at the simulator's question.
    for (const int tryOne : {platform::IDNO, platform::IDYES}) {
        SCOPED_TRACE(tryOne);
        Config().UseSimulator = false;
        {
            ScriptedPrompts prompts;
            prompts.Answer(tryOne, "No boards found in system Id 2.\nTry system Id 1?")
                .Answer(platform::IDYES, "No KorvelTech boards detected.\nStart simulator?");
            ASSERT_TRUE(System().Open(nullptr));
            EXPECT_TRUE(prompts.Done());
        }
        EXPECT_TRUE(System().IsSimulated());
        EXPECT_EQ(System().GetSystemId(), 1u);
        EXPECT_EQ(System().GetBoardCount(), 1);
        EXPECT_EQ(simulated.LiveBoards(), 1u);
        EXPECT_EQ(Config().SystemId, 1);
        Config().SystemId = 2;
    }
}

} // namespace
} // namespace korvel::test
