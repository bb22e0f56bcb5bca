#pragma once

#include "core/ChartPoint.h"

#include <vector>

// The frequency response of FIR taps as the filter dialog charts it, and the axis rounding of
// that chart. Plain functions, no Qt.

// |H(a)| = |sum_i h(i) e^(-j 2 pi a i)| at the normalised frequencies a = 0, 0.001, ... while
// a <= 0.5 (500 points), each point (100 a, |H|) in percent of the sample rate. When the largest
// |H| is above 0, every value becomes dB relative to it; an all-zero filter keeps its zeros.
// points is refilled (its capacity reused).
void ComputeFilterResponse(const double* taps, int count, std::vector<CChartPoint>& points);

// 1-2-5 rounding: x / s times 10, 5, 2 or 1 for the first of s > 5, s > 2, s > 1, s > 0, where s
// is |x| scaled by powers of ten into [1, 10); 0 for x = 0.
double RoundOneTwoFive(double x);

// The response chart's x axis from 0 to count * step, for the largest x of its points.
struct FilterChartAxis
{
    double step = 0.1;
    int count = 0;
};
FilterChartAxis FilterResponseAxis(double largestX);
