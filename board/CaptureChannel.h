#pragma once

#include <cstddef>
#include <cstdint>

// One channel's descriptor inside a capture buffer. Acquisition plugins read the first four
// fields by layout, so their order and widths are fixed.
struct CaptureChannel
{
    static constexpr std::size_t kPixfoldBlockBytes = 32768;

    std::uint32_t Disabled;
    double PeakToPeakInputRangeVolts;
    double OffsetVolts;
    double ProbeAttenuation; // every volt value is multiplied by it
    // The channel's block of the sample memory; null when the buffer has fewer blocks than channels.
    std::uint8_t* Samples;
    // kPixfoldBlockBytes: board-computed display points and, for the spectrum view, the pair of
    // screen rows of every drawn column.
    std::uint8_t* PixfoldBlock;
};
static_assert(sizeof(CaptureChannel) == 48);
static_assert(offsetof(CaptureChannel, PeakToPeakInputRangeVolts) == 8);
static_assert(offsetof(CaptureChannel, OffsetVolts) == 16);
static_assert(offsetof(CaptureChannel, ProbeAttenuation) == 24);
static_assert(offsetof(CaptureChannel, Samples) == 32);
