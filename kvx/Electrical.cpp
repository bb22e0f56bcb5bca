/*
 * Maps the impedance, input range and memory size enums to names, to the numbers the C interface
 * takes and, for the first two, to physical values. Each enum has a name table for the stream
 * operators and a separate list of valid values against which the conversions check. Ranges also
 * have a table of spans and centres, searched by enum number. These tables are tied together by
 * the number alone, so a new enumerator has to be entered in each one that applies to it. All of
 * them are constant once built.
 */
#include "kvx/Electrical.h"

#include <stdexcept>

namespace kvx {

namespace {

// One input range in volts. The limits follow as offset - pkpk / 2 and offset + pkpk / 2: row 49
// holds 0.04 and 0.02, which gives 0 to 0.04 V, and row 70 with offset -0.02 gives -0.04 to 0 V.
// Symmetric ranges have offset 0.
struct range_volts
{
    // The number of the input_range_t enumerator, used as the search key.
    std::int32_t value;
    // Full span, twice the figure in the name of a symmetric range: 0.04 for +/-20mV.
    double pkpk;
    double offset;
};

// Peak-to-peak span and centre of every valid range, in the valid list's order.
const range_volts range_volts_table[] = {
    {1, 0.04, 0.0},   {2, 0.08, 0.0},    {3, 0.1, 0.0},     {4, 0.16, 0.0},     {5, 0.2, 0.0},
    {6, 0.4, 0.0},    {7, 0.8, 0.0},     {8, 1.0, 0.0},     {9, 1.6, 0.0},      {10, 2.0, 0.0},
    {11, 4.0, 0.0},   {12, 8.0, 0.0},    {13, 10.0, 0.0},   {14, 16.0, 0.0},    {15, 20.0, 0.0},
    {16, 40.0, 0.0},  {17, 80.0, 0.0},   {18, 32.0, 0.0},   {33, 2.5, 0.0},     {37, 5.0, 0.0},
    {40, 0.25, 0.0},  {48, 0.5, 0.0},    {49, 0.04, 0.02},  {50, 0.08, 0.04},   {51, 0.1, 0.05},
    {52, 0.16, 0.08}, {53, 0.2, 0.1},    {54, 0.25, 0.125}, {55, 0.4, 0.2},     {56, 0.5, 0.25},
    {57, 0.8, 0.4},   {58, 1.0, 0.5},    {59, 1.6, 0.8},    {60, 2.0, 1.0},     {61, 2.5, 1.25},
    {62, 4.0, 2.0},   {63, 5.0, 2.5},    {64, 8.0, 4.0},    {65, 10.0, 5.0},    {66, 16.0, 8.0},
    {67, 20.0, 10.0}, {68, 80.0, 40.0},  {69, 32.0, 16.0},  {70, 0.04, -0.02},  {71, 0.08, -0.04},
    {72, 0.1, -0.05}, {73, 0.16, -0.08}, {74, 0.2, -0.1},   {75, 0.25, -0.125}, {76, 0.4, -0.2},
    {77, 0.5, -0.25}, {78, 0.8, -0.4},   {79, 1.0, -0.5},   {80, 1.6, -0.8},    {81, 2.0, -1.0},
    {82, 2.5, -1.25}, {83, 4.0, -2.0},   {84, 5.0, -2.5},   {85, 8.0, -4.0},    {86, 10.0, -5.0},
    {87, 16.0, -8.0}, {88, 20.0, -10.0}, {89, 80.0, -40.0}, {96, 32.0, -16.0},  {97, 1.5, 0.0},
    {98, 1.12, 0.0},
};

// Searches row by row because the number is no index: the values jump from 18 to 33 and from 89 to
// 96. A value without a row, such as 32, gives null, which callers must test before reading the
// row. The pointer refers to the static table and stays good for the whole run.
const range_volts* find_volts(input_range_t value) noexcept
{
    for (const auto& row : range_volts_table)
        if (row.value == static_cast<std::int32_t>(value))
            return &row;
    return nullptr;
}

} // namespace

const std::vector<enum_name_t>& impedance_names()
{
    // A function-local static is built on the first call, under the language's guard against
    // concurrent initialisation, so it is ready even when another file's static initialiser asks
    // for it. The later tables and lists rely on the same rule.
    static const std::vector<enum_name_t> table{
        {1, {"1 MOhm", "1M_ohm"}, {L"1 M\u2126"}},     {2, {"50 Ohm", "50_ohm"}, {L"50 \u2126"}},
        {4, {"75 Ohm", "75_ohm"}, {L"75 \u2126"}},     {8, {"300 Ohm", "300_ohm"}, {L"300 \u2126"}},
        {16, {"100 Ohm", "100_ohm"}, {L"100 \u2126"}},
    };
    return table;
}

const std::vector<impedance_t>& valid_impedances()
{
    // The values are single bits, not consecutive numbers, so a check for 1 to 16 would wrongly
    // admit 3 or 5; the list names exactly what is allowed.
    static const std::vector<impedance_t> valid = detail::make_list<impedance_t>({1, 2, 4, 8, 16});
    return valid;
}

const std::vector<enum_name_t>& input_range_names()
{
    // Rows are not in numeric order: 98 stands between 8 and 9, and 97 follows 32. A lookup has to
    // compare the number in the row and can't use its position or a binary search.
    static const std::vector<enum_name_t> table{
        {1, {"+/-20mV"}, {L"±20mV"}},
        {2, {"+/-40mV"}, {L"±40mV"}},
        {3, {"+/-50mV"}, {L"±50mV"}},
        {4, {"+/-80mV"}, {L"±80mV"}},
        {5, {"+/-100mV"}, {L"±100mV"}},
        {6, {"+/-200mV"}, {L"±200mV"}},
        {7, {"+/-400mV"}, {L"±400mV"}},
        {8, {"+/-500mV"}, {L"±500mV"}},
        {98, {"+/-560mV"}, {L"±560mV"}},
        {9, {"+/-800mV"}, {L"±800mV"}},
        {10, {"+/-1V"}, {L"±1V"}},
        {11, {"+/-2V"}, {L"±2V"}},
        {12, {"+/-4V"}, {L"±4V"}},
        {13, {"+/-5V"}, {L"±5V"}},
        {14, {"+/-8V"}, {L"±8V"}},
        {15, {"+/-10V"}, {L"±10V"}},
        {16, {"+/-20V"}, {L"±20V"}},
        {17, {"+/-40V"}, {L"±40V"}},
        {18, {"+/-16V"}, {L"±16V"}},
        {32, {"uncalibrated"}, {}},
        {97, {"uncalibrated +/-750mV"}, {L"~±750mV"}},
        {33, {"+/-1.25V"}, {L"±1.25V"}},
        {37, {"+/-2.5V"}, {L"±2.5V"}},
        {40, {"+/-125mV"}, {L"±125mV"}},
        {48, {"+/-250mV"}, {L"±250mV"}},
        {49, {"0 to 40mV", "0_to_40mV"}, {}},
        {50, {"0 to 80mV", "0_to_80mV"}, {}},
        {51, {"0 to 100mV", "0_to_100mV"}, {}},
        {52, {"0 to 160mV", "0_to_160mV"}, {}},
        {53, {"0 to 200mV", "0_to_200mV"}, {}},
        {54, {"0 to 250mV", "0_to_250mV"}, {}},
        {55, {"0 to 400mV", "0_to_400mV"}, {}},
        {56, {"0 to 500mV", "0_to_500mV"}, {}},
        {57, {"0 to 800mV", "0_to_800mV"}, {}},
        {58, {"0 to 1V", "0_to_1V"}, {}},
        {59, {"0 to 1600mV", "0_to_1600mV"}, {}},
        {60, {"0 to 2V", "0_to_2V"}, {}},
        {61, {"0 to 2.5V", "0_to_2.5V"}, {}},
        {62, {"0 to 4V", "0_to_4V"}, {}},
        {63, {"0 to 5V", "0_to_5V"}, {}},
        {64, {"0 to 8V", "0_to_8V"}, {}},
        {65, {"0 to 10V", "0_to_10V"}, {}},
        {66, {"0 to 16V", "0_to_16V"}, {}},
        {67, {"0 to 20V", "0_to_20V"}, {}},
        {68, {"0 to 80V", "0_to_80V"}, {}},
        {69, {"0 to 32V", "0_to_32V"}, {}},
        {70, {"0 to -40mV", "0_to_-40mV"}, {}},
        {71, {"0 to -80mV", "0_to_-80mV"}, {}},
        {72, {"0 to -100mV", "0_to_-100mV"}, {}},
        {73, {"0 to -160mV", "0_to_-160mV"}, {}},
        {74, {"0 to -200mV", "0_to_-200mV"}, {}},
        {75, {"0 to -250mV", "0_to_-250mV"}, {}},
        {76, {"0 to -400mV", "0_to_-400mV"}, {}},
        {77, {"0 to -500mV", "0_to_-500mV"}, {}},
        {78, {"0 to -800mV", "0_to_-800mV"}, {}},
        {79, {"0 to -1V", "0_to_-1V"}, {}},
        {80, {"0 to -1600mV", "0_to_-1600mV"}, {}},
        {81, {"0 to -2V", "0_to_-2V"}, {}},
        {82, {"0 to -2.5V", "0_to_-2.5V"}, {}},
        {83, {"0 to -4V", "0_to_-4V"}, {}},
        {84, {"0 to -5V", "0_to_-5V"}, {}},
        {85, {"0 to -8V", "0_to_-8V"}, {}},
        {86, {"0 to -10V", "0_to_-10V"}, {}},
        {87, {"0 to -16V", "0_to_-16V"}, {}},
        {88, {"0 to -20V", "0_to_-20V"}, {}},
        {89, {"0 to -80V", "0_to_-80V"}, {}},
        {96, {"0 to -32V", "0_to_-32V"}, {}},
    };
    return table;
}

const std::vector<input_range_t>& valid_input_ranges()
{
    // Leaves out 32, which has a name but no span or centre. Every number listed here has a row in
    // range_volts_table, so a range taken from this list never makes the two volt functions throw.
    static const std::vector<input_range_t> valid = detail::make_list<input_range_t>(
        {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 33, 37, 40, 48,
         49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70,
         71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 96, 97, 98});
    return valid;
}

const std::vector<enum_name_t>& memory_size_names()
{
    // The number is a code and not a size. From 1 to 20 each step doubles, 64K to 32G, but 0 is
    // 8K, an eighth of the next, and 21 is 48G, so a shift can't replace the table.
    static const std::vector<enum_name_t> table{
        {0, {"8kS", "8K"}, {}},      {1, {"64kS", "64K"}, {}},    {2, {"128kS", "128K"}, {}},
        {3, {"256kS", "256K"}, {}},  {4, {"512kS", "512K"}, {}},  {5, {"1MS", "1M"}, {}},
        {6, {"2MS", "2M"}, {}},      {7, {"4MS", "4M"}, {}},      {8, {"8MS", "8M"}, {}},
        {9, {"16MS", "16M"}, {}},    {10, {"32MS", "32M"}, {}},   {11, {"64MS", "64M"}, {}},
        {12, {"128MS", "128M"}, {}}, {13, {"256MS", "256M"}, {}}, {14, {"512MS", "512M"}, {}},
        {15, {"1GS", "1G"}, {}},     {16, {"2GS", "2G"}, {}},     {17, {"4GS", "4G"}, {}},
        {18, {"8GS", "8G"}, {}},     {19, {"16GS", "16G"}, {}},   {20, {"32GS", "32G"}, {}},
        {21, {"48GS", "48G"}, {}},   {22, {"64GS", "64G"}, {}},
    };
    return table;
}

const std::vector<memory_size_t>& valid_memory_sizes()
{
    static const std::vector<memory_size_t> valid = detail::make_list<memory_size_t>(
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22});
    return valid;
}

std::uint32_t to_c(impedance_t value)
{
    return detail::checked_to_c(valid_impedances(), value, "[{}] Error: invalid impedance {}");
}

std::uint32_t to_c(input_range_t value)
{
    return detail::checked_to_c(valid_input_ranges(), value, "[{}] Error: invalid input range {}");
}

std::uint8_t to_c(memory_size_t value)
{
    // The check runs on the full enum value before the narrowing. The largest listed value is 22,
    // so a listed value fits the byte unchanged.
    return static_cast<std::uint8_t>(
        detail::checked_to_c(valid_memory_sizes(), value, "[{}] Error: invalid memory size {}"));
}

template <> impedance_t from_c<impedance_t>(std::int32_t value)
{
    // Uses the same valid list as to_c, so both directions accept the same set of numbers.
    return detail::checked_from_c(valid_impedances(), value, "[{}] Error: invalid impedance {}");
}

template <> input_range_t from_c<input_range_t>(std::int32_t value)
{
    return detail::checked_from_c(valid_input_ranges(), value, "[{}] Error: invalid input range {}");
}

double impedance_ohms(impedance_t value)
{
    // There is no default, so a compiler that warns about unhandled enumerators can point out a
    // new one. A number outside the enum, possible through a cast, matches no case and reaches the
    // throw below. The result can't be computed from the number: 8 stands for 300 ohms and 16 for
    // 100.
    switch (value) {
    case impedance_t::ohm_1M:
        return 1000000.0;
    case impedance_t::ohm_50:
        return 50.0;
    case impedance_t::ohm_75:
        return 75.0;
    case impedance_t::ohm_300:
        return 300.0;
    case impedance_t::ohm_100:
        return 100.0;
    }
    throw std::runtime_error("No known value for impedance");
}

double input_range_pkpk_volts(input_range_t value)
{
    const auto* row = find_volts(value);
    // Reached for 32 and for numbers that are no enumerator; throwing keeps a made-up span out of
    // later voltage arithmetic.
    if (!row)
        throw std::runtime_error("Invalid range for getting pkpk");
    return row->pkpk;
}

double input_range_offset_volts(input_range_t value)
{
    // Same row as for the span, so the two results for one range belong together.
    const auto* row = find_volts(value);
    if (!row)
        throw std::runtime_error("Invalid range for getting offset");
    return row->offset;
}

std::ostream& operator<<(std::ostream& os, impedance_t value)
{
    return write_name(os, impedance_names(), static_cast<std::int32_t>(value));
}

std::wostream& operator<<(std::wostream& os, impedance_t value)
{
    return write_name(os, impedance_names(), static_cast<std::int32_t>(value));
}

std::wistream& operator>>(std::wistream& is, impedance_t& value)
{
    // Reads into a local that starts from the current value. The caller's variable is assigned
    // only if read_name's result tests true, so a failed read leaves it as it was.
    std::int32_t read = static_cast<std::int32_t>(value);
    if (read_name(is, impedance_names(), read))
        value = static_cast<impedance_t>(read);
    return is;
}

std::ostream& operator<<(std::ostream& os, input_range_t value)
{
    // Looks in the name table and not in the valid list, so 32 can be printed although it is no
    // valid range.
    return write_name(os, input_range_names(), static_cast<std::int32_t>(value));
}

std::wostream& operator<<(std::wostream& os, input_range_t value)
{
    return write_name(os, input_range_names(), static_cast<std::int32_t>(value));
}

std::ostream& operator<<(std::ostream& os, memory_size_t value)
{
    // The enum is widened to its number because write_name works on any name table; the stream's
    // type picks the narrow or wide overload.
    return write_name(os, memory_size_names(), static_cast<std::int32_t>(value));
}

std::wostream& operator<<(std::wostream& os, memory_size_t value)
{
    return write_name(os, memory_size_names(), static_cast<std::int32_t>(value));
}

} // namespace kvx
