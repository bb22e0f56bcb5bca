#pragma once

#include <cstdint>
#include <string>

// One sensor channel of the power monitor: an ADT7411 input of a register board or a channel the
// driver lists. Converts 10-bit codes into volts, amperes or degrees Celsius and judges the
// last reading against its limits.
class CAdtChannel
{
public:
    enum Kind : std::int32_t
    {
        KindAbsent = 0,
        KindUnassigned = 1, // present, not read
        KindVoltage = 2,
        KindInternalTemperature = 3, // the chip's own quarter degrees
        KindDiodeTemperature = 4,    // from a diode voltage
        KindCurrent = 5,
    };

    // Back to an absent channel (full scale 2.25, diode offset 0.708, the rest 0).
    void Reset() { *this = CAdtChannel(); }

    // A code outside 0..1023 logs [857] and is clamped.
    double CodeToValue(std::int32_t code) const;
    // The simulated board's reading for one random draw (0..32767).
    std::int32_t SimulatedCode(double errorFraction, int draw) const;

    // Voltages: the error and warning bands about the ideal; temperatures -40..120 (warning
    // 30..90) degrees; anything else none.
    void SetDefaultLimits(double errorFraction, double warningFraction);
    void SetLimits(double high, double low, double warningHigh, double warningLow);
    // Each is false when the limits do not exist (high not above low).
    bool GetErrorLimits(double& high, double& low) const;
    bool GetWarningLimits(double& high, double& low) const;
    // At or beyond one of existing limits.
    bool IsOutsideErrorLimits() const;
    bool IsOutsideWarningLimits() const;
    // The status window's tip: the label (or name), the ideal and the error limits in the
    // channel's unit; "Not available" and "No input" for channels without a reading.
    std::string GetToolTipText() const;

    std::int32_t kind = KindAbsent;
    std::string name;
    std::string label;
    double fullScale = 2.25; // value of code 1024
    double offset = 0.0;
    double ideal = 0.0;
    double actual = 0.0;
    double limitHigh = 0.0, limitLow = 0.0;
    double warningHigh = 0.0, warningLow = 0.0;
    double gain = 0.0;
    double diodeOffset = 0.708;
};
