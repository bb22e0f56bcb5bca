#pragma once

#include <cstdint>
#include <string>

// One channel of a board's ADT7411 power-supply and temperature sensors. Values are in volts
// (voltage), amperes (current) or degrees Celsius (temperatures).
class CPsuSensorChannelInfo
{
public:
    enum : std::int32_t
    {
        TypeAbsent = 0,
        TypeUnassigned = 1,
        TypeVoltage = 2,
        TypeInternalTemperature = 3,
        TypeDiodeTemperature = 4,
        TypeCurrent = 5,
    };

    bool IsPresent() const { return type != TypeAbsent; }

    // A 10-bit code into volts, degrees Celsius or amperes by the channel's type. A code outside
    // 0..1023 is logged and clamped. Always true.
    bool CodeToValue(std::int32_t code, double* value) const;
    // Writes both limits; true when the channel has limits (high above low).
    bool GetLimits(double& high, double& low) const;
    // Limits and warning levels by type: voltages a band around the ideal's magnitude,
    // temperatures fixed levels, every other type none.
    void SetDefaultLimits();
    void SetLimits(double high, double low, double warnHigh, double warnLow);

    std::int32_t device = 0;      // ADT7411 device on the board, from 1
    std::int32_t chipChannel = 0; // 0 VDD, 1 internal temperature, 2..9 AIN1..AIN8
    std::int32_t type = TypeAbsent;
    std::string name;        // "VDD", "Internal Temperature", "AIN1" .. "AIN8"
    std::string description; // the board signal on the input; may be empty
    double fullScale = 2.25; // value of the full 1024-code span, before the offset
    double offset = 0.0;
    double ideal = 0.0;  // nominal value of the channel
    double actual = 0.0; // last value read
    double limitHigh = 0.0;
    double limitLow = 0.0;
    double warningHigh = 0.0;
    double warningLow = 0.0;
    double gain = 0.0; // diode conversion in degrees Celsius per volt
    double diodeOffset = 0.708;
    double warningFraction = 0.05; // relative width of the default warning band of voltage channels
    double limitFraction = 0.1;    // relative width of the default limit band of voltage channels
};
