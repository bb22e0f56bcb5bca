/*
 * Checks how a capture buffer searches, measures, timestamps, packs and labels its samples, using
 * small signals whose answers can be worked out by hand. Tests that need both storage forms build
 * a Captures from plain codes and pass a lambda to Each, which runs it on the in-memory buffer and
 * then on the file-backed one. The packing and spectrum tests allocate a CCaptureBuffer directly
 * and fill its memory themselves. Display and allocation settings live in the CConfig and CGlobal
 * singletons, which outlast a buffer, so a test has to set them before the call that reads them.
 */
#include "board/CaptureBuffer.h"

#include "core/Config.h"
#include "core/Global.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandInDriver.h"
#include "tests/support/TempHome.h"
#include "tests/support/WorkFolderScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The same capture twice: in memory, and file-backed with a small window, so that every
// operation runs over both storage forms.
class Captures
{
public:
    // codes[r][s] of one channel (channel 1 of two when second is set); stored shifted.
    Captures(const std::vector<std::vector<std::uint32_t>>& codes, std::uint32_t bits, std::uint32_t window,
             bool second = false)
    {
        // Codes wider than 8 bits take two bytes and sit left-aligned in their word. With 12 bits
        // B is 2 and CodeShift is 16 - 12 = 4, so code 4 is stored as 0x0040.
        const std::uint32_t B = bits > 8 ? 2 : 1;
        const auto R = static_cast<std::uint32_t>(codes.size());
        const auto S = static_cast<std::uint32_t>(codes[0].size());
        CConfig& config = CConfig::Instance();
        // The limit must be in place before Allocate runs, since it sizes the sample memory of the
        // file-backed buffer. A window of 32 samples of two bytes gives 64 bytes.
        config.LimitAllocPerChannel = true;
        config.MaxAllocBytesPerChannel = static_cast<std::int32_t>(window * B);
        for (int form = 0; form < 2; ++form) {
            auto b = std::make_unique<CCaptureBuffer>();
            EXPECT_TRUE(
                b->Allocate(2, std::uint64_t{R} * S * B, static_cast<int>(R), static_cast<int>(bits), form));
            b->BitsPerSample = bits;
            b->BytesPerSample = B;
            b->CodeShift = 8 * B - bits;
            b->SamplesPerRecord = S;
            b->RecordsPerCapture = R;
            b->EnabledChannelMask = 3;
            b->EnabledChannelCount = 2;
            // Mid-scale 0, full scale 1 and a range of 1 V make volts equal to codes, so a test
            // can give a level directly as a code until it changes the scaling.
            b->MidScaleCode = 0.0;
            b->FullScaleCode = 1.0;
            for (int c = 0; c < 2; ++c) {
                b->Channels[c].PeakToPeakInputRangeVolts = 1.0; // one volt per code
                b->Channels[c].ProbeAttenuation = 1.0;
            }
            b->FileBacked = static_cast<std::uint32_t>(form);
            buffers[form] = std::move(b);
        }
        m_channel = second ? 1 : 0;
        CCaptureBuffer& memory = *buffers[0];
        for (std::uint32_t r = 0; r < R; ++r) {
            for (std::uint32_t s = 0; s < S; ++s) {
                const std::uint32_t word = codes[r][s] << memory.CodeShift;
                // Copies the low B bytes of the 32-bit word, which relies on a little-endian host.
                std::memcpy(memory.GetSamplePointer(static_cast<int>(r), m_channel, s), &word, B);
            }
            // The finished row in memory is the source for the backing file, so both forms hold
            // the same bytes. This needs the samples of one channel to lie next to each other
            // within a record.
            EXPECT_TRUE(buffers[1]->WriteBackingFile(
                memory.GetSamplePointer(static_cast<int>(r), m_channel, 0), std::size_t{S} * B,
                buffers[1]->GetSampleOffset(static_cast<int>(r), m_channel, 0)));
        }
        // Confirms that the window took effect. If the file-backed buffer held a whole longer
        // record at once, the tests would not cross from one loaded piece to the next.
        EXPECT_EQ(buffers[1]->GetAvailableSamples(), std::min(window, S));
    }

    int Channel() const { return m_channel; }
    // Runs the check on both forms.
    void Each(const std::function<void(CCaptureBuffer&)>& check)
    {
        // The buffers are separate objects, so fields a check changes in one form do not reach the
        // other. Changes to the singletons do carry over, and a check has to undo them itself.
        for (int form = 0; form < 2; ++form) {
            SCOPED_TRACE(form ? "file-backed" : "memory");
            check(*buffers[form]);
        }
    }

    std::unique_ptr<CCaptureBuffer> buffers[2];

private:
    int m_channel = 0;
};

// m_work is built from m_home, so m_home must stay declared first: members are constructed in
// declaration order and destroyed in reverse.
class CaptureBufferSamplesTest : public ::testing::Test
{
protected:
    korvel::test::TempHome m_home;
    korvel::test::WorkFolderScope m_work{m_home};
};

// Sample i holds code i, so a search result can be read as either an index or a code.
std::vector<std::uint32_t> Ramp(std::uint32_t n)
{
    std::vector<std::uint32_t> v(n);
    for (std::uint32_t i = 0; i < n; ++i)
        v[i] = i;
    return v;
}

// 0 up to 99 and back down to 0, twice.
std::vector<std::uint32_t> Triangle()
{
    std::vector<std::uint32_t> v;
    for (int turn = 0; turn < 2; ++turn) {
        for (std::uint32_t i = 0; i < 100; ++i)
            v.push_back(i);
        // The test compares before it decrements, so the body sees 99 down to 0 and the unsigned
        // counter never indexes with a wrapped value.
        for (std::uint32_t i = 100; i-- > 0;)
            v.push_back(i);
    }
    return v;
}

} // namespace

TEST_F(CaptureBufferSamplesTest, LevelCrossingsInTimeDirection)
{
    // One turn is 200 samples: code i at index i on the way up, code 99 - k at index 100 + k on
    // the way down. The second turn adds 200 to both. The record of 400 samples is far longer than
    // the window of 32.
    Captures captures({Triangle()}, 16, 32);
    struct Case
    {
        const char* name;
        double volts;
        int slope;
        std::uint32_t start;
        std::uint32_t count;
        int forward;
        bool found;
        std::int32_t sample;
    };
    // The crossings found all land on a sample of code 50: index 50 rising, 100 + 49 = 149
    // falling, and 250 and 349 in the second turn. Starting at 360 leaves codes 39 to 0, which
    // hold no crossing of 50.5.
    const Case cases[] = {
        {"rising forward", 50.5, 1, 0, 0, 1, true, 50},
        {"falling forward", 50.5, 0, 0, 0, 1, true, 149},
        {"rising forward later", 50.5, 1, 60, 0, 1, true, 250},
        {"rising backward", 50.5, 1, 399, 399, 0, true, 250},
        {"falling backward", 50.5, 0, 399, 399, 0, true, 349},
        {"backward count 0 spans to the end", 50.5, 0, 399, 0, 0, false, -1},
        {"window too short", 50.5, 1, 0, 40, 1, false, -1},
        {"level above the signal", 120.0, 1, 0, 0, 1, false, -1},
        {"level below code 0", -5.0, 0, 0, 0, 1, false, -1},
        {"start past the record", 50.5, 1, 401, 0, 1, false, -1},
        {"count past the record", 50.5, 0, 360, 1000, 1, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        captures.Each([&](CCaptureBuffer& b) {
            // The preset -1 shows that a failed search leaves the output untouched.
            std::int32_t sample = -1;
            EXPECT_EQ(b.FindLevelCrossing(0, 0, c.volts, c.slope, sample, c.start, c.count, c.forward),
                      c.found);
            EXPECT_EQ(sample, c.sample);
        });
    }
}

TEST_F(CaptureBufferSamplesTest, LevelCrossingIsRelativeToTheTrigger)
{
    // Record 1 is searched below, and its step from 10 to 90 lies at index 1000. With 200 samples
    // before the trigger, that index is reported as 1000 - 200 = 800.
    std::vector<std::uint32_t> step(2000, 10);
    for (std::size_t i = 1000; i < step.size(); ++i)
        step[i] = 90;
    Captures captures({step, step}, 12, 128);
    captures.Each([&](CCaptureBuffer& b) {
        b.PreTriggerSamples = 200;
        std::int32_t sample = 0;
        ASSERT_TRUE(b.FindLevelCrossing(0, 1, 50.0, 1, sample, 0, 0, 1));
        EXPECT_EQ(sample, 800);
        // The level converts through range, probe and offset.
        b.Channels[0].ProbeAttenuation = 10.0;
        b.Channels[0].OffsetVolts = 1.0;
        // Code 50 plus the 1 V offset, times the probe factor 10, is 510 V. The backward search
        // from 1500 stops on the low side of the step, at index 999, reported as 799. The forward
        // search above stopped on the high side.
        ASSERT_TRUE(b.FindLevelCrossing(0, 1, 510.0, 1, sample, 1500, 1500, 0));
        EXPECT_EQ(sample, 799);
        // A disabled channel yields no crossing, although the same level was found just before.
        b.Channels[0].Disabled = 1;
        EXPECT_FALSE(b.FindLevelCrossing(0, 1, 510.0, 1, sample, 0, 0, 1));
    });
}

TEST_F(CaptureBufferSamplesTest, SampleCodeWindowsAndComparisons)
{
    // The ramp goes into channel 1, so a search that read channel 0 or ignored the channel's
    // offset would miss it.
    Captures captures({Ramp(1000)}, 16, 64, true);
    struct Case
    {
        const char* name;
        std::uint32_t code;
        std::uint32_t start;
        std::uint32_t count;
        int comparison;
        int forward;
        bool found;
        std::uint32_t sample;
    };
    // Comparison 1 is equal, 2 is greater and 3 is less. A forward window of 500 samples from 100
    // ends at 599, so code 600 is not found. Searching backward from 500 for less than 450 meets
    // 449 first.
    const Case cases[] = {
        // Backward from 10 over 100 samples covers 0..10; from 500, 400..499.
        {"backward covers start", 10, 10, 100, 1, 0, true, 10},
        {"backward reaches 0", 0, 10, 100, 1, 0, true, 0},
        {"backward excludes start", 500, 500, 100, 1, 0, false, 7},
        {"backward lowest", 400, 500, 100, 1, 0, true, 400},
        {"backward below window", 399, 500, 100, 1, 0, false, 7},
        {"backward first match", 450, 500, 100, 3, 0, true, 449},
        {"forward greater", 700, 0, 0, 2, 1, true, 701},
        {"forward less", 5, 3, 0, 3, 1, true, 3},
        {"forward window end", 599, 100, 500, 1, 1, true, 599},
        {"forward past window", 600, 100, 500, 1, 1, false, 7},
        {"unknown comparison", 5, 0, 0, 4, 1, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        captures.Each([&](CCaptureBuffer& b) {
            // The value 7 marks an untouched output, and no case that succeeds expects it.
            std::uint32_t sample = 7;
            EXPECT_EQ(b.FindSampleCode(c.code, 1, 0, c.start, c.count, c.comparison, c.forward, sample),
                      c.found);
            EXPECT_EQ(sample, c.sample);
        });
    }
}

TEST_F(CaptureBufferSamplesTest, CodeStatisticsCountClockPeriods)
{
    // Five samples of 100 alternate with five of 200, so a period is 10 samples and the rising
    // edges lie at 5, 15, up to 95: ten edges enclosing nine periods.
    std::vector<std::uint32_t> square;
    for (int i = 0; i < 100; ++i)
        square.push_back((i / 5) % 2 ? 200 : 100);
    Captures captures({square}, 16, 16);
    captures.Each([&](CCaptureBuffer& b) {
        double mean = -1;
        std::uint32_t periods = 0, shortest = 0, longest = 0;
        // The last three arguments are the first sample, the sample count (0 for the rest of the
        // record) and the minimum phase length.
        ASSERT_TRUE(b.GetCodeStatistics(0, 0, mean, periods, shortest, longest, 0, 0, 2));
        EXPECT_EQ(periods, 9u); // the first rising edge only starts the count
        EXPECT_EQ(mean, 10.0);
        EXPECT_EQ(shortest, 10u);
        EXPECT_EQ(longest, 10u);
        // Phases must be longer than the minimum.
        ASSERT_TRUE(b.GetCodeStatistics(0, 0, mean, periods, shortest, longest, 0, 0, 5));
        EXPECT_EQ(periods, 0u);
        // Samples 20 to 59 contain rising edges at 25, 35, 45 and 55, which enclose three periods.
        ASSERT_TRUE(b.GetCodeStatistics(0, 0, mean, periods, shortest, longest, 20, 40, 2));
        EXPECT_EQ(periods, 3u);
    });
}

TEST_F(CaptureBufferSamplesTest, CodeStatisticsOfAFlatSignalAndBadRanges)
{
    korvel::test::LogCapture log;
    Captures captures({std::vector<std::uint32_t>(100, 77)}, 16, 16);
    captures.Each([&](CCaptureBuffer& b) {
        double mean = -1;
        // The presets differ from the expected results, so the call must reset the outputs even
        // when it finds no period. The shortest then stays at the largest 32-bit value and the
        // longest at 0.
        std::uint32_t periods = 5, shortest = 0, longest = 9;
        ASSERT_TRUE(b.GetCodeStatistics(0, 0, mean, periods, shortest, longest, 0, 0, 0));
        EXPECT_EQ(periods, 0u);
        EXPECT_EQ(mean, 0.0);
        EXPECT_EQ(shortest, 0xFFFFFFFFu);
        EXPECT_EQ(longest, 0u);
        // The first sample must be below the record length of 100. From sample 10 at most 100 - 10
        // = 90 samples remain, so a count of 95 is refused, and both limits appear in the log
        // lines checked below.
        EXPECT_FALSE(b.GetCodeStatistics(0, 0, mean, periods, shortest, longest, 100, 0, 0));
        EXPECT_FALSE(b.GetCodeStatistics(0, 0, mean, periods, shortest, longest, 10, 95, 0));
    });
    EXPECT_TRUE(log.Has("[1131] Invalid first sample 100 max 100"));
    EXPECT_TRUE(log.Has("[1132] Invalid sample count 95 max 90"));
}

TEST_F(CaptureBufferSamplesTest, CodeStatisticsPlaceALevelSampleByStorage)
{
    // The signal only touches the level (150 between 100 and 200) from below: in memory a rising
    // crossing needs a sample above the level, from the backing file one at the level serves.
    std::vector<std::uint32_t> touch{200};
    for (int i = 0; i < 100; ++i)
        touch.push_back(i % 10 < 4 || i % 10 == 9 ? 100 : 150);
    Captures captures({touch}, 16, 16);
    double mean = 0;
    std::uint32_t periods = 0, shortest = 0, longest = 0;
    // The two buffers are called directly rather than through Each because their expected results
    // differ. The signal reaches 150 ten times, ten samples apart, which gives nine periods when a
    // sample at the level counts.
    ASSERT_TRUE(captures.buffers[0]->GetCodeStatistics(0, 0, mean, periods, shortest, longest, 0, 0, 1));
    EXPECT_EQ(periods, 0u);
    ASSERT_TRUE(captures.buffers[1]->GetCodeStatistics(0, 0, mean, periods, shortest, longest, 0, 0, 1));
    EXPECT_EQ(periods, 9u);
    EXPECT_EQ(mean, 10.0);
}

TEST_F(CaptureBufferSamplesTest, StatisticsInVolts)
{
    // Codes 0, 4, 2, 2 and 7 shifted into 12-bit words; mid 2, full 4, range 4 V, probe x2,
    // offset 0.5 V: 2 V per code around 1 V.
    Captures captures({{0, 4, 2, 2}, {7, 7, 7, 7}}, 12, 3);
    // The window of 3 samples is shorter than the record of 4, so the file-backed form cannot hold
    // the whole record at once.
    captures.Each([&](CCaptureBuffer& b) {
        b.MidScaleCode = 2.0;
        b.FullScaleCode = 4.0;
        b.Channels[0].PeakToPeakInputRangeVolts = 4.0;
        b.Channels[0].ProbeAttenuation = 2.0;
        b.Channels[0].OffsetVolts = 0.5;
        double mn = 0, mx = 0, mean = 0, rms = 0;
        ASSERT_TRUE(b.GetStatistics(0, 0, mn, mx, mean, rms));
        // Code 0 gives (0 - 2) x 2 + 1 = -3 V and code 4 gives (4 - 2) x 2 + 1 = 5 V.
        EXPECT_DOUBLE_EQ(mn, -3.0);
        EXPECT_DOUBLE_EQ(mx, 5.0);
        EXPECT_DOUBLE_EQ(mean, 1.0);
        // The deviations from mid-scale are -2, 2, 0 and 0, whose root mean square is the square
        // root of 8 / 4. It is scaled to volts first and the offset of 1 V is added afterwards, so
        // this is not the root mean square of the final voltages.
        EXPECT_DOUBLE_EQ(rms, 2.0 * std::sqrt(2.0) + 1.0);
        // Samples 1 and 2 are codes 4 and 2, with mean code 3 and so a mean of 3 V.
        ASSERT_TRUE(b.GetStatistics(0, 0, mn, mx, mean, rms, 1, 2));
        EXPECT_DOUBLE_EQ(mn, 1.0);
        EXPECT_DOUBLE_EQ(mx, 5.0);
        EXPECT_DOUBLE_EQ(mean, 3.0);
        // Count 0 runs from the first sample to the end of the record, not past it.
        ASSERT_TRUE(b.GetStatistics(0, 0, mn, mx, mean, rms, 2, 0));
        EXPECT_DOUBLE_EQ(mn, 1.0);
        EXPECT_DOUBLE_EQ(mx, 1.0);
        // Samples 3 and 4 are asked for, but the record ends at sample 3. The range is refused
        // rather than shortened.
        EXPECT_FALSE(b.GetStatistics(0, 0, mn, mx, mean, rms, 3, 2));
        // A fractional mid-scale code.
        b.MidScaleCode = 6.5;
        ASSERT_TRUE(b.GetStatistics(0, 1, mn, mx, mean, rms));
        EXPECT_DOUBLE_EQ(mean, 2.0 * 0.5 + 1.0);
        EXPECT_DOUBLE_EQ(rms, 2.0 * 0.5 + 1.0);
        b.Channels[0].Disabled = 1;
        EXPECT_FALSE(b.GetStatistics(0, 0, mn, mx, mean, rms));
    });
}

TEST_F(CaptureBufferSamplesTest, StatisticsOfPixfoldPointsAndEveryFourthSampleOfAKV146)
{
    std::vector<std::uint32_t> codes(80);
    // A 9 sits at indices 1, 5, 9 and so on, with 1 elsewhere. Reading every fourth sample from
    // index 1 therefore sees a constant 9, while reading the whole record sees a mean of (9 + 3 x
    // 1) / 4 = 3.
    for (std::uint32_t i = 0; i < codes.size(); ++i)
        codes[i] = i % 4 == 1 ? 9 : 1;
    Captures captures({codes, codes}, 8, 80, true);
    CCaptureBuffer& b = *captures.buffers[0];
    double mn = 0, mx = 0, mean = 0, rms = 0;
    b.BoardType = 46;
    ASSERT_TRUE(b.GetStatistics(1, 1, mn, mx, mean, rms));
    EXPECT_EQ(mn, 9.0); // channel 1's phase: samples 1, 5, 9, ...
    EXPECT_EQ(mx, 9.0);
    double period = 0;
    std::uint32_t periods = 0, shortest = 0, longest = 0;
    ASSERT_TRUE(b.GetCodeStatistics(1, 1, period, periods, shortest, longest, 0, 0, 0));
    EXPECT_EQ(periods, 0u); // flat at every fourth sample
    b.BoardType = 0;
    ASSERT_TRUE(b.GetStatistics(1, 1, mn, mx, mean, rms));
    EXPECT_EQ(mn, 1.0);
    EXPECT_EQ(mean, 3.0);

    // Pixfold pairs: 2 x points values from the record's start, the last 4 dropped above 16 points.
    b.PixfoldPresent = 1;
    b.PixfoldPoints = 3;
    // The requested range of 7 samples from 50 has no effect here. Three points make six values,
    // read from index 0 as 1, 9, 1, 1, 1, 9.
    ASSERT_TRUE(b.GetStatistics(1, 1, mn, mx, mean, rms, 50, 7));
    EXPECT_EQ(mean, (1 + 9 + 1 + 1 + 1 + 9) / 6.0);
    // Twenty points make 40 values, of which 36 remain after the last 4 are dropped: nine 9s and
    // 27 ones.
    b.PixfoldPoints = 20;
    ASSERT_TRUE(b.GetStatistics(1, 1, mn, mx, mean, rms));
    EXPECT_EQ(mean, (9 * 9 + 27) / 36.0);
}

TEST_F(CaptureBufferSamplesTest, RecordTimestamps)
{
    korvel::test::LogCapture log;
    Captures captures({Ramp(16), Ramp(16)}, 16, 8);
    captures.Each([&](CCaptureBuffer& b) {
        b.SamplesPerSecond = 1000.0;
        b.SamplesPerTimestampTick = 2;
        std::int32_t high = -1;
        std::uint32_t low = 1;
        if (!b.FileBacked) {
            // The expected tick count 0x1256 is the high word 0x12 in front of 0x56, the low byte
            // of the low word. Both words are still returned whole.
            b.RecordTimestamps[1] = {0x12, 0x3456};
            EXPECT_DOUBLE_EQ(b.GetRecordTimestamp(1, &high, &low), 2.0 * 0x1256 / 1000.0);
            EXPECT_EQ(high, 0x12);
            EXPECT_EQ(low, 0x3456u);
            // A sample rate of 0 must give a time of 0, not a division by zero.
            b.SamplesPerSecond = 0.0;
            EXPECT_EQ(b.GetRecordTimestamp(1), 0.0);
            b.SamplesPerSecond = 1000.0;
        }

        // Streaming with headers: the record's header in front of its first channel.
        b.StreamLayout = 1;
        b.Flags = CCaptureBuffer::FlagStreaming | CCaptureBuffer::FlagRecordHeaders;
        b.EnabledChannelCount = 2;
        // Record 1 starts after (2 channels x 16 samples + 16) x 2 bytes = 96 bytes. The header's
        // 16 is counted in samples here, so it takes 32 bytes, of which the first 16 are filled.
        const std::uint64_t at = (2 * 16 + 16) * 1 * 2;
        std::uint8_t header[16] = {};
        // The low tick word starts at byte 8 and the high word at byte 12, both little-endian, so
        // these two bytes make 0x100000010 ticks.
        header[8] = 0x10;
        header[12] = 0x01;
        if (b.FileBacked)
            ASSERT_TRUE(b.WriteBackingFile(header, 16, at));
        else
            std::memcpy(static_cast<std::uint8_t*>(b.SampleBlock) + at, header, 16);
        EXPECT_DOUBLE_EQ(b.GetRecordTimestamp(1, &high, &low), 2.0 * (0x100000000ull + 0x10) / 1000.0);
        EXPECT_EQ(high, 1);
        EXPECT_EQ(low, 0x10u);

        // Footers: without the driver entry the time is 0 and nothing is logged.
        b.Flags = CCaptureBuffer::FlagStreaming | CCaptureBuffer::FlagRecordFooters;
        log.Clear();
        EXPECT_EQ(b.GetRecordTimestamp(1, &high, &low), 0.0);
        EXPECT_EQ(high, 0);
        EXPECT_TRUE(log.Lines().empty());
        korvel::test::StandInDriver driver;
        // The top 16 bits are dropped: high returns 0xABCD and low 0x100. The time is computed
        // from the lower 40 bits, 0xCD00000100.
        driver.script.footers = {0xFFFF'ABCD'0000'0100ull};
        driver.script.entries["KorvelExtractTimeDomainNPTFooters"].failAt = 2; // the one-channel call
        log.Clear();
        // The ticks are divided by 2 and multiplied by 2 again. The divisor follows
        // SamplesPerTimestampTick, not the channel count: RecordTimestampsReadTheRecordsOwnBytes
        // also has two channels, but a tick of 1, and expects no halving.
        EXPECT_DOUBLE_EQ(b.GetRecordTimestamp(1, &high, &low), 2.0 * (0xCD00000100ull / 2) / 1000.0);
        EXPECT_EQ(high, 0xABCD);
        EXPECT_EQ(low, 0x100u);
        const auto extract = driver.Entry("KorvelExtractTimeDomainNPTFooters");
        EXPECT_EQ(extract.args.at(1), 2u * 16 * 2); // the record's bytes
        EXPECT_EQ(extract.args.at(3), 1u);          // one footer
        // This is the second call of the entry, the one scripted to fail. The time falls back to 0
        // and the driver's error code goes to the log.
        b.EnabledChannelCount = 1;
        EXPECT_EQ(b.GetRecordTimestamp(1), 0.0);
        EXPECT_TRUE(log.Has("[1012] Footer Extraction failed with error code 513"));
    });
}

TEST_F(CaptureBufferSamplesTest, PackingModesAndTheirInverse)
{
    korvel::test::LogCapture log;
    CCaptureBuffer b;
    ASSERT_TRUE(b.Allocate(1, 16, 1, 16, 0));
    b.BytesPerSample = 2;
    b.SamplesPerRecord = 4;
    b.RecordsPerCapture = 1;
    const std::uint16_t words[4] = {0x1230, 0x4560, 0xABC0, 0x0010};
    auto* bytes = static_cast<std::uint8_t*>(b.SampleBlock);

    std::memcpy(b.SampleBlock, words, sizeof words);
    b.Flags = 2u << CCaptureBuffer::kPackingModeShift;
    ASSERT_TRUE(b.PackSamples());
    // Words lose their low four bits, and each pair becomes three bytes: 0x123 and 0x456 give 23,
    // 61, 45. Byte 6 held 0x10 before packing, so the zeros at the end show that the freed bytes
    // are cleared.
    const std::uint8_t twelve[8] = {0x23, 0x61, 0x45, 0xBC, 0x1A, 0x00, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, twelve, 8), 0);
    ASSERT_TRUE(b.UnpackSamples());
    EXPECT_EQ(std::memcmp(b.SampleBlock, words, sizeof words), 0);
    // Unpacking resets the mode, so a second call would not expand the data again.
    EXPECT_EQ(b.PackingMode(), 0u);

    b.Flags = 1u << CCaptureBuffer::kPackingModeShift;
    ASSERT_TRUE(b.PackSamples());
    const std::uint8_t eight[8] = {0x12, 0x45, 0xAB, 0x00, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, eight, 8), 0);
    ASSERT_TRUE(b.UnpackSamples());
    // 8-bit packing keeps the high byte alone, so the round trip loses the low one: 0x1230 comes
    // back as 0x1200 and 0x0010 as 0.
    const std::uint16_t high[4] = {0x1200, 0x4500, 0xAB00, 0x0000};
    EXPECT_EQ(std::memcmp(b.SampleBlock, high, sizeof high), 0);

    // The debug flag keeps packed data as it is.
    CConfig::Instance().DebugFlags = 0x80000;
    b.Flags = 1u << CCaptureBuffer::kPackingModeShift;
    ASSERT_TRUE(b.UnpackSamples());
    EXPECT_EQ(b.PackingMode(), 1u);
    // CConfig is shared, so the flag must be cleared or the later unpack calls would also leave
    // their data packed.
    CConfig::Instance().DebugFlags = 0;

    b.Flags = 3u << CCaptureBuffer::kPackingModeShift;
    EXPECT_FALSE(b.PackSamples());
    EXPECT_TRUE(log.Has("[1552] Unexpected data packing mode 3"));
    EXPECT_FALSE(b.UnpackSamples());
    EXPECT_TRUE(log.Has("[1551] Unexpected data packing mode 3"));
    // A refused mode stays in the flags, so the buffer still says how its data was marked.
    EXPECT_EQ(b.PackingMode(), 3u);

    // A header that claims more samples than the memory holds is refused.
    b.Flags = 1u << CCaptureBuffer::kPackingModeShift;
    b.SamplesPerRecord = 4096;
    EXPECT_FALSE(b.PackSamples());
    EXPECT_FALSE(b.UnpackSamples());
}

TEST_F(CaptureBufferSamplesTest, PackingAcrossBlocksMatchesTheTable)
{
    // Two channels of an odd number of samples, several thousand words: every block boundary of
    // the in-place loops is crossed, and the last word has no partner.
    constexpr std::uint32_t S = 6145;
    CCaptureBuffer b;
    ASSERT_TRUE(b.Allocate(2, 2 * S, 1, 16, 0));
    b.BytesPerSample = 2;
    b.SamplesPerRecord = S;
    b.RecordsPerCapture = 1;
    const std::uint64_t count = 2 * S;
    std::vector<std::uint16_t> words(count);
    for (std::uint64_t i = 0; i < count; ++i)
        words[i] = static_cast<std::uint16_t>((i * 40503u) ^ (i >> 3));
    auto* block = static_cast<std::uint8_t*>(b.SampleBlock);

    for (const std::uint32_t mode : {1u, 2u}) {
        SCOPED_TRACE(mode);
        // The buffer is compared over its full unpacked size, so the zeros left here also require
        // the bytes behind the packed data to be cleared. In mode 2 the 12290 words fill 6145 x 3
        // = 18435 bytes.
        std::vector<std::uint8_t> expected(count * 2, 0);
        std::vector<std::uint16_t> restored(count, 0);
        if (mode == 1) {
            for (std::uint64_t i = 0; i < count; ++i) {
                expected[i] = static_cast<std::uint8_t>(words[i] >> 8);
                restored[i] = static_cast<std::uint16_t>(words[i] & 0xFF00);
            }
        } else {
            for (std::uint64_t j = 0; j < count / 2; ++j) {
                // The 12-bit reference is built pair by pair: the low byte of a, then the high
                // four bits of a below the low four bits of c, then the high byte of c.
                const std::uint32_t a = words[2 * j] >> 4, c = words[2 * j + 1] >> 4;
                expected[3 * j] = static_cast<std::uint8_t>(a);
                expected[3 * j + 1] = static_cast<std::uint8_t>((a >> 8) | ((c & 0xF) << 4));
                expected[3 * j + 2] = static_cast<std::uint8_t>(c >> 4);
                restored[2 * j] = static_cast<std::uint16_t>(a << 4);
                restored[2 * j + 1] = static_cast<std::uint16_t>(c << 4);
            }
        }
        // The words are copied in afresh for each mode, because the round trip of the mode before
        // has already cut off their low bits.
        std::memcpy(block, words.data(), count * 2);
        b.Flags = mode << CCaptureBuffer::kPackingModeShift;
        ASSERT_TRUE(b.PackSamples());
        ASSERT_EQ(std::memcmp(block, expected.data(), expected.size()), 0);
        ASSERT_TRUE(b.UnpackSamples());
        ASSERT_EQ(std::memcmp(block, restored.data(), count * 2), 0);
    }
}

TEST_F(CaptureBufferSamplesTest, TwelveBitUnpackingInPlaceAtEveryStepBoundary)
{
    // Whole eight-pair steps, a remainder on top, an odd word, and lengths below one step.
    for (const std::uint64_t count : {1ull, 2ull, 3ull, 14ull, 15ull, 16ull, 17ull, 18ull, 31ull, 32ull, 34ull,
                                      48ull, 4098ull, (1ull << 20) + 14, (1ull << 20) + 16}) {
        SCOPED_TRACE(count);
        CCaptureBuffer b;
        ASSERT_TRUE(b.Allocate(1, 2 * count, 1, 16, 0));
        b.BytesPerSample = 2;
        b.SamplesPerRecord = static_cast<std::uint32_t>(count);
        b.RecordsPerCapture = 1;
        auto* block = static_cast<std::uint8_t*>(b.SampleBlock);
        // For an odd count the loop below writes no packed bytes for the last word, and that word
        // is expected to be 0.
        std::vector<std::uint16_t> restored(count, 0);
        for (std::uint64_t j = 0; j < count / 2; ++j) {
            const std::uint32_t a = (j * 2654435761u) & 0xFFF, c = (j * 40503u + 7) & 0xFFF;
            block[3 * j] = static_cast<std::uint8_t>(a);
            block[3 * j + 1] = static_cast<std::uint8_t>((a >> 8) | ((c & 0xF) << 4));
            block[3 * j + 2] = static_cast<std::uint8_t>(c >> 4);
            restored[2 * j] = static_cast<std::uint16_t>(a << 4);
            restored[2 * j + 1] = static_cast<std::uint16_t>(c << 4);
        }
        b.Flags = 2u << CCaptureBuffer::kPackingModeShift;
        ASSERT_TRUE(b.UnpackSamples());
        EXPECT_EQ(std::memcmp(block, restored.data(), count * 2), 0);
    }
}

TEST_F(CaptureBufferSamplesTest, EightBitUnpackingAcrossLongBlocks)
{
    // More than two of the long expansion blocks and an odd remainder: the block boundaries, the
    // short blocks of the lowest one and the top remainder are all crossed.
    constexpr std::uint32_t S = (1u << 20) + 2049;
    CCaptureBuffer b;
    ASSERT_TRUE(b.Allocate(2, 2ull * S, 1, 16, 0));
    b.BytesPerSample = 2;
    b.SamplesPerRecord = S;
    b.RecordsPerCapture = 1;
    const std::uint64_t count = 2ull * S;
    auto* block = static_cast<std::uint8_t*>(b.SampleBlock);
    for (std::uint64_t i = 0; i < count; ++i)
        block[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    std::vector<std::uint16_t> expected(count);
    // The expected words must be computed before unpacking. Byte i expands to bytes 2i and 2i + 1
    // of the same memory, so the packed input is overwritten.
    for (std::uint64_t i = 0; i < count; ++i)
        expected[i] = static_cast<std::uint16_t>(block[i] << 8);
    b.Flags = 1u << CCaptureBuffer::kPackingModeShift;
    ASSERT_TRUE(b.UnpackSamples());
    EXPECT_EQ(std::memcmp(block, expected.data(), count * 2), 0);
}

TEST_F(CaptureBufferSamplesTest, SpectrumPointTexts)
{
    CConfig& config = CConfig::Instance();
    config.ViewMode = 1;
    CChannelConfig& settings = config.Boards[0].Channels[0];
    settings.SpectrumViewVerticalPos = 200;
    settings.DbPerDivision = 10.0;
    settings.VerticalOffset_db = 0.0;
    // The level is (210 - row) / 5 dB, since a division of 50 pixels, passed to each call below,
    // stands for 10 dB. Row 150 is thus 12 dB and row 120 is 18 dB.
    CGlobal::Instance().m_plotRect.top = 10; // rows count from 210 down
    CCaptureBuffer b;
    ASSERT_TRUE(b.Allocate(1, 4096, 1, 16, 0));
    b.SpectrumFirstPixel = 100;
    b.SpectrumPixelsPerColumn = 2.0;
    b.SpectrumColumns = 10;
    const std::uint16_t rows[2] = {150, 120}; // column 3: 12 dB down to 18 dB
    // A column is a pair of 16-bit rows, so column 3 starts at byte 12.
    std::memcpy(b.Channels[0].PixfoldBlock + 3 * sizeof rows, rows, sizeof rows);
    struct Case
    {
        int x;
        int y;
        const char* text;
    };
    // At x 105 the position is (105 - 100) / 2 = 2.5 columns and at 106 exactly 3. Both read
    // column 3, so the position is rounded rather than cut. An x of 97 falls before column 0, and
    // 120 is column 10, one past the last.
    const Case cases[] = {
        {105, 130, "16 dB"}, {106, 117, "18 dB"}, // 3 pixels above the upper row reads its level
        {105, 116, nullptr},                      // 4 above: nothing
        {105, 153, "12 dB"}, {105, 154, nullptr}, {97, 130, nullptr}, {120, 130, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        std::string text = "unchanged";
        EXPECT_EQ(b.FormatSampleValue(0, 0, 0, 0.0, c.x, c.y, 50, text), c.text != nullptr);
        EXPECT_EQ(text, c.text ? c.text : "unchanged");
    }
    // The vertical offset is taken off the level read from the row: 16 - 2 = 14 dB.
    settings.VerticalOffset_db = 2.0;
    std::string text;
    ASSERT_TRUE(b.FormatSampleValue(0, 0, 0, 0.0, 105, 130, 50, text));
    EXPECT_EQ(text, "14 dB");
}

TEST_F(CaptureBufferSamplesTest, ScopePointTexts)
{
    // 1000 samples at 1 kS/s of +0.5 V (code 0xC000 of 2 V), one of 0 V at sample 300.
    std::vector<std::uint32_t> codes(1000, 0xC000);
    codes[300] = 0x8000;
    // These two elements serve the pixfold part at the end, which reads the same memory as pairs:
    // point 2 spans 0 V to 0.5 V.
    codes[4] = 0x8000;
    codes[5] = 0xC000;
    CConfig& config = CConfig::Instance();
    config.ViewMode = 0;
    config.ShowTooltipInSamples = false;
    CChannelConfig& settings = config.Boards[0].Channels[0];
    settings.Disabled = false;
    settings.VerticalPos = 200;
    settings.VoltsPerDivision = 0.5; // 100 pixels per volt, 0 V at row 210, 0.5 V at row 160
    settings.VerticalOffset_volts = 0.0;
    CGlobal::Instance().m_plotRect.top = 10;
    Captures captures({codes}, 16, 64);
    captures.Each([&](CCaptureBuffer& b) {
        b.SamplesPerSecond = 1000.0;
        b.FullScaleCode = 65536.0;
        b.Channels[0].PeakToPeakInputRangeVolts = 2.0;
        struct Case
        {
            double seconds; // per division
            double time;
            int y;
            const char* text;
        };
        // Time 0.1234 s is 0.4 samples past sample 123. At 0.01 s per division a pixel is 0.2 ms,
        // so the sample is 2 pixels away. At 0.0001 s per division it is 200 pixels away and gives
        // no text. Vertically, 4 pixels from the trace still count and 5 do not. At 0.5 s per
        // division the pixel at 0.295 s takes in sample 300, so row 185 reads (210 - 185) / 100 =
        // 0.25 V.
        const Case cases[] = {
            {0.01, 0.1234, 160, "500 mV"},
            {0.01, 0.1234, 156, "500 mV"},
            {0.01, 0.1234, 155, nullptr},
            {0.01, 0.1234, 164, "500 mV"},
            {0.01, 0.1234, 165, nullptr},
            // Ten samples per pixel: the point lies between the lowest and the highest.
            {0.5, 0.295, 185, "250 mV"},
            {0.5, 0.295, 214, "0 V"},
            {0.5, 0.295, 215, nullptr},
            // Far from any sample when zoomed in, or past the record.
            {0.0001, 0.1234, 160, nullptr},
            {0.01, 1.0, 160, nullptr},
            {0.01, -0.5, 160, nullptr},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.seconds << " s/div at " << c.time << " s, row " << c.y);
            config.SecondsPerDivision = c.seconds;
            std::string text = "unchanged";
            EXPECT_EQ(b.FormatSampleValue(0, 0, 0, c.time, 0, c.y, 50, text), c.text != nullptr);
            EXPECT_EQ(text, c.text ? c.text : "unchanged");
        }
        config.SecondsPerDivision = 0.01;
        config.ShowTooltipInSamples = true;
        std::string text;
        ASSERT_TRUE(b.FormatSampleValue(0, 0, 0, 0.1234, 0, 160, 50, text));
        // With this setting on, the raw code follows the voltage in hexadecimal.
        EXPECT_EQ(text, "500 mV  C000");
        config.ShowTooltipInSamples = false;
        settings.Disabled = true;
        EXPECT_FALSE(b.FormatSampleValue(0, 0, 0, 0.1234, 0, 160, 50, text));
        // The settings are shared by both forms and by the pixfold part below, so the channel must
        // be enabled again.
        settings.Disabled = false;
    });

    // Pixfold points: the pair of the point covering the sample.
    CCaptureBuffer& b = *captures.buffers[0];
    b.PixfoldPresent = 1;
    b.PixfoldBytesPerPoint = 2;
    b.PixfoldStartSample = 100;
    // A point covers 10 samples starting at sample 100. Sample 123 falls in point (123 - 100) / 10
    // = 2, sample 99 comes before the first point, and sample 600 is just past the last of the 50.
    b.PixfoldFactor = 10;
    b.PixfoldPoints = 50;
    std::string text;
    ASSERT_TRUE(b.FormatSampleValue(0, 0, 0, 0.1234, 0, 185, 50, text)); // point 2: elements 4 and 5
    EXPECT_EQ(text, "250 mV");
    EXPECT_FALSE(b.FormatSampleValue(0, 0, 0, 0.099, 0, 185, 50, text));
    EXPECT_FALSE(b.FormatSampleValue(0, 0, 0, 0.6, 0, 185, 50, text));
}

// Footers are read from the record's own bytes in either form; a header is read, file-backed,
// only as far as the sample memory holds a channel's samples.
TEST_F(CaptureBufferSamplesTest, RecordTimestampsReadTheRecordsOwnBytes)
{
    // One record is 2 channels x 16 samples x 2 bytes = 64 bytes. The pattern gives neighbouring
    // bytes different values, so a shifted or shortened read would show.
    std::vector<std::uint8_t> record(2 * 16 * 2);
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<std::uint8_t>(i * 3 + 1);
    auto put = [&](CCaptureBuffer& b, std::uint64_t at, const std::uint8_t* bytes, std::size_t size) {
        if (b.FileBacked)
            ASSERT_TRUE(b.WriteBackingFile(bytes, size, at));
        else
            std::memcpy(static_cast<std::uint8_t*>(b.SampleBlock) + at, bytes, size);
    };
    // In the file-backed form the windows hold 16 and 8 bytes, both less than the 64-byte record.
    // Footer extraction must still receive the whole record.
    for (const std::uint32_t window : {8u, 4u}) {
        SCOPED_TRACE(window);
        Captures captures({Ramp(16), Ramp(16)}, 16, window);
        captures.Each([&](CCaptureBuffer& b) {
            b.SamplesPerSecond = 1000.0;
            b.SamplesPerTimestampTick = 1;
            b.StreamLayout = 1;
            b.EnabledChannelCount = 2;
            b.Flags = CCaptureBuffer::FlagStreaming | CCaptureBuffer::FlagRecordFooters;
            // Without headers the records follow each other directly, so record 1 starts at byte
            // 64, the size of one record.
            put(b, record.size(), record.data(), record.size());
            {
                korvel::test::StandInDriver driver;
                driver.script.footers = {5};
                EXPECT_DOUBLE_EQ(b.GetRecordTimestamp(1), 5 / 1000.0);
                EXPECT_EQ(driver.script.footerInput, record);
                EXPECT_EQ(driver.Entry("KorvelExtractTimeDomainNPTFooters").args.at(3), 1u);
                driver.script.footerInput.clear();
                // The buffer holds records 0 and 1. For record 2 the time is 0 and the driver gets
                // no input, which the cleared footerInput shows.
                EXPECT_EQ(b.GetRecordTimestamp(2), 0.0); // past the samples
                EXPECT_TRUE(driver.script.footerInput.empty());
            }

            // Headers of 16 bytes, 36 bytes (two channels of 8 samples and a header) apart.
            b.Flags = CCaptureBuffer::FlagStreaming | CCaptureBuffer::FlagRecordHeaders;
            // The shorter record moves the header of record 1 to (2 x 8 + 16) x 2 = byte 64, over
            // the start of the pattern written before.
            b.SamplesPerRecord = 8;
            const std::uint8_t header[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0};
            put(b, 2 * (2 * 8 + 16), header, sizeof header);
            // A window of 4 samples holds 8 bytes, which ends just before the tick count at byte 8
            // of the header, so the time reads 0. A window of 8 samples holds the 16 bytes
            // exactly, and the in-memory form has no such limit.
            const bool cut = b.FileBacked && window * 2 < 16;
            EXPECT_DOUBLE_EQ(b.GetRecordTimestamp(1), cut ? 0.0 : 0x20 / 1000.0) << b.FileBacked;
        });
    }
}
