#pragma once

#include "platform/ui/CommandSet.h"

#include <cstdint>
#include <span>

// The program's menus and keyboard tables, English, compiled in.

inline constexpr std::uint32_t kMainMenuResource = 139;    // the main window's menu bar
inline constexpr std::uint32_t kContextMenuResource = 184; // the canvas's popups
inline constexpr std::uint32_t kMainAcceleratorTable = 159;
inline constexpr std::uint32_t kAdcAcceleratorTable = 271; // the spectrum information dialog

// One row of a menu, in menu order. Rows of depth 0 are the menu bar's popups (or the popups
// of a context menu), deeper rows the items of the popup above them. A row with id 0 opens a
// popup (text given) or is a separator (no text). A popup rebuilt for the open board system
// holds one placeholder row: the first id of its block with the item format ("Ch &%d...").
struct MenuResourceItem
{
    std::uint8_t depth;
    std::uint32_t id;
    const char* text;
};

// The rows of a menu resource; empty for an unknown id.
std::span<const MenuResourceItem> MenuResource(std::uint32_t menuId);

// A language library replaces menu texts as dialog texts keyed (menu id, key): an item's key is
// its command id, a popup's MenuPopupKey(n, m): the n-th popup of depth 0 and, for a popup
// inside it, its m-th popup.
constexpr std::uint32_t MenuPopupKey(int popup, int nested = -1)
{
    return 0x80000000u | (static_cast<std::uint32_t>(popup + 1) << 8) |
           static_cast<std::uint32_t>(nested + 1);
}

// The rows of an accelerator table; empty for an unknown id.
std::span<const platform::Accelerator> AcceleratorResource(std::uint32_t tableId);
