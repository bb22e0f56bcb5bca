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

// The outcome of a transfer whose event was signalled: true with the bytes transferred, else
// false with the system error the driver wrote (234 more data, 995 aborted).
inline bool GetOverlappedResult(const OVERLAPPED& overlapped, std::uint32_t& bytes, std::uint32_t& error)
{
    bytes = static_cast<std::uint32_t>(overlapped.InternalHigh);
    error = static_cast<std::uint32_t>(overlapped.Internal);
    return error == 0;
}

} // namespace platform
