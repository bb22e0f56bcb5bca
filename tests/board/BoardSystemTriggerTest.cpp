#include "board/BoardSystem.h"

#include "board/Board.h"
#include "platform/Random.h"
#include "tests/board/BoardSystemFixture.h"
#include "tests/support/ManualClock.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace korvel::test;

namespace {

// A simulated KV113 system on a fixed clock; channel A a 1 MHz sine of 2 V at 100 MS/s, so
// that one period is 100 samples; engine J of board 0 on channel A, rising, level 0 %.
class SimulatedTrigger : public BoardSystemTest
{
protected:
    void SetUp() override
    {
        BoardSystemTest::SetUp();
        SimulatedSystem(1, 13, 2);
        Config().ResetForBoardSystem(1, 1, 2, true);
        ASSERT_TRUE(System().Open(nullptr));
        Config().SampleRateHz = 1e8;
        Config().TrigModeId = 0;
        Config().SimTriggerCount = 0;
        CBoardConfig& board = Config().Boards[0];
        board.TrigOperationId = 0;
        board.TriggerEngine[0] = {0, 0, kChannelA, kRising, 0.0};
        CChannelConfig& a = A();
        a.Disabled = false;
        a.InputRangeId = 12; // +/-4 V
        a.ProbeAttenuation = 1.0;
        a.SimFunction = 0;
        a.SimAmplitudeVolts = 2.0;
        a.SimOffsetVolts = 0.0;
        a.SimFrequencyHz = 1e6;
        a.SimNoiseVolts = 0.01;
        a.SimEnableModulation = false;
        B().Disabled = true;
    }

    static CChannelConfig& A() { return Config().Boards[0].Channels[0]; }
    static CChannelConfig& B() { return Config().Boards[0].Channels[1]; }
    static CTriggerEngineConfig& J() { return Config().Boards[0].TriggerEngine[0]; }

    // List items of the tables a KV113 system has: A, B, External, Disabled; Rising, Falling.
    static constexpr int kChannelA = 0;
    static constexpr int kExternal = 2;
    static constexpr int kDisabled = 3;
    static constexpr int kRising = 0;
    static constexpr int kFalling = 1;

    ManualClock clock{5000};
};

TEST_F(SimulatedTrigger, PositionsOfASineCrossing)
{
    ASSERT_TRUE(System().IsTriggered());
    EXPECT_EQ(Config().SimTriggerOffset, 0.0);
    EXPECT_DOUBLE_EQ(A().SimPeriodSeconds, 1e-6);

    J().SlopeListItem = kFalling; // (acos(0) / 2 pi + 0.25) x 100
    ASSERT_TRUE(System().IsTriggered());
    EXPECT_EQ(Config().SimTriggerOffset, 50.0);
    // The board synthesizes from its snapshot, which has the position.
    EXPECT_EQ(System().GetMasterBoard()->GetSettings().GetSnapshot().Sim.TriggerOffset, 50.0);

    // Level 25 % of +/-4 V is 1 V, the crest: a quarter period rising.
    J().SlopeListItem = kRising;
    J().LevelPercent = 25.9; // a whole percent counts
    ASSERT_TRUE(System().IsTriggered());
    EXPECT_EQ(Config().SimTriggerOffset, 25.0);

    // The jitter adds less than half a sample either way.
    Config().SimTriggerCount = 1;
    platform::SRand(7);
    const int r = platform::Rand();
    platform::SRand(7);
    ASSERT_TRUE(System().IsTriggered());
    EXPECT_DOUBLE_EQ(Config().SimTriggerOffset, 25.0 + static_cast<double>(r) / 32767 - 0.5);
}

TEST_F(SimulatedTrigger, LevelOutsideTheSignalFallsBackToARandomPosition)
{
    J().LevelPercent = 100.0; // 4 V on a 1 V signal
    platform::SRand(1234);
    const int r = platform::Rand();
    platform::SRand(1234);
    ASSERT_TRUE(System().IsTriggered());
    EXPECT_EQ(Config().SimTriggerOffset, std::trunc(r * 1e-6 * 1e8 / 32767));

    // A trigger mode that waits reports no trigger, unless one was forced.
    Config().TrigModeId = 1;
    Config().SimTriggerOffset = -1.0;
    EXPECT_FALSE(System().IsTriggered());
    EXPECT_EQ(Config().SimTriggerOffset, -1.0);
    ASSERT_TRUE(System().ForceTrigger());
    EXPECT_TRUE(System().IsTriggered());
    EXPECT_GE(Config().SimTriggerOffset, 0.0);
    EXPECT_LT(Config().SimTriggerOffset, 100.0);

    // Without a running channel the trigger still comes, where it was.
    A().Disabled = true;
    Config().TrigModeId = 0;
    Config().SimTriggerOffset = -1.0;
    EXPECT_TRUE(System().IsTriggered());
    EXPECT_EQ(Config().SimTriggerOffset, -1.0);
}

TEST_F(SimulatedTrigger, DisabledSourcesLeaveItToTheTriggerMode)
{
    Config().Boards[0].TrigOperationId = 2; // both engines
    J().SourceListItem = kDisabled;
    Config().Boards[0].TriggerEngine[1].SourceListItem = kDisabled;
    Config().TrigModeId = 1;
    EXPECT_FALSE(System().SimulateTriggerPosition());
    EXPECT_FALSE(System().IsTriggered());

    // The master itself not triggered: nothing is computed.
    Config().TrigModeId = 0;
    simulated.Board(1)->triggered = false;
    A().SimPeriodSeconds = 0.5;
    EXPECT_FALSE(System().IsTriggered());
    EXPECT_EQ(A().SimPeriodSeconds, 0.5);
}

TEST_F(SimulatedTrigger, ModulationFollowsTheTimeSinceOpening)
{
    A().SimEnableModulation = true;
    A().SimModulationPeriodSeconds = 1.0;
    A().SimModulationPercent = 100.0;

    // Frequency modulation by a square wave, in its upper half: the frequency drops to 0.
    A().SimModulationType = 1;
    A().SimModulationFunction = 1;
    clock.Advance(750);
    System().IsTriggered();
    EXPECT_EQ(A().SimPeriodSeconds, 1e10);
    EXPECT_EQ(System().GetMasterBoard()->GetSettings().GetSnapshot().Sim.Channels[0].PeriodSeconds, 1e10);

    // Amplitude modulation by a sine at a quarter of its period (x = 1): half the amplitude.
    A().SimModulationType = 0;
    A().SimModulationFunction = 0;
    A().SimModulationPercent = 50.0;
    clock.Advance(500); // 1.25 s after opening
    System().IsTriggered();
    EXPECT_NEAR(A().SimModulationOffsetVolts, 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(A().SimPeriodSeconds, 1e-6);

    // Period modulation by a falling ramp at its start (x = 1): 100 % leaves the shortest period.
    A().SimModulationType = 2;
    A().SimModulationFunction = 2;
    A().SimModulationPercent = 100.0;
    clock.Advance(750); // 2.0 s
    System().IsTriggered();
    EXPECT_EQ(A().SimPeriodSeconds, 1e-10);
}

TEST_F(SimulatedTrigger, ExternalTriggerSignal)
{
    CBoardConfig& board = Config().Boards[0];
    J().SourceListItem = kExternal;
    J().LevelPercent = 20.0;        // of the 10 V range's half: 1 V
    board.ExtTrigRange = 0;         // 10 V
    board.SimSignalFlag = 3;        // triangle
    board.SimSignalValues[0] = 4.0; // amplitude
    board.SimSignalValues[1] = 0.0; // offset
    board.SimSignalValues[2] = 1e6; // rate: a period of 100 samples
    ASSERT_TRUE(System().IsTriggered());
    EXPECT_EQ(Config().SimTriggerOffset, 37.0); // 50 x 3 / 4

    J().SlopeListItem = kFalling; // (2 - 3 / 4) x 50
    ASSERT_TRUE(System().IsTriggered());
    EXPECT_EQ(Config().SimTriggerOffset, 62.0);
}

TEST_F(BoardSystemTest, HardwareSystemsOnlyAskTheMaster)
{
    driverLoaded = true;
    hardware.systems[1] = {};
    Config().UseSimulator = false;
    ASSERT_TRUE(System().Open(nullptr));
    ASSERT_FALSE(System().IsSimulated());
    Config().SimTriggerOffset = -1.0;
    EXPECT_TRUE(System().IsTriggered());
    EXPECT_EQ(Config().SimTriggerOffset, -1.0);
    hardware.Board(1)->triggered = false;
    EXPECT_FALSE(System().IsTriggered());
}

} // namespace
