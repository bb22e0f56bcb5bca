#include "board/VersionTriple.h"

#include <fmt/format.h>

#include <tuple>
#include <utility>

VersionTriple::VersionTriple(std::int32_t major, std::int32_t minor, std::int32_t patch)
    : m_major(major), m_minor(minor), m_patch(patch), m_text(fmt::format("{}.{}.{}", major, minor, patch))
{
}

VersionTriple::VersionTriple(std::int32_t major, std::int32_t minor, std::int32_t patch, std::string text)
    : m_major(major), m_minor(minor), m_patch(patch), m_text(std::move(text))
{
}

bool VersionTriple::AtLeast(const VersionTriple& other) const
{
    return std::tie(m_major, m_minor, m_patch) >= std::tie(other.m_major, other.m_minor, other.m_patch);
}
