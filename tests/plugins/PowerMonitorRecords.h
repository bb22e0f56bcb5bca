#pragma once

#include "kvx/PowerMonitor.h"

#include <cstdint>
#include <cstring>

namespace korvel::test {

// The register number of a power monitor chip's register.
inline std::uint32_t ChipRegister(std::uint32_t device, std::uint32_t reg)
{
    return 0x80000000u + 256u * device + reg;
}

// One record of the driver's power-monitor list.
inline kvx::c_power_monitor_channel Record(std::uint32_t unit, const char* name, std::int32_t value,
                                           std::int32_t ideal, std::int32_t high, std::int32_t low)
{
    kvx::c_power_monitor_channel r{};
    r.unit = unit;
    std::strncpy(r.name, name, sizeof(r.name) - 1);
    r.value = value;
    r.ideal = ideal;
    r.limit_high = high;
    r.limit_low = low;
    return r;
}

} // namespace korvel::test
