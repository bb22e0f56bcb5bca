#pragma once

#include "kvx/PowerMonitor.h"

#include <cstdint>
#include <set>
#include <vector>

// The support library's direct driver queries. They call the driver through the exported stub
// layer, which binds the library on first use; a failed call raises kvx_error (the code, the
// entry's name); a code the library does not list raises it with 574.
namespace kvx {

// The board's handle, or null when there is no such board (or no driver). Throws nothing.
void* get_board_by_system_id(std::uint32_t systemId, std::uint32_t boardId) noexcept;

// The driver features 0 to 6 the board's driver reports.
std::set<driver_feature_t> get_supported_driver_features(void* board);

// The board's power-monitor channels in the driver's order. More than 1024 channels are refused
// as invalid data (574): no board has that many, and the count sizes an allocation.
std::vector<power_monitor_channel_t> get_power_monitor_channels(void* board);
inline constexpr std::uint32_t max_power_monitor_channels = 1024;

// Bit i: channel i has had a value beyond its limits.
std::uint32_t get_power_monitor_interrupts(void* board);

} // namespace kvx
