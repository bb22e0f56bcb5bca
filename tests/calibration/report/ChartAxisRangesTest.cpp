/*
 * Runs one table of lowest and highest data values through the three axis functions and compares
 * the limits and steps they choose. Each row names its axis, and a switch picks the function to
 * call. The power and dynamic functions also take a fallback range, which they return when there
 * are no data.
 */
#include "calibration/report/ChartAxisRanges.h"

#include <gtest/gtest.h>

TEST(ChartAxisRanges, FromTheData)
{
    const ChartAxisRange fallback{-12.0, 6.0, 3.0};
    enum class Axis
    {
        Frequency,
        Power,
        Dynamic
    };
    struct Case
    {
        const char* what;
        Axis axis;
        double low, high;
        ChartAxisRange expected;
    } const cases[] = {
        {"1 MHz to 2 GHz", Axis::Frequency, 1e6, 2e9, {1, 10000, 1}},
        {"10 Hz to 100 MHz", Axis::Frequency, 10, 100e6, {1e-5, 100, 1}},
        {"power across 0", Axis::Power, -0.4, 1.6, {-2, 2, 1}},
        {"power below 0", Axis::Power, -3.2, -1.1, {-4, -1, 0.75}},
        {"power mostly below 0", Axis::Power, -2.5, 0.3, {-3, 3, 1.5}},
        {"power all 0 (grows)", Axis::Power, 0, 0, {0, 1, 0.25}},
        {"power all -0.5", Axis::Power, -0.5, -0.5, {-1, 1, 0.5}},
        {"power all -1", Axis::Power, -1, -1, {-1, 0, 0.25}},
        {"power without data", Axis::Power, 1e308, -1e308, fallback},
        {"SNR 55.3 to 61.8", Axis::Dynamic, 55.3, 61.8, {50, 70, 2}},
        {"all 60 (grows)", Axis::Dynamic, 60, 60, {60, 61, 0.1}},
        {"negative dBc", Axis::Dynamic, -81.2, -64.9, {-90, -60, 3}},
        {"dynamic without data", Axis::Dynamic, 1e9, -1e9, fallback},
    };
    for (const Case& c : cases) {
        ChartAxisRange r;
        switch (c.axis) {
        case Axis::Frequency:
            r = FrequencyAxisMHz(c.low, c.high);
            break;
        case Axis::Power:
            r = PowerSensorYAxis(c.low, c.high, fallback);
            break;
        case Axis::Dynamic:
            r = DynamicYAxis(c.low, c.high, fallback);
            break;
        }
        EXPECT_DOUBLE_EQ(r.minimum, c.expected.minimum) << c.what;
        EXPECT_DOUBLE_EQ(r.maximum, c.expected.maximum) << c.what;
        if (c.axis != Axis::Frequency)
            EXPECT_DOUBLE_EQ(r.step, c.expected.step) << c.what;
    }
}
