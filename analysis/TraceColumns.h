#pragma once

#include "board/TraceMarker.h"

#include <cstddef>
#include <cstdint>

// Pieces of the column drawing that stored waveforms share (reference and math channels): the
// minimum and maximum of a run of right-justified codes (the trace marker is board/TraceMarker.h).

// Widens lo..hi (start from lo = 0xFFFFFFFF, hi = 0) to the codes of count samples of bytesPerSample (1, or 2
// for little-endian words).
void AccumulateMinMax(const std::uint8_t* samples, std::uint32_t bytesPerSample, std::size_t count,
                      std::uint32_t& lo, std::uint32_t& hi);
