#pragma once

#include <cstdint>

// One ADT7411 input as the simulated reading needs it (the types of CPsuSensorChannelInfo).
struct SimPsuInput
{
    std::int32_t type = 0; // 3 internal temperature, 4 diode temperature, else volts or amperes
    double ideal = 0.0;
    double offset = 0.0;
    double fullScale = 2.25;
    double gain = 0.0;
    double diodeOffset = 0.708;
    double limitFraction = 0.1; // relative error band
};

inline constexpr int kSimPsuDrawMax = 32767;

// The 10-bit code a simulated input reads for one random draw (0..kSimPsuDrawMax): uniform
// within +-1.05 error bands of the ideal value. Internal temperatures are quarter degrees in
// ten-bit two's complement; a diode temperature is turned back into its diode voltage with the
// channel's own diode offset, which the conversion subtracts again. Stateless: the simulated
// boards and the power monitor plugin share it.
std::int32_t SimulatedPsuCode(const SimPsuInput& input, int draw);
