#pragma once

#include "platform/Export.h"

#include <QPoint>
#include <functional>

class QAction;
class QMenu;

// Tracking of context menus. The program's tracker opens the menu at the screen point and waits
// for the choice; a test installs its own to read the built menu and choose an entry. Either
// triggers the chosen entry's action, so its command runs where the action sends it.
namespace platform {

using PopupTracker = std::function<QAction*(QMenu& menu, const QPoint& screen)>;

// Shows the menu at the screen point; returns the chosen action, or null when none was chosen.
KORVEL_API QAction* TrackPopupMenu(QMenu& menu, const QPoint& screen);
// Replaces the tracker; an empty one restores the program's.
KORVEL_API void SetPopupTracker(PopupTracker tracker);

} // namespace platform
