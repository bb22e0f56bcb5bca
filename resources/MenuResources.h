#pragma once

#include "platform/ui/CommandSet.h"

#include <cstdint>
#include <span>

// The program's menus and keyboard tables, English, compiled in.

// One row of a menu, in menu order. Rows of depth 0 are the menu bar's popups, deeper rows the
// items of the popup above them. A row with id 0 opens a popup (text given) or is a separator
// (no text).
struct MenuResourceItem
{
    std::uint8_t depth;
    std::uint32_t id;
    const char* text;
};

// The rows of a menu resource; empty for an unknown id.
std::span<const MenuResourceItem> MenuResource(std::uint32_t menuId);

// The rows of an accelerator table; empty for an unknown id.
std::span<const platform::Accelerator> AcceleratorResource(std::uint32_t tableId);
