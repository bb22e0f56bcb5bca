/*
 * Draws a triangular size grip in its parent's corner and resizes the parent's top-level window
 * while it is dragged. Create must come first, since it stores the parent that Reposition and the
 * mouse handlers rely on. A press saves the pointer and the window size, and each move computes
 * the new size from those two.
 */
#include "core/ui/GripperCtrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionSizeGrip>
#include <algorithm>

CGripperCtrl::CGripperCtrl()
    : m_width(style()->pixelMetric(QStyle::PM_ScrollBarExtent)),
      m_height(style()->pixelMetric(QStyle::PM_ScrollBarExtent))
{
    setCursor(Qt::SizeFDiagCursor);
    hide();
}

bool CGripperCtrl::Create(QWidget* parent)
{
    m_parent = parent;
    if (!parent) {
        return false;
    }
    setParent(parent);
    const QRect client = parent->rect();
    // QRect::right() is left + width - 1, so the added 1 makes the grip end flush with the
    // parent's edge.
    setGeometry(client.right() + 1 - m_width, client.bottom() + 1 - m_height, m_width, m_height);
    // Row y keeps x from width - y on: the part below the diagonal from top-right to bottom-left.
    QRegion region;
    for (int y = 0; y < m_height; ++y) {
        // With a width of 17, row 0 keeps nothing, row 1 keeps x = 16 and row 16 keeps x = 1 to
        // 16.
        const int from = m_width - y;
        if (from < m_width) {
            region += QRect(std::max(from, 0), y, m_width - std::max(from, 0), 1);
        }
    }
    // The mask limits mouse input as well as painting, so clicks above the diagonal miss the grip.
    setMask(region);
    show();
    return true;
}

void CGripperCtrl::Reposition()
{
    if (!m_parent || parentWidget() != m_parent) {
        return;
    }
    if (m_parent->window()->windowState() &
        (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
        hide();
        return;
    }
    const QRect client = m_parent->rect();
    setGeometry(client.right() + 1 - m_width, client.bottom() + 1 - m_height, m_width, m_height);
    show();
}

void CGripperCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QStyleOptionSizeGrip option;
    option.initFrom(this);
    option.corner = Qt::BottomRightCorner;
    style()->drawControl(QStyle::CE_SizeGrip, &option, &p, this);
}

void CGripperCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_parent) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    // Global coordinates are needed because the grip itself moves as the window grows.
    m_pressGlobal = event->globalPosition().toPoint();
    m_pressSize = m_parent->window()->size();
}

void CGripperCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    QWidget* window = m_parent->window();
    const QPoint moved = event->globalPosition().toPoint() - m_pressGlobal;
    // A press at 400 x 300 and a move by (30, -20) ask for 430 x 280. Starting from the pressed
    // size keeps the corner with the pointer after a limit was hit.
    const QSize wanted = (m_pressSize + QSize(moved.x(), moved.y())).expandedTo(window->minimumSizeHint());
    window->resize(wanted.boundedTo(window->maximumSize()));
}

void CGripperCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
    }
    QWidget::mouseReleaseEvent(event);
}
