#pragma once

#include <cstdint>
#include <span>

// What one ADT7411 chip channel of a board family measures. Rows run in entry order: device 1
// chip channels 0..9 (VDD, internal temperature, AIN1..AIN8), then device 2 and 3.
struct PsuSensorRow
{
    const char* description; // the board signal, "" where none is given
    std::int32_t type;       // CPsuSensorChannelInfo's types
    double ideal = 0.0;
    double fullScale = 2.25;
    double offset = 0.0;
    double gain = 0.0; // diode entries
    double diodeOffset = 0.708;
    // Current entries carry their own limits and warning levels; every other type takes the
    // defaults.
    double limitLow = 0.0, limitHigh = 0.0, warningLow = 0.0, warningHigh = 0.0;
};

struct PsuSensorFamily
{
    char letter;
    std::int32_t devices;         // ADT7411 devices the family has
    const char* wrongCountFormat; // logged with the device count when the board reports another
    std::span<const PsuSensorRow> rows;
};

// The sensor family of a driver board type; null for a type of no family.
const PsuSensorFamily* FindPsuSensorFamily(std::uint32_t boardType);
