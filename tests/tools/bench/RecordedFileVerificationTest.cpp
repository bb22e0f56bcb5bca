// The verification readers on files the recording runs really wrote: Stream To Disk from two
// simulated boards, each with its own sine, unpacked and packed, and Acquire To File from the
// test board, whose records each hold one level of a slow sine; then the data verifier and the
// pulse measurement on a channel of each board, against what the signals were made of.
#include "acquisition/AcquireToFileRun.h"
#include "acquisition/StreamToDiskRun.h"
#include "board/CaptureFileHeader.h"
#include "tests/acquisition/RecordingRunFixture.h"
#include "tools/bench/DataVerifier.h"
#include "tools/bench/PmTask.h"

#include <cmath>
#include <fstream>
#include <numbers>

namespace korvel::test {
namespace {

struct StreamCase
{
    std::int32_t boardType;
    bool packing;
    int packMode;
    bool raw;
    // The bits a packed sample keeps: codes move in steps of 2^(bits in the file - kept).
    std::uint32_t keptBits;
    const char* name;
};

class RecordedFileVerification : public RecordingRunFixture
{
};

class RecordedStreamVerification : public RecordingRunFixture,
                                   public ::testing::WithParamInterface<StreamCase>
{
};

constexpr double kAmplitudeVpp = 0.4;

// The stored channel header of a system channel.
CAPTURE_CHANNEL_HEADER ChannelHeader(const std::string& path, int channel)
{
    CAPTURE_CHANNEL_HEADER c{};
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(sizeof(CAPTURE_FILE_HEADER) + channel * sizeof c));
    in.read(reinterpret_cast<char*>(&c), sizeof c);
    return c;
}

TEST_P(RecordedStreamVerification, EachBoardsSineVerifiesAsItWasMade)
{
    const StreamCase& k = GetParam();
    OpenSimulatedBoards(2, k.boardType);
    CConfig& c = Config();
    StreamToDiskSettings(4096, 4, true);
    c.TransferMethod = 0;
    c.StreamWriteRawData = k.raw;
    c.StreamEnableSamplePacking = k.packing;
    c.StreamSamplePackingModeId = k.packMode;
    const double rate = c.SampleRateHz;
    ASSERT_GT(rate, 0);
    const int perBoard = c.ChannelsPerBoard;
    ASSERT_GE(perBoard, 1);
    // Board 1 a sine of 128 samples, board 2 one of 256: both divide the transfer.
    for (int b = 0; b < 2; ++b)
        for (int ch = 0; ch < perBoard; ++ch) {
            CChannelConfig& channel = c.Boards[b].Channels[ch];
            channel.SimFunction = 0;
            channel.SimAmplitudeVolts = kAmplitudeVpp;
            channel.SimOffsetVolts = 0;
            channel.SimNoiseVolts = 0;
            channel.SimEnableModulation = false;
            channel.SimPeriodSeconds = (b == 0 ? 128.0 : 256.0) / rate;
            channel.SimFrequencyHz = 1.0 / channel.SimPeriodSeconds;
        }
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDOK, "Saved 4 transfers to\n" + folder().string() + "/run.kvb");
    CStreamToDiskRun run(*fake, System(), c);
    run.Run(true);
    ASSERT_TRUE(std::filesystem::exists(run.Path())) << run.Path() << ::testing::PrintToString(log.Lines());
    CAPTURE_FILE_HEADER h{};
    ASSERT_TRUE(ReadCaptureFileHeader(run.Path(), &h, nullptr));
    const std::uint32_t filePackMode = (h.Flags & capture_file::FlagRaw) ? (h.BufferFlags >> 28) & 3 : 0;
    EXPECT_EQ(filePackMode, static_cast<std::uint32_t>(k.raw && k.packing ? k.packMode : 0));

    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        const double period = b == 0 ? 128.0 : 256.0;
        const int channel = b * perBoard;
        std::vector<DV_ENTRY> entries;
        DV_RESULTS results;
        CDataVerifier verifier;
        verifier.path = run.Path();
        verifier.channel = channel;
        verifier.blockSize = 4096;
        verifier.entries = &entries;
        verifier.results = &results;
        EXPECT_EQ(verifier.Run(), 1) << verifier.ErrorText();
        EXPECT_TRUE(entries.empty()) << entries.size();
        EXPECT_NEAR(results.samplesPerCycle, period, 1.0);
        EXPECT_EQ(results.samplesPerFile, 4 * 4096);
        // The report's "Signal amplitude" and "Signal average", in codes of the file's bits:
        // A / range of 2^bits, about mid-scale, within one step of what the samples keep.
        const std::uint32_t bits = h.BitsPerSample;
        const double step = std::ldexp(1.0, static_cast<int>(bits - std::min(bits, k.keptBits)));
        const double range = ChannelHeader(run.Path(), channel).InputRangeVolts;
        ASSERT_GT(range, 0);
        const double amplitude = kAmplitudeVpp / range * std::ldexp(1.0, static_cast<int>(bits));
        EXPECT_NEAR(results.largestCode - results.smallestCode, amplitude, step)
            << results.largestCode << " " << results.smallestCode;
        EXPECT_NEAR((results.largestCode + results.smallestCode) / 2, std::ldexp(1.0, int(bits) - 1) - 0.5,
                    step);

        std::vector<CPmBin> bins;
        PM_RESULTS pulse;
        CPmTask task(run.Path(), nullptr, nullptr, channel, 0, &bins, &pulse);
        EXPECT_EQ(task.Measure(), 1) << task.ErrorText();
        ASSERT_FALSE(bins.empty());
        for (const CPmBin& bin : bins)
            EXPECT_NEAR(bin.width, period, 1.0);
        EXPECT_EQ(pulse.packMode, static_cast<std::int32_t>(filePackMode));
    }
}

void PrintTo(const StreamCase& k, std::ostream* out)
{
    *out << k.name;
}

INSTANTIATE_TEST_SUITE_P(StreamToDisk, RecordedStreamVerification,
                         ::testing::Values(StreamCase{9, false, 0, true, 16, "Raw"},
                                           StreamCase{9, false, 0, false, 16, "Binary"},
                                           StreamCase{51, true, 1, true, 8, "RawPackMode1"},
                                           StreamCase{51, true, 2, true, 12, "RawPackMode2"}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             return std::string(info.param.name);
                         });

// Acquire To File from the test board: acquisition r is one record whose samples all hold
// level r of a sine of 16 records; record mode verifies the records' means against it.
TEST_F(RecordedFileVerification, AcquireToFileRecordsOfASlowSine)
{
    constexpr int kRecords = 64;
    constexpr double kPeriod = 16, kMid = 32768, kSwing = 12000;
    OpenTestBoards();
    CConfig& c = Config();
    c.StreamFolder = folder().string();
    c.TransferMethod = 0;
    c.SamplesPerRecord = 256;
    c.RecordsPerCapture = 1;
    c.Boards[0].SamplesPerRecord = 256;
    c.StreamUpdateDisplay = true;
    c.StreamShowViewDlg = false;
    c.StreamAcquisitionsToComplete = kRecords;
    const auto level = [&](int r) {
        const double code = kMid + kSwing * std::sin(2 * std::numbers::pi * r / kPeriod);
        const auto word = static_cast<std::uint16_t>(std::lround(code));
        std::vector<std::uint8_t> bytes(512);
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            bytes[i] = static_cast<std::uint8_t>(word & 0xFF);
            bytes[i + 1] = static_cast<std::uint8_t>(word >> 8);
        }
        return bytes;
    };
    Master().pattern = level(0);
    afterTransfer = [&](int done) { Master().pattern = level(done); };
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDOK, "Saved " + std::to_string(kRecords) + " acquisitions to");
    CAcquireToFileRun run(*fake, System(), c);
    run.Run();
    ASSERT_TRUE(std::filesystem::exists(run.Path())) << run.Path() << ::testing::PrintToString(log.Lines());
    CAPTURE_FILE_HEADER h{};
    ASSERT_TRUE(ReadCaptureFileHeader(run.Path(), &h, nullptr));
    ASSERT_EQ(h.Acquisitions, static_cast<std::uint32_t>(kRecords));
    ASSERT_EQ(h.Flags & capture_file::FlagNoRecordInfo, 0u);

    std::vector<DV_ENTRY> entries;
    DV_RESULTS results;
    CDataVerifier verifier;
    verifier.path = run.Path();
    verifier.channel = 0;
    verifier.blockSize = kRecords;
    verifier.entries = &entries;
    verifier.results = &results;
    EXPECT_EQ(verifier.Run(), 1) << verifier.ErrorText();
    EXPECT_TRUE(entries.empty()) << entries.size();
    EXPECT_EQ(results.continuous, 0u);
    EXPECT_EQ(results.samplesCompared, kRecords);
    EXPECT_NEAR(results.samplesPerCycle, kPeriod, 1.0);
    EXPECT_NEAR(results.largestCode - results.smallestCode, 2 * kSwing, 1.0);
    EXPECT_NEAR((results.largestCode + results.smallestCode) / 2, kMid, 1.0);
}

} // namespace
} // namespace korvel::test
