#pragma once

#include <cstdint>

namespace platform {

class Event;

// The overlapped-I/O block of an asynchronous transfer, laid out as the driver's 32-byte record:
// the status and byte count the driver writes, the 64-bit start offset, and the event it signals.
struct OVERLAPPED
{
    std::uintptr_t Internal;     // status of the transfer
    std::uintptr_t InternalHigh; // bytes transferred
    std::uint32_t Offset;
    std::uint32_t OffsetHigh;
    Event* hEvent;
};
static_assert(sizeof(OVERLAPPED) == 32);

} // namespace platform
