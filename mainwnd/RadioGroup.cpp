#include "mainwnd/RadioGroup.h"

#include "platform/ui/ControlSite.h"

#include <QRadioButton>

void CheckRadioInGroup(platform::ControlSite& site, std::span<const int> group, int checkedId)
{
    for (const int id : group) {
        auto* radio = site.Control<QRadioButton>(id);
        // Auto-exclusion refuses to clear the last checked button of a group.
        const bool exclusive = radio->autoExclusive();
        radio->setAutoExclusive(false);
        radio->setChecked(id == checkedId);
        radio->setAutoExclusive(exclusive);
    }
}
