#pragma once

#include <cstddef>

// The largest single allocation while tracking is on, to show that crafted counts are refused
// before anything is allocated for them. Sanitizer builds keep their own allocator, so the hook
// (replacing the global operator new of this test program) is only in plain builds.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define KORVEL_ALLOCATION_HOOK 1
namespace korvel::test {
extern bool g_trackAllocations;
extern std::size_t g_largestAllocation;
} // namespace korvel::test
#endif
