/*
 * Declares the enums for an input's impedance, its voltage range and the sample memory size, with
 * the functions that name, check and convert them. The enumerator numbers are what passes to and
 * from the C interface, so they must not be renumbered. A caller converts with to_c on the way out
 * and, for impedance and range, with from_c on the way in; the volt and ohm functions work on the
 * enum directly.
 */
#pragma once

// The front end of an input channel and the board's sample memory.

#include "kvx/EnumName.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace kvx {

// The numbers are distinct single bits and say nothing of the resistance: ohm_100 is 16 while
// ohm_300 is 8.
enum class impedance_t : std::int32_t
{
    ohm_1M = 1,
    ohm_50 = 2,
    ohm_75 = 4,
    ohm_300 = 8,
    ohm_100 = 16,
};

// Symmetric ranges are pm_ (+/-), unipolar ones zero_to_ and zero_to_minus_.
enum class input_range_t : std::int32_t
{
    pm_20mV = 1,
    pm_40mV = 2,
    pm_50mV = 3,
    pm_80mV = 4,
    pm_100mV = 5,
    pm_200mV = 6,
    pm_400mV = 7,
    pm_500mV = 8,
    pm_800mV = 9,
    pm_1V = 10,
    pm_2V = 11,
    pm_4V = 12,
    pm_5V = 13,
    pm_8V = 14,
    pm_10V = 15,
    pm_20V = 16,
    pm_40V = 17,
    pm_16V = 18,
    // Has a name but is not in valid_input_ranges(), and both volt functions throw for it.
    // uncalibrated_pm_750mV differs: it is valid and has a span of 1.5 V.
    uncalibrated = 32,
    pm_1_25V = 33,
    pm_2_5V = 37,
    pm_125mV = 40,
    pm_250mV = 48,
    zero_to_40mV = 49,
    zero_to_80mV = 50,
    zero_to_100mV = 51,
    zero_to_160mV = 52,
    zero_to_200mV = 53,
    zero_to_250mV = 54,
    zero_to_400mV = 55,
    zero_to_500mV = 56,
    zero_to_800mV = 57,
    zero_to_1V = 58,
    zero_to_1600mV = 59,
    zero_to_2V = 60,
    zero_to_2_5V = 61,
    zero_to_4V = 62,
    zero_to_5V = 63,
    zero_to_8V = 64,
    zero_to_10V = 65,
    zero_to_16V = 66,
    zero_to_20V = 67,
    zero_to_80V = 68,
    zero_to_32V = 69,
    zero_to_minus_40mV = 70,
    zero_to_minus_80mV = 71,
    zero_to_minus_100mV = 72,
    zero_to_minus_160mV = 73,
    zero_to_minus_200mV = 74,
    zero_to_minus_250mV = 75,
    zero_to_minus_400mV = 76,
    zero_to_minus_500mV = 77,
    zero_to_minus_800mV = 78,
    zero_to_minus_1V = 79,
    zero_to_minus_1600mV = 80,
    zero_to_minus_2V = 81,
    zero_to_minus_2_5V = 82,
    zero_to_minus_4V = 83,
    zero_to_minus_5V = 84,
    zero_to_minus_8V = 85,
    zero_to_minus_10V = 86,
    zero_to_minus_16V = 87,
    zero_to_minus_20V = 88,
    zero_to_minus_80V = 89,
    // The numbering jumps here from 89 to 96, so a loop over the ranges should walk
    // valid_input_ranges() and not count upwards.
    zero_to_minus_32V = 96,
    uncalibrated_pm_750mV = 97,
    pm_560mV = 98,
};

// Numbers follow rising size, so comparing two enumerators compares their sizes. The steps are
// uneven, with 48G between 32G and 64G.
enum class memory_size_t : std::int32_t
{
    size_8K = 0,
    size_64K = 1,
    size_128K = 2,
    size_256K = 3,
    size_512K = 4,
    size_1M = 5,
    size_2M = 6,
    size_4M = 7,
    size_8M = 8,
    size_16M = 9,
    size_32M = 10,
    size_64M = 11,
    size_128M = 12,
    size_256M = 13,
    size_512M = 14,
    size_1G = 15,
    size_2G = 16,
    size_4G = 17,
    size_8G = 18,
    size_16G = 19,
    size_32G = 20,
    size_48G = 21,
    size_64G = 22,
};

const std::vector<enum_name_t>& impedance_names();
// The lists and tables are returned by reference to statics that live until the program ends, so
// callers may keep the reference.
const std::vector<impedance_t>& valid_impedances();
// Holds 32 ("uncalibrated"), which the valid list lacks.
const std::vector<enum_name_t>& input_range_names();
const std::vector<input_range_t>& valid_input_ranges();
const std::vector<enum_name_t>& memory_size_names();
const std::vector<memory_size_t>& valid_memory_sizes();

std::uint32_t to_c(impedance_t value);
std::uint32_t to_c(input_range_t value);
// Returns a byte, unlike the two overloads above, and the overload is chosen by the enum's type.
std::uint8_t to_c(memory_size_t value);

// These specialisations have to be declared before their first use; otherwise a caller would
// instantiate the general template instead.
template <> impedance_t from_c<impedance_t>(std::int32_t value);
template <> input_range_t from_c<input_range_t>(std::int32_t value);

// std::runtime_error for a value without a physical value.
double impedance_ohms(impedance_t value);
// Span from lowest to highest voltage, not the amplitude: pm_1V gives 2.0.
double input_range_pkpk_volts(input_range_t value);
// Centre of the range in volts: 0 for symmetric ranges, 0.5 for zero_to_1V, -0.5 for
// zero_to_minus_1V.
double input_range_offset_volts(input_range_t value);

std::ostream& operator<<(std::ostream& os, impedance_t value);
std::wostream& operator<<(std::wostream& os, impedance_t value);
// Accepts the display text, the key and the wide text, exactly, up to the end of the line.
std::wistream& operator>>(std::wistream& is, impedance_t& value);
std::ostream& operator<<(std::ostream& os, input_range_t value);
std::wostream& operator<<(std::wostream& os, input_range_t value);
std::ostream& operator<<(std::ostream& os, memory_size_t value);
std::wostream& operator<<(std::wostream& os, memory_size_t value);

} // namespace kvx

// These stand outside the namespace, so the types are written with their kvx:: prefix.
KVX_NARROW_FORMATTER(kvx::impedance_t);
KVX_WIDE_FORMATTER(kvx::impedance_t);
KVX_NARROW_FORMATTER(kvx::input_range_t);
KVX_WIDE_FORMATTER(kvx::input_range_t);
KVX_NARROW_FORMATTER(kvx::memory_size_t);
KVX_WIDE_FORMATTER(kvx::memory_size_t);
