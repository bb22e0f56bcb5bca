/*
 * Checks the in-place real transform against a slow reference sum, known tones, energy and the
 * round trip. The spectrum of n values is packed into n doubles: the zero-frequency value at 0,
 * the half-rate value at 1, then real and imaginary pairs from 2 on. Forward results are unscaled
 * and use a plus sign on the sine part. Some tests switch on the background planner, which is
 * shared by the whole process and so must be idle and off before the next test.
 */
#include "dsp/RealFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

// Transforms x through an array of the transform's size, as a spectrum object holds it.
struct Fft
{
    // Allocates what RealFftDataSize asks for, not maxN doubles. One object serves shorter inputs
    // too, but x must not be longer than maxN.
    explicit Fft(int maxN) : data(RealFftDataSize(maxN)) {}
    void Run(std::vector<double>& x, int direction = 1)
    {
        std::copy(x.begin(), x.end(), data.begin());
        RealFft(int(x.size()), direction, data.data());
        std::copy(data.begin(), data.begin() + std::ptrdiff_t(x.size()), x.begin());
    }
    std::vector<double> data;
};

// Direct sum in the packed layout, for even n. With n = 8, bin 3 goes to elements 6 and 7 and bin
// 4 to element 1.
std::vector<double> Naive(const std::vector<double>& x)
{
    const std::size_t n = x.size();
    // Long double tables keep the reference's own rounding small next to the tolerance where that
    // type is wider than double.
    std::vector<long double> cs(n), sn(n);
    for (std::size_t j = 0; j < n; ++j) {
        const long double a = 2 * std::numbers::pi_v<long double> * j / n;
        cs[j] = std::cos(a);
        sn[j] = std::sin(a);
    }
    std::vector<double> out(n);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        long double re = 0, im = 0;
        // Steps j * k modulo n to stay inside the tables. For n = 8 and k = 3 the index runs 0, 3,
        // 6, 1, 4 and so on.
        for (std::size_t j = 0, jk = 0; j < n; ++j, jk = (jk + k) % n) {
            re += x[j] * cs[jk];
            im += x[j] * sn[jk];
        }
        if (k == 0) {
            out[0] = double(re);
        } else if (k == n / 2) {
            // The sine part is zero for this bin and for bin 0, so both real values fit in the
            // first pair. For n = 2 these are the whole output.
            out[1] = double(re);
        } else {
            out[2 * k] = double(re);
            out[2 * k + 1] = double(im);
        }
    }
    return out;
}

// A fixed seed gives the same input on each run, so a failure can be repeated.
std::vector<double> Random(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> x(n);
    for (auto& v : x) {
        v = d(gen);
    }
    return x;
}

// Reads b over the length of a, so b must be at least as long.
double MaxDiff(const std::vector<double>& a, const std::vector<double>& b)
{
    double m = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        m = std::max(m, std::abs(a[i] - b[i]));
    }
    return m;
}

} // namespace

TEST(RealFft, MatchesNaiveDftForEveryLayoutSize)
{
    for (int n : {2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096}) {
        SCOPED_TRACE(n);
        auto x = Random(n, 17u + n);
        const auto expected = Naive(x);
        Fft fft(n);
        fft.Run(x);
        // The allowed error grows with the length because the outputs are unscaled sums of n
        // terms.
        EXPECT_LT(MaxDiff(x, expected), 1e-12 * n) << "n=" << n;
    }
}

// The planner thread on for one test, as in the program; off again once it is idle.
struct BackgroundPlanning
{
    BackgroundPlanning() { RealFftSetBackgroundPlanning(true); }
    // Runs on an early return from a failed ASSERT as well, so the planner does not stay on for
    // later tests.
    ~BackgroundPlanning()
    {
        RealFftWaitForPlans();
        RealFftSetBackgroundPlanning(false);
    }
};

TEST(RealFft, EveryAlignmentAndPlanGiveTheSameResult)
{
    BackgroundPlanning planner;
    for (int n : {8, 512, 8192}) {
        SCOPED_TRACE(n);
        const auto x = Random(n, 99u + n);
        const auto expected = Naive(x);
        // Data at every double's offset from a 64-byte boundary, each planned on the spot (quick),
        // then again once the measured plans replaced the quick ones.
        std::vector<unsigned char> bytes((RealFftDataSize(n) + 9) * sizeof(double) + 64);
        // Rounds the address up to a multiple of 64: 100 becomes 163 / 64 * 64 = 128. The spare
        // bytes in the buffer cover this shift and the largest offset of 56.
        const auto base = (reinterpret_cast<std::uintptr_t>(bytes.data()) + 63) / 64 * 64;
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t offset : {0, 8, 16, 24, 32, 40, 48, 56}) {
                auto* data = reinterpret_cast<double*>(base + offset);
                // The transform overwrites its input, so the data must be copied in again for each
                // offset.
                std::memcpy(data, x.data(), n * sizeof(double));
                RealFft(n, 1, data);
                std::vector<double> y(n);
                std::memcpy(y.data(), data, n * sizeof(double));
                EXPECT_LT(MaxDiff(y, expected), 1e-12 * n) << "offset " << offset << " pass " << pass;
            }
            RealFftWaitForPlans();
        }
    }
}

TEST(RealFft, ThreadsTransformAtOnce)
{
    // Declared first and so destroyed last, after the threads have been joined.
    BackgroundPlanning planner;
    // Lengths planned ahead, and others each thread meets first, all while the planner measures.
    std::vector<double> ahead(RealFftDataSize(1 << 13));
    RealFftPlanAhead(1 << 13, ahead.data());
    std::vector<std::thread> threads;
    // Starting at 1.0 makes a slot that is never filled fail the check. Each thread writes its own
    // element, so no lock is needed.
    std::vector<double> errors(6, 1.0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &errors] {
            // Lengths 2048, 4096 and 8192, each used by two threads. Just the last was planned
            // ahead.
            const int n = 1 << (11 + t % 3);
            const auto x = Random(n, 40u + t);
            const auto expected = Naive(x);
            std::vector<double> data(RealFftDataSize(n));
            double worst = 0;
            for (int round = 0; round < 20; ++round) {
                std::copy(x.begin(), x.end(), data.begin());
                RealFft(n, 1, data.data());
                worst = std::max(worst, MaxDiff(std::vector<double>(data.begin(), data.begin() + n), expected));
            }
            errors[t] = worst / n;
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (double e : errors) {
        EXPECT_LT(e, 1e-12);
    }
    // The array ahead is destroyed before the guard's own wait runs, so this wait ends the
    // planning while the array still exists.
    RealFftWaitForPlans();
}

TEST(RealFft, KeepsEnergyParseval)
{
    for (int n : {1024, 65536}) {
        auto x = Random(n, 5);
        double timeEnergy = 0;
        for (double v : x) {
            timeEnergy += v * v;
        }
        Fft fft(n);
        fft.Run(x);
        // The zero and half-rate values occur once in the full spectrum. The other bins each stand
        // for a conjugate pair and are counted twice below.
        double freqEnergy = x[0] * x[0] + x[1] * x[1];
        for (int k = 1; k < n / 2; ++k) {
            freqEnergy += 2 * (x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]);
        }
        EXPECT_NEAR(freqEnergy / n, timeEnergy, 1e-9 * timeEnergy);
    }
}

// A whole number of periods, 1234, puts the tone in one bin without leakage. A cosine gives n / 2
// = 32768 in the real part and a sine gives the same, positive, in the imaginary part.
TEST(RealFft, PureTonesLandInTheirBinWithThePlusSineSign)
{
    const int n = 1 << 16;
    const int m = 1234;
    std::vector<double> c(n), s(n);
    for (int j = 0; j < n; ++j) {
        c[j] = std::cos(2 * kPi * m * j / n);
        s[j] = std::sin(2 * kPi * m * j / n);
    }
    Fft fft(n);
    fft.Run(c);
    fft.Run(s);
    EXPECT_NEAR(c[2 * m], n / 2.0, 1e-7);
    EXPECT_NEAR(c[2 * m + 1], 0.0, 1e-7);
    EXPECT_NEAR(s[2 * m], 0.0, 1e-7);
    EXPECT_NEAR(s[2 * m + 1], n / 2.0, 1e-7);
    for (int i = 0; i < n; ++i) {
        if (i != 2 * m && i != 2 * m + 1) {
            ASSERT_NEAR(c[i], 0.0, 1e-7) << i;
            ASSERT_NEAR(s[i], 0.0, 1e-7) << i;
        }
    }
}

TEST(RealFft, EdgeInputs)
{
    Fft fft(64);
    std::vector<double> two{3.0, 5.0};
    fft.Run(two);
    // For two values the output is their sum and difference: 3 + 5 = 8 and 3 - 5 = -2.
    EXPECT_EQ(two, (std::vector<double>{8.0, -2.0}));

    for (int n : {4, 64}) {
        std::vector<double> constant(n, 2.5), alternating(n);
        for (int j = 0; j < n; ++j) {
            alternating[j] = (j % 2) ? -1.0 : 1.0;
        }
        fft.Run(constant);
        fft.Run(alternating);
        EXPECT_NEAR(constant[0], n * 2.5, 1e-12);
        // Alternating signs are the half-rate tone, whose value sits in element 1.
        EXPECT_NEAR(alternating[1], n, 1e-12);
        for (int i = 1; i < n; ++i) {
            EXPECT_NEAR(constant[i], 0.0, 1e-12) << i;
        }
        for (int i = 0; i < n; ++i) {
            if (i != 1) {
                EXPECT_NEAR(alternating[i], 0.0, 1e-12) << i;
            }
        }
    }
}

TEST(RealFft, InverseGivesHalfLengthTimesTheInput)
{
    for (int n : {2, 4, 16, 4096}) {
        const auto x = Random(n, 11);
        auto y = x;
        Fft fft(n);
        fft.Run(y, 1);
        fft.Run(y, -1);
        for (auto& v : y) {
            // A forward and an inverse pass together multiply by n / 2, so 2 / n restores the
            // input. For n = 4 that means halving.
            v *= 2.0 / n;
        }
        EXPECT_LT(MaxDiff(x, y), 1e-12 * n) << n;
    }
}
