/*
 * Runs one handler of a dialog from two sources, a Qt timer and WM_TIMER messages; the caller
 * starts the timer it gets back.
 */
#include "plugins/Voltwatch/WindowTimer.h"

#include "platform/ui/Dialog.h"

#include <QTimer>

QTimer* AddWindowTimer(platform::Dialog& window, int id, std::function<void()> tick)
{
    // The window is the parent, so it deletes the timer.
    auto* timer = new QTimer(&window);
    timer->setObjectName(QString::number(id));
    QObject::connect(timer, &QTimer::timeout, &window, [&window, tick] { window.RunHandler(tick); });
    window.OnMessage(platform::WM_TIMER, [&window, id, tick](std::uintptr_t which, std::intptr_t) -> std::intptr_t {
        if (which == static_cast<std::uintptr_t>(id))
            window.RunHandler(tick);
        return 0;
    });
    return timer;
}
