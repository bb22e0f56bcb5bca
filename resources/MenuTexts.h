#pragma once

#include "platform/ui/ResourcePack.h"

#include <cstdint>
#include <span>

// The English texts of the program's menus, in the form of the dialog texts so that a
// language library replaces them the same way: (menu id, key). An item's key is its command
// id; a popup's is MenuPopupKey(n, m): the n-th popup of the menu bar (or of the context
// menu) and, for a nested one, the m-th popup inside it. A popup rebuilt for the open board
// system keeps its item format ("Ch &%d...") under the first id of its block.
inline constexpr std::uint32_t kMainMenuId = 139;
inline constexpr std::uint32_t kContextMenuId = 184;

constexpr std::uint32_t MenuPopupKey(int popup, int nested = -1)
{
    return 0x80000000u | (static_cast<std::uint32_t>(popup + 1) << 8) |
           static_cast<std::uint32_t>(nested + 1);
}

std::span<const KorvelResDialogText> EnglishMenuTexts();
