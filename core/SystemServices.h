#pragma once

#include <cstdint>
#include <string_view>

// The large-page size of the system: 0 when it has none (still a success, as the system's own
// answer is). The boards use large pages only when it is not 0.
bool GetLargePageMinimumSize(std::uint64_t& size);

// Process privileges by their system names. Only "SeLockMemoryPrivilege" has a meaning here:
// it is held when large pages can be had now (the huge-page pool has free pages). Enabling it
// otherwise fails ("[1544]"); other names are unknown ("[1543]"). Disabling always succeeds.
bool EnablePrivilege(std::string_view privilege, bool enable);
