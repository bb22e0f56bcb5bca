// Measurements through real acquisitions against errors the simulated boards are known to
// have: every channel's amplitude x 1.015 and level + 3 mV, without noise.
#include "board/Board.h"
#include "board/BoardTypes.h"
#include "board/CaptureBuffer.h"
#include "calibration/engine/Acquire.h"
#include "calibration/engine/AcquisitionSetup.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/engine/OnUiThread.h"
#include "calibration/wizard/CalPlugin.h"
#include "core/SimSignalSnapshot.h"
#include "kvx/CalibratorPlugin.h"
#include "sim/SimErrorTerms.h"
#include "tests/calibration/engine/CalTaskFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel::test {
namespace {

// The lowest type from 1 to 63 with four channels, or 9 if there is none; the test that relies on
// four channels asserts the count.
std::int32_t FourChannelType()
{
    for (std::uint32_t t = 1; t < 64; ++t)
        if (GetChannelCountOfKind(t) == 4)
            return static_cast<std::int32_t>(t);
    return 9;
}

// Two four-channel boards acquire for real with fixed error terms, so expected values follow by
// arithmetic. A test sets the calibrator's output, calls AcquireShown on the worker and then reads
// the displayed capture.
class KnownTruth : public CalTaskFixture
{
protected:
    KnownTruth() : CalTaskFixture(2, FourChannelType())
    {
        SetSimErrorTerms(CSimErrorTerms{.amplitudeFactor = 1.015, .levelOffsetVolts = 0.003, .noise = false});
    }
    // The error terms are global, so they are reset for the tests that follow.
    ~KnownTruth() override { SetSimErrorTerms(CSimErrorTerms{}); }

    // Volts per code of the displayed capture's channel.
    double CodeVolts(int systemChannel) const
    {
        const std::vector<CCaptureBuffer*>* buffers = Engine().GetCaptureBuffers();
        const BoardChannel at = SplitSystemChannel(systemChannel, config().ChannelsPerBoard);
        const CCaptureBuffer& b = *(*buffers)[static_cast<std::size_t>(at.board)];
        // The full span divided by 2 to the power of the bits: 8 V at 14 bits would give about
        // 0.49 mV. The tests use it as their tolerance.
        return b.Channels[at.channel].PeakToPeakInputRangeVolts /
               std::ldexp(1.0, static_cast<int>(b.BitsPerSample));
    }
    CStateMachine& Engine() const { return *global.m_boardSystem->GetEngine(); }

    // A record of seconds at rateHz on the shown channels, the calibrator's output on channel 0.
    void AcquireShown(CCalRunContext& c, std::uint64_t shown, double rateHz, double seconds)
    {
        c.currentKind = CAL_TASK_VERIFY_CALIBRATION;
        SetupAcquisition(c, 1, rateHz, seconds);
        ShowChannels(c, shown, config().GetTrace(0)->InputRangeId, 0.0);
        RouteInput(*c.switchDevice, 1, 0, false);
        Acquire(c, 1, 1, 10000);
    }
};

TEST_F(KnownTruth, ADcLevelReadsItsOffsetAndTheSecondBoardsChannelItsOwn)
{
    ASSERT_TRUE(opened);
    ASSERT_EQ(System().GetBoardCount(), 2);
    ASSERT_EQ(config().ChannelsPerBoard, 4);
    // Board 2's channel B (system channel 5) gets its own level, first within the range and
    // then beyond it; the others stay at 0 V.
    const auto setChannel5 = [this](double volts) {
        // The channel record is changed on the UI thread under the configuration lock. The inner
        // block releases the lock before the snapshot is published, and publishing comes last so
        // that it carries the new level.
        OnUiThread([&] {
            {
                std::lock_guard lock(SimSignalSnapshot::ConfigLock());
                CChannelConfig* record = config().GetTrace(5);
                record->SimAmplitudeVolts = 0.0;
                record->SimOffsetVolts = volts;
            }
            System().GetBoard(1)->GetSettings().PublishSnapshot();
        });
    };
    double mean0 = 0, mean5 = 0, mean1 = 0;
    int over5 = 0, over1 = 0;
    setChannel5(0.5);
    RunOnWorker([&](CCalRunContext& c) {
        c.analogDevice->SetDcLevel(2, 0.5);
        // Bits 0, 1 and 5: channels A and B of the first board and B of the second.
        AcquireShown(c, 0b100011, 1e8, 1e-4);
        WaveformStats(0, nullptr, nullptr, &mean0, nullptr, nullptr, 0, 0);
        WaveformStats(5, nullptr, nullptr, &mean5, nullptr, &over5, 0, 0);
    });
    const double code = CodeVolts(0);
    ASSERT_LT(code, 0.003); // one code tells 3 mV apart
    // 0.5 V plus the 3 mV offset. The amplitude factor does not act on a DC level, or this would
    // read 0.5105 V.
    EXPECT_NEAR(mean0, 0.503, code);
    EXPECT_NEAR(CodeVolts(5), code, 1e-12);
    EXPECT_NEAR(mean5, 0.503, code);
    EXPECT_EQ(over5, 0);

    setChannel5(50.0);
    RunOnWorker([&](CCalRunContext& c) {
        AcquireShown(c, 0b100011, 1e8, 1e-4);
        WaveformStats(5, nullptr, nullptr, &mean5, nullptr, &over5, 0, 0);
        WaveformStats(1, nullptr, nullptr, &mean1, nullptr, &over1, 0, 0);
    });
    EXPECT_EQ(over5, 1);
    // Channels 1 and 5 have the same index on their boards, so an overrange taken from the wrong
    // board would show up here.
    EXPECT_EQ(over1, 0); // the first board's B
}

TEST_F(KnownTruth, ASquareWaveSpansItsAmplitudeAndEdgesOutOfPlaceFail)
{
    ASSERT_TRUE(opened);
    double high = 0, low = 0;
    // Starts at 1 so that the 0 expected below must have been written by the call.
    int over = 1;
    RunOnWorker([&](CCalRunContext& c) {
        c.analogDevice->SetWaveform(CALIBRATOR_WAVEFORM_SQUARE, 2, 1000.0, 1.0, 0.0, 0.0, false);
        // 4 ms hold four periods of 1 kHz, 40000 samples at 10 MS/s.
        AcquireShown(c, 1, 1e7, 0.004);
        SquareWaveLevels(0, 0.003, high, low, over);
    });
    EXPECT_NEAR(high - low, 1.015, CodeVolts(0));
    // Half of 1.015 V is 0.5075 V, and the level offset lifts it by 3 mV; the difference high -
    // low above is free of that offset.
    EXPECT_NEAR(high, 0.5075 + 0.003, CodeVolts(0));
    EXPECT_EQ(over, 0);

    // Half periods 1.2 times as long as 1 kHz has.
    EXPECT_EQ(FailureOnWorker([&](CCalRunContext& c) {
                  // About 833 Hz has half periods of 0.6 ms, 6000 samples at 10 MS/s where 1 kHz
                  // has 5000, so the edges lie too far apart and the call throws.
                  c.analogDevice->SetWaveform(CALIBRATOR_WAVEFORM_SQUARE, 2, 1000.0 / 1.2, 1.0, 0.0, 0.0,
                                              false);
                  AcquireShown(c, 1, 1e7, 0.004);
                  SquareWaveLevels(0, 0.003, high, low, over);
              }),
              "Rising and falling edges distance is not what is should be");
}

} // namespace
} // namespace korvel::test
