#include "calibration/engine/MeasurementHelpers.h"
#include "core/Tchar_exception.h"

#include <cmath>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// 1 MHz sampling over 1000 bins: one bin is 1 kHz, so bins read as kHz.
CoherentFrequencyRules KilohertzBins()
{
    CoherentFrequencyRules r;
    r.fftEntries = 1000;
    r.maxHarmonicOrder = 3;
    r.dcLeakageBins = 10;
    r.fundamentalLeakageBins = 20;
    r.harmonicLeakageBins = 8;
    r.offsetBins = -1;
    return r;
}

} // namespace

TEST(MeasurementHelpers, AdjustCoherentFrequency)
{
    struct Case
    {
        const char* what;
        double f;
        int orders;
        int offset;
        double expected;
        int moved;
    } const cases[] = {
        // Harmonics 2 and 3 at 200 and 300 kHz: no conflict.
        {"clear", 100e3, 3, -1, 100e3, 0},
        {"one order only", 500e3, 1, -1, 500e3, 0},
        // 2 x 500 kHz folds onto DC (bin 0): moved up by D = 10 bins to 510 kHz, whose
        // harmonics fold to 20 and 470 kHz, both clear.
        {"DC, upwards", 500e3, 3, -1, 510e3, 1},
        // Downwards: 2 x 500 kHz at DC moves by -0 (stays), the third harmonic 1500 -> 500
        // sits on the fundamental: 500 - 20 - 500 = -20 bins to 480 kHz; 960 -> 40 and
        // 1440 -> 440 are clear.
        {"DC stays, fundamental downwards", 500e3, 3, 1, 480e3, 1},
        // 333 kHz: 666 -> 334 lands on the fundamental: up 333 + 20 - 334 = 19 bins, 352 kHz;
        // 704 -> 296, 1056 -> 56 clear.
        {"second harmonic on the fundamental", 333e3, 3, -1, 352e3, 1},
        // 200 kHz with orders up to 4: 400, 600 -> 400 (the third on the second): up
        // 400 + 8 - 400 = 8 bins, 208 kHz: 416, 624 -> 376, 832 -> 168 clear.
        {"third harmonic on the second", 200e3, 4, -1, 208e3, 1},
    };
    for (const Case& c : cases) {
        CoherentFrequencyRules rules = KilohertzBins();
        rules.maxHarmonicOrder = c.orders;
        rules.offsetBins = c.offset;
        double f = c.f;
        EXPECT_EQ(AdjustCoherentFrequency(1e6, f, rules), c.moved) << c.what;
        EXPECT_NEAR(f, c.expected, 1e-6) << c.what;
    }
}

TEST(MeasurementHelpers, CoherentMovesThatCycleEnd)
{
    // Leakage wider than the spectrum: every move conflicts again.
    CoherentFrequencyRules rules = KilohertzBins();
    rules.dcLeakageBins = 600;
    double f = 100e3;
    EXPECT_EQ(AdjustCoherentFrequency(1e6, f, rules), 1);
    EXPECT_TRUE(std::isfinite(f));
}

TEST(MeasurementHelpers, SquareWaveWindowsBetweenTheEdges)
{
    // Half a period of 1 kHz at 1 MS/s is 500 samples.
    const SquareWaveWindows w = SquareWaveMeasuringWindows(100, 600, 500);
    EXPECT_EQ(w.firstStart, 150);
    EXPECT_EQ(w.secondStart, 650);
    EXPECT_EQ(w.count, 400u);
    EXPECT_NO_THROW(SquareWaveMeasuringWindows(0, 550, 500)); // 1.1 half periods
    EXPECT_NO_THROW(SquareWaveMeasuringWindows(0, 450, 500)); // 0.9

    struct Case
    {
        std::int32_t first, second, half;
    } const bad[] = {
        {0, 600, 500}, // 1.2 half periods
        {0, 400, 500}, // 0.8
        {0, 9, 10},    // spans of no samples
        {0, 0, 0},     // no half period at all
    };
    for (const Case& c : bad) {
        try {
            SquareWaveMeasuringWindows(c.first, c.second, c.half);
            ADD_FAILURE() << c.first << ".." << c.second << " / " << c.half;
        } catch (const Tchar_exception& e) {
            EXPECT_EQ(e.Message(), "Rising and falling edges distance is not what is should be");
        }
    }
}

TEST(MeasurementHelpers, ClockAndToleranceConstants)
{
    EXPECT_EQ(CalibrationClockFrequency(29, 1), 1.5e9);
    EXPECT_EQ(CalibrationClockFrequency(29, 0), 1.333e9);
    EXPECT_GT(CalibrationClockFrequency(31, 0), 0.0);

    struct Case
    {
        std::int32_t type;
        kvu::version_pair_t revision;
        std::int32_t coupling;
        double tolerance, tolerance2;
    } const cases[] = {
        {31, {2, 0}, 2, 5.0, 4.0}, {40, {2, 0}, 1, 5.0, 4.0},
        {41, {1, 0}, 2, 5.0, 4.0}, {32, {1, 1}, 1, 5.0, 4.0}, // AC on revision 1.1
        {32, {0, 9}, 1, 5.0, 4.0}, {32, {1, 2}, 1, 2.0, 1.6}, // later revision
        {32, {1, 0}, 2, 2.0, 1.6},                            // DC
        {29, {1, 0}, 1, 2.0, 1.6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OffsetTolerance(c.type, c.revision, c.coupling), c.tolerance) << c.type;
        EXPECT_EQ(OffsetTolerance2(c.type, c.revision, c.coupling), c.tolerance2) << c.type;
    }
    EXPECT_FALSE(HasImpedanceCorrection(0.01));
    EXPECT_TRUE(HasImpedanceCorrection(-0.011));
}
