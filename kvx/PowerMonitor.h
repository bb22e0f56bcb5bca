#pragma once

// Driver features and a board's power-monitor channels.

#include "kvx/EnumName.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvx {

// Bit numbers of the driver's feature field; their meaning is the driver's.
enum class driver_feature_t : std::int32_t
{
    feature_0 = 0,
    feature_1,
    feature_2,
    feature_3,
    feature_4,
    feature_5,
    feature_6,
};

// Units 0 to 2 are thousandths, 3 to 5 millionths of a volt, degree Celsius or ampere.
enum class power_unit_t : std::int32_t
{
    millivolts = 0,
    millidegrees_celsius = 1,
    milliamperes = 2,
    microvolts = 3,
    microdegrees_celsius = 4,
    microamperes = 5,
};

// All numbers in the channel's unit.
struct power_monitor_channel_t
{
    power_unit_t unit = power_unit_t::millivolts;
    std::string name;
    std::int32_t value = 0;
    std::int32_t ideal = 0;
    std::int32_t limit_high = 0;
    std::int32_t limit_low = 0;

    bool operator==(const power_monitor_channel_t&) const = default;
};

// The driver's record, 52 bytes, little-endian.
struct c_power_monitor_channel
{
    std::uint32_t unit;
    char name[32];
    std::int32_t value;
    std::int32_t ideal;
    std::int32_t limit_high;
    std::int32_t limit_low;
};
static_assert(sizeof(c_power_monitor_channel) == 52);
static_assert(offsetof(c_power_monitor_channel, value) == 36 &&
              offsetof(c_power_monitor_channel, limit_low) == 48);

template <> driver_feature_t from_c<driver_feature_t>(std::int32_t value);

// The name is taken up to its first NUL (all 32 bytes when there is none); a unit outside
// 0 to 5 throws std::runtime_error "Invalid power unit in from_c".
template <typename T> T from_c(const c_power_monitor_channel& c);
template <> power_monitor_channel_t from_c<power_monitor_channel_t>(const c_power_monitor_channel& c);

// Divisor that turns a reading of the unit into volts, degrees Celsius or amperes.
double power_unit_divisor(power_unit_t unit) noexcept;

} // namespace kvx
