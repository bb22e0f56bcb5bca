/*
 * Checks the taps, gains and integer filtering of CFirFilter against closed forms and direct sums.
 * A design sets the double taps, Normalize16 derives 16-bit taps from them, and FilterCodes
 * filters raw unsigned codes in place, matching a sum over the double taps. A redesign or a
 * refused design discards the earlier state, so several tests reuse one object to show that
 * nothing old stays behind. Frequencies passed to a design share the unit of its rate argument,
 * while the gain helper takes cycles per sample: 25 at rate 100 is 0.25.
 */
#include "dsp/FirFilter.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

// |H(f)| at f in cycles per sample.
double Gain(const CFirFilter& f, double freq)
{
    std::complex<double> h = 0;
    for (int i = 0; i < f.GetTapCount(); ++i) {
        // Sums each tap times a unit phasor. The magnitude taken afterwards drops the phase of the
        // filter's delay, so the taps need not be centred on zero.
        h += f.GetTaps()[i] * std::polar(1.0, -2 * kPi * freq * i);
    }
    return std::abs(h);
}

std::vector<double> Taps(const CFirFilter& f)
{
    return {f.GetTaps(), f.GetTaps() + f.GetTapCount()};
}

} // namespace

// The cut-off is 0.25 cycles per sample, so the tap m places from the centre is sin(pi m / 2) /
// (pi m): 0.5 at the centre as the limit, 1/pi for m = 1, and 0 for m = 2.
TEST(FirFilter, RectangularLowPassIsTheIdealSinc)
{
    CFirFilter f;
    ASSERT_TRUE(f.Create(CFirFilter::LowPass, 5, 25.0, 0.0, 100.0, CFirFilter::WindowRectangular));
    const std::vector<double> expected{0, 1 / kPi, 0.5, 1 / kPi, 0};
    ASSERT_EQ(f.GetTapCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(f.GetTaps()[i], expected[i], 1e-15) << i;
    }
    // Even lengths are allowed for a low pass.
    ASSERT_TRUE(f.Create(CFirFilter::LowPass, 6, 0.1, 0.0, 1.0, CFirFilter::WindowHamming));
    EXPECT_EQ(f.GetTapCount(), 6);
}

// Length 101 is odd because the high pass and both band types refuse even lengths.
TEST(FirFilter, DesignsAreSymmetricWithTheirPassAndStopGains)
{
    struct Case
    {
        int type;
        // Band edges in the unit of the rate, 100. The single-edge types pass 0 for the second.
        double f1, f2;
        // Probe points in cycles per sample, not in the unit of the edges: 0.225 is the middle of
        // the band from 15 to 30 at rate 100.
        double passAt, stopAt;
    };
    const Case cases[] = {
        {CFirFilter::LowPass, 10, 0, 0.0, 0.25},
        {CFirFilter::HighPass, 30, 0, 0.5, 0.05},
        {CFirFilter::BandPass, 15, 30, 0.225, 0.0},
        {CFirFilter::BandStop, 15, 30, 0.0, 0.225},
    };
    for (const Case& c : cases) {
        for (int window = CFirFilter::WindowRectangular; window <= CFirFilter::WindowBlackman; ++window) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " window " << window);
            CFirFilter f;
            ASSERT_TRUE(f.Create(c.type, 101, c.f1, c.f2, 100.0, window));
            const auto h = Taps(f);
            for (int i = 0; i < 101; ++i) {
                // Exact equality, not a tolerance: mirrored taps must be the same double, so tap 0
                // equals tap 100 bit for bit.
                ASSERT_EQ(h[i], h[100 - i]) << i;
            }
            // The rectangular and triangular windows trade ripple for a narrow transition.
            const double tolerance = window == 0 ? 0.1 : window == 1 ? 0.05 : 0.02;
            EXPECT_NEAR(Gain(f, c.passAt), 1.0, tolerance);
            // A magnitude cannot be negative, so an upper bound is enough here, while the pass
            // gain may miss 1 on either side.
            EXPECT_LT(Gain(f, c.stopAt), tolerance);
        }
    }
}

// The response of a windowed design is the ideal step smoothed by the window's symmetric spectrum,
// which puts about half the gain right at the edge, 12.5 / 100 = 0.125.
TEST(FirFilter, WindowedLowPassIsHalfGainAtTheCutOff)
{
    CFirFilter f;
    ASSERT_TRUE(f.Create(CFirFilter::LowPass, 201, 12.5, 0, 100.0, CFirFilter::WindowHamming));
    EXPECT_NEAR(Gain(f, 0.125), 0.5, 0.01);
    EXPECT_NEAR(Gain(f, 0.0), 1.0, 0.005);
    // A band from 0 to half the rate passes everything: the board's default filter.
    ASSERT_TRUE(f.Create(CFirFilter::BandPass, 37, 0.0, 50.0, 100.0, CFirFilter::WindowRectangular));
    for (int i = 0; i < 37; ++i) {
        // The upper edge at half the rate makes the sinc vanish at each whole offset but zero,
        // leaving a lone 1 at index 18, the middle of 37 taps.
        EXPECT_NEAR(f.GetTaps()[i], i == 18 ? 1.0 : 0.0, 1e-15) << i;
    }
}

// Divides the design into sinc and window: the rectangular filter supplies the bare sinc taps, and
// the other windows must multiply them without rescaling the gain.
TEST(FirFilter, WindowsFollowTheirFormulas)
{
    const int n = 9;
    // The windows span n - 1 intervals, so they are symmetric about i = 4 and reach their end
    // values exactly at taps 0 and 8.
    const double d = n - 1;
    CFirFilter rect;
    // With cut-off 0.3 the sinc is zero only where 0.6 m is a whole number, first at m = 5. Nine
    // taps reach m = 4, so no reference tap is zero and each window value really is compared.
    ASSERT_TRUE(rect.Create(CFirFilter::LowPass, n, 0.3, 0, 1.0, CFirFilter::WindowRectangular));
    for (int window = CFirFilter::WindowBartlett; window <= CFirFilter::WindowBlackman; ++window) {
        CFirFilter f;
        ASSERT_TRUE(f.Create(CFirFilter::LowPass, n, 0.3, 0, 1.0, window));
        for (int i = 0; i < n; ++i) {
            double w = 0;
            switch (window) {
            case 1:
                // At i = 0 this is 1 - 2 * 4 / 8 = 0, and at the centre i = 4 it is 1.
                w = 1 - 2 * std::abs(i - d / 2) / d;
                break;
            case 2:
                w = 0.5 - 0.5 * std::cos(2 * kPi * i / d);
                break;
            case 3:
                // Unlike the others here, this window does not end at zero: at i = 0 it is 0.54 -
                // 0.46 = 0.08.
                w = 0.54 - 0.46 * std::cos(2 * kPi * i / d);
                break;
            case 4:
                w = 0.42 - 0.5 * std::cos(2 * kPi * i / d) + 0.08 * std::cos(4 * kPi * i / d);
                break;
            }
            EXPECT_NEAR(f.GetTaps()[i], rect.GetTaps()[i] * w, 1e-15) << "window " << window << " tap " << i;
        }
    }
}

TEST(FirFilter, RefusedDesignsLeaveTheFilterEmpty)
{
    korvel::test::LogCapture log;
    CFirFilter f;
    // Starts from a valid design, so the empty state checked next proves that a refusal also
    // clears the earlier taps.
    ASSERT_TRUE(f.Create(CFirFilter::LowPass, 11, 10, 0, 100, 3));
    EXPECT_FALSE(f.Create(CFirFilter::HighPass, 4, 10, 0, 100, 3));
    EXPECT_EQ(f.GetTapCount(), 0);
    EXPECT_EQ(f.GetTaps(), nullptr);
    EXPECT_FALSE(f.Create(CFirFilter::BandPass, 6, 10, 20, 100, 3));
    EXPECT_FALSE(f.Create(CFirFilter::BandStop, 6, 10, 20, 100, 3));
    // Type 4 is one past the band stop, whose id is 3 in the log text below.
    EXPECT_FALSE(f.Create(4, 11, 10, 20, 100, 3));
    EXPECT_FALSE(f.Create(CFirFilter::LowPass, 11, 10, 0, 100, 7));
    EXPECT_FALSE(f.Create(CFirFilter::LowPass, 0, 10, 0, 100, 0));
    EXPECT_FALSE(f.CreateKaiser(9, 10, 0, 1, 10, 100));
    EXPECT_FALSE(f.CreateKaiser(CFirFilter::LowPass, 10, 0, 0, 10, 100)); // no ripple: endless length
    EXPECT_FALSE(f.CreateKaiser(CFirFilter::LowPass, 10, 0, 1, 0, 100));
    EXPECT_EQ(f.GetTapCount(), 0);
    // With no taps there is nothing to scale. This refusal adds no line to the log, as the list
    // below ends with the last Kaiser failure.
    EXPECT_FALSE(f.Normalize16());
    // Compares order and count too. An even length logs its reason and then the general failure,
    // whereas window id 7 logs a single line.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "[1449] For high pass filter, window length must be odd",
                               "[1445] Create sinc function 1 failed",
                               "[1452] For band pass and band stop filters, window length must be odd",
                               "[1445] Create sinc function 2 failed",
                               "[1452] For band pass and band stop filters, window length must be odd",
                               "[1445] Create sinc function 3 failed",
                               "[1445] Create sinc function 4 failed",
                               "Unexpected FIR window id 7",
                               "[1445] Create sinc function 0 failed",
                               "[1446] Create sinc function 9 failed",
                               "[1446] Create sinc function 0 failed",
                               "[1446] Create sinc function 0 failed",
                           }));
}

// Ripple is given in percent and turned into attenuation: 1 % is 40 dB, 0.1 % is 60 dB and 10 % is
// 20 dB. The terms 19 and 51.3 are 40 - 21 and 60 - 8.7, and below 21 dB beta is 0.
TEST(FirFilter, KaiserLengthAndBetaFromRippleAndTransitionWidth)
{
    EXPECT_NEAR(CFirFilter::KaiserBeta(1.0), 0.5842 * std::pow(19.0, 0.4) + 0.07886 * 19, 1e-9);
    EXPECT_NEAR(CFirFilter::KaiserBeta(1.0), 3.395, 0.001);
    EXPECT_NEAR(CFirFilter::KaiserBeta(0.1), 0.1102 * 51.3, 1e-9);
    EXPECT_EQ(CFirFilter::KaiserBeta(10.0), 0.0);

    EXPECT_EQ(CFirFilter::KaiserLength(CFirFilter::LowPass, 1.0, 10.0, 100.0), 24);
    for (int type : {CFirFilter::HighPass, CFirFilter::BandPass, CFirFilter::BandStop}) {
        // The same figures give 24 for a low pass. These types need an odd length, so they get 25.
        EXPECT_EQ(CFirFilter::KaiserLength(type, 1.0, 10.0, 100.0), 25) << type;
    }

    CFirFilter f;
    ASSERT_TRUE(f.CreateKaiser(CFirFilter::BandPass, 20, 30, 1.0, 10.0, 100.0));
    EXPECT_EQ(f.GetTapCount(), 25);

    // 0.1 % ripple is 60 dB down beyond the transition band.
    ASSERT_TRUE(f.CreateKaiser(CFirFilter::LowPass, 20, 0, 0.1, 5.0, 100.0));
    // The transition of width 5 is centred on the cut-off 20, so it ends at 22.5, or 0.225 of the
    // rate. The extra 0.01 keeps the scan clear of the edge.
    for (double freq = 0.225 + 0.01; freq < 0.5; freq += 0.002) {
        ASSERT_LT(Gain(f, freq), 0.0012) << freq;
    }
    EXPECT_NEAR(Gain(f, 0.0), 1.0, 0.002);
}

TEST(FirFilter, Normalize16ScalesTheLargestMagnitudeTo32767)
{
    CFirFilter f;
    ASSERT_TRUE(f.Create(CFirFilter::LowPass, 5, 25.0, 0.0, 100.0, CFirFilter::WindowRectangular));
    ASSERT_TRUE(f.Normalize16());
    const std::int16_t* t = f.GetTaps16();
    // Taps 0, 1/pi, 0.5: the centre becomes 32767, 1/pi scales by 65534 and truncates.
    EXPECT_EQ(t[2], 32767);
    // 65534 / pi is about 20860.1, so the tap is 20860.
    EXPECT_EQ(t[1], std::int16_t(std::trunc(65534 / kPi)));
    EXPECT_EQ(t[3], t[1]);
    EXPECT_EQ(t[0], 0);

    // Negative largest magnitude: -32767 there, truncation toward zero elsewhere.
    ASSERT_TRUE(f.Create(CFirFilter::HighPass, 3, 37.5, 0.0, 100.0, CFirFilter::WindowRectangular));
    ASSERT_TRUE(f.Normalize16());
    // Three symmetric taps hold two distinct magnitudes, so the end and the centre are enough to
    // find the largest.
    const double m = std::max(std::abs(f.GetTaps()[0]), std::abs(f.GetTaps()[1]));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.GetTaps16()[i], std::int16_t(std::trunc(f.GetTaps()[i] * 32767 / m))) << i;
    }

    // All-zero taps keep scale 1: every 16-bit tap 0.
    ASSERT_TRUE(f.Create(CFirFilter::BandPass, 5, 20, 20, 100.0, CFirFilter::WindowRectangular));
    // An empty band counts as success, although 32767 cannot be divided by a largest magnitude of
    // 0.
    ASSERT_TRUE(f.Normalize16());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(f.GetTaps16()[i], 0);
    }
    // A redesign drops the 16-bit taps of the old one until normalised again.
    ASSERT_TRUE(f.Create(CFirFilter::LowPass, 63, 20, 0, 100.0, CFirFilter::WindowHamming));
    EXPECT_EQ(f.GetTaps16(), nullptr);
}

// Output j is the sum of x[j + k] times tap k, so it depends on codes at and after j. The filter
// writes count minus taps outputs and returns that number, leaving the last codes as they were.
TEST(FirFilter, FilterCodesCorrelatesInPlaceAndLeavesTheTail)
{
    CFirFilter pick;
    ASSERT_TRUE(
        pick.Create(CFirFilter::BandPass, 3, 0.0, 50.0, 100.0, CFirFilter::WindowRectangular)); // [0 1 0]
    std::vector<std::uint8_t> x8{10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    // Ten codes and three taps give 10 - 3 = 7 outputs. The taps pick x[j + 1], so 20 to 80 move
    // down one place and 80, 90, 100 stay.
    EXPECT_EQ(pick.FilterCodes(x8.data(), 1, x8.size(), 1), 7u);
    EXPECT_EQ(x8, (std::vector<std::uint8_t>{20, 30, 40, 50, 60, 70, 80, 80, 90, 100}));

    // Interleaved 16-bit codes: only every second code is the channel's.
    std::vector<std::uint16_t> x16(20);
    for (int i = 0; i < 10; ++i) {
        x16[2 * i] = std::uint16_t(1000 * (i + 1));
        x16[2 * i + 1] = 7;
    }
    // The arguments after the data are bytes per code, codes per channel and stride, so the count
    // is 10 although the vector holds 20.
    EXPECT_EQ(pick.FilterCodes(x16.data(), 2, 10, 2), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(x16[2 * i], 1000 * (i + 2)) << i;
        EXPECT_EQ(x16[2 * i + 1], 7);
    }

    // A moving average over a constant keeps it (within truncation).
    CFirFilter average;
    // At a cut-off of half the rate the taps come out as 0 0 1 0 0 up to rounding, so their sum is
    // close to 1.
    ASSERT_TRUE(average.Create(CFirFilter::LowPass, 5, 50.0, 0, 100.0, CFirFilter::WindowRectangular));
    const double gain = [&] {
        double s = 0;
        for (int i = 0; i < 5; ++i) {
            s += average.GetTaps()[i];
        }
        return s;
    }();
    std::vector<std::uint16_t> flat(64, 40000);
    EXPECT_EQ(average.FilterCodes(flat.data(), 2, flat.size(), 1), 59u);
    // The gain acts on the distance from the middle of the code range, 32767.5, not on the raw
    // code. Truncation may turn a result just under 40000 into 39999, hence the tolerance of 1.
    const int expected = int(std::trunc((40000 - 32767.5) * gain + 32767.5));
    for (int i = 0; i < 59; ++i) {
        EXPECT_NEAR(flat[i], expected, 1) << i;
    }

    // Values beyond the container saturate rather than wrap; records no longer than the filter
    // are left alone.
    std::vector<std::uint8_t> loud{250, 250, 250, 250, 5, 5, 5, 5};
    CFirFilter twice;
    ASSERT_TRUE(twice.Create(CFirFilter::LowPass, 1, 100.0, 0, 100.0, CFirFilter::WindowRectangular)); // [2]
    EXPECT_EQ(twice.FilterCodes(loud.data(), 1, loud.size(), 1), 7u);
    // The 8-bit middle is 127.5. Code 250 gives 2 * 122.5 + 127.5 = 372.5, clipped to 255, and
    // code 5 gives -117.5, clipped to 0. The last 5 is the unfiltered tail of one code.
    EXPECT_EQ(loud, (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 0, 0, 5}));
    EXPECT_EQ(pick.FilterCodes(loud.data(), 1, 3, 1), 0u);
}

TEST(FirFilter, FilterCodesMatchesTheDirectSumOverLongRecords)
{
    for (int taps : {63, 2501}) {
        SCOPED_TRACE(taps);
        CFirFilter f;
        ASSERT_TRUE(f.Create(CFirFilter::LowPass, taps, 10.0, 0, 100.0, CFirFilter::WindowBlackman));
        std::vector<std::uint16_t> x(12345);
        for (std::size_t i = 0; i < x.size(); ++i) {
            // The sine and the sawtooth-like term together stay between about 12768 and 53767, so
            // this record never wraps when it is cast to 16 bits.
            x[i] = std::uint16_t(32768 + 20000 * std::sin(0.01 * double(i)) + double((i * 7919) % 1000));
        }
        // Starts as a copy so that the unfiltered tail is already right. The sums below read x,
        // which must still be unfiltered at that point.
        std::vector<std::uint16_t> expected = x;
        for (std::size_t j = 0; j + taps < x.size(); ++j) {
            double a = 0;
            for (int k = 0; k < taps; ++k) {
                a += (double(x[j + k]) - 32767.5) * f.GetTaps()[k];
            }
            // Truncates before clamping and converting. The comparison below is exact, so the
            // filter has to give the same whole code as this sum, for the short and the long
            // filter alike.
            expected[j] = std::uint16_t(std::clamp(std::trunc(a + 32767.5), 0.0, 65535.0));
        }
        EXPECT_EQ(f.FilterCodes(x.data(), 2, x.size(), 1), x.size() - taps);
        EXPECT_EQ(x, expected);
    }
}
