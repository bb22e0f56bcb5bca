#pragma once

#include <compare>
#include <cstdint>

namespace kvu {

// FPGA, CPLD or board revision {major, minor}, compared lexicographically.
struct version_pair_t
{
    std::int32_t major = 0;
    std::int32_t minor = 0;

    friend constexpr auto operator<=>(const version_pair_t&, const version_pair_t&) = default;
};

// Driver and API library versions.
struct version_triple_t
{
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t revision = 0;

    friend constexpr auto operator<=>(const version_triple_t&, const version_triple_t&) = default;
};

} // namespace kvu
