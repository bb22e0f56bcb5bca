/*
 * Answers large-page queries from the platform layer; a privilege request is only checked and
 * logged, as there is no privilege state to change here.
 */
#include "core/SystemServices.h"

#include "core/LogFile.h"
#include "platform/SystemMemory.h"

#include <cerrno>

bool GetLargePageMinimumSize(std::uint64_t& size)
{
    size = platform::LargePageMinimum();
    return true;
}

bool EnablePrivilege(std::string_view privilege, bool enable)
{
    if (privilege != "SeLockMemoryPrivilege") {
        LogPrintf("[1543] LookupPrivilegeValue failed -- %u", static_cast<std::uint32_t>(EINVAL));
        return false;
    }
    // Only enabling depends on available pages.
    if (enable && !platform::LargePagesAvailable()) {
        LogPrintf("[1544] AdjustTokenPrivileges failed -- %u", static_cast<std::uint32_t>(EPERM));
        return false;
    }
    return true;
}
