#pragma once

// The axis ranges of the report's response charts, from the data they show.

struct ChartAxisRange
{
    double minimum = 0.0;
    double maximum = 0.0;
    double step = 0.0; // grid step; not used by a logarithmic axis
};

// Whole decades in MHz around a frequency span given in Hz: 10^floor(log10(lowest MHz)) to
// 10^ceil(log10(highest MHz)).
ChartAxisRange FrequencyAxisMHz(double lowestHz, double highestHz);

// The y axis of a power sensor chart over its smallest and largest error (dB): whole dB
// outside them, symmetric about 0 when they lie on both sides of it, four grid steps. A span
// of 0 grows to 1 dB upwards; with no data (smallest above largest) the fallback is used.
ChartAxisRange PowerSensorYAxis(double smallest, double largest, const ChartAxisRange& fallback);

// The y axis of a dynamic response chart over its smallest and largest value: whole tens
// outside them, ten grid steps; a span of 0 grows to 1 upwards; with no data (smallest above
// largest) the fallback is used.
ChartAxisRange DynamicYAxis(double smallest, double largest, const ChartAxisRange& fallback);
