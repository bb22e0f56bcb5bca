// The verification readers on files the recording runs really wrote: Stream To Disk from two
// simulated boards, each with its own sine, then the data verifier and the pulse measurement on
// a channel of each board.
#include "acquisition/StreamToDiskRun.h"
#include "tests/acquisition/RecordingRunFixture.h"
#include "tools/bench/DataVerifier.h"
#include "tools/bench/PmTask.h"

#include <cmath>

namespace korvel::test {
namespace {

class RecordedFileVerification : public RecordingRunFixture
{
};

TEST_F(RecordedFileVerification, StreamToDiskFromTwoSimulatedBoards)
{
    OpenSimulatedBoards(2);
    CConfig& c = Config();
    StreamToDiskSettings(4096, 4, true);
    c.TransferMethod = 0;
    const double rate = c.SampleRateHz;
    ASSERT_GT(rate, 0);
    const int perBoard = c.ChannelsPerBoard;
    ASSERT_GE(perBoard, 1);
    // Board 1 a sine of 128 samples, board 2 one of 256: both divide the transfer.
    for (int b = 0; b < 2; ++b)
        for (int ch = 0; ch < perBoard; ++ch) {
            CChannelConfig& channel = c.Boards[b].Channels[ch];
            channel.SimFunction = 0;
            channel.SimAmplitudeVolts = 0.4;
            channel.SimOffsetVolts = 0;
            channel.SimNoiseVolts = 0;
            channel.SimPeriodSeconds = (b == 0 ? 128.0 : 256.0) / rate;
            channel.SimFrequencyHz = 1.0 / channel.SimPeriodSeconds;
        }
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDOK, "Saved 4 transfers to\n" + folder().string() + "/run.kvb");
    CStreamToDiskRun run(*fake, System(), c);
    run.Run(true);
    ASSERT_TRUE(std::filesystem::exists(run.Path())) << run.Path();

    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        const double period = b == 0 ? 128.0 : 256.0;
        std::vector<DV_ENTRY> entries;
        DV_RESULTS results;
        CDataVerifier verifier;
        verifier.path = run.Path();
        verifier.channel = b * perBoard;
        verifier.blockSize = 4096;
        verifier.entries = &entries;
        verifier.results = &results;
        EXPECT_EQ(verifier.Run(), 1) << verifier.ErrorText();
        EXPECT_TRUE(entries.empty()) << entries.size();
        EXPECT_NEAR(results.samplesPerCycle, period, 1.0);
        EXPECT_EQ(results.samplesPerFile, 4 * 4096);

        std::vector<CPmBin> bins;
        PM_RESULTS pulse;
        CPmTask task(run.Path(), nullptr, nullptr, b * perBoard, 0, &bins, &pulse);
        EXPECT_EQ(task.Measure(), 1) << task.ErrorText();
        ASSERT_FALSE(bins.empty());
        for (const CPmBin& bin : bins)
            EXPECT_NEAR(bin.width, period, 1.0);
    }
}

} // namespace
} // namespace korvel::test
