/*
 * Maps power-monitor channels to window controls and derives the text, colour, tip and alarm
 * report from a channel's reading, limits and unit. Texts use readings scaled to whole units,
 * while the colour is decided on the raw integers. The functions keep no state, so they can be
 * called in any order.
 */
#include "tools/diag/PowerMonitorView.h"

#include "platform/Format.h"

namespace power_view {

namespace {

using kvx::power_unit_t;

double Scaled(const kvx::power_monitor_channel_t& channel, std::int32_t reading)
{
    const int unit = static_cast<int>(channel.unit);
    // Relies on the numeric order of the unit enum: units from 3 up are divided by a million,
    // lower ones by a thousand. A raw 2500 becomes 0.0025 or 2.5.
    return static_cast<double>(reading) / (unit >= 3 ? 1000000.0 : 1000.0);
}

bool IsTemperature(power_unit_t unit)
{
    return unit == power_unit_t::millidegrees_celsius || unit == power_unit_t::microdegrees_celsius;
}

bool IsCurrent(power_unit_t unit)
{
    return unit == power_unit_t::milliamperes || unit == power_unit_t::microamperes;
}

// The text cut to at most that many characters (code points of the UTF-8 text).
std::string CutCharacters(std::string text, std::size_t characters)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx and belong to a character already
        // counted.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        // True at the first byte of the character after the last one allowed, so the cut never
        // splits a multi-byte sign such as the degree sign.
        if (count++ == characters) {
            text.resize(i);
            break;
        }
    }
    return text;
}

} // namespace

int BoxId(int channel)
{
    if (channel < 0 || channel >= kBoxes)
        return -1;
    // The control ids form two separate runs: channel 29 has box 6647 and channel 30 has box 6671.
    // ChannelOfBox must mirror any change here.
    return channel < 30 ? 6618 + channel : 6671 + (channel - 30);
}

int ChannelOfBox(int id)
{
    if (id >= 6618 && id < 6618 + 30)
        return id - 6618;
    if (id >= 6671 && id < 6671 + 20)
        return id - 6671 + 30;
    return -1;
}

std::string ValueText(const kvx::power_monitor_channel_t& channel)
{
    if (channel.name.empty())
        return {};
    const double value = Scaled(channel, channel.value);
    if (IsTemperature(channel.unit))
        return platform::Format("%.1lf °C", value);
    return platform::Format(IsCurrent(channel.unit) ? "%.1lf A" : "%.1lf V", value);
}

Colour ColourOf(const kvx::power_monitor_channel_t* channel)
{
    if (!channel || channel->name.empty())
        return Colour::silver;
    // Reading, limits and ideal are compared in the same raw unit, so no scaling is needed. A
    // value exactly on a limit is not red.
    const double value = channel->value;
    const double low = channel->limit_low;
    const double high = channel->limit_high;
    const double ideal = channel->ideal;
    if (value < low || value > high)
        return Colour::red;
    // Yellow starts past 90 percent of the way from ideal to a limit, with each side measured
    // separately. For ideal 40, low 0 and high 90 that is below 4 or above 85.
    if (IsTemperature(channel->unit) &&
        (value < ideal - 0.9 * (ideal - low) || value > ideal + 0.9 * (high - ideal)))
        return Colour::yellow;
    return Colour::green;
}

std::string TipText(const kvx::power_monitor_channel_t* channel)
{
    if (!channel)
        return "Not available";
    const double ideal = Scaled(*channel, channel->ideal);
    const double low = Scaled(*channel, channel->limit_low);
    const double high = Scaled(*channel, channel->limit_high);
    const char* name = channel->name.c_str();
    std::string text;
    if (IsTemperature(channel->unit))
        text = platform::Format("%s\r\nIdeal: %g °C\nLimit low: %.3g °C\nLimit high: %.3g °C", name, ideal, low, high);
    else if (IsCurrent(channel->unit))
        text = platform::Format("%s\r\nIdeal: %.3g A\nLimit low: %.3g A\nLimit high: %.3g A", name, ideal, low, high);
    else
        text = platform::Format("%s\r\nIdeal: %.3g V\nLimit low: %.3g V\nLimit high: %.3g V", name, ideal, low, high);
    return CutCharacters(std::move(text), kTipCharacters);
}

std::string AlarmText(const std::vector<kvx::power_monitor_channel_t>& channels, std::uint32_t word)
{
    std::string lines;
    // Bit i belongs to channel i. The bound of 32 keeps the shift within the word's width, and the
    // loop ends early once no set bits remain.
    for (std::size_t i = 0; i < channels.size() && i < 32 && (word >> i) != 0; ++i)
        if (word >> i & 1u)
            lines += platform::Format("\n%s value exceeds limits.", channels[i].name.c_str());
    if (lines.empty())
        return "No interrupts detected.";
    return "The following interrupts were cleared:\n" + lines;
}

} // namespace power_view
