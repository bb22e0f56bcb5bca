#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace export_test {

// The 12-bit code the export fixtures store at sample s of record r.
inline std::uint16_t Code(std::uint32_t r, std::uint32_t s)
{
    return static_cast<std::uint16_t>((r * 977 + s * 7 + 3) & 0xFFF);
}

// Lines of a text file split at CR LF; the text must use no other line end.
inline std::vector<std::string> CrLfLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF at " << at;
        if (end == std::string::npos)
            break;
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

} // namespace export_test
