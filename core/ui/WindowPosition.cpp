#include "core/ui/WindowPosition.h"

#include "platform/ui/UiContext.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {

// The work area of the screen that holds most of the main window (the primary screen without
// one, or when the window lies on none).
QRect WorkArea()
{
    QScreen* best = nullptr;
    if (QWidget* main = platform::MainWindowWidget()) {
        const QRect frame = main->frameGeometry();
        qint64 most = 0;
        for (QScreen* screen : QGuiApplication::screens()) {
            const QRect common = frame.intersected(screen->geometry());
            const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
            if (area > most) {
                most = area;
                best = screen;
            }
        }
        if (!best)
            best = main->screen();
    }
    if (!best)
        best = QGuiApplication::primaryScreen();
    return best ? best->availableGeometry() : QRect();
}

// The frame's extra size around the client area (nothing before the window is shown).
QSize FrameExtra(const QWidget* window)
{
    return window->frameGeometry().size() - window->geometry().size();
}

// The frame size the window will show with. A window not yet shown nor sized takes the size of
// its laid-out contents now, as showing it would do, so that it is placed by that size.
QSize LaidOutSize(QWidget* window)
{
    if (!window->isVisible() && !window->testAttribute(Qt::WA_Resized)) {
        // The style's polish sets the controls' margins and sizes, as showing would.
        window->ensurePolished();
        for (QWidget* child : window->findChildren<QWidget*>())
            child->ensurePolished();
        if (QLayout* layout = window->layout())
            layout->activate();
        window->adjustSize();
    }
    return window->frameGeometry().size().expandedTo(window->size());
}

// value kept inside [low, low + span) for an extent of size; an extent larger than the span
// keeps its start (its title bar) at low.
int Fit(int value, int extent, int low, int span)
{
    if (value + extent > low + span)
        value = low + span - extent;
    return std::max(value, low);
}

QPoint FitCorner(QPoint corner, QSize size, const QRect& area)
{
    if (area.isEmpty())
        return corner;
    return {Fit(corner.x(), size.width(), area.left(), area.width()),
            Fit(corner.y(), size.height(), area.top(), area.height())};
}

// The window frame is known only once the window shows: then the window is pulled inside the
// work area once more, frame and all, after the platform has placed it.
class ShowFit : public QObject
{
public:
    explicit ShowFit(QWidget* window) : QObject(window) { window->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* window = static_cast<QWidget*>(watched);
            window->removeEventFilter(this);
            QMetaObject::invokeMethod(
                window,
                [window] {
                    const QRect frame = window->frameGeometry();
                    const QPoint corner = FitCorner(frame.topLeft(), frame.size(), WorkArea());
                    if (corner != frame.topLeft())
                        window->move(corner);
                },
                Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }
};

void FitWhenShown(QWidget* window)
{
    if (!window->isVisible())
        new ShowFit(window);
}

void Centre(QWidget* window)
{
    const QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    const QRect area = WorkArea();
    const QRect over = parent && parent != window ? parent->frameGeometry() : area;
    const QSize size = LaidOutSize(window);
    window->move(FitCorner(over.center() - QPoint(size.width() / 2, size.height() / 2), size, area));
    FitWhenShown(window);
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
    const QPoint corner = FitCorner({pos->x, pos->y}, LaidOutSize(window), WorkArea());
    window->move(corner);
    FitWhenShown(window);
    pos->x = corner.x();
    pos->y = corner.y();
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
