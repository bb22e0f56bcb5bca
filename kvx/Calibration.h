#pragma once

// Records of a board's calibration database and their C forms.

#include "kvx/BoardIdentity.h"
#include "kvx/Electrical.h"
#include "kvx/EnumName.h"

#include <array>
#include <boost/variant.hpp>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <set>
#include <vector>

namespace kvx {

enum class calibration_db_id_t : std::int32_t
{
    gain = 1,
    position = 2,
    offset = 3,
    null_offset = 4,
    varicap = 5,
    amplitude_uV = 6,
    gain_des = 7,
};

// The value is also the alternative index of calibration_value_t.
enum class calibration_db_type_t : std::int32_t
{
    s8 = 0,
    u8 = 1,
    s16 = 2,
    u16 = 3,
    s32 = 4,
    u32 = 5,
    s64 = 6,
    u64 = 7,
};

// The driver's calibration stores; their meaning is the driver's.
enum class calibration_db_location_t : std::int32_t
{
    store_1 = 1,
    store_2,
    store_3,
    store_4,
    store_5,
    store_6,
    store_7,
    store_8,
};

using calibration_value_variant_t = boost::variant<std::int8_t, std::uint8_t, std::int16_t, std::uint16_t,
                                                   std::int32_t, std::uint32_t, std::int64_t, std::uint64_t>;

// A class of its own rather than an alias, so that its stream output and JSON form are found by
// argument-dependent lookup (an alias of a variant of built-in types would find boost's output,
// which writes 8-bit values as characters).
struct calibration_value_t : calibration_value_variant_t
{
    using calibration_value_variant_t::calibration_value_variant_t;
    using calibration_value_variant_t::operator=;
    calibration_value_t() = default;

    // Same alternative and value. Spelt out because boost's catch-all comparison templates
    // would otherwise take the derived type.
    bool operator==(const calibration_value_t& other) const
    {
        return static_cast<const calibration_value_variant_t&>(*this) ==
               static_cast<const calibration_value_variant_t&>(other);
    }
    bool operator!=(const calibration_value_t& other) const { return !(*this == other); }
};

struct calibration_info_t
{
    calibration_db_id_t id = calibration_db_id_t::gain;
    calibration_db_type_t type = calibration_db_type_t::s8;
    calibration_value_t min;
    calibration_value_t max;
    std::set<channel_t> channels;
    std::set<impedance_t> impedances;
    std::set<coupling_t> couplings;
    std::set<input_range_t> input_ranges;
};

// Two infos denote the same item when their ids and their four sets are equal; type, min and
// max take no part.
bool operator==(const calibration_info_t& a, const calibration_info_t& b);

struct calibration_entry_t
{
    calibration_info_t info;
    calibration_value_t value;
};

// 128 bits: input range n is bit n of word 0 below 64, bit n - 64 of word 1 otherwise.
using input_range_mask_t = std::array<std::uint64_t, 2>;

// The driver's record, 56 bytes, little-endian.
struct c_calibration_info
{
    std::int32_t id;
    std::int32_t type;
    std::uint64_t min;
    std::uint64_t max;
    std::uint64_t channel_mask;
    std::uint16_t impedance_mask;
    std::uint16_t coupling_mask;
    std::uint32_t padding;
    input_range_mask_t input_range_mask;
};
static_assert(sizeof(c_calibration_info) == 56);
static_assert(offsetof(c_calibration_info, min) == 8 && offsetof(c_calibration_info, channel_mask) == 24);
static_assert(offsetof(c_calibration_info, impedance_mask) == 32 &&
              offsetof(c_calibration_info, coupling_mask) == 34);
static_assert(offsetof(c_calibration_info, input_range_mask) == 40);

const std::vector<enum_name_t>& calibration_db_id_names();
const std::vector<calibration_db_id_t>& valid_calibration_db_ids();
const std::vector<enum_name_t>& calibration_db_type_names();
const std::vector<calibration_db_type_t>& valid_calibration_db_types();
const std::vector<calibration_db_location_t>& valid_calibration_db_locations();

template <> calibration_db_type_t from_c<calibration_db_type_t>(std::int32_t value);
std::uint32_t to_c(calibration_db_location_t value);

// Only moves bits: the raw word holds the value in its type's width, zeros above.
template <typename T> T from_c(std::uint64_t raw, calibration_db_type_t type);
template <> calibration_value_t from_c<calibration_value_t>(std::uint64_t raw, calibration_db_type_t type);
std::uint64_t to_c(const calibration_value_t& value);

template <typename T> T from_c(const c_calibration_info& c);
template <> calibration_info_t from_c<calibration_info_t>(const c_calibration_info& c);
c_calibration_info to_c(const calibration_info_t& info);

// Mask to set: every valid value whose bits are all in the mask; other bits are ignored.
std::set<channel_t> channels_from_bits(std::uint64_t mask);
std::set<impedance_t> impedances_from_bits(std::uint16_t mask);
std::set<coupling_t> couplings_from_bits(std::uint16_t mask);
std::set<input_range_t> input_ranges_from_bits(const input_range_mask_t& mask);
input_range_mask_t input_ranges_to_bits(const std::set<input_range_t>& ranges);

std::ostream& operator<<(std::ostream& os, calibration_db_id_t value);
std::ostream& operator<<(std::ostream& os, calibration_db_type_t value);
// Decimal, signed for the signed types.
std::ostream& operator<<(std::ostream& os, const calibration_value_t& value);

} // namespace kvx

KVX_NARROW_FORMATTER(kvx::calibration_db_id_t);
KVX_NARROW_FORMATTER(kvx::calibration_db_type_t);
KVX_NARROW_FORMATTER(kvx::calibration_value_t);
