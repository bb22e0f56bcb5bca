/*
 * Turns a channel's raw 10-bit codes into physical values and judges the last value against two
 * bands, error and warning. The conversion depends on the channel's kind and on its scale fields,
 * so these must be set before a code is converted. The judging methods work on the stored actual
 * value, which the owner of the channel has to update first. A band exists only while its high
 * limit lies above its low one, and equal limits switch it off.
 */
#include "plugins/Voltwatch/AdtChannel.h"

#include "platform/Format.h"
#include "plugins/common/PluginHost.h"
#include "sim/SimPsuReading.h"

#include <algorithm>
#include <cmath>

double CAdtChannel::CodeToValue(std::int32_t code) const
{
    if (code > 1023 || code < 0) {
        CPluginHost::Instance().Log("[857] Code out of range %d", code);
        code = code < 0 ? 0 : 1023;
    }
    // Codes above 512 are negative quarter degrees: 1023 gives (511 - 512) * 0.25 = -0.25, while
    // 100 gives 25. Scale and offset play no part here.
    if (kind == KindInternalTemperature)
        return code > 512 ? ((code % 512) - 512) * 0.25 : code * 0.25;
    double value = code * fullScale / 1024.0;
    // The diode voltage is first taken relative to diodeOffset, then scaled to degrees. With
    // offset 0.708, gain -666.67 and a final offset of 80, 0.738 V gives about 60 degrees.
    if (kind == KindDiodeTemperature)
        value = (value - diodeOffset) * gain;
    return value + offset;
}

std::int32_t CAdtChannel::SimulatedCode(double errorFraction, int draw) const
{
    SimPsuInput input;
    input.type = kind;
    input.ideal = ideal;
    input.offset = offset;
    input.fullScale = fullScale;
    input.gain = gain;
    input.diodeOffset = diodeOffset;
    input.limitFraction = errorFraction;
    return SimulatedPsuCode(input, draw);
}

void CAdtChannel::SetDefaultLimits(double errorFraction, double warningFraction)
{
    if (kind == KindVoltage) {
        // The band is built from the magnitude so that high stays above low on negative rails: -5
        // V with a fraction of 0.1 gives -4.5 and -5.5.
        const double magnitude = std::fabs(ideal);
        SetLimits(ideal + magnitude * errorFraction, ideal - magnitude * errorFraction,
                  ideal + magnitude * warningFraction, ideal - magnitude * warningFraction);
    } else if (kind == KindInternalTemperature || kind == KindDiodeTemperature) {
        SetLimits(120.0, -40.0, 90.0, 30.0);
    } else {
        SetLimits(0.0, 0.0, 0.0, 0.0);
    }
}

void CAdtChannel::SetLimits(double high, double low, double warningHighValue, double warningLowValue)
{
    limitHigh = high;
    limitLow = low;
    warningHigh = warningHighValue;
    warningLow = warningLowValue;
}

bool CAdtChannel::GetErrorLimits(double& high, double& low) const
{
    high = limitHigh;
    low = limitLow;
    // Both outputs are written even when the result is false.
    return high > low;
}

bool CAdtChannel::GetWarningLimits(double& high, double& low) const
{
    high = warningHigh;
    low = warningLow;
    return high > low;
}

bool CAdtChannel::IsOutsideErrorLimits() const
{
    // A reading equal to a limit already counts as outside.
    return limitHigh > limitLow && (actual <= limitLow || actual >= limitHigh);
}

bool CAdtChannel::IsOutsideWarningLimits() const
{
    return warningHigh > warningLow && (actual <= warningLow || actual >= warningHigh);
}

std::string CAdtChannel::GetToolTipText() const
{
    if (kind == KindAbsent)
        return "Not available";
    if (kind == KindUnassigned)
        return platform::Format("%s\r\nNo input", name);
    // Driver channels carry no label, so their name is shown instead.
    const std::string& title = label.empty() ? name : label;
    double high = limitHigh, low = limitLow;
    // A diode's negative gain turns its limit codes round.
    if (kind == KindDiodeTemperature && high < low)
        std::swap(high, low);
    const bool limits = high > low;
    // clang-format off
    if (kind == KindInternalTemperature || kind == KindDiodeTemperature)
        return limits ? platform::Format("%s\r\nIdeal: %g °C\nLimit low: %.3g °C\nLimit high: %.3g °C", title, ideal, low, high)
                      : platform::Format("%s\r\nIdeal: %g °C\nLimit low: None\nLimit high: None", title, ideal);
    if (kind == KindCurrent)
        return limits ? platform::Format("%s\r\nIdeal: %.3g A\nLimit low: %.3g A\nLimit high: %.3g A", title, ideal, low, high)
                      : platform::Format("%s\r\nIdeal: %.3g A\nLimit low: None\nLimit high: None", title, ideal);
    return limits ? platform::Format("%s\r\nIdeal: %.3g V\nLimit low: %.3g V\nLimit high: %.3g V", title, ideal, low, high)
                  : platform::Format("%s\r\nIdeal: %.3g V\nLimit low: None\nLimit high: None", title, ideal);
    // clang-format on
}
