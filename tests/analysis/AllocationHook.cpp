/*
 * Replaces this program's global operator new and delete with malloc and free, so that each size
 * asked for passes through Allocate, which keeps the largest one while tracking is on.
 */
#include "tests/analysis/AllocationHook.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#ifdef KORVEL_ALLOCATION_HOOK
namespace korvel::test {
bool g_trackAllocations = false;
std::size_t g_largestAllocation = 0;
} // namespace korvel::test
namespace {
void* Allocate(std::size_t n)
{
    // The size is noted before malloc is tried, so a request that fails counts too.
    if (korvel::test::g_trackAllocations)
        korvel::test::g_largestAllocation = std::max(korvel::test::g_largestAllocation, n);
    // malloc(0) may return null, which operator new would take for a failure.
    return std::malloc(n ? n : 1);
}
} // namespace
void* operator new(std::size_t n)
{
    if (void* p = Allocate(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    return Allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    return Allocate(n);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
#endif
