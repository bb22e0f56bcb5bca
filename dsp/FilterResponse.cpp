/*
 * Turns FIR taps into the points of a magnitude chart and picks round steps for its x axis. The
 * sum over the taps is evaluated directly at each frequency while the peak is tracked; decibels
 * need a second pass, because the peak is known only at the end. The axis code rounds about a
 * tenth of the largest x to 1, 2 or 5 times a power of ten.
 */
#include "dsp/FilterResponse.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void ComputeFilterResponse(const double* taps, int count, std::vector<CChartPoint>& points)
{
    points.clear();
    points.reserve(500);
    const int n = taps ? std::max(count, 0) : 0;
    double peak = 0.0;
    // The frequencies step by repeated addition, so the last one is the sum's, below 0.5.
    for (double a = 0.0; a <= 0.5; a += 0.001) {
        // Rotating phasor: one complex multiply per tap in place of a cosine and a sine.
        const double w = -2.0 * std::numbers::pi * a;
        const double stepRe = std::cos(w);
        const double stepIm = std::sin(w);
        double re = 0.0;
        double im = 0.0;
        double pRe = 1.0;
        double pIm = 0.0;
        for (int i = 0; i < n; ++i) {
            re += taps[i] * pRe;
            im += taps[i] * pIm;
            const double nextRe = pRe * stepRe - pIm * stepIm;
            pIm = pRe * stepIm + pIm * stepRe;
            pRe = nextRe;
        }
        const double magnitude = std::hypot(re, im);
        peak = std::max(peak, magnitude);
        points.push_back({100.0 * a, magnitude});
    }
    if (peak > 0.0)
        for (CChartPoint& p : points)
            p.y = 20.0 * std::log10(p.y / peak);
}

double RoundOneTwoFive(double x)
{
    // Zero or infinity would never leave the scaling loops below, so they return 0 first.
    double s = std::fabs(x);
    if (s == 0.0 || !std::isfinite(s))
        return 0.0;
    while (s >= 10.0)
        s /= 10.0;
    while (s < 1.0)
        s *= 10.0;
    // Carries the sign and the power of ten: 0.37 gives s = 3.7 and decade 0.1, hence 0.5.
    const double decade = x / s;
    if (s > 5.0)
        return decade * 10.0;
    if (s > 2.0)
        return decade * 5.0;
    if (s > 1.0)
        return decade * 2.0;
    return decade;
}

FilterChartAxis FilterResponseAxis(double largestX)
{
    // A largest x of 49.9 gives c = 50, step 5 and count 10.
    const double c = std::ceil(largestX);
    FilterChartAxis axis;
    if (c < 1.1)
        axis.step = 0.1;
    else if (c <= 10.0)
        axis.step = RoundOneTwoFive(std::ceil(c) / 10.0);
    else
        axis.step = RoundOneTwoFive(std::ceil(c / 10.0));
    axis.count = axis.step > 0.0 ? static_cast<int>(std::ceil(c / axis.step)) : 0;
    return axis;
}
