#pragma once

#include "platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The memory figures of the system and of this process, and sample memory that may come from
// large (huge) pages.
namespace platform {

// What /proc/meminfo says, in bytes (page counts for the huge-page pool).
struct MemInfo
{
    std::uint64_t memTotal = 0;
    std::uint64_t memAvailable = 0; // MemFree on kernels without MemAvailable
    std::uint64_t commitLimit = 0;
    std::uint64_t committedAs = 0;
    std::uint64_t hugePageSize = 0; // 0 when the kernel has no huge pages
    std::uint64_t hugePagesTotal = 0;
    std::uint64_t hugePagesFree = 0;
};

struct MemoryStatus
{
    std::uint64_t totalPhysical = 0;     // MemTotal
    std::uint64_t availablePhysical = 0; // MemAvailable
    std::uint64_t availablePageFile = 0; // CommitLimit - Committed_AS, at least 0
    std::uint64_t availableVirtual = 0;  // address space left to this process
};

KORVEL_API MemInfo ParseMemInfo(std::string_view text);
// The VmSize line of /proc/<pid>/status, in bytes.
KORVEL_API std::uint64_t ParseVmSize(std::string_view status);
// What RLIMIT_AS leaves (nothing = no limit: 128 TiB, the user address space of x86-64).
KORVEL_API std::uint64_t AvailableVirtualFrom(std::optional<std::uint64_t> addressLimit,
                                              std::uint64_t vmSize);
KORVEL_API MemoryStatus MemoryStatusFrom(const MemInfo& info, std::uint64_t availableVirtual);

// False (errno set) when /proc cannot be read.
KORVEL_API bool GetMemoryStatus(MemoryStatus& out);
KORVEL_API std::uint64_t AvailableVirtual();
KORVEL_API std::size_t PageSize();
// The huge-page size, 0 when there is none.
KORVEL_API std::uint64_t LargePageMinimum();
// Huge pages can be had now (the pool has free pages): what a missing lock-memory privilege
// means elsewhere.
KORVEL_API bool LargePagesAvailable();

// Committed, read/write, zeroed memory of at least bytes. With largePages it comes from huge
// pages when the pool can give them (size rounded up to LargePageMinimum()), else from normal
// pages advised for transparent huge pages; *gotLarge tells which. Blocks of a transparent huge
// page or more start on one and are advised for them whatever largePages says. Null (errno set)
// on failure.
KORVEL_API void* AllocateLarge(std::size_t bytes, bool largePages, bool* gotLarge = nullptr);
// AllocateLarge for memory made and freed again and again in the same size (the streaming
// rings), but not zeroed, and with its pages in place (faulted in): FreeLarge keeps such a block
// mapped, and the next AllocateReusable of its size hands it out again holding what it held.
// A second after the last block was kept, the kept blocks are advised (AdviseKeptBlocks): the
// kernel may then take their pages back when memory runs short (they read as zeros after).
// Kept blocks of another size are unmapped first. With largePages it is AllocateLarge (pool pages
// are never kept, nor faulted in).
KORVEL_API void* AllocateReusable(std::size_t bytes, bool largePages, bool* gotLarge = nullptr);
// Leaves the pages of every kept block to the kernel now (MADV_FREE) instead of after the delay.
KORVEL_API void AdviseKeptBlocks();
// The bytes of the kept blocks advised so far.
KORVEL_API std::size_t AdvisedBlockBytes();
// Unmaps every kept block (also done when a new block cannot be had otherwise).
KORVEL_API void ReleaseKeptBlocks();
KORVEL_API std::size_t KeptBlockBytes();
// The size AllocateLarge reserved for a block, 0 for an unknown one.
KORVEL_API std::size_t LargeBlockSize(const void* block);
// The kernel's transparent huge page (2 MiB on x86-64); 0 where they are off or unknown.
KORVEL_API std::size_t TransparentHugePageSize();
// False (errno EINVAL) for a block that AllocateLarge or AllocateReusable did not return (or
// freed already); null is accepted.
KORVEL_API bool FreeLarge(void* block);

} // namespace platform
