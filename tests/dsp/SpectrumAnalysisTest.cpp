/*
 * Checks the tone analysis, first on hand-set power bins with answers that can be worked out on
 * paper, then on a synthetic record passed through CFFT. Analyze finds the strongest bin outside
 * the DC bins as the fundamental, sums windows of bins around it and its folded harmonics, and
 * counts the remaining bins as noise. The getters then read that stored result and return false
 * for a figure that cannot be formed. Each Analyze call replaces the result, and a failed one
 * leaves it empty.
 */
#include "dsp/SpectrumAnalysis.h"

#include "dsp/FFT.h"
#include "tests/dsp/FakeSampleSource.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using korvel::test::FakeAnalysisHost;
using korvel::test::FakeSampleSource;

namespace {

// A bare spectrum of 1024 bins (length 2048) with a sample rate giving 1 Hz bins.
struct Bins
{
    std::vector<double> power = std::vector<double>(1024, 0.0);
    // Power that corresponds to 0 dB full scale; a fundamental of power 4 is therefore 10
    // log10(0.04), about -14 dB.
    double fullScale = 100.0;

    // With 10, 5, 3 the tests expect bins 0 to 9 to be left out as DC, 5 bins on each side of the
    // fundamental and 3 on each side of a harmonic. After these come the highest harmonic order
    // and the number of phase noise points. The default rate equals the length, so a frequency in
    // Hz equals its bin number.
    bool Analyze(CSpectrumAnalysis& a, int b, int c, int d, int h, int p = 0, double rate = 2048.0) const
    {
        return a.Analyze(power.data(), 2048, fullScale, 2048, rate, b, c, d, h, p);
    }
};

} // namespace

TEST(SpectrumAnalysis, FundamentalAndOneHarmonic)
{
    Bins s;
    s.power[100] = 4;
    s.power[300] = 0.04;
    CSpectrumAnalysis a;
    ASSERT_TRUE(s.Analyze(a, 10, 5, 3, 5));
    // Orders 2, 4 and 5 fall on bins without power and are not reported, so the third harmonic has
    // index 1.
    ASSERT_EQ(a.GetComponentCount(), 2);
    int order;
    double freq, level;
    ASSERT_TRUE(a.GetComponent(0, order, freq, level));
    EXPECT_EQ(order, 1);
    EXPECT_DOUBLE_EQ(freq, 100.0);
    EXPECT_NEAR(level, 10 * std::log10(4.0 / 100), 1e-12);
    ASSERT_TRUE(a.GetComponent(1, order, freq, level));
    EXPECT_EQ(order, 3);
    EXPECT_DOUBLE_EQ(freq, 300.0);
    // A harmonic's level is relative to the fundamental, 0.04 / 4 = 0.01 or -20 dB, whereas the
    // fundamental's is relative to full scale.
    EXPECT_NEAR(level, -20.0, 1e-12);
    double v;
    ASSERT_TRUE(a.GetThd(v));
    EXPECT_NEAR(v, -20.0, 1e-12);
    EXPECT_FALSE(a.GetSnr(v)); // no noise power
    EXPECT_FALSE(a.GetSnrFs(v));
    EXPECT_FALSE(a.GetNoiseFloor(v));
    ASSERT_TRUE(a.GetSinad(v));
    // The denominator is noise plus harmonics. The noise is zero here, so this ratio exists
    // although the pure noise figures do not.
    EXPECT_NEAR(v, 20.0, 1e-12);
    ASSERT_TRUE(a.GetEnob(v));
    EXPECT_NEAR(v, (20.0 - 1.76) / 6.02, 1e-12);
    // The harmonic is also the largest spur.
    ASSERT_TRUE(a.GetMaxSpur(freq, level));
    EXPECT_DOUBLE_EQ(freq, 300.0);
    EXPECT_NEAR(level, -20.0, 1e-12);
    ASSERT_TRUE(a.GetSfdr(v));
    // The same spur seen from the fundamental, hence the positive sign.
    EXPECT_NEAR(v, 20.0, 1e-12);
    EXPECT_FALSE(a.GetComponent(2, order, freq, level));
}

TEST(SpectrumAnalysis, WindowsSumTheirBinsAndTheRestIsNoise)
{
    Bins s;
    for (int k = 0; k < 1024; ++k) {
        s.power[k] = 1e-6;
    }
    for (int k = 95; k <= 105; ++k) {
        s.power[k] = 1.0; // the fundamental's leakage, 5 bins each side
    }
    // Must follow the loop, which also writes bin 100. The peak of 10 has to stand above its
    // leakage to be taken as the fundamental.
    s.power[100] = 10;
    s.power[200] = 0.01;
    CSpectrumAnalysis a;
    // Order 2 only: with higher orders the bins at 300, 400 and 500 would count as harmonics.
    ASSERT_TRUE(s.Analyze(a, 10, 5, 3, 2));
    // Window total 20: the peak plus ten neighbours of 1 each. The ratios below use this sum, not
    // the peak alone.
    const double p1 = 10 + 10 * 1.0;
    const double hs = 0.01 + 6 * 1e-6;
    // Noise: bins 10..1023 outside 95..105 and 197..203.
    const int noiseBins = 1014 - 11 - 7;
    // 1024 bins less 10 DC bins leave 1014; the windows of 11 and 7 bins bring that to 996.
    EXPECT_EQ(a.GetNoiseBinCount(), noiseBins);
    EXPECT_NEAR(a.GetNoisePower(), noiseBins * 1e-6, 1e-12);
    double v;
    ASSERT_TRUE(a.GetThd(v));
    EXPECT_NEAR(v, 10 * std::log10(hs / p1), 1e-9);
    ASSERT_TRUE(a.GetSnr(v));
    EXPECT_NEAR(v, 10 * std::log10(p1 / (noiseBins * 1e-6)), 1e-9);
    ASSERT_TRUE(a.GetSnrFs(v));
    // The step to full scale starts from the peak bin, 100 / 10 or 10 dB, although the SNR itself
    // uses the window sum of 20.
    EXPECT_NEAR(v, 10 * std::log10(p1 / (noiseBins * 1e-6)) + 10 * std::log10(100.0 / 10), 1e-9);
    ASSERT_TRUE(a.GetNoiseFloor(v));
    // The floor is the mean noise power of one bin against full scale: 1e-6 / 100 is -80 dB.
    EXPECT_NEAR(v, 10 * std::log10(1e-6 / 100), 1e-9);
}

TEST(SpectrumAnalysis, HarmonicsFoldIntoTheFirstNyquistZone)
{
    Bins s;
    s.power[700] = 1;
    s.power[648] = 1e-4; // 2 x 700 = 1400 bins folds to 2048 - 1400
    CSpectrumAnalysis a;
    ASSERT_TRUE(s.Analyze(a, 10, 5, 3, 5));
    int order;
    double freq, level;
    // Orders 3 to 5 fold to bins 52, 752 and 596, which hold no power and are not counted.
    ASSERT_EQ(a.GetComponentCount(), 2);
    ASSERT_TRUE(a.GetComponent(1, order, freq, level));
    EXPECT_EQ(order, 2);
    EXPECT_DOUBLE_EQ(freq, 648.0);
    EXPECT_NEAR(level, -40.0, 1e-12);
}

TEST(SpectrumAnalysis, HarmonicsInTheDcBinsOrTheFundamentalWindowAreNotReported)
{
    // Shared by both blocks, so the second analysis must fully replace the result of the first.
    CSpectrumAnalysis a;
    {
        Bins s;
        s.power[1020] = 1; // 2 x 1020 folds to bin 8, inside the DC leakage bins
        s.power[8] = 0.5;
        ASSERT_TRUE(s.Analyze(a, 10, 5, 3, 2));
        EXPECT_EQ(a.GetComponentCount(), 1);
        // The window around 1020 would reach 1025 but is cut at the last bin, 1023, so it takes 9
        // bins rather than 11.
        EXPECT_EQ(a.GetNoiseBinCount(), 1014 - 9); // bins 1015..1023 lie in the window
    }
    {
        Bins s;
        s.power[683] = 1; // 2 x 683 folds to 682, inside the fundamental's window
        s.power[682] = 0.5;
        ASSERT_TRUE(s.Analyze(a, 10, 5, 3, 2));
        EXPECT_EQ(a.GetComponentCount(), 1);
        double v;
        // Bin 682 lies in the window 678 to 688 and is already part of the fundamental's power. No
        // harmonic is left to form a ratio.
        EXPECT_FALSE(a.GetThd(v));
    }
}

TEST(SpectrumAnalysis, TiesKeepTheLowerBinAndOrderOneMeansNoHarmonics)
{
    Bins s;
    s.power[150] = 2;
    s.power[300] = 2;
    s.power[600] = 0.5;
    s.power[777] = 1e-3;
    CSpectrumAnalysis a;
    ASSERT_TRUE(s.Analyze(a, 10, 5, 3, 1));
    int order;
    double freq, level, v;
    ASSERT_TRUE(a.GetComponent(0, order, freq, level));
    EXPECT_DOUBLE_EQ(freq, 150.0);
    // Bins 300 and 600 are multiples of 150, but with highest order 1 they count as noise.
    EXPECT_EQ(a.GetComponentCount(), 1);
    EXPECT_FALSE(a.GetThd(v));
    EXPECT_FALSE(a.GetSinad(v));
    EXPECT_FALSE(a.GetEnob(v));
    ASSERT_TRUE(a.GetSnr(v));
    // The three bins outside the window add up to 2.501, more than the fundamental, so this SNR is
    // slightly negative.
    EXPECT_NEAR(v, 10 * std::log10(2 / (2 + 0.5 + 1e-3)), 1e-12);
    ASSERT_TRUE(a.GetMaxSpur(freq, level));
    EXPECT_DOUBLE_EQ(freq, 300.0); // the equal bin outside the window

    // With orders up to 4 the harmonics come sorted by order whatever their bins.
    ASSERT_TRUE(s.Analyze(a, 10, 5, 3, 4));
    // Order 3 falls on the empty bin 450, so orders 2 and 4 take indexes 1 and 2.
    ASSERT_EQ(a.GetComponentCount(), 3);
    ASSERT_TRUE(a.GetComponent(1, order, freq, level));
    EXPECT_EQ(order, 2);
    ASSERT_TRUE(a.GetComponent(2, order, freq, level));
    EXPECT_EQ(order, 4);
    EXPECT_DOUBLE_EQ(freq, 600.0);
}

TEST(SpectrumAnalysis, PhaseNoisePointsStepByDecades)
{
    Bins s;
    for (int k = 0; k < 1024; ++k) {
        // A ramp gives each bin its own power, so the level of a point shows exactly which bin was
        // read.
        s.power[k] = 1e-8 * (k + 1);
    }
    s.power[20] = 1;
    CSpectrumAnalysis a;
    // 204800 Hz over 2048 points: 100 Hz bins, so the first offset of c = 8 bins (800 Hz) is 1 kHz.
    ASSERT_TRUE(s.Analyze(a, 10, 8, 3, 1, 5, 204800.0));
    // The count is the number of points asked for, even those beyond the spectrum, so a caller
    // must still check what GetPhaseNoise returns.
    ASSERT_EQ(a.GetPhaseNoiseCount(), 5);
    double offset, level;
    ASSERT_TRUE(a.GetPhaseNoise(0, offset, level));
    EXPECT_DOUBLE_EQ(offset, 1000.0);
    const double p1 = [&] {
        double p = 0;
        for (int k = 12; k <= 28; ++k) {
            p += s.power[k];
        }
        return p;
    }();
    // 1 kHz is 10 bins above the carrier at bin 20, hence bin 30. Its single power is compared
    // with the whole window, bins 12 to 28.
    EXPECT_NEAR(level, 10 * std::log10(s.power[30] / p1), 1e-12);
    ASSERT_TRUE(a.GetPhaseNoise(1, offset, level));
    EXPECT_DOUBLE_EQ(offset, 10000.0);
    EXPECT_NEAR(level, 10 * std::log10(s.power[120] / p1), 1e-12);
    // 100 kHz is bin 1020 (inside), 1 MHz lies beyond the last bin.
    EXPECT_TRUE(a.GetPhaseNoise(2, offset, level));
    EXPECT_FALSE(a.GetPhaseNoise(3, offset, level));
    // Index 5 is outside the count, unlike index 3, which is a requested point without a value.
    EXPECT_FALSE(a.GetPhaseNoise(5, offset, level));

    ASSERT_TRUE(s.Analyze(a, 10, 8, 3, 1, -1, 204800.0));
    // A negative number of points is taken as none and does not make the analysis fail.
    EXPECT_EQ(a.GetPhaseNoiseCount(), 0);
}

TEST(SpectrumAnalysis, FailuresLeaveNothingAvailable)
{
    korvel::test::LogCapture log;
    Bins s;
    s.power[100] = 1;
    CSpectrumAnalysis a;
    // A good result comes first, so the empty getters below show that a failure removes it.
    ASSERT_TRUE(s.Analyze(a, 10, 5, 3, 5));
    s.fullScale = 0;
    EXPECT_FALSE(s.Analyze(a, 10, 5, 3, 5));
    int order;
    double freq, level;
    EXPECT_EQ(a.GetComponentCount(), 0);
    EXPECT_FALSE(a.GetComponent(0, order, freq, level));
    EXPECT_FALSE(a.GetMaxSpur(freq, level));

    // Nothing above zero outside the DC bins.
    Bins empty;
    // Bin 3 is among the 10 DC bins left out of the search, so it cannot become the fundamental.
    empty.power[3] = 5;
    EXPECT_FALSE(empty.Analyze(a, 10, 5, 3, 5));
    // DC bins covering the whole spectrum.
    s.fullScale = 100;
    // Full scale is valid again, so this call gets past that check and fails in the search: 2000
    // DC bins exceed the 1024 available.
    EXPECT_FALSE(s.Analyze(a, 2000, 5, 3, 5));

    // A never-initialised spectrum has no full-scale power.
    CFFT fft;
    EXPECT_FALSE(a.Analyze(fft, 4096, 1e6, 10, 8, 8, 5, 5));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "[509] Invalid full-scale power = 0",
                               "[510] Fundamental frequency bin not found",
                               "[510] Fundamental frequency bin not found",
                               "[509] Invalid full-scale power = 0",
                           }));
}

// A 16-bit record of a -0.9 dBFS tone with harmonics at -70 and -80 dBc and white noise 70 dB
// below the tone, through the spectrum and the analysis as the dialog runs them.
TEST(SpectrumAnalysis, SyntheticToneMeasuresItsKnownFigures)
{
    FakeAnalysisHost host;
    FftSettings settings;
    settings.FFTMaxEntries = 16384;
    settings.FFTWindowId = CFFT::WindowBlackmanHarris;
    CFFT fft;
    ASSERT_TRUE(fft.Init(&settings, 16));

    const std::uint32_t n = 16384;
    const double rate = 1.6384e6; // 100 Hz bins
    FakeSampleSource b(16, 2, n);
    const double amplitude = 0.9 * b.mid;
    const double signalPower = amplitude * amplitude / 2;
    // The variance is the noise power over the whole spectrum, one part in 1e7 of the tone's
    // power.
    const double sigma = std::sqrt(signalPower / 1e7);
    std::mt19937 gen(42);
    std::normal_distribution<double> noise(0.0, sigma);
    // 1001 whole periods in the record put the tone on bin 1001, which is 100100 Hz with 100 Hz
    // bins.
    const double w = 2 * std::numbers::pi * 1001 / n;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double v =
            amplitude * (std::sin(w * i) + std::pow(10.0, -70.0 / 20) * std::sin(2 * w * i + 0.3) +
                         std::pow(10.0, -80.0 / 20) * std::sin(3 * w * i + 1.1)) +
            noise(gen);
        b.Set(0, 0, i, unsigned(std::lround(b.mid + v)));
    }
    ASSERT_TRUE(fft.Calculate(&b, 0, 0));

    CSpectrumAnalysis a;
    ASSERT_TRUE(a.Analyze(fft, n, rate, 10, 8, 8, 5, 5));
    int order;
    double freq, level, v;
    ASSERT_TRUE(a.GetComponent(0, order, freq, level));
    EXPECT_DOUBLE_EQ(freq, 100100.0);
    EXPECT_NEAR(level, 20 * std::log10(amplitude / (b.mid)), 0.05);
    // Orders 4 and 5 carry no tone but may pick up noise power and be reported, so more than 3
    // components are accepted.
    ASSERT_GE(a.GetComponentCount(), 3);
    ASSERT_TRUE(a.GetComponent(1, order, freq, level));
    EXPECT_EQ(order, 2);
    EXPECT_NEAR(level, -70.0, 0.3);
    ASSERT_TRUE(a.GetComponent(2, order, freq, level));
    EXPECT_EQ(order, 3);
    // The weaker harmonic is nearer to the noise in its window, so its tolerance is wider than
    // that of the second.
    EXPECT_NEAR(level, -80.0, 1.0);

    const double thd = 10 * std::log10(1e-7 + 1e-8);
    // Powers are relative to the tone and add before the logarithm: harmonics and noise give
    // 2.1e-7, about 66.8 dB, or some 10.8 effective bits. Harmonics alone give 1.1e-7, about -69.6
    // dB.
    const double sinad = -10 * std::log10(1e-7 + 1e-8 + 1e-7);
    ASSERT_TRUE(a.GetThd(v));
    EXPECT_NEAR(v, thd, 0.3);
    ASSERT_TRUE(a.GetSnr(v));
    EXPECT_NEAR(v, 70.0, 0.3);
    ASSERT_TRUE(a.GetSfdr(v));
    EXPECT_NEAR(v, 70.0, 0.3);
    ASSERT_TRUE(a.GetSinad(v));
    EXPECT_NEAR(v, sinad, 0.3);
    ASSERT_TRUE(a.GetEnob(v));
    EXPECT_NEAR(v, (sinad - 1.76) / 6.02, 0.05);
    ASSERT_TRUE(a.GetSnrFs(v));
    // The tone is about 0.9 dB below full scale, which raises the figure to about 70.9 dB.
    EXPECT_NEAR(v, 70.0 - 20 * std::log10(amplitude / b.mid), 0.3);
}
