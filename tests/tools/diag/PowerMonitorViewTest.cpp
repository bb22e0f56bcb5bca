/*
 * Checks how a power monitor channel is presented: its value text, its colour, its tip, the dialog
 * box id that belongs to it and the report of cleared alarms. Channels are built in memory, so no
 * board is involved. A null channel or one with an empty name counts as not available, which
 * several of the functions have to handle before they look at the numbers.
 */
#include "tools/diag/PowerMonitorView.h"

#include <gtest/gtest.h>

namespace {

using kvx::power_monitor_channel_t;
using kvx::power_unit_t;
using power_view::Colour;

// The limits come in the order low, ideal, high and in the same raw unit as the value. The name
// defaults to a non-empty one because an empty name changes the result, whatever the numbers are.
power_monitor_channel_t Channel(power_unit_t unit, std::int32_t value, std::int32_t low = 0, std::int32_t ideal = 0,
                                std::int32_t high = 0, std::string name = "Vdd")
{
    power_monitor_channel_t c;
    c.unit = unit;
    c.name = std::move(name);
    c.value = value;
    c.ideal = ideal;
    c.limit_low = low;
    c.limit_high = high;
    return c;
}

} // namespace

TEST(PowerMonitorView, ValueTextsByUnit)
{
    // Raw values are scaled to volts, amperes or degrees and rounded to one decimal: 1260 mA is
    // 1.26 A and shows as 1.3 A. The literals break off after \xB0 because a C directly behind it
    // would be read as a further hexadecimal digit.
    const struct
    {
        power_unit_t unit;
        std::int32_t value;
        const char* text;
    } cases[] = {
        {power_unit_t::millivolts, 3300, "3.3 V"},
        {power_unit_t::microdegrees_celsius, 45500000, "45.5 \xC2\xB0" "C"},
        {power_unit_t::millidegrees_celsius, -12340, "-12.3 \xC2\xB0" "C"},
        {power_unit_t::milliamperes, 1260, "1.3 A"},
        {power_unit_t::microvolts, 1800000, "1.8 V"},
        {power_unit_t::microamperes, 2500000, "2.5 A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(power_view::ValueText(Channel(c.unit, c.value)), c.text) << c.value;
    EXPECT_EQ(power_view::ValueText(Channel(power_unit_t::millivolts, 3300, 0, 0, 0, "")), "");
}

TEST(PowerMonitorView, ColoursByLimits)
{
    // Judged against the limits 0 and 100000. For temperatures 4000 is yellow but 5000 already
    // green, which fixes where the lower yellow band ends. The same 4000 in millivolts is green.
    const struct
    {
        power_unit_t unit;
        std::int32_t value;
        Colour colour;
    } cases[] = {
        // A temperature near a limit is yellow, beyond one red.
        {power_unit_t::millidegrees_celsius, 4000, Colour::yellow},
        {power_unit_t::millidegrees_celsius, 96000, Colour::yellow},
        {power_unit_t::millidegrees_celsius, 50000, Colour::green},
        {power_unit_t::millidegrees_celsius, 5000, Colour::green},
        {power_unit_t::millidegrees_celsius, 101000, Colour::red},
        {power_unit_t::millidegrees_celsius, -1, Colour::red},
        {power_unit_t::microdegrees_celsius, 96000, Colour::yellow},
        // Voltages and currents inside their limits are always green.
        {power_unit_t::millivolts, 4000, Colour::green},
        {power_unit_t::milliamperes, 99999, Colour::green},
        {power_unit_t::millivolts, 100001, Colour::red},
    };
    for (const auto& c : cases) {
        const power_monitor_channel_t channel = Channel(c.unit, c.value, 0, 50000, 100000);
        EXPECT_EQ(power_view::ColourOf(&channel), c.colour) << static_cast<int>(c.unit) << " " << c.value;
    }
    EXPECT_EQ(power_view::ColourOf(nullptr), Colour::silver);
    // 200000 is far above the high limit of 2 and would be red, so silver shows that the name is
    // looked at first.
    const power_monitor_channel_t unnamed = Channel(power_unit_t::millivolts, 200000, 0, 1, 2, "");
    EXPECT_EQ(power_view::ColourOf(&unnamed), Colour::silver);
}

TEST(PowerMonitorView, BoxesOfTheFiftyChannels)
{
    // The ids run in two blocks: channels 0 to 29 are 6618 plus the channel, channels 30 to 49 are
    // 6641 plus the channel. The pairs sit at the edges of both blocks, where a wrong offset would
    // show.
    const std::pair<int, int> cases[] = {{0, 6618}, {29, 6647}, {30, 6671}, {35, 6676}, {49, 6690}};
    for (const auto& [channel, id] : cases) {
        EXPECT_EQ(power_view::BoxId(channel), id);
        EXPECT_EQ(power_view::ChannelOfBox(id), channel);
    }
    // Channel 50 is the first past the end; out of range gives -1 in both directions.
    EXPECT_EQ(power_view::BoxId(50), -1);
    EXPECT_EQ(power_view::BoxId(-1), -1);
    // The combo (6648) and the Clear Int. button (6655) lie between the boxes' ids.
    EXPECT_EQ(power_view::ChannelOfBox(6648), -1);
    EXPECT_EQ(power_view::ChannelOfBox(6655), -1);
    EXPECT_EQ(power_view::ChannelOfBox(6691), -1);
}

TEST(PowerMonitorView, TipsInThreeFormatsCutAt79Characters)
{
    // A tip keeps up to three decimals and drops trailing zeros, unlike the value text: 52125000
    // microdegrees stay 52.125 and 3000 mV become 3 V. The name ends with \r\n, the later lines
    // with \n alone.
    const power_monitor_channel_t volts = Channel(power_unit_t::millivolts, 3300, 3000, 3300, 3600, "VCC 3.3");
    EXPECT_EQ(power_view::TipText(&volts), "VCC 3.3\r\nIdeal: 3.3 V\nLimit low: 3 V\nLimit high: 3.6 V");
    const power_monitor_channel_t degrees =
        Channel(power_unit_t::microdegrees_celsius, 0, 0, 52125000, 85000000, "FPGA");
    EXPECT_EQ(power_view::TipText(&degrees),
              "FPGA\r\nIdeal: 52.125 \xC2\xB0" "C\nLimit low: 0 \xC2\xB0" "C\nLimit high: 85 \xC2\xB0" "C");
    const power_monitor_channel_t amperes = Channel(power_unit_t::milliamperes, 0, 100, 1500, 2000, "I core");
    EXPECT_EQ(power_view::TipText(&amperes), "I core\r\nIdeal: 1.5 A\nLimit low: 0.1 A\nLimit high: 2 A");
    EXPECT_EQ(power_view::TipText(nullptr), "Not available");

    // A 32-character name and a temperature's degree signs pass 79 characters: the end goes,
    // never half a character.
    const power_monitor_channel_t longName =
        Channel(power_unit_t::millidegrees_celsius, 0, -40000, 25000, 125000, std::string(32, 'N'));
    const std::string tip = power_view::TipText(&longName);
    // Uncut, this is 83 characters in 86 bytes, as each of the three degree signs takes two bytes.
    // Cutting to 79 characters drops the last four, so the tip ends in "Limit high: 12" and is 81
    // bytes long.
    const std::string full = std::string(32, 'N') +
                             "\r\nIdeal: 25 \xC2\xB0" "C\nLimit low: -40 \xC2\xB0" "C\nLimit high: 125 \xC2\xB0" "C";
    std::size_t characters = 0;
    // Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. A degree
    // sign, C2 B0, counts once.
    for (const char c : tip)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    EXPECT_EQ(characters, 79u);
    // The tip must be an unchanged beginning of the full text, with no mark added where it was
    // cut.
    EXPECT_EQ(tip, full.substr(0, tip.size()));
    EXPECT_LT(tip.size(), full.size());
}

TEST(PowerMonitorView, AlarmReports)
{
    // Values and limits are all zero: the report follows the bits of the mask, bit n standing for
    // the channel at index n.
    const std::vector<power_monitor_channel_t> channels = {
        Channel(power_unit_t::millivolts, 0, 0, 0, 0, "Vdd"), Channel(power_unit_t::millivolts, 0, 0, 0, 0, "Temp"),
        Channel(power_unit_t::millivolts, 0, 0, 0, 0, "AIN1")};
    EXPECT_EQ(power_view::AlarmText(channels, 0), "No interrupts detected.");
    // 5 has bits 0 and 2 set, so the first and third channel are named, in channel order, and the
    // second is left out.
    EXPECT_EQ(power_view::AlarmText(channels, 5),
              "The following interrupts were cleared:\n\nVdd value exceeds limits.\nAIN1 value exceeds limits.");
    // Bits of channels the board does not have report nothing.
    EXPECT_EQ(power_view::AlarmText(channels, 0x80000000u), "No interrupts detected.");
}
