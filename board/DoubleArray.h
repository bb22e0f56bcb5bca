#pragma once

#include <cstdint>

// A counted array of doubles: a channel's interpolated trace values, with the drawing state the
// display keeps beside them.
struct DoubleArray
{
    std::int32_t Count;
    double* Values;
    std::int32_t ValidCount;
    double UpsamplingFactor;
    double PixelsPerValue;
    double OriginX;
    double FirstPosition;

    // Empty: no array, every field zero.
    void Init();
    void Free();
    // Replaces the array by count zeroed doubles; false (and empty) when memory runs out.
    bool Allocate(std::int32_t count);
};
static_assert(sizeof(DoubleArray) == 56);
