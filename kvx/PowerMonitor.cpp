/*
 * Checks raw driver numbers before turning them into enumerations, copies a driver channel record
 * into its C++ form, and supplies the divisor for scaling readings.
 */
#include "kvx/PowerMonitor.h"

#include <cstring>
#include <stdexcept>

namespace kvx {

template <> driver_feature_t from_c<driver_feature_t>(std::int32_t value)
{
    if (value < 0 || value > 6)
        detail::throw_invalid("[{}] Error: invalid driver feature {}", "from_c", value);
    return static_cast<driver_feature_t>(value);
}

template <> power_monitor_channel_t from_c<power_monitor_channel_t>(const c_power_monitor_channel& c)
{
    // unit is unsigned, so this upper bound alone covers the range.
    if (c.unit > 5)
        throw std::runtime_error("Invalid power unit in from_c");
    power_monitor_channel_t channel;
    channel.unit = static_cast<power_unit_t>(c.unit);
    // The search is bounded by the array, so a name filling all 32 bytes needs no terminator.
    const void* nul = std::memchr(c.name, '\0', sizeof c.name);
    const std::size_t length =
        nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - c.name) : sizeof c.name;
    channel.name.assign(c.name, length);
    channel.value = c.value;
    channel.ideal = c.ideal;
    channel.limit_high = c.limit_high;
    channel.limit_low = c.limit_low;
    return channel;
}

double power_unit_divisor(power_unit_t unit) noexcept
{
    const auto u = static_cast<std::int32_t>(unit);
    // 12000 millivolts divided by 1000.0 is 12 volts.
    if (u >= 0 && u <= 2)
        return 1000.0;
    if (u >= 3 && u <= 5)
        return 1000000.0;
    return 1.0;
}

} // namespace kvx
