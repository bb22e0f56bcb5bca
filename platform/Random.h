#pragma once

#include "platform/Export.h"

#include <cstdint>

namespace platform {

inline constexpr int kRandMax = 32767;

// The C run time's generator of the original platform, one state per thread (each thread
// starts at seed 1): the same seed gives the same sequence 0..kRandMax.
KORVEL_API int Rand();
KORVEL_API void SRand(uint32_t seed);

} // namespace platform
