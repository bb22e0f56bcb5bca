/*
 * Checks the conversions between raw C values and the C++ records for board configuration,
 * calibration and power monitoring. A raw 64-bit word does not say what it holds, so from_c needs
 * an item number or a calibration type to choose the variant's alternative, while to_c takes it
 * from the variant itself. The masks of the C calibration record become sets and return as masks.
 * Refused values raise kvx_error with code 574, except for an unknown power unit, which raises a
 * plain std::runtime_error.
 */
#include "kvx/BoardConfig.h"
#include "kvx/Calibration.h"
#include "kvx/KvxError.h"
#include "kvx/PowerMonitor.h"

#include <cstring>
#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>

using namespace kvx;

namespace {

// Callers give only the first part of the message, since the ending for code 574 is added here.
// Another type of exception is not caught and fails the test through the framework.
void expect_refusal(const std::function<void()>& call, const std::string& text)
{
    try {
        call();
        ADD_FAILURE() << "no throw: " << text;
    } catch (const kvx_error& e) {
        EXPECT_EQ(e.code(), 574);
        EXPECT_EQ(std::string(e.what()), text + " failed with error Invalid data");
    }
}

// The year starts at bit 16, the month at bit 8 and the day at bit 0, so 2025-01-15 becomes
// 0x07E9010F. The fields are not masked: a month or day above 255 would spill into its neighbour.
std::uint64_t packed_date(int year, int month, int day)
{
    return (std::uint64_t(year) << 16) | (std::uint64_t(month) << 8) | std::uint64_t(day);
}

} // namespace

TEST(BoardConfigValue, FromCByItem)
{
    // The second argument is the item number that selects the alternative. Bits beyond the width
    // of the item are dropped: item 2 keeps 0x123 from the lower half, and item 3 keeps 0x0D from
    // 0xFF0D.
    EXPECT_EQ(from_c<board_config_value_t>(29, 1), board_config_value_t(board_type_t::kv129));
    EXPECT_EQ(from_c<board_config_value_t>(0xFFFFFFFF00000123ull, 2),
              board_config_value_t(std::uint32_t{0x123}));
    EXPECT_EQ(from_c<board_config_value_t>(0xFF0Dull, 3), board_config_value_t(memory_size_t::size_256M));
    // 0x100000081 has bits 0, 7 and 32 set. The lower half holds the low options, and bit 32 is
    // the first of the high ones.
    EXPECT_EQ(boost::get<board_option_set_t>(from_c<board_config_value_t>(0x100000081ull, 4)),
              (board_option_set_t{low_option_t::streaming_dma, low_option_t::variable_rate_10mhz_pll,
                                  high_option_t::high_option_0}));
    EXPECT_EQ(from_c<board_config_value_t>(packed_date(2025, 1, 15), 6),
              board_config_value_t(date_t{2025, 1, 15}));
    // Dates are unpacked without a calendar check, so month 13 and day 40 come through unchanged.
    EXPECT_EQ(from_c<board_config_value_t>(packed_date(2025, 13, 40), 10),
              board_config_value_t(date_t{2025, 13, 40}));
    EXPECT_EQ(from_c<board_config_value_t>(0xFFFF0005ull, 11), board_config_value_t(bus_type_t::oculink));
    // For item 12 the word is the address of a zero-terminated text, and a zero word stands for
    // the empty string.
    const char text[] = "ADC 2000 MHz";
    EXPECT_EQ(from_c<board_config_value_t>(reinterpret_cast<std::uintptr_t>(text), 12),
              board_config_value_t(std::string(text)));
    EXPECT_EQ(from_c<board_config_value_t>(0, 12), board_config_value_t(std::string()));
}

TEST(BoardConfigValue, FromCRefusals)
{
    expect_refusal([] { from_c<board_config_value_t>(1, 0); }, "Invalid board config value id");
    expect_refusal([] { from_c<board_config_value_t>(1, 13); }, "Invalid board config value id");
    expect_refusal([] { from_c<board_config_value_t>(59, 1); }, "[from_c] Error: invalid board type 59");
    // Only the low byte counts, so 0x117 is reported as 0x17, which is 23.
    expect_refusal([] { from_c<board_config_value_t>(0x117, 3); }, "[from_c] Error: invalid memory size 23");
    expect_refusal([] { from_c<board_config_value_t>(6, 11); }, "[from_c] Error: invalid bus type 6");
}

TEST(BoardConfigValue, ToCRoundTripsEveryKind)
{
    const std::pair<int, board_config_value_t> cases[] = {
        {1, board_type_t::kv158},
        {3, memory_size_t::size_64G},
        {4, options_from_bits(0x8000000100000402ull)},
        {4, board_option_set_t{}},
        {2, std::uint32_t{4000000000u}},
        {7, date_t{2000, 1, 1}},
        {11, bus_type_t::thunderbolt},
        {12, std::string("misc text")},
    };
    // The raw word does not carry the item number, so it has to be given again on the way back.
    // For the text row the word is an address, which is read back at once, before another to_c
    // call.
    for (const auto& [item, value] : cases)
        EXPECT_EQ(from_c<board_config_value_t>(to_c(value), item), value) << item;
    EXPECT_EQ(to_c(board_config_value_t(date_t{2025, 1, 15})), packed_date(2025, 1, 15));
    expect_refusal([] { to_c(board_config_value_t(static_cast<board_type_t>(0))); },
                   "[to_c] Error: invalid board type 0");
}

TEST(BoardConfigValue, TextBufferHoldsOnlyTheLastText)
{
    // The temporary value is gone after this statement, so the returned address must point to
    // storage that to_c keeps. Read the text before converting the next one, as done here, because
    // that storage is reused.
    const auto first = to_c(board_config_value_t(std::string("first")));
    EXPECT_STREQ(reinterpret_cast<const char*>(first), "first");
    const auto second = to_c(board_config_value_t(std::string("second")));
    EXPECT_STREQ(reinterpret_cast<const char*>(second), "second");
}

TEST(BoardConfigValue, StreamText)
{
    EXPECT_EQ(fmt::format("{}", board_config_value_t(date_t{2000, 1, 1})), "2000-01-01");
    // The year is padded to four digits and the month and day to two, so year 25 becomes 0025.
    EXPECT_EQ(fmt::format("{}", board_config_value_t(date_t{25, 12, 3})), "0025-12-03");
    EXPECT_EQ(fmt::format("{}", board_config_value_t(board_option_set_t{})), "{}");
    EXPECT_EQ(fmt::format("{}", board_config_value_t(memory_size_t::size_8K)), "8kS");
    EXPECT_EQ(fmt::format("{}", board_config_value_t(std::uint32_t{123456})), "123456");
    EXPECT_EQ(fmt::format("{}", board_config_value_t(bus_type_t::usb)), "USB");
    EXPECT_EQ(fmt::format("{}", board_config_value_t(std::string("a b"))), "a b");
}

TEST(CalibrationValue, RawFormsAndText)
{
    // The word is narrowed to the type before its sign is read, so 0xFF is -1. On the way back the
    // sign is not extended to 64 bits: the result is 0xFF again, and -300 as a 16-bit value gives
    // 65536 - 300 = 0xFED4.
    const auto minus_one = from_c<calibration_value_t>(0xFF, calibration_db_type_t::s8);
    EXPECT_EQ(minus_one.which(), 0);
    EXPECT_EQ(boost::get<std::int8_t>(minus_one), -1);
    EXPECT_EQ(to_c(minus_one), 0xFFu);
    EXPECT_EQ(fmt::format("{}", minus_one), "-1");

    // Streams treat std::uint8_t as a character, so it must be widened before printing to show
    // "200" rather than a single byte.
    const calibration_value_t u8(std::uint8_t{200});
    EXPECT_EQ(fmt::format("{}", u8), "200");
    EXPECT_EQ(fmt::format("{}", calibration_value_t(std::int16_t{-300})), "-300");
    EXPECT_EQ(to_c(calibration_value_t(std::int16_t{-300})), 0xFED4u);
    EXPECT_EQ(to_c(calibration_value_t(std::int64_t{-1})), ~std::uint64_t{0});

    for (int t = 0; t < 8; ++t) {
        const auto type = static_cast<calibration_db_type_t>(t);
        const auto v = from_c<calibration_value_t>(0x8877665544332211ull, type);
        EXPECT_EQ(v.which(), t);
        // Types come in pairs of equal width, 8 << (t / 2) bits: t = 3 gives 16 bits, the mask
        // 0xFFFF and the result 0x2211. Types 6 and 7 are handled apart because shifting a 64-bit
        // value by 64 is undefined.
        const std::uint64_t width_mask = t >= 6 ? ~0ull : (1ull << (8 << (t / 2))) - 1;
        EXPECT_EQ(to_c(v), 0x8877665544332211ull & width_mask) << t;
    }
    // The number in this message is the refused type, not the raw word, which is 0 here.
    expect_refusal([] { from_c<calibration_value_t>(0, static_cast<calibration_db_type_t>(8)); },
                   "[from_c] Error: invalid calibration database type when parsing value 8");
}

namespace {

// Type 2 is s16, which makes 0x8000 the minimum -32768 and 0x7FFF the maximum 32767. Channel bit
// 20 and range bit 32 are set on purpose although no valid value belongs to them.
c_calibration_info sample_c_info()
{
    c_calibration_info c{};
    c.id = 4;
    c.type = 2;
    c.min = 0x8000;
    c.max = 0x7FFF;
    c.channel_mask = 0x3 | (1ull << 20);
    c.impedance_mask = 0x1F;
    c.coupling_mask = 0x6;
    // Range n is bit n % 64 of word n / 64, so bit 33 of the second word is range 97.
    c.input_range_mask = {(1ull << 1) | (1ull << 33) | (1ull << 32), 1ull << 33};
    return c;
}

} // namespace

TEST(CalibrationInfo, FromCMasksBecomeSets)
{
    const auto info = from_c<calibration_info_t>(sample_c_info());
    EXPECT_EQ(info.id, calibration_db_id_t::null_offset);
    EXPECT_EQ(info.type, calibration_db_type_t::s16);
    EXPECT_EQ(boost::get<std::int16_t>(info.min), -32768);
    EXPECT_EQ(boost::get<std::int16_t>(info.max), 32767);
    EXPECT_EQ(info.channels, (std::set<channel_t>{channel_t::a, channel_t::b})); // bit 20 ignored
    EXPECT_EQ(info.impedances.size(), 5u);
    EXPECT_EQ(info.couplings, (std::set<coupling_t>{coupling_t::dc, coupling_t::gnd}));
    // Bit 32 is range 32, which is not valid, so it is ignored; bit 97 is "uncalibrated +/-750mV".
    EXPECT_EQ(info.input_ranges, (std::set<input_range_t>{input_range_t::pm_20mV, input_range_t::pm_1_25V,
                                                          input_range_t::uncalibrated_pm_750mV}));
}

TEST(CalibrationInfo, RoundTripThroughTheCRecord)
{
    const auto info = from_c<calibration_info_t>(sample_c_info());
    // Bits that from_c ignored do not come back: channel bit 20 and range bit 32 are gone, so the
    // C record itself survives the trip only if its masks held nothing but valid bits.
    const auto c = to_c(info);
    EXPECT_EQ(c.id, 4);
    EXPECT_EQ(c.type, 2);
    EXPECT_EQ(c.min, 0x8000u);
    EXPECT_EQ(c.channel_mask, 0x3u);
    EXPECT_EQ(c.impedance_mask, 0x1F);
    EXPECT_EQ(c.coupling_mask, 0x6);
    EXPECT_EQ(c.input_range_mask[0], (1ull << 1) | (1ull << 33));
    EXPECT_EQ(c.input_range_mask[1], 1ull << 33);
    EXPECT_EQ(c.padding, 0u);
    const auto back = from_c<calibration_info_t>(c);
    EXPECT_EQ(back, info);
    // These need checks of their own, because the equality above does not look at the type or the
    // minimum.
    EXPECT_EQ(back.min, info.min);
    EXPECT_EQ(back.max, info.max);
    EXPECT_EQ(back.type, info.type);
}

TEST(CalibrationInfo, SameItemIgnoresTypeAndLimits)
{
    auto a = from_c<calibration_info_t>(sample_c_info());
    auto b = a;
    // A different type and minimum leave the two records equal, while a change in a set does not.
    b.type = calibration_db_type_t::u32;
    b.min = std::uint32_t{1};
    EXPECT_EQ(a, b);
    b.couplings.erase(coupling_t::gnd);
    EXPECT_FALSE(a == b);
}

TEST(CalibrationInfo, Refusals)
{
    auto c = sample_c_info();
    // Both fields are wrong at first and the message names the type, so the type is checked before
    // the ID. Once the type is repaired, the ID is reported.
    c.type = 8;
    c.id = 0;
    expect_refusal([&] { from_c<calibration_info_t>(c); },
                   "[from_c] Error: invalid calibration database type 8");
    c.type = 1;
    expect_refusal([&] { from_c<calibration_info_t>(c); },
                   "[from_c] Error: invalid calibration database ID 0");

    const auto good = from_c<calibration_info_t>(sample_c_info());
    // Each case starts from the good record again, so only the field just changed can cause the
    // refusal.
    auto info = good;
    info.id = static_cast<calibration_db_id_t>(8);
    expect_refusal([&] { to_c(info); }, "[to_c] Error: invalid calibration database ID 8");
    info = good;
    info.type = static_cast<calibration_db_type_t>(9);
    expect_refusal([&] { to_c(info); }, "[to_c] Error: invalid calibration database type 9");
    info = good;
    info.channels.insert(static_cast<channel_t>(3));
    // The texts are compared letter by letter, including the "[operator ()]" prefix that the mask
    // checks give in place of "[to_c]", so any rewording has to be made here as well.
    expect_refusal([&] { to_c(info); },
                   "[operator ()] Error: invalid channel when parsing calibration channels 3");
    info = good;
    info.impedances.insert(static_cast<impedance_t>(32));
    expect_refusal([&] { to_c(info); },
                   "[operator ()] Error: invalid impedance when persing calibration impedances 32");
    info = good;
    info.couplings.insert(static_cast<coupling_t>(8));
    expect_refusal([&] { to_c(info); },
                   "[operator ()] Error: invalid coupling when parsing calibration couplings 8");
    info = good;
    // The directions differ: from_c passes over bit 32 in a mask, but to_c refuses a set that
    // contains range 32.
    info.input_ranges.insert(input_range_t::uncalibrated);
    expect_refusal([&] { to_c(info); },
                   "[operator ()] Error: invalid input range when parsing calibration ranges 32");
    expect_refusal([] { to_c(static_cast<calibration_db_location_t>(9)); },
                   "[to_c] Error: invalid calibration database location 9");
}

TEST(PowerMonitor, RecordConversion)
{
    c_power_monitor_channel c{};
    c.unit = 4;
    // Six characters are copied without a terminator; the zero-initialised record supplies it.
    std::memcpy(c.name, "VCCINT", 6);
    c.value = 850000;
    c.ideal = 850000;
    c.limit_high = 900000;
    c.limit_low = -5;
    const auto channel = from_c<power_monitor_channel_t>(c);
    EXPECT_EQ(channel.unit, power_unit_t::microdegrees_celsius);
    EXPECT_EQ(channel.name, "VCCINT");
    EXPECT_EQ(channel.limit_low, -5);
    EXPECT_EQ(power_unit_divisor(channel.unit), 1e6);

    // Now the whole field is filled and no zero follows, so the conversion has to stop after 32
    // characters instead of searching for the end.
    std::memset(c.name, 'x', sizeof c.name);
    EXPECT_EQ(from_c<power_monitor_channel_t>(c).name, std::string(32, 'x'));

    c.unit = 6;
    try {
        from_c<power_monitor_channel_t>(c);
        FAIL();
    } catch (const kvx_error&) {
        FAIL() << "wrong type";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid power unit in from_c");
    }
}
