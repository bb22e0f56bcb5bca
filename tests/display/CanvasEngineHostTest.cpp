/*
 * Changes the engine's members directly and checks that the host's answers follow at once, then
 * calls it with no boards present, where computing does nothing and reading is refused.
 */
#include "display/CanvasEngineHost.h"
#include "acquisition/StateMachine.h"

#include <gtest/gtest.h>

// The program's host answers from the engine's own members.
TEST(CanvasEngineHost, ReadsTheEngine)
{
    CStateMachine engine;
    CCanvasEngineHost host(engine);
    EXPECT_FALSE(host.IsAcquisitionRunning());
    EXPECT_FALSE(host.IsCaptureHeldBack());
    EXPECT_FALSE(host.HaveDisplayData());
    engine.Running = 1;
    engine.CaptureHeldBack = 1;
    EXPECT_TRUE(host.IsAcquisitionRunning());
    EXPECT_TRUE(host.IsCaptureHeldBack());
    EXPECT_FALSE(host.HaveDisplayData());
    engine.HaveDisplayData = 1;
    EXPECT_TRUE(host.HaveDisplayData());
    engine.Running = 0;
    // The test compares only the address, so any non-null pointer will do; the list is emptied
    // again before the board calls.
    CCaptureBuffer* const fake = reinterpret_cast<CCaptureBuffer*>(&engine);
    engine.DisplayBuffers = {fake, nullptr};
    ASSERT_EQ(host.GetDisplayBuffers().size(), 2u);
    EXPECT_EQ(host.GetDisplayBuffers()[0], fake);
    engine.DisplayBuffers.clear();
    host.ComputePixfoldParameters(false);    // no board system: nothing to do
    EXPECT_FALSE(host.ReadBoardData(false)); // no boards: refused
}
