#pragma once

#include "kvx/PowerMonitor.h"

#include <cstdint>
#include <string>
#include <vector>

// What the Power Monitor window shows of a board's power-monitor channels: the box of each
// channel, its text, its colour by the limits, its tip and the alarm report. Pure functions.
namespace power_view {

inline constexpr int kBoxes = 50;

// The value box of channel i: 6618 + i below 30, 6671 + (i - 30) up to 49; -1 from 50 on.
int BoxId(int channel);
// The channel shown in the box, or -1 for another control.
int ChannelOfBox(int id);

// "%.1lf V", "%.1lf °C" or "%.1lf A" of the value in volts, degrees or amperes; empty for a
// channel without a name.
std::string ValueText(const kvx::power_monitor_channel_t& channel);

enum class Colour
{
    silver, // no channel or no name
    green,
    yellow, // a temperature within its limits but near one of them
    red,    // beyond a limit
};
// The box's colour; null is no channel.
Colour ColourOf(const kvx::power_monitor_channel_t* channel);

// The name, ideal value and limits in the channel's unit, at most 79 characters; "Not available"
// for no channel.
std::string TipText(const kvx::power_monitor_channel_t* channel);
inline constexpr std::size_t kTipCharacters = 79;

// "No interrupts detected." or "The following interrupts were cleared:\n" with a line for each
// channel whose bit is set.
std::string AlarmText(const std::vector<kvx::power_monitor_channel_t>& channels, std::uint32_t word);

} // namespace power_view
