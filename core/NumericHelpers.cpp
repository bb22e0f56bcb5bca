/*
 * Independent, stateless calculations for axis steps, link speed, bit and channel indices and
 * print lengths. Bad input yields a fallback value, except in ChannelIndexFromId, which throws.
 */
#include "core/NumericHelpers.h"

#include "kvx/BoardIdentity.h"

#include <bit>
#include <cmath>
#include <limits>

double RoundUpTo125(double x)
{
    // Zero would never leave the m < 1 loop below, nor infinity the m >= 10 loop.
    if (x == 0 || std::isnan(x))
        return std::numeric_limits<double>::quiet_NaN();
    if (std::isinf(x))
        return x;
    const double sign = x < 0 ? -1.0 : 1.0;
    double m = std::fabs(x);
    int decades = 0;
    while (m >= 10) {
        m *= 0.1;
        ++decades;
    }
    while (m < 1) {
        m *= 10;
        --decades;
    }
    // m is now in 1..10: 300 became 3 with two decades, takes step 5 and returns 500; 70 takes 10
    // and returns 100.
    double step = m == 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10;
    for (; decades > 0; --decades)
        step *= 10;
    for (; decades < 0; ++decades)
        step *= 0.1;
    return sign * step;
}

int SignOf(double x)
{
    return x >= 0 ? 1 : -1;
}

double PcieBytesPerSecond(int lanes, double rate)
{
    const double effective = rate >= 8 ? rate : rate * 0.8;
    return lanes * effective * 1e9 / 8;
}

unsigned BitIndex16(int value)
{
    for (unsigned i = 0; i < 16; ++i)
        if ((1 << i) == value)
            return i;
    return 0;
}

int ChannelIndexFromId(int channelId)
{
    // Zero has no set bit whose position could be the index.
    if (channelId == 0)
        return -1;
    const auto channel = kvx::from_c<kvx::channel_t>(channelId);
    return std::countr_zero(static_cast<std::uint32_t>(channel));
}

double InchesToUnit(double inches, int unitId)
{
    switch (unitId) {
    case 1:
        return inches * 25.4;
    case 2:
        return inches * 2.54;
    default:
        return inches;
    }
}

// The arguments come in the opposite order to InchesToUnit; swapped ones still compile, as int and
// double convert silently.
double UnitToInches(int unitId, double value)
{
    switch (unitId) {
    case 1:
        return value / 25.4;
    case 2:
        return value / 2.54;
    default:
        return value;
    }
}

unsigned UnitDecimals(int unitId)
{
    switch (unitId) {
    case 1:
        return 1;
    case 2:
        return 2;
    default:
        return 3;
    }
}
