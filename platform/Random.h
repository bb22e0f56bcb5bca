#pragma once

#include "platform/Export.h"

#include <cstdint>

namespace platform {

inline constexpr int kRandMax = 32767;

// The Windows C run time's linear congruential generator, one state per thread (each thread
// starts at seed 1): the same seed gives the same sequence 0..kRandMax, so the simulated
// signals and trigger jitter repeat from run to run.
KORVEL_API int Rand();
KORVEL_API void SRand(uint32_t seed);

} // namespace platform
