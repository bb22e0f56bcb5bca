/*
 * Builds version values and orders them by their numbers.
 */
#include "board/VersionTriple.h"

#include <fmt/format.h>
#include <tuple>

VersionTriple::VersionTriple(std::int32_t major_, std::int32_t minor_, std::int32_t patch_)
    : major(major_), minor(minor_), patch(patch_), text(fmt::format("{}.{}.{}", major_, minor_, patch_))
{
}

VersionTriple::VersionTriple(std::int32_t major_, std::int32_t minor_, std::int32_t patch_, std::string text_)
    : major(major_), minor(minor_), patch(patch_), text(std::move(text_))
{
}

// Numbers are compared, not text, so 7.9.0 sorts below 7.10.0; patch counts only when major and
// minor are equal.
std::strong_ordering operator<=>(const VersionTriple& a, const VersionTriple& b) noexcept
{
    return std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
}
