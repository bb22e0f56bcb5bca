/*
 * Runs the simulated signal writers over hand-built capture buffers and checks the codes, flags,
 * timestamps, cached amplitudes and error reports they leave. A test builds a buffer with
 * MakeBuffer, sets the fixture's board and signals, then names a writer through Write or lets
 * TransferData choose one. The layout tests first store their signals with the record writer to
 * memory and use that buffer as the reference for where other writers put samples. The last test
 * recomputes codes with Direct, which needs the same random draws in the same order. Configuration
 * and vector width are process-wide, so tests put them back.
 */
#include "sim/SimSynthesizer.h"

#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "platform/Random.h"
#include "sim/SimGaussianNoise.h"
#include "sim/SimSampleKernels.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>
#include <memory>
#include <string>
#include <vector>

namespace {

using Writer = CSimSynthesizer::Writer;

// Callers fill this with designated initializers, which must follow the order of declaration, so
// moving a field breaks them. The defaults describe one 16-bit channel with a single record of
// 1000 samples at 1 MS/s.
struct Shape
{
    int channels = 1;
    int bits = 16;
    std::uint32_t samples = 1000;
    std::uint32_t records = 1;
    double rate = 1e6;
    int useFile = 0;
    std::uint32_t flags = 0;
    // Streaming layouts need room for every channel's records and headers in one block.
    bool stream = false;
};

// Allocates the sample memory, then fills in the geometry by hand as a configured board would.
// Returns null when the allocation is refused, so callers assert the result before using it.
std::unique_ptr<CCaptureBuffer> MakeBuffer(const Shape& s)
{
    auto b = std::make_unique<CCaptureBuffer>();
    const std::uint64_t bytes = s.bits > 8 ? 2 : 1;
    // Bytes per channel over its records. With 64 two-byte samples, 3 records and a streaming
    // layout this is (128 + 16) x 3 = 432. The 64-bit byte count keeps the product from wrapping
    // at 32 bits.
    const std::uint64_t perChannel = (s.samples * bytes + (s.stream ? 16 : 0)) * s.records;
    if (!b->Allocate(s.channels, perChannel, static_cast<int>(s.records), s.bits, s.useFile))
        return nullptr;
    b->BitsPerSample = static_cast<std::uint32_t>(s.bits);
    b->BytesPerSample = static_cast<std::uint32_t>(bytes);
    // Codes sit at the top of their word: 12 bits in two bytes are shifted by 16 - 12 = 4, while 8
    // and 16 bits fill theirs and shift by 0.
    b->CodeShift = static_cast<std::uint32_t>(8 * bytes) - b->BitsPerSample;
    b->SamplesPerRecord = s.samples;
    b->RecordsPerCapture = s.records;
    b->SamplesPerSecond = s.rate;
    // Mid scale lies between two codes, and full scale is half a code above the top one. For 8
    // bits they are 127.5 and 255.5, so half the range spans exactly 128 codes and full scale
    // truncates to 255.
    b->MidScaleCode = std::ldexp(1.0, s.bits - 1) - 0.5;
    b->FullScaleCode = std::ldexp(1.0, s.bits) - 0.5;
    b->Flags = s.flags;
    b->StreamLayout = s.stream ? 1 : 0;
    b->FileBacked = s.useFile ? 1 : 0;
    b->EnabledChannelCount = s.channels;
    b->EnabledChannelMask = (1u << s.channels) - 1;
    // The distance, in samples, between neighbouring samples of one channel: the channel count
    // when channels alternate, otherwise 1.
    b->SampleStride =
        (s.flags & CCaptureBuffer::FlagInterleaved) ? static_cast<std::uint32_t>(s.channels) : 1;
    // A record header takes 16 bytes, counted here in samples: 8 two-byte samples or 16 one-byte
    // ones.
    b->HeaderSamples =
        (s.flags & CCaptureBuffer::FlagRecordHeaders) ? static_cast<std::uint32_t>(16 / bytes) : 0;
    // A 2 V range without offset or attenuation makes the half range 1 V, so at 16 bits one volt
    // is 32768 codes.
    for (int c = 0; c < s.channels; ++c) {
        b->Channels[c].Disabled = 0;
        b->Channels[c].PeakToPeakInputRangeVolts = 2.0;
        b->Channels[c].OffsetVolts = 0.0;
        b->Channels[c].ProbeAttenuation = 1.0;
    }
    return b;
}

// Keeps the channel's own flag, the mask and the count in step. Call it once for an enabled
// channel: a second call would leave the mask alone but lower the count again.
void Disable(CCaptureBuffer& b, int channel)
{
    b.Channels[channel].Disabled = 1;
    b.EnabledChannelMask &= ~(1u << channel);
    --b.EnabledChannelCount;
}

std::uint32_t WordAt(const std::uint8_t* p, std::uint32_t bytes)
{
    if (bytes == 1)
        return *p;
    // Headers and samples are read at arbitrary byte positions, so the word is copied out instead
    // of read through a cast pointer, which could be misaligned.
    std::uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}

// The code of sample n of a channel's record in its own block, without the shift.
std::uint32_t CodeAt(const CCaptureBuffer& b, int channel, std::uint32_t record, std::uint32_t n)
{
    // Assumes records that follow each other without headers or interleaving. Sample 250 of record
    // 1, with 1000 two-byte samples a record, starts at byte (1000 + 250) x 2 = 2500. The 64-bit
    // cast keeps long captures from wrapping.
    const std::uint8_t* block = b.Channels[channel].Samples;
    return WordAt(block + (std::uint64_t(record) * b.SamplesPerRecord + n) * b.BytesPerSample,
                  b.BytesPerSample) >>
           b.CodeShift;
}

// Turns volts into a code by the same scaling and truncation the writers are held to. At 8 bits
// 0.5 V gives 0.5 x 128 + 127.5 = 191.5, stored as 191. It takes channel 0's range for whichever
// channel is checked, which works because MakeBuffer gives them equal ranges, and it does not
// clip.
std::uint32_t Expected(const CCaptureBuffer& b, double volts)
{
    const double H = b.Channels[0].PeakToPeakInputRangeVolts / 2;
    return static_cast<std::uint32_t>(volts * (b.FullScaleCode - b.MidScaleCode) / H + b.MidScaleCode);
}

// The amplitude is peak to peak. A frequency of 0 yields period 0 instead of a division by zero;
// tests that want a period in whole samples pass 0 and set PeriodSeconds themselves. The remaining
// fields keep their defaults, so assigning the result also clears noise and offset set earlier.
SimSignalSnapshot::Channel Signal(int function, double amplitude, double frequency)
{
    SimSignalSnapshot::Channel c;
    c.Function = function;
    c.AmplitudeVolts = amplitude;
    c.FrequencyHz = frequency;
    c.PeriodSeconds = frequency > 0 ? 1.0 / frequency : 0.0;
    return c;
}

// Keeps the board errors in the order they were raised. Entry i of codes and entry i of texts
// belong to the same report, so tests can check both the number and the formatted message.
class RecordingSink : public CSimSynthesizer::ErrorSink
{
public:
    void BoardError(std::uint32_t code, const char* format, platform::FormatArgList args) override
    {
        codes.push_back(code);
        std::string text;
        platform::VFormatTo(text, format, args);
        texts.push_back(text);
    }
    std::vector<std::uint32_t> codes;
    std::vector<std::string> texts;
};

// Gives a test a four-channel board, signals, amplitude caches and an error sink. Changes to
// m_board and m_signals between two writes take effect at the next one, because Write constructs a
// new synthesizer each time.
class SimSynthesizerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The configuration is a singleton shared with other tests. Some tests change its
        // allocation limits, so it is copied here and put back in TearDown.
        m_saved = CConfig::Instance();
        CConfig::Instance().TempFolder.clear();
        m_signals.EdgeWidth = 0.02;
        m_board.ChannelCount = 4;
        m_board.StartTick = 1000;
        m_board.AmplitudeCache = &m_cachePointers;
        for (int c = 0; c < 4; ++c) {
            // One entry more than the cache holds acts as a guard. A cached amplitude of -77.0 is
            // set by no test, so a write past the end of the cache can be told from the initial
            // fill.
            m_cache[c].assign(CSimSynthesizer::kAmplitudeCacheEntries + 1, -77.0);
            // The pointer is taken after assign, which may reallocate. Resizing m_cache later
            // would leave the board with a dangling pointer.
            m_cachePointers[static_cast<std::size_t>(c)] = m_cache[c].data();
        }
    }
    void TearDown() override { CConfig::Instance() = m_saved; }

    // Names the writer directly, so a test can drive one that TransferData would not pick for the
    // board's settings. False means the writer failed, with its report in m_sink.
    bool Write(Writer writer, CCaptureBuffer& b)
    {
        CSimSynthesizer synth(m_board, m_signals, &m_sink);
        return synth.Write(writer, b);
    }

    korvel::test::TempHome m_home;
    korvel::test::ManualClock m_clock{3000};
    CConfig m_saved;
    SimSignalSnapshot m_signals;
    CSimSynthesizer::Board m_board;
    std::vector<double> m_cache[4];
    // Entries for channels past the fourth stay null. The board holds the address of this array,
    // so it must live as long as the board is in use.
    std::array<double*, CSimSynthesizer::kMaxChannels> m_cachePointers{};
    RecordingSink m_sink;
};

} // namespace

// Runs the same sine at three code widths and with the trigger at the start of the record and
// inside it, so that both the scaling and the phase reference are covered.
TEST_F(SimSynthesizerTest, SineGivesMidScaleAtTriggerAndHalfAmplitudeQuarterPeriodLater)
{
    for (int bits : {8, 12, 16}) {
        for (std::uint32_t pre : {0u, 100u}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, trigger at " << pre);
            auto b = MakeBuffer({.bits = bits, .samples = 2000});
            ASSERT_TRUE(b);
            b->PreTriggerSamples = pre;
            m_signals.Channels[0] = Signal(0, 1.0, 1000.0); // 1 kHz at 1 MS/s: 1000 samples a period
            ASSERT_TRUE(Write(Writer::RecordMemory, *b));
            // The sine is 0 V at the trigger, which is mid scale: 127.5 at 8 bits, truncated to
            // 127.
            EXPECT_EQ(CodeAt(*b, 0, 0, pre), static_cast<std::uint32_t>(b->MidScaleCode));
            EXPECT_EQ(CodeAt(*b, 0, 0, pre + 250), Expected(*b, 0.5));
            EXPECT_EQ(CodeAt(*b, 0, 0, pre + 750), Expected(*b, -0.5));
            // The stored word carries the code in its upper bits.
            const std::uint32_t raw =
                WordAt(b->Channels[0].Samples + (pre + 250) * b->BytesPerSample, b->BytesPerSample);
            // At 12 bits 0.5 V is code 3071, 0xBFF, and the stored word must be 0xBFF0.
            EXPECT_EQ(raw, Expected(*b, 0.5) << b->CodeShift);
            EXPECT_EQ(b->Flags & 0xF000u, 0u);
        }
    }
}

TEST_F(SimSynthesizerTest, SquareSawtoothTriangleAndPulseLevels)
{
    // The points on the ramps fix both the slope and the centring of an edge. Sample 5 is 0.005 of
    // a period into a rise that is 0.02 wide, so the level is 0.005 / 0.02 x 1 V = 0.25 V. Sample
    // 495 mirrors it on the falling edge, which is centred on sample 500.
    struct Case
    {
        const char* name;
        int function;
        double width; // pulse width as a fraction of the period
        int polarity;
        Writer writer;
        double edgeWidth;
        std::vector<std::pair<std::uint32_t, double>> points; // sample after the trigger, volts
    };
    // A = 1 V, T = 1000 samples, edge 2 % of a period (20 samples) unless stated.
    const std::vector<Case> cases = {
        {"square",
         1,
         0,
         0,
         Writer::RecordMemory,
         0.02,
         {{0, 0.0}, {5, 0.25}, {250, 0.5}, {495, 0.25}, {750, -0.5}, {995, -0.25}}},
        {"square without edges", 1, 0, 0, Writer::RecordMemory, 0.0, {{0, 0.5}, {499, 0.5}, {500, -0.5}}},
        {"sawtooth", 2, 0, 0, Writer::RecordMemory, 0.02, {{0, -0.5}, {250, -0.25}, {500, 0.0}, {750, 0.25}}},
        {"triangle", 3, 0, 0, Writer::RecordMemory, 0.02, {{0, -0.5}, {250, 0.0}, {500, 0.5}, {750, 0.0}}},
        {"pulse", 4, 0.1, 0, Writer::RecordMemory, 0.02, {{50, 0.5}, {150, -0.5}, {900, -0.5}}},
        {"inverted pulse", 4, 0.1, 1, Writer::RecordMemory, 0.02, {{50, 0.5}, {150, 0.5}, {950, -0.5}}},
        {"pulse not inverted by the AutoDMA writer",
         4,
         0.1,
         1,
         Writer::AutoDmaMemory,
         0.02,
         {{50, 0.5}, {150, -0.5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool stream = c.writer == Writer::AutoDmaMemory;
        // The AutoDMA writer gets the streaming allocation with its space for headers, although
        // none are enabled here.
        auto b = MakeBuffer({.samples = 2000, .stream = stream});
        ASSERT_TRUE(b);
        b->PreTriggerSamples = 100;
        m_signals.EdgeWidth = c.edgeWidth;
        m_signals.Channels[0] = Signal(c.function, 1.0, 1000.0);
        // The period is 1 ms, so a fraction of 0.1 becomes 1e-4 s, or 100 samples. Inverting such
        // a pulse makes it high for the other 900, which is why sample 150 tells the two
        // polarities apart.
        m_signals.Channels[0].PulseWidthSeconds = c.width * 1e-3;
        m_signals.Channels[0].PulsePolarity = c.polarity;
        ASSERT_TRUE(Write(c.writer, *b));
        for (const auto& [n, volts] : c.points)
            EXPECT_EQ(CodeAt(*b, 0, 0, 100 + n), Expected(*b, volts)) << "sample " << n;
    }
}

// Checks the noise source by itself first, then the same noise after scaling, offset and
// conversion to codes.
TEST_F(SimSynthesizerTest, NoiseHasAStandardDeviationOfASixthOfItsAmplitude)
{
    double sum = 0, squares = 0;
    for (int i = 0; i < 100000; ++i) {
        const double x = SimGaussianNoise();
        ASSERT_LE(std::fabs(x), 1.0);
        sum += x;
        squares += x * x;
    }
    // The variance is the mean square minus the squared mean. The tolerance is 5 % of the expected
    // deviation, far above the scatter of 100000 draws.
    EXPECT_NEAR(std::sqrt(squares / 100000 - (sum / 100000) * (sum / 100000)), 1.0 / 6, 0.05 / 6);

    const std::uint32_t samples = 100000;
    auto b = MakeBuffer({.samples = samples});
    ASSERT_TRUE(b);
    // With amplitude 0 just offset and noise remain. The period still has to be non-zero, since a
    // channel without one is left unwritten.
    m_signals.Channels[0] = Signal(0, 0.0, 1000.0);
    m_signals.Channels[0].NoiseVolts = 0.3;
    m_signals.Channels[0].OffsetVolts = 0.1;
    ASSERT_TRUE(Write(Writer::RecordMemory, *b));
    const double scale = (b->FullScaleCode - b->MidScaleCode) / 1.0;
    sum = squares = 0;
    for (std::uint32_t n = 0; n < samples; ++n) {
        // Truncation shifts the recovered voltage by at most one code, about 0.03 mV at 16 bits.
        // The signal stays within 0.1 +- 0.3 V, so clipping cannot narrow the measured deviation.
        const double volts = (CodeAt(*b, 0, 0, n) - b->MidScaleCode) / scale;
        sum += volts;
        squares += volts * volts;
    }
    const double mean = sum / samples;
    // The deviation is 0.05 V, so the mean of 100000 samples scatters by about 0.00016 V; 0.002
    // leaves a wide margin.
    EXPECT_NEAR(mean, 0.1, 0.002);
    EXPECT_NEAR(std::sqrt(squares / samples - mean * mean), 0.3 / 6, 0.05 * 0.3 / 6);
}

TEST_F(SimSynthesizerTest, ClippingSetsTheChannelsOverRangeFlagAndCodesStayInRange)
{
    // 20 Vpp on a +-1 V range: most samples sit at the clip values.
    auto b = MakeBuffer({.channels = 2, .bits = 8});
    ASSERT_TRUE(b);
    m_signals.Channels[0] = Signal(0, 1.0, 1000.0);
    m_signals.Channels[1] = Signal(0, 20.0, 1000.0);
    ASSERT_TRUE(Write(Writer::RecordMemory, *b));
    // The over-range flags are selected by channel: channel 1's is the first one shifted by 1.
    // Comparing the whole masked field also proves that channel 0, which stays within its range,
    // raised nothing.
    EXPECT_EQ(b->Flags & 0xF000u, CCaptureBuffer::FlagOverRange0 << 1);
    EXPECT_EQ(CodeAt(*b, 1, 0, 250), 255u);
    EXPECT_EQ(CodeAt(*b, 1, 0, 750), 0u);
    int atClip = 0;
    for (std::uint32_t n = 0; n < 1000; ++n)
        atClip += CodeAt(*b, 1, 0, n) == 255u || CodeAt(*b, 1, 0, n) == 0u;
    // A 10 V crest exceeds the 1 V limit wherever the sine is above 0.1 in magnitude, about 936 of
    // the 1000 samples.
    EXPECT_GT(atClip, 800);

    // An offset range (0 to 2 V): the record writers clip at H + R, where the code would pass full
    // scale; it stays at the top code instead of wrapping. The AutoDMA writer to file clips at H.
    for (Writer writer : {Writer::AutoDmaMemory, Writer::AutoDmaFile}) {
        auto s = MakeBuffer({.bits = 8, .useFile = writer == Writer::AutoDmaFile, .stream = true});
        ASSERT_TRUE(s);
        s->Channels[0].OffsetVolts = 1.0;
        // The crest is 1.5 V, which lies between the two limits. The memory writer allows up to 2
        // V, so it raises no flag although 1.5 x 128 + 127.5 = 319.5 has to be held at 255; the
        // file writer clips at 1 V and does raise it.
        m_signals.Channels[0] = Signal(0, 3.0, 1000.0);
        ASSERT_TRUE(Write(writer, *s));
        if (writer == Writer::AutoDmaFile) {
            EXPECT_EQ(s->Flags & 0xF000u, CCaptureBuffer::FlagOverRange0);
            std::uint8_t peak = 0;
            // One byte at offset 250 is sample 250, as the single 8-bit channel has no headers in
            // front of it.
            ASSERT_TRUE(s->ReadBackingFile(&peak, 1, 250));
            EXPECT_EQ(peak, 255);
        } else {
            EXPECT_EQ(s->Flags & 0xF000u, 0u);
            EXPECT_EQ(CodeAt(*s, 0, 0, 250), 255u);
        }
    }
}

TEST_F(SimSynthesizerTest, BandwidthRollOffOnlyInTheRecordWriterToMemory)
{
    // The roll-off reaches 1/sqrt(2) at 0.55 x the maximum rate.
    const double maxRate = 1000.0 / 0.55;
    m_board.BandwidthCoefficient = (std::sqrt(2.0) - 1.0) / (maxRate * 3.455751918948773);
    m_signals.Channels[0] = Signal(0, 1.0, 1000.0);
    for (Writer writer : {Writer::RecordMemory, Writer::AutoDmaMemory, Writer::Pixfold}) {
        auto b = MakeBuffer({.stream = writer == Writer::AutoDmaMemory});
        ASSERT_TRUE(b);
        b->PixfoldPresent = writer == Writer::Pixfold;
        // Four points of 250 samples cover the whole record. They are stored as minimum and
        // maximum pairs, so the maximum of point 1 is word 3.
        b->PixfoldFactor = 250;
        b->PixfoldPoints = 4;
        ASSERT_TRUE(Write(writer, *b));
        const double peak = writer == Writer::RecordMemory ? 0.5 / std::sqrt(2.0) : 0.5;
        if (writer == Writer::Pixfold) // the maximum of samples 250 .. 499 is the peak
            EXPECT_EQ(CodeAt(*b, 0, 0, 3), Expected(*b, peak));
        else
            EXPECT_EQ(CodeAt(*b, 0, 0, 250), Expected(*b, peak));
    }
}

TEST_F(SimSynthesizerTest, ATriggerDelayBeyondThePreTriggerKeepsThePhase)
{
    // The trigger point lies 250 samples before the record: the record starts at the crest.
    auto b = MakeBuffer({});
    ASSERT_TRUE(b);
    // The trigger point becomes sample -250, outside the record. Sample 0 is then a quarter of a
    // period after it and sample 250 half a period, where the sine crosses zero again.
    b->TriggerDelaySamples = 250;
    m_signals.Channels[0] = Signal(0, 1.0, 1000.0);
    ASSERT_TRUE(Write(Writer::RecordMemory, *b));
    EXPECT_EQ(CodeAt(*b, 0, 0, 0), Expected(*b, 0.5));
    EXPECT_EQ(CodeAt(*b, 0, 0, 250), static_cast<std::uint32_t>(b->MidScaleCode));

    // The trigger phase offset moves the trigger point to the left: sample 250 now lies half a
    // period after it, at the trough.
    m_signals.TriggerOffset = 250;
    // With delay and offset together the trigger point is sample -500, so sample 250 comes 750
    // samples after it.
    ASSERT_TRUE(Write(Writer::RecordMemory, *b));
    EXPECT_EQ(CodeAt(*b, 0, 0, 250), Expected(*b, -0.5));
}

// A timestamp is the elapsed milliseconds times half the sample rate per millisecond, 500 at 1
// MS/s. In the wrap case 0x100 - 0xFFFFFF00 is 0x200 modulo 2^32, so 512 ms give 512 x 500 =
// 256000.
TEST_F(SimSynthesizerTest, RecordInfoAndTimestamps)
{
    auto b = MakeBuffer({.samples = 100, .records = 3});
    ASSERT_TRUE(b);
    m_signals.Channels[0] = Signal(0, 1.0, 1000.0);
    m_board.StartTick = 1000; // the clock stands at 3000: 2 s at 1 MS/s = 1e6 half-rate ticks
    ASSERT_TRUE(Write(Writer::RecordMemory, *b));
    // The records of one capture share a timestamp. It is split into the low 8 bits and the rest:
    // 1000000 is stored as 3906 and 64.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b->RecordTimestamps[i].TimestampHigh, 1000000u >> 8);
        EXPECT_EQ(b->RecordTimestamps[i].TimestampLow, 1000000u & 0xFF);
    }
    // The elapsed time is the 32-bit difference, also across the tick counter's wrap.
    EXPECT_EQ(CSimSynthesizer::RecordTimestamp(0x100u, 0xFFFFFF00u, 1e6), 256000);
    EXPECT_EQ(CSimSynthesizer::RecordTimestamp(5, 5, 1e6), 0);
}

namespace {

// Two channels of different shapes whose records differ by the cached amplitudes.
class SimLayoutTest : public SimSynthesizerTest
{
protected:
    // Small enough that the byte offsets can be followed by hand: a record is 128 bytes and a
    // channel's three records are 384.
    static constexpr std::uint32_t S = 64;
    static constexpr std::uint32_t R = 3;
    static constexpr double kRate = 1e9;

    void SetUp() override
    {
        // The base has to run first: it fills the caches and sets the start tick, and both are
        // overwritten below.
        SimSynthesizerTest::SetUp();
        m_signals.Channels[0] = Signal(2, 1.0, 0);
        // The period is set as 22 samples here and 30 for channel 1. Different periods and shapes
        // make a swap of the channels visible in the codes.
        m_signals.Channels[0].PeriodSeconds = 22 / kRate;
        m_signals.Channels[1] = Signal(3, 1.0, 0);
        m_signals.Channels[1].PeriodSeconds = 30 / kRate;
        // With the engine stopped the writers take the amplitudes from the cache, which is how a
        // test can give each record its own.
        m_board.EngineRunning = false;
        // Channel 0 gets 0.4, 0.7 and 1.0 V, channel 1 gets 0.5, 0.8 and 1.1 V. The six values
        // differ, so a record stored in another's place fails the comparison.
        for (int c = 0; c < 2; ++c)
            for (std::uint32_t i = 0; i < R; ++i)
                m_cache[c][i] = 0.4 + 0.3 * i + 0.1 * c;
        // 20 s since the start at 1 GS/s, across the tick counter's wrap: 1e10 half-rate ticks.
        m_board.StartTick = m_clock.Tick() - 20000;

        // Other writers must reproduce these codes, so the signals have to stay free of noise, and
        // a bandwidth roll-off must not be set: it would change the reference and not the streamed
        // data.
        m_reference = MakeBuffer({.channels = 2, .samples = S, .records = R, .rate = kRate});
        ASSERT_TRUE(m_reference);
        ASSERT_TRUE(Write(Writer::RecordMemory, *m_reference));
    }

    std::unique_ptr<CCaptureBuffer> Stream(std::uint32_t flags, bool file)
    {
        auto b = MakeBuffer({.channels = 2,
                             .samples = S,
                             .records = R,
                             .rate = kRate,
                             .useFile = file,
                             .flags = flags,
                             .stream = true});
        // Fills the block with a word that the signals cannot produce: their highest level, 0.55
        // V, is code 50789, and 0xEEEE is 61166. A sample the writer skipped therefore cannot
        // match the reference.
        if (b)
            std::memset(b->SampleBlock, 0xEE, b->SampleBlockSize);
        return b;
    }

    // Reads from the start of the backing file. A failed read is recorded as a test failure, and
    // the image is still returned for the caller to compare.
    static std::vector<std::uint8_t> FileImage(const CCaptureBuffer& b, std::size_t bytes)
    {
        std::vector<std::uint8_t> image(bytes);
        EXPECT_TRUE(b.ReadBackingFile(image.data(), bytes, 0));
        return image;
    }

    // Every sample of the reference at offset(c, i, n) of the image, every header at header(j, i).
    using Offset = std::function<std::uint64_t(int, std::uint32_t, std::uint32_t)>;
    using Header = std::function<std::uint64_t(std::uint64_t, std::uint32_t)>;
    // Compares placement alone, as the expected codes come from the reference. The callbacks
    // return byte offsets, which lets one function check memory blocks and file images. A fatal
    // assertion leaves just this function; the calling test goes on.
    void ExpectLayout(const std::vector<std::uint8_t>& image, const Offset& offset, const Header& header,
                      bool headers)
    {
        for (int c = 0; c < 2; ++c)
            for (std::uint32_t i = 0; i < R; ++i)
                for (std::uint32_t n = 0; n < S; ++n) {
                    const std::uint64_t at = offset(c, i, n);
                    // Checked before the read, so that a wrong offset formula fails the test
                    // instead of reading past the image.
                    ASSERT_LE(at + 2, image.size());
                    ASSERT_EQ(WordAt(image.data() + at, 2), CodeAt(*m_reference, c, i, n))
                        << "channel " << c << " record " << i << " sample " << n;
                }
        // Layouts without headers pass an empty function for header, and calling one throws, so
        // the return has to come first.
        if (!headers)
            return;
        const std::uint8_t zeros[8] = {};
        for (std::uint32_t i = 0; i < R; ++i)
            for (std::uint64_t j = 0; j < 2; ++j) {
                // A header is 8 zero bytes followed by the timestamp, low word first. 1e10 is
                // 0x2540BE400, which splits into 0x540BE400 and 0x02; dropping the upper part
                // would show in the last word.
                const std::uint8_t* h = image.data() + header(j, i);
                EXPECT_EQ(std::memcmp(h, zeros, 8), 0);
                EXPECT_EQ(WordAt(h + 8, 2) | (WordAt(h + 10, 2) << 16), 0x540BE400u); // 1e10, bits 0..31
                EXPECT_EQ(WordAt(h + 12, 2) | (WordAt(h + 14, 2) << 16), 0x02u);      // bits 32..39
            }
    }

    std::unique_ptr<CCaptureBuffer> m_reference;
};

} // namespace

TEST_F(SimLayoutTest, RecordWriterToMemoryFillsEachChannelsBlockWithRecordInfo)
{
    for (std::uint32_t i = 0; i < R; ++i) {
        // 1e10 / 256 is exactly 39062500, so the high part carries the whole value and the low
        // byte is 0.
        EXPECT_EQ(m_reference->RecordTimestamps[i].TimestampHigh,
                  static_cast<std::uint32_t>(10000000000LL >> 8));
        EXPECT_EQ(m_reference->RecordTimestamps[i].TimestampLow,
                  static_cast<std::uint32_t>(10000000000LL & 0xFF));
    }
    // The cached amplitudes: record 2 of channel 1 is a 1.1 Vpp triangle, trough at the trigger.
    EXPECT_EQ(CodeAt(*m_reference, 1, 2, 0), Expected(*m_reference, -0.55));
    // The triangle repeats after 30 samples, so its crest is 15 samples after the trough: 1.1 V /
    // 2 = 0.55 V.
    EXPECT_EQ(CodeAt(*m_reference, 1, 2, 15), Expected(*m_reference, 0.55));

    // One shared block: every channel goes to the first channel's memory in turn.
    auto shared = MakeBuffer(
        {.channels = 2, .samples = S, .records = R, .rate = kRate, .flags = CCaptureBuffer::FlagSharedBlock});
    ASSERT_TRUE(shared);
    // Marks channel 1's own block, 64 x 3 x 2 = 384 bytes, to show later that nothing was written
    // there.
    std::memset(shared->Channels[1].Samples, 0xEE, S * R * 2);
    ASSERT_TRUE(Write(Writer::RecordMemory, *shared));
    // Channel 1 is written last and replaces channel 0's codes in the shared block, so the first
    // channel's memory must match channel 1 of the reference.
    for (std::uint32_t n = 0; n < S; ++n) {
        EXPECT_EQ(CodeAt(*shared, 0, 1, n), CodeAt(*m_reference, 1, 1, n));
        EXPECT_EQ(CodeAt(*shared, 1, 1, n), 0xEEEEu);
    }
}

TEST_F(SimLayoutTest, AutoDmaLayoutsInMemoryAndInTheBackingFile)
{
    // I = record bytes, G = 2 channels per group, 16-byte headers where enabled.
    constexpr std::uint64_t I = 2 * S;
    struct Case
    {
        const char* name;
        std::uint32_t flags;
        std::function<std::uint64_t(int, std::uint32_t, std::uint32_t)> offset;
        std::function<std::uint64_t(std::uint64_t, std::uint32_t)> header;
    };
    // With I = 128, channel 1's sample 3 in record 1 of the interleaved layout is at 288 + 32 + (1
    // + 6) x 2 = 334. With separate blocks channel 1's record 2 starts at 128 x (3 + 2) = 640.
    // With record positions it is the sixth slot of 144 bytes: its header is at 720 and its
    // samples start at 736.
    const std::vector<Case> cases = {
        {"interleaved group with headers",
         CCaptureBuffer::FlagInterleaved | CCaptureBuffer::FlagRecordHeaders,
         [](int c, std::uint32_t i, std::uint32_t n) { return i * 2 * (I + 16) + 2 * 16 + (c + n * 2) * 2; },
         [](std::uint64_t j, std::uint32_t i) { return i * 2 * (I + 16) + j * 16; }},
        {"separate channel blocks", CCaptureBuffer::FlagChannelMajor,
         [](int c, std::uint32_t i, std::uint32_t n) { return I * (c * R + i) + n * 2; }, nullptr},
        {"record positions with headers", CCaptureBuffer::FlagRecordHeaders,
         [](int c, std::uint32_t i, std::uint32_t n) { return (c + 2 * i) * (I + 16) + 16 + n * 2; },
         [](std::uint64_t j, std::uint32_t i) { return (j + 2 * i) * (I + 16); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto memory = Stream(c.flags, false);
        ASSERT_TRUE(memory);
        ASSERT_TRUE(Write(Writer::AutoDmaMemory, *memory));
        const auto* block = static_cast<const std::uint8_t*>(memory->SampleBlock);
        ExpectLayout(std::vector<std::uint8_t>(block, block + memory->SampleBlockSize), c.offset, c.header,
                     c.header != nullptr);
        // The buffer's own reader finds the samples where the writer put them.
        for (std::uint32_t n = 0; n < S; ++n)
            ASSERT_EQ(WordAt(memory->GetSamplePointer(2, 1, n), 2), CodeAt(*m_reference, 1, 2, n));

        // To file, in chunks of 20 samples: the sample memory holds only 40 bytes per channel.
        CConfig::Instance().LimitAllocPerChannel = true;
        // 40 bytes are 20 two-byte samples, so a record of 64 is made in chunks of 20, 20, 20 and
        // 4. The short last chunk tests that offsets advance by what was written.
        CConfig::Instance().MaxAllocBytesPerChannel = 40;
        auto file = Stream(c.flags, true);
        // The limit is meant for this one allocation. Left on, it would also shrink the memory
        // buffer of the next case.
        CConfig::Instance().LimitAllocPerChannel = false;
        ASSERT_TRUE(file);
        // Confirms that the limit took hold; with a whole record in memory the chunked path would
        // not be tested.
        ASSERT_EQ(file->SamplesInMemory, 20u);
        ASSERT_TRUE(Write(Writer::AutoDmaFile, *file));
        // The same offset functions are used as for memory, so the file has to be byte for byte in
        // the same arrangement.
        ExpectLayout(FileImage(*file, memory->SampleBlockSize), c.offset, c.header, c.header != nullptr);
        EXPECT_EQ(file->Flags & 0xF000u, 0u);
    }
}

TEST_F(SimLayoutTest, RecordWriterToFileByChannelThenRecord)
{
    CConfig::Instance().LimitAllocPerChannel = true;
    CConfig::Instance().MaxAllocBytesPerChannel = 50; // chunks of 25 samples
    auto file = MakeBuffer({.channels = 2, .samples = S, .records = R, .rate = kRate, .useFile = 1});
    CConfig::Instance().LimitAllocPerChannel = false;
    ASSERT_TRUE(file);
    ASSERT_TRUE(Write(Writer::RecordFile, *file));
    // Channel 1 starts after channel 0's three records, at byte 2 x 3 x 64 = 384, and the file's
    // samples end at 768. Records of 64 samples are made as 25, 25 and 14.
    ExpectLayout(
        FileImage(*file, 2 * R * S * 2),
        [](int c, std::uint32_t i, std::uint32_t n) { return 2 * ((c * R + i) * S + n); }, nullptr, false);
    EXPECT_EQ(file->RecordTimestamps[1].TimestampLow, static_cast<std::uint32_t>(10000000000LL & 0xFF));
    // The display reads it back through the buffer.
    EXPECT_EQ(WordAt(file->GetSamples(1, 1, 10, 5), 2), CodeAt(*m_reference, 1, 1, 10));
}

TEST_F(SimLayoutTest, PixfoldWriterStoresMinimumAndMaximumPairs)
{
    auto b = MakeBuffer({.channels = 2, .samples = S, .records = R, .rate = kRate});
    ASSERT_TRUE(b);
    // Point k covers 7 samples from 4 + 7k on, and its pair goes to words 2k and 2k + 1. Nine
    // points fill 18 words at the start of a record's space; the next record still begins 64
    // samples on.
    b->PixfoldPresent = 1;
    b->PixfoldStartSample = 4;
    b->PixfoldFactor = 7;
    b->PixfoldPoints = 9; // the last point runs out of samples after 4 + 8 x 7 = 60
    ASSERT_TRUE(Write(Writer::Pixfold, *b));
    for (int c = 0; c < 2; ++c)
        for (std::uint32_t i = 0; i < R; ++i)
            for (std::uint32_t k = 0; k < 9; ++k) {
                // Starting from the opposite extremes lets the first sample of a point set both
                // values.
                std::uint32_t lo = 0xFFFF, hi = 0;
                // The range is cut at the end of the record, so the last point takes its extremes
                // from samples 60 to 63 alone.
                for (std::uint32_t n = 4 + 7 * k; n < std::min(4 + 7 * (k + 1), S); ++n) {
                    lo = std::min(lo, CodeAt(*m_reference, c, i, n));
                    hi = std::max(hi, CodeAt(*m_reference, c, i, n));
                }
                EXPECT_EQ(CodeAt(*b, c, i, 2 * k), lo) << c << " " << i << " " << k;
                EXPECT_EQ(CodeAt(*b, c, i, 2 * k + 1), hi) << c << " " << i << " " << k;
            }
    EXPECT_EQ(b->RecordTimestamps[2].TimestampHigh, static_cast<std::uint32_t>(10000000000LL >> 8));
}

TEST_F(SimSynthesizerTest, AmplitudeCacheIsKeptWhileRunningAndReusedWhenNot)
{
    // More records than the cache holds: records 1000 and up never touch it.
    const std::uint32_t records = 1200;
    auto b = MakeBuffer({.samples = 4, .records = records});
    ASSERT_TRUE(b);
    m_signals.Channels[0] = Signal(1, 1.0, 250000.0); // square, T = 4: sample 1 is the crest
    m_signals.EdgeWidth = 0;
    m_signals.Channels[0].EnableModulation = true;
    // The modulated amplitude is 1.0 - 0.2 = 0.8 V, and the crest of the square is half of that,
    // 0.4 V.
    m_signals.Channels[0].ModulationOffsetVolts = 0.2;
    ASSERT_TRUE(Write(Writer::RecordMemory, *b));
    EXPECT_DOUBLE_EQ(m_cache[0][0], 0.8);
    EXPECT_DOUBLE_EQ(m_cache[0][999], 0.8);
    // The guard entry must be unchanged, while record 1100 still gets the right amplitude without
    // a cache entry.
    EXPECT_EQ(m_cache[0][1000], -77.0);
    EXPECT_EQ(CodeAt(*b, 0, 1100, 1), Expected(*b, 0.4));

    // The engine stopped: a redraw repeats the amplitudes of the run; later records take the
    // current one.
    m_board.EngineRunning = false;
    // Changed by hand to a value that the signal's settings would not give. Reading back 0.6 V
    // proves that record 7 used the cache and was not computed again.
    m_cache[0][7] = 1.2;
    // The current amplitude is now 1.6 - 0.2 = 1.4 V. Cached records ignore it and keep 0.4 V, and
    // record 1100, beyond the cache, shows 0.7 V.
    m_signals.Channels[0].AmplitudeVolts = 1.6;
    ASSERT_TRUE(Write(Writer::RecordMemory, *b));
    EXPECT_EQ(CodeAt(*b, 0, 0, 1), Expected(*b, 0.4));
    EXPECT_EQ(CodeAt(*b, 0, 7, 1), Expected(*b, 0.6));
    EXPECT_EQ(CodeAt(*b, 0, 1100, 1), Expected(*b, 0.7));
    EXPECT_EQ(m_cache[0][1000], -77.0);
}

TEST_F(SimSynthesizerTest, ChannelsWithoutPeriodFlatLinesDisabledChannelsAndAbort)
{
    auto b = MakeBuffer({.channels = 3, .samples = 100, .records = 2});
    ASSERT_TRUE(b);
    for (int c = 0; c < 3; ++c)
        std::memset(b->Channels[c].Samples, 0x11, 400);
    m_signals.Channels[0] = Signal(0, 1.0, 0.0); // period 0: left alone
    // Function 7 is none of the waveforms, so the channel holds its offset of 0.25 V.
    m_signals.Channels[1] = Signal(7, 1.0, 1000.0);
    m_signals.Channels[1].OffsetVolts = 0.25;
    m_signals.Channels[1].NoiseVolts = 0.5; // a flat line has no noise
    // At 50 V peak to peak this channel would clip if it were written. The over-range check after
    // the loop thus shows that a disabled channel is skipped entirely.
    m_signals.Channels[2] = Signal(0, 50.0, 1000.0);
    Disable(*b, 2);
    ASSERT_TRUE(Write(Writer::RecordMemory, *b));
    for (std::uint32_t n = 0; n < 100; ++n) {
        EXPECT_EQ(CodeAt(*b, 0, 1, n), 0x1111u);
        EXPECT_EQ(CodeAt(*b, 1, 1, n), Expected(*b, 0.25));
        EXPECT_EQ(CodeAt(*b, 2, 1, n), 0x1111u);
    }
    EXPECT_EQ(b->Flags & 0xF000u, 0u);

    // A requested abort ends the writer at once, with success; the records keep their content.
    std::atomic<std::int32_t> abort{1};
    m_board.Abort = &abort;
    // Channel 0 gets a valid period now. Its untouched fill pattern is therefore due to the abort
    // and not to the missing period seen before.
    m_signals.Channels[0] = Signal(0, 1.0, 1000.0);
    // A marker that shows the record information is left alone too when the writer stops early.
    b->RecordTimestamps[0] = {7, 7};
    ASSERT_TRUE(Write(Writer::RecordMemory, *b));
    EXPECT_EQ(CodeAt(*b, 0, 0, 0), 0x1111u);
    EXPECT_EQ(b->RecordTimestamps[0].TimestampHigh, 7u);
}

TEST_F(SimSynthesizerTest, TransferDataPicksTheWriterAndReportsWhatItCannotDo)
{
    // Refusals are reported in two ways: an unknown transfer method and an unsupported number of
    // bits go to the log, the other cases here to the error sink.
    korvel::test::LogCapture log;
    m_signals.Channels[0] = Signal(0, 1.0, 1000.0);
    auto b = MakeBuffer({.channels = 3, .stream = true});
    ASSERT_TRUE(b);
    // Constructs a synthesizer for each call, so the method and board type just set apply. The
    // buffer is captured by reference and keeps the changes made between calls.
    auto transfer = [&](int method, int type) {
        m_board.TransferMethod = method;
        m_board.BoardType = type;
        CSimSynthesizer synth(m_board, m_signals, &m_sink);
        return synth.TransferData(*b);
    };

    // Three channels are accepted on board type 9 and refused on types 16 and 17, with the same
    // transfer method.
    EXPECT_TRUE(transfer(2, 9));
    EXPECT_FALSE(transfer(2, 16));
    EXPECT_FALSE(transfer(2, 17));
    ASSERT_EQ(m_sink.codes, (std::vector<std::uint32_t>{561, 561}));
    EXPECT_EQ(m_sink.texts[0], "[1238] ReadAutoDma 3 channels");
    // What counts is the number of enabled channels: with two left, board type 16 accepts the
    // transfer it refused before.
    Disable(*b, 2);
    EXPECT_TRUE(transfer(2, 16));

    EXPECT_FALSE(transfer(3, 9));
    EXPECT_TRUE(log.Has("[374] Unsupported transfer method 3"));
    b->BitsPerSample = 17;
    EXPECT_FALSE(transfer(0, 9));
    EXPECT_TRUE(log.Has("[168] 17 bits per sample not supported"));
    b->BitsPerSample = 7;
    EXPECT_FALSE(transfer(0, 9));
    // The bit count has to be valid again, or its check would refuse the transfer before the bytes
    // per sample are looked at.
    b->BitsPerSample = 16;
    b->BytesPerSample = 3;
    EXPECT_FALSE(transfer(1, 9));
    // Two refused channel counts and this one make three; the refusals that were logged added
    // nothing to the sink.
    ASSERT_EQ(m_sink.texts.size(), 3u);
    EXPECT_EQ(m_sink.codes[2], 512u);
    EXPECT_EQ(m_sink.texts[2], "[024] 3 bytes per sample not supported");

    // Records a transfer override made longer than the buffer are refused, not written past it.
    b->BytesPerSample = 2;
    // 4000 samples need 8000 bytes, and the buffer was allocated for 1000 samples a channel, 2016
    // bytes with the header space.
    b->SamplesPerRecord = 4000;
    EXPECT_FALSE(transfer(2, 9));
    EXPECT_EQ(m_sink.texts.back(), "[1953] Simulated record 0 does not fit the capture buffer");

    // Packing follows the transfer: mode 1 keeps the upper byte of each word.
    auto packed = MakeBuffer({.samples = 1000});
    ASSERT_TRUE(packed);
    packed->Flags |= 1u << CCaptureBuffer::kPackingModeShift;
    m_board.TransferMethod = 0;
    // Constructed directly because the transfer lambda is bound to the other buffer.
    CSimSynthesizer synth(m_board, m_signals, &m_sink);
    ASSERT_TRUE(synth.TransferData(*packed));
    // Packed samples take one byte each, so index 250 is sample 250. 0.5 V is 49151, 0xBFFF, and
    // its upper byte is 0xBF.
    EXPECT_EQ(packed->Channels[0].Samples[250], Expected(*packed, 0.5) >> 8);
}

// Each writer reports its own failure: the memory writers a record that does not fit, the file
// writers the backing-file read or write that failed, with its size and offset.
TEST_F(SimLayoutTest, WritersReportTheirOwnFailures)
{
    // The damage is done after a successful allocation, so the writer meets it during the
    // transfer. A case applies one kind.
    enum Spoil
    {
        NoFile,     // the backing file's descriptor is gone
        NoScratch,  // no sample memory to make the chunks in
        TinyMemory, // the sample memory ends after 8 bytes
    };
    struct Case
    {
        const char* name;
        Writer writer;
        std::uint32_t flags;
        Spoil spoil;
        const char* text;
    };
    const std::uint32_t interleaved = CCaptureBuffer::FlagInterleaved;
    const std::uint32_t headers = CCaptureBuffer::FlagRecordHeaders;
    // The sizes in the messages follow from the first access that fails: 16 bytes for a header, 20
    // samples x 2 bytes = 40 for a chunk of one channel, and 80 for a chunk of two interleaved
    // channels. With headers enabled the header is written before the samples, so it is the one
    // reported.
    const Case cases[] = {
        {"headers to file", Writer::AutoDmaFile, interleaved | headers, NoFile,
         "[728] Write sample file size 16 offset 0 failed"},
        {"interleaved read-back", Writer::AutoDmaFile, interleaved, NoFile,
         "[727] Read sample file size 80 offset 0 failed"},
        {"channel blocks to file", Writer::AutoDmaFile, CCaptureBuffer::FlagChannelMajor, NoFile,
         "[729] Write sample file size 40 offset 0 failed"},
        {"records to file", Writer::RecordFile, 0, NoFile,
         "[726] Write sample file size 40 offset 0 bytes failed"},
        {"record positions to file", Writer::AutoDmaFile, headers, NoScratch,
         "[1953] Simulated record 0 does not fit the capture buffer"},
        {"records to file without memory", Writer::RecordFile, 0, NoScratch,
         "[1953] Simulated record 0 does not fit the capture buffer"},
        {"headers to memory", Writer::AutoDmaMemory, headers, TinyMemory,
         "[1953] Simulated record 0 does not fit the capture buffer"},
        {"records to memory", Writer::RecordMemory, 0, TinyMemory,
         "[1953] Simulated record 0 does not fit the capture buffer"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const bool file = k.writer == Writer::AutoDmaFile || k.writer == Writer::RecordFile;
        const bool stream = k.writer == Writer::AutoDmaFile || k.writer == Writer::AutoDmaMemory;
        CConfig::Instance().LimitAllocPerChannel = file;
        CConfig::Instance().MaxAllocBytesPerChannel = 40;
        auto b = MakeBuffer({.channels = 2,
                             .samples = S,
                             .records = R,
                             .rate = kRate,
                             .useFile = file,
                             .flags = k.flags,
                             .stream = stream});
        CConfig::Instance().LimitAllocPerChannel = false;
        ASSERT_TRUE(b);
        // The real descriptor, pointers and size are kept aside and put back after the write, so
        // the buffer is whole again when the pass ends and it is destroyed.
        const std::int64_t descriptor = b->BackingFile;
        std::uint8_t* const scratch[2] = {b->Channels[0].Samples, b->Channels[1].Samples};
        const std::uint64_t size = b->SampleBlockSize;
        if (k.spoil == NoFile)
            b->BackingFile = CCaptureBuffer::kInvalidFile;
        else if (k.spoil == NoScratch)
            b->Channels[0].Samples = b->Channels[1].Samples = nullptr;
        else
            b->SampleBlockSize = 8;
        // Clears the previous case's messages, so the last entry must come from this write.
        m_sink.texts.clear();
        EXPECT_FALSE(Write(k.writer, *b));
        ASSERT_FALSE(m_sink.texts.empty());
        EXPECT_EQ(m_sink.texts.back(), k.text);
        b->BackingFile = descriptor;
        b->Channels[0].Samples = scratch[0];
        b->Channels[1].Samples = scratch[1];
        b->SampleBlockSize = size;
    }
}

namespace {

// The code before truncation that the direct formula gives for sample n of a record: the waveform
// with its own sin and quotient per sample, the noise from SimGaussianNoise, the limits.
struct Direct
{
    SimSignalSnapshot::Channel sig;
    double W = 0.0; // edge width
    // Counted in samples from the start of the record; it may be fractional or negative.
    double P = 0.0; // trigger point
    double rate = 0.0;
    bool invertPulse = false;
    double H = 1.0; // half range
    double mid = 0.0;
    double full = 0.0;
    double maxCode = 0.0;

    // N is the noise already scaled to volts. clipped is only ever set, so one variable gathers
    // the result over many samples. The code is returned with its fraction, because the caller
    // needs to know how close it lies to a whole number.
    double Code(double n, double N, bool& clipped) const
    {
        const double T = rate * sig.PeriodSeconds;
        const double A = sig.AmplitudeVolts;
        const double O = sig.OffsetVolts;
        // Brings the trigger point into one period. For P = -250 and T = 1000 it gives 750. A
        // negative multiple of T gives T itself, which leads to the same position below.
        const double phi = P >= 0 ? std::fmod(P, T) : T - std::fmod(std::fabs(P), T);
        const double h = W * 0.5;
        // Without edges the slope is set to 0 to avoid dividing by zero. It is then unused: h is 0
        // too, so the ramp branches cover empty ranges.
        const double s = W != 0 ? 1 / W : 0;
        double d = 0.5;
        int F = sig.Function;
        if (F == 4) {
            // A pulse is a square whose high part lasts d of the period instead of half. An
            // inverted pulse of width 0.3 is high for 0.7.
            F = 1;
            d = sig.PulseWidthSeconds / sig.PeriodSeconds;
            if (invertPulse && sig.PulsePolarity == 1)
                d = 1 - d;
        }
        // phi is at most T, so adding T keeps the value from going negative and truncation yields
        // the position within the period, from 0 up to 1. With P = 100 and T = 249, sample 0 is at
        // 149 / 249, about 0.598.
        const double y = (n - phi + T) / T;
        double x = y - std::trunc(y);
        // A function outside 0 to 4 keeps this value: the offset, without noise.
        double v = O;
        if (F == 0) {
            v = std::sin((n - P) * 2 * M_PI / T) * A / 2 + O + N;
        } else if (F == 1) {
            // The rising edge is centred on the start of the period, so this branch is its upper
            // half and the final one its lower half. At W = 0.02 the level climbs from -A/2 at
            // 0.99 through 0 at the boundary to A/2 at 0.01.
            if (x < h)
                v = x * s * A + O + N;
            else if (x < d - h)
                v = A / 2 + O + N;
            else if (x < d + h)
                v = (0.5 - (x - (d - h)) * s) * A + O + N;
            else if (x < 1 - h)
                v = O - A / 2 + N;
            else
                v = ((x - (1 - h)) * s - 0.5) * A + O + N;
        } else if (F == 2) {
            v = (x - 0.5) * A + O + N;
        } else if (F == 3) {
            // Folds the second half back onto the first: position 0.75 becomes 0.25, where the
            // triangle crosses its offset.
            if (x >= 0.5)
                x = 1 - x;
            v = (2 * x - 0.5) * A + O + N;
        }
        const double limited = std::min(std::max(v, -H), H);
        // Clipping is judged on the voltage, before the code is bounded: a level of exactly H
        // gives 65535.5 and is held at 65535 without counting as clipped.
        clipped |= limited != v;
        return std::min(std::max(limited * (full - mid) / H + mid, 0.0), maxCode);
    }
};

} // namespace

// The fast paths (vector lanes, the sine's angle sums, a period's codes repeated, the noise-free
// values of a period reused under noise, the noise lanes jumped ahead) keep the signal: every code
// is the direct formula's, or one off where the formula's value lies within a hair of a whole code.
TEST_F(SimSynthesizerTest, EveryCodeIsTheDirectFormulasOrOneOffAtARoundingEdge)
{
    // 2^20 samples a second: a period of 249 samples is exactly 249, and 249 x (1 / 249) falls short
    // of 1, so a phase taken from the reciprocal would move the jumps.
    constexpr double kRate = 1048576.0;
    constexpr std::uint32_t S = 10000;
    constexpr std::uint32_t R = 2;
    constexpr double kEdge = 1e-6; // codes
    struct Wave
    {
        const char* name;
        int function;
        double edge;
        double width; // pulse width, fraction of the period
    };
    // The pulses cover both cases of the edge: a high part of 0.3 with a plateau, and one of 0.01
    // that is shorter than the 0.02 edge.
    const Wave waves[] = {
        {"sine", 0, 0.02, 0},
        {"square", 1, 0.02, 0},
        {"square without edges", 1, 0, 0},
        {"sawtooth", 2, 0.02, 0},
        {"triangle", 3, 0.02, 0},
        {"pulse", 4, 0.02, 0.3},
        {"narrow pulse", 4, 0.02, 0.01},
        {"flat", 7, 0.02, 0},
    };
    struct Form
    {
        const char* name;
        Writer writer;
        std::uint32_t flags;
    };
    const Form forms[] = {
        {"records in memory", Writer::RecordMemory, 0},
        {"interleaved in memory", Writer::AutoDmaMemory, CCaptureBuffer::FlagInterleaved},
        {"records to file", Writer::RecordFile, 0},
    };
    // Writes one combination and compares 2 channels x 2 records x 10000 samples with Direct. A
    // fatal assertion inside ends this combination alone.
    auto check = [&](const Wave& wave, double period, double offset, double noise, const Form& form) {
        const bool file = form.writer == Writer::RecordFile;
        CConfig::Instance().LimitAllocPerChannel = file;
        CConfig::Instance().MaxAllocBytesPerChannel = 3000; // chunks of 1500 samples
        auto b = MakeBuffer({.channels = 2,
                             .samples = S,
                             .records = R,
                             .rate = kRate,
                             .useFile = file,
                             .flags = form.flags,
                             .stream = form.writer == Writer::AutoDmaMemory});
        CConfig::Instance().LimitAllocPerChannel = false;
        ASSERT_TRUE(b);
        b->PreTriggerSamples = 100;
        m_signals.EdgeWidth = wave.edge;
        m_signals.TriggerOffset = offset;
        // Channel 0 is the wave under test; channel 1, a noisy sine, draws in turn with it.
        auto& sig = m_signals.Channels[0];
        sig = Signal(wave.function, 1.6, 0);
        sig.PeriodSeconds = period / kRate;
        sig.PulseWidthSeconds = wave.width * sig.PeriodSeconds;
        // Set for all the waves, but it matters just for pulses, and there for the record writer
        // to memory; the reference gets the same distinction through invertPulse.
        sig.PulsePolarity = 1;
        sig.OffsetVolts = 0.3; // the crests pass the range: clipped
        sig.NoiseVolts = noise;
        m_signals.Channels[1] = Signal(0, 1.0, 0);
        // A period of 1000.5 samples does not repeat from one period to the next, so this channel
        // differs in kind from the 249-sample waves beside it.
        m_signals.Channels[1].PeriodSeconds = 1000.5 / kRate;
        m_signals.Channels[1].NoiseVolts = noise;

        platform::SRand(12345);
        ASSERT_TRUE(Write(form.writer, *b));
        // The reference draws from the transfer's generator state, as the synthesizer takes it.
        platform::SRand(12345);
        // Three draws form the seed, so the reference has to repeat the same mixing. The first two
        // are stored in separate statements to fix their order. After the reseeding
        // SimGaussianNoise yields the sequence that the writer's noise must match.
        const auto r0 = static_cast<std::uint32_t>(platform::Rand());
        const auto r1 = static_cast<std::uint32_t>(platform::Rand());
        platform::SRand((r0 << 17) ^ (r1 << 2) ^ static_cast<std::uint32_t>(platform::Rand()));

        std::vector<std::uint8_t> image(file ? 2ull * 2 * R * S : 0);
        if (file) {
            ASSERT_TRUE(b->ReadBackingFile(image.data(), image.size(), 0));
        }
        // Finds a stored code for the layout in use. In the interleaved block record 1 starts at
        // byte 40000, so channel 1's sample 5 there is at 40000 + (1 + 10) x 2 = 40022.
        auto code = [&](int c, std::uint32_t i, std::uint32_t n) -> std::uint32_t {
            if (form.writer == Writer::RecordMemory)
                return CodeAt(*b, c, i, n);
            if (file)
                return WordAt(image.data() + 2 * ((std::uint64_t(c) * R + i) * S + n), 2);
            const auto* block = static_cast<const std::uint8_t*>(b->SampleBlock);
            return WordAt(block + i * 2 * 2ull * S + (c + n * 2) * 2, 2);
        };
        int edges = 0;
        bool clipped[2] = {};
        // Record outside, channel inside is the order in which the noise is drawn. Swapping the
        // loops would hand the draws to the wrong samples.
        for (std::uint32_t i = 0; i < R; ++i)
            for (int c = 0; c < 2; ++c) {
                const Direct direct{m_signals.Channels[static_cast<std::size_t>(c)],
                                    wave.edge,
                                    100 - offset,
                                    kRate,
                                    form.writer == Writer::RecordMemory,
                                    1.0,
                                    b->MidScaleCode,
                                    b->FullScaleCode,
                                    65535.0};
                // A flat line and a noise of 0 take no draws. Drawing for them anyway would shift
                // the sequence for the channel that follows.
                const bool drawn = noise != 0 && direct.sig.Function <= 4;
                for (std::uint32_t n = 0; n < S; ++n) {
                    const double N = drawn ? SimGaussianNoise() * noise : 0.0;
                    const double x = direct.Code(n, N, clipped[c]);
                    const auto expected = static_cast<std::uint32_t>(x);
                    const std::uint32_t got = code(c, i, n);
                    if (got == expected)
                        continue;
                    ++edges;
                    // A difference is accepted if it is a single code and the exact value is
                    // within 1e-6 of a whole number, where the last bits of the arithmetic decide
                    // which way truncation goes.
                    ASSERT_TRUE((got + 1 == expected || got == expected + 1) &&
                                std::fabs(x - std::round(x)) < kEdge)
                        << "channel " << c << " record " << i << " sample " << n << ": code " << got
                        << ", direct " << std::setprecision(17) << x;
                }
            }
        // Even accepted differences must stay rare: two in 40000 codes, so a systematic shift
        // cannot hide behind the tolerance.
        EXPECT_LE(edges, 2);
        // Compares the flags both ways: a clip that was missed fails, and so does a flag raised
        // without one.
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ((b->Flags & (CCaptureBuffer::FlagOverRange0 << c)) != 0, clipped[c]) << "channel " << c;
    };
    // Every instruction set the processor runs, down to the baseline.
    for (int width : {8, 4, 2}) {
        simkernels::LimitVectorWidth(width);
        // The period of 249 samples repeats exactly on the sample grid, while 237.37 does not, so
        // both repeated and freshly computed codes are reached. Together with the widths, offsets,
        // noise levels and layouts this makes 576 combinations.
        for (const Wave& wave : waves)
            for (double period : {249.0, 237.37})
                for (double offset : {0.0, 0.37}) // a whole and a fractional phase start
                    for (double noise : {0.0, 0.05})
                        for (const Form& form : forms) {
                            SCOPED_TRACE(testing::Message() << "width " << width << ", " << wave.name
                                                            << ", T " << period << ", offset " << offset
                                                            << ", noise " << noise << ", " << form.name);
                            check(wave, period, offset, noise, form);
                        }
    }
    // The width limit would outlast this test, so it is set back to 0 for the ones that run later.
    simkernels::LimitVectorWidth(0);
}
