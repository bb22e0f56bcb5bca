#pragma once

#include "kvx/Versions.h"

#include <cstdint>
#include <string>

// A version of the driver library or of a board's driver: three numbers and the text the
// driver gives for them.
class VersionTriple
{
public:
    VersionTriple() : VersionTriple(0, 0, 0) {}
    // The text becomes "{}.{}.{}" of the numbers.
    VersionTriple(std::int32_t major, std::int32_t minor, std::int32_t patch);
    // With the driver's own text, kept as given (it may be empty).
    VersionTriple(std::int32_t major, std::int32_t minor, std::int32_t patch, std::string text);

    // (major, minor, patch) is lexicographically not below the other's; the texts are ignored.
    bool AtLeast(const VersionTriple& other) const;
    bool AtLeast(std::int32_t major, std::int32_t minor, std::int32_t patch) const
    {
        return AtLeast(VersionTriple(major, minor, patch));
    }

    kvu::version_triple_t ToKvu() const { return {m_major, m_minor, m_patch}; }

    std::int32_t m_major;
    std::int32_t m_minor;
    std::int32_t m_patch;
    std::string m_text;
};
