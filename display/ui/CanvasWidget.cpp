#include "display/ui/CanvasWidget.h"

#include "display/Canvas.h"

#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QThread>
#include <QTimer>

CCanvasWidget::CCanvasWidget(CCanvas& canvas, QWidget* parent) : QWidget(parent), m_canvas(canvas)
{
    // The whole client area comes from the front image: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    m_canvas.SetView(this);
    m_canvas.PreSubclassWindow(width(), height());
}

CCanvasWidget::~CCanvasWidget()
{
    m_canvas.StopTimers();
    m_canvas.SetView(nullptr);
}

void CCanvasWidget::Invalidate(const QRect& rect)
{
    // Queued even on the UI thread, so that a frame never paints inside the drawing call; a call
    // still queued when the widget goes is dropped with it.
    QMetaObject::invokeMethod(
        this, [this, rect] { update(rect); }, Qt::QueuedConnection);
}

bool CCanvasWidget::SetTimer(int id, std::uint32_t ms)
{
    if (QThread::currentThread() != thread())
        return false;
    QTimer*& timer = m_timers[id];
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] { m_canvas.OnTimer(id); });
    }
    timer->start(static_cast<int>(ms));
    return timer->isActive();
}

void CCanvasWidget::KillTimer(int id)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, id] { KillTimer(id); }, Qt::QueuedConnection);
        return;
    }
    const auto it = m_timers.find(id);
    if (it != m_timers.end() && it->second)
        it->second->stop();
}

void CCanvasWidget::Post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void CCanvasWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    m_canvas.PaintFront(painter, event->rect());
}

void CCanvasWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_canvas.OnSize(event->size().width(), event->size().height());
}
