#pragma once

// Clocking, triggering and streaming constants. Their names and meanings are the driver's;
// only the values are known here, so these families print no names.

#include "kvx/EnumName.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace kvx {

enum class sample_rate_id_t : std::int32_t
{
    rate_1kHz = 1,
    rate_2kHz = 2,
    rate_5kHz = 4,
    rate_10kHz = 8,
    rate_20kHz = 10,
    rate_50kHz = 12,
    rate_100kHz = 14,
    rate_200kHz = 16,
    rate_500kHz = 18,
    rate_1MHz = 20,
    rate_2MHz = 24,
    rate_5MHz = 26,
    rate_10MHz = 28,
    rate_20MHz = 30,
    rate_25MHz = 33,
    rate_50MHz = 34,
    rate_100MHz = 36,
    rate_125MHz = 37,
    rate_160MHz = 38,
    rate_180MHz = 39,
    rate_200MHz = 40,
    rate_250MHz = 43,
    rate_400MHz = 45,
    rate_500MHz = 48,
    rate_750MHz = 49,
    rate_800MHz = 50,
    rate_1GHz = 53,
    rate_1_2GHz = 55,
    rate_1_5GHz = 58,
    rate_1_6GHz = 59,
    rate_1_8GHz = 61,
    rate_2GHz = 63,
    rate_2_4GHz = 106,
    rate_3GHz = 117,
    rate_3_2GHz = 120,
    rate_3_6GHz = 123,
    rate_4GHz = 128,
    rate_4_8GHz = 140,
    rate_300MHz = 144,
    rate_350MHz = 148,
    rate_370MHz = 150,
    rate_5GHz = 160,
    rate_5_2GHz = 162,
    rate_6GHz = 168,
    rate_6_4GHz = 169,
    rate_7_2GHz = 171,
    rate_8GHz = 173,
    rate_9_6GHz = 175,
    rate_10GHz = 176,
    rate_10_4GHz = 178,
    rate_4_over_3_GHz = 192,
    rate_8_over_3_GHz = 193,
    rate_16_over_3_GHz = 194,
};

enum class clock_source_t : std::int32_t
{
    internal = 1,
    fast = 2,
    medium = 3,
    slow = 4,
    fast_ac = 5,
    fast_dc = 6,
    pll_10MHz = 7,
    internal_pll = 8,
    pxi_10MHz = 10,
    source_15 = 15,
    source_16 = 16,
    source_17 = 17,
    source_18 = 18,
};

enum class external_trigger_range_t : std::int32_t
{
    pm_5V_50ohm = 0,
    pm_1V_50ohm = 1,
    ttl = 2,
    pm_2_5V_50ohm = 3,
    pm_5V_300ohm = 4,
};

enum class trigger_source_t : std::int32_t
{
    source_0 = 0,
    source_1,
    source_2,
    source_3,
    source_4,
    source_5,
    source_6,
    source_7,
    source_8,
    source_9,
    source_10,
    source_11,
    source_12,
    source_13,
    source_14,
    source_15,
    source_16,
    source_17,
};

enum class autodma_mode_t : std::int32_t
{
    traditional = 0,
    continuous = 0x100,
    npt = 0x200,
    triggered_streaming = 0x400,
};

// Named by the bit each flag occupies in the AutoDMA word.
enum class autodma_flag_t : std::int32_t
{
    bit_0 = 0x1,
    bit_3 = 0x8,
    bit_4 = 0x10,
    bit_5 = 0x20,
    bit_11 = 0x800,
    bit_12 = 0x1000,
    bit_13 = 0x2000,
    bit_14 = 0x4000,
    bit_16 = 0x10000,
    bit_17 = 0x20000,
};

// Mode and flags decoded from the one word in which the driver combines them.
struct autodma_settings_t
{
    std::set<autodma_flag_t> flags;
    autodma_mode_t mode = autodma_mode_t::traditional;

    bool operator==(const autodma_settings_t&) const = default;
};

// 59 entries: six identifiers stand twice, and callers that walk the list see the doubles.
const std::vector<sample_rate_id_t>& valid_sample_rate_ids();
const std::vector<clock_source_t>& valid_clock_sources();
const std::vector<external_trigger_range_t>& valid_external_trigger_ranges();
const std::vector<trigger_source_t>& valid_trigger_sources();
const std::vector<autodma_mode_t>& valid_autodma_modes();
const std::vector<autodma_flag_t>& valid_autodma_flags();

std::uint32_t to_c(sample_rate_id_t value);
std::uint32_t to_c(trigger_source_t value);
std::uint32_t to_c(autodma_mode_t value);
std::uint32_t to_c(autodma_flag_t value);

template <> sample_rate_id_t from_c<sample_rate_id_t>(std::int32_t value);
template <> clock_source_t from_c<clock_source_t>(std::int32_t value);
template <> external_trigger_range_t from_c<external_trigger_range_t>(std::int32_t value);
template <> autodma_mode_t from_c<autodma_mode_t>(std::int32_t value);
// Unknown bits are ignored; two modes at once are refused with kvx_error 574.
template <> autodma_settings_t from_c<autodma_settings_t>(std::int32_t word);

// Rate in Hz; empty for a value that has none. Never throws.
std::optional<double> sample_rate_frequency(sample_rate_id_t id) noexcept;
// First listed identifier within 1 Hz of the frequency; std::runtime_error "Invalid frequency"
// when there is none.
sample_rate_id_t sample_rate_id_from_frequency(double hz);

} // namespace kvx
