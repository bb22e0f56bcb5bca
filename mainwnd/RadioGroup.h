#pragma once

#include <initializer_list>
#include <span>

namespace platform {
class ControlSite;
}

// Checks the radio button checkedId of the group and clears the others; an id outside the
// group clears them all (a value that has no button shows none).
void CheckRadioInGroup(platform::ControlSite& site, std::span<const int> group, int checkedId);
inline void CheckRadioInGroup(platform::ControlSite& site, std::initializer_list<int> group, int checkedId)
{
    CheckRadioInGroup(site, std::span<const int>(group.begin(), group.size()), checkedId);
}
