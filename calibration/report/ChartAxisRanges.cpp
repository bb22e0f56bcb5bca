/*
 * Rounds data spans outwards to chart axis limits: decades for frequency, whole units or tens for
 * the y axes.
 */
#include "calibration/report/ChartAxisRanges.h"

#include <cmath>

ChartAxisRange FrequencyAxisMHz(double lowestHz, double highestHz)
{
    ChartAxisRange range;
    // Both frequencies must be above zero for the logarithm; 300 kHz to 150 MHz gives 0.1 to 1000.
    range.minimum = std::pow(10.0, std::floor(std::log10(lowestHz * 1e-6)));
    range.maximum = std::pow(10.0, std::ceil(std::log10(highestHz * 1e-6)));
    range.step = 1.0;
    return range;
}

ChartAxisRange PowerSensorYAxis(double smallest, double largest, const ChartAxisRange& fallback)
{
    // The negated test also sends NaN to the fallback.
    if (!(smallest <= largest))
        return fallback;
    ChartAxisRange range;
    range.minimum = std::floor(smallest);
    range.maximum = std::ceil(largest);
    // The sign of 0 counts as positive.
    if ((range.minimum < 0.0) != (range.maximum < 0.0)) {
        // The larger magnitude sets both ends, so -0.3 to 1.2 becomes -2 to 2; -1.4 to -0.2 does
        // too, as its maximum rounds to zero.
        if (std::fabs(range.maximum) >= std::fabs(range.minimum))
            range.minimum = -std::fabs(range.maximum);
        else
            range.maximum = std::fabs(range.minimum);
    }
    // Equal errors (a sensor that reads what it should) would give a grid step of 0.
    if (range.maximum - range.minimum < 1e-9)
        range.maximum = range.minimum + 1.0;
    range.step = (range.maximum - range.minimum) * 0.25;
    return range;
}

ChartAxisRange DynamicYAxis(double smallest, double largest, const ChartAxisRange& fallback)
{
    if (!(smallest <= largest))
        return fallback;
    ChartAxisRange range;
    // For example, -37 to 12 becomes -40 to 20, with a step of 6.
    range.minimum = 10.0 * std::floor(smallest / 10.0);
    range.maximum = 10.0 * std::ceil(largest / 10.0);
    if (std::fabs(range.maximum - range.minimum) < 1e-9)
        range.maximum = range.minimum + 1.0;
    range.step = (range.maximum - range.minimum) / 10.0;
    return range;
}
