/*
 * Converts raw 10-bit sensor codes into physical values and holds the limit and warning levels
 * that go with them. The channel's type selects both the conversion formula and the default
 * levels, so type, scaling and ideal must be set before either is used.
 */
#include "board/PsuSensorChannelInfo.h"

#include "core/LogFile.h"

#include <cmath>

bool CPsuSensorChannelInfo::CodeToValue(std::int32_t code, double* value) const
{
    // The unsigned cast turns a negative code into a huge number, so one comparison catches both
    // ends.
    if (static_cast<std::uint32_t>(code) > 1023) {
        LogPrintf("[1379] Code out of range %d", code);
        code = code < 0 ? 0 : 1023;
    }
    double x;
    if (type == TypeInternalTemperature) {
        // Two's complement in 0.25 degree steps; 512 reads as +128 degrees.
        x = (code <= 512 ? code : code - 1024) * 0.25;
    } else {
        x = code * fullScale / 1024.0;
        if (type == TypeDiodeTemperature)
            x = (x - diodeOffset) * gain;
        x += offset;
    }
    if (value)
        *value = x;
    return true;
}

bool CPsuSensorChannelInfo::GetLimits(double& high, double& low) const
{
    high = limitHigh;
    low = limitLow;
    return limitHigh > limitLow;
}

void CPsuSensorChannelInfo::SetDefaultLimits()
{
    switch (type) {
    case TypeVoltage: {
        // The magnitude keeps high above low for a negative ideal: -5 with a fraction of 0.1 gives
        // -4.5 and -5.5.
        const double magnitude = std::fabs(ideal);
        SetLimits(ideal + magnitude * limitFraction, ideal - magnitude * limitFraction,
                  ideal + magnitude * warningFraction, ideal - magnitude * warningFraction);
        break;
    }
    case TypeInternalTemperature:
    case TypeDiodeTemperature:
        SetLimits(120.0, -40.0, 90.0, 30.0);
        break;
    default:
        SetLimits(0.0, 0.0, 0.0, 0.0);
        break;
    }
}

void CPsuSensorChannelInfo::SetLimits(double high, double low, double warnHigh, double warnLow)
{
    limitHigh = high;
    limitLow = low;
    warningHigh = warnHigh;
    warningLow = warnLow;
}
