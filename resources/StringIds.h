#pragma once

#include <cstdint>

// Ids of the string table's entries (resources/StringTable.cpp), for the code that shows them.
namespace sid {

// The start-up settings file did not read: where it was kept aside.
inline constexpr std::uint32_t IDS_UNREADABLE_SETTINGS_KEPT = 2123;
// The start-up settings file did not read and no copy of it could be made.
inline constexpr std::uint32_t IDS_UNREADABLE_SETTINGS_NOT_KEPT = 2124;

} // namespace sid
