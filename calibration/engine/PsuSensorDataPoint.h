#pragma once

#include <cstdint>
#include <string>

// The power-supply verification's result for one sensor channel of a board. Values are in
// volts, amperes or degrees Celsius by the channel's type.
struct CPsuSensorDataPoint
{
    // Status: the low 16 bits CCalDataPoint's verdicts (1 passed, 0 failed, 3 an absent
    // channel), with kNotConnected for an unassigned input.
    static constexpr std::int32_t kNotConnected = 1 << 26;

    std::int32_t channel = 0; // device x 10 + chip channel
    double ideal = 0.0;
    double mean = 0.0;
    double limitLow = 0.0; // both 0: the channel has no limits
    double limitHigh = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    std::int32_t status = 0;
    std::int32_t type = 0;   // CPsuSensorChannelInfo's types
    std::string name;        // the chip channel: "VDD", "Internal Temperature", "AIN1" ...
    std::string description; // the board signal
    double error = 0.0;      // (mean - ideal) in percent of the ideal; 0 when the ideal is 0
};
