/*
 * Steps a 32-bit state of the calling thread and returns its bits 16 to 30, 41 first.
 */
#include "platform/Random.h"

namespace platform {

namespace {

thread_local uint32_t t_state = 1;

} // namespace

int Rand()
{
    t_state = t_state * 214013u + 2531011u;
    return static_cast<int>((t_state >> 16) & 0x7FFF);
}

void SRand(uint32_t seed)
{
    t_state = seed;
}

} // namespace platform
