#include "resources/MenuResources.h"

namespace {

// Main menu 139: the popups the main window's own code reaches so far.
constexpr MenuResourceItem kMainMenu[] = {
    {0, 0, "&File"},
    {1, 32789, "E&xit"},
    {0, 0, "&Tools"},
    {1, 0, "&Calibration"},
    {2, 33019, "&Board Calibration..."},
};

} // namespace

std::span<const MenuResourceItem> MenuResource(std::uint32_t menuId)
{
    if (menuId == 139)
        return kMainMenu;
    return {};
}

std::span<const platform::Accelerator> AcceleratorResource(std::uint32_t tableId)
{
    // Table 159, the main window's, binds no key yet.
    (void)tableId;
    return {};
}
