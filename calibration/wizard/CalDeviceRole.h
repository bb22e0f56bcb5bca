#pragma once

// The instruments of a calibration run, in the order of the wizard's device slots.
enum CalDeviceRole : int
{
    CAL_DEVICE_ANALOG = 0,
    CAL_DEVICE_SWITCH = 1,
    CAL_DEVICE_FILTER_BANK = 2,
    CAL_DEVICE_POWER_SENSOR = 3,
    CAL_DEVICE_FAST_CLOCK = 4,
    CAL_DEVICE_SLOW_CLOCK = 5,
    CAL_DEVICE_PLL_CLOCK = 6,
};

inline constexpr int kCalDeviceCount = 7;
