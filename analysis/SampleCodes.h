#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Codes of stored waveforms in their sample width: 1 byte, or 2 for little-endian words, as the
// waveform readers store them.

// Sample i of out = code.
inline void StoreCode(std::uint8_t* out, std::uint32_t bytes, std::uint32_t i, std::uint32_t code)
{
    if (bytes == 1) {
        out[i] = static_cast<std::uint8_t>(code);
    } else {
        const auto w = static_cast<std::uint16_t>(code);
        std::memcpy(out + 2 * std::size_t{i}, &w, 2);
    }
}

// Shifts n samples right by shift bits, making left-aligned codes right-justified.
inline void ShiftCodes(std::uint8_t* data, std::uint32_t bytes, std::uint32_t n, std::uint32_t shift)
{
    if (shift == 0)
        return;
    if (bytes == 1) {
        for (std::uint32_t i = 0; i < n; ++i)
            data[i] = static_cast<std::uint8_t>(data[i] >> shift);
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint16_t w;
        std::memcpy(&w, data + 2 * std::size_t{i}, 2);
        w = static_cast<std::uint16_t>(w >> shift);
        std::memcpy(data + 2 * std::size_t{i}, &w, 2);
    }
}
