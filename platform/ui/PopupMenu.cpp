/*
 * Routes context menus through a replaceable tracker, falling back to QMenu::exec.
 */
#include "platform/ui/PopupMenu.h"

#include <QMenu>
#include <mutex>

namespace platform {
namespace {

std::mutex g_lock;
PopupTracker g_tracker;

} // namespace

QAction* TrackPopupMenu(QMenu& menu, const QPoint& screen)
{
    // Copied so the lock is free while the menu waits; a tracker may then call SetPopupTracker
    // without deadlock.
    PopupTracker tracker;
    {
        const std::lock_guard lock(g_lock);
        tracker = g_tracker;
    }
    return tracker ? tracker(menu, screen) : menu.exec(screen);
}

void SetPopupTracker(PopupTracker tracker)
{
    const std::lock_guard lock(g_lock);
    g_tracker = std::move(tracker);
}

} // namespace platform
