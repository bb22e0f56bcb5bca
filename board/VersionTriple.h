#pragma once

#include "kvx/Versions.h"

#include <compare>
#include <cstdint>
#include <string>

// A version of the driver library, of a board's driver, or a board's default version. Only the
// numbers take part in comparisons; the text is the driver's own where it supplies one.
struct VersionTriple
{
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;
    std::string text;

    VersionTriple() = default;
    // The text becomes "{}.{}.{}" of the numbers.
    VersionTriple(std::int32_t major, std::int32_t minor, std::int32_t patch);
    VersionTriple(std::int32_t major, std::int32_t minor, std::int32_t patch, std::string text);

    // (major, minor, patch) lexicographically not below the other's.
    bool AtLeast(const VersionTriple& other) const noexcept { return *this >= other; }

    friend std::strong_ordering operator<=>(const VersionTriple& a, const VersionTriple& b) noexcept;
    friend bool operator==(const VersionTriple& a, const VersionTriple& b) noexcept
    {
        return (a <=> b) == std::strong_ordering::equal;
    }

    kvu::version_triple_t ToKvu() const noexcept { return {major, minor, patch}; }
};
