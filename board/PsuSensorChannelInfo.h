#pragma once

#include <cstdint>

// One channel of a board's ADT7411 power-supply and temperature sensors.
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

    std::int32_t device = 0;      // ADT7411 device on the board
    std::int32_t chipChannel = 0; // 0 VDD, 1 internal temperature, 2..9 AIN1..AIN8
    std::int32_t type = TypeAbsent;
    double fullScale = 2.25; // value of the full 1024-code span, before the offset
    double offset = 0.0;
    double ideal = 0.0; // nominal value of the channel
    double limitHigh = 0.0;
    double limitLow = 0.0;
    double gain = 0.0; // diode conversion in degrees Celsius per volt
    double diodeOffset = 0.708;
    double limitFraction = 0.1; // relative width of the default limit band of voltage channels
};
