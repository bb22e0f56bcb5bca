/*
 * Checks the power spectra of CFFT against a slow computation that windows the centred samples,
 * transforms them and squares the result. The usual path is to fill a FakeSampleSource, call Init
 * with settings and a bit depth, call one of the Calculate methods and compare the power table
 * with ExpectedPowers. Further tests cover the reference power, block averaging, display columns,
 * the cache and the log lines of refused calls. Settings, host and CFFT belong to one test, while
 * windows and references are shared through CSpectrumTables. A buffer's sequence number marks new
 * data, so a test that rewrites samples in place has to raise it.
 */
#include "dsp/FFT.h"

#include "dsp/RealFft.h"
#include "tests/dsp/FakeSampleSource.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include "platform/Format.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <unistd.h>
#include <vector>

using korvel::test::FakeAnalysisHost;
using korvel::test::FakeSampleSource;
using korvel::test::LogCapture;

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Codes of a tone of `cycles` cycles over the record, amplitude in full-scale units.
void FillTone(FakeSampleSource& b, double cycles, double amplitude, int channel = 0, int record = 0)
{
    for (std::uint32_t i = 0; i < b.samples; ++i) {
        // Amplitude 1 swings by mid on either side of mid, so at 12 bits the tone runs from 0 to
        // 4095 and cannot leave the code range. A larger amplitude would.
        const double v = b.mid + amplitude * b.mid * std::sin(kTwoPi * cycles * i / b.samples);
        b.Set(record, channel, i, unsigned(std::lround(v)));
    }
}

// The spectrum by its defining formula, computed the long way for comparison.
std::vector<double> ExpectedPowers(const std::vector<double>& centred, int length, int windowId)
{
    // Samples beyond the transform length are dropped. With fewer samples the window spans just
    // those h samples and the zeros after them stay outside it: 3000 samples in a 4096-point
    // transform get a window that ends at sample 2999.
    const int h = int(std::min<std::size_t>(centred.size(), std::size_t(length)));
    const double d = h - 1;
    std::vector<double> x(length, 0.0);
    for (int i = 0; i < h; ++i) {
        double w = 1;
        switch (windowId) {
        case 1:
            w = 0.5 * (1 - std::cos(kTwoPi * i / d));
            break;
        case 2:
            w = 0.54 - 0.46 * std::cos(kTwoPi * i / d);
            break;
        case 3:
            w = 0.42323 - 0.49755 * std::cos(kTwoPi * i / d) + 0.07922 * std::cos(2 * kTwoPi * i / d);
            break;
        case 4:
            w = 0.35875 - 0.48829 * std::cos(kTwoPi * i / d) + 0.14128 * std::cos(2 * kTwoPi * i / d) -
                0.01168 * std::cos(3 * kTwoPi * i / d);
            break;
        case 5:
            w = i < h / 2 ? 2 * i / d : 2 - 2 * i / d;
            break;
        default:
            break;
        }
        x[i] = centred[i] * w;
    }
    // RealFft works in place and is given the array size that RealFftDataSize asks for, which is
    // why the array is resized after the windowing.
    x.resize(RealFftDataSize(length));
    RealFft(length, 1, x.data());
    std::vector<double> p(length / 2);
    for (int k = 0; k < length / 2; ++k) {
        // Bin k takes the pair at 2k and 2k+1. For bin 0 that pair holds the constant part and the
        // part at half the sample rate, so both add to its power.
        p[k] = x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
    }
    return p;
}

std::vector<double> Centred(const FakeSampleSource& b, int channel = 0, int record = 0)
{
    std::vector<double> v(b.samples);
    // GetSamples is not const because it counts reads. Calling this helper therefore raises
    // b.reads, and tests that compare read counts have to take their starting value after it.
    auto& src = const_cast<FakeSampleSource&>(b);
    const auto* p = static_cast<const unsigned char*>(src.GetSamples(record, channel, 0, b.samples));
    for (std::uint32_t i = 0; i < b.samples; ++i) {
        if (b.bytes == 1) {
            v[i] = double(p[i * b.channels]) - 128;
        } else {
            std::uint16_t w;
            std::memcpy(&w, p + 2 * i * b.channels, 2);
            // The code keeps its shift, and half the container range is taken off. The 12-bit code
            // 2047 is stored as 32752 and gives -16, while 2048 gives 0.
            v[i] = double(w) - 32768;
        }
    }
    return v;
}

void ExpectPowersNear(const CFFT& fft, const std::vector<double>& expected)
{
    ASSERT_EQ(fft.GetBinCount(), int(expected.size()));
    double largest = 0;
    for (double v : expected) {
        largest = std::max(largest, v);
    }
    for (std::size_t k = 0; k < expected.size(); ++k) {
        // The tolerance follows the largest bin, because rounding errors in small bins scale with
        // the strongest tone. The fixed part keeps an all-zero spectrum comparable.
        ASSERT_NEAR(fft.GetPowerTable()[k], expected[k], 1e-9 * largest + 1e-9) << "bin " << k;
    }
}

// Members are built in this order and destroyed in reverse, so the log capture and the host are in
// place before fft exists and outlast it.
struct FftFixture : ::testing::Test
{
    LogCapture log;
    FakeAnalysisHost host;
    FftSettings settings;
    CFFT fft;
};

} // namespace

TEST(FftLength, SmallestPowerOfTwoReachingTheRecordCappedByTheLimit)
{
    struct Case
    {
        std::uint32_t samples;
        int limit;
        int length;
    };
    // The cases sit on the edges: an empty record still gives the minimum of 2, 4096 stays while
    // 4097 moves up to 8192, and 100000 samples stop at the limit.
    for (const Case& c :
         {Case{0, 8192, 2}, Case{2, 8192, 2}, Case{3, 8192, 4}, Case{3000, 8192, 4096},
          Case{4096, 8192, 4096}, Case{4097, 8192, 8192}, Case{100000, 8192, 8192}, Case{100000, 512, 512}}) {
        EXPECT_EQ(CFFT::TransformLength(c.samples, c.limit), c.length) << c.samples << " " << c.limit;
    }
}

TEST_F(FftFixture, InitSizesTablesAndRaisesTheLengthSettingOntoPowersOfTwo)
{
    settings.FFTMaxEntries = 3000;
    ASSERT_TRUE(fft.Init(&settings, 12));
    // Init writes the rounded length back into the caller's settings: 3000 becomes 4096.
    EXPECT_EQ(settings.FFTMaxEntries, 4096);
    EXPECT_EQ(fft.GetCapacity(), 4096);
    EXPECT_EQ(fft.GetLengthLimit(), 4096);
    EXPECT_EQ(fft.GetColumnCapacity(), 4096);
    // Init leaves -1, which matches none of the window ids 0 to 5.
    EXPECT_EQ(fft.GetWindowId(), -1);

    // A second Init replaces the tables rather than leaking them.
    settings.FFTMaxEntries = 512;
    ASSERT_TRUE(fft.Init(&settings, 12));
    // The limit follows the setting down to 512, but the capacity stays at 1024. The column table
    // takes the host's screen width of 1920 here, whereas the 4096 entries above exceeded it.
    EXPECT_EQ(fft.GetCapacity(), 1024);
    EXPECT_EQ(fft.GetLengthLimit(), 512);
    EXPECT_EQ(fft.GetColumnCapacity(), 1920);

    fft.Free();
    EXPECT_EQ(fft.GetCapacity(), 0);
    EXPECT_EQ(fft.GetLengthLimit(), 0);
    EXPECT_EQ(fft.GetWindowId(), 0);
    EXPECT_EQ(fft.GetPowerTable(), nullptr);
}

TEST_F(FftFixture, InitRefusesBadBitsAndMissingSettings)
{
    for (int bits : {7, 17}) {
        EXPECT_FALSE(fft.Init(&settings, bits)) << bits;
        EXPECT_EQ(fft.GetCapacity(), 0);
        EXPECT_EQ(fft.GetPowerTable(), nullptr);
    }
    EXPECT_FALSE(fft.Init(nullptr, 12));

    host.masterBits = 14;
    // A bit depth of -1 makes Init ask the host. The host's 14 is accepted; its -1 is refused and
    // appears in the log as the invalid depth.
    EXPECT_TRUE(fft.Init(&settings, -1));
    host.masterBits = -1; // no open system
    EXPECT_FALSE(fft.Init(&settings, -1));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "[463] Invalid bits per sample 7",
                               "[463] Invalid bits per sample 17",
                               "[187] FFT.Init NULL channel config",
                               "[463] Invalid bits per sample -1",
                           }));
}

TEST_F(FftFixture, QuantisedFullScaleSineReadsZeroDbfsWithEveryWindow)
{
    settings.FFTMaxEntries = 4096;
    for (int window : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(window);
        settings.FFTWindowId = window;
        ASSERT_TRUE(fft.Init(&settings, 12));
        FakeSampleSource b(12, 2, 4096);
        // The reference's own codes: 64 cycles of the full-scale sine.
        for (std::uint32_t i = 0; i < b.samples; ++i) {
            // Truncation matters here, since the reference is made the same way: sample 0 is
            // 2047.5 and becomes 2047, where rounding would give 2048 and a slightly different
            // spectrum.
            b.Set(0, 0, i, unsigned(std::trunc(b.mid * std::sin(kTwoPi * 64 * i / 4096) + b.mid)));
        }
        ASSERT_TRUE(fft.Calculate(&b, 0, 0));
        // The return value is the reference power that the display divides by, so a full-scale
        // tone gives a ratio of 1 and thus 0 dB.
        const double ref = fft.GetPowerColumns(0, 1, 1);
        EXPECT_NEAR(10 * std::log10(fft.GetMaxPower() / ref), 0.0, 1e-9);
    }
}

TEST_F(FftFixture, ShortRecordIsZeroPaddedAndTheReferenceRunsAtTheLengthSetting)
{
    settings.FFTWindowId = CFFT::WindowHanning;
    ASSERT_TRUE(fft.Init(&settings, 12));
    FakeSampleSource b(12, 2, 3000);
    FillTone(b, 123.4, 0.5);
    ASSERT_TRUE(fft.Calculate(&b, 0, 0));
    // 3000 samples need a 4096-point transform, which has half as many bins.
    EXPECT_EQ(fft.GetBinCount(), 2048);
    ExpectPowersNear(fft, ExpectedPowers(Centred(b), 4096, CFFT::WindowHanning));

    // The same 3000 samples of the full-scale sine, padded to 8192 points.
    std::vector<double> sine(3000);
    for (int i = 0; i < 3000; ++i) {
        // Repeats the reference's conversion: truncate to a 12-bit code, shift by 4, centre.
        // Sample 0 becomes 2047, then 32752, then -16.
        sine[i] = double(int(std::trunc(2047.5 * std::sin(kTwoPi * 64 * i / 3000) + 2047.5)) << 4) - 32768;
    }
    const auto refPowers = ExpectedPowers(sine, 8192, CFFT::WindowHanning);
    double largest = 0;
    for (double v : refPowers) {
        largest = std::max(largest, v);
    }
    // The reference is the largest bin of that spectrum. It uses the 8192 points of the length
    // setting although the record itself was transformed with 4096.
    EXPECT_NEAR(fft.GetReferencePower(), largest, 1e-9 * largest);
}

TEST_F(FftFixture, OldConversionMovesTheReferenceScale)
{
    ASSERT_TRUE(fft.Init(&settings, 8));
    FakeSampleSource b(8, 1, 8192);
    FillTone(b, 100, 0.5);
    ASSERT_TRUE(fft.Calculate(&b, 0, 0));
    const double newRef = fft.GetReferencePower();

    host.oldAdc = true;
    ASSERT_TRUE(fft.Init(&settings, 8));
    // A new sequence number keeps the second call from being answered with the cached spectrum.
    b.sequence = 2;
    ASSERT_TRUE(fft.Calculate(&b, 0, 0));
    // Amplitude 127 instead of 127.5.
    const double ratio = fft.GetReferencePower() / newRef;
    // Power goes with the square of the amplitude, so the expected ratio is about 0.9922. An
    // unchanged scale would give 1 and miss the tolerance of 0.002.
    EXPECT_NEAR(ratio, std::pow(127.0 / 127.5, 2), 0.002);
    EXPECT_LT(ratio, 0.997);
}

TEST_F(FftFixture, BlockAveragingChangesTheDisplayOncePerBlock)
{
    settings.FFTRecordsToAverage = 4;
    ASSERT_TRUE(fft.Init(&settings, 12));
    std::vector<std::vector<double>> spectra;
    std::vector<double> mean(2048, 0.0);
    for (int i = 0; i < 4; ++i) {
        FakeSampleSource b(12, 2, 4096);
        // Each pass builds a new buffer, possibly at the same address as the last one. The
        // sequence number tells them apart; without it a pass could be taken for a repeat and not
        // be counted.
        b.sequence = 10 + i;
        FillTone(b, 50 + i, 0.2 + 0.1 * i);
        const auto p = ExpectedPowers(Centred(b), 4096, settings.FFTWindowId);
        for (int k = 0; k < 2048; ++k) {
            // Each of the four spectra enters with a quarter of its power, so the expected table
            // is the mean of powers, not of amplitudes.
            mean[k] += p[k] / 4;
        }
        ASSERT_TRUE(fft.Calculate(&b, 0, 0));
        if (i < 3) {
            for (int k = 0; k < 2048; ++k) {
                // Until the fourth record completes the block, the sums stay out of the visible
                // table, which is still empty because no block came before.
                ASSERT_EQ(fft.GetPowerTable()[k], 0.0) << "call " << i << " bin " << k;
            }
            EXPECT_EQ(fft.GetAverageCount(), i + 1);
        }
    }
    // Completing the block sets the count back to 0, so the next record starts a new one.
    EXPECT_EQ(fft.GetAverageCount(), 0);
    ExpectPowersNear(fft, mean);
    EXPECT_NEAR(fft.GetMaxPower(), *std::max_element(mean.begin(), mean.end()), 1e-9 * fft.GetMaxPower());

    // One record per block replaces the table on every call.
    settings.FFTRecordsToAverage = 1;
    FakeSampleSource b(12, 2, 4096);
    b.sequence = 99;
    FillTone(b, 300, 0.7);
    ASSERT_TRUE(fft.Calculate(&b, 0, 0));
    ExpectPowersNear(fft, ExpectedPowers(Centred(b), 4096, settings.FFTWindowId));
}

TEST_F(FftFixture, SameBufferRecordAndChannelComeFromTheCache)
{
    ASSERT_TRUE(fft.Init(&settings, 12));
    FakeSampleSource b(12, 2, 4096, 2);
    FillTone(b, 40, 0.5, 0, 0);
    FillTone(b, 80, 0.5, 0, 1);
    ASSERT_TRUE(fft.Calculate(&b, 0, 0));
    const int reads = b.reads;
    const std::vector<double> first(fft.GetPowerTable(), fft.GetPowerTable() + 2048);
    ASSERT_TRUE(fft.Calculate(&b, 0, 0));
    // An unchanged read count shows that the samples were not fetched again, which equal spectra
    // alone could not prove.
    EXPECT_EQ(b.reads, reads);
    EXPECT_EQ(std::vector<double>(fft.GetPowerTable(), fft.GetPowerTable() + 2048), first);

    ASSERT_TRUE(fft.Calculate(&b, 0, 1)); // another record
    EXPECT_GT(b.reads, reads);
    ExpectPowersNear(fft, ExpectedPowers(Centred(b, 0, 1), 4096, settings.FFTWindowId));

    // A failed read must not leave a key that later serves the old spectrum.
    b.sequence = 7;
    b.failReads = true;
    EXPECT_FALSE(fft.Calculate(&b, 0, 0));
    b.failReads = false;
    // Taken after the failed call, because that call raised the count as well.
    const int before = b.reads;
    ASSERT_TRUE(fft.Calculate(&b, 0, 0));
    EXPECT_GT(b.reads, before);
}

TEST_F(FftFixture, NewWindowRestartsTheAveragingWithAnEmptyTable)
{
    settings.FFTRecordsToAverage = 2;
    ASSERT_TRUE(fft.Init(&settings, 12));
    // Two records complete one block, so the table holds a real mean before the window changes.
    for (std::uint32_t seq : {1u, 2u}) {
        FakeSampleSource b(12, 2, 4096);
        b.sequence = seq;
        FillTone(b, 40, 0.5);
        ASSERT_TRUE(fft.Calculate(&b, 0, 0));
    }
    ASSERT_GT(fft.GetMaxPower(), 0.0);
    settings.FFTWindowId = CFFT::WindowHamming;
    FakeSampleSource b(12, 2, 4096);
    b.sequence = 3;
    FillTone(b, 40, 0.5);
    ASSERT_TRUE(fft.Calculate(&b, 0, 0));
    // The record under the new window counts as the first of a fresh block. Mixing it with powers
    // from the old window would give a mean that belongs to neither.
    EXPECT_EQ(fft.GetAverageCount(), 1);
    for (int k = 0; k < 2048; ++k) {
        // The old mean is cleared at once and not left on show until the new block is complete.
        ASSERT_EQ(fft.GetPowerTable()[k], 0.0) << k;
    }
}

TEST_F(FftFixture, ConstantAndAlternatingInputsPutAllPowerInBinZero)
{
    settings.FFTWindowId = CFFT::WindowNone;
    ASSERT_TRUE(fft.Init(&settings, 8));
    // 1024 samples fill a 1024-point transform exactly. Zero padding would act as a rectangular
    // window and spread the power over other bins.
    FakeSampleSource constant(8, 1, 1024), alternating(8, 1, 1024);
    alternating.sequence = 2;
    for (std::uint32_t i = 0; i < 1024; ++i) {
        // Centred, the constant is 200 - 128 = 72, while the other buffer alternates between +50
        // and -50, the fastest signal the sample rate can carry.
        constant.Set(0, 0, i, 200);
        alternating.Set(0, 0, i, i % 2 ? 128 - 50 : 128 + 50);
    }
    for (FakeSampleSource* b : {&constant, &alternating}) {
        ASSERT_TRUE(fft.Calculate(b, 0, 0));
        const double* p = fft.GetPowerTable();
        EXPECT_GT(p[0], 0.0);
        for (int k = 1; k < fft.GetBinCount(); ++k) {
            ASSERT_NEAR(p[k], 0.0, 1e-12 * p[0]) << k;
        }
    }
    // The table now holds the alternating buffer: its 1024 samples add up to 50 * 1024 = 51200 at
    // half the sample rate, and the square of that lands in bin 0.
    EXPECT_NEAR(fft.GetPowerTable()[0], std::pow(50.0 * 1024, 2), 1e-6);
}

TEST_F(FftFixture, ReadsSpansOfTheAvailableSamplesAndInterleavedChannels)
{
    ASSERT_TRUE(fft.Init(&settings, 14));
    FakeSampleSource b(14, 2, 5000, 1, 3);
    FillTone(b, 77.7, 0.8, 2);
    // A different tone in the neighbouring channel makes a wrong stride or channel offset show up
    // in the spectrum.
    FillTone(b, 10, 0.3, 1);
    b.available = 1000;
    ASSERT_TRUE(fft.Calculate(&b, 2, 0));
    // 5000 samples in spans of at most 1000 take five reads. This is checked before Centred adds a
    // read of its own.
    EXPECT_EQ(b.reads, 5);
    ExpectPowersNear(fft, ExpectedPowers(Centred(b, 2), 8192, settings.FFTWindowId));
}

// A channel is windowed as its spans are read; codes in memory after they are centred. Both give
// the same spectrum to the last bit, with every window, for 8- and 16-bit containers.
TEST_F(FftFixture, WindowingWhileReadingGivesTheSpectrumOfWindowingAfterwards)
{
    struct Case
    {
        int bits;
        int bytes;
    };
    for (const Case c : {Case{8, 1}, Case{14, 2}}) {
        for (int window = CFFT::WindowNone; window <= CFFT::WindowBartlett; ++window) {
            SCOPED_TRACE(std::to_string(c.bits) + " bits, window " + std::to_string(window));
            FftSettings local;
            local.FFTWindowId = window;
            // Two objects, so that neither path can be answered from the other's cached spectrum
            // or averaging state.
            CFFT read;
            CFFT memory;
            ASSERT_TRUE(read.Init(&local, c.bits));
            ASSERT_TRUE(memory.Init(&local, c.bits));
            FakeSampleSource b(c.bits, c.bytes, 5000, 1, 2);
            FillTone(b, 77.7, 0.8, 1);
            // Spans start at 0, 999, 1998 and so on, and the last one holds just 5 samples, which
            // also covers a very short rest.
            b.available = 999; // spans that start at odd offsets into the window
            ASSERT_TRUE(read.Calculate(&b, 1, 0));
            std::vector<std::uint16_t> words(b.samples);
            std::vector<std::uint8_t> bytes(b.samples);
            const auto* p = static_cast<const unsigned char*>(b.GetSamples(0, 1, 0, b.samples));
            for (std::uint32_t i = 0; i < b.samples; ++i) {
                if (c.bytes == 1) {
                    // The pointer already stands on channel 1, so the samples are 2 containers
                    // apart: 2 bytes here and 4 bytes for the wide case below.
                    bytes[i] = p[2 * i];
                } else {
                    std::memcpy(&words[i], p + 4 * i, 2);
                }
            }
            // The copied codes already carry their shift, hence the final argument 0.
            ASSERT_TRUE(c.bytes == 1 ? memory.CalculateSamples(bytes.data(), c.bits, 1, b.samples, 0)
                                     : memory.CalculateSamples(words.data(), c.bits, 2, b.samples, 0));
            ASSERT_EQ(read.GetBinCount(), memory.GetBinCount());
            for (int k = 0; k < read.GetBinCount(); ++k) {
                // Exact equality requires both paths to do the same arithmetic in the same order;
                // splitting or regrouping the multiplications in one of them alone can break it.
                ASSERT_EQ(read.GetPowerTable()[k], memory.GetPowerTable()[k]) << "bin " << k;
            }
        }
    }
}

TEST_F(FftFixture, RefusesUnusableBuffers)
{
    ASSERT_TRUE(fft.Init(&settings, 12));
    FakeSampleSource b(12, 2, 4096, 2, 2);
    EXPECT_FALSE(fft.Calculate(nullptr, 0, 0));
    EXPECT_FALSE(fft.Calculate(&b, 0, 2)); // record == record count
    EXPECT_FALSE(fft.Calculate(&b, 0, -1));
    // The buffer has channels 0 and 1. Channel 2 is refused with the same message as a disabled
    // one.
    EXPECT_FALSE(fft.Calculate(&b, 2, 0)); // no such channel
    b.disabled[1] = true;
    EXPECT_FALSE(fft.Calculate(&b, 1, 0));
    b.pixfold = true;
    // Channel 0 is still enabled, so the call gets past the channel check and is refused for the
    // pixfold data.
    EXPECT_FALSE(fft.Calculate(&b, 0, 0));
    FakeSampleSource one(12, 2, 1);
    EXPECT_FALSE(fft.Calculate(&one, 0, 0));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "[090] NULL capture buffer",
                               "[091] Invalid record 2 max 2",
                               "[091] Invalid record -1 max 2",
                               "[093] Channel is disabled",
                               "[093] Channel is disabled",
                               "[092] Calculate complex coeffients of Pixfold data is disabled",
                               "[094] Not enough samples 1 to calculate coefficients",
                           }));

    CFFT unused;
    EXPECT_FALSE(unused.Calculate(&b, 0, 0));
}

TEST_F(FftFixture, CombinedSpectrumRequantisesInXsScale)
{
    ASSERT_TRUE(fft.Init(&settings, 12));
    FakeSampleSource x(12, 2, 4096), y(12, 2, 4096);
    // Different ranges make equal codes stand for different voltages, so adding raw codes without
    // scaling would fail the comparison.
    x.range[0] = 2.0;
    y.range[0] = 1.0;
    y.sequence = 5;
    FillTone(x, 30, 0.6);
    FillTone(y, 90, 0.9);
    for (int op : {CFFT::OperationAdd, CFFT::OperationSubtract, CFFT::OperationMultiply}) {
        SCOPED_TRACE(op);
        ++y.sequence;
        ASSERT_TRUE(fft.CalculateCombined(&x, 0, &y, 0, op, 0));
        std::vector<double> centred(4096);
        const auto cx = Centred(x), cy = Centred(y);
        for (int i = 0; i < 4096; ++i) {
            // Undoes the centring and the shift to get the code back, then turns it into volts.
            // Code 4095 of X gives 2047.5 / 4095.5 * 2, just under 1 V.
            const double vx = ((double(unsigned(cx[i] + 32768) >> 4) - x.mid) / x.span) * 2.0;
            const double vy = ((double(unsigned(cy[i] + 32768) >> 4) - x.mid) / x.span) * 1.0;
            double v = op == 0 ? vx + vy : op == 1 ? vx - vy : vx * vy;
            // The result is shown in X's range of 2 V, so anything beyond 1 V either way is
            // clipped.
            v = std::clamp(v, -1.0, 1.0);
            // The clamp keeps the code in range: +1 V gives 4095.25 and becomes 4095, while -1 V
            // gives -0.25, which truncation toward zero turns into 0.
            const int c = int(std::trunc(v * x.span / 2.0 + x.mid));
            centred[i] = double(c << 4) - 32768;
        }
        ExpectPowersNear(fft, ExpectedPowers(centred, 4096, settings.FFTWindowId));
    }

    // Same operands and window: cached; another window: computed again.
    const int reads = x.reads;
    ASSERT_TRUE(fft.CalculateCombined(&x, 0, &y, 0, CFFT::OperationMultiply, 0));
    EXPECT_EQ(x.reads, reads);
    settings.FFTWindowId = CFFT::WindowBartlett;
    ASSERT_TRUE(fft.CalculateCombined(&x, 0, &y, 0, CFFT::OperationMultiply, 0));
    EXPECT_GT(x.reads, reads);
}

TEST_F(FftFixture, CombinedSpectrumRefusesMismatchedOperands)
{
    ASSERT_TRUE(fft.Init(&settings, 12));
    // Each buffer differs from x in what one check looks at: y has a single record, bytes1 has
    // 1-byte containers, other has half the samples, and tiny has 15 samples, which is too few
    // here.
    FakeSampleSource x(12, 2, 4096, 2), y(12, 2, 4096, 1), bytes1(8, 1, 4096), other(12, 2, 2048),
        tiny(12, 2, 15);
    EXPECT_FALSE(fft.CalculateCombined(nullptr, 0, &y, 0, 0, 0));
    // Record 1 exists in X but not in Y, so the check has to look at both operands.
    EXPECT_FALSE(fft.CalculateCombined(&x, 0, &y, 0, 0, 1)); // record beyond Y's
    EXPECT_FALSE(fft.CalculateCombined(&x, 0, &bytes1, 0, 0, 0));
    EXPECT_FALSE(fft.CalculateCombined(&x, 0, &other, 0, 0, 0));
    EXPECT_FALSE(fft.CalculateCombined(&tiny, 0, &tiny, 0, 0, 0));
    EXPECT_FALSE(fft.CalculateCombined(&x, 0, &y, 0, 3, 0));
    y.pixfold = true;
    EXPECT_FALSE(fft.CalculateCombined(&x, 0, &y, 0, 0, 0));
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 7u);
    // The address of y changes from run to run, so the expected line is put together here.
    EXPECT_EQ(lines[0], "[454] NULL capture buffer 0000000000000000 " + platform::Format("%p", &y));
    EXPECT_EQ(lines[1], "[455] Invalid record 1 max 1");
    EXPECT_EQ(lines[2], "[457] Invalid bytes per sample 2 - 1");
    EXPECT_EQ(lines[3], "[458] Invalid samples per record 4096 - 2048");
    EXPECT_EQ(lines[4], "[459] Not enough samples 15 to calculate coefficients");
    EXPECT_EQ(lines[6], "[456] Calculate complex coeffients of Pixfold data is disabled");
}

TEST_F(FftFixture, SamplesInMemoryAndInAFileGiveTheSameSpectrum)
{
    ASSERT_TRUE(fft.Init(&settings, 10));
    std::vector<std::uint16_t> codes(6000);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // The codes stay between 111 and 911, inside the 10-bit range, and are stored unshifted.
        // The calls below pass 6 as the shift.
        codes[i] = std::uint16_t(511.5 + 400 * std::sin(kTwoPi * 0.0123 * i));
    }
    ASSERT_TRUE(fft.CalculateSamples(codes.data(), 10, 2, 6000, 6));
    EXPECT_EQ(fft.GetBinCount(), 4096);
    std::vector<double> centred(6000);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        centred[i] = double(codes[i] << 6) - 32768;
    }
    const auto expected = ExpectedPowers(centred, 8192, settings.FFTWindowId);
    ExpectPowersNear(fft, expected);

    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(codes.data(), 2, codes.size(), f), codes.size());
    // CalculateFile reads through the descriptor and cannot see what is still in the stream's
    // buffer, so the data has to be flushed first.
    std::fflush(f);
    const int fd = fileno(f);
    // The limit is odd on purpose: chunks are cut to 1000 bytes, as the log line below shows, so
    // no 2-byte sample is split. The 12000 bytes then take 12 chunks.
    host.maxAlloc = 1001; // several chunks of whole samples
    // Clears the table, so a match afterwards must come from the file and not from the call
    // before.
    fft.ResetAverage();
    // The write left the descriptor at the end of the file, yet the samples have to be read from
    // the start.
    ASSERT_TRUE(fft.CalculateFile(fd, 10, 2, 6000, 6));
    ExpectPowersNear(fft, expected);

    // 7000 samples need 14000 bytes. The first 12 chunks succeed and the next one reads 0 of 1000
    // bytes.
    EXPECT_FALSE(fft.CalculateFile(fd, 10, 2, 7000, 6)); // the file is shorter
    EXPECT_FALSE(fft.CalculateFile(CFFT::kInvalidFile, 10, 2, 6000, 6));
    EXPECT_FALSE(fft.CalculateFile(fd, 10, 2, 1, 6));
    EXPECT_FALSE(fft.CalculateSamples(nullptr, 10, 2, 6000, 6));
    EXPECT_FALSE(fft.CalculateSamples(codes.data(), 10, 2, 1, 6));
    std::fclose(f);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "[716] ReadFile read 0 of 1000 bytes -- 0",
                               "[712] Invalid sample file handle",
                               "[713] Not enough samples 1 to calculate coefficients",
                               "[460] NULL sample buffer",
                               "[461] Not enough samples 1 to calculate coefficients",
                           }));
}

TEST_F(FftFixture, PowerColumnsHoldEachGroupsExtremesAndTheChosenReference)
{
    settings.FFTWindowId = CFFT::WindowNone;
    ASSERT_TRUE(fft.Init(&settings, 12));
    FakeSampleSource b(12, 2, 2048);
    // 100 whole cycles in a 2048-point transform without a window put the peak exactly in bin 100.
    FillTone(b, 100, 0.25);
    ASSERT_TRUE(fft.Calculate(&b, 0, 0));
    const double* p = fft.GetPowerTable();

    // Three columns of four bins cover 96 to 99, 100 to 103 and 104 to 107, so the peak falls into
    // column 1.
    EXPECT_EQ(fft.GetPowerColumns(96, 3, 4), fft.GetReferencePower());
    for (int c = 0; c < 3; ++c) {
        const double* g = p + 96 + 4 * c;
        EXPECT_EQ(fft.GetColumnTable()[c].Min, *std::min_element(g, g + 4));
        EXPECT_EQ(fft.GetColumnTable()[c].Max, *std::max_element(g, g + 4));
    }
    EXPECT_EQ(fft.GetColumnTable()[1].Max, p[100]);

    // Reference 1 selects the largest power of the current spectrum in place of the full-scale
    // reference.
    settings.FFTReferenceId = 1;
    EXPECT_EQ(fft.GetPowerColumns(0, 1, 1), fft.GetMaxPower());
    EXPECT_EQ(fft.GetMaxPower(), p[100]);

    // Columns past the last bin stay empty instead of reading past the table.
    fft.GetPowerColumns(1020, 2, 8);
    EXPECT_EQ(fft.GetColumnTable()[0].Max, *std::max_element(p + 1020, p + 1024));
    EXPECT_EQ(fft.GetColumnTable()[1].Max, 0.0);
}

// Columns asked for again with the same arguments come from the column table only while the power
// table is the one they were made from: a new capture, a completed averaging block and a reset
// each give columns of the new table, for column widths that fill whole groups of four and not.
TEST_F(FftFixture, PowerColumnsFollowEveryNewPowerTable)
{
    settings.FFTWindowId = CFFT::WindowNone;
    ASSERT_TRUE(fft.Init(&settings, 12));
    const auto expectColumnsOfTable = [this](int first, int columns, int per) {
        fft.GetPowerColumns(first, columns, per);
        const double* p = fft.GetPowerTable();
        for (int c = 0; c < columns; ++c) {
            const double* g = p + first + per * c;
            ASSERT_EQ(fft.GetColumnTable()[c].Min, *std::min_element(g, g + per)) << per << " column " << c;
            ASSERT_EQ(fft.GetColumnTable()[c].Max, *std::max_element(g, g + per)) << per << " column " << c;
        }
    };
    FakeSampleSource b(12, 2, 2048);
    const auto capture = [&](std::uint32_t sequence, double cycles) {
        b.sequence = sequence;
        FillTone(b, cycles, 0.25);
        // Noise in every bin, so that each column's extremes lie inside it.
        for (std::uint32_t i = 0; i < b.samples; i += 3) {
            // The product wraps at 32 bits and its top four bits give 0 to 15, a repeatable
            // scatter. The codes run from 2048 to 2063.
            b.Set(0, 0, i, std::lround(b.mid) + (i * 2654435761u >> 28));
        }
        ASSERT_TRUE(fft.Calculate(&b, 0, 0));
    };
    capture(1, 100);
    // Starting at bin 3 keeps the columns off multiples of four. The highest bin used is 1002, so
    // each column is full and its extremes can be taken directly.
    for (const int per : {1, 2, 3, 4, 5, 7, 8, 9, 61}) {
        expectColumnsOfTable(3, 1000 / per, per);
    }
    capture(2, 300);
    // The same arguments are used after each change below, so columns wrongly kept from an older
    // table would be noticed.
    expectColumnsOfTable(3, 111, 9);

    settings.FFTRecordsToAverage = 2;
    capture(3, 40); // the first record of a block leaves the table as it was
    expectColumnsOfTable(3, 111, 9);
    capture(4, 41);
    expectColumnsOfTable(3, 111, 9);
    // Column 4 covers bins 39 to 47 and so contains the tones at 40 and 41.
    EXPECT_GT(fft.GetColumnTable()[4].Max, 0.0);
    fft.ResetAverage();
    expectColumnsOfTable(3, 111, 9);
    // The reset empties the power table, so the columns must drop to zero although their arguments
    // have not changed.
    EXPECT_EQ(fft.GetColumnTable()[4].Max, 0.0);
}

TEST_F(FftFixture, UnknownWindowIsLoggedOnceAndLeavesTheDataUnwindowed)
{
    settings.FFTWindowId = 9;
    ASSERT_TRUE(fft.Init(&settings, 12));
    FakeSampleSource b(12, 2, 4096);
    FillTone(b, 33.3, 0.5);
    ASSERT_TRUE(fft.Calculate(&b, 0, 0));
    // Forces a second computation with the same unknown id, which must not add a second log line.
    b.sequence = 2;
    ASSERT_TRUE(fft.Calculate(&b, 0, 0));
    ExpectPowersNear(fft, ExpectedPowers(Centred(b), 4096, CFFT::WindowNone));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[462] Unexpected FFT window Id 9"});
}

TEST_F(FftFixture, SetUpReadiesTheWindowAndReferenceThatEveryObjectOfTheSettingsShares)
{
    settings.FFTWindowId = CFFT::WindowBlackmanHarris;
    settings.FFTMaxEntries = 8192;
    ASSERT_TRUE(fft.Init(&settings, 14));
    // The full record's reference is ready before any spectrum: asking for it computes nothing.
    const CSpectrumTables::ReferenceKey key{CFFT::WindowBlackmanHarris, 8192, 8192, 14, false};
    bool computed = false;
    // The function passed in runs just when the key has no stored reference. If it ran here, it
    // would set the flag and return 0, failing both checks below.
    const double ready = CSpectrumTables::GetReference(key, [&] {
        computed = true;
        return 0.0;
    });
    EXPECT_FALSE(computed);
    EXPECT_GT(ready, 0.0);
    // Both requests must return the same table. Ids without a window, whether none or unknown,
    // give null.
    EXPECT_EQ(CSpectrumTables::GetWindow(CFFT::WindowBlackmanHarris, 8192),
              CSpectrumTables::GetWindow(CFFT::WindowBlackmanHarris, 8192));
    EXPECT_EQ(CSpectrumTables::GetWindow(CFFT::WindowNone, 8192), nullptr);
    EXPECT_EQ(CSpectrumTables::GetWindow(9, 8192), nullptr);

    // Objects with the shared tables give what one built alone gives: the defining formula, and
    // the reference of the same sine through the same window and transform.
    FakeSampleSource b(14, 2, 8192);
    FillTone(b, 321.7, 0.7);
    CFFT other;
    ASSERT_TRUE(other.Init(&settings, 14));
    ASSERT_TRUE(fft.Calculate(&b, 0, 0));
    ASSERT_TRUE(other.Calculate(&b, 0, 0));
    ExpectPowersNear(fft, ExpectedPowers(Centred(b), 8192, CFFT::WindowBlackmanHarris));
    for (int k = 0; k < fft.GetBinCount(); ++k) {
        ASSERT_EQ(fft.GetPowerTable()[k], other.GetPowerTable()[k]) << k;
    }
    // Calculate must use the stored reference itself, hence exact equality.
    EXPECT_EQ(fft.GetReferencePower(), ready);
    std::vector<double> sine(8192);
    for (int i = 0; i < 8192; ++i) {
        // At 14 bits the shift is 2: sample 0 becomes 8191, then 32764, then -4.
        sine[i] = double(int(std::trunc(8191.5 * std::sin(kTwoPi * 64 * i / 8192) + 8191.5)) << 2) - 32768;
    }
    const auto refPowers = ExpectedPowers(sine, 8192, CFFT::WindowBlackmanHarris);
    EXPECT_NEAR(ready, *std::max_element(refPowers.begin(), refPowers.end()), 1e-12 * ready);
}
