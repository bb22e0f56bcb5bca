#pragma once

#include <cstdint>

// A record's 40-bit trigger timestamp as the board reports it.
struct CaptureTimestamp
{
    std::uint32_t TimestampHigh; // upper 32 bits
    std::uint32_t TimestampLow;  // low 8 bits in its low byte
};
static_assert(sizeof(CaptureTimestamp) == 8);
