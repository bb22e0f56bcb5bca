#pragma once

// Compile-time tables keyed by board type, written as the groups "value: board types" in
// which the models' properties are documented. A type listed twice, or a type missing from
// a table that must cover every model, stops the build.

#include "kvx/BoardIdentity.h"
#include "kvx/Versions.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace kvu::detail {

constexpr int first_type = 1;
constexpr int last_type = 58;

// A set of board types 1..58 as bits of one word.
struct type_set
{
    std::uint64_t bits = 0;

    constexpr type_set() = default;
    constexpr type_set(std::initializer_list<int> types)
    {
        for (int t : types)
            add(t);
    }
    constexpr void add(int t)
    {
        if (t < first_type || t > last_type)
            throw "board type outside 1..58";
        bits |= std::uint64_t{1} << t;
    }
    constexpr bool has(int t) const noexcept
    {
        return t >= first_type && t <= last_type && ((bits >> t) & 1);
    }
    constexpr bool has(kvx::board_type_t t) const noexcept { return has(static_cast<int>(t)); }
    constexpr type_set operator|(type_set other) const noexcept
    {
        type_set s;
        s.bits = bits | other.bits;
        return s;
    }
};

// Types a to b, both included.
constexpr type_set span(int a, int b)
{
    type_set s;
    for (int t = a; t <= b; ++t)
        s.add(t);
    return s;
}

constexpr type_set every_type = span(first_type, last_type);

template <typename T> struct group
{
    T value;
    type_set types;
};

template <typename T> struct type_table
{
    std::array<T, last_type + 1> rows{};
    T outside{};

    constexpr const T& operator[](kvx::board_type_t type) const noexcept
    {
        const int t = static_cast<int>(type);
        return t >= first_type && t <= last_type ? rows[static_cast<std::size_t>(t)] : outside;
    }
};

// Listed types take their group's value, the other models `other`, values outside 1..58 `outside`.
template <typename T, std::size_t N>
constexpr type_table<T> make_table(const group<T> (&groups)[N], T other, T outside)
{
    type_table<T> table;
    std::uint64_t seen = 0;
    for (const auto& g : groups) {
        if (g.types.bits & seen)
            throw "board type listed twice";
        seen |= g.types.bits;
    }
    for (int t = first_type; t <= last_type; ++t) {
        table.rows[static_cast<std::size_t>(t)] = other;
        for (const auto& g : groups)
            if (g.types.has(t))
                table.rows[static_cast<std::size_t>(t)] = g.value;
    }
    table.outside = outside;
    return table;
}

// Every model must be listed exactly once.
template <typename T, std::size_t N>
constexpr type_table<T> make_full_table(const group<T> (&groups)[N], T outside)
{
    std::uint64_t seen = 0;
    for (const auto& g : groups)
        seen |= g.types.bits;
    if (seen != every_type.bits)
        throw "board type missing";
    return make_table(groups, T{}, outside);
}

constexpr kvu::version_pair_t never{std::numeric_limits<std::int32_t>::max(),
                                    std::numeric_limits<std::int32_t>::max()};
constexpr kvu::version_pair_t always{std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::min()};

// A value that changes at up to two versions: at2 from from2, else at1 from from1, else base.
template <typename T> struct stepped
{
    T base{};
    kvu::version_pair_t from1 = never;
    T at1{};
    kvu::version_pair_t from2 = never;
    T at2{};

    constexpr T at(kvu::version_pair_t version) const noexcept
    {
        if (version >= from2)
            return at2;
        if (version >= from1)
            return at1;
        return base;
    }
};

// A yes/no that holds from a version on (always, or never when not given).
constexpr stepped<bool> from_version(kvu::version_pair_t v)
{
    return stepped<bool>{false, v, true};
}

} // namespace kvu::detail
