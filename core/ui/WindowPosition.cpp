#include "core/ui/WindowPosition.h"

#include "platform/ui/UiContext.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {

QRect WorkArea()
{
    QScreen* screen = nullptr;
    if (QWidget* main = platform::MainWindowWidget())
        screen = main->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// The frame's extra size around the client area (nothing before the window is shown).
QSize FrameExtra(const QWidget* window)
{
    return window->frameGeometry().size() - window->geometry().size();
}

// x kept inside [left, left + width) for an extent of size.
int Fit(int value, int extent, int low, int span)
{
    if (value < low)
        return low;
    if (value + extent > low + span)
        return low + span - extent;
    return value;
}

void Centre(QWidget* window)
{
    const QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    const QRect area = parent && parent != window ? parent->frameGeometry() : WorkArea();
    const QSize size = window->frameGeometry().size();
    window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

} // namespace

bool SaveWindowPosition(const QWidget* window, CWindowPos* pos)
{
    if (!window || !pos)
        return true;
    QPoint corner = window->frameGeometry().topLeft();
    if (window->isMaximized() || window->isMinimized() || window->isFullScreen())
        corner = window->normalGeometry().topLeft() - (window->geometry().topLeft() - corner);
    pos->x = corner.x();
    pos->y = corner.y();
    return true;
}

bool RestoreWindowPosition(QWidget* window, CWindowPos* pos)
{
    if (!window)
        return false;
    if (!pos || (pos->x == -1 && pos->y == -1)) {
        Centre(window);
        return true;
    }
    const QRect area = WorkArea();
    const QSize size = window->frameGeometry().size();
    const int x = Fit(pos->x, size.width(), area.left(), area.width());
    const int y = Fit(pos->y, size.height(), area.top(), area.height());
    window->move(x, y);
    pos->x = x;
    pos->y = y;
    return true;
}

bool RestoreWindowRect(QWidget* window, const CWindowPos& pos, const std::int32_t size[2])
{
    if (!window)
        return false;
    const bool move = pos.x != -1 && pos.y != -1;
    const bool resize = size && size[0] >= 1 && size[1] >= 1;
    int x = pos.x;
    int y = pos.y;
    int width = resize ? size[0] : window->frameGeometry().width();
    int height = resize ? size[1] : window->frameGeometry().height();
    if (move && resize) {
        const QRect area = WorkArea();
        width = std::min(width, area.width());
        height = std::min(height, area.height());
        x = Fit(x, width, area.left(), area.width());
        y = Fit(y, height, area.top(), area.height());
    }
    if (resize) {
        const QSize extra = FrameExtra(window);
        window->resize(width - extra.width(), height - extra.height());
    }
    if (move)
        window->move(x, y);
    return true;
}
